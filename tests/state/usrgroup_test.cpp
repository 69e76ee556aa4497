// Read marks of one group: by number, by article through the read-article
// store, counting and catching up; and the group list line.
#include "state/usrgroup.h"

#include "newsdb/article.h"
#include "newsdb/group.h"
#include "state/newsuser.h"
#include "state/readstate.h"

#include <gtest/gtest.h>

#include <string>

using readstate::article;
using readstate::ReadStateTest;
using readstate::Rec;

namespace {

std::uint32_t storedExpiry(const std::string &messageId) {
  Datum value;
  if (!user.readArticles.fetch(Datum(messageId.data(), static_cast<unsigned char>(messageId.size())),
                               value) ||
      value.size != 4)
    return 0;
  const unsigned char *b = reinterpret_cast<const unsigned char *>(value.data);
  return b[0] | b[1] << 8 | b[2] << 16 | static_cast<std::uint32_t>(b[3]) << 24;
}

bool inStore(const std::string &messageId) {
  Datum value;
  return user.readArticles.fetch(
             Datum(messageId.data(), static_cast<unsigned char>(messageId.size())), value) != 0;
}

TEST(UserGroupMarks, NumbersOutsideTheSpanAreNeverMarked) {
  Group g("g", "g", 14, 0);
  UserGroup ug(g, 1000, 1010);
  EXPECT_EQ(2u, ug.markBytes());
  struct Case {
    unsigned long n;
    int markable;
  } cases[] = {{0, 0}, {999, 0}, {1000, 1}, {1005, 1}, {1007, 1}, {1010, 1}, {1011, 0},
               {1016, 0}, {0xFFFFFFFFul, 0}, {0x1000003E8ul, 0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.n);
    ug.mark(c.n, 1);
    EXPECT_EQ(c.markable, ug.read(c.n));
    ug.mark(c.n, 0);
    EXPECT_EQ(0, ug.read(c.n));
  }
  // Nothing leaked into the bits past the span.
  ug.markRange(0, 5000);
  EXPECT_EQ(0xFF, ug.readMarks[0]);
  EXPECT_EQ(0x07, ug.readMarks[1]);
}

TEST(UserGroupMarks, TheBitOfANumberFollowsTheMaskTables) {
  Group g("g", "g", 14, 0);
  UserGroup ug(g, 100, 200);
  ug.mark(100 + 8 * 3 + 5, 1);
  EXPECT_EQ(UserGroup::setMask[5], ug.readMarks[3]);
  ug.markRange(100, 200);
  ug.mark(100 + 8 * 2 + 6, 0);
  EXPECT_EQ(UserGroup::clearMask[6], ug.readMarks[2]);
  EXPECT_EQ(((200 - 100 + 1) >> 3) + 1u, ug.markBytes());
}

TEST(UserGroupMarks, ACopyHasItsOwnTable) {
  Group g("g", "g", 14, 0);
  UserGroup ug(g, 1, 50);
  ug.markRange(3, 9);
  ug.subscribed = 1;
  ug.unreadCount = 7;
  UserGroup copy(ug);
  ug.mark(5, 0);
  EXPECT_EQ(1, copy.read(5));
  EXPECT_EQ(0, ug.read(5));
  EXPECT_EQ(1, copy.subscribed);
  EXPECT_EQ(7, copy.unreadCount);
  EXPECT_EQ(&g, copy.group);
  EXPECT_EQ(0, copy.references());
}

TEST(UserGroupMarks, GroupsAreEqualByNameIgnoringCase) {
  Group a("Comp.Lang.C", "a", 14, 0), b("comp.lang.c", "b", 14, 0), c("comp.lang.cc", "c", 14, 0);
  UserGroup ua(a, 1, 1), ub(b, 1, 1), uc(c, 1, 1);
  EXPECT_TRUE(ua.isEqual(ub));
  EXPECT_FALSE(ua.isEqual(uc));
  UserGroupRef ra(ua), rb(ub), rc(uc);
  EXPECT_TRUE(ra.isEqual(rb));
  EXPECT_FALSE(ra.isEqual(rc));
  EXPECT_TRUE(Collection::isMatch(ra, rb));
  EXPECT_FALSE(Collection::isMatch(ra, ub)); // another class
}

TEST(UserGroupRefFormat, NamePaddedOrCutTo34ThenTheCountWhenNotZero) {
  struct Case {
    const char *name;
    int unread;
    const char *count; // what follows the 34 name columns
  } cases[] = {
      {"comp.lang.c", 12, "  12"},
      {"comp.lang.c", 0, ""},
      {"comp.lang.c", 12345, "12345"},
      {"alt.a.very.long.group.name.that.goes.on", 3, "   3"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Group g(c.name, "x", 14, 0);
    UserGroup ug(g, 1, 1);
    ug.unreadCount = c.unread;
    UserGroupRef ref(ug);
    std::string expected = std::string(c.name).substr(0, 34);
    expected.resize(34, ' ');
    char buf[80];
    EXPECT_EQ(expected + c.count, ref.format(buf));
  }
}

// Marking by article: status and unread count move only when the article's
// state changes.
TEST_F(ReadStateTest, MarkingAnArticleSetsItsStatusAndTheUnreadCount) {
  addGroup("a.one", 1, 10, {});
  loadNews();
  createStore();
  UserGroup g(group("a.one"));
  g.unreadCount = 5;
  auto a = article(3, "plain@x", false);

  g.mark(*a, 1);
  EXPECT_EQ('R', a->status);
  EXPECT_EQ(4, g.unreadCount);
  EXPECT_EQ(1, g.read(3));
  g.mark(*a, 1);
  EXPECT_EQ(4, g.unreadCount);
  g.mark(*a, 0);
  EXPECT_EQ(' ', a->status);
  EXPECT_EQ(5, g.unreadCount);
  g.mark(*a, 0);
  EXPECT_EQ(5, g.unreadCount);
  // An article that was not cross-posted never enters the store.
  g.mark(*a, 1);
  EXPECT_FALSE(inStore("plain@x"));
}

// An article whose mark cannot be kept (outside the span, not cross-posted)
// stays unread, and marking it over and over does not run the count down.
TEST_F(ReadStateTest, MarkingAnArticleOutsideTheSpanLeavesTheCount) {
  addGroup("a.one", 1, 10, {});
  loadNews();
  createStore();
  UserGroup g(group("a.one"));
  g.unreadCount = 2;
  auto a = article(50, "far@x", false);
  for (int i = 0; i < 3; i++)
    g.mark(*a, 1);
  EXPECT_EQ(2, g.unreadCount);
  EXPECT_EQ(0, g.read(*a));
  // Cross-posted, the store keeps the mark even outside the span.
  auto b = article(60, "far-cross@x", true);
  for (int i = 0; i < 3; i++)
    g.mark(*b, 1);
  EXPECT_EQ(1, g.unreadCount);
  EXPECT_EQ(1, g.read(*b));
}

// A cross-posted article read in one group counts as read in the other,
// through the read-article store.
TEST_F(ReadStateTest, ACrossPostedArticleReadInOneGroupIsReadInTheOther) {
  addGroup("a.one", 1, 10,
           {{1, "only-a@x"}, {2, "shared@x", true, 900000000u}, {3, "also-a@x"}});
  addGroup("b.two", 100, 110, {{100, "only-b@x"}, {105, "shared@x", true, 900000000u}});
  loadNews();
  createStore();
  UserGroup a(group("a.one")), b(group("b.two"));
  EXPECT_EQ(3, a.countUnread());
  EXPECT_EQ(2, b.countUnread());

  auto shared = article(2, "shared@x", true, 900000000u);
  a.mark(*shared, 1);
  EXPECT_EQ(2, a.unreadCount);
  EXPECT_EQ(900000000u, storedExpiry("shared@x"));

  // In b the article is read, and its bit is set as soon as b is counted.
  auto inB = article(105, "shared@x", true, 900000000u);
  EXPECT_EQ(0, b.read(105ul));
  EXPECT_EQ(1, b.countUnread());
  EXPECT_EQ(1, b.read(105ul));
  EXPECT_EQ(1, b.read(*inB));

  // Marked unread again in a: the store forgets it, b's bit stays.
  a.mark(*shared, 0);
  EXPECT_FALSE(inStore("shared@x"));
  EXPECT_EQ(3, a.unreadCount);
  EXPECT_EQ(1, b.read(105ul));
  EXPECT_EQ(1, b.countUnread());

  // A fresh group object for b (the next run without its newsrc marks)
  // sees the article unread again.
  UserGroup b2(group("b.two"));
  EXPECT_EQ(2, b2.countUnread());
}

TEST_F(ReadStateTest, AskingWhetherAnArticleIsReadChangesNeitherCountNorStatus) {
  addGroup("a.one", 1, 10, {});
  loadNews();
  createStore();
  UserGroup g(group("a.one"));
  g.unreadCount = 4;
  auto elsewhere = article(7, "read-elsewhere@x", true);
  unsigned char expires[4] = {1, 2, 3, 4};
  user.readArticles.store(Datum("read-elsewhere@x", 16), Datum(expires, 4));
  EXPECT_EQ(1, g.read(*elsewhere));
  EXPECT_EQ(1, g.read(7ul));
  EXPECT_EQ(4, g.unreadCount);
  EXPECT_EQ(' ', elsewhere->status);
}

TEST_F(ReadStateTest, ALongMessageIdIsKeyedByItsLengthModulo256) {
  addGroup("a.one", 1, 10, {});
  loadNews();
  createStore();
  UserGroup g(group("a.one"));
  std::string id300(300, 'm');
  for (int i = 0; i < 300; i++)
    id300[i] = static_cast<char>('a' + i % 26);
  auto a = article(2, id300, true, 12345u);
  g.mark(*a, 1);
  EXPECT_EQ(12345u, storedExpiry(id300.substr(0, 44)));

  // 256 characters would key by the empty text, which would make every
  // such article one entry: they are not entered.
  auto b = article(3, std::string(256, 'z'), true);
  g.mark(*b, 1);
  EXPECT_FALSE(inStore(""));
  EXPECT_EQ(1, g.read(*b)); // still read here, by its own mark

  // No Message-ID at all: marked in the group only.
  auto c = article(4, "x", true);
  delete[] c->messageId;
  c->messageId = nullptr;
  g.mark(*c, 1);
  EXPECT_EQ(1, g.read(*c));
}

TEST_F(ReadStateTest, WithoutAStoreCrossPostedArticlesAreMarkedPerGroup) {
  addGroup("a.one", 1, 10, {{2, "shared@x", true}});
  addGroup("b.two", 1, 10, {{5, "shared@x", true}});
  loadNews();
  UserGroup a(group("a.one")), b(group("b.two"));
  auto shared = article(2, "shared@x", true);
  a.mark(*shared, 1);
  EXPECT_EQ(1, a.read(2ul));
  EXPECT_EQ(1, b.countUnread());
}

TEST_F(ReadStateTest, CatchUpMarksEveryIndexedArticleAndStoresTheCrossPosted) {
  addGroup("a.one", 1, 20,
           {{1, "a1@x"}, {2, "a2@x", true, 777u}, {5, "a5@x"}, {9, "a9@x", true, 888u}});
  loadNews();
  createStore();
  UserGroup g(group("a.one"));
  g.mark(5, 1);
  EXPECT_EQ(3, g.countUnread());
  g.catchUp();
  EXPECT_EQ(0, g.unreadCount);
  for (unsigned long n : {1ul, 2ul, 5ul, 9ul})
    EXPECT_EQ(1, g.read(n)) << n;
  EXPECT_EQ(0, g.read(3ul)); // not in the index
  EXPECT_EQ(777u, storedExpiry("a2@x"));
  EXPECT_EQ(888u, storedExpiry("a9@x"));
  EXPECT_FALSE(inStore("a1@x"));
  EXPECT_EQ(0, g.countUnread());
}

// catchUp does not recount first: the count drops by one per article newly
// marked, from whatever it was.
TEST_F(ReadStateTest, CatchUpLowersTheCountItFinds) {
  addGroup("a.one", 1, 20, {{1, "a1@x"}, {2, "a2@x"}});
  loadNews();
  createStore();
  UserGroup g(group("a.one"));
  g.unreadCount = 10;
  g.catchUp();
  EXPECT_EQ(8, g.unreadCount);
}

TEST_F(ReadStateTest, CountingArticlesNumberedOutsideTheSpanCountsThemUnread) {
  addGroup("a.one", 5, 6, {{5, "a5@x"}, {6, "a6@x"}, {7, "a7@x"}});
  loadNews();
  createStore();
  UserGroup g(group("a.one"));
  g.markRange(0, 100);
  EXPECT_EQ(1, g.countUnread());
}

} // namespace
