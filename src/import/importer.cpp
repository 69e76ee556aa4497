// The import run: SOUP packets into the news database and the inbox, then
// expiry.
#include "import/importer.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "core/misc.h"
#include "core/soupline.h"
#include "import/parallel.h"
#include "mail/copymsg.h"
#include "mail/deliver.h"
#include "mail/readmail.h"
#include "newsdb/article.h"
#include "newsdb/artindex.h"
#include "newsdb/groups.h"
#include "newsdb/news.h"
#include "platform/escape.h"
#include "platform/process.h"

struct Importer::GroupState {
  Group *group = nullptr;
  bool loaded = false;
  bool writable = true;  // false: its index name is not a plain file name
  bool changed = false;  // must be written in finish()
  bool received = false; // got articles in this run
  bool expired = false;  // records has had expiry applied
  uint32_t minNum = 0, maxNum = 0;
  // The index's records as read, until out takes them; texts in the
  // importer's stores.
  std::vector<IndexRecord> records;
  NumberSet ids; // filed_ numbers of the Message-IDs of the group's records
  // The new index file, made when the first article comes, with the kept
  // records first; then each record as its article is filed.
  std::unique_ptr<IndexFileWriter> out;
  uint32_t lowestKept = UINT32_MAX; // lowest number of the records out took
  uint32_t firstNew = 0;            // number of this run's first record, 0 none
};

namespace {

// The program whose messages these are (pelk-import, or pelk-sync, which
// files with this code too); set by the importer from its settings.
const char *programName = "pelk-import";

// A message on the error output: the program's name and the parts joined.
// Parts quote names from packets and other programs' words, so control
// characters are shown escaped.
template <class... Parts> void say(const Parts &...parts) {
  std::string text;
  ((text += parts), ...);
  std::fprintf(stderr, "%s: %s\n", programName, escapeControls(text).c_str());
}

bool isDirectory(const std::string &path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

} // namespace

// The names in a packet directory, read once: an AREAS file of thousands of
// lines looks up a file for each.
class Importer::PacketFiles {
public:
  explicit PacketFiles(const std::string &dir) : dir_(dir) {
    DIR *d = ::opendir(dir.c_str());
    if (!d)
      return;
    listed_ = true;
    while (struct dirent *e = ::readdir(d)) {
      std::string n = e->d_name;
      exact_.insert(n);
      folded_.emplace(folded(n), n); // the first of names equal but for case
    }
    ::closedir(d);
  }
  // The path of the file of that name: exactly, else ignoring case (packets
  // made on other systems vary). Empty when there is none.
  std::string find(const std::string &name) const {
    if (!listed_) // a directory that can be searched but not read
      return ::access((dir_ + "/" + name).c_str(), F_OK) == 0 ? dir_ + "/" + name : "";
    if (exact_.count(name))
      return dir_ + "/" + name;
    auto it = folded_.find(folded(name));
    return it == folded_.end() ? "" : dir_ + "/" + it->second;
  }

private:
  static std::string folded(std::string s) {
    for (char &c : s)
      c = lowerAscii(c);
    return s;
  }
  std::string dir_;
  bool listed_ = false;
  std::unordered_set<std::string> exact_;
  std::unordered_map<std::string, std::string> folded_;
};

namespace {

// Bytes of the regular files under path (a directory or one file).
uint64_t treeBytes(const std::string &path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0)
    return 0;
  if (S_ISREG(st.st_mode))
    return uint64_t(st.st_size);
  if (!S_ISDIR(st.st_mode))
    return 0;
  uint64_t total = 0;
  std::vector<std::string> names;
  if (DIR *d = ::opendir(path.c_str())) {
    while (struct dirent *e = ::readdir(d)) {
      std::string n = e->d_name;
      if (n != "." && n != "..")
        names.push_back(n);
    }
    ::closedir(d);
  }
  for (const std::string &n : names)
    total += treeBytes(path + "/" + n);
  return total;
}

// What a zip archive says it unpacks to, from unzip's listing ("2 files,
// 100003 bytes uncompressed, ..."). 0 when the file is no zip or unzip
// cannot list it; the unpacking itself is watched in any case.
int listedSize(const std::string &path, uint64_t &bytes) {
  char magic[2] = {0, 0};
  if (FILE *f = std::fopen(path.c_str(), "rb")) {
    size_t got = std::fread(magic, 1, 2, f);
    std::fclose(f);
    if (got != 2)
      return 0;
  }
  if (magic[0] != 'P' || magic[1] != 'K')
    return 0;
  std::string file = path[0] == '-' ? "./" + path : path; // never an option
  const char *argv[] = {"unzip", "-Zt", file.c_str(), nullptr};
  CapturedRun run = runCaptured(argv);
  size_t at = run.output.find(" bytes uncompressed");
  if (run.status != 0 || at == std::string::npos)
    return 0;
  size_t start = run.output.find_last_not_of("0123456789", at - 1);
  start = start == std::string::npos ? 0 : start + 1;
  if (start == at)
    return 0;
  bytes = std::strtoull(run.output.c_str() + start, nullptr, 10);
  return 1;
}

// A message file read a window at a time, so that what an area holds in
// memory stays near the window's size however large its file is: 4 MB (see
// ImportSettings), or twice the largest message when one does not fit.
// Each window holds the whole messages that begin in it; the one that runs
// past its end begins the next window. Opened as MappedFile opens (no links
// followed in an unpacked archive, nothing but regular files).
class MessageWindows {
public:
  explicit MessageWindows(size_t window) : window_(window > 0 ? window : 1) {}
  ~MessageWindows() {
    if (fd_ >= 0)
      ::close(fd_);
  }
  int open(const std::string &path, bool noFollow) {
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | (noFollow ? O_NOFOLLOW : 0));
    if (fd_ < 0)
      return 0;
    struct stat st;
    if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode))
      return 0;
    size_ = static_cast<uint64_t>(st.st_size);
    return 1;
  }
  // The next window: its whole messages in split, their spans within
  // data(). After the last one split also tells the damage that ended the
  // file, if any, at an offset in the file. false when the file is done, or
  // when reading it failed (failed() then).
  bool next(char format, SoupSplit &split) {
    split = SoupSplit();
    while (!done_ && offset_ < size_) {
      const size_t want = static_cast<size_t>(std::min<uint64_t>(window_, size_ - offset_));
      buffer_.resize(want);
      if (!readAt(want))
        return false;
      const bool last = offset_ + want == size_;
      split = splitMessages(format, buffer_.data(), want);
      size_t resume = want;
      if (last || (split.damaged && !split.cutShort)) {
        // The end of the file, or damage that no later byte mends.
        done_ = true;
        if (split.damaged)
          split.damageOffset += static_cast<size_t>(offset_);
      } else if (split.damaged) {
        resume = split.damageOffset; // a message that goes on past the window
        split.damaged = split.cutShort = false;
        split.problem.clear();
      } else if (format == 'm' || format == 'M') {
        // The last message ends only where the next one begins, which may
        // lie past the window: it begins the next window, at the end of the
        // one before it (its From line or the separator before it).
        if (!split.messages.empty())
          split.messages.pop_back();
        resume =
            split.messages.empty() ? 0 : split.messages.back().start + split.messages.back().length;
      }
      if (!done_ && split.messages.empty()) {
        window_ *= 2; // no whole message fits: read it in a larger window
        continue;
      }
      offset_ += resume;
      return true;
    }
    return false;
  }
  const char *data() const { return buffer_.data(); }
  uint64_t size() const { return size_; }
  uint64_t done() const { return offset_; } // the bytes handed out so far
  bool failed() const { return failed_; }

