// The folder summary: reading it, checking it against the folder, the scan
// of what it does not cover, and writing it anew.
#include "mail/summary.h"

#include "core/misc.h"
#include "mail/deliver.h"
#include "mail/msgfile.h"
#include "mime/mime.h"
#include "newsdb/article.h"
#include "newsdb/news.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

// The file layout, all numbers least significant byte first:
//   the header: the magic; the folder's size (the bytes the summary
//   covers), the seconds and nanoseconds of its modification time, the
//   checksums of its head and tail, the message count and the count of new
//   (N) ones; the character set name; the checksum of the header;
//   per message: offset, length, status spot, expiry time, status,
//   status letter, cross-posted flag, then subject, author, Message-ID,
//   References, Newsgroups and To;
//   the checksum of everything before it.
// A text is its length and its bytes, a null text the length 0xFFFFFFFF.
// The header has a checksum of its own so that the new-mail check can read
// it alone.
const char MAGIC[8] = {'P', 'e', 'l', 'k', 'S', 'u', 'm', '1'};
const std::uint32_t NO_TEXT = 0xFFFFFFFFu;
const long SAMPLE = 4096; // the head and tail that are checked

std::uint64_t checksum(const char *p, std::size_t n, std::uint64_t h = 14695981039346656037ull) {
  const std::uint64_t prime = 1099511628211ull;
  for (; n >= 8; p += 8, n -= 8) {
    // In the machine's byte order: a summary is read where it was written,
    // and one taken to another machine merely fails its check.
    std::uint64_t w;
    std::memcpy(&w, p, sizeof w);
    h = (h ^ w) * prime;
    h ^= h >> 29;
  }
  for (; n > 0; ++p, --n)
    h = (h ^ static_cast<unsigned char>(*p)) * prime;
  return h;
}

// The checksum of size bytes of fd at offset; false when they cannot all be
// read.
bool checksumAt(int fd, long offset, long size, std::uint64_t &sum) {
  char buf[SAMPLE];
  long got = 0;
  while (got < size) {
    ssize_t n = pread(fd, buf + got, static_cast<std::size_t>(size - got), offset + got);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return false;
    got += n;
  }
  sum = checksum(buf, static_cast<std::size_t>(size));
  return true;
}

// What a summary says about its folder.
struct Stamp {
  std::uint64_t size = 0; // the bytes covered
  std::int64_t seconds = 0, nanoseconds = 0;
  std::uint64_t head = 0, tail = 0;
  std::uint32_t messages = 0, newOnes = 0;
};

// The head and tail checksums of the first covered bytes of fd.
bool sampleFolder(int fd, std::uint64_t covered, Stamp &stamp) {
  const long size = static_cast<long>(covered);
  const long head = size < SAMPLE ? size : SAMPLE;
  const long tailAt = size < SAMPLE ? 0 : size - SAMPLE;
  return checksumAt(fd, 0, head, stamp.head) && checksumAt(fd, tailAt, size - tailAt, stamp.tail);
}

// Whether the folder open as fd, with st from fstat, is as the stamp
// describes it, and whether it is that with bytes appended.
struct Match {
  bool same = false;
  bool appended = false;
};
Match matchFolder(int fd, const struct stat &st, const Stamp &stamp) {
  Match m;
  const std::uint64_t size = static_cast<std::uint64_t>(st.st_size);
  Stamp now;
  if (stamp.size > size || !sampleFolder(fd, stamp.size, now) || now.head != stamp.head ||
      now.tail != stamp.tail)
    return m;
  m.same = stamp.size == size && stamp.seconds == st.st_mtim.tv_sec &&
           stamp.nanoseconds == st.st_mtim.tv_nsec;
  m.appended = stamp.size < size;
  return m;
}

