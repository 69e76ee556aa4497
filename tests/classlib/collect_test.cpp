// The Collection contract, run over List and Array: the member test, the
// generic walks, in-depth search and the reference-count ownership.
#include "classlib/collect.h"

#include "classlib/array.h"
#include "classlib/items.h"
#include "classlib/list.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

// Runs one set of tests against both List and Array, each created through make and used mainly
// through a Collection pointer. Members are created with new and handed to a collection, which
// deletes a member on letting go unless another collection still holds it. Static counters shared
// by the member classes show when that happens; the fixture resets them before each test and
// expects no live instance afterwards. Lookups report a miss by returning the NOOBJECT sentinel.
template <class C> C *make();
template <> List *make<List>() { return new List; }
template <> Array *make<Array>() { return new Array(0, 0, 0); }

// The class test must come first: && stops there for other classes, so the cast is reached only
// for an Item.
int idIs(const Object &o, void *arg) {
  return o.isA(Item::aRunTimeClass) && static_cast<const Item &>(o).id == *static_cast<int *>(arg);
}

int never(const Object &, void *) {
  ADD_FAILURE() << "test called on an empty collection";
  return 0;
}

// Casts without checking the class, so it may only be used where forEach hands over nothing but
// Items.
void appendId(Object &o, void *arg) {
  *static_cast<std::string *>(arg) += std::to_string(static_cast<Item &>(o).id);
}

template <class C> class CollectionContract : public ::testing::Test {
protected:
  void SetUp() override { resetCounts(); }
  // Runs after the test body's locals are gone, so probes and collections no longer count and
  // anything still alive was leaked.
  void TearDown() override { EXPECT_EQ(0, Counted::alive) << "a member leaked"; }
};

} // namespace

using CollectionTypes = ::testing::Types<List, Array>;
TYPED_TEST_SUITE(CollectionContract, CollectionTypes);

TYPED_TEST(CollectionContract, EmptyCollectionFindsNothing) {
  std::unique_ptr<Collection> c(make<TypeParam>());
  Item probe(1);
  EXPECT_EQ(0, c->count());
  EXPECT_EQ(&NOOBJECT, &c->findMember(probe));
  // The qualified name bypasses virtual dispatch and runs the base class's generic walk instead of
  // the collection's own lookup.
  EXPECT_EQ(&NOOBJECT, &c->Collection::findMember(probe));
  EXPECT_EQ(0, c->hasMember(probe));
  EXPECT_EQ(&NOOBJECT, &c->firstThat(never, nullptr));
  std::string seen;
  c->forEach(appendId, &seen);
  EXPECT_EQ("", seen);
  // Declared after c, so the iterator is destroyed before the collection it walks.
  std::unique_ptr<CollectionIterator> it(c->newIterator());
  EXPECT_FALSE(it->more());
  EXPECT_EQ(&NOOBJECT, &it->current());
}

TYPED_TEST(CollectionContract, MemberTestComparesOnlyWithinTheClass) {
  std::unique_ptr<Collection> c(make<TypeParam>());
  // Same id as the Item and added ahead of it, so a lookup that ignored the class would show up in
  // OtherItem::equalCalls.
  OtherItem *other = new OtherItem(1);
  Item *item = new Item(1, 'a');
  c->add(*other);
  c->add(*item);

  Item probe(1);
  // Both the collection's own lookup and the generic walk pass over the
  // OtherItem without asking it, and find the Item by value.
  EXPECT_EQ(item, &c->findMember(probe));
  EXPECT_EQ(0, OtherItem::equalCalls);
  EXPECT_EQ(item, &c->Collection::findMember(probe));
  EXPECT_EQ(1, c->hasMember(probe));
  EXPECT_EQ(0, OtherItem::equalCalls);

  c->remove(probe); // removes the Item, not the OtherItem
  EXPECT_EQ(0, OtherItem::equalCalls);
  EXPECT_EQ(1, c->count());
  EXPECT_EQ(0, c->hasMember(probe));
  // This probe is a different object, so a match needs OtherItem::isEqual; the checks for zero
  // calls therefore come earlier.
  EXPECT_EQ(1, c->hasMember(OtherItem(1)));

  SubItem sub(1); // answers as an Item, so it is a probe of that class too
  c->add(*new Item(1, 'b'));
  EXPECT_EQ(1, c->hasMember(sub));
}

