// The tree-indexed key/value store: block cache, block splits and merges, and
// the ".dir"/".pag" file formats.
//
// Invariants while a store is open (verify() checks all of them):
//  1. tree.root is non-null exactly while open; then pagFile >= 0 and
//     1 <= blockCount <= MAX_BLOCKS. Closed: pagFile == -1, blockCount == 0,
//     freeList == -1, no cached buffers.
//  2. Every node has either no children (a leaf) or two, whose parent is that
//     node; `internal` is set exactly on the nodes with two children.
//  3. The leaves name distinct blocks, all in 0 .. blockCount - 1.
//  4. From freeList, the links in bytes 2-3 of each free block form a chain of
//     distinct blocks in range, none named by a leaf, each with used == 0,
//     ending in -1. Blocks neither on a leaf nor on the chain are only lost
//     space (a damaged file may hold some); they are never handed out.
//  5. Every key in a leaf's block routes to that leaf; a block holds a key
//     at most once. Hence the bits tested on a path are distinct and are
//     bits that some key of length <= 255 can have (below 2040).
//  6. The entries of every block tile `used` exactly and used <= 2046.
//     Blocks read from the file are cut back to their last whole entry
//     (Block::repair), so no walk ever reads past `used`.
//  7. Cache slot n holds only block n, for n < min(blockCount, 16); the slot's
//     buffer is the current contents of the block, and the file copy is
//     older only while the slot is dirty (apart from the free-list link,
//     written to both). Blocks 16 and above live only in the file: scratch
//     is a transient copy, written through at once when changed.
//  8. The ".pag" file holds at least blockCount * 2048 bytes; every block
//     handed out by newBlock at the end of the file is written before the
//     operation returns.
//  9. During a split the new block's buffer is never the full block's
//     buffer: a recycled block 16 or above is built in `fresh` (its old bytes
//     are not needed, only its free-list link, which is read beforehand),
//     never in `scratch`, which holds the full block.
#include "state/dbmpp.h"

#include "core/misc.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>

const char Dbm::dirExt[] = ".dir";
const char Dbm::pagExt[] = ".pag";

void dbmAssertFailed(const char *file, int line, const char *cond, const char *msg) {
  std::fprintf(stderr, "%s:%d: store invariant broken (%s): %s\n", file, line, cond, msg);
  std::abort();
}

namespace {

const unsigned char bitMask[8] = {1, 2, 4, 8, 16, 32, 64, 128};

// The largest ".dir" file a sound store can have: the header and a tree of
// MAX_BLOCKS leaves.
const size_t maxDirBytes = 4 + 2 * (2 * Dbm::MAX_BLOCKS - 1);

int lowestBit(unsigned x) { return __builtin_ctz(x); }

int get16(const unsigned char *p) { return static_cast<short>(p[0] | p[1] << 8); }

void put16(unsigned char *p, int v) {
  p[0] = static_cast<unsigned char>(v & 0xff);
  p[1] = static_cast<unsigned char>((v >> 8) & 0xff);
}

off_t blockOffset(short n) { return static_cast<off_t>(n) * Dbm::BLOCK_SIZE; }

// Reads or writes exactly len bytes at off, going on after short transfers
// and interruptions. A read that meets the end of the file zero-fills the
// rest and fails.
int readAt(int fd, void *buf, size_t len, off_t off) {
  unsigned char *p = static_cast<unsigned char *>(buf);
  while (len > 0) {
    ssize_t got = ::pread(fd, p, len, off);
    if (got < 0 && errno == EINTR)
      continue;
    if (got <= 0) {
      std::memset(p, 0, len);
      return 0;
    }
    p += got;
    len -= static_cast<size_t>(got);
    off += got;
  }
  return 1;
}

int writeAt(int fd, const void *buf, size_t len, off_t off) {
  const unsigned char *p = static_cast<const unsigned char *>(buf);
  while (len > 0) {
    ssize_t put = ::pwrite(fd, p, len, off);
    if (put < 0 && errno == EINTR)
      continue;
    if (put <= 0)
      return 0;
    p += put;
    len -= static_cast<size_t>(put);
    off += put;
  }
  return 1;
}

int writeAll(int fd, const void *buf, size_t len) {
  const unsigned char *p = static_cast<const unsigned char *>(buf);
  while (len > 0) {
    ssize_t put = ::write(fd, p, len);
    if (put < 0 && errno == EINTR)
      continue;
    if (put <= 0)
      return 0;
    p += put;
    len -= static_cast<size_t>(put);
  }
  return 1;
}

// The size of the entry at pos, or 0 when it does not lie wholly inside the
// first `used` entry bytes (and inside the entry area, whatever `used` says).
int entrySize(const unsigned char *entries, int pos, int used) {
  if (used > Dbm::ENTRY_BYTES)
    used = Dbm::ENTRY_BYTES;
  if (pos < 0 || pos + 2 > used)
    return 0;
  int keyLen = entries[pos];
  if (pos + 1 + keyLen >= used)
    return 0;
  int size = keyLen + entries[pos + 1 + keyLen] + 2;
  return pos + size <= used ? size : 0;
}

Datum entryKey(const unsigned char *e) { return Datum(e + 1, e[0]); }
Datum entryValue(const unsigned char *e) { return Datum(e + 2 + e[0], e[1 + e[0]]); }

int sameKey(const Datum &a, const Datum &b) {
  return a.size == b.size && (a.size == 0 || std::memcmp(a.data, b.data, a.size) == 0);
}

// The caller's key or value may point into one of the store's buffers, which
// the operation is about to overwrite (a fetched value stored under another
// key, say); operations work on a copy.
struct Held {
  unsigned char bytes[255];
  Datum datum;
  explicit Held(const Datum &d) : datum(bytes, d.size) {
    if (d.size > 0)
      std::memcpy(bytes, d.data, d.size);
  }
};

// Whether any byte of d lies in block b.
int pointsInto(const Datum &d, const Dbm::Block &b) {
  std::less_equal<const char *> notAfter;
  const char *start = reinterpret_cast<const char *>(b.bytes);
  return d.size > 0 && notAfter(start, d.data + d.size - 1) &&
         notAfter(d.data, start + Dbm::BLOCK_SIZE - 1);
}

} // namespace

