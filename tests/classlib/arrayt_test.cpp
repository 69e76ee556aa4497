// ArrayT: growth steps, writable indexing, insertion and sorted search.
#include "classlib/arrayt.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

// Checks ArrayT by comparing its count, capacity and contents with expected values after adds,
// writes, inserts and sorts. The order of calls matters for searching: sort stores its comparison
// function in the array, and find then uses that function. A miss is reported as the count, one
// past the last valid index.
TEST(ArrayT, GrowsByHalfFromOne) {
  struct Case {
    int initial;
    int capacities[6]; // after each of six adds
  } cases[] = {
      {0, {1, 2, 3, 4, 6, 6}},
      {-3, {1, 2, 3, 4, 6, 6}},
      {2, {2, 2, 3, 4, 6, 6}},
      {4, {4, 4, 4, 4, 6, 6}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.initial);
    // A full array grows by half its capacity, but by at least one: 1 to 2, 2 to 3, 3 to 4, then 4
    // to 6, so the sixth add still fits. A negative initial size behaves like 0.
    ArrayT<int> a(c.initial);
    for (int i = 0; i < 6; i++) {
      a.add(i * 10);
      EXPECT_EQ(c.capacities[i], a.capacity()) << "after add " << i + 1;
    }
    ASSERT_EQ(6, a.count());
    // Reading through a const reference selects the const subscript, not the writable one that can
    // extend the array.
    for (int i = 0; i < 6; i++)
      EXPECT_EQ(i * 10, static_cast<const ArrayT<int> &>(a)[i]);
  }
}

TEST(ArrayT, WritingPastTheEndExtendsWithDefaults) {
  ArrayT<std::string> a(0);
  a[10] = "ten";
  EXPECT_EQ(11, a.count());
  EXPECT_GE(a.capacity(), 11);
  for (int i = 0; i < 10; i++)
    EXPECT_EQ("", a[i]);
  EXPECT_EQ("ten", a[10]);
  a[3] = "three"; // below the count: the count stays
  EXPECT_EQ(11, a.count());
}

TEST(ArrayT, InsertClampsThePosition) {
  struct Case {
    int pos;
    const char *result;
  } cases[] = {
      {-5, "xabc"}, {0, "xabc"}, {1, "axbc"}, {3, "abcx"}, {99, "abcx"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.pos);
    ArrayT<char> a(3); // full, so every insert also grows
    a.add('a');
    a.add('b');
    a.add('c');
    a.insert(c.pos, 'x');
    std::string got;
    for (int i = 0; i < a.count(); i++)
      got += a[i];
    EXPECT_EQ(c.result, got);
  }
}

// Comparing instead of subtracting keeps the sign right where x - y would overflow.
static int byValue(const void *a, const void *b) {
  int x = *static_cast<const int *>(a), y = *static_cast<const int *>(b);
  return x < y ? -1 : x > y;
}
static int byText(const void *a, const void *b) {
  return static_cast<const std::string *>(a)->compare(*static_cast<const std::string *>(b));
}

TEST(ArrayT, FindSearchesWithTheLastSortsOrdering) {
  ArrayT<int> a(0);
  for (int v : {50, 10, 40, 20, 30})
    a.add(v);
  EXPECT_EQ(5, a.find(10)); // nothing sorted yet: not found
  EXPECT_EQ(nullptr, a.sort(byValue));
  for (int i = 0; i < 5; i++)
    EXPECT_EQ((i + 1) * 10, a[i]);
  EXPECT_EQ(0, a.find(10));
  EXPECT_EQ(4, a.find(50));
  EXPECT_EQ(5, a.find(35));
  // sort returns the ordering that was in force before the call: nullptr the first time, byValue
  // now.
  EXPECT_EQ(byValue, a.sort(byValue));
}

TEST(ArrayT, SortsValuesThatOwnStorage) {
  // Starting at capacity 1, five adds also make the strings survive several growth steps before
  // the sort moves them.
  ArrayT<std::string> a(1);
  const char *words[] = {"pear", "a longer text than fits in place", "fig", "apple", "kiwi"};
  for (const char *w : words)
    a.add(w);
  a.sort(byText);
  EXPECT_EQ("a longer text than fits in place", a[0]);
  EXPECT_EQ("apple", a[1]);
  EXPECT_EQ("pear", a[4]);
  EXPECT_EQ(3, a.find("kiwi"));
}

TEST(ArrayT, FindOnEmptyArrayIsTheCount) {
  ArrayT<int> a(0);
  // Sets an ordering, so find has a comparison function but no elements; the miss value is then 0.
  a.sort(byValue);
  EXPECT_EQ(0, a.find(1));
}
