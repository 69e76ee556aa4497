// Arena: bump allocation from blocks that are all freed together, for the
// many small records of one short-lived structure (a map's entries, the
// articles of an opened group). Nothing is freed one by one, so building and
// dropping such a structure costs a few large allocations instead of one per
// record, and records made one after another lie side by side in memory.
#pragma once

#include "classlib/bigblock.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>

class Arena {
public:
  Arena() = default;
  ~Arena() {
    while (blocks != nullptr) {
      Block *previous = blocks->previous;
      freeBlock(blocks, blocks->size);
      blocks = previous;
    }
  }
  Arena(const Arena &) = delete;
  Arena &operator=(const Arena &) = delete;

  // `bytes` bytes aligned to `align` (a power of two, at most that of
  // std::max_align_t).
  void *allocate(std::size_t bytes, std::size_t align) {
    std::size_t pad =
        (align - (reinterpret_cast<std::uintptr_t>(next) & (align - 1))) & (align - 1);
    if (next == nullptr || pad + bytes > static_cast<std::size_t>(end - next)) {
      newBlock(bytes);
      pad = 0;
    }
    char *p = next + pad;
    next = p + bytes;
    return p;
  }

  // A copy of the first `length` characters of `text`, NUL-terminated.
  char *copyText(const char *text, std::size_t length) {
    char *copy = static_cast<char *>(allocate(length + 1, 1));
    std::memcpy(copy, text, length);
    copy[length] = '\0';
    return copy;
  }

private:
  // Blocks grow from FIRST_BLOCK to MAX_BLOCK bytes (the last ones in huge
  // pages, see classlib/bigblock.h); a larger request gets a block of its own.
  static constexpr std::size_t FIRST_BLOCK = 1024;
  static constexpr std::size_t MAX_BLOCK = std::size_t(2) << 20;

  struct alignas(std::max_align_t) Block {
    Block *previous;
    std::size_t size;
  };

  void newBlock(std::size_t bytes) {
    std::size_t size = blockSize;
    if (blockSize < MAX_BLOCK)
      blockSize *= 2;
    if (size < sizeof(Block) + bytes)
      size = sizeof(Block) + bytes;
    Block *b = static_cast<Block *>(allocateBlock(size));
    b->previous = blocks;
    b->size = size;
    blocks = b;
    next = reinterpret_cast<char *>(b) + sizeof(Block);
    end = reinterpret_cast<char *>(b) + size;
  }

  Block *blocks = nullptr;
  char *next = nullptr;
  char *end = nullptr;
  std::size_t blockSize = FIRST_BLOCK;
};