TYPED_TEST(CollectionContract, IdentityClassesMatchOnlyThemselves) {
  std::unique_ptr<Collection> c(make<TypeParam>());
  PlainItem *a = new PlainItem(1);
  c->add(*a);
  PlainItem twin(1);
  EXPECT_EQ(0, c->hasMember(twin));
  EXPECT_EQ(&NOOBJECT, &c->findMember(twin));
  // twin has the same class and id but is another object, so nothing matches and the count stays
  // at 1.
  c->remove(twin);
  EXPECT_EQ(1, c->count());
  EXPECT_EQ(a, &c->findMember(*a));
  EXPECT_EQ(1, c->hasMember(*a));
  // NOOBJECT is also the result of a failed lookup, yet probing with it must not count as a hit.
  EXPECT_EQ(0, c->hasMember(NOOBJECT));
}

TYPED_TEST(CollectionContract, SharedMemberLivesUntilTheLastCollectionLetsGo) {
  std::unique_ptr<Collection> first(make<TypeParam>());
  std::unique_ptr<Collection> second(make<TypeParam>());
  Item *shared = new Item(1);
  first->add(*shared);
  first->add(*new Item(2));
  second->add(*shared);
  EXPECT_EQ(2, shared->references());

  first->remove(*shared);
  // Item 1 survives through second and item 2 through first, which makes two.
  EXPECT_EQ(2, Counted::alive);
  EXPECT_EQ(1, second->hasMember(Item(1)));

  first.reset(); // deletes item 2 only
  EXPECT_EQ(1, Counted::alive);
  EXPECT_EQ(1, shared->references());

  // The last holder lets go, so the member is deleted during this call and shared dangles; only
  // the counter may be read afterwards.
  second->remove(*shared);
  EXPECT_EQ(0, Counted::alive);
}

TYPED_TEST(CollectionContract, DestructionDeletesOnlyUnsharedMembers) {
  // Lives outside the inner block, so it outlasts c and keeps items 2 and 4 while 1, 3 and 5 are
  // deleted.
  List keeper;
  {
    std::unique_ptr<Collection> c(make<TypeParam>());
    for (int i = 1; i <= 5; i++) {
      Item *item = new Item(i);
      c->add(*item);
      if (i % 2 == 0)
        keeper.add(*item);
    }
  }
  // Both counters are read before the temporary Items below, whose destruction would raise
  // destroyed.
  EXPECT_EQ(2, Counted::alive);
  EXPECT_EQ(3, Counted::destroyed);
  EXPECT_EQ(1, keeper.hasMember(Item(2)));
  EXPECT_EQ(1, keeper.hasMember(Item(4)));
}

TYPED_TEST(CollectionContract, FirstThatAndForEachGoInDepth) {
  // outer: [ item 1, inner [ item 2, item 5, item 3 ], item 5, item 4 ]
  std::unique_ptr<Collection> outer(make<TypeParam>());
  Collection *inner = make<TypeParam>();
  Item *deepFive = new Item(5, 'd');
  outer->add(*new Item(1));
  inner->add(*new Item(2));
  inner->add(*deepFive);
  inner->add(*new Item(3));
  // From here outer owns inner, so destroying outer also releases the nested items.
  outer->add(*inner);
  outer->add(*new Item(5, 't'));
  outer->add(*new Item(4));

  struct Case {
    int id;
    char tag; // 0: NOOBJECT
  } cases[] = {{1, ' '}, {5, 'd'}, {3, ' '}, {4, ' '}, {9, 0}};
  for (const Case &k : cases) {
    SCOPED_TRACE(k.id);
    int id = k.id;
    // The nested 5 tagged 'd' is reached before the top-level 5 tagged 't', because inner is
    // searched at its own position.
    Object &hit = outer->firstThat(idIs, &id);
    if (k.tag == 0) {
      EXPECT_EQ(&NOOBJECT, &hit);
      continue;
    }
    ASSERT_TRUE(hit.isA(Item::aRunTimeClass));
    EXPECT_EQ(k.id, static_cast<Item &>(hit).id);
    EXPECT_EQ(k.tag, static_cast<Item &>(hit).tag);
  }
  EXPECT_EQ(deepFive, &outer->firstThat(idIs, &cases[1].id));

  std::string seen;
  outer->forEach(appendId, &seen);
  // Item 1, then inner's 2, 5 and 3, then 5 and 4; inner itself is never passed to appendId, whose
  // cast would be invalid for it.
  EXPECT_EQ("125354", seen);
}
