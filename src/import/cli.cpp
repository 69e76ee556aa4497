// pelk-import's command line: options, settings, and the run over the
// packets named.
#include "import/cli.h"

#include <getopt.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "core/config.h"
#include "core/startup.h"
#include "core/user.h"
#include "core/version.h"
#include "core/xgetenv.h"
#include "import/importer.h"
#include "import/install.h"
#include "mime/mime.h"

namespace {

// Turns the command line into one import run. pelkImportMain records the options, creates the
// database if asked, collects settings through readSettings, and then takes a single Importer
// through open, importPacket for each operand, and finish. Help, version and a bad option end the
// program during parsing, before the environment is read or the database touched. A failed packet
// or finish shows up in the exit status.
const char usage[] = "Usage: pelk-import [-q] [--no-wait] PACKET...\n"
                     "       pelk-import --expire\n"
                     "       pelk-import --init\n"
                     "A PACKET is a SOUP packet (.zip) or a directory holding its AREAS file.\n"
                     "PELK names the news database, HOME the home that holds mail/INBOX.\n";

// The importer's settings from the same files Pelk reads, in the same
// order: the database's "config", then PELKRC or HOME/pelk/config.
void readSettings(const char *root, ImportSettings &settings) {
  std::string system = std::string(root) + "/config";
  std::string personal;
  // PELKRC replaces the HOME path even when it is set to an empty string; personal then stays
  // empty and the loop below skips it, just as when neither variable is set.
  if (const char *rc = std::getenv("PELKRC"))
    personal = rc;
  else if (const char *home = std::getenv("HOME"))
    personal = std::string(home) + "/pelk/config";
  char *uncompress = nullptr;
  std::string charset;
  ConfigTarget target;
  target.uncompressCmd = &uncompress;
  target.charsetName = &charset;
  for (const std::string &path : {system, personal}) {
    if (path.empty())
      continue;
    readConfigFile(path.c_str(), target);
    readImportSettings(path.c_str(), settings);
  }
  if (uncompress)
    settings.uncompressCmd = uncompress;
  delete[] uncompress;
  setFallbackCharset(charset.c_str());
}

} // namespace

int pelkImportMain(int argc, char **argv) {
  // Starting at 256 keeps the long-only options clear of character values such as 'q', which
  // --quiet shares with -q.
  enum { OPT_EXPIRE = 256, OPT_INIT, OPT_NO_WAIT, OPT_HELP, OPT_VERSION };
  static const option longOptions[] = {{"expire", no_argument, nullptr, OPT_EXPIRE},
                                       {"init", no_argument, nullptr, OPT_INIT},
                                       {"no-wait", no_argument, nullptr, OPT_NO_WAIT},
                                       {"quiet", no_argument, nullptr, 'q'},
                                       {"help", no_argument, nullptr, OPT_HELP},
                                       {"version", no_argument, nullptr, OPT_VERSION},
                                       {nullptr, 0, nullptr, 0}};
  bool expireOnly = false, init = false, quiet = false, wait = true;
  int c;
  // Without a leading "+", glibc moves operands behind the options, so "PACKET -q" still sets
  // quiet, and optind ends at the first packet.
  while ((c = getopt_long(argc, argv, "q", longOptions, nullptr)) != -1) {
    switch (c) {
    case OPT_EXPIRE:
      expireOnly = true;
      break;
    case OPT_INIT:
      init = true;
      break;
    case OPT_NO_WAIT:
      wait = false;
      break;
    case 'q':
      quiet = true;
      break;
    case OPT_HELP:
      std::fputs(usage, stdout);
      return 0;
    case OPT_VERSION:
      std::printf("pelk-import, for %s\n", pelkVersion);
      return 0;
    default:
      std::fputs(usage, stderr);
      return 1;
    }
  }
  bool havePackets = optind < argc;
  if (!havePackets && !expireOnly && !init) {
    std::fputs(usage, stderr);
    return 1;
  }

  setTimeZone();
  const char *root = xgetenv("PELK");
  if (init) {
    if (!initDatabase(root, PELK_DATA_DIR, PELK_SOURCE_DATA_DIR))
      return 1;
    // --init alone is done here; with packets or --expire the run goes on into the new database.
    if (!havePackets && !expireOnly)
      return 0;
  }

  ImportSettings settings;
  settings.now = static_cast<uint32_t>(std::time(nullptr));
  settings.progress = !quiet && isatty(STDERR_FILENO);
  settings.waitForLock = wait;
  readSettings(root, settings);

  std::string mailDir;
  User home;
  // Only packets need the home directories, so --expire works without HOME and passes an empty
  // mailDir.
  if (havePackets) {
    if (!home.load())
      return 1; // reports a missing HOME
    mailDir = home.mailDir;
  }

  Importer importer(root, mailDir, settings);
  if (!importer.open())
    return 1;
  int ok = 1;
  // A failed packet does not stop the later ones, and finish still runs; ok remembers the failure.
  // With --expire alone this loop runs zero times.
  for (int i = optind; i < argc; ++i)
    if (!importer.importPacket(argv[i]))
      ok = 0;
  if (!importer.finish())
    ok = 0;

  // The summary is printed after failures too, so its counts alone do not mean success.
  const ImportSummary &s = importer.summary();
  if (!quiet)
    std::printf(
        "%lu groups, %lu articles, %lu mail messages, %lu duplicates skipped, %lu expired\n",
        s.groups, s.articles, s.mail, s.duplicates, s.expired);
  return ok ? 0 : 1;
}
