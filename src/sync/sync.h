// The steps of one pelk-sync run: sending the reply packet, fetching news,
// fetching mail. Each step reports its problems through a SyncLog and goes
// as far as it can; the run goes on with the next step.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "net/nntp.h"
#include "sync/settings.h"

class Importer;

// Messages of the run: on the error output, and each with the time in a
// line of the log file (sync.log in the pelk directory).
// A server's error for the log: as it stands when it names the host
// already (the client's messages mostly do), else after "HOST: ".
std::string serverError(const std::string &host, const std::string &error);

class SyncLog {
public:
  explicit SyncLog(const std::string &path) : path_(path) {}
  void say(const std::string &text);
  void info(const std::string &text) const; // -v only, not logged
  bool verbose = false;
  bool failed = false; // something was refused or failed

private:
  std::string path_;
};

// The Message-IDs of everything sent (pelk/sent), one a line. A message is
// entered, and the file synced, the moment the server or sendmail takes
// it; before any send the journal is asked.
class SentJournal {
public:
  int load(const std::string &path, std::string &problem);
  bool holds(const std::string &key) const { return ids_.count(key) != 0; }
  // Appends and syncs; 0 when that failed (the key is still remembered for
  // this run).
  int add(const std::string &key);

private:
  std::string path_;
  std::set<std::string> ids_;
};

// The journal key of a message: its Message-ID, or for a message without
// one a hash of its text.
std::string sentKey(const std::string &text);

// Whether a POST answer says that the server has the article already: a
// 441 whose text begins with the code 435 (INN's "441 435 Duplicate") or
// names a duplicate article or Message-ID. Other 441 answers (a duplicate
// header, say) are refusals.
bool postWasDuplicate(int code, const std::string &reply);

// One message queued for sending.
struct Outgoing {
  bool news = false;
  std::string text; // LF line ends
};

// The messages of a REPLIES file's message files in dir, in order. REPLIES
// lines are "PREFIX\tmail\tbn" or "PREFIX\tnews\tBn" (a one-letter encoding
// is read too). 0 with problem set when the packet is damaged; what was
// read before the damage is in out.
int readReplyPacket(const std::string &dir, std::vector<Outgoing> &out, std::string &problem);

// Writes a REPLIES file and message files for messages into dir (binary,
// big-endian lengths). 0 on a write failure.
int writeReplyPacket(const std::string &dir, const std::vector<Outgoing> &messages,
                     std::string &problem);

struct SendContext {
  std::string pelkDir, replyDir;
  std::string replyFile;              // the packet; may not exist
  std::string compressCmd, uncompressCmd;
  std::string sendmail;
  bool haveServer = false;
  NntpSettings nntp;
};

struct SendCounts {
  unsigned long articles = 0, mails = 0;
};

// Sends every queued message that the journal lacks, then removes or
// rewrites the packet and the working files so that only the unsent stay.
void sendReplies(const SendContext &ctx, SentJournal &journal, SyncLog &log, SendCounts &counts);

// Per-group high-water marks of servers' article numbers, kept in the
// news database ("servers"): the last number asked for, and the number and
// Message-ID of the last article seen at or below it, by which a server
// that renumbered is recognised.
struct HighWater {
  uint64_t mark = 0;
  uint64_t seen = 0;
  std::string seenId;
};
using HighWaterMarks = std::map<std::string, HighWater>; // "server group" to mark

// Lines "server group mark seen id"; malformed lines are skipped.
HighWaterMarks parseHighWaterMarks(const std::string &text);
std::string formatHighWaterMarks(const HighWaterMarks &marks);

struct FetchCounts {
  unsigned long articles = 0, groups = 0, mails = 0;
};

struct FetchContext {
  std::string root;     // the news database
  std::string pelkDir;  // newsrc
  NntpSettings nntp;
  std::string serverKey; // host:port
  unsigned long fetchMax = 1000;
  std::string fetchGroups = "*";
  bool progress = false;
};

// The names of the subscribed groups of a newsrc text, in its order.
std::vector<std::string> subscribedGroups(const std::string &newsrc);

// Fetches news into the importer's database (opened, not yet finished);
// marks are updated with what was filed. 0 when the server could not be
// used at all.
int fetchNews(const FetchContext &ctx, Importer &importer, HighWaterMarks &marks, SyncLog &log,
              FetchCounts &counts);

// The mail spool to read: setting, else /var/mail/LOGIN when it exists;
// empty when there is none.
std::string defaultSpool(const std::string &setting);
// Moves the spool's mail (an mbox file, or a Maildir: a path ending in "/"
// or holding cur/ and new/) into the inbox with status N. The spool is
// emptied only after the inbox is synced. 0 on failure.
int fetchMail(const std::string &spool, Importer &importer, SyncLog &log, FetchCounts &counts);

// "1,234"
std::string withCommas(unsigned long n);
// The summary line of a run.
std::string summaryLine(const SendCounts &sent, const FetchCounts &fetched);
