// Running the configured outside programs (editor, spelling checker, pack
// and unpack commands) from a command template with %f and %d.
#pragma once

#include "platform/process.h"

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

// Expands command with file and dir into words (commandWords: the template
// is split at blanks first, so each name stays inside one argument) and
// runs the first word, found along PATH, with the others as its arguments
// (no shell is involved). quiet is one of RUN_ON_SCREEN, RUN_QUIET,
// RUN_IN_DIR. The terminal is handed to the program while it runs and
// redrawn afterwards.
//
// Returns the program's exit status, or -1 without running anything when
// the command has no words, is longer than MAX_COMMAND_LINE (a cut-short
// command is never run), dir cannot be entered, or the program cannot be
// started. Pelk's working directory is never changed.
int runProgram(const char *command, const char *file, const char *dir,
               int quiet);
