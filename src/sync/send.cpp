// Sending the reply packet: NEWS by NNTP POST, MAIL through the sendmail
// command, each at most once (the sent journal), and the packet and the
// working reply files cut down to what did not go.
#include "sync/sync.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "core/misc.h"
#include "import/dbfiles.h"
#include "import/importer.h"
#include "import/soup.h"
#include "import/soupwrite.h"
#include "mail/msgfile.h"
#include "platform/escape.h"
#include "platform/process.h"

namespace {

// True for anything that can be reached under the path, a directory too; a stat that fails for
// whatever reason counts as missing.
bool exists(const std::string &path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

// Returns 1 only when the end of the file was reached. After a read error out holds the part read
// so far, so callers must not use it when 0 comes back. A symbolic link as the last part of the
// path is refused.
int readWhole(const std::string &path, std::string &out) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0)
    return 0;
  out.clear();
  char buf[65536];
  ssize_t n;
  while ((n = ::read(fd, buf, sizeof buf)) > 0)
    out.append(buf, size_t(n));
  ::close(fd);
  return n == 0;
}

// mkdtemp writes the final name over the X's, hence the writable copy with its own terminating
// zero. The result is empty on failure; otherwise the caller has to remove the directory.
std::string makeStaging(const std::string &pelkDir) {
  std::string templ = pelkDir + "/.sync.XXXXXX";
  std::vector<char> name(templ.begin(), templ.end());
  name.push_back('\0');
  return ::mkdtemp(name.data()) ? std::string(name.data()) : std::string();
}

// The file of that name in dir, or one differing only in case.
std::string findIn(const std::string &dir, const std::string &name) {
  std::string found;
  if (DIR *d = ::opendir(dir.c_str())) {
    while (struct dirent *e = ::readdir(d))
      if (::strcasecmp(e->d_name, name.c_str()) == 0) {
        found = dir + "/" + e->d_name;
        break;
      }
    ::closedir(d);
  }
  return found;
}

// The header value of name in text (first occurrence, unfolded), or "".
std::string headerValue(const std::string &text, const char *name) {
  size_t n = std::strlen(name);
  size_t pos = 0;
  while (pos < text.size() && text[pos] != '\n') {
    size_t eol = text.find('\n', pos);
    if (eol == std::string::npos)
      eol = text.size();
    // The length test keeps text[pos + n] inside the line, and the colon keeps a longer header
    // name that merely starts with name from matching. What is returned stands on the header's own
    // line.
    if (eol - pos > n && ::strncasecmp(text.c_str() + pos, name, n) == 0 && text[pos + n] == ':') {
      std::string v = text.substr(pos + n + 1, eol - pos - n - 1);
      size_t a = v.find_first_not_of(" \t");
      // The carriage return of a CRLF line is cut off with the blanks.
      size_t b = v.find_last_not_of(" \t\r");
      return a == std::string::npos ? "" : v.substr(a, b - a + 1);
    }
    pos = eol + 1;
  }
  return "";
}

// The messages of a working reply file: little-endian lengths.
std::vector<std::string> splitWorking(const std::string &data) {
  std::vector<std::string> out;
  // fmemopen may refuse a size of 0, so empty data is turned away first. The stream is opened for
  // reading, so the const_cast does not lead to a write.
  std::FILE *f =
      data.empty() ? nullptr : ::fmemopen(const_cast<char *>(data.data()), data.size(), "rb");
  if (!f)
    return out;
  // The walk stops at a cut-short last message, which is Pelk's to repair.
  MessageWalk walk(f, long(data.size()));
  // Each message follows its 4-byte length, which the + 4 steps over.
  while (walk.next())
    out.push_back(data.substr(size_t(walk.offset()) + 4, size_t(walk.length())));
  std::fclose(f);
  return out;
}

