// Shared, reference-counted, immutable texts (subjects and authors) and the
// set that interns them while one index file is read.
#pragma once

#include "classlib/arrayt.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// A handle of one pointer to a counted text. Copies share the text; the last
// handle to go frees it. A default handle shares the one process-wide empty
// text, which is never counted, so that handles of it can be made and
// dropped on several threads at once. The characters never change after
// construction.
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
  // A borrowed handle of the empty text (see borrow()).
  struct Borrowed {};
  explicit Header(Borrowed);
  explicit Header(const char *text);
  // The first `length` characters of `text`; the text stops early at a NUL.
  Header(const char *text, std::size_t length);
  Header(const Header &other);
  // Moving hands the text over without counting: the source is left with
  // the empty text (or, for an assignment, with the target's old text), so
  // that growing an array of handles never touches the texts themselves.
  Header(Header &&other) noexcept;
  ~Header();
  Header &operator=(const Header &other);
  Header &operator=(Header &&other) noexcept;

  const char *text() const { return rep->chars(); }
  operator const char *() const { return rep->chars(); }
  std::size_t length() const { return rep->length; }

  // Borrowing, for records that never outlive a counted handle of the same
  // text kept elsewhere (the articles of a Threads, whose text sets it
  // keeps): the handle then points at `owner`'s text without a share of its
  // own, so that making and dropping the records never touches the texts.
  // Only a borrowed handle may borrow again; it is never assigned to nor
  // destroyed, its storage simply goes. Copies of it count as usual.
  void borrow(const Header &owner) { rep = owner.rep; }

  // True when both handles share one text object (not merely equal texts).
  bool shares(const Header &other) const { return rep == other.rep; }
  // Number of handles sharing this text; 0 for the empty text, which is not
  // counted.
  int shareCount() const { return rep->count; }

protected:
  Rep *rep;

private:
  static Rep *emptyRep();
  static Rep *makeRep(const char *text, std::size_t length);
  void acquire() const;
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
  Header search(const char *text, std::size_t length) { return at(intern(text, length)); }
  // The same, giving the entry's number.
  int intern(const char *text, std::size_t length);

  // Entry `n`, or the empty text when `n` names no entry.
  Header entry(long n) const { return at(n); }
  // The entry itself, for a handle that borrows it.
  const Header &at(long n) const;

private:
  // Open addressing with linear probing over entry numbers: a power-of-two
  // number of slots, at most half of them used. The stored hash spares most
  // comparisons of texts.
  struct Slot {
    std::uint32_t hash;
    std::int32_t entry; // -1: empty
  };
  void grow();
  void place(std::uint32_t hash, int entry);

  std::vector<Slot> slots;
};