Datum::Datum(const void *p)
    : data(static_cast<const char *>(p) + 1), size(*static_cast<const unsigned char *>(p)) {}

int getBit(const Datum &key, int i) {
  if (i < 0 || (i >> 3) >= key.size)
    return 0;
  return static_cast<unsigned char>(key.data[i >> 3]) & bitMask[i & 7];
}

int diffBit(const Datum &a, const Datum &b) {
  int shared = a.size < b.size ? a.size : b.size;
  const unsigned char *pa = reinterpret_cast<const unsigned char *>(a.data);
  const unsigned char *pb = reinterpret_cast<const unsigned char *>(b.data);
  for (int i = 0; i < shared; ++i) {
    unsigned x = pa[i] ^ pb[i];
    if (x != 0)
      return 8 * i + lowestBit(x);
  }
  const Datum &longer = a.size > b.size ? a : b;
  const unsigned char *pl = reinterpret_cast<const unsigned char *>(longer.data);
  for (int i = shared; i < longer.size; ++i)
    if (pl[i] != 0)
      return 8 * i + lowestBit(pl[i]);
  return -1;
}

// ---- Blocks ----

void Dbm::Block::setUsed(int n) {
  DBM_ASSERT(n >= 0 && n <= ENTRY_BYTES, "used out of range");
  put16(bytes, n);
}

void Dbm::Block::clear() { std::memset(bytes, 0, sizeof bytes); }

unsigned char *Dbm::Block::search(Datum key) {
  int used = this->used();
  for (int pos = 0, size; (size = entrySize(entries(), pos, used)) != 0; pos += size) {
    unsigned char *e = entries() + pos;
    if (sameKey(entryKey(e), key))
      return e;
  }
  return nullptr;
}

int Dbm::Block::insert(Datum key, Datum value) {
  int used = this->used();
  int need = key.size + value.size + 2;
  if (need > ENTRY_BYTES - used)
    return 0;
  unsigned char *e = entries() + used;
  e[0] = key.size;
  if (key.size > 0)
    std::memcpy(e + 1, key.data, key.size);
  e[1 + key.size] = value.size;
  if (value.size > 0)
    std::memcpy(e + 2 + key.size, value.data, value.size);
  setUsed(used + need);
  return 1;
}

