// The command interpreter and the terminal hand-over around outside
// programs.
#include "compose/shell.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "compose/recorder.h"
#include "compose/runprog.h"
#include "support/fake_terminal.h"
#include "ui/window.h"

namespace {

// A fake terminal that notes what the screen held when it was handed over.
class HandOverTerminal : public FakeTerminal {
 public:
  // The row is read at the moment of the hand-over, before the outside program can run. Row 12
  // counts from 0 and is the row that gotoxy(1, 13) addresses. The initial text tells "never
  // suspended" from a blank row, which reads as "".
  void suspend() override {
    FakeTerminal::suspend();
    rowAtSuspend = screenRow(12);
  }
  std::string rowAtSuspend = "(not suspended)";
};

class ShellTest : public ::testing::Test {
 protected:
  // The fake terminal is attached before the window draws, so that the text lands on it.
  ShellTest() {
    consoleAttach(&terminal);
    resetAttributeTables();
    rootWindow.setup();
    rootWindow.gotoxy(1, 13);
    rootWindow << "the screen before";
    _conio_kbhit();  // the terminal is started, as it is once keys are read
  }
  // The destructor body runs before the members are destroyed, so the console lets go of the
  // terminal while it still exists.
  ~ShellTest() override { consoleAttach(nullptr); }

  HandOverTerminal terminal;
  Recorder recorder;
};

TEST_F(ShellTest, RunsComspecOnAClearedScreen) {
  setenv("COMSPEC", recorder.script().c_str(), 1);
  setenv("PELK_EXIT", "5", 1);
  // Taken before the shell runs; the screen must match it cell for cell afterwards, although it is
  // cleared in between.
  const std::vector<Cell> before = screenCells();
  EXPECT_EQ(5, runShell());
  EXPECT_TRUE(recorder.ran());
  std::string record = recorder.record();
  EXPECT_EQ(std::string::npos, record.find("arg=")) << record;
  EXPECT_NE(std::string::npos,
            record.find("cwd=" + std::filesystem::current_path().string()));
  EXPECT_EQ("", terminal.rowAtSuspend);  // cleared while the shell ran
  EXPECT_EQ(1, terminal.suspends);
  EXPECT_EQ(1, terminal.resumes);
  EXPECT_EQ(before, screenCells());
}

TEST_F(ShellTest, MissingInterpreterGivesMinusOne) {
  setenv("COMSPEC", "/no/such/shell", 1);
  const std::vector<Cell> before = screenCells();
  EXPECT_EQ(-1, runShell());
  EXPECT_EQ(before, screenCells());
}

// Unlike runShell, runProgram hands the screen over uncleared, so the old text is still there at
// the suspend. The final count of 1 comes from the first run alone.
TEST_F(ShellTest, ProgramsGetTheTerminalAndGiveItBack) {
  EXPECT_EQ(0, runProgram("pelk-recorder %f", "letter", "/", RUN_ON_SCREEN));
  EXPECT_EQ(1, terminal.suspends);
  EXPECT_EQ(1, terminal.resumes);
  EXPECT_EQ("the screen before", terminal.rowAtSuspend);

  // A command that is refused never takes the terminal.
  std::string tooLong = "pelk-recorder " + std::string(MAX_COMMAND_LINE, 'x');
  EXPECT_EQ(-1, runProgram(tooLong.c_str(), "f", "/", RUN_ON_SCREEN));
  EXPECT_EQ(1, terminal.suspends);
}

// An empty variable counts as unset, so the next choice is taken.
TEST(ShellName, ComspecThenShellThenBinSh) {
  struct Case {
    const char *comspec;  // null: unset
    const char *shell;
    const char *name;
  } cases[] = {
      {"/usr/bin/comspec", "/bin/bash", "/usr/bin/comspec"},
      {nullptr, "/bin/bash", "/bin/bash"},
      {"", "/bin/bash", "/bin/bash"},
      {nullptr, nullptr, "/bin/sh"},
      {nullptr, "", "/bin/sh"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Null rows must unset the variable, or a value from the real environment or an earlier row
    // would decide the result.
    if (c.comspec) setenv("COMSPEC", c.comspec, 1); else unsetenv("COMSPEC");
    if (c.shell) setenv("SHELL", c.shell, 1); else unsetenv("SHELL");
    EXPECT_STREQ(c.name, shellName());
  }
}

}  // namespace