// One file that holds queued replies, with its messages in memory. The two flags decide how
// sendReplies writes back what did not go; with neither set it is a working reply file.
struct Source {
  std::string path;
  bool packet = false; // the reply packet; else a file of the reply directory
  bool packed = false; // big-endian lengths
  std::vector<Outgoing> messages;
  // Runs parallel to messages: sent[i] tells that messages[i] has gone and is to be cut from the
  // file.
  std::vector<bool> sent;
};

// Fills file and dir into the command template and runs it; callers take 0 as success. argv points
// into words, so words must be complete before argv is built and must live until the process has
// ended.
int runCommand(const std::string &templ, const std::string &file, const std::string &dir) {
  std::vector<std::string> words = commandWords(templ.c_str(), file.c_str(), dir.c_str()).words;
  std::vector<const char *> argv;
  for (const std::string &w : words)
    argv.push_back(w.c_str());
  argv.push_back(nullptr);
  return runProcess(argv.data(), nullptr, 1);
}

// Replaces the packet with one holding only messages: packed in a staging
// directory by the compress command into a temporary file beside the
// packet, then renamed over it.
int repack(const SendContext &ctx, const std::vector<Outgoing> &messages, std::string &problem) {
  std::string staging = makeStaging(ctx.pelkDir);
  if (staging.empty()) {
    problem = "cannot make a directory in " + ctx.pelkDir + ": " + std::strerror(errno);
    return 0;
  }
  // The temporary file has to lie in the packet's own directory, since rename cannot cross file
  // systems. A packet name without a slash means the current directory.
  size_t slash = ctx.replyFile.rfind('/');
  std::string dir = slash == std::string::npos ? "." : ctx.replyFile.substr(0, slash);
  std::string base = slash == std::string::npos ? ctx.replyFile : ctx.replyFile.substr(slash + 1);
  // For /home/u/reply.zip this is /home/u/.pelk-sync.reply.zip. Leftovers of that name are removed
  // first, because zip would add to an existing archive instead of starting a new one.
  std::string temp = dir + "/.pelk-sync." + base;
  ::unlink(temp.c_str());
  ::unlink((temp + ".zip").c_str());
  int ok = writeReplyPacket(staging, messages, problem);
  if (ok) {
    // The command inherits this umask, so the packet is private from the moment it is created; the
    // mask ends with the block.
    const PrivateUmask mask; // the packet holds the user's mail
    if (runCommand(ctx.compressCmd, temp, staging) != 0) {
      problem = "pack failed: " + ctx.compressCmd;
      ok = 0;
    }
  }
  // zip names an archive without a suffix NAME.zip.
  if (ok && !exists(temp) && exists(temp + ".zip"))
    ::rename((temp + ".zip").c_str(), temp.c_str());
  // Has to come before the rename, while ctx.replyFile still names the old packet.
  keepMode(temp.c_str(), ctx.replyFile.c_str());
  // The rename swaps the packets in one step; until then the old one is untouched, and a failure
  // above leaves it as it was.
  if (ok && ::rename(temp.c_str(), ctx.replyFile.c_str()) != 0) {
    problem = "cannot replace " + ctx.replyFile + ": " + std::strerror(errno);
    ok = 0;
  }
  if (!ok)
    ::unlink(temp.c_str());
  removeTree(staging);
  return ok;
}

} // namespace

// Puts the host in front unless the message already names it: "timed out" becomes "HOST: timed
// out".
std::string serverError(const std::string &host, const std::string &error) {
  return error.find(host) != std::string::npos ? error : host + ": " + error;
}

// Prints to stderr and, when the log has a path, appends the line with the local time. A log file
// that cannot be opened is passed over silently. log.failed is not touched; callers set it
// themselves.
void SyncLog::say(const std::string &raw) {
  // Servers' answers and names from packets are in it.
  std::string text = escapeControls(raw);
  std::fprintf(stderr, "pelk-sync: %s\n", text.c_str());
  if (path_.empty())
    return;
  FILE *f = openUserFile(path_.c_str(), "a");
  if (!f)
    return;
  char when[32];
  time_t now = std::time(nullptr);
  struct tm tm;
  std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", ::localtime_r(&now, &tm));
  std::fprintf(f, "%s %s\n", when, text.c_str());
  std::fclose(f);
}

