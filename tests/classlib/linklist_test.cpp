// LinkedListT and its iterator: order, counts and ownership of elements.
#include "classlib/linklist.h"

#include "classlib/arena.h"
#include "classlib/counted.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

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

// A list that keeps its elements leaves them to their owner, also when it
// is cleared; the default list deletes them when cleared.
TEST(LinkedListT, ClearGivesUpTheElementsByThePolicy) {
  Counted::reset();
  Node *kept[2];
  {
    LinkedListT<Node> deleting;
    LinkedListT<Node, KeepElement<Node>> keeping;
    for (int i = 1; i <= 2; i++) {
      deleting.add(new Node(i));
      keeping.add(kept[i - 1] = new Node(10 + i));
    }
    deleting.clear();
    EXPECT_TRUE(deleting.isEmpty());
    EXPECT_EQ(2, Counted::destroyed);
    LinkedListIteratorT<Node> it(keeping);
    EXPECT_EQ(11, it.current()->id);
    keeping.clear();
    EXPECT_TRUE(keeping.isEmpty());
  }
  EXPECT_EQ(2, Counted::alive);
  for (Node *n : kept)
    delete n;
}

TEST(Arena, AlignsCopiesAndGivesLargeRequestsTheirOwnBlock) {
  Arena arena;
  char *text = arena.copyText("abcdef", 3);
  EXPECT_STREQ("abc", text);
  for (std::size_t align : {1u, 2u, 8u, 16u}) {
    void *p = arena.allocate(3, align);
    EXPECT_EQ(0u, reinterpret_cast<std::uintptr_t>(p) % align);
  }
  // Larger than any block: a block of its own, and the arena goes on after it.
  char *big = static_cast<char *>(arena.allocate(200000, 8));
  std::memset(big, 'x', 200000);
  char *after = arena.copyText("next", 4);
  EXPECT_STREQ("next", after);
  // Beyond the largest block, in huge pages where the kernel has them.
  char *huge = static_cast<char *>(arena.allocate(3 << 20, 16));
  std::memset(huge, 'y', 3 << 20);
  EXPECT_STREQ("abc", text);
  EXPECT_EQ('y', huge[(3 << 20) - 1]);
}