private:
  bool readAt(size_t want) {
    for (size_t got = 0; got < want;) {
      ssize_t n = ::pread(fd_, buffer_.data() + got, want - got, static_cast<off_t>(offset_ + got));
      if (n < 0 && errno == EINTR)
        continue;
      if (n <= 0) {
        failed_ = done_ = true;
        return false;
      }
      got += static_cast<size_t>(n);
    }
    return true;
  }

  int fd_ = -1;
  uint64_t size_ = 0, offset_ = 0;
  size_t window_;
  std::vector<char> buffer_;
  bool done_ = false, failed_ = false;
};

// The header of one message as Pelk's folder reader parses it, with the
// import time as the file's time.
Article *parseHeader(std::string_view text, uint32_t now) {
  return readSpoolText(text.data(), text.size(), now, news.activeGroups);
}

// Articles without a Message-ID still need a key, so that importing the
// same packet twice files them once: a hash of their text.
std::string syntheticId(std::string_view text) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "no-id.%016llx@pelk-import",
                static_cast<unsigned long long>(hashBytes(text)));
  return buf;
}

// What tells one mail from another on a second import: its Message-ID, or
// for mail without one the synthetic id of its text with the X-Status lines
// left out of the header (delivery writes its own status line there, and
// reading the mail changes it later).
std::string mailKey(const std::string &text, const char *messageId) {
  if (messageId && *messageId)
    return messageId;
  std::string kept;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    std::size_t next = end == std::string::npos ? text.size() : end + 1;
    if (text[pos] == '\n') { // the empty line: the body follows as it is
      kept.append(text, pos, std::string::npos);
      break;
    }
    if (!isHeader(text.c_str() + pos, "X-Status", 8))
      kept.append(text, pos, next - pos);
    pos = next;
  }
  return syntheticId(kept);
}

// A byte count with an optional K, M or G (1024, 1024², 1024³ bytes); 0
// when the word is none. Counts past what 64 bits hold are cut to that.
int parseSize(const char *word, uint64_t &bytes) {
  if (*word < '0' || *word > '9')
    return 0;
  char *end = nullptr;
  errno = 0;
  unsigned long long n = std::strtoull(word, &end, 10);
  if (errno == ERANGE)
    n = ULLONG_MAX;
  static const char units[] = "kKmMgG";
  int shift = 0;
  if (*end) {
    const char *unit = std::strchr(units, *end);
    if (!unit || end[1] != '\0')
      return 0;
    shift = 10 * (1 + int(unit - units) / 2);
  }
  bytes = n > (ULLONG_MAX >> shift) ? ULLONG_MAX : uint64_t(n) << shift;
  return 1;
}

std::string_view trimBlanks(std::string_view s) {
  size_t a = s.find_first_not_of(" \t");
  if (a == std::string_view::npos)
    return std::string_view();
  size_t b = s.find_last_not_of(" \t");
  return s.substr(a, b - a + 1);
}

} // namespace

