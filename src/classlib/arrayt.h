// ArrayT<T>: a growable array of values, sorted and searched with a
// caller-given comparison of two element addresses.
//
// Invariants: 1 <= capacity; 0 <= count <= capacity; every slot, used or not,
// holds a constructed T (the slots come from array new). Growth for an index n
// that has no slot: capacity 2 when n is 1, else n + n/2.
#pragma once

#include <algorithm>
#include <cassert>
#include <cstdlib>
#include <type_traits>
#include <utility>

template <class T> class ArrayT {
public:
  using Compare = int (*)(const void *, const void *);

  explicit ArrayT(int n) : cap(n > 0 ? n : 1), items(new T[cap]) {}
  ~ArrayT() { delete[] items; }

  ArrayT(const ArrayT &) = delete;
  ArrayT &operator=(const ArrayT &) = delete;

  void add(T value) {
    reallocate(used);
    items[used] = std::move(value);
    used++;
  }

  // The position is clamped to 0..count; the values from it upward move up one.
  void insert(int pos, T value) {
    if (pos < 0)
      pos = 0;
    if (pos > used)
      pos = used;
    reallocate(used);
    for (int i = used; i > pos; i--)
      items[i] = std::move(items[i - 1]);
    items[pos] = std::move(value);
    used++;
  }

  // Writable access grows the array to hold index i and raises the count to
  // i + 1 when i is not below it: the slots passed over keep default values.
  T &operator[](int i) {
    assert(i >= 0 && "ArrayT index must not be negative");
    reallocate(i);
    if (i >= used)
      used = i + 1;
    return items[i];
  }

  // No check: i must be below the capacity.
  const T &operator[](int i) const { return items[i]; }

  int count() const { return used; }

  // Sorts the used slots with f and keeps f for find(); returns the previous one.
  Compare sort(Compare f) {
    Compare old = comparison;
    comparison = f;
    if constexpr (std::is_trivially_copyable_v<T>) {
      std::qsort(items, used, sizeof(T), f);
    } else {
      // qsort moves elements as raw bytes, which is only sound for trivially
      // copyable types; others are sorted with the same ordering by assignment.
      std::sort(items, items + used, [f](const T &a, const T &b) { return f(&a, &b) < 0; });
    }
    return old;
  }

  // Binary search with the comparison of the last sort(): the index of a
  // matching slot, or count() when none matches or nothing was sorted yet.
  int find(T value) const {
    if (comparison == nullptr || used == 0)
      return used;
    const void *hit = std::bsearch(&value, items, used, sizeof(T), comparison);
    if (hit == nullptr)
      return used;
    return static_cast<int>(static_cast<const T *>(hit) - items);
  }

  // Makes sure slot n exists.
  void reallocate(int n) {
    if (n < cap)
      return;
    int fresh = n == 1 ? 2 : n + n / 2;
    T *slots = new T[fresh];
    for (int i = 0; i < used; i++)
      slots[i] = std::move(items[i]);
    delete[] items;
    items = slots;
    cap = fresh;
  }

  int capacity() const { return cap; }

private:
  int cap; // number of slots
  T *items;
  int used = 0;
  Compare comparison = nullptr;
};
