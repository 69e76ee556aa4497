// List and ListIterator: the circular walk, insertion and removal through the
// iterator, and removal by value from either end.
#include "classlib/list.h"

#include "classlib/items.h"
#include "classlib/walk.h"

#include <gtest/gtest.h>

namespace {
// Holds items 1, 2, 3 (or as many as asked) and checks nothing leaks.
class ListOfThree : public ::testing::Test {
protected:
  void SetUp() override { resetCounts(); }
  void TearDown() override {
    delete list;
    EXPECT_EQ(0, Counted::alive);
  }
  void fill(int n) {
    for (int i = 1; i <= n; i++)
      list->add(*new Item(i));
  }
  List *list = new List;
};
} // namespace

TEST_F(ListOfThree, IteratorWalk) {
  struct Case {
    int size;
    int fromLast;
    const char *steps;
    const char *results;
    int more; // afterwards
  } cases[] = {
      {3, 0, "c+++", "123.", 0},
      {3, 0, "++++", "23.1", 1},     // forward from the end wraps to the first
      {3, 1, "c----", "321.3", 1},   // and backward to the last
      {3, 0, "--", ".3", 1},
      {3, 0, "ppppc", "123.1", 1},   // postfix returns the old member
      {3, 1, "mmmmc", "321.3", 1},
      {3, 0, "+lf", "231", 1},
      {1, 0, "c++-", "1.1.", 0},
      {0, 0, "c+-flpm", ".......", 0},
      {0, 1, "c", ".", 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.steps);
    delete list;
    list = new List;
    fill(c.size);
    ListIterator it(*list, c.fromLast);
    EXPECT_EQ(c.results, walk(it, c.steps));
    EXPECT_EQ(c.more, it.more());
  }
}

TEST_F(ListOfThree, InsertGoesBeforeTheCurrentMember) {
  struct Case {
    int steps; // ++ from the first member
    const char *order;
    char current;
  } cases[] = {
      {0, "9123", '1'}, {1, "1923", '2'}, {3, "1239", '.'}, // off the end: appended
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.steps);
    delete list;
    list = new List;
    fill(3);
    ListIterator it(*list);
    for (int i = 0; i < c.steps; i++)
      ++it;
    it.insert(*new Item(9));
    EXPECT_EQ(c.order, members(*list));
    EXPECT_EQ(c.current, idOf(it.current()));
    EXPECT_EQ(4, list->count());
    EXPECT_EQ(idOf(--it), c.order[c.steps]); // the new member is just behind
  }
}

TEST_F(ListOfThree, RemoveThroughTheIteratorMovesToTheNext) {
  struct Case {
    int steps;
    const char *order;
    char current;
  } cases[] = {
      {0, "23", '2'}, {1, "13", '3'}, {2, "12", '.'}, {3, "123", '.'}, // at the end: nothing
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.steps);
    delete list;
    list = new List;
    fill(3);
    ListIterator it(*list);
    for (int i = 0; i < c.steps; i++)
      ++it;
    it.remove();
    EXPECT_EQ(c.order, members(*list));
    EXPECT_EQ(c.current, idOf(it.current()));
    EXPECT_EQ(static_cast<int>(std::string(c.order).size()), list->count());
    EXPECT_EQ(list->count(), Counted::alive); // the removed member was deleted
  }
}

TEST_F(ListOfThree, RemovalByValueFromEitherEnd) {
  enum Op { Head, Tail, Remove };
  struct Case {
    Op op;
    int id;
    const char *order;
  } cases[] = {
      {Head, 1, "21b4"},   // the earlier of the two equal members
      {Tail, 1, "1a24"},   // the later one
      {Remove, 1, "21b4"}, // remove() is removeFromHead()
      {Head, 4, "1a21b"},
      {Tail, 9, "1a21b4"}, // no match: no change
      {Head, 9, "1a21b4"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.order);
    delete list;
    list = new List;
    list->add(*new Item(1, 'a'));
    list->addAtTail(*new Item(2));
    list->add(*new Item(1, 'b'));
    list->addAtTail(*new Item(4));
    Item probe(c.id);
    if (c.op == Head)
      list->removeFromHead(probe);
    else if (c.op == Tail)
      list->removeFromTail(probe);
    else
      list->remove(probe);
    EXPECT_EQ(c.order, members(*list));
    EXPECT_EQ(list->count(), Counted::alive - 1); // minus the probe
  }
}

TEST_F(ListOfThree, AddAtHeadAndFindMember) {
  fill(2);
  list->addAtHead(*new Item(7));
  EXPECT_EQ("712", members(*list));
  EXPECT_EQ(3, list->count());
  Object &found = list->findMember(Item(2));
  EXPECT_EQ('2', idOf(found));
  ListIterator back(*list, 1);
  EXPECT_EQ(&found, &back.current());
}
