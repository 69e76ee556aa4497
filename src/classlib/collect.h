// Collection and CollectionIterator: the abstract container of Objects held by
// reference count, and the iterator every collection hands out.
//
// Ownership: every operation that puts an object into a collection calls
// incRef on it; taking it out, and the collection's end for each remaining
// member, calls decRef, which deletes the object when its count reaches 0.
// So members must live on the heap, and the last collection to let go of one
// deletes it. NOOBJECT is never a member.
#pragma once

#include "classlib/object.h"

class CollectionIterator;

class Collection : public Object {
public:
  // Slots 5 and 6, walking the members and asking each in turn, so nested
  // collections are searched and visited in depth.
  Object &firstThat(int (*test)(const Object &, void *), void *arg) const override;
  void forEach(void (*action)(Object &, void *), void *arg) override;

  virtual void add(Object &obj) = 0;
  // Takes out a member matching obj (isMatch); no match, no change.
  virtual void remove(Object &obj) = 0;
  virtual int count() const = 0;
  // A heap iterator on the first member; the caller deletes it. It must not
  // outlive the collection.
  virtual CollectionIterator *newIterator() const = 0;
  // The first member matching obj, else NOOBJECT.
  virtual Object &findMember(const Object &obj) const;
  virtual int hasMember(const Object &obj) const;

  static void incRef(Object &obj);
  // Releasing NOOBJECT is a programming error and stops the program.
  static void decRef(Object &obj);

  // The member test: the member is of the target's exact class, and then the
  // member's isEqual accepts the target. isEqual is never called across classes.
  static int isMatch(const Object &member, const Object &target) {
    return member.isA(target.runTimeClass()) && member.isEqual(target);
  }
};

class CollectionIterator {
public:
  virtual ~CollectionIterator();
  // The member under the iterator, NOOBJECT when off either end.
  virtual Object &current() const = 0;
  virtual Object &operator--() = 0;
  virtual Object &operator++() = 0;
  virtual Object &first() = 0;
  virtual Object &last() = 0;
  virtual int more() const = 0;
};
