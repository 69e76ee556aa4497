// Command templates and running outside programs with a recording script.
#include "compose/runprog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "compose/recorder.h"
#include "platform/process.h"

namespace {

// One row of the template table. file and dir are plain pointers so that a row can pass null, and
// namesDir is the expected flag, which is 1 whenever the template contains %d, even if the
// directory itself is null.
struct WordsCase {
  const char *name;
  std::string command;
  const char *file;
  const char *dir;
  std::vector<std::string> words;
  int namesDir;
};

// Words are split at the template's own blanks and tabs, so a blank inside a substituted name does
// not split it. A percent sign before any other character is dropped and that character is read
// again: in "x %%f %y 100%" the first % goes, %f becomes the file, %y leaves "y" and the last %
// leaves "100". A word that ends up empty is left out, as in "vi %".
TEST(CommandWords, TemplateRules) {
  // Declared before the table because a row keeps the pointer from a200.c_str().
  const std::string a200(200, 'a');
  const WordsCase cases[] = {
      {"unpack names the directory", "pkunzip -o %f %d", "C:/x/reply.zip",
       "C:/home/replies", {"pkunzip", "-o", "C:/x/reply.zip", "C:/home/replies"}, 1},
      {"spelling checker", "ispell %f", "/h/pelk/letter", "/h",
       {"ispell", "/h/pelk/letter"}, 0},
      {"lone percent at the end is dropped", "vi %", "f", "d", {"vi"}, 0},
      {"percent before another letter", "a%xb %f", "f", "d", {"axb", "f"}, 0},
      {"doubled percent before f", "vi %%f", "F", "d", {"vi", "F"}, 0},
      {"doubled percent before d", "zip %%d", "F", "D", {"zip", "D"}, 1},
      {"directory twice", "%d%d", "F", "D", {"DD"}, 1},
      {"names inside a word", "  tool   %f%d  ", "/p/a b.zip", "/t",
       {"tool", "/p/a b.zip/t"}, 1},
      {"percent signs around", "x %%f %y 100%", "/p/a b.zip", "/t",
       {"x", "/p/a b.zip", "y", "100"}, 0},
      {"empty template", "", "F", "D", {}, 0},
      {"only blanks", " \t ", "F", "D", {}, 0},
      {"null file and directory", "cmd %f %d", nullptr, nullptr, {"cmd"}, 1},
      {"blanks and tabs separate", "  zip  -m\tf.zip   d ", "F", "D",
       {"zip", "-m", "f.zip", "d"}, 0},
      {"no quoting in the template", "a \"b c\"", "F", "D", {"a", "\"b", "c\""}, 0},
      {"blanks, quotes and $ in names stay one word", "zip -jmqr %f %d",
       "/home/ann/my home/it's \"$HOME\"/reply.zip", "/home/ann/my home/$x y/replies",
       {"zip", "-jmqr", "/home/ann/my home/it's \"$HOME\"/reply.zip",
        "/home/ann/my home/$x y/replies"}, 1},
      {"long names are copied whole", "unzip -oq %f -d %d", a200.c_str(), "/r",
       {"unzip", "-oq", a200, "-d", "/r"}, 1},
  };
  for (const WordsCase &c : cases) {
    SCOPED_TRACE(c.name);
    CommandWords line = commandWords(c.command.c_str(), c.file, c.dir);
    EXPECT_EQ(c.words, line.words);
    EXPECT_EQ(c.namesDir, line.namesDir);
  }
}

// The length is that of the words joined by single blanks, whatever the template's spacing: 3 + 2
// + 8 + 2 characters and 3 blanks make 18 in the last check.
TEST(CommandWords, LengthCountsOneBlankBetweenWords) {
  EXPECT_EQ(0u, commandWords("", "f", "d").length);
  EXPECT_EQ(2u, commandWords("vi", "f", "d").length);
  EXPECT_EQ(std::string("zip -j /a/b.zip /c").size(),
            commandWords("  zip\t -j  %f %d ", "/a/b.zip", "/c").length);
}

// Sends this process's standard output to a file while it lives.
class CapturedStdout {
 public:
  // Redirects descriptor 1 itself, not just the stdio stream, so child processes inherit the file
  // too. The flush comes first, or text already buffered would end up in the file.
  explicit CapturedStdout(const std::string &path) : path_(path) {
    std::fflush(stdout);
    saved_ = dup(STDOUT_FILENO);
    // O_TRUNC empties what an earlier capture left at the same path, so text() returns the output
    // of this capture alone.
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    EXPECT_GE(fd, 0);
    dup2(fd, STDOUT_FILENO);
    close(fd);
  }
  ~CapturedStdout() { restore(); }
  // Runs from both text() and the destructor; saved_ becomes -1 after the first call, so the
  // second does nothing and no descriptor is closed twice.
  void restore() {
    if (saved_ < 0) return;
    // Still buffered output belongs to the capture, so it is written before descriptor 1 is
    // switched back.
    std::fflush(stdout);
    dup2(saved_, STDOUT_FILENO);
    close(saved_);
    saved_ = -1;
  }
  // Ends the capture before reading, so that the file is complete; later output goes to the real
  // standard output.
  std::string text() {
    restore();
    std::ifstream in(path_);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }

