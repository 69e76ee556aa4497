// Collection's generic operations, written against newIterator().
#include "classlib/collect.h"

#include <memory>

// Searches and visits the members of a collection through the heap iterator that newIterator()
// returns, held in a unique_ptr so that an early return frees it too.
CollectionIterator::~CollectionIterator() = default;

Object &Collection::findMember(const Object &obj) const {
  std::unique_ptr<CollectionIterator> it(newIterator());
  for (; it->more(); ++*it) {
    Object &member = it->current();
    if (isMatch(member, obj))
      return member;
  }
  return NOOBJECT;
}

int Collection::hasMember(const Object &obj) const {
  std::unique_ptr<CollectionIterator> it(newIterator());
  for (; it->more(); ++*it)
    if (isMatch(it->current(), obj))
      return 1;
  return 0;
}

Object &Collection::firstThat(int (*test)(const Object &, void *), void *arg) const {
  std::unique_ptr<CollectionIterator> it(newIterator());
  for (; it->more(); ++*it) {
    Object &hit = it->current().firstThat(test, arg);
    // A nested collection in which nothing passes the test yields NOOBJECT, so the walk goes on to
    // the next member.
    if (!isMatch(hit, NOOBJECT))
      return hit;
  }
  return NOOBJECT;
}

void Collection::forEach(void (*action)(Object &, void *), void *arg) {
  std::unique_ptr<CollectionIterator> it(newIterator());
  for (; it->more(); ++*it)
    it->current().forEach(action, arg);
}
