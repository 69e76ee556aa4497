// Drives an iterator with a string of steps and writes what each step
// returned: the member's id, or '.' for NOOBJECT.
//   f first()  l last()  + ++it  - --it  c current()  p it++  m it--
#pragma once

#include "classlib/collect.h"
#include "classlib/items.h"
#include "classlib/list.h"

#include <string>

inline char idOf(const Object &o) {
  if (&o == &NOOBJECT)
    return '.';
  return static_cast<char>('0' + static_cast<const Item &>(o).id);
}

inline std::string walk(CollectionIterator &it, const char *steps) {
  std::string out;
  ListIterator *list = dynamic_cast<ListIterator *>(&it); // p and m are list-only
  for (const char *s = steps; *s != '\0'; s++) {
    switch (*s) {
    case 'f': out += idOf(it.first()); break;
    case 'l': out += idOf(it.last()); break;
    case '+': out += idOf(++it); break;
    case '-': out += idOf(--it); break;
    case 'c': out += idOf(it.current()); break;
    case 'p': out += list != nullptr ? idOf((*list)++) : '?'; break;
    case 'm': out += list != nullptr ? idOf((*list)--) : '?'; break;
    default: out += '?';
    }
  }
  return out;
}

// The members in iteration order, each id followed by its tag when it has one.
inline std::string members(const Collection &c) {
  std::string out;
  CollectionIterator *it = c.newIterator();
  for (; it->more(); ++*it) {
    const Item &item = static_cast<const Item &>(it->current());
    out += idOf(item);
    if (item.tag != ' ')
      out += item.tag;
  }
  delete it;
  return out;
}
