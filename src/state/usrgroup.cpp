// UserGroup: the read marks of one group, and UserGroupRef.
#include "state/usrgroup.h"

#include "core/misc.h"
#include "newsdb/article.h"
#include "newsdb/artindex.h"
#include "newsdb/group.h"
#include "platform/escape.h"
#include "platform/screentext.h"
#include "state/dbmpp.h"
#include "state/newsuser.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <strings.h>

const unsigned char UserGroup::setMask[8] = {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80};
const unsigned char UserGroup::clearMask[8] = {0xFE, 0xFD, 0xFB, 0xF7, 0xEF, 0xDF, 0xBF, 0x7F};
const RunTimeClass UserGroup::aRunTimeClass{};
const RunTimeClass UserGroupRef::aRunTimeClass{};

namespace {

std::uint32_t littleEndian32(const unsigned char *b) {
  return static_cast<std::uint32_t>(b[0]) | static_cast<std::uint32_t>(b[1]) << 8 |
         static_cast<std::uint32_t>(b[2]) << 16 | static_cast<std::uint32_t>(b[3]) << 24;
}

// The two header words of the group's index; both 0 when the file cannot be
// opened or holds fewer than 8 bytes.
void readIndexSpan(const Group &g, std::uint32_t &minNum, std::uint32_t &maxNum) {
  minNum = maxNum = 0;
  char path[PATH_BUFFER_SIZE];
  g.indexPath(path);
  std::FILE *f = std::fopen(path, "rb");
  if (f == nullptr)
    return;
  unsigned char header[8];
  if (std::fread(header, 1, sizeof header, f) == sizeof header) {
    minNum = littleEndian32(header);
    maxNum = littleEndian32(header + 4);
  }
  std::fclose(f);
}

// The read-article store's key of an article: its Message-ID, the length
// taken modulo 256 (the store's lengths are 8-bit). An article without a
// Message-ID, or one whose length is a multiple of 256, has no key: an
// empty key would make all such articles one entry.
int articleKey(const Article &a, Datum &key) {
  if (a.messageId == nullptr)
    return 0;
  unsigned char length = static_cast<unsigned char>(std::strlen(a.messageId) % 256);
  if (length == 0)
    return 0;
  key = Datum(a.messageId, length);
  return 1;
}

// A store that has used all its blocks (or cannot write them) refuses the
// key. The article still counts as read here, by its own mark; the other
// groups it was posted to do not learn of it. Said once a run, on the error
// output, which the console keeps until the screen is put away.
void reportStoreRefused(const char *messageId) {
  static bool reported = false;
  if (reported)
    return;
  reported = true;
  std::fprintf(stderr,
               "The read-article store is full or cannot be written: <%s> and the "
               "cross-posted articles read after it count as read only in the group "
               "they were read in\n",
               escapeControls(messageId).c_str());
}

} // namespace

int UserGroup::fitSpan(std::uint32_t &minNum, std::uint32_t &maxNum) {
  if (maxNum < minNum) {
    maxNum = minNum;
    return 1;
  }
  if (maxNum - minNum < MAX_ARTNUM_RANGE)
    return 1;
  minNum = maxNum - (MAX_ARTNUM_RANGE - 1);
  return 0;
}

UserGroup::UserGroup(const Group &g)
    : minArticleNum(0), maxArticleNum(0), readMarks(nullptr), group(&g), unreadCount(0),
      subscribed(0) {
  std::uint32_t minNum, maxNum;
  readIndexSpan(g, minNum, maxNum);
  setSpan(minNum, maxNum);
}

UserGroup::UserGroup(const Group &g, std::uint32_t minNum, std::uint32_t maxNum)
    : minArticleNum(0), maxArticleNum(0), readMarks(nullptr), group(&g), unreadCount(0),
      subscribed(0) {
  setSpan(minNum, maxNum);
}

UserGroup::UserGroup(const UserGroup &other)
    : Object(other), minArticleNum(other.minArticleNum), maxArticleNum(other.maxArticleNum),
      readMarks(new unsigned char[other.markBytes()]), group(other.group),
      unreadCount(other.unreadCount), subscribed(other.subscribed) {
  std::memcpy(readMarks, other.readMarks, markBytes());
}

UserGroup::~UserGroup() { delete[] readMarks; }

// A span too wide for the table is reported with the group's name on a line
// of its own; the group then keeps marks for its newest numbers only.
void UserGroup::setSpan(std::uint32_t minNum, std::uint32_t maxNum) {
  if (!fitSpan(minNum, maxNum)) {
    std::fputs(escapeControls(name()).c_str(), stderr);
    std::fputc('\n', stderr);
  }
  minArticleNum = minNum;
  maxArticleNum = maxNum;
  std::size_t bytes = markBytes();
  readMarks = new unsigned char[bytes];
  std::memset(readMarks, 0, bytes);
}

const char *UserGroup::name() const { return group->name; }

int UserGroup::isA(const RunTimeClass &c) const { return &c == &aRunTimeClass; }

const RunTimeClass &UserGroup::runTimeClass() const { return aRunTimeClass; }

int UserGroup::isEqual(const Object &o) const {
  const UserGroup &other = static_cast<const UserGroup &>(o);
  return strcasecmp(name(), other.name()) == 0;
}

