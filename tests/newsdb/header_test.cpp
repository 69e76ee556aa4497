// Shared counted texts and the interning set.
#include "newsdb/header.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The empty text is never counted, so that threads may make and drop
// default handles at once: copies and moves of it leave its count alone.
TEST(Header, DefaultHandlesShareOneUncountedEmptyText) {
  Header a;
  {
    Header b;
    Header c(b);
    c = a;
    EXPECT_TRUE(a.shares(b));
    EXPECT_TRUE(a.shares(c));
    EXPECT_EQ(0, a.shareCount());
    EXPECT_STREQ("", b.text());
    EXPECT_EQ(0u, b.length());
  }
  EXPECT_EQ(0, a.shareCount());
  EXPECT_STREQ("", a.text());
}

TEST(Header, CopiesShareAndCountTheText) {
  Header a("the plan");
  EXPECT_EQ(1, a.shareCount());
  {
    Header b(a);
    Header c;
    c = b;
    EXPECT_TRUE(a.shares(b));
    EXPECT_TRUE(a.shares(c));
    EXPECT_EQ(3, a.shareCount());
  }
  EXPECT_EQ(1, a.shareCount());
  EXPECT_STREQ("the plan", a.text());
  EXPECT_EQ(8u, a.length());
}

TEST(Header, EqualTextsMadeApartAreDifferentObjects) {
  Header a("x");
  Header b("x");
  EXPECT_FALSE(a.shares(b));
}

TEST(Header, AssigningToItselfKeepsTheText) {
  Header a(std::string(100, 'q').c_str());
  Header &same = a;
  a = same;
  EXPECT_EQ(1, a.shareCount());
  EXPECT_EQ(std::string(100, 'q'), a.text());
}

TEST(Header, AssigningReleasesTheOldText) {
  Header a("old");
  Header keep(a);
  a = Header("new");
  EXPECT_EQ(1, keep.shareCount());
  EXPECT_STREQ("old", keep.text());
  EXPECT_STREQ("new", a.text());
}

// Moving hands a text over without counting; what is left behind is still a
// sound handle (the empty text, or the target's old text).
TEST(Header, MovingHandsTheTextOver) {
  Header a("moved");
  Header b(std::move(a));
  EXPECT_STREQ("moved", b.text());
  EXPECT_EQ(1, b.shareCount());
  EXPECT_TRUE(a.shares(Header()));
  Header c("other");
  c = std::move(b);
  EXPECT_STREQ("moved", c.text());
  EXPECT_EQ(1, c.shareCount());
  EXPECT_STREQ("other", b.text());
  EXPECT_EQ(1, b.shareCount());
}

// A borrowed handle counts no share, its copies do, and nothing is released
// when its storage goes without a destructor.
TEST(Header, BorrowedHandlesCountNoShare) {
  Header owner("lent");
  alignas(Header) unsigned char storage[sizeof(Header)];
  Header *borrowed = new (storage) Header(Header::Borrowed{});
  int emptyShares = Header().shareCount();
  EXPECT_STREQ("", borrowed->text());
  borrowed->borrow(owner);
  EXPECT_EQ(emptyShares, Header().shareCount());
  EXPECT_EQ(1, owner.shareCount());
  EXPECT_TRUE(borrowed->shares(owner));
  {
    Header copy(*borrowed);
    EXPECT_EQ(2, owner.shareCount());
  }
  EXPECT_EQ(1, owner.shareCount());
}

TEST(Header, LengthGivenStopsAtANul) {
  const char text[] = "abc\0def";
  Header h(text, sizeof text - 1);
  EXPECT_EQ(3u, h.length());
  EXPECT_STREQ("abc", h.text());
  Header prefix(text, 2);
  EXPECT_STREQ("ab", prefix.text());
}

TEST(HeaderSet, NumbersDistinctTextsInOrderOfFirstAppearance) {
  HeaderSet set(750);
  struct Step {
    const char *text;
    int count; // entries after the search
  } steps[] = {
      {"plan", 1}, {"budget", 2}, {"plan", 2}, {"Plan", 3}, {"", 4}, {"budget", 4}, {"", 4},
  };
  for (const Step &s : steps) {
    SCOPED_TRACE(s.text);
    Header h = set.search(s.text);
    EXPECT_STREQ(s.text, h.text());
    EXPECT_EQ(s.count, set.count());
  }
  const char *order[] = {"plan", "budget", "Plan", ""};
  for (int i = 0; i < 4; i++)
    EXPECT_STREQ(order[i], set.entry(i).text());
}

TEST(HeaderSet, SearchReturnsTheSharedEntry) {
  HeaderSet set(750);
  Header first = set.search("plan");
  Header again = set.search("plan");
  EXPECT_TRUE(first.shares(again));
  EXPECT_TRUE(first.shares(set.entry(0)));
}

TEST(HeaderSet, EntriesOutsideTheSetAreTheEmptyText) {
  HeaderSet set(2);
  set.search("one");
  for (long n : {-1L, 1L, 2L, 1000000L}) {
    SCOPED_TRACE(n);
    EXPECT_TRUE(set.entry(n).shares(Header()));
  }
}

TEST(HeaderSet, KeepsNumbersAndSharingAcrossGrowth) {
  HeaderSet set(1);
  std::vector<Header> kept;
  for (int i = 0; i < 5000; i++)
    kept.push_back(set.search(("subject " + std::to_string(i)).c_str()));
  ASSERT_EQ(5000, set.count());
  for (int i = 0; i < 5000; i += 499) {
    SCOPED_TRACE(i);
    std::string text = "subject " + std::to_string(i);
    EXPECT_EQ(text, set.entry(i).text());
    EXPECT_TRUE(kept[i].shares(set.search(text.c_str())));
  }
  EXPECT_EQ(5000, set.count());
}

TEST(HeaderSet, TextsOutliveTheSet) {
  Header kept;
  {
    HeaderSet set(4);
    kept = set.search("survivor");
  }
  EXPECT_EQ(1, kept.shareCount());
  EXPECT_STREQ("survivor", kept.text());
}

} // namespace
