// Start-up steps of the pelk program that need nothing beyond this
// library: the allocation-failure handler, the time zone, the command line.
#pragma once

#include "core/settings.h"

#include <string>

// Installed with std::set_new_handler: writes "Out of memory" on the error
// output and ends the program with exit status 1. The console layer shows
// text written to the error output once the terminal is restored.
[[noreturn]] void myNewHandler();

// Runs body as a program's main and returns its exit status. An allocation
// failure that reaches it (std::bad_alloc, also where no new handler runs)
// ends the run with outOfMemory on the error output and status 1, after the
// destructors on its way have run, which remove the temporary files.
int runMain(int (*body)(int, char **), int argc, char **argv, const char *outOfMemory);

// TZ with any daylight-saving rule after its offset dropped: a value of more
// than three characters is cut right after the decimal number (leading
// blanks and a sign allowed) that starts at its fourth character, so EST5EDT
// becomes EST5 and MEZ-1MESZ becomes MEZ-1. Values of three characters or
// fewer, and values without a number there (zone names such as
// Europe/Berlin or :Europe/Berlin), come back unchanged.
std::string normalTimeZone(const char *tz);

// Stores normalTimeZone of TZ back in TZ when TZ is set, then initialises
// the C library's time-zone conversion.
void setTimeZone();

// The top-level screen the run enters.
enum StartMode { NEWS_MODE, MAIL_MODE, FOLDER_MODE, REPLY_MODE };

// The usage line, ending in a newline.
extern const char pelkUsage[];

// Reads the options "c:fmr" (-c sets columnSep from the first character of
// its argument; of -f, -m and -r the last one wins; parsing stops at the
// first operand and operands are ignored) and the long options --help and
// --version. Returns 1 when the run goes on, with mode set. Returns 0 when
// it ends here with exitStatus: 0 after --help (usage on the standard output)
// or --version (the version); 1 after a bad option or -c without its
// argument (the option parser's complaint and the usage line on the error
// output).
int parseOptions(int argc, char **argv, StartMode &mode, int &exitStatus);