// Shown with -v and not written to the log file, unlike say.
void SyncLog::info(const std::string &text) const {
  if (verbose)
    std::fprintf(stderr, "pelk-sync: %s\n", escapeControls(text).c_str());
}

// Reads one key per line, without its line ending. A missing file is an empty journal and counts
// as success, as on a first run; another error returns 0, and the caller then sends nothing.
int SentJournal::load(const std::string &path, std::string &problem) {
  path_ = path;
  ids_.clear();
  FILE *f = std::fopen(path.c_str(), "r");
  if (!f) {
    if (errno == ENOENT)
      return 1;
    problem = "cannot read " + path + ": " + std::strerror(errno);
    return 0;
  }
  char buf[8192];
  while (std::fgets(buf, sizeof buf, f)) {
    std::string line = buf;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
      line.pop_back();
    if (!line.empty())
      ids_.insert(line);
  }
  std::fclose(f);
  return 1;
}

// Appends the key and syncs it to disk before returning, so a crash after this call cannot lose
// the record. The key is held in memory even when writing fails; 1 means that write, fsync and
// close all worked.
int SentJournal::add(const std::string &key) {
  ids_.insert(key);
  int fd = ::open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0)
    return 0;
  std::string line = key + "\n";
  bool ok = ::write(fd, line.data(), line.size()) == ssize_t(line.size());
  // The system call stands on the left of && so that it is made even after a failed write; the
  // same goes for close below, which would otherwise leak the descriptor.
  ok = ::fsync(fd) == 0 && ok;
  return ::close(fd) == 0 && ok;
}

// Tells whether a 441 refusal means that the server already has the article. With code 441, "435
// Duplicate" counts and "4350 x" does not, as a blank or the end must follow the number; otherwise
// one of the known phrases must appear.
bool postWasDuplicate(int code, const std::string &reply) {
  if (code != 441)
    return false;
  std::string low = reply;
  // The phrases below are in lower case, so the reply is lowered before the search.
  for (char &c : low)
    c = char(std::tolower(static_cast<unsigned char>(c)));
  if (low.compare(0, 3, "435") == 0 && (low.size() == 3 || low[3] == ' '))
    return true;
  for (const char *said : {"duplicate article", "duplicate message-id", "already have"})
    if (low.find(said) != std::string::npos)
      return true;
  return false;
}

// The journal's name for a message: its Message-ID, or a hash of the whole text when there is none
// or it has white space in it. Keys are stored one per line, so a key must not contain a line
// break. Two messages with the same key count as one and are sent once.
std::string sentKey(const std::string &text) {
  std::string id = headerValue(text, "Message-ID");
  if (!id.empty() && id.find_first_of(" \t\r\n") == std::string::npos)
    return id;
  char buf[64];
  // "no-id." and 16 hex digits take 22 characters, well within the buffer.
  std::snprintf(buf, sizeof buf, "no-id.%016llx", static_cast<unsigned long long>(hashBytes(text)));
  return buf;
}

