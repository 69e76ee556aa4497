// pelk-sync: sends the reply packet, fetches news from an NNTP server and
// mail from the spool into Pelk's database and inbox.
#include <getopt.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "core/config.h"
#include "core/homefiles.h"
#include "core/misc.h"
#include "core/startup.h"
#include "state/newsuser.h"
#include "core/version.h"
#include "core/xgetenv.h"
#include "import/dbfiles.h"
#include "import/importer.h"
#include "newsdb/news.h"
#include "sync/settings.h"
#include "sync/sync.h"

namespace {

// Goes to stdout for --help and to stderr for a wrong command line.
const char usage[] = "Usage: pelk-sync [--send-only | --fetch-only] [--no-wait] [-v]\n"
                     "Sends the reply packet (news by NNTP, mail by sendmail), then fetches\n"
                     "news from nntp-server and mail from mail-spool.\n"
                     "PELK names the news database, HOME the home that holds pelk/ and mail/.\n";

// Runs in a fixed order: options, the user's files, both config files, the server's login,
// sending, fetching, summary. Up to the login a problem ends the run with 1; after it, problems
// set log.failed and the remaining steps still run.
int syncMain(int argc, char **argv) {
  // Options without a short form start at 256, above the value of any character, so they cannot be
  // mistaken for 'v'.
  enum { OPT_SEND = 256, OPT_FETCH, OPT_NO_WAIT, OPT_HELP, OPT_VERSION };
  static const option longOptions[] = {{"send-only", no_argument, nullptr, OPT_SEND},
                                       {"fetch-only", no_argument, nullptr, OPT_FETCH},
                                       {"no-wait", no_argument, nullptr, OPT_NO_WAIT},
                                       {"verbose", no_argument, nullptr, 'v'},
                                       {"help", no_argument, nullptr, OPT_HELP},
                                       {"version", no_argument, nullptr, OPT_VERSION},
                                       {nullptr, 0, nullptr, 0}};
  bool sendStep = true, fetchStep = true, wait = true, verbose = false;
  int c;
  while ((c = getopt_long(argc, argv, "v", longOptions, nullptr)) != -1) {
    switch (c) {
    case OPT_SEND:
      fetchStep = false;
      break;
    case OPT_FETCH:
      sendStep = false;
      break;
    case OPT_NO_WAIT:
      wait = false;
      break;
    case 'v':
      verbose = true;
      break;
    case OPT_HELP:
      std::fputs(usage, stdout);
      return 0;
    case OPT_VERSION:
      std::printf("pelk-sync, for %s\n", pelkVersion);
      return 0;
    default:
      std::fputs(usage, stderr);
      return 1;
    }
  }
  // --send-only with --fetch-only clears both steps and is refused here, as are leftover
  // arguments.
  if (optind < argc || (!sendStep && !fetchStep)) {
    std::fputs(usage, stderr);
    return 1;
  }

  setTimeZone();
  const char *root = xgetenv("PELK");
  // Comes before everything that uses user.pelkDir, user.homeDir or user.mailDir.
  if (!user.load())
    return 1;

  // The same files as Pelk's, in the same order.
  std::string personal = std::getenv("PELKRC") ? std::getenv("PELKRC")
                                               : std::string(user.pelkDir) + "/config";
  SyncSettings settings;
  ImportSettings import;
  import.now = static_cast<uint32_t>(std::time(nullptr));
  import.waitForLock = wait;
  import.program = "pelk-sync";
  // The target points at the live user and news objects, so reading a config file changes them
  // directly.
  ConfigTarget target;
  target.user = &user;
  target.compressCmd = &news.compressCmd;
  target.uncompressCmd = &news.uncompressCmd;
  bool settingsOk = true;
  // The system's file is read first and the personal one second. A bad sync setting is just noted,
  // so that the second file is still read before the run ends.
  for (const std::string &path : {std::string(root) + "/config", personal}) {
    readConfigFile(path.c_str(), target);
    readImportSettings(path.c_str(), import);
    if (!readSyncSettings(path, settings))
      settingsOk = false;
  }
  if (!settingsOk)
    return 1;

  SyncLog log(std::string(user.pelkDir) + "/sync.log");
  log.verbose = verbose;

  NntpSettings nntp;
  // Without a server the run goes on: mail can still be sent and fetched, and articles stay
  // queued.
  bool haveServer = !settings.server.empty();
  if (haveServer) {
    std::string problem;
    if (!nntpSettingsOf(settings, nntp, problem)) {
      log.say(problem);
      return 1;
    }
  }
  // The password lives in .netrc only, and only in a private one: checked
  // before any connection.
  {
    std::string problem;
    // Must follow nntpSettingsOf, which fills in the host whose login is looked up.
    if (!readNetrc(user.homeDir, haveServer ? nntp.host : "", nntp.user, nntp.password, problem)) {
      log.say(problem);
      return 1;
    }
  }

  // Declared outside the steps because the summary prints both, also when a step was left out.
  SendCounts sent;
  FetchCounts fetched;
  if (sendStep) {
    // The reply files are Pelk's while it runs: sending waits for a run
    // without it (the lock says who holds it).
    HomeLock home;
    SentJournal journal;
    std::string problem;
    if (!home.take(user.pelkDir)) {
      log.say("the replies stay queued while Pelk runs for this home");
      // Sending is skipped and the exit status will be 1, but the fetch step still runs.
      log.failed = true;
    } else if (!journal.load(std::string(user.pelkDir) + "/sent", problem)) {
      // Without the journal nothing tells which messages went out before, and sending could repeat
      // them.
      log.say(problem + "; nothing is sent");
      log.failed = true;
    } else {
      SendContext ctx;
      ctx.pelkDir = user.pelkDir;
      // A null pointer becomes an empty string, which sendReplies takes as no such directory or
      // packet.
      ctx.replyDir = user.replyDir ? user.replyDir : "";
      ctx.replyFile = user.replyFile ? user.replyFile : "";
      ctx.compressCmd = news.compressCmd;
      ctx.uncompressCmd = news.uncompressCmd;
      ctx.sendmail = settings.sendmail;
      ctx.haveServer = haveServer;
      ctx.nntp = nntp;
      sendReplies(ctx, journal, log, sent);
    }
  }

  if (fetchStep) {
    std::string spool = defaultSpool(settings.mailSpool);
    import.progress = false;
    // The importer gets its settings here, so they must be complete by now. Its own progress
    // display is off; fetchNews draws a bar per group.
    Importer importer(root, user.mailDir, import);
    // Tested before open, so a run with nothing to fetch does not open the database.
    if (!haveServer && spool.empty()) {
      log.info("no nntp-server and no mail spool: nothing to fetch");
    } else if (!importer.open()) {
      log.failed = true;
    } else {
      std::string marksPath = std::string(root) + "/servers";
      std::string marksText;  // none yet: every group starts afresh
      readWholeFile(marksPath, marksText);
      HighWaterMarks marks = parseHighWaterMarks(marksText);
      if (haveServer) {
        FetchContext ctx;
        ctx.root = root;
        ctx.pelkDir = user.pelkDir;
        ctx.nntp = nntp;
        // Host and port together name a server, so two servers on one host keep separate marks.
        ctx.serverKey = nntp.host + ":" + std::to_string(nntp.port);
        ctx.fetchMax = settings.fetchMax;
        ctx.fetchGroups = settings.fetchGroups;
        // The bar redraws itself with carriage returns, which would only clutter a log or a pipe.
        ctx.progress = isatty(STDERR_FILENO) != 0;
        fetchNews(ctx, importer, marks, log, fetched);
      }
      if (!spool.empty())
        fetchMail(spool, importer, log, fetched);
      // When finishing fails the new marks are not saved, so a later run asks for the same
      // articles again, and the summary claims none. fetched.mails stays, since fetchMail has
      // already put that mail in the inbox.
      if (!importer.finish()) {
        log.failed = true;
        fetched.articles = 0;
        fetched.groups = 0;
      } else if (haveServer) {
        // After the index files: a mark never runs ahead of what is filed.
        std::string problem;
        // The whole map is written back, with the entries of other servers that were read from the
        // file.
        if (!writeFileAtomically(marksPath, formatHighWaterMarks(marks), problem)) {
          log.say(problem);
          log.failed = true;
        }
      }
    }
  }

  std::printf("%s\n", summaryLine(sent, fetched).c_str());
  // One failed step is enough for exit status 1, even when the others did their work.
  return log.failed ? 1 : 0;
}

} // namespace

int main(int argc, char **argv) {
  return runMain(syncMain, argc, argv, "pelk-sync: out of memory\n");
}