// Lays the summary out in memory. A summary holds a dozen fields for each
// of up to hundreds of thousands of messages, so each field is stored
// straight into room made beforehand; the room is left uninitialised, so
// that what is never used costs no page.
class Writer {
public:
  explicit Writer(std::size_t expected) : buf_(new char[expected]), capacity_(expected) {}
  void bytes(const void *p, std::size_t n) { std::memcpy(room(n), p, n); }
  void u8(unsigned v) { *room(1) = static_cast<char>(v); }
  void u32(std::uint32_t v) { number(v, 4); }
  void u64(std::uint64_t v) { number(v, 8); }
  void number(std::uint64_t v, int n) {
    char *at = room(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
      at[i] = static_cast<char>(v >> (8 * i));
  }
  void text(const char *s) {
    if (!s) {
      u32(NO_TEXT);
      return;
    }
    const std::size_t n = std::strlen(s);
    u32(static_cast<std::uint32_t>(n));
    bytes(s, n);
  }
  const char *data() const { return buf_.get(); }
  std::size_t size() const { return used_; }

private:
  char *room(std::size_t n) {
    if (capacity_ - used_ < n) {
      capacity_ = std::max(2 * capacity_, used_ + n);
      std::unique_ptr<char[]> bigger(new char[capacity_]);
      std::memcpy(bigger.get(), buf_.get(), used_);
      buf_ = std::move(bigger);
    }
    char *at = buf_.get() + used_;
    used_ += n;
    return at;
  }
  std::unique_ptr<char[]> buf_;
  std::size_t capacity_;
  std::size_t used_ = 0;
};

// Reads the layout back; every read past the end, and every text that
// does not fit, sets bad and yields zeros.
class Reader {
public:
  Reader(const char *p, std::size_t n) : start(p), at(p), end(p + n) {}
  bool take(std::size_t n) {
    if (bad || static_cast<std::size_t>(end - at) < n) {
      bad = true;
      return false;
    }
    return true;
  }
  unsigned u8() { return take(1) ? static_cast<unsigned char>(*at++) : 0; }
  std::uint32_t u32() { return static_cast<std::uint32_t>(number(4)); }
  std::uint64_t u64() { return number(8); }
  // A text that is never null, as a shared text.
  Header header() {
    const std::uint32_t n = u32();
    if (bad || n == NO_TEXT || !take(n) || std::memchr(at, '\0', n)) {
      bad = true;
      return Header();
    }
    Header h(at, n);
    at += n;
    return h;
  }
  // A text of at most limit bytes; null for a null text.
  char *text(std::size_t limit = INT32_MAX) {
    const std::uint32_t n = u32();
    if (bad || n == NO_TEXT)
      return nullptr;
    if (n > limit || !take(n)) {
      bad = true;
      return nullptr;
    }
    char *s = new char[n + 1];
    std::memcpy(s, at, n);
    s[n] = '\0';
    at += n;
    if (std::memchr(s, '\0', n))
      bad = true;
    return s;
  }
  // The bytes read so far.
  std::size_t offset() const { return static_cast<std::size_t>(at - start); }
  bool bad = false;

private:
  std::uint64_t number(int bytes) {
    if (!take(static_cast<std::size_t>(bytes)))
      return 0;
    std::uint64_t v = 0;
    for (int i = 0; i < bytes; ++i)
      v |= static_cast<std::uint64_t>(static_cast<unsigned char>(*at++)) << (8 * i);
    return v;
  }
  const char *start;
  const char *at;
  const char *end;
};

void freeAll(std::vector<ScannedMessage> &messages) {
  for (ScannedMessage &m : messages)
    delete m.record;
  messages.clear();
}

// The whole file at path, read without filling the buffer first; false
// when it is empty or cannot be read whole.
// Reads the header of the summary in bytes into stamp; the reader is left
// at the first message. false when the header is damaged or was made with
// another character set.
bool readHeader(Reader &in, const char *bytes, Stamp &stamp) {
  char magic[sizeof MAGIC];
  for (char &c : magic)
    c = static_cast<char>(in.u8());
  if (in.bad || std::memcmp(magic, MAGIC, sizeof MAGIC) != 0)
    return false;
  stamp.size = in.u64();
  stamp.seconds = static_cast<std::int64_t>(in.u64());
  stamp.nanoseconds = static_cast<std::int64_t>(in.u64());
  stamp.head = in.u64();
  stamp.tail = in.u64();
  stamp.messages = in.u32();
  stamp.newOnes = in.u32();
  char *charset = in.text(256);
  const bool sameCharset = charset && fallbackCharset() == charset;
  delete[] charset;
  const std::size_t headerSize = in.offset();
  return !in.bad && sameCharset && in.u64() == checksum(bytes, headerSize) && !in.bad;
}

// The summary at path: its stamp and messages. false, with nothing in
// messages, when it cannot be read, is damaged or does not describe a
// sequence of messages from the start of a file.
bool loadSummary(const std::string &path, Stamp &stamp, std::vector<ScannedMessage> &messages) {
  // Mapped rather than read: a summary is replaced whole, never rewritten
  // in place, and one of a large folder is megabytes long.
  MappedFile file;
  if (!file.open(path, false) || file.size() < 8)
    return false;
  const char *bytes = file.data();
  const std::size_t size = file.size();
  const std::size_t body = size - 8;
  Reader tail(bytes + body, 8);
  if (tail.u64() != checksum(bytes, body))
    return false;
  Reader in(bytes, body);
  if (!readHeader(in, bytes, stamp) || stamp.messages > body / 20)
    return false;
  const std::uint32_t count = stamp.messages;
  messages.reserve(count);
  std::uint64_t expected = 0;
  for (std::uint32_t i = 0; i < count && !in.bad; ++i) {
    Article *record = new Article;
    messages.push_back(ScannedMessage{record, 0, StatusSpot()});
    ScannedMessage &m = messages.back();
    record->offset = static_cast<std::int32_t>(in.u32());
    m.length = static_cast<std::int32_t>(in.u32());
    m.spot.at = static_cast<std::int32_t>(in.u32());
    record->expires = in.u32();
    record->status = static_cast<char>(in.u8());
    m.spot.letter = static_cast<char>(in.u8());
    record->crossPosted = static_cast<std::uint8_t>(in.u8());
    record->subject = in.header();
    record->author = in.header();
    record->messageId = in.text();
    record->references = in.text();
    record->newsgroups = in.text();
    record->to = in.text();
    if (record->offset < 0 || static_cast<std::uint64_t>(record->offset) != expected ||
        m.length <= 0 || m.spot.at >= m.length)
      in.bad = true;
    expected += 4 + static_cast<std::uint64_t>(m.length);
  }
  if (in.bad || expected > stamp.size) {
    freeAll(messages);
    return false;
  }
  return true;
}

// Adds the messages of f (size bytes) from the length field at start to
// out, as the folder scan reads them.
void scanFrom(std::FILE *f, long size, long start, std::uint32_t fileTime,
              std::vector<ScannedMessage> &out) {
  MessageWalk walk(f, size, start);
  // A record's offset is a signed 32-bit number: messages that start beyond
  // it are not listed.
  while (walk.end() <= INT32_MAX && walk.next()) {
    ScannedMessage m{nullptr, walk.length(), StatusSpot()};
    m.record = readSpool(f, walk.length(), fileTime, news.activeGroups, &m.spot);
    if (!m.record)
      break;
    m.record->offset = static_cast<std::int32_t>(walk.offset());
    out.push_back(m);
  }
}

// The status as a scan of the folder would find it, which after a letter
// was written in place is no longer the record's.
char statusOf(const ScannedMessage &m) {
  return m.spot.at >= 0 ? m.spot.status() : m.record->status;
}

long endOf(const std::vector<ScannedMessage> &messages) {
  if (messages.empty())
    return 0;
  const ScannedMessage &last = messages.back();
  return static_cast<long>(last.record->offset) + 4 + last.length;
}

// Whether a scan of f from end (f holds size bytes) would list another
// message.
bool moreToList(int fd, long size, long end) {
  int copy = dup(fd);
  std::FILE *f = copy >= 0 ? fdopen(copy, "rb") : nullptr;
  if (!f) {
    if (copy >= 0)
      close(copy);
    return true;
  }
  FileCloser closer{f};
  MessageWalk walk(f, size, end);
  return end > INT32_MAX || walk.next();
}

} // namespace

