// Shared counted texts and their interning set.
#include "newsdb/header.h"

#include <cstdlib>
#include <cstring>
#include <new>

void *Header::Rep::operator new(std::size_t size, int length) {
  // Like the global allocator: on failure the installed handler runs (the
  // program's handler never returns); without one there is nothing to do.
  std::size_t bytes = size + static_cast<std::size_t>(length) + 1;
  for (;;) {
    if (void *p = std::malloc(bytes))
      return p;
    std::new_handler handler = std::get_new_handler();
    if (!handler)
      std::abort();
    handler();
  }
}

void Header::Rep::operator delete(void *p) { std::free(p); }

Header::Rep *Header::makeRep(const char *text, std::size_t length) {
  Rep *r = new (static_cast<int>(length)) Rep;
  r->count = 1;
  r->length = length;
  std::memcpy(r->chars(), text, length);
  r->chars()[length] = '\0';
  return r;
}

// Created on first use. The process keeps one share of its own, so the
// empty text outlives every handle, also those in other process-wide objects.
Header::Rep *Header::emptyRep() {
  static Rep *empty = makeRep("", 0);
  return empty;
}

Header::Header() : rep(emptyRep()) { ++rep->count; }

Header::Header(const char *text) : Header(text, std::strlen(text)) {}

Header::Header(const char *text, std::size_t length)
    : rep(makeRep(text, strnlen(text, length))) {}

Header::Header(const Header &other) : rep(other.rep) { ++rep->count; }

Header::~Header() { release(); }

Header &Header::operator=(const Header &other) {
  ++other.rep->count; // first, so that assigning a handle to itself keeps the text
  release();
  rep = other.rep;
  return *this;
}

void Header::release() {
  if (--rep->count == 0)
    delete rep;
}

HeaderSet::HeaderSet(int capacity) : ArrayT<Header>(capacity) {
  if (capacity > 0)
    byText.reserve(static_cast<std::size_t>(capacity));
}

Header HeaderSet::search(const char *text) { return search(text, std::strlen(text)); }

Header HeaderSet::search(const char *text, std::size_t length) {
  length = strnlen(text, length);
  auto found = byText.find(std::string_view(text, length));
  if (found != byText.end())
    return (*this)[found->second];
  Header h(text, length);
  int n = count();
  add(h);
  byText.emplace(std::string_view(h.text(), h.length()), n);
  return h;
}

Header HeaderSet::entry(long n) const {
  if (n < 0 || n >= count())
    return Header();
  return (*this)[static_cast<int>(n)];
}