// The messages of one window of a message file, with their headers
// parsed. Parsing is most of what an article costs, and each header is
// parsed on its own, so a window's headers are parsed on several threads at
// once while the calling thread files them in order, each as soon as it is
// parsed: as if parsed one after the other. Nothing parsing reads changes
// while a window is filed: the groups of an area are made active before
// its first window, and filing makes none.
class Importer::ParsedWindow {
public:
  struct Message {
    ArticleToFile article; // its text: the window's bytes or `changed`
    std::string changed;   // the text when filing needs it changed
    std::string header;    // the texts of the parsed header
    std::string synthetic; // the key of an article without a Message-ID
  };
  // Parses the messages of spans and hands each in order to file(), as
  // soon as it is parsed (on the calling thread, while the others parse on);
  // false once file() returned false. With each message file() gets those
  // AHEAD and AHEAD / 2 places on when they are parsed already, else null,
  // to load what filing them will need while it files this one.
  static constexpr size_t AHEAD = 8;
  struct Ahead {
    const Message *far, *near;
  };
  bool parseAndFile(char format, const char *data, const std::vector<SoupSpan> &spans, uint32_t now,
                    WorkerPool &threads, const std::function<bool(const Message &, Ahead)> &file) {
    // Sized before any text points into a message's own strings, which
    // keep their memory for the windows after.
    const size_t count = spans.size();
    messages_.resize(std::max(count, messages_.size()));
    const size_t RUN = 64; // messages a thread parses at a time
    auto fileInOrder = [&](size_t i) {
      if (i >= count)
        return true;
      // A run is parsed whole before any of it is filed.
      auto parsed = [&](size_t n) {
        return n < count && n / RUN == i / RUN ? &messages_[n] : nullptr;
      };
      return file(messages_[i], Ahead{parsed(i + AHEAD), parsed(i + AHEAD / 2)});
    };
    return threads.forEachInOrder(
        count,
        [&](size_t i) {
          Message &m = messages_[i];
          m.article.text = messageView(format, data, spans[i], m.changed);
          std::unique_ptr<Article> header(parseHeader(m.article.text, now));
          takeHeader(m.article, header.get(), m.header, m.synthetic);
        },
        fileInOrder, RUN);
  }

private:
  std::vector<Message> messages_;
};

Importer::Importer(const std::string &root, const std::string &mailDir,
                   const ImportSettings &settings)
    : root_(root), mailDir_(mailDir), settings_(settings) {
  programName = settings_.program;
  indexDir_ = root_ + "/index";
  newsDir_ = root_ + "/news";
}

Importer::~Importer() {
  days_.reset(); // rolls back an unfinished run
  if (!runDir_.empty())
    removeTree(runDir_);
}

int Importer::open() {
  ::mkdir(root_.c_str(), 0777);
  std::string error;
  if (!lock_.acquire(root_, settings_.waitForLock, error)) {
    say(error);
    return 0;
  }
  // Keep the active file's text: new groups are inserted where Pelk would
  // stop reading, and nothing already there is lost. It is read here, before
  // Pelk's reader opens it, which would wait on a FIFO.
  activeText_.clear();
  std::string activePath = root_ + "/active";
  FILE *f = nullptr;
  if (int fd = openRegularFile(activePath, O_RDONLY, "active file", error); fd >= 0) {
    f = ::fdopen(fd, "rb");
    if (!f)
      ::close(fd);
  } else if (errno != ENOENT) {
    say(error);
    return 0;
  }
  if (f) {
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
      activeText_.append(buf, n);
    std::fclose(f);
  }
  // news keeps a pointer to its root text; keep one that lives as long.
  static std::string rootText;
  rootText = root_;
  if (!news.loadFrom(rootText.c_str()))
    return 0;
  if (!isDirectory(indexDir_) || !isDirectory(newsDir_)) {
    say("cannot create the database directories in ", root_);
    return 0;
  }
  // With the lock held, any temporary file there was left by a killed run.
  removeTemporaries(root_);
  removeTemporaries(indexDir_);
  days_.reset(new DayFiles(newsDir_));
  indexMode_ = databaseFileMode();
  // Every group's records are needed anyway (expiry), and knowing every
  // Message-ID filed lets a cross-posted article share one copy. Of two
  // groups naming one index file, which would overwrite each other's
  // records, only the first is written.
  std::unordered_set<std::string> indexNames;
  LinkedListIteratorT<Group> it(news.activeGroups);
  for (Group *g = it.first(); g; g = ++it) {
    GroupState *s = stateOf(g);
    if (!indexNames.insert(g->indexName).second) {
      say("group ", g->name, ": index file \"", g->indexName,
          "\" belongs to an earlier group; the group is left alone");
      s->loaded = true;
      s->writable = false;
      continue;
    }
    loadState(*s);
  }

  activeInsert_ = activeText_.size();
  size_t pos = 0;
  while (pos < activeText_.size()) {
    size_t eol = activeText_.find('\n', pos);
    size_t end = eol == std::string::npos ? activeText_.size() : eol;
    std::string_view line(activeText_.data() + pos, end - pos);
    bool blank = line.find_first_not_of(" \t\r\v\f") == std::string_view::npos;
    ActiveLine fields;
    if (!blank && parseActiveLine(line, fields) < 3) {
      activeInsert_ = pos;
      say(root_, "/active: Pelk reads no group from the line \"", std::string(line.substr(0, 60)),
          "\" on; new groups go before it");
      break;
    }
    pos = eol == std::string::npos ? activeText_.size() : eol + 1;
  }

  const char *tmp = std::getenv("TMPDIR");
  std::string base = settings_.tempDir.empty() ? (tmp && *tmp ? tmp : "/tmp") : settings_.tempDir;
  std::string templ = base + "/pelk-import.XXXXXX";
  std::vector<char> name(templ.begin(), templ.end());
  name.push_back('\0');
  if (!::mkdtemp(name.data())) {
    say("cannot create a temporary directory in ", base, ": ", std::strerror(errno));
    return 0;
  }
  runDir_ = name.data();
  return 1;
}

Importer::GroupState *Importer::stateOf(Group *g) {
  auto known = stateIndex_.find(g);
  if (known != stateIndex_.end())
    return known->second;
  groups_.emplace_back(new GroupState);
  groups_.back()->group = g;
  stateIndex_.emplace(g, groups_.back().get());
  return groups_.back().get();
}