int UserGroup::read(unsigned long n) const {
  if (!inSpan(n))
    return 0;
  unsigned long bit = n - minArticleNum;
  return (readMarks[bit >> 3] & setMask[bit & 7]) != 0;
}

void UserGroup::mark(unsigned long n, int isRead) {
  if (!inSpan(n))
    return;
  unsigned long bit = n - minArticleNum;
  if (isRead)
    readMarks[bit >> 3] |= setMask[bit & 7];
  else
    readMarks[bit >> 3] &= clearMask[bit & 7];
}

void UserGroup::markRange(std::uint64_t first, std::uint64_t last) {
  if (first < minArticleNum)
    first = minArticleNum;
  if (last > maxArticleNum)
    last = maxArticleNum;
  if (last < first)
    return;
  std::uint64_t from = first - minArticleNum;
  std::uint64_t to = last - minArticleNum + 1; // one past the last bit
  while (from < to && (from & 7) != 0) {
    readMarks[from >> 3] |= setMask[from & 7];
    from++;
  }
  if (to - from >= 8) {
    std::memset(readMarks + (from >> 3), 0xFF, (to - from) >> 3);
    from += (to - from) & ~static_cast<std::uint64_t>(7);
  }
  for (; from < to; from++)
    readMarks[from >> 3] |= setMask[from & 7];
}

int UserGroup::read(Article &a) {
  if (read(a.number))
    return 1;
  Datum key, value;
  if (!articleKey(a, key) || !user.readArticles.fetch(key, value))
    return 0;
  mark(a.number, 1);
  return 1;
}

void UserGroup::mark(Article &a, int isRead) {
  int was = read(a);
  if (isRead && !was)
    a.status = 'R';
  else if (!isRead && was)
    a.status = ' ';
  mark(a.number, isRead);

  Datum key;
  if (a.crossPosted && articleKey(a, key)) {
    if (isRead) {
      unsigned char expires[4] = {
          static_cast<unsigned char>(a.expires), static_cast<unsigned char>(a.expires >> 8),
          static_cast<unsigned char>(a.expires >> 16), static_cast<unsigned char>(a.expires >> 24)};
      if (!user.readArticles.store(key, Datum(expires, 4)) && user.readArticles.isOpen())
        reportStoreRefused(a.messageId);
    } else {
      user.readArticles.remove(key);
    }
  }

  // The count follows what the article reads as now, which is the request
  // unless the mark could not be kept anywhere.
  int is = read(a);
  if (!was && is)
    unreadCount--;
  else if (was && !is)
    unreadCount++;
}

void UserGroup::catchUp() {
  ArticleIndex index(*group);
  if (!index.open())
    return;
  while (Article *a = index.read(ArticleIndex::withReferences)) {
    if (!read(*a))
      mark(*a, 1);
    delete a;
  }
  index.close();
}

int UserGroup::countUnread() {
  unreadCount = 0;
  ArticleIndex index(*group);
  if (!index.open())
    return 0;
  while (Article *a = index.read(ArticleIndex::withReferences)) {
    if (!read(*a))
      unreadCount++;
    delete a;
  }
  index.close();
  return unreadCount;
}

namespace {

void appendNumber(std::string &out, std::uint64_t n) {
  char digits[24];
  std::to_chars_result r = std::to_chars(digits, digits + sizeof digits, n);
  out.append(digits, r.ptr);
}

} // namespace

// Whole clear and whole set bytes are passed in one step, so a group of
// 100,000 articles costs a few thousand byte tests. Bits past the span are
// clear (invariant 2), so a full byte lies wholly inside it.
void UserGroup::appendReadList(std::string &out) const {
  const std::uint64_t end = static_cast<std::uint64_t>(maxArticleNum) - minArticleNum + 1;
  auto isSet = [this](std::uint64_t i) { return (readMarks[i >> 3] & setMask[i & 7]) != 0; };
  char separator = ' ';
  std::uint64_t i = 0;
  while (i < end) {
    if ((i & 7) == 0 && readMarks[i >> 3] == 0) {
      i += 8;
      continue;
    }
    if (!isSet(i)) {
      i++;
      continue;
    }
    std::uint64_t p = i;
    while (i < end) {
      if ((i & 7) == 0 && readMarks[i >> 3] == 0xFF)
        i += 8;
      else if (isSet(i))
        i++;
      else
        break;
    }
    out += separator;
    separator = ',';
    appendNumber(out, p + minArticleNum);
    if (i - p > 1) {
      out += '-';
      appendNumber(out, i - 1 + minArticleNum);
    }
  }
}

UserGroupRef::~UserGroupRef() = default;

int UserGroupRef::isA(const RunTimeClass &c) const { return &c == &aRunTimeClass; }

const RunTimeClass &UserGroupRef::runTimeClass() const { return aRunTimeClass; }

int UserGroupRef::isEqual(const Object &o) const {
  const UserGroupRef &other = static_cast<const UserGroupRef &>(o);
  return userGroup->isEqual(*other.userGroup);
}

const char *UserGroupRef::format(char *buf) const {
  const std::string name = fitColumns(userGroup->name(), 34);
  if (userGroup->unreadCount != 0)
    std::snprintf(buf, FORMAT_BUFFER_SIZE, "%s%4u", name.c_str(),
                  static_cast<unsigned>(userGroup->unreadCount));
  else
    std::snprintf(buf, FORMAT_BUFFER_SIZE, "%s", name.c_str());
  return buf;
}
