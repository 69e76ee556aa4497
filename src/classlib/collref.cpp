// The reference count of collection members.
#include "classlib/collect.h"

#include <cstdio>
#include <cstdlib>

void Collection::incRef(Object &obj) { obj.refCount++; }

void Collection::decRef(Object &obj) {
  // Checked in every build: decrementing the sentinel would go on silently.
  if (&obj == &NOOBJECT) {
    std::fputs("Assertion failed: &obj != &NOOBJECT (Collection::decRef)\n", stderr);
    std::abort();
  }
  if (--obj.refCount == 0)
    delete &obj;
}
