// Test members for the collections: classes that count their instances and
// the isEqual calls made on them.
#pragma once

#include "classlib/collect.h"
#include "classlib/counted.h"

#include <cstdio>

// Compares by id, so a fresh Item with the same id finds a member.
struct Item : Object, Counted {
  static int equalCalls;
  explicit Item(int i, char t = ' ') : Counted(i), tag(t) {}

  int isA(const RunTimeClass &c) const override { return &c == &aRunTimeClass; }
  const RunTimeClass &runTimeClass() const override { return aRunTimeClass; }
  int isEqual(const Object &o) const override {
    equalCalls++;
    return static_cast<const Item &>(o).id == id;
  }
  const char *format(char *buf) const override {
    std::snprintf(buf, 80, "item %d", id);
    return buf;
  }

  char tag; // tells equal Items apart
  static inline const RunTimeClass aRunTimeClass{};
};
inline int Item::equalCalls = 0;

// Same id, same comparison, but another class.
struct OtherItem : Object, Counted {
  static int equalCalls;
  explicit OtherItem(int i) : Counted(i) {}
  int isA(const RunTimeClass &c) const override { return &c == &aRunTimeClass; }
  const RunTimeClass &runTimeClass() const override { return aRunTimeClass; }
  int isEqual(const Object &o) const override {
    equalCalls++;
    return static_cast<const OtherItem &>(o).id == id;
  }
  static inline const RunTimeClass aRunTimeClass{};
};
inline int OtherItem::equalCalls = 0;

// Keeps Object's identity comparison.
struct PlainItem : Object, Counted {
  explicit PlainItem(int i) : Counted(i) {}
  int isA(const RunTimeClass &c) const override { return &c == &aRunTimeClass; }
  const RunTimeClass &runTimeClass() const override { return aRunTimeClass; }
  static inline const RunTimeClass aRunTimeClass{};
};

// Does not override the pair, so it answers as an Item.
struct SubItem : Item {
  using Item::Item;
};

// Overrides the pair: a class of its own.
struct OwnSubItem : Item {
  using Item::Item;
  int isA(const RunTimeClass &c) const override { return &c == &aRunTimeClass; }
  const RunTimeClass &runTimeClass() const override { return aRunTimeClass; }
  static inline const RunTimeClass aRunTimeClass{};
};

inline void resetCounts() {
  Counted::reset();
  Item::equalCalls = 0;
  OtherItem::equalCalls = 0;
}