// Collects the messages named by REPLIES. A bad line does not stop the walk, but it makes the
// result 0, and problem then tells of the last one found. out may hold messages even then;
// sendReplies drops them, because a partly read packet must not be rewritten.
int readReplyPacket(const std::string &dir, std::vector<Outgoing> &out, std::string &problem) {
  std::string repliesPath = findIn(dir, "REPLIES");
  std::string replies;
  if (repliesPath.empty() || !readWhole(repliesPath, replies)) {
    problem = "the packet holds no REPLIES file";
    return 0;
  }
  int ok = 1;
  size_t pos = 0;
  while (pos < replies.size()) {
    size_t eol = replies.find('\n', pos);
    std::string line = replies.substr(pos, eol == std::string::npos ? std::string::npos : eol - pos);
    pos = eol == std::string::npos ? replies.size() : eol + 1;
    if (!line.empty() && line.back() == '\r')
      line.pop_back();
    if (line.find_first_not_of(" \t") == std::string::npos)
      continue;
    std::vector<std::string> f;
    // Splits at tabs and keeps empty fields, so positions stay right: "NEWS", tab, "news", tab,
    // "Bn" gives f[0] NEWS, f[1] news and f[2] Bn, whose first letter is the format.
    for (size_t a = 0;;) {
      size_t t = line.find('\t', a);
      f.push_back(line.substr(a, t == std::string::npos ? std::string::npos : t - a));
      if (t == std::string::npos)
        break;
      a = t + 1;
    }
    bool news = f.size() > 1 && ::strcasecmp(f[1].c_str(), "news") == 0;
    bool mail = f.size() > 1 && ::strcasecmp(f[1].c_str(), "mail") == 0;
    char format = f.size() > 2 && !f[2].empty() ? f[2][0] : 0;
    // !format must come before strchr, which would find a zero character at the end of its string.
    // f[0] becomes a file name in dir, so a separator or a leading dot is refused.
    if ((!news && !mail) || !format || !std::strchr("bBumM", format) ||
        f[0].find_first_of("/\\") != std::string::npos || f[0].empty() || f[0][0] == '.') {
      problem = "REPLIES line \"" + line.substr(0, 60) + "\" is not understood";
      ok = 0;
      continue;
    }
    std::string path = findIn(dir, f[0] + ".MSG");
    std::string data;
    if (path.empty() || !readWhole(path, data)) {
      problem = "the packet lacks " + f[0] + ".MSG";
      ok = 0;
      continue;
    }
    // The messages before a damaged place are still added; the 0 returned for the damage keeps the
    // caller from using them.
    SoupSplit split = splitMessages(format, data.data(), data.size());
    for (const SoupSpan &s : split.messages)
      out.push_back(Outgoing{news, messageText(format, data.data(), s)});
    if (split.damaged) {
      problem = f[0] + ".MSG: " + split.problem;
      ok = 0;
    }
  }
  return ok;
}

// Sorts the messages into one file for mail and one for news, keeping the order within each kind.
// A kind without messages gets neither a file nor a line in REPLIES.
int writeReplyPacket(const std::string &dir, const std::vector<Outgoing> &messages,
                     std::string &problem) {
  std::vector<std::string> mail, news;
  for (const Outgoing &m : messages)
    (m.news ? news : mail).push_back(m.text);
  std::string replies;
  // The format letter, b for mail and B for news, must match the one given to encodeMessages
  // below, since readReplyPacket splits the file by it.
  if (!mail.empty())
    replies += "MAIL\tmail\tbn\n";
  if (!news.empty())
    replies += "NEWS\tnews\tBn\n";
  if (!mail.empty() && !writeFileAtomically(dir + "/MAIL.MSG", encodeMessages('b', mail), problem))
    return 0;
  if (!news.empty() && !writeFileAtomically(dir + "/NEWS.MSG", encodeMessages('B', news), problem))
    return 0;
  // REPLIES is written last, when the files it names are in place.
  return writeFileAtomically(dir + "/REPLIES", replies, problem);
}

