// LinkedListT and its iterator: order, counts and ownership of elements.
#include "classlib/linklist.h"

#include "classlib/counted.h"

#include <gtest/gtest.h>

namespace {
struct Node : Counted {
  using Counted::Counted;
  Node *next = reinterpret_cast<Node *>(0x1); // add() must clear it
};
} // namespace

TEST(LinkedListT, EmptyList) {
  LinkedListT<Node> l;
  EXPECT_EQ(0, l.count());
  EXPECT_TRUE(l.isEmpty());
  LinkedListIteratorT<Node> it(l);
  EXPECT_FALSE(it.more());
  EXPECT_EQ(nullptr, it.current());
  EXPECT_EQ(nullptr, it.first());
  EXPECT_EQ(nullptr, ++it); // stepping past the end stays there
}

TEST(LinkedListT, KeepsAppendOrderAndDeletesItsElements) {
  Counted::reset();
  {
    LinkedListT<Node> l;
    for (int i = 1; i <= 3; i++)
      l.add(new Node(i));
    EXPECT_EQ(3, l.count());
    EXPECT_FALSE(l.isEmpty());

    LinkedListIteratorT<Node> it(l);
    int seen = 0;
    for (; it.more(); ++it)
      EXPECT_EQ(++seen, it.current()->id);
    EXPECT_EQ(3, seen);
    EXPECT_EQ(1, it.first()->id);
    EXPECT_EQ(1, it++->id);
    EXPECT_EQ(2, it.current()->id);
    EXPECT_EQ(3, (++it)->id);
    EXPECT_EQ(nullptr, ++it);
    EXPECT_EQ(3, Counted::alive);
  }
  EXPECT_EQ(0, Counted::alive);
  EXPECT_EQ(3, Counted::destroyed);
}
