// One group the user follows: whether it is subscribed and which article
// numbers have been read, as a bit table over the span of the group's index;
// and UserGroupRef, the line of the group list screen that shows one.
//
// Invariants of UserGroup:
//  1. maxArticleNum - minArticleNum < MAX_ARTNUM_RANGE, and min <= max.
//  2. readMarks holds markBytes() bytes; bit (n - min) & 7 of byte
//     (n - min) >> 3 is article n, for min <= n <= max. Bits past max in the
//     last bytes are always clear.
//  3. Numbers outside the span are never marked and read(n) is 0 for them.
#pragma once

#include "classlib/object.h"

#include <cstddef>
#include <cstdint>
#include <string>

class Article;
class Group;

// The widest span of article numbers one group can hold read marks for
// (8 x 65,531): the table then stays within 65,532 bytes.
constexpr std::uint32_t MAX_ARTNUM_RANGE = 524248;

class UserGroup : public Object {
public:
  // The span comes from the first 8 bytes of the group's index file (0 to 0
  // when it cannot be opened or is shorter); nothing is read and the group
  // is not subscribed. See fitSpan for spans the table cannot hold.
  explicit UserGroup(const Group &g);
  // A group with the span given instead of the index's, nothing read.
  UserGroup(const Group &g, std::uint32_t minNum, std::uint32_t maxNum);
  // Same group, span, marks, count and flag.
  UserGroup(const UserGroup &other);
  UserGroup &operator=(const UserGroup &) = delete;
  ~UserGroup() override;

  int isA(const RunTimeClass &c) const override;
  const RunTimeClass &runTimeClass() const override;
  // The two groups' names are equal ignoring case.
  int isEqual(const Object &o) const override;

  // Non-zero when n lies in the span and is marked read.
  int read(unsigned long n) const;
  // Sets (isRead non-zero) or clears n's mark; nothing outside the span.
  void mark(unsigned long n, int isRead);
  // Marks first to last read, clipped to the span; nothing when last < first.
  void markRange(std::uint64_t first, std::uint64_t last);

  // Whether the article counts as read: its own mark, or else its
  // Message-ID in the read-article store (read in another group), which is
  // then copied into this group's table. unreadCount and status stay.
  int read(Article &a);
  // Marks the article read or unread in this group, sets its status ("R"
  // or blank) and keeps unreadCount right; a cross-posted article is also
  // entered in (or removed from) the read-article store. unreadCount only
  // moves when the article's state really changed, so marking an article
  // that cannot hold a mark (outside the span, not in the store) again and
  // again never drives the count down.
  void mark(Article &a, int isRead);
  // Marks every article of the group's index read; unreadCount drops by
  // one for each article that was unread. Nothing when the index cannot be
  // opened.
  void catchUp();
  // Recounts unreadCount from the group's index (0 when it cannot be
  // opened) and returns it. Marks held in the read-article store for
  // cross-posted articles are copied into the table on the way.
  int countUnread();

  // The read numbers as a newsrc number list: ascending, each maximal run
  // of consecutive numbers written "first-last", single numbers alone,
  // separated by commas, each item preceded by a blank (the first) or a
  // comma (the others). Nothing is appended when no number is read.
  void appendReadList(std::string &out) const;

  // Bytes of the read-mark table for the current span.
  std::size_t markBytes() const { return tableBytes(minArticleNum, maxArticleNum); }
  const char *name() const;

  std::uint32_t minArticleNum;
  std::uint32_t maxArticleNum;
  unsigned char *readMarks;
  const Group *group;
  std::int32_t unreadCount;
  std::uint8_t subscribed;

  static const unsigned char setMask[8];
  static const unsigned char clearMask[8];
  static const RunTimeClass aRunTimeClass;

  // A span the table can hold, from the two header words of an index.
  // A span of MAX_ARTNUM_RANGE or more keeps its newest numbers: min is
  // raised to max - (MAX_ARTNUM_RANGE - 1), so marks of the oldest articles
  // are not held (they read as unread and are dropped from newsrc at the
  // next save, as for articles gone from the index). Returns 0 when the
  // span was cut. A header whose max is below its min (no article can lie
  // in it) becomes the one-number span min to min.
  static int fitSpan(std::uint32_t &minNum, std::uint32_t &maxNum);
  static std::size_t tableBytes(std::uint32_t minNum, std::uint32_t maxNum) {
    return ((static_cast<std::size_t>(maxNum) - minNum + 1) >> 3) + 1;
  }

private:
  void setSpan(std::uint32_t minNum, std::uint32_t maxNum);
  int inSpan(std::uint64_t n) const { return n >= minArticleNum && n <= maxArticleNum; }
};

// The group list's element for one UserGroup, which it does not own.
class UserGroupRef : public Object {
public:
  explicit UserGroupRef(UserGroup &g) : userGroup(&g) {}
  ~UserGroupRef() override;

  int isA(const RunTimeClass &c) const override;
  const RunTimeClass &runTimeClass() const override;
  // The referenced groups are equal (UserGroup::isEqual).
  int isEqual(const Object &o) const override;
  // The group name cut or padded to 34 columns, then the unread count in 4
  // columns when it is not zero. buf holds at least 80 characters.
  const char *format(char *buf) const override;

  UserGroup *userGroup;

  static const RunTimeClass aRunTimeClass;
};
