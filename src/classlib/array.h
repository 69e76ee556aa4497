// Array: a growable array of Object references with positional access from a
// lower bound and in-place sorting; ArrayIterator walks it by index.
//
// Invariants: 0 <= count <= capacity; slots 0 to count-1 hold the members in
// order, each holding one reference. Growth when slot n is missing: with a
// delta, the next multiple of delta above n; without, n + n/2, and 2 for n of
// 0 or 1 (so a full array of 8 grows to 12, 18, 27, 40, ...).
#pragma once

#include "classlib/collect.h"

class Array : public Collection {
public:
  // A negative delta is taken as 0 (growth by half), a negative capacity as 0.
  Array(int capacity, int lowerBound = 0, int delta = 0);
  ~Array() override;
  Array(const Array &) = delete;
  Array &operator=(const Array &) = delete;

  int isA(const RunTimeClass &c) const override;
  const RunTimeClass &runTimeClass() const override;
  void forEach(void (*action)(Object &, void *), void *arg) override;
  void add(Object &obj) override; // appends
  // Takes out the first matching member; the later ones move down, in order.
  void remove(Object &obj) override;
  int count() const override;
  CollectionIterator *newIterator() const override;
  Object &findMember(const Object &obj) const override;

  // The member at index i (numbered from the lower bound), NOOBJECT outside.
  Object &operator[](int i) const;
  // Sorts with qsort when there are two members or more; the order of members
  // that compare equal is not kept.
  void sort(int (*compare)(const Object &, const Object &));
  // Makes sure slot n exists.
  void reallocate(int n);

  int capacity() const { return slots; }
  int lowerBound() const { return lower; }

  static const RunTimeClass aRunTimeClass;

private:
  friend class ArrayIterator;
  int slots;    // capacity
  int used = 0; // count
  int delta;    // growth step, 0 for growth by half
  int lower;    // index of the first member
  Object **items;
};

// Holds an index, so it stays usable while the array grows or shrinks; there
// is no wrap-around: it moves beyond either end and steps back in.
class ArrayIterator : public CollectionIterator {
public:
  // On the last member when fromLast is non-zero, else on the first.
  explicit ArrayIterator(const Array &a, int fromLast = 0);

  Object &current() const override;
  Object &operator--() override;
  Object &operator++() override;
  Object &first() override;
  Object &last() override;
  int more() const override;

private:
  const Array &array;
  int index; // in the array's own numbering
};
