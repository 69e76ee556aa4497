// Array and ArrayIterator: growth, the lower bound, removal and sorting.
#include "classlib/array.h"

#include "classlib/items.h"
#include "classlib/walk.h"

#include <gtest/gtest.h>

namespace {
// The tests hand their items to an array and never delete them. TearDown runs after the arrays and
// probes of the test body are gone, so an item still alive here is one that an array failed to
// destroy.
class ArrayTest : public ::testing::Test {
protected:
  void SetUp() override { resetCounts(); }
  void TearDown() override { EXPECT_EQ(0, Counted::alive); }
};

// The difference gives the sign a comparison needs; the ids are small, so it cannot overflow.
int byId(const Object &a, const Object &b) {
  return static_cast<const Item &>(a).id - static_cast<const Item &>(b).id;
}

int comparisons = 0;
int countingById(const Object &a, const Object &b) {
  comparisons++;
  return byId(a, b);
}
} // namespace

// Without a positive delta a full array grows by half, with 2 as the least: 8 goes to 12, 18, 27
// and 40 as adds fill it. With delta 10 the new capacity is a multiple of 10, so 12 becomes 20 and
// not 22.
TEST_F(ArrayTest, Growth) {
  struct Case {
    int capacity, delta, adds, grown;
  } cases[] = {
      {0, 0, 1, 2},   {1, 0, 1, 1},   {1, 0, 2, 2},   {2, 0, 3, 3},   {8, 0, 8, 8},
      {8, 0, 9, 12},  {8, 0, 13, 18}, {8, 0, 19, 27}, {8, 0, 28, 40}, {0, 10, 1, 10},
      {10, 10, 11, 20}, {12, 10, 13, 20}, {5, -3, 6, 7}, // a negative delta grows by half
      {-4, 0, 1, 2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.capacity << " " << c.delta << " " << c.adds);
    Array a(c.capacity, 0, c.delta);
    for (int i = 0; i < c.adds; i++)
      a.add(*new Item(i % 10));
    EXPECT_EQ(c.grown, a.capacity());
    ASSERT_EQ(c.adds, a.count());
    for (int i = 0; i < c.adds; i++)
      EXPECT_EQ(i % 10, static_cast<Item &>(a[i]).id);
  }
}

TEST_F(ArrayTest, ReallocateKeepsALargerCapacity) {
  Array a(4);
  // A request below the capacity changes nothing, while one equal to it already grows the array,
  // from 4 to 6.
  a.reallocate(3);
  EXPECT_EQ(4, a.capacity());
  a.reallocate(4);
  EXPECT_EQ(6, a.capacity());
}

TEST_F(ArrayTest, LowerBoundNumbersTheMembers) {
  Array a(2, 5, 0);
  for (int i = 1; i <= 3; i++)
    a.add(*new Item(i));
  struct Case {
    int index;
    char member;
  } cases[] = {{4, '.'}, {5, '1'}, {6, '2'}, {7, '3'}, {8, '.'}, {0, '.'}, {-1, '.'}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.index);
    EXPECT_EQ(c.member, idOf(a[c.index]));
  }
}

// Positions outside the array still count. In "++++--" the walk goes from 1 to 2 and 3, then two
// places past the end, so the first step back is still outside and the second lands on 3.
TEST_F(ArrayTest, IteratorWalkHasNoWrapAround) {
  struct Case {
    int size, lower, fromLast;
    const char *steps;
    const char *results;
    int more;
  } cases[] = {
      {3, 5, 0, "c+++", "123.", 0},
      {3, 5, 0, "++++--", "23...3", 1}, // beyond the end and back in
      {3, 0, 0, "-+", ".1", 1},
      {3, 5, 1, "c---", "321.", 0},
      {3, 5, 1, "fl", "13", 1},
      {0, 5, 0, "c+-fl", ".....", 0},
      {0, 0, 1, "c", ".", 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.steps);
    Array a(0, c.lower, 0);
    for (int i = 1; i <= c.size; i++)
      a.add(*new Item(i));
    ArrayIterator it(a, c.fromLast);
    EXPECT_EQ(c.results, walk(it, c.steps));
    EXPECT_EQ(c.more, it.more());
  }
}

TEST_F(ArrayTest, RemoveTakesTheFirstMatchAndKeepsTheOrder) {
  struct Case {
    int id;
    const char *order;
  } cases[] = {{1, "21b4"}, {4, "1a21b"}, {9, "1a21b4"}};
  // Items match by id alone: the probe for 1 has no letter, yet it removes "1a", the first of the
  // two, and leaves "1b". An id that is not there leaves the array as it was.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.id);
    {
      Array a(2);
      a.add(*new Item(1, 'a'));
      a.add(*new Item(2));
      a.add(*new Item(1, 'b'));
      a.add(*new Item(4));
      Item probe(c.id);
      a.remove(probe);
      EXPECT_EQ(c.order, members(a));
      EXPECT_EQ(a.count(), Counted::alive - 1); // minus the probe
    }
  }
}

TEST_F(ArrayTest, SortOrdersTheSlots) {
  Array a(8);
  for (int id : {3, 1, 5, 2, 4})
    a.add(*new Item(id));
  a.sort(byId);
  EXPECT_EQ("12345", members(a));
}

TEST_F(ArrayTest, SortOfFewerThanTwoMembersComparesNothing) {
  Array a(8);
  // The counter is shared by the whole process, so it is cleared before use.
  comparisons = 0;
  a.sort(countingById);
  a.add(*new Item(1));
  a.sort(countingById);
  EXPECT_EQ(0, comparisons);
  a.add(*new Item(0));
  a.sort(countingById);
  EXPECT_GT(comparisons, 0);
  EXPECT_EQ("01", members(a));
}

// A comparison that sorts another array must not disturb the outer sort.
namespace {
// A comparison is a plain function without room for extra arguments, so the inner array reaches it
// through this pointer, which must be set before the outer sort starts.
Array *inner = nullptr;
int byIdDescending(const Object &a, const Object &b) { return byId(b, a); }
int sortingInnerById(const Object &a, const Object &b) {
  inner->sort(byIdDescending);
  return byId(a, b);
}
} // namespace

TEST_F(ArrayTest, SortInsideAComparison) {
  Array outer(8);
  inner = new Array(4);
  for (int id : {4, 2, 7, 1, 3})
    outer.add(*new Item(id));
  for (int id : {1, 3, 2})
    inner->add(*new Item(id));
  outer.sort(sortingInnerById);
  EXPECT_EQ("12347", members(outer));
  EXPECT_EQ("321", members(*inner));
  // Must happen before TearDown counts the living items, as this array is on the heap.
  delete inner;
  inner = nullptr;
}
