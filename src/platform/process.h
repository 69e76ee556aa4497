// Starting an external program and waiting for it: the one place that
// forks and executes. No shell is involved, so the words of a command line
// are passed to the program exactly as they are.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

// Longest command line a template may expand to: its words with one blank
// between them. Room for two paths of the longest length Pelk builds and the
// template around them; a longer command is refused, never run cut short.
constexpr std::size_t MAX_COMMAND_LINE = 4096;

// A command template with its file and directory names put in.
struct CommandWords {
  std::vector<std::string> words;
  int namesDir = 0;        // the template used %d
  std::size_t length = 0;  // the words with one blank between them
};

// Splits templ at blanks (spaces and tabs; a run of them is one separator,
// and there is no quoting), then puts file for "%f" and dir for "%d" into
// each word. A name is part of the word it stands in, whatever it holds, so
// blanks, quotes or "$" in a path never make more words, and no shell is
// involved. "%" before any other character (or at the end) is dropped and
// that character is read as usual, so "%x" gives "x" and "%%f" still gives
// the file. A word that comes out empty is left out; null file or dir count
// as empty.
CommandWords commandWords(const char *templ, const char *file, const char *dir);

// Runs argv[0], searched along PATH unless it contains a "/", with the
// null-terminated argument vector argv, and waits until it ends.
//
// dir: when not null, the program runs in that directory; Pelk's own working
// directory never changes. discardOutput: when non-zero, the program's
// standard output goes to /dev/null (standard input and error are left as
// they are). While the program runs, Pelk ignores SIGINT and SIGQUIT, so an
// interrupt typed for the program does not end Pelk; the program itself
// starts with their default actions.
//
// Returns the program's exit status (0 to 255), 128 plus the signal number
// when a signal ended it, or -1 when it could not be started: no program
// word, dir cannot be entered, /dev/null cannot be opened, the program is
// not found or not executable, or the process could not be created. When -1
// is returned the program has not run.
int runProcess(const char *const *argv, const char *dir, int discardOutput);

// Runs argv like runProcess (in the current directory, output kept) with
// the size bytes at input on its standard input, then waits. The same
// results; -1 also when the program did not take all of its input.
int runProcessWithInput(const char *const *argv, const char *input, std::size_t size);

// Runs argv like runProcess (in the current directory) as a filter: its
// standard input reads the file open on inputFd and its standard output
// writes the one on outputFd, so it never draws on the terminal. The same
// results as runProcess.
int runFilterProcess(const char *const *argv, int inputFd, int outputFd);

// Most of a program's output runCaptured keeps.
constexpr std::size_t MAX_CAPTURED = 65536;

// What runCaptured gives back.
struct CapturedRun {
  int status = -1;        // as runProcess returns it
  std::string output;     // standard output and error, the first MAX_CAPTURED bytes
  bool cutShort = false;  // there was more output than that
  bool stopped = false;   // the watch ended the program
};

// Runs argv as runProcess does (in the current directory), with standard
// input from /dev/null, so that a program asking a question gets end of
// file, and with standard output and error caught in output, for the caller
// to pass on as it sees fit. watch, when set, is called about every 100 ms
// while the program runs; when it returns false the program is killed
// (SIGKILL).
CapturedRun runCaptured(const char *const *argv,
                        const std::function<bool()> &watch = nullptr);