int Importer::loadState(GroupState &s) {
  if (s.loaded)
    return s.writable ? 1 : 0;
  s.loaded = true;
  if (!safeIndexName(s.group->indexName)) {
    s.writable = false;
    say("group ", s.group->name, ": index name \"", s.group->indexName,
        "\" is not a plain file name; the group is left alone");
    return 0;
  }
  // The index is replaced by a rename, which never writes through a link;
  // but what a link or device holds is not this group's index to read.
  struct stat st;
  std::string path = indexDir_ + "/" + s.group->indexName;
  if (::lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    s.writable = false;
    say("group ", s.group->name, ": index file ", path,
        " is not a regular file; the group is left alone");
    return 0;
  }
  ArticleIndex index(*s.group);
  if (!index.open())
    return 1; // a group without an index file yet
  s.minNum = index.minArticleNum;
  s.maxNum = index.maxArticleNum;
  while (Article *a = index.read(ArticleIndex::withReferences)) {
    IndexRecord r;
    r.number = a->number;
    r.offset = a->offset;
    r.expires = a->expires;
    r.crossPosted = a->crossPosted;
    r.subject = texts_.keep(a->subject.text());
    r.author = texts_.keep(a->author.text());
    if (a->messageId && *a->messageId) {
      const uint32_t n = filed_.add(a->messageId, MessageIds::Filed{r.offset, r.expires});
      s.ids.insert(n);
      r.messageId = filed_.id(n);
    }
    if (a->references)
      r.references = texts_.keep(a->references);
    s.maxNum = std::max(s.maxNum, r.number);
    s.records.push_back(r);
    delete a;
  }
  index.close();
  return 1;
}

bool Importer::addActiveLine(const std::string &line) {
  newActiveLines_ += line;
  return true;
}

Importer::GroupState *Importer::areaGroup(const std::string &areasPath, const SoupArea &area,
                                          bool quiet) {
  if (!validGroupName(area.name)) {
    if (!quiet)
      say(areasPath, ": area ", area.name,
          ": not a usable newsgroup name (1 to 79 characters, no blanks)");
    return nullptr;
  }
  Group *g = news.activeGroups.findByName(area.name.c_str());
  if (!g) {
    // A server's whole group list can arrive here: the names in use are
    // gathered once and looked up by their lower case.
    auto lower = [](std::string n) {
      for (char &c : n)
        c = lowerAscii(c);
      return n;
    };
    if (!takenLoaded_) {
      takenLoaded_ = true;
      LinkedListIteratorT<Group> it(news.activeGroups);
      for (Group *e = it.first(); e; e = ++it)
        takenIndexNames_.insert(lower(e->indexName));
      if (DIR *d = ::opendir(indexDir_.c_str())) {
        while (struct dirent *e = ::readdir(d))
          takenIndexNames_.insert(lower(e->d_name));
        ::closedir(d);
      }
    }
    std::string indexName = indexNameFor(
        area.name, [&](const std::string &n) { return takenIndexNames_.count(lower(n)) != 0; });
    takenIndexNames_.insert(lower(indexName));
    auto days = static_cast<unsigned int>(settings_.expireDays);
    auto maxDays = static_cast<unsigned int>(settings_.maxExpireDays);
    g = new Group(area.name.c_str(), indexName.c_str(), days, maxDays);
    news.activeGroups.add(g);
    addActiveLine(area.name + " " + indexName + " " + std::to_string(days) + " " +
                  std::to_string(maxDays) + "\n");
  }
  GroupState *s = stateOf(g);
  if (!loadState(*s))
    return nullptr;
  return s;
}

int Importer::importPacket(const std::string &path) {
  if (isDirectory(path))
    return importDirectory(path, false, path);
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) {
    say(path, ": ", std::strerror(errno));
    failed_ = true;
    return 0;
  }
  // A FIFO or device would hold the unpacker (and the run) until someone
  // writes to it.
  if (!S_ISREG(st.st_mode)) {
    say(path, ": not a packet (neither a regular file nor a directory)");
    failed_ = true;
    return 0;
  }
  uint64_t listed = 0;
  if (listedSize(path, listed) && listed > settings_.maxUnpackedSize) {
    say(path, ": unpacks to ", std::to_string(listed), " bytes, more than import-max-size (",
        std::to_string(settings_.maxUnpackedSize), " bytes); not imported");
    failed_ = true;
    return 0;
  }
  std::string dir = runDir_ + "/packet";
  removeTree(dir);
  if (::mkdir(dir.c_str(), 0700) != 0) {
    say("cannot create ", dir, ": ", std::strerror(errno));
    failed_ = true;
    return 0;
  }
  CommandWords command = commandWords(settings_.uncompressCmd.c_str(), path.c_str(), dir.c_str());
  std::vector<const char *> argv;
  for (const std::string &w : command.words)
    argv.push_back(w.c_str());
  argv.push_back(nullptr);
  // The listing may lie, or be missing (not a zip): what lands in the
  // directory is measured while the unpacker runs, less often the more
  // there is to walk.
  using Clock = std::chrono::steady_clock;
  Clock::time_point nextWalk = Clock::now();
  auto withinBound = [&] {
    Clock::time_point start = Clock::now();
    if (start < nextWalk)
      return true;
    bool within = treeBytes(dir) <= settings_.maxUnpackedSize;
    nextWalk = Clock::now() + 4 * (Clock::now() - start);
    return within;
  };
  CapturedRun run = runCaptured(argv.data(), withinBound);
  for (size_t pos = 0; pos < run.output.size();) {
    size_t eol = run.output.find('\n', pos);
    if (eol == std::string::npos)
      eol = run.output.size();
    if (eol > pos)
      say(path, ": ", run.output.substr(pos, eol - pos));
    pos = eol + 1;
  }
  if (run.cutShort)
    say(path, ": more output of the unpack command was left out");
  if (run.stopped || treeBytes(dir) > settings_.maxUnpackedSize) {
    say(path, ": unpacks to more than import-max-size (", std::to_string(settings_.maxUnpackedSize),
        " bytes); not imported");
    failed_ = true;
    removeTree(dir);
    return 0;
  }
  if (run.status != 0) {
    say(path, ": unpack failed (", settings_.uncompressCmd, ")");
    failed_ = true;
    removeTree(dir);
    return 0;
  }
  int ok = importDirectory(dir, true, path);
  removeTree(dir);
  return ok;
}