// Works in three passes: read the packet, the working files and any packed leftovers into memory,
// send what the journal does not hold, then cut each file down to what did not go. Files are
// changed only in the last pass. A message that fails stays queued while the others go on; a
// journal that cannot be written stops all sending.
void sendReplies(const SendContext &ctx, SentJournal &journal, SyncLog &log, SendCounts &counts) {
  std::vector<Source> sources;
  if (!ctx.replyFile.empty() && exists(ctx.replyFile)) {
    std::string staging = makeStaging(ctx.pelkDir);
    Source s;
    s.path = ctx.replyFile;
    s.packet = true;
    std::string problem;
    if (staging.empty()) {
      log.say("cannot make a directory in " + ctx.pelkDir + ": " + std::strerror(errno));
      log.failed = true;
    } else if (runCommand(ctx.uncompressCmd, ctx.replyFile, staging) != 0) {
      log.say(ctx.replyFile + ": unpack failed (" + ctx.uncompressCmd + "); nothing of it is sent");
      log.failed = true;
    } else if (!readReplyPacket(staging, s.messages, problem)) {
      // A damaged packet is left whole: only a packet read to its end is
      // rewritten.
      log.say(ctx.replyFile + ": " + problem + "; nothing of it is sent");
      log.failed = true;
    } else {
      sources.push_back(std::move(s));
    }
    // The messages are in memory by now, so the unpacked copy can go, whether or not reading it
    // worked.
    if (!staging.empty())
      removeTree(staging);
  }
  for (const char *kind : {"mail", "news"}) {
    std::string path = ctx.replyDir + "/" + kind;
    std::string data;
    // A working file that is missing, unreadable or empty gives no source and is left as it is.
    if (ctx.replyDir.empty() || !readWhole(path, data) || data.empty())
      continue;
    Source s;
    s.path = path;
    for (std::string &t : splitWorking(data))
      s.messages.push_back(Outgoing{std::strcmp(kind, "news") == 0, std::move(t)});
    sources.push_back(std::move(s));
  }
  // A pack that failed leaves REPLIES and the packed files (big-endian
  // lengths) in the reply directory; replies may be only there until Pelk
  // runs again. Without REPLIES the packet holds them (Pelk's invariant).
  if (!ctx.replyDir.empty() && exists(ctx.replyDir + "/REPLIES")) {
    for (const char *name : {"MAIL.MSG", "NEWS.MSG"}) {
      std::string path = ctx.replyDir + "/" + name;
      std::string data;
      if (!readWhole(path, data) || data.empty())
        continue;
      Source s;
      s.path = path;
      s.packed = true;
      SoupSplit split = splitMessages('b', data.data(), data.size());
      for (const SoupSpan &span : split.messages)
        s.messages.push_back(Outgoing{name[0] == 'N', data.substr(span.start, span.length)});
      sources.push_back(std::move(s));
    }
  }

  NntpClient client;
  // serverDown holds back the remaining articles while mail still goes out; toldNoServer keeps
  // that message to one line; journalBroken stops sending for all sources.
  bool serverDown = false, toldNoServer = false, journalBroken = false;
  for (Source &s : sources) {
    // Done even after the journal broke and the loop below is skipped: the last pass reads sent[i]
    // for each message of each source.
    s.sent.assign(s.messages.size(), false);
    for (size_t i = 0; i < s.messages.size() && !journalBroken; ++i) {
      const Outgoing &m = s.messages[i];
      std::string key = sentKey(m.text);
      // Sent by an earlier run, or a moment ago from another source that held it too. It is cut
      // from this file but not counted again.
      if (journal.holds(key)) {
        s.sent[i] = true;
        continue;
      }
      bool took = false;
      if (m.news) {
        if (!ctx.haveServer) {
          if (!toldNoServer)
            log.say("no nntp-server is set: articles stay queued");
          toldNoServer = true;
          log.failed = true;
          continue;
        }
        if (serverDown)
          continue;
        // The connection is made when the first article needs it, so a run with mail alone does
        // not open one. A connection lost on the way is made anew here.
        if (!client.connected() && !client.connect(ctx.nntp)) {
          log.say(serverError(ctx.nntp.host, client.error()) + "; articles stay queued");
          log.failed = true;
          serverDown = true;
          continue;
        }
        int code = 0;
        std::string reply;
        int r = client.post(m.text, code, reply);
        // A duplicate means that the server has the article, for example when a run ended between
        // posting and the journal entry. It counts as posted, or it would be refused on each later
        // run.
        if (r == 1 || (r == 0 && postWasDuplicate(code, reply))) {
          took = true;
          ++counts.articles;
          log.info("posted " + key);
        } else if (r == 0) {
          // sent[i] stays false, so the refused article is kept in its file and offered again next
          // time.
          log.say("article " + key + " refused: " + std::to_string(code) + " " + reply);
          log.failed = true;
        } else {
          log.say("article " + key + ": " + client.error() + "; it stays queued");
          // serverDown is not set here, so the next article may try a new connection.
          log.failed = true;
        }
      } else {
        std::vector<std::string> words = commandWords(ctx.sendmail.c_str(), "", "").words;
        std::vector<const char *> argv;
        for (const std::string &w : words)
          argv.push_back(w.c_str());
        argv.push_back(nullptr);
        // The message goes to the command's standard input, and only exit status 0 counts as
        // handed over.
        int status = runProcessWithInput(argv.data(), m.text.data(), m.text.size());
        if (status == 0) {
          took = true;
          ++counts.mails;
          log.info("mailed " + key);
        } else {
          log.say("mail " + key + ": " + ctx.sendmail +
                  (status < 0 ? std::string(" could not be run") : " exited with status " + std::to_string(status)) +
                  "; it stays queued");
          log.failed = true;
        }
      }
      if (took) {
        // Set before the journal is written: even if that fails, the message has gone and must be
        // cut from its file.
        s.sent[i] = true;
        if (!journal.add(key)) {
          // Without the journal a later run could send it again: stop.
          log.say("cannot write the sent journal: " + std::string(std::strerror(errno)) +
                  "; sending stops");
          log.failed = true;
          journalBroken = true;
        }
      }
    }
  }
  client.quit();

  for (Source &s : sources) {
    std::vector<Outgoing> unsent;
    for (size_t i = 0; i < s.messages.size(); ++i)
      if (!s.sent[i])
        unsent.push_back(s.messages[i]);
    // Nothing went from this source, so its file is not rewritten; this also covers a source
    // without messages.
    if (unsent.size() == s.messages.size())
      continue;
    std::string problem;
    if (unsent.empty()) {
      // Everything went, so the file is removed. One that has already disappeared is no failure.
      if (::unlink(s.path.c_str()) != 0 && errno != ENOENT) {
        log.say("cannot remove " + s.path + ": " + std::strerror(errno));
        log.failed = true;
      }
      continue;
    }
    int ok;
    if (s.packet) {
      ok = repack(ctx, unsent, problem);
    } else {
      std::vector<std::string> texts;
      for (const Outgoing &m : unsent)
        texts.push_back(m.text);
      // Leftovers keep their big-endian lengths, as the next run reads them that way; working
      // files are written as a folder again.
      ok = writeFileAtomically(s.path, s.packed ? encodeMessages('b', texts) : encodeFolder(texts),
                               problem);
    }
    if (!ok) {
      // The journal keeps what was sent from going again.
      log.say(problem + "; " + s.path + " keeps the messages sent");
      // The file still holds messages that went out. On the next run their keys are found in the
      // journal, and they are cut then without being sent.
      log.failed = true;
    }
  }
}

// A comma goes in where the digits left are a multiple of three: 1234567 gets one before the 2 (6
// left) and one before the 5 (3 left), giving 1,234,567. The test for i > 0 keeps 123456 from
// starting with a comma.
std::string withCommas(unsigned long n) {
  std::string digits = std::to_string(n), out;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0)
      out += ',';
    out += digits[i];
  }
  return out;
}

// Gives a line such as "sent 1 article, 0 mails; fetched 1,204 articles in 3 groups, 2 mails"; the
// singular is used for exactly 1.
std::string summaryLine(const SendCounts &sent, const FetchCounts &fetched) {
  auto count = [](unsigned long n, const char *one, const char *many) {
    return withCommas(n) + " " + (n == 1 ? one : many);
  };
  return "sent " + count(sent.articles, "article", "articles") + ", " +
         count(sent.mails, "mail", "mails") + "; fetched " +
         count(fetched.articles, "article", "articles") + " in " +
         count(fetched.groups, "group", "groups") + ", " + count(fetched.mails, "mail", "mails");
}