void Dbm::Block::remove(unsigned char *entry) {
  int used = this->used();
  DBM_ASSERT(used <= ENTRY_BYTES, "removing from a block that was not repaired");
  if (used > ENTRY_BYTES)
    used = ENTRY_BYTES;
  int pos = static_cast<int>(entry - entries());
  int size = entrySize(entries(), pos, used);
  DBM_ASSERT(pos >= 0 && size > 0, "removing an entry that is not in the block");
  if (size == 0)
    return;
  std::memmove(entry, entry + size, static_cast<size_t>(used - pos - size));
  std::memset(entries() + used - size, 0, static_cast<size_t>(size));
  setUsed(used - size);
}

int Dbm::Block::repair() {
  int used = this->used();
  int pos = 0;
  // A count past the entry area gives no hint where the entries end (the
  // zero bytes after them read as empty entries), so such a block reads as
  // empty. Otherwise keep the whole entries.
  if (used <= ENTRY_BYTES)
    for (int size; (size = entrySize(entries(), pos, used)) != 0;)
      pos += size;
  if (pos == used)
    return 1;
  std::memset(entries() + pos, 0, static_cast<size_t>(ENTRY_BYTES - pos));
  setUsed(pos);
  return 0;
}

int Dbm::Block::entrySizeAt(int pos) const { return entrySize(entries(), pos, used()); }

int Dbm::Block::sound() const {
  int used = this->used();
  if (used > ENTRY_BYTES)
    return 0;
  int pos = 0;
  for (int size; (size = entrySize(entries(), pos, used)) != 0;)
    pos += size;
  return pos == used;
}

// ---- Tree ----

Dbm::Node *Dbm::Tree::findNodeByKey(const Datum &key) const {
  Node *n = root;
  while (n && n->left && n->right)
    n = getBit(key, n->value) ? n->right : n->left;
  return n;
}

namespace {

// A new leaf for block hung on side, one of parent's two children.
Dbm::Node *hangLeaf(Dbm::Node *parent, Dbm::Node *&side, short block) {
  Dbm::Node *leaf = new Dbm::Node;
  leaf->parent = parent;
  leaf->value = static_cast<unsigned>(block) & 0x7fff;
  side = leaf;
  parent->internal = parent->left && parent->right;
  return leaf;
}

} // namespace

Dbm::Node *Dbm::Tree::addLeft(Node *parent, short block) {
  return hangLeaf(parent, parent->left, block);
}

Dbm::Node *Dbm::Tree::addRight(Node *parent, short block) {
  return hangLeaf(parent, parent->right, block);
}

int Dbm::Tree::readTree(const unsigned char *words, size_t count, int blockCount) {
  deleteTree();
  std::vector<unsigned char> named(static_cast<size_t>(blockCount > 0 ? blockCount : 0), 0);
  // Internal nodes still waiting for a child, innermost last. Kept here
  // rather than on the call stack: a damaged file may describe a tree as
  // deep as it has nodes.
  std::vector<Node *> open;
  int ok = count > 0;
  for (size_t i = 0; ok && i < count; ++i) {
    if (i > 0 && open.empty()) {
      ok = 0; // words left over after a complete tree
      break;
    }
    unsigned word = static_cast<unsigned>(words[2 * i] | words[2 * i + 1] << 8);
    Node *n = new Node;
    n->value = word & 0x7fff;
    n->internal = (word & 0x8000) != 0;
    if (!root) {
      root = n;
    } else {
      Node *p = open.back();
      n->parent = p;
      if (!p->left) {
        p->left = n;
      } else {
        p->right = n;
        open.pop_back();
      }
    }
    if (n->internal) {
      open.push_back(n);
      continue;
    }
    if (n->value >= named.size() || named[n->value])
      ok = 0;
    else
      named[n->value] = 1;
  }
  if (!ok || !open.empty()) {
    deleteTree();
    return 0;
  }
  return 1;
}

void Dbm::Tree::writeTree(std::vector<unsigned char> &out) const {
  std::vector<const Node *> pending;
  if (root)
    pending.push_back(root);
  while (!pending.empty()) {
    const Node *n = pending.back();
    pending.pop_back();
    int both = n->left && n->right;
    unsigned word = n->value | (both ? 0x8000u : 0u);
    out.push_back(static_cast<unsigned char>(word & 0xff));
    out.push_back(static_cast<unsigned char>(word >> 8));
    if (both) {
      pending.push_back(n->right);
      pending.push_back(n->left);
    }
  }
}