int Importer::importDirectory(const std::string &dir, bool unpacked, const std::string &shownAs) {
  PacketFiles files(dir);
  std::string areasPath = files.find("AREAS");
  if (areasPath.empty() && !files.find("REPLIES").empty())
    return refuseReplyPacket(files, shownAs, unpacked);
  MappedFile areas;
  if (areasPath.empty() || !areas.open(areasPath, unpacked)) {
    say(shownAs, ": no AREAS file");
    failed_ = true;
    return 0;
  }
  int ok = 1;
  const std::vector<std::string> lines = soupLines(areas.data(), areas.size());
  // First make every news group of the packet active, so that an article
  // cross-posted to a group whose area comes later is filed once, with a
  // record in each.
  for (const std::string &line : lines) {
    SoupArea area;
    if (parseAreasLine(line, area) == SOUP_AREA_OK && area.kind == 'n' &&
        !files.find(area.prefix + ".MSG").empty())
      areaGroup(areasPath, area, true);
  }
  unsigned long lineNo = 0;
  for (const std::string &line : lines) {
    ++lineNo;
    SoupArea area;
    SoupAreaResult r = parseAreasLine(line, area);
    if (r == SOUP_AREA_EMPTY)
      continue;
    std::string where = areasPath + " line " + std::to_string(lineNo);
    if (r == SOUP_AREA_INDEX_ONLY || r == SOUP_AREA_UNKNOWN_FORMAT) {
      say(where, ": area ", area.name.empty() ? area.prefix : area.name, ": ", soupAreaProblem(r));
      continue;
    }
    if (r != SOUP_AREA_OK) {
      say(where, ": area ", area.name.empty() ? area.prefix : area.name, ": ", soupAreaProblem(r));
      ok = 0;
      continue;
    }
    if (!importArea(files, unpacked, areasPath, area))
      ok = 0;
  }
  if (!ok)
    failed_ = true;
  return ok;
}

// A reply packet holds what the user wrote, for the servers: importing it
// would file his own mail to others in his inbox. It is read to say what it
// holds, and left for pelk-sync.
int Importer::refuseReplyPacket(const PacketFiles &files, const std::string &shownAs,
                                bool unpacked) {
  std::string repliesPath = files.find("REPLIES");
  MappedFile replies;
  failed_ = true;
  if (!replies.open(repliesPath, unpacked)) {
    say(repliesPath, ": cannot be read");
    return 0;
  }
  unsigned long mailCount = 0, newsCount = 0;
  for (const std::string &line : soupLines(replies.data(), replies.size())) {
    SoupReplyLine reply;
    if (line.empty())
      continue;
    if (!parseRepliesLine(line, reply)) {
      say(repliesPath, ": REPLIES line not understood: ", line);
      continue;
    }
    MappedFile msg;
    std::string msgPath = files.find(reply.prefix + ".MSG");
    if (msgPath.empty() || !msg.open(msgPath, unpacked)) {
      say(repliesPath, ": message file ", reply.prefix, ".MSG is missing");
      continue;
    }
    size_t count = splitMessages(reply.encoding.format, msg.data(), msg.size()).messages.size();
    (reply.kind == "news" ? newsCount : mailCount) += count;
  }
  say(shownAs, ": a reply packet (", std::to_string(mailCount), " mail, ",
      std::to_string(newsCount), " news messages), sent by pelk-sync; nothing imported");
  return 0;
}

