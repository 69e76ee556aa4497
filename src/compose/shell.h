// The command interpreter, for working outside Pelk and coming back.
#pragma once

// The interpreter runShell starts: COMSPEC when it is set and not empty,
// else SHELL, else /bin/sh.
const char *shellName();

// Runs the interpreter with no arguments (its name as the only word, no
// search for blanks in it) in Pelk's working directory. The screen is saved
// and cleared first and restored when the interpreter ends. Returns its exit
// status, or -1 when it could not be started.
int runShell();