void Dbm::Tree::deleteTree() {
  std::vector<Node *> pending;
  if (root)
    pending.push_back(root);
  while (!pending.empty()) {
    Node *n = pending.back();
    pending.pop_back();
    if (n->left)
      pending.push_back(n->left);
    if (n->right)
      pending.push_back(n->right);
    delete n;
  }
  root = nullptr;
}

// ---- The store ----

Dbm::Dbm() : scratch(new Block), fresh(new Block) {
  scratch->clear();
  fresh->clear();
}

Dbm::~Dbm() {
  close();
  dropCache();
  tree.deleteTree();
}

void Dbm::dropCache() {
  for (BlockCache &slot : cache) {
    delete slot.block;
    slot.block = nullptr;
    slot.dirty = 0;
  }
}

int Dbm::create(const char *name) {
  close();
  std::string pag = std::string(name) + pagExt;
  int fd = ::open(pag.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0)
    return 0;
  fresh->clear();
  if (!writeAt(fd, fresh->bytes, BLOCK_SIZE, 0)) {
    ::close(fd);
    return 0;
  }
  fileName = name;
  pagFile = fd;
  blockCount = 1;
  freeList = -1;
  tree.root = new Node; // the single leaf for block 0
  return 1;
}

int Dbm::open(const char *name) {
  close();
  std::string base(name);
  std::vector<unsigned char> dir;
  {
    std::string path = base + dirExt;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
      return 0;
    struct stat st;
    int ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= 6 &&
             static_cast<size_t>(st.st_size) <= maxDirBytes && st.st_size % 2 == 0;
    if (ok) {
      dir.resize(static_cast<size_t>(st.st_size));
      ok = readAt(fd, dir.data(), dir.size(), 0);
    }
    ::close(fd);
    if (!ok)
      return 0;
  }
  int count = get16(&dir[0]);
  int head = get16(&dir[2]);
  if (count < 1 || head < -1 || head >= count)
    return 0;
  if (!tree.readTree(&dir[4], (dir.size() - 4) / 2, count))
    return 0;

  std::string pag = base + pagExt;
  int fd = ::open(pag.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK);
  struct stat st;
  if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
      st.st_size < blockOffset(static_cast<short>(count))) {
    if (fd >= 0)
      ::close(fd);
    tree.deleteTree();
    return 0;
  }
  fileName = base;
  pagFile = fd;
  blockCount = static_cast<short>(count);
  freeList = static_cast<short>(head);

  std::vector<unsigned char> isLeaf(static_cast<size_t>(count), 0);
  std::vector<const Node *> pending{tree.root};
  while (!pending.empty()) {
    const Node *n = pending.back();
    pending.pop_back();
    if (n->left && n->right) {
      pending.push_back(n->left);
      pending.push_back(n->right);
    } else {
      isLeaf[n->value] = 1;
    }
  }
  if (!checkFreeList(isLeaf)) {
    ::close(pagFile);
    pagFile = -1;
    blockCount = 0;
    freeList = -1;
    fileName.clear();
    tree.deleteTree();
    return 0;
  }
  return 1;
}

// The free list of a freshly opened file must be a chain of distinct empty
// blocks that no leaf uses; anything else would hand out live blocks again.
int Dbm::checkFreeList(std::vector<unsigned char> &isLeaf) {
  for (short n = freeList; n != -1;) {
    if (n < 0 || n >= blockCount || isLeaf[static_cast<size_t>(n)])
      return 0;
    isLeaf[static_cast<size_t>(n)] = 2; // seen on the list
    unsigned char head[4];
    if (!readAt(pagFile, head, sizeof head, blockOffset(n)) || get16(head) != 0)
      return 0;
    n = static_cast<short>(get16(head + 2));
  }
  return 1;
}