std::string summaryPath(const std::string &folderPath) {
  return besideFolder(folderPath, ".summary");
}

void removeSummary(const std::string &path) { unlink(summaryPath(path).c_str()); }

void writeSummary(const std::string &path, int fd, const std::vector<ScannedMessage> &messages) {
  struct stat st;
  if (fstat(fd, &st) != 0) {
    removeSummary(path);
    return;
  }
  long expected = 0;
  for (const ScannedMessage &m : messages) {
    if (m.record->offset != expected) {
      removeSummary(path);
      return;
    }
    expected += 4 + static_cast<long>(m.length);
  }
  Stamp stamp;
  const long size = static_cast<long>(st.st_size);
  const long end = endOf(messages);
  if (end > size) {
    removeSummary(path);
    return;
  }
  if (moreToList(fd, size, end)) {
    // Messages came after the scanned ones: the summary covers the scanned
    // ones alone, and its time never matches, so that the next open scans
    // what follows them.
    stamp.size = static_cast<std::uint64_t>(end);
  } else {
    stamp.size = static_cast<std::uint64_t>(size);
    stamp.seconds = st.st_mtim.tv_sec;
    stamp.nanoseconds = st.st_mtim.tv_nsec;
  }
  if (!sampleFolder(fd, stamp.size, stamp)) {
    removeSummary(path);
    return;
  }

  Writer w(64 + messages.size() * 256);
  w.bytes(MAGIC, sizeof MAGIC);
  w.u64(stamp.size);
  w.u64(static_cast<std::uint64_t>(stamp.seconds));
  w.u64(static_cast<std::uint64_t>(stamp.nanoseconds));
  w.u64(stamp.head);
  w.u64(stamp.tail);
  std::uint32_t newOnes = 0;
  for (const ScannedMessage &m : messages)
    newOnes += statusOf(m) == 'N' ? 1 : 0;
  w.u32(static_cast<std::uint32_t>(messages.size()));
  w.u32(newOnes);
  w.text(fallbackCharset().c_str());
  w.u64(checksum(w.data(), w.size()));
  for (const ScannedMessage &m : messages) {
    const Article &r = *m.record;
    w.u32(static_cast<std::uint32_t>(r.offset));
    w.u32(static_cast<std::uint32_t>(m.length));
    w.u32(static_cast<std::uint32_t>(m.spot.at));
    w.u32(r.expires);
    w.u8(static_cast<unsigned char>(statusOf(m)));
    w.u8(static_cast<unsigned char>(m.spot.letter));
    w.u8(r.crossPosted);
    w.text(r.subject.text());
    w.text(r.author.text());
    w.text(r.messageId);
    w.text(r.references);
    w.text(r.newsgroups);
    w.text(r.to);
  }
  w.u64(checksum(w.data(), w.size()));

  std::string temp = besideFolder(path, ".XXXXXX");
  int out = mkstemp(&temp[0]);
  if (out < 0)
    return;
  std::FILE *f = fdopen(out, "wb");
  if (!f) {
    close(out);
    unlink(temp.c_str());
    return;
  }
  bool ok = std::fwrite(w.data(), 1, w.size(), f) == w.size();
  ok = std::fclose(f) == 0 && ok;
  if (!ok || std::rename(temp.c_str(), summaryPath(path).c_str()) != 0)
    unlink(temp.c_str());
}

