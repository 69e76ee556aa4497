// Owning pointers for GMime's and glib's objects, used inside src/mime only:
// every reference taken is dropped on every path.
#pragma once

#include <gmime/gmime.h>

#include <memory>

namespace mimeptr {

struct Unref {
  void operator()(void *p) const {
    if (p)
      g_object_unref(p);
  }
};
struct Free {
  void operator()(void *p) const { g_free(p); }
};

// A GObject reference (GMimeStream, GMimeParser, GMimeMessage, GMimeFilter).
template <class T> using Object = std::unique_ptr<T, Unref>;
// A string allocated by glib.
using String = std::unique_ptr<char, Free>;

} // namespace mimeptr