void Dbm::close() {
  if (!isOpen())
    return;
  int slots = blockCount < CACHE_SLOTS ? blockCount : CACHE_SLOTS;
  for (short n = 0; n < slots; ++n)
    if (cache[n].block && cache[n].dirty)
      writeAt(pagFile, cache[n].block->bytes, BLOCK_SIZE, blockOffset(n));
  ::fsync(pagFile);
  ::close(pagFile);
  pagFile = -1;

  std::vector<unsigned char> dir(4);
  put16(&dir[0], blockCount);
  put16(&dir[2], freeList);
  tree.writeTree(dir);

  // Written beside the old ".dir" and renamed over it, so that a failure
  // leaves the previous file whole.
  std::string path = fileName + dirExt;
  std::string temp = path + ".XXXXXX";
  int written = 0;
  int fd = ::mkstemp(&temp[0]);
  if (fd >= 0) {
    keepMode(fd, path.c_str());
    int ok = writeAll(fd, dir.data(), dir.size());
    ok = ::fsync(fd) == 0 && ok;
    ok = ::close(fd) == 0 && ok;
    written = ok && ::rename(temp.c_str(), path.c_str()) == 0;
    if (!written)
      ::unlink(temp.c_str());
  }
  // The blocks have been written in place during the run, so the old tree
  // no longer matches them: on a full disk (no room for the temporary
  // file) the old ".dir" is overwritten where it lies, which needs no new
  // space as long as the tree still fits the old file's blocks.
  if (!written) {
    fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd >= 0) {
      if (writeAt(fd, dir.data(), dir.size(), 0) &&
          ::ftruncate(fd, static_cast<off_t>(dir.size())) == 0)
        ::fsync(fd);
      ::close(fd);
    }
  }

  dropCache();
  tree.deleteTree();
  blockCount = 0;
  freeList = -1;
  fileName.clear();
}

Dbm::Block *Dbm::readBlock(short n) {
  if (n < 0 || n >= blockCount || pagFile < 0)
    return nullptr;
  if (n < CACHE_SLOTS) {
    if (cache[n].block)
      return cache[n].block;
    Block *b = new Block;
    readAt(pagFile, b->bytes, BLOCK_SIZE, blockOffset(n));
    b->repair();
    cache[n].block = b;
    cache[n].dirty = 0;
    return b;
  }
  readAt(pagFile, scratch->bytes, BLOCK_SIZE, blockOffset(n));
  scratch->repair();
  return scratch.get();
}

int Dbm::writeBlock(short n, Block *b) {
  DBM_ASSERT(n >= 0 && n < blockCount, "writing a block outside the file");
  DBM_ASSERT(b->sound(), "writing a block whose entries do not tile `used`");
  if (n < CACHE_SLOTS && b != fresh.get() && cache[n].block) {
    DBM_ASSERT(b == cache[n].block, "a cached block written from another buffer");
    cache[n].dirty = 1;
    return 1;
  }
  DBM_ASSERT(n >= CACHE_SLOTS || !cache[n].block, "writing past the cached copy of a block");
  return writeAt(pagFile, b->bytes, BLOCK_SIZE, blockOffset(n));
}

// The link of free block n. A link that cannot be a block of this store
// ends the list (the blocks behind it are lost space, never handed out twice).
int Dbm::readFreeLink(short n, short &next) {
  unsigned char head[4];
  int ok = 1;
  if (n < CACHE_SLOTS && cache[n].block)
    std::memcpy(head, cache[n].block->bytes, sizeof head);
  else
    ok = readAt(pagFile, head, sizeof head, blockOffset(n));
  next = static_cast<short>(get16(head + 2));
  if (!ok || next < -1 || next >= blockCount || next == n)
    next = -1;
  return ok;
}

Dbm::Block *Dbm::newBlock(short &n) {
  DBM_ASSERT(canGrow(), "newBlock with no block left");
  if (freeList == -1) {
    n = blockCount++;
    return fresh.get();
  }
  n = freeList;
  readFreeLink(n, freeList);
  if (n < CACHE_SLOTS)
    return readBlock(n); // the cached copy is the one close writes back
  return fresh.get();
}

void Dbm::freeBlock(short n) {
  unsigned char head[4];
  put16(head, 0);
  put16(head + 2, freeList);
  writeAt(pagFile, head, sizeof head, blockOffset(n));
  if (n < CACHE_SLOTS && cache[n].block)
    std::memcpy(cache[n].block->bytes, head, sizeof head);
  freeList = n;
}

