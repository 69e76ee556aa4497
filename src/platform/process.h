// Starting an external program and waiting for it: the one place that
// forks and executes. No shell is involved, so the words of a command line
// are passed to the program exactly as they are.
#pragma once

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
