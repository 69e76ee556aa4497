// Running the configured outside programs (editor, spelling checker, pack
// and unpack commands) from a command template with %f and %d.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// Longest command line a template is expanded to: once the line holds this
// many characters no more template text is taken (a %f or %d begun below
// the limit is still copied whole).
constexpr std::size_t MAX_COMMAND_LINE = 127;

// Values of runProgram's quiet argument.
enum {
  // Runs in Pelk's working directory with its output on the terminal
  // (the editor).
  RUN_ON_SCREEN = 0,
  // Runs inside dir, unless the template names it with %d, with its
  // standard output discarded (the pack and unpack commands).
  RUN_QUIET = 1,
  // Runs inside dir like RUN_QUIET but keeps its output on the terminal:
  // interactive spelling checkers draw on standard output.
  RUN_IN_DIR = 2
};

// The result of expanding a command template.
struct CommandLine {
  std::string text;
  int namesDir = 0;  // the template used %d
  int complete = 1;  // 0: the limit cut off template text that was left
};

// Expands command: "%f" becomes file, "%d" becomes dir; "%" before any other
// character (or at the end) is dropped and that character is read as usual,
// so "%x" gives "x" and "%%f" still gives the file; everything else is
// copied. Stops taking template text once the line reaches
// MAX_COMMAND_LINE characters. Null file or dir count as empty.
CommandLine expandCommand(const char *command, const char *file,
                          const char *dir);

// Splits a command line at blanks (spaces and tabs); runs of blanks are one
// separator and there is no quoting.
std::vector<std::string> splitWords(const std::string &line);

// Expands command with file and dir, splits it into words and runs the
// first word, found along PATH, with the others as its arguments (no shell
// is involved). quiet is one of RUN_ON_SCREEN, RUN_QUIET, RUN_IN_DIR. The
// terminal is handed to the program while it runs and redrawn afterwards.
//
// Returns the program's exit status, or -1 without running anything when
// the command line is empty, does not fit in MAX_COMMAND_LINE characters
// (a cut-short command is never run), dir cannot be entered, or the
// program cannot be started. Pelk's working directory is never changed.
int runProgram(const char *command, const char *file, const char *dir,
               int quiet);
