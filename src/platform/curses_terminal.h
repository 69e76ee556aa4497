// The real terminal: ncursesw over the process's standard input and output.
#pragma once

#include <cstdio>

#include "platform/terminal.h"

// The terminal the console uses when no other backend was attached: the one
// on standard input and output, with the TERM of the environment.
Terminal *newCursesTerminal();

// The same over other streams and a named terminal type (tests drive it
// through a pseudo-terminal). A null termType means the environment's TERM.
Terminal *newCursesTerminal(const char *termType, FILE *out, FILE *in);