int Importer::importArea(const PacketFiles &files, bool unpacked, const std::string &areasPath,
                         const SoupArea &area) {
  std::string msgName = area.prefix + ".MSG";
  std::string msgPath = files.find(msgName);
  auto missing = [&] {
    say(areasPath, ": area ", area.name, ": message file ", msgName, " is missing");
    return 0;
  };
  if (msgPath.empty())
    return missing();
  auto reportDamage = [&](const SoupSplit &split) {
    if (!split.damaged)
      return 1;
    say(msgPath, ": area ", area.name, ": ", split.problem, " at byte ",
        std::to_string(split.damageOffset), "; the messages before it were imported");
    return 0;
  };

  if (area.kind == 'n') {
    // News is filed one article at a time, as the file is read.
    MessageWindows msg(settings_.readWindow);
    if (!msg.open(msgPath, unpacked))
      return missing();
    GroupState *home = areaGroup(areasPath, area, false);
    if (!home)
      return 0;
    SoupSplit split;
    size_t done = 0;
    if (!parsed_)
      parsed_.reset(new ParsedWindow);
    ParsedWindow &parsed = *parsed_;
    while (msg.next(area.format, split)) {
      const bool filed = parsed.parseAndFile(
          area.format, msg.data(), split.messages, settings_.now, workers(),
          [&](const ParsedWindow::Message &m, ParsedWindow::Ahead ahead) {
            // The id table is large, the headers are fresh from other
            // threads: what filing needs is loaded a few articles ahead.
            if (ahead.far) {
              filed_.prefetch(ahead.far->article.idHash);
              __builtin_prefetch(ahead.far->header.data());
              __builtin_prefetch(ahead.far->article.text.data());
            }
            if (ahead.near) {
              __builtin_prefetch(ahead.near->header.data() + 64);
              __builtin_prefetch(ahead.near->header.data() + 128);
            }
            if (!fileNews(msgPath, area, *home, m.article))
              return false;
            ++done;
            progress(area, done, area.count ? area.count : done, msg.done(), msg.size(), false);
            return true;
          });
      if (!filed)
        return 0;
      if (split.damaged)
        break;
    }
    progress(area, done, area.count ? area.count : done, msg.size(), msg.size(), true);
    if (msg.failed()) {
      say(msgPath, ": area ", area.name, ": cannot read the message file");
      return 0;
    }
    return reportDamage(split);
  }

  // Mail goes to the inbox in one delivery.
  MappedFile msg;
  if (!msg.open(msgPath, unpacked))
    return missing();
  SoupSplit split = splitMessages(area.format, msg.data(), msg.size());
  if (mailDir_.empty()) {
    say(areasPath, ": area ", area.name, ": no mail directory to deliver to");
    return 0;
  }
  int ok = deliverMail(msgPath, area, split.messages.size(), [&](size_t i) {
    return messageText(area.format, msg.data(), split.messages[i]);
  });
  return reportDamage(split) && ok;
}

void Importer::takeHeader(ArticleToFile &article, const Article *a, std::string &block,
                          std::string &synthetic) {
  article.parsed = a != nullptr;
  if (!a)
    return;
  // Appended first, the views made once the block no longer grows.
  const std::string_view texts[] = {
      std::string_view(a->subject.text(), a->subject.length()),
      std::string_view(a->author.text(), a->author.length()),
      a->references ? std::string_view(a->references) : std::string_view(),
      a->newsgroups ? std::string_view(a->newsgroups) : std::string_view(),
      a->messageId ? std::string_view(a->messageId) : std::string_view()};
  block.clear();
  size_t at[5];
  for (int i = 0; i < 5; ++i) {
    at[i] = block.size();
    block += texts[i];
  }
  auto view = [&](int i) { return std::string_view(block).substr(at[i], texts[i].size()); };
  article.subject = view(0);
  article.author = view(1);
  article.references = view(2);
  article.newsgroups = view(3);
  article.hasNewsgroups = a->newsgroups != nullptr;
  article.expires = a->expires;
  article.crossPosted = a->crossPosted;
  std::string_view id = view(4);
  if (id.empty())
    id = synthetic = syntheticId(article.text);
  article.id = id.substr(0, MAX_INDEX_TEXT); // as the index keeps it, so a second import finds it
  article.idHash = MessageIds::hashOf(article.id);
}

int Importer::fileNews(const std::string &msgPath, const SoupArea &area, GroupState &home,
                       const ArticleToFile &article) {
  if (!article.parsed) {
    say(msgPath, ": area ", area.name, ": cannot read a message header");
    return 0;
  }
  const std::string_view text = article.text, id = article.id;

  // The groups that get a record: the area's own, and the other active
  // groups the article was posted to.
  std::vector<GroupState *> &targets = targets_;
  targets.clear();
  uint32_t known = filed_.find(id, article.idHash);
  auto consider = [&](GroupState *s) {
    if (!s || std::find(targets.begin(), targets.end(), s) != targets.end())
      return;
    if (!loadState(*s))
      return;
    if (known != MessageIds::NONE && s->ids.contains(known))
      return;
    targets.push_back(s);
  };
  consider(&home);
  if (article.hasNewsgroups) {
    const std::string_view list = article.newsgroups;
    std::string name;
    size_t pos = 0;
    while (pos <= list.size()) {
      size_t comma = list.find(',', pos);
      if (comma == std::string_view::npos)
        comma = list.size();
      name = trimBlanks(list.substr(pos, comma - pos));
      pos = comma + 1;
      if (name.empty() || name == home.group->name)
        continue;
      if (Group *g = news.activeGroups.findByName(name.c_str()))
        consider(stateOf(g));
    }
  }
  if (targets.empty()) {
    ++summary_.duplicates;
    return 1;
  }

  // An article is kept at least as long as every group it is filed in
  // keeps its articles, also when its Newsgroups line does not name the
  // area's group or names a group with blanks around it.
  uint32_t expires = article.expires;
  for (GroupState *s : targets) {
    uint32_t floor = settings_.now + s->group->expireTime;
    if (floor >= settings_.now && expires < floor)
      expires = floor;
  }

  // A copy already filed for another group is shared; only new articles
  // go to a day file.
  int32_t offset = 0;
  if (known != MessageIds::NONE) {
    offset = filed_.filed(known).offset;
    expires = filed_.filed(known).expires;
  } else if (!days_->append(dayOf(expires), text, offset)) {
    say(days_->error());
    return 0;
  } else {
    known = filed_.add(id, article.idHash, MessageIds::Filed{offset, expires});
    ++summary_.articles;
  }
  IndexRecord r;
  r.offset = offset;
  r.expires = expires;
  r.crossPosted = article.crossPosted;
  r.subject = article.subject;
  r.author = article.author;
  r.messageId = filed_.id(known);
  r.references = article.references;
  // A copy shared with a record that expires today expires with it; its
  // day file goes at the end of the run.
  const bool past = dayOf(expires) < dayOf(settings_.now);
  for (GroupState *s : targets) {
    r.number = s->maxNum + 1;
    s->maxNum = r.number;
    s->ids.insert(known);
    s->changed = true;
    s->received = true;
    if (past) {
      ++summary_.expired;
      continue;
    }
    if (!s->firstNew)
      s->firstNew = r.number;
    if (!startIndex(*s))
      return 0;
    // Encoded at once, while the header's texts are in the cache.
    const size_t before = s->out->pending();
    s->out->add(r);
    indexBytes_ += s->out->pending() - before;
  }
  return writeIndexesPastTheBound();
}

