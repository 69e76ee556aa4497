// Array and ArrayIterator.
#include "classlib/array.h"

#include <cstdlib>

// Carries no data: its address is what identifies the class, and isA compares addresses.
const RunTimeClass Array::aRunTimeClass{};

// slots is declared before items, so the allocation sees the capacity already raised to 0 or more.
// With 0 slots, the first add makes room.
Array::Array(int capacity, int lowerBound, int step)
    : slots(capacity > 0 ? capacity : 0), delta(step > 0 ? step : 0), lower(lowerBound),
      items(new Object *[slots]) {}

Array::~Array() {
  for (int i = 0; i < used; i++)
    decRef(*items[i]);
  delete[] items;
}

int Array::isA(const RunTimeClass &c) const { return &c == &aRunTimeClass; }

const RunTimeClass &Array::runTimeClass() const { return aRunTimeClass; }

// Calls forEach on the members rather than the action itself, so a member that is a container can
// pass the action on to its own contents.
void Array::forEach(void (*action)(Object &, void *), void *arg) {
  for (int i = 0; i < used; i++)
    items[i]->forEach(action, arg);
}

void Array::add(Object &obj) {
  incRef(obj);
  // The new member goes into slot number used, so that slot must exist before the store.
  reallocate(used);
  items[used++] = &obj;
}

void Array::remove(Object &obj) {
  for (int i = 0; i < used; i++) {
    if (!isMatch(*items[i], obj))
      continue;
    // Kept because the shift overwrites the slot. Removing slot 1 of 4 lowers used to 3 and moves
    // slots 2 and 3 down to 1 and 2; the reference is given up last, when the array is consistent
    // again.
    Object *member = items[i];
    used--;
    for (int j = i; j < used; j++)
      items[j] = items[j + 1];
    decRef(*member);
    return;
  }
}

int Array::count() const { return used; }

// Allocated with new, so the caller has to delete it.
CollectionIterator *Array::newIterator() const { return new ArrayIterator(*this, 0); }

Object &Array::findMember(const Object &obj) const {
  for (int i = 0; i < used; i++)
    if (isMatch(*items[i], obj))
      return *items[i];
  return NOOBJECT;
}

// With a lower bound of 1 and three members, indexes 1 to 3 reach slots 0 to 2, while 0 and 4 give
// NOOBJECT. The iterator relies on this when it steps off either end.
Object &Array::operator[](int i) const {
  int slot = i - lower;
  if (slot < 0 || slot >= used)
    return NOOBJECT;
  return *items[slot];
}

// qsort passes only the two slot addresses, so the comparison of the sort in
// progress is kept here. A comparison that itself sorts another array gets
// its own value for that inner sort, and the outer one is put back after.
static int (*sortCompFunc)(const Object &, const Object &);

static int sortCompare(const void *a, const void *b) {
  return sortCompFunc(**static_cast<Object *const *>(a), **static_cast<Object *const *>(b));
}

void Array::sort(int (*compare)(const Object &, const Object &)) {
  if (used <= 1)
    return;
  int (*outer)(const Object &, const Object &) = sortCompFunc;
  sortCompFunc = compare;
  std::qsort(items, used, sizeof(Object *), sortCompare);
  sortCompFunc = outer;
}

void Array::reallocate(int n) {
  if (slots > n)
    return;
  int fresh;
  // With a delta of 5, n of 10 and n of 12 both give 15. Without a delta, n of 0 or 1 needs its
  // own case, since n + n/2 would not exceed n.
  if (delta != 0)
    fresh = n + delta - n % delta;
  else
    fresh = n <= 1 ? 2 : n + n / 2;
  Object **grown = new Object *[fresh];
  // Only pointers move, so the reference counts stay as they are.
  for (int i = 0; i < used; i++)
    grown[i] = items[i];
  delete[] items;
  items = grown;
  slots = fresh;
}

// On an empty array fromLast gives lower - 1, for which more() is 0.
ArrayIterator::ArrayIterator(const Array &a, int fromLast)
    : array(a), index(fromLast ? a.lower + a.used - 1 : a.lower) {}

Object &ArrayIterator::current() const { return array[index]; }

Object &ArrayIterator::operator--() { return array[--index]; }

Object &ArrayIterator::operator++() { return array[++index]; }

Object &ArrayIterator::first() {
  index = array.lower;
  return array[index];
}

Object &ArrayIterator::last() {
  index = array.lower + array.used - 1;
  return array[index];
}

int ArrayIterator::more() const {
  return array.lower <= index && index < array.lower + array.used;
}
