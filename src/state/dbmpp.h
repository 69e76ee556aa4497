// A small persistent map from byte strings to byte strings: fixed 2048-byte
// blocks in "<name>.pag", routed to by a binary tree of key bits kept in "<name>.dir".
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

class DbmIterator;

// A byte string passed by value. The bytes are not owned. Keys and values
// hold at most 255 bytes; callers with longer texts must refuse them before
// building a Datum, because the size is an 8-bit number.
struct Datum {
  static constexpr size_t MAX_SIZE = 255;

  const char *data;
  unsigned char size;

  Datum() : data(nullptr), size(0) {}
  Datum(const void *bytes, unsigned char n) : data(static_cast<const char *>(bytes)), size(n) {}
  // A length-prefixed string in place: the byte at p is the size, the bytes follow.
  explicit Datum(const void *p);
};

// Bit i of a key is bit (i & 7) of byte (i >> 3), bit 0 being the least
// significant; bits at or beyond 8 * size are 0. Returns non-zero when set.
int getBit(const Datum &key, int i);

// The lowest-numbered bit in which a and b differ, or -1 when they are equal
// up to trailing zero bytes (no bit tells them apart).
int diffBit(const Datum &a, const Datum &b);

class Dbm {
public:
  static constexpr int BLOCK_SIZE = 2048;
  static constexpr int ENTRY_BYTES = BLOCK_SIZE - 2;
  static constexpr int CACHE_SLOTS = 16;
  // Block numbers and bit indices are 15-bit, the block count a signed 16-bit number.
  static constexpr int MAX_BLOCKS = 32767;

  static const char dirExt[];
  static const char pagExt[];

  // One unit of the ".pag" file: a little-endian 16-bit count of entry bytes,
  // then the entries packed back to back (key length, key, value length, value).
  struct Block {
    unsigned char bytes[BLOCK_SIZE];

    int used() const { return bytes[0] | bytes[1] << 8; }
    void setUsed(int n);
    unsigned char *entries() { return bytes + 2; }
    const unsigned char *entries() const { return bytes + 2; }

    void clear();
    // The entry whose key has the same length and bytes, or null.
    unsigned char *search(Datum key);
    // Appends the entry when it fits; returns 0 and changes nothing when not.
    int insert(Datum key, Datum value);
    // Closes up the entries after the one at entry.
    void remove(unsigned char *entry);
    // Cuts `used` back to the last whole entry (to 0 when `used` itself is
    // past the entry area), so that a damaged block read from the file is
    // never walked past its end. Returns 1 if it was sound.
    int repair();
    // Whether the entries tile `used` exactly.
    int sound() const;
    // The size of the entry at entry offset pos, or 0 when no whole entry
    // starts there (pos at or past `used`, or a length reaching past it).
    int entrySizeAt(int pos) const;
  };

  // A node of the routing tree. A leaf carries a block number in `value`;
  // an internal node (both children present) carries the key bit it tests.
  struct Node {
    Node *parent = nullptr;
    Node *left = nullptr;  // bit clear
    Node *right = nullptr; // bit set
    unsigned value : 15;
    unsigned internal : 1;

    Node() : value(0), internal(0) {}
  };

  struct Tree {
    Node *root = nullptr;

    Node *findNodeByKey(const Datum &key) const;
    Node *addLeft(Node *parent, short block);
    Node *addRight(Node *parent, short block);
    // Rebuilds the tree (with parent links) from the pre-order words of a
    // ".dir" file. Refuses, leaving root null, a tree that is cut short,
    // has words left over, or names a block outside 0 to blockCount - 1 or
    // one block twice.
    int readTree(const unsigned char *words, size_t count, int blockCount);
    // Appends the pre-order words, the top bit set for nodes with two children.
    void writeTree(std::vector<unsigned char> &out) const;
    void deleteTree();
  };

  struct BlockCache {
    Block *block = nullptr;
    unsigned char dirty = 0;
  };

  Dbm();
  ~Dbm();
  Dbm(const Dbm &) = delete;
  Dbm &operator=(const Dbm &) = delete;

  // Creates or truncates "<name>.pag" with one empty block; 0 if it cannot.
  // The ".dir" file is written at close.
  int create(const char *name);
  // Opens an existing pair; 0 if either file cannot be opened or they do not
  // hold a sound store (a short or malformed ".dir", a tree that does not fit
  // the block count, a ".pag" shorter than the count, a broken free list).
  int open(const char *name);
  // Writes back the cached blocks and then the ".dir" file (through a
  // temporary file renamed into place). Nothing when not open.
  void close();

  // Inserts or replaces. Returns 0 when nothing could be stored: not open,
  // the store has reached MAX_BLOCKS, no bit separates the key from the
  // keys of its full block, or a write failed. A replaced value survives a
  // failed store.
  int store(Datum key, Datum value);
  // 1 and value pointing at the stored bytes (valid until the next operation
  // on the store), or 0 with value unchanged.
  int fetch(Datum key, Datum &value);
  // 0 when the key was absent.
  int remove(Datum key);

  int isOpen() const { return tree.root != nullptr; }

  // Checks every invariant listed at the top of dbmpp.cpp against the
  // memory state and the blocks (reading them from the file where they are
  // not cached). Returns 1, or 0 with a description in problem. Slow: for
  // tests and debugging.
  int verify(std::string &problem) const;

private:
  friend class DbmIterator;

  Block *newBlock(short &n);
  void freeBlock(short n);
  Block *readBlock(short n);
  int writeBlock(short n, Block *b);
  int readFreeLink(short n, short &next);
  int canGrow() const { return freeList != -1 || blockCount < MAX_BLOCKS; }
  int split(Node *leaf, Block *full, const Datum &key);
  int checkFreeList(std::vector<unsigned char> &isLeaf);
  void dropCache();

  std::string fileName;
  int pagFile = -1;
  short blockCount = 0;
  short freeList = -1;
  Tree tree;
  BlockCache cache[CACHE_SLOTS];
  std::unique_ptr<Block> scratch;
  std::unique_ptr<Block> fresh;
};

// Checks of programmer errors, active in debug builds (the tests).
#ifndef NDEBUG
#define DBM_ASSERT(cond, msg) ((cond) ? (void)0 : dbmAssertFailed(__FILE__, __LINE__, #cond, msg))
#else
#define DBM_ASSERT(cond, msg) ((void)0)
#endif
[[noreturn]] void dbmAssertFailed(const char *file, int line, const char *cond, const char *msg);
