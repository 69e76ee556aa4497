// Shared, reference-counted, immutable texts (subjects and authors) and the
// set that interns them while one index file is read.
#pragma once

#include "classlib/arrayt.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// A handle of one pointer to a counted text. Copies share the text; the last
// handle to go frees it. A default handle shares the one process-wide empty
// text. The characters never change after construction.
class Header {
public:
  // Count, length and characters in one block; the characters (with their
  // terminator) follow the Rep itself.
  struct Rep {
    int count;
    std::size_t length;

    // Allocates room for a text of `length` characters plus the terminator.
    static void *operator new(std::size_t size, int length);
    static void operator delete(void *p);

    char *chars() { return reinterpret_cast<char *>(this + 1); }
    const char *chars() const { return reinterpret_cast<const char *>(this + 1); }
  };

  Header();
  explicit Header(const char *text);
  // The first `length` characters of `text`; the text stops early at a NUL.
  Header(const char *text, std::size_t length);
  Header(const Header &other);
  ~Header();
  Header &operator=(const Header &other);

  const char *text() const { return rep->chars(); }
  operator const char *() const { return rep->chars(); }
  std::size_t length() const { return rep->length; }

  // True when both handles share one text object (not merely equal texts).
  bool shares(const Header &other) const { return rep == other.rep; }
  // Number of handles sharing this text, the empty text's own share included.
  int shareCount() const { return rep->count; }

protected:
  Rep *rep;

private:
  static Rep *emptyRep();
  static Rep *makeRep(const char *text, std::size_t length);
  void release();
};

// Interning table of texts: entries are distinct, numbered from 0 in order of
// first appearance. A hash index from text to entry number sits beside the
// numbered entries so that `search` costs one probe, however many texts the
// index file brings.
class HeaderSet : public ArrayT<Header> {
public:
  explicit HeaderSet(int capacity);
  HeaderSet(const HeaderSet &) = delete;
  HeaderSet &operator=(const HeaderSet &) = delete;

  // The entry equal to `text` (exact, case-sensitive comparison), appended as
  // the next number when there is none; returns a shared copy.
  Header search(const char *text);
  Header search(const char *text, std::size_t length);

  // Entry `n`, or the empty text when `n` names no entry.
  Header entry(long n) const;

private:
  // Open addressing with linear probing over entry numbers: a power-of-two
  // number of slots, at most half of them used. The stored hash spares most
  // comparisons of texts.
  struct Slot {
    std::uint32_t hash;
    std::int32_t entry; // -1: empty
  };
  static std::uint32_t textHash(const char *text, std::size_t length);
  void grow();
  void place(std::uint32_t hash, int entry);

  std::vector<Slot> slots;
};
