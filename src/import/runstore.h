// What an import run keeps per article, in flat memory: a few large blocks
// and arrays instead of a heap allocation per text and per table entry, so
// that a run over hundreds of thousands of articles stays small and ends
// without freeing each piece.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

// Bytes kept for the whole run: a text put here stays at its address until
// the store goes. Texts are packed into blocks, 64 kB at first and growing
// to 1 MB, so that a small run stays small; a text of a quarter block or
// more gets a block of its own.
class TextStore {
public:
  std::string_view keep(std::string_view text);

private:
  static constexpr size_t FIRST_BLOCK = size_t(64) << 10, LAST_BLOCK = size_t(1) << 20;
  size_t block_ = FIRST_BLOCK; // the size of the next block
  std::vector<std::unique_ptr<char[]>> blocks_;
  char *free_ = nullptr;
  size_t left_ = 0;
};

// Every Message-ID the day files hold, numbered from 0 in order of arrival,
// with the day-file place of its copy. The texts live in a TextStore; the
// lookup is an open-addressing table of numbers.
class MessageIds {
public:
  struct Filed {
    int32_t offset;
    uint32_t expires;
  };
  static constexpr uint32_t NONE = UINT32_MAX;

  // The hash the table files id under, for callers that work it out
  // ahead (on another thread, or to prefetch).
  static uint32_t hashOf(std::string_view id);
  // The number of id, or NONE.
  uint32_t find(std::string_view id) const { return find(id, hashOf(id)); }
  uint32_t find(std::string_view id, uint32_t hash) const;
  // Adds id unless it is there; its number either way.
  uint32_t add(std::string_view id, Filed filed) { return add(id, hashOf(id), filed); }
  uint32_t add(std::string_view id, uint32_t hash, Filed filed);
  // Starts loading the part of the table where an id of this hash is
  // looked for, so that a lookup a little later finds it in the cache.
  void prefetch(uint32_t hash) const {
    if (!slots_.empty())
      __builtin_prefetch(&slots_[hash & (slots_.size() - 1)]);
  }
  std::string_view id(uint32_t n) const { return entry(n).id; }
  const Filed &filed(uint32_t n) const { return entry(n).filed; }
  size_t size() const { return count_; }

private:
  struct Entry {
    std::string_view id;
    Filed filed;
  };
  // An entry number + 1 (0: empty) and its id's hash, which spares most
  // probes a look at the text.
  struct Slot {
    uint32_t entry;
    uint32_t hash;
  };
  // The slot that holds id's number, or the empty one where it would go.
  size_t slotOf(std::string_view id, uint32_t hash) const;
  void grow();

  TextStore texts_;
  // The entries in blocks of a fixed size: growing never copies them, so
  // the table never holds two copies while it grows.
  static constexpr unsigned BLOCK_BITS = 12;
  const Entry &entry(uint32_t n) const {
    return blocks_[n >> BLOCK_BITS][n & ((1u << BLOCK_BITS) - 1)];
  }
  std::vector<std::unique_ptr<Entry[]>> blocks_;
  size_t count_ = 0;
  std::vector<Slot> slots_;
};

// A set of small numbers (MessageIds numbers), open addressing.
class NumberSet {
public:
  bool contains(uint32_t n) const;
  // false when n was there already.
  bool insert(uint32_t n);

private:
  size_t slotOf(uint32_t n) const;
  std::vector<uint32_t> slots_; // n + 1; 0 = empty
  size_t count_ = 0;
};
