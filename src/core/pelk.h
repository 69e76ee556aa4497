// Start-up and main flow of the pelk program, and the reading of the
// configuration into the process-wide objects.
#pragma once

#include "core/startup.h"

// The whole run: options, database, configuration, one top-level screen,
// shut-down saves. Returns the exit status: 0, or 1 for a bad option, a
// missing environment variable or setting, a path too long for a path
// buffer, or another Pelk running for the home (each reported on the error
// output).
int pelkMain(int argc, char **argv);

// Reads the system configuration ("config" in the news database), then the
// personal one (PELKRC, or "config" in the pelk directory), applies EDITOR,
// checks the mandatory settings (editor, host, name, user, reply) and that
// the sent-mail and sent-news folders' paths fit, and reads the aliases
// file into user.aliases. Returns 0 after "Must set NAME" (or a path too
// long) on the error output, else 1.
int readConfigFiles();

// One configuration file into user, news, the root window's attribute table
// and the pager settings; a file that cannot be opened is skipped.
void readConfigFile(const char *path);

// The aliases file into user.aliases; a file that cannot be opened is
// skipped.
void readAliasesFile(const char *path);

// The banner: the version and the help hint on the cleared screen.
void showBanner();

// Whether enterScreen(mode) opens a screen: always in the mail, folder and
// reply modes, in news mode when the active list has groups.
int willEnterScreen(StartMode mode);

// Enters the top-level screen of mode. In news mode an empty active list
// writes "\nNo active newsgroups\n" on the error output instead.
void enterScreen(StartMode mode);