void Importer::expireRecords(GroupState &s) {
  if (s.expired)
    return;
  s.expired = true;
  const uint32_t today = dayOf(settings_.now);
  const size_t before = s.records.size();
  s.records.erase(std::remove_if(s.records.begin(), s.records.end(),
                                 [&](const IndexRecord &r) { return dayOf(r.expires) < today; }),
                  s.records.end());
  const size_t removed = before - s.records.size();
  summary_.expired += removed;
  if (removed > 0)
    s.changed = true;
}

int Importer::startIndex(GroupState &s) {
  if (s.out)
    return 1;
  expireRecords(s);
  s.out.reset(new IndexFileWriter(indexDir_ + "/" + s.group->indexName, indexMode_));
  for (const IndexRecord &r : s.records) {
    s.out->add(r);
    s.lowestKept = std::min(s.lowestKept, r.number);
  }
  std::vector<IndexRecord>().swap(s.records);
  indexBytes_ += s.out->pending();
  return writeIndexesPastTheBound();
}

int Importer::writeIndexesPastTheBound() {
  // What the index files hold in memory stays below a bound however large
  // the packet: past it, every group's encoded records go to its file.
  if (indexBytes_ <= settings_.indexBytesHeld)
    return 1;
  indexBytes_ = 0;
  for (auto &s : groups_) {
    std::string error;
    if (s->out && !s->out->write(error)) {
      say(error);
      failed_ = true;
      return 0;
    }
  }
  return 1;
}

WorkerPool &Importer::workers() {
  if (!workers_)
    workers_.reset(new WorkerPool(settings_.parseThreads));
  return *workers_;
}

int Importer::loadMailIds() {
  if (mailIdsLoaded_)
    return 1;
  mailIdsLoaded_ = true;
  FILE *f = std::fopen((mailDir_ + "/INBOX").c_str(), "rb");
  if (!f)
    return 1;
  // A last message cut short is not among them: the delivery leaves it
  // out, so a whole copy of it in the packet is new mail.
  MessageWalk walk(f, openFileSize(f));
  while (walk.next()) {
    const long at = walk.offset() + 4;
    if (Article *a = readSpool(f, walk.length(), settings_.now, news.activeGroups)) {
      if (a->messageId && *a->messageId) {
        mailIds_.insert(a->messageId);
      } else {
        std::string text(static_cast<std::size_t>(walk.length()), '\0');
        if (std::fseek(f, at, SEEK_SET) == 0 &&
            std::fread(&text[0], 1, text.size(), f) == text.size())
          mailIds_.insert(mailKey(text, nullptr));
      }
      delete a;
    }
  }
  std::fclose(f);
  return 1;
}

int Importer::fileArticle(const std::string &source, const std::string &group,
                          const std::string &text) {
  SoupArea area;
  area.name = group;
  area.kind = 'n';
  GroupState *home = areaGroup(source, area, false);
  if (!home)
    return 0;
  std::unique_ptr<Article> header(parseHeader(text, settings_.now));
  ArticleToFile article;
  article.text = text;
  std::string block, synthetic;
  takeHeader(article, header.get(), block, synthetic);
  return fileNews(source, area, *home, article);
}

int Importer::addGroup(const std::string &group) {
  SoupArea area;
  area.name = group;
  return areaGroup("", area, true) != nullptr;
}

int Importer::deliverMessages(const std::string &source, size_t count,
                              const std::function<std::string(size_t)> &textOf) {
  SoupArea area;
  area.name = "mail";
  area.kind = 'm';
  if (mailDir_.empty()) {
    say(source, ": no mail directory to deliver to");
    return 0;
  }
  return deliverMail(source, area, count, textOf);
}

int Importer::deliverMail(const std::string &msgPath, const SoupArea &area, size_t count,
                          const std::function<std::string(size_t)> &textOf) {
  loadMailIds();
  ::mkdir(mailDir_.c_str(), USER_DIR_MODE);
  const std::string inbox = mailDir_ + "/INBOX";
  // Messages already in the inbox (or earlier in this run) are skipped;
  // the rest go after the old mail in one replacement of the inbox, made
  // under its lock, so a failure leaves the old inbox whole and no other
  // writer's change is lost.
  std::size_t i = 0;
  auto next = [&](std::string &text) {
    for (; i < count; ++i) {
      if (i > 0)
        progress(area, i, count, i, count, false);
      text = textOf(i);
      Article *a = parseHeader(text, settings_.now);
      std::string id = mailKey(text, a ? a->messageId : nullptr);
      delete a;
      if (mailIds_.insert(id).second) {
        ++i;
        return 1;
      }
      ++summary_.duplicates;
    }
    return 0;
  };
  Delivery result;
  const int ok = deliverToFolder(inbox, next, 'N', result);
  progress(area, count, count, count, count, true);
  if (!ok) {
    say(msgPath, ": area ", area.name, ": ", result.error, "; no mail of this area was delivered");
    return 0;
  }
  if (result.cutShortLeftOut)
    say(inbox, ": a message cut short at its end was left out");
  summary_.mail += result.delivered;
  return 1;
}