bool scanMessages(const std::string &path, bool useSummary, std::vector<ScannedMessage> &out) {
  freeAll(out);
  FileCloser f{std::fopen(path.c_str(), "rb")};
  if (!f.f)
    return false;
  // Only the headers are read and every body is skipped by a move, so a
  // small buffer keeps the scan from reading most of each body as well.
  std::setvbuf(f.f, nullptr, _IOFBF, 1024);
  struct stat st;
  if (fstat(fileno(f.f), &st) != 0)
    return false;
  const long size = static_cast<long>(st.st_size);
  const std::uint32_t fileTime = static_cast<std::uint32_t>(st.st_mtime);
  if (!useSummary) {
    scanFrom(f.f, size, 0, fileTime, out);
    return true;
  }

  Stamp kept;
  long start = 0;
  if (loadSummary(summaryPath(path), kept, out)) {
    const Match match = matchFolder(fileno(f.f), st, kept);
    if (match.same)
      return true;
    if (match.appended)
      start = endOf(out); // the rest is scanned
    else
      freeAll(out);
  }
  scanFrom(f.f, size, start, fileTime, out);
  writeSummary(path, fileno(f.f), out);
  return true;
}

bool summaryCounts(const std::string &path, unsigned long &messages, unsigned long &newOnes) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return false;
  struct stat st;
  char header[512];
  Stamp stamp;
  std::size_t got = 0;
  if (fstat(fd, &st) == 0) {
    FileCloser summary{std::fopen(summaryPath(path).c_str(), "rb")};
    if (summary.f)
      got = std::fread(header, 1, sizeof header, summary.f);
  }
  Reader in(header, got);
  const bool same = got > 0 && readHeader(in, header, stamp) && matchFolder(fd, st, stamp).same;
  close(fd);
  if (same) {
    messages = stamp.messages;
    newOnes = stamp.newOnes;
  }
  return same;
}

bool folderStatusCounts(const std::string &path, unsigned long &messages, unsigned long &newOnes) {
  messages = newOnes = 0;
  if (summaryCounts(path, messages, newOnes))
    return true;
  std::vector<ScannedMessage> scanned;
  if (!scanMessages(path, true, scanned))
    return false;
  for (const ScannedMessage &m : scanned) {
    newOnes += m.record->status == 'N' ? 1 : 0;
    delete m.record;
  }
  messages = scanned.size();
  return true;
}
