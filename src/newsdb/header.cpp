// Shared counted texts and their interning set.
#include "newsdb/header.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "core/misc.h"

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

// The empty text lives for the whole process and is never counted: every
// default handle on every thread points at it, and a count that threads
// change at once could free it. Its storage is a static block, the Rep with
// its one terminating character after it.
namespace {
struct EmptyText {
  Header::Rep rep;
  char terminator;
};
EmptyText emptyText = {{0, 0}, '\0'};
} // namespace

Header::Rep *Header::emptyRep() { return &emptyText.rep; }

Header::Header() : rep(emptyRep()) {}

// The same handle as a default one: the empty text counts no shares.
Header::Header(Borrowed) : rep(emptyRep()) {}

Header::Header(const char *text) : Header(text, std::strlen(text)) {}

Header::Header(const char *text, std::size_t length) : rep(makeRep(text, strnlen(text, length))) {}

Header::Header(const Header &other) : rep(other.rep) { acquire(); }

Header::Header(Header &&other) noexcept : rep(emptyRep()) { std::swap(rep, other.rep); }

Header::~Header() { release(); }

Header &Header::operator=(const Header &other) {
  other.acquire(); // first, so that assigning a handle to itself keeps the text
  release();
  rep = other.rep;
  return *this;
}

Header &Header::operator=(Header &&other) noexcept {
  std::swap(rep, other.rep);
  return *this;
}

void Header::acquire() const {
  if (rep != emptyRep())
    ++rep->count;
}

void Header::release() {
  if (rep != emptyRep() && --rep->count == 0)
    delete rep;
}

HeaderSet::HeaderSet(int capacity) : ArrayT<Header>(capacity) {
  std::size_t n = 16;
  while (n < 2 * static_cast<std::size_t>(capacity > 0 ? capacity : 1))
    n *= 2;
  slots.assign(n, Slot{0, -1});
}

void HeaderSet::place(std::uint32_t hash, int entry) {
  std::size_t mask = slots.size() - 1;
  std::size_t i = hash & mask;
  while (slots[i].entry >= 0)
    i = (i + 1) & mask;
  slots[i] = Slot{hash, entry};
}

void HeaderSet::grow() {
  std::vector<Slot> old(slots.size() * 2, Slot{0, -1});
  old.swap(slots);
  for (const Slot &s : old)
    if (s.entry >= 0)
      place(s.hash, s.entry);
}

Header HeaderSet::search(const char *text) { return search(text, std::strlen(text)); }

int HeaderSet::intern(const char *text, std::size_t length) {
  length = strnlen(text, length);
  const ArrayT<Header> &entries = *this;
  std::uint32_t hash = quickHash(text, length);
  std::size_t mask = slots.size() - 1;
  for (std::size_t i = hash & mask; slots[i].entry >= 0; i = (i + 1) & mask) {
    if (slots[i].hash != hash)
      continue;
    const Header &e = entries[slots[i].entry];
    if (e.length() == length && std::memcmp(e.text(), text, length) == 0)
      return slots[i].entry;
  }
  int n = count();
  add(Header(text, length));
  if (2 * static_cast<std::size_t>(count()) > slots.size())
    grow();
  place(hash, n);
  return n;
}

const Header &HeaderSet::at(long n) const {
  static const Header empty;
  if (n < 0 || n >= count())
    return empty;
  return (*this)[static_cast<int>(n)];
}