void Importer::expire() {
  LinkedListIteratorT<Group> it(news.activeGroups);
  for (Group *g = it.first(); g; g = ++it) {
    GroupState *s = stateOf(g);
    if (!loadState(*s))
      continue;
    expireRecords(*s);
    // The lowest number rises to the lowest article left, so that read
    // marks cover only what the group holds.
    // An empty group keeps a span of one number, its highest.
    uint32_t lowest = std::min(s->maxNum, s->lowestKept);
    for (const IndexRecord &r : s->records)
      lowest = std::min(lowest, r.number);
    if (s->firstNew)
      lowest = std::min(lowest, s->firstNew);
    if (s->minNum != lowest)
      s->changed = true;
    if (s->changed)
      s->minNum = lowest;
  }
}

int Importer::finish() {
  if (!days_)
    return 0;
  int ok = failed_ ? 0 : 1;
  if (!days_->commit()) {
    say(days_->error(), "; nothing of this run was filed");
    days_->rollback();
    return 0;
  }
  expire();

  if (!newActiveLines_.empty()) {
    std::string text = activeText_.substr(0, activeInsert_);
    if (!text.empty() && text.back() != '\n')
      text += '\n';
    text += newActiveLines_;
    text += activeText_.substr(activeInsert_);
    std::string error;
    if (!writeFileAtomically(root_ + "/active", text, error)) {
      say(error);
      return 0;
    }
  }

  // Every changed index is written out and synced, the files side by side
  // (their syncs then share the journal's commits), and only then renamed
  // into place.
  std::vector<GroupState *> writing;
  for (auto &s : groups_) {
    if (s->received)
      ++summary_.groups;
    if (!s->changed || !s->writable)
      continue;
    if (!startIndex(*s))
      return 0;
    writing.push_back(s.get());
    if (s->maxNum - s->minNum >= 524248u)
      say("group ", s->group->name,
          ": more than 524,247 article numbers; Pelk cannot keep its read marks");
  }
  std::vector<std::string> errors(writing.size());
  workers().forEachIndex(
      writing.size(),
      [&](size_t i) {
        GroupState &s = *writing[i];
        if (s.out->close(s.minNum, s.maxNum, errors[i]))
          s.out->sync(errors[i]);
      },
      1);
  bool indexesOk = true;
  for (const std::string &error : errors)
    if (!error.empty()) {
      say(error);
      indexesOk = false;
    }
  for (size_t i = 0; i < writing.size() && indexesOk; ++i) {
    std::string error;
    if (!writing[i]->out->install(error)) {
      say(error);
      indexesOk = false;
    }
  }
  // One sync makes every index's rename durable, before any old day file goes.
  syncDirectory(indexDir_);
  if (!indexesOk)
    return 0;

  // Day files of past days go last: no index left points into them.
  uint32_t today = dayOf(settings_.now);
  if (DIR *d = ::opendir(newsDir_.c_str())) {
    std::vector<std::string> old;
    while (struct dirent *e = ::readdir(d)) {
      std::string n = e->d_name;
      if (n.empty() || n.size() > 10 || n.find_first_not_of("0123456789") != std::string::npos)
        continue;
      if (std::strtoul(n.c_str(), nullptr, 10) < today)
        old.push_back(n);
    }
    ::closedir(d);
    for (const std::string &n : old)
      ::unlink((newsDir_ + "/" + n).c_str());
  }
  return ok;
}

void Importer::progress(const SoupArea &area, size_t done, size_t total, uint64_t part,
                        uint64_t whole, bool last) {
  if (!settings_.progress)
    return;
  if (!last && done % 64 != 0)
    return;
  const int width = 30;
  int filled = whole ? int(part * width / whole) : width;
  std::string bar(size_t(filled), '#');
  bar.resize(width, '.');
  // The name as any text from a packet: escaped, then cut at 30 bytes on
  // a character's first byte.
  std::string name = escapeControls(area.name);
  if (name.size() > 30) {
    size_t cut = 30;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80)
      --cut;
    name.resize(cut);
  }
  std::fprintf(stderr, "\r%-30s %7zu/%-7zu [%s]", name.c_str(), done, total, bar.c_str());
  if (last)
    std::fputc('\n', stderr);
  std::fflush(stderr);
}

int readImportSettings(const char *path, ImportSettings &settings) {
  FILE *f = std::fopen(path, "r");
  if (!f)
    return 0;
  std::string line;
  while (readLogicalLine(f, line)) {
    std::vector<char> buf(line.begin(), line.end());
    buf.push_back('\0');
    char *state = nullptr;
    char *key = ::strtok_r(buf.data(), " \t\n=", &state);
    if (!key || key[0] == '#')
      continue;
    if (::strcasecmp(key, "import-max-size") == 0) {
      char *word = ::strtok_r(nullptr, " \t\n", &state);
      uint64_t bytes;
      if (word && parseSize(word, bytes))
        settings.maxUnpackedSize = bytes;
      continue;
    }
    unsigned long *target = nullptr;
    if (::strcasecmp(key, "expire-days") == 0)
      target = &settings.expireDays;
    else if (::strcasecmp(key, "max-expire-days") == 0)
      target = &settings.maxExpireDays;
    if (!target)
      continue;
    char *word = ::strtok_r(nullptr, " \t\n", &state);
    if (!word || word[0] < '0' || word[0] > '9')
      continue;
    unsigned long v = std::strtoul(word, nullptr, 10);
    *target = std::min(v, 100000ul); // a day count beyond 270 years is a typing error
  }
  std::fclose(f);
  return 1;
}