 private:
  std::string path_;
  int saved_ = -1;
};

std::string currentDir() { return std::filesystem::current_path().string(); }

class RunProgram : public ::testing::Test {
 protected:
  Recorder recorder;
};

// No shell stands between the template and the program: x*y and $HOME must arrive unexpanded, and
// the tab separates words just as a blank does.
TEST_F(RunProgram, PassesWordsAsArguments) {
  int status = runProgram("pelk-recorder  -o %f\t%d x*y $HOME", "/a/reply.zip",
                          "/a/replies", RUN_ON_SCREEN);
  EXPECT_EQ(0, status);
  std::string record = recorder.record();
  EXPECT_NE(std::string::npos,
            record.find("arg=[-o]\narg=[/a/reply.zip]\narg=[/a/replies]\n"
                        "arg=[x*y]\narg=[$HOME]\n"))
      << record;
}

// quiet is the run mode passed in, one of the RUN_ constants and not a plain flag; inDir and
// discarded are the expected results.
struct PlaceCase {
  const char *name;
  const char *command;
  int quiet;
  int inDir;        // 1: runs in the given directory, 0: in Pelk's
  int discarded;    // 1: standard output is /dev/null
};

// RUN_QUIET and RUN_IN_DIR enter the given directory unless the template names it with %d, and
// RUN_QUIET alone discards the output. RUN_ON_SCREEN stays in Pelk's directory.
TEST_F(RunProgram, WorkingDirectoryAndOutput) {
  const PlaceCase cases[] = {
      {"editor", "pelk-recorder %f", RUN_ON_SCREEN, 0, 0},
      {"quiet command without %d", "pelk-recorder %f", RUN_QUIET, 1, 1},
      {"quiet command naming %d", "pelk-recorder %f %d", RUN_QUIET, 0, 1},
      {"spelling checker keeping output", "pelk-recorder %f", RUN_IN_DIR, 1,
       0},
      {"in-directory command naming %d", "pelk-recorder %d", RUN_IN_DIR, 0, 0},
  };
  TempDir dir;
  const std::string pelkDir = currentDir();
  for (const PlaceCase &c : cases) {
    SCOPED_TRACE(c.name);
    std::string outFile = recorder.work().file("out");
    int status;
    std::string out;
    {
      CapturedStdout capture(outFile);
      status = runProgram(c.command, "letter", dir.path().c_str(), c.quiet);
      out = capture.text();
    }
    // Checked after the capture has ended, because Google Test prints failures to standard output
    // and they would otherwise vanish into the file.
    EXPECT_EQ(0, status);
    std::string record = recorder.record();
    // The path is resolved first, since a temporary directory may be reached through a symbolic
    // link while the record holds the real location.
    std::string wantDir =
        std::filesystem::canonical(c.inDir ? dir.path() : pelkDir).string();
    EXPECT_NE(std::string::npos, record.find("cwd=" + wantDir + "\n"))
        << record;
    if (c.discarded) {
      EXPECT_NE(std::string::npos, record.find("stdout=/dev/null\n"));
      EXPECT_EQ("", out);
    } else {
      EXPECT_EQ(std::string::npos, record.find("stdout=/dev/null\n"));
      EXPECT_EQ("recorder-output\n", out);
    }
    EXPECT_EQ(pelkDir, currentDir()) << "Pelk's own directory changed";
  }
}

// The variable is set in this process and reaches the script through the inherited environment;
// its exit code must come back unchanged.
TEST_F(RunProgram, ReturnsExitStatus) {
  setenv("PELK_EXIT", "3", 1);
  EXPECT_EQ(3, runProgram("pelk-recorder", "f", "d", RUN_ON_SCREEN));
  setenv("PELK_EXIT", "0", 1);
  EXPECT_EQ(0, runProgram("pelk-recorder", "f", "d", RUN_ON_SCREEN));
}

// Each failure gives -1, which cannot be mistaken for an exit status, as those run from 0 to 255.
// The recorder must also show that nothing was started.
TEST_F(RunProgram, NothingRunsWhenItCannotStart) {
  TempDir dir;
  std::string plainFile = dir.write("plain", "not a directory\n");
  std::string notExecutable = dir.write("not-executable", "#!/bin/sh\n");
  // 14 characters of program name and blank come on top of MAX_COMMAND_LINE, so the line is 14
  // over the limit.
  std::string longLine =
      std::string("pelk-recorder ") + std::string(MAX_COMMAND_LINE, 'x');
  struct Case {
    const char *name;
    std::string command;
    std::string dir;
    int quiet;
  } cases[] = {
      {"missing program", "pelk-no-such-program %f", dir.path(), RUN_ON_SCREEN},
      {"program that is not executable", notExecutable, dir.path(),
       RUN_ON_SCREEN},
      {"directory missing", "pelk-recorder %f", dir.file("missing"), RUN_QUIET},
      {"directory is a file", "pelk-recorder %f", plainFile, RUN_QUIET},
      {"directory missing, output kept", "pelk-recorder %f",
       dir.file("missing"), RUN_IN_DIR},
      {"command line over the limit", longLine, dir.path(), RUN_ON_SCREEN},
      {"empty template", "", dir.path(), RUN_ON_SCREEN},
      {"only blanks", "   ", dir.path(), RUN_ON_SCREEN},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(-1, runProgram(c.command.c_str(), "f", c.dir.c_str(), c.quiet));
    EXPECT_FALSE(recorder.ran());
  }
}

TEST_F(RunProgram, UnenterableDirectoryNamedByTemplateIsNotEntered) {
  // With %d in the template the directory is only an argument.
  EXPECT_EQ(0, runProgram("pelk-recorder %d", "f", "/no/such/dir", RUN_QUIET));
  EXPECT_NE(std::string::npos,
            recorder.record().find("arg=[/no/such/dir]\n"));
}

// Two template characters grow to a name of 301. The closing bracket in the expected text shows
// that the end was not cut off.
TEST_F(RunProgram, LongSubstitutionAtTheEndRuns) {
  std::string file = "/" + std::string(300, 'f');
  EXPECT_EQ(0, runProgram("pelk-recorder %f", file.c_str(), "d", RUN_ON_SCREEN));
  EXPECT_NE(std::string::npos, recorder.record().find("arg=[" + file + "]\n"));
}

TEST_F(RunProgram, CommandsAsLongAsThePathsAllowRun) {
  // Two paths of the longest length Pelk builds, in the default pack
  // command, and a line of exactly the limit.
  const std::string file = "/" + std::string(1022, 'f');
  const std::string dir = "/" + std::string(1022, 'd');
  EXPECT_EQ(0, runProgram("pelk-recorder -jmqr %f %d", file.c_str(), dir.c_str(), RUN_QUIET));
  EXPECT_NE(std::string::npos,
            recorder.record().find("arg=[-jmqr]\narg=[" + file + "]\narg=[" + dir + "]\n"));

  const std::string prefix = "pelk-recorder ";
  // The prefix is subtracted so that the whole line has exactly MAX_COMMAND_LINE characters: the
  // limit itself is still allowed.
  const std::string atLimit = prefix + std::string(MAX_COMMAND_LINE - prefix.size(), 'x');
  EXPECT_EQ(0, runProgram(atLimit.c_str(), "f", "d", RUN_ON_SCREEN));
  EXPECT_NE(std::string::npos, recorder.record().find("arg=[" + atLimit.substr(prefix.size()) + "]\n"));
}

TEST_F(RunProgram, NamesWithBlanksQuotesAndDollarsAreOneArgumentEach) {
  TempDir base;
  // A directory "my" beside "my home": a split name would reach into it.
  ASSERT_EQ(0, mkdir(base.file("my").c_str(), 0777));
  const std::string dir = base.file("my home");
  ASSERT_EQ(0, mkdir(dir.c_str(), 0777));
  // The test does not create this file; what matters is that the name arrives as one argument with
  // its quotes, dollar and backquotes intact.
  const std::string file = dir + "/it's \"$HOME\" `x`.txt";
  EXPECT_EQ(0, runProgram("pelk-recorder %f %d", file.c_str(), dir.c_str(), RUN_QUIET));
  EXPECT_NE(std::string::npos,
            recorder.record().find("arg=[" + file + "]\narg=[" + dir + "]\n"))
      << recorder.record();
  // A quiet command without %d runs in the directory with the blank.
  EXPECT_EQ(0, runProgram("pelk-recorder %f", file.c_str(), dir.c_str(), RUN_QUIET));
  EXPECT_NE(std::string::npos,
            recorder.record().find("cwd=" + std::filesystem::canonical(dir).string() + "\n"));
}

// A global, because a signal handler receives the signal number and no other context.
int interrupts = 0;
void countInterrupt(int) { ++interrupts; }

// While a program runs, SIGINT must not reach Pelk's handler, and afterwards that handler must be
// in place again.
TEST_F(RunProgram, InterruptsGoToTheChildNotToPelk) {
  struct sigaction counting, before;
  counting.sa_handler = countInterrupt;
  counting.sa_flags = 0;
  sigemptyset(&counting.sa_mask);
  // Installed before the run so that there is a recognisable handler to restore, and so that a
  // stray interrupt is counted instead of ending the test process.
  ASSERT_EQ(0, sigaction(SIGINT, &counting, &before));
  interrupts = 0;

  setenv("PELK_ACTION", "interrupt-parent", 1);
  EXPECT_EQ(0, runProgram("pelk-recorder", "f", "d", RUN_ON_SCREEN));
  EXPECT_EQ(0, interrupts);

  // The child starts with the default action although Pelk ignores it.
  setenv("PELK_ACTION", "interrupt-self", 1);
  EXPECT_EQ(128 + SIGINT, runProgram("pelk-recorder", "f", "d", RUN_ON_SCREEN));

  struct sigaction after;
  // With a null new action, sigaction just reports the current one.
  ASSERT_EQ(0, sigaction(SIGINT, nullptr, &after));
  EXPECT_EQ(&countInterrupt, after.sa_handler) << "SIGINT not restored";
  ASSERT_EQ(0, sigaction(SIGINT, &before, nullptr));
}

// An end by signal is reported as 128 plus the signal number, here 128 + 15 = 143, so a caller
// that tests for 0 sees a failure.
TEST_F(RunProgram, SignalEndIsNotSuccess) {
  setenv("PELK_ACTION", "terminate-self", 1);
  EXPECT_EQ(128 + SIGTERM,
            runProgram("pelk-recorder", "f", "d", RUN_ON_SCREEN));
}

// Covers a vector without words, one whose program name is empty, and a null vector.
TEST(RunProcess, RejectsEmptyArgumentVector) {
  const char *none[] = {nullptr};
  const char *empty[] = {"", nullptr};
  EXPECT_EQ(-1, runProcess(none, nullptr, 0));
  EXPECT_EQ(-1, runProcess(empty, nullptr, 0));
  EXPECT_EQ(-1, runProcess(nullptr, nullptr, 0));
}

TEST(RunProcess, AbsolutePathNeedsNoSearch) {
  const char *argv[] = {"/bin/sh", "-c", "exit 7", nullptr};
  EXPECT_EQ(7, runProcess(argv, nullptr, 1));
}

}  // namespace
