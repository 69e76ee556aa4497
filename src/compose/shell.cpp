// Starting the command interpreter.
#include "compose/shell.h"

#include <cstdlib>

#include "platform/conio.h"
#include "platform/process.h"
#include "ui/window.h"

namespace {

// Runs the interpreter over a blank window covering the whole root window, counting an environment
// variable that is set but empty as unset.
const char *nonEmptyEnv(const char *name) {
  const char *v = std::getenv(name);
  return v && *v ? v : nullptr;
}

}  // namespace

const char *shellName() {
  if (const char *comspec = nonEmptyEnv("COMSPEC")) return comspec;
  if (const char *shell = nonEmptyEnv("SHELL")) return shell;
  return "/bin/sh";
}

int runShell() {
  NormalWindow screen(rootWindow, 0, 0, rootWindow.width(),
                      rootWindow.height(), nullptr);
  screen.show();
  const char *argv[] = {shellName(), nullptr};
  // The console is resumed before the window is hidden, so nothing is drawn while the interpreter
  // has the terminal.
  consoleSuspend();
  int status = runProcess(argv, nullptr, 0);
  consoleResume();
  screen.hide();
  return status;
}