// Splits the full block of leaf by the first bit in which the key differs
// from an entry of the block (the first entry, unless it equals the key up
// to trailing zero bytes). Returns 0 and changes nothing when no bit
// separates them or no block is left; otherwise 1, or -1 when a write failed.
int Dbm::split(Node *leaf, Block *full, const Datum &key) {
  int bit = -1;
  int used = full->used();
  for (int pos = 0, size; bit < 0 && (size = entrySize(full->entries(), pos, used)) != 0;
       pos += size)
    bit = diffBit(key, entryKey(full->entries() + pos));
  if (bit < 0 || !canGrow())
    return 0;
  DBM_ASSERT(bit < 0x8000, "split bit beyond 15 bits");

  short fullNo = static_cast<short>(leaf->value);
  short newNo;
  Block *added = newBlock(newNo);
  DBM_ASSERT(added && added != full, "the new block of a split shares the full block's buffer");
  added->clear();

  // Entries with the bit set move; the walk stays put after a move, because
  // the next entry has slid into place.
  for (int pos = 0, size; (size = entrySize(full->entries(), pos, full->used())) != 0;) {
    unsigned char *e = full->entries() + pos;
    if (!getBit(entryKey(e), bit)) {
      pos += size;
      continue;
    }
    added->insert(entryKey(e), entryValue(e));
    full->remove(e);
  }

  int ok = writeBlock(newNo, added);
  ok = writeBlock(fullNo, full) && ok;
  leaf->value = static_cast<unsigned>(bit);
  tree.addLeft(leaf, fullNo);
  tree.addRight(leaf, newNo);
  return ok ? 1 : -1;
}

int Dbm::store(Datum key, Datum value) {
  if (!isOpen())
    return 0;
  Held k(key), v(value);
  unsigned char old[255];
  int oldSize = -1; // the replaced value, kept until the new one is in
  int ok = 1;
  // Each split takes at least one entry out of the key's block, and a block
  // holds at most ENTRY_BYTES / 2 entries, so this bound is never reached.
  for (int round = 0; round <= ENTRY_BYTES / 2 + 1; ++round) {
    Node *leaf = tree.findNodeByKey(k.datum);
    short n = static_cast<short>(leaf->value);
    Block *b = readBlock(n);
    if (!b)
      return 0;
    if (unsigned char *e = b->search(k.datum)) {
      Datum stored = entryValue(e);
      if (stored.size == v.datum.size) {
        if (v.datum.size > 0)
          std::memcpy(e + 2 + e[0], v.bytes, v.datum.size);
        return writeBlock(n, b) && ok;
      }
      if (oldSize < 0) {
        oldSize = stored.size;
        if (oldSize > 0)
          std::memcpy(old, stored.data, static_cast<size_t>(oldSize));
      }
      b->remove(e);
    }
    if (b->insert(k.datum, v.datum))
      return writeBlock(n, b) && ok;
    int split = this->split(leaf, b, k.datum);
    if (split < 0)
      ok = 0;
    if (split == 0) {
      // The key's block now holds a subset of the entries of the block the
      // old value was in, without it, so the old value fits again.
      if (oldSize >= 0 && b->insert(k.datum, Datum(old, static_cast<unsigned char>(oldSize))))
        writeBlock(n, b);
      return 0;
    }
  }
  DBM_ASSERT(false, "store did not settle");
  return 0;
}

int Dbm::fetch(Datum key, Datum &value) {
  if (!isOpen())
    return 0;
  short n = static_cast<short>(tree.findNodeByKey(key)->value);
  unsigned char copy[255];
  Block *b;
  if (n < CACHE_SLOTS) {
    // Reading a cached block changes no buffer the key could lie in.
    b = readBlock(n);
  } else {
    if (n >= blockCount)
      return 0;
    // The block is read into scratch, which is where the key may lie (a
    // value fetched before, say): only then is the key copied first.
    if (pointsInto(key, *scratch)) {
      std::memcpy(copy, key.data, key.size);
      key = Datum(copy, key.size);
    }
    b = scratch.get();
    readAt(pagFile, b->bytes, BLOCK_SIZE, blockOffset(n));
    // Not repaired: a lookup only walks whole entries inside `used`, which
    // finds what it would find in the repaired block, once a count past the
    // entry area (which repair empties) is taken as empty. The next
    // operation reads scratch afresh.
    if (b->used() > ENTRY_BYTES)
      return 0;
  }
  unsigned char *e = b ? b->search(key) : nullptr;
  if (!e)
    return 0;
  value = entryValue(e);
  return 1;
}

