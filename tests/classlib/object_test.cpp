// Object's default slots, the exact-class test, NOOBJECT and reference release.
#include "classlib/object.h"

#include "classlib/array.h"
#include "classlib/collect.h"
#include "classlib/items.h"
#include "classlib/list.h"

#include <gtest/gtest.h>

#include <cstring>

// The cast does not check the type, so the objects passed in must be Items.
static int idIsThree(const Object &o, void *) { return static_cast<const Item &>(o).id == 3; }

static void countCall(Object &o, void *arg) {
  EXPECT_EQ(3, static_cast<Item &>(o).id);
  ++*static_cast<int *>(arg);
}

TEST(Object, DefaultSlots) {
  PlainItem a(1), b(1);
  EXPECT_EQ(0u, a.hashValue());
  EXPECT_TRUE(a.isEqual(a));
  EXPECT_FALSE(a.isEqual(b)); // identity, even with equal contents
  EXPECT_EQ(0, a.references());

  char buf[80];
  // Filled with 'x' first, so that an empty string in buf shows that format wrote the terminator
  // at its start.
  std::memset(buf, 'x', sizeof buf);
  EXPECT_EQ(buf, a.format(buf));
  EXPECT_STREQ("", buf);
}

TEST(Object, FirstThatAndForEachVisitTheObjectItself) {
  Item three(3), four(4);
  EXPECT_EQ(&three, &three.firstThat(idIsThree, nullptr));
  EXPECT_EQ(&NOOBJECT, &four.firstThat(idIsThree, nullptr));
  int calls = 0;
  three.forEach(countCall, &calls);
  EXPECT_EQ(1, calls);
}

TEST(Object, IsAIsAnExactClassTest) {
  Item item(1);
  SubItem sub(1);
  OwnSubItem own(1);
  EXPECT_TRUE(item.isA(Item::aRunTimeClass));
  EXPECT_TRUE(sub.isA(Item::aRunTimeClass)); // inherits its parent's identity
  EXPECT_EQ(&Item::aRunTimeClass, &sub.runTimeClass());
  EXPECT_FALSE(own.isA(Item::aRunTimeClass));
  EXPECT_TRUE(own.isA(OwnSubItem::aRunTimeClass));
  EXPECT_FALSE(item.isA(OwnSubItem::aRunTimeClass));

  List l;
  Array a(0);
  EXPECT_TRUE(l.isA(List::aRunTimeClass));
  EXPECT_FALSE(l.isA(Array::aRunTimeClass));
  EXPECT_TRUE(a.isA(Array::aRunTimeClass));
  EXPECT_EQ(&Array::aRunTimeClass, &a.runTimeClass());
}

TEST(Object, CopiesStartUnreferenced) {
  // On the heap, because the list counts a reference to it and decRef deletes an object when its
  // last reference goes. The copy on the stack has to stay at 0, whether it is constructed or
  // assigned from a counted object.
  Item *held = new Item(7);
  List l;
  l.add(*held);
  Item copy(*held);
  EXPECT_EQ(1, held->references());
  EXPECT_EQ(0, copy.references());
  copy = *held;
  EXPECT_EQ(0, copy.references());
}

TEST(NoObject, IsTheOneErrorObject) {
  EXPECT_EQ(&ErrorObject::aRunTimeClass, &NOOBJECT.runTimeClass());
  EXPECT_TRUE(NOOBJECT.isA(ErrorObject::aRunTimeClass));
  EXPECT_TRUE(Collection::isMatch(NOOBJECT, NOOBJECT));
  ErrorObject another;
  Item item(0);
  EXPECT_FALSE(Collection::isMatch(another, NOOBJECT)); // same class, not the same object
  EXPECT_FALSE(Collection::isMatch(item, NOOBJECT));
  EXPECT_EQ(0, NOOBJECT.references());
}

TEST(Collection, ReleaseDeletesAtTheLastReference) {
  // The count is shared by the tests, so it is reset first. The references then go 1, 2, 1, 0, and
  // the object dies at 0.
  resetCounts();
  Item *item = new Item(1);
  Collection::incRef(*item);
  Collection::incRef(*item);
  Collection::decRef(*item);
  EXPECT_EQ(1, Counted::alive);
  EXPECT_EQ(1, item->references());
  // The pointer dangles after this call, so the check below reads the static counter and not the
  // item.
  Collection::decRef(*item);
  EXPECT_EQ(0, Counted::alive);
}

TEST(CollectionDeathTest, ReleasingNoObjectStopsTheProgram) {
  // The pattern is the text of the failed condition, so rewording that condition in decRef means
  // changing it here too.
  EXPECT_DEATH(Collection::decRef(NOOBJECT), "&obj != &NOOBJECT");
}
