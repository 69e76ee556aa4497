// pelk-import --init: a new, empty news database with its help files.
#pragma once

// Creates root and its "index" and "news" directories when absent, and
// copies "pelk.hlp" and "mail.hlp" into root when they are missing there,
// from the first of the data directories that has them (the installed
// share/pelk, then the source tree's data/ for a program run from its
// build directory). Existing files are never replaced. Messages go to the
// error output; returns 0 when something could not be made.
int initDatabase(const char *root, const char *dataDir, const char *fallbackDataDir);