int Dbm::remove(Datum key) {
  if (!isOpen())
    return 0;
  Held k(key);
  Node *leaf = tree.findNodeByKey(k.datum);
  short n = static_cast<short>(leaf->value);
  Block *b = readBlock(n);
  unsigned char *e = b ? b->search(k.datum) : nullptr;
  if (!e)
    return 0;
  b->remove(e);
  if (b->used() > 0 || leaf == tree.root)
    return writeBlock(n, b);

  // The emptied leaf and its parent go; the sibling takes the parent's place.
  Node *p = leaf->parent;
  Node *sibling = p->left == leaf ? p->right : p->left;
  Node *grand = p->parent;
  sibling->parent = grand;
  if (!grand)
    tree.root = sibling;
  else if (grand->left == p)
    grand->left = sibling;
  else
    grand->right = sibling;
  delete leaf;
  delete p;
  freeBlock(n);
  return 1;
}

// ---- Checking ----

int Dbm::verify(std::string &problem) const {
  auto fail = [&problem](const std::string &what) {
    problem = what;
    return 0;
  };
  if (!tree.root) {
    if (pagFile != -1 || blockCount != 0 || freeList != -1)
      return fail("closed store with an open file or counts");
    for (const BlockCache &slot : cache)
      if (slot.block)
        return fail("closed store with cached blocks");
    return 1;
  }
  if (pagFile < 0 || blockCount < 1 || blockCount > MAX_BLOCKS)
    return fail("open store without a file or with a bad block count");
  struct stat st;
  if (::fstat(pagFile, &st) != 0 || st.st_size < blockOffset(blockCount))
    return fail(".pag file shorter than the block count");
  for (int n = 0; n < CACHE_SLOTS; ++n) {
    if (!cache[n].block)
      continue;
    if (n >= blockCount)
      return fail("cache slot " + std::to_string(n) + " beyond the block count");
    if (cache[n].block == scratch.get() || cache[n].block == fresh.get())
      return fail("a cache slot holds a shared buffer");
  }

  auto load = [this](short n, Block &out) {
    if (n < CACHE_SLOTS && cache[n].block) {
      out = *cache[n].block;
      return 1;
    }
    return readAt(pagFile, out.bytes, BLOCK_SIZE, blockOffset(n));
  };

  std::vector<unsigned char> use(static_cast<size_t>(blockCount), 0); // 1 leaf, 2 free
  std::vector<const Node *> leaves;
  std::vector<const Node *> pending{tree.root};
  if (tree.root->parent)
    return fail("the root has a parent");
  while (!pending.empty()) {
    const Node *n = pending.back();
    pending.pop_back();
    if (!n->left != !n->right)
      return fail("a node with one child");
    if (n->internal != (n->left != nullptr))
      return fail("a node whose internal bit disagrees with its children");
    if (n->left) {
      if (n->left->parent != n || n->right->parent != n)
        return fail("a child whose parent link is wrong");
      pending.push_back(n->left);
      pending.push_back(n->right);
      continue;
    }
    if (n->value >= static_cast<unsigned>(blockCount))
      return fail("a leaf names block " + std::to_string(n->value) + " beyond the count");
    if (use[n->value])
      return fail("two leaves name block " + std::to_string(n->value));
    use[n->value] = 1;
    leaves.push_back(n);
  }

  Block b;
  int steps = 0;
  for (short n = freeList; n != -1; ++steps) {
    if (n < 0 || n >= blockCount)
      return fail("free list leaves the file");
    if (use[n])
      return fail("block " + std::to_string(n) + " is both live and on the free list, or twice");
    use[n] = 2;
    if (!load(n, b) || b.used() != 0)
      return fail("free block " + std::to_string(n) + " is not empty");
    n = static_cast<short>(get16(b.bytes + 2));
  }

  for (const Node *leaf : leaves) {
    short n = static_cast<short>(leaf->value);
    if (!load(n, b))
      return fail("cannot read block " + std::to_string(n));
    if (!b.sound())
      return fail("block " + std::to_string(n) + " entries do not tile `used`");
    int used = b.used();
    for (int pos = 0, size; (size = entrySize(b.entries(), pos, used)) != 0; pos += size) {
      Datum key = entryKey(b.entries() + pos);
      if (tree.findNodeByKey(key) != leaf)
        return fail("a key of block " + std::to_string(n) + " routes elsewhere");
      for (int other = pos + size, osize; (osize = entrySize(b.entries(), other, used)) != 0;
           other += osize)
        if (sameKey(key, entryKey(b.entries() + other)))
          return fail("block " + std::to_string(n) + " holds a key twice");
    }
  }
  return 1;
}
