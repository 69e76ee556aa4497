// Iteration over a Dbm store.
#include "state/dbmiter.h"

#include <cstring>

DbmIterator::DbmIterator(Dbm &d)
    : dbm(d), block(new Dbm::Block), copy(new unsigned char[Dbm::ENTRY_BYTES]) {
  first();
}

DbmIterator::~DbmIterator() { delete[] copy; }

void DbmIterator::first() {
  leaves.assign(static_cast<std::size_t>(dbm.blockCount > 0 ? dbm.blockCount : 0), 0);
  std::vector<const Dbm::Node *> pending;
  if (dbm.tree.root)
    pending.push_back(dbm.tree.root);
  while (!pending.empty()) {
    const Dbm::Node *n = pending.back();
    pending.pop_back();
    if (n->left && n->right) {
      pending.push_back(n->left);
      pending.push_back(n->right);
    } else if (n->value < leaves.size()) {
      leaves[n->value] = 1;
    }
  }
  loaded = -1;
  blockNo = 0;
  entryOffset = 0;
  settle();
}

DbmIterator &DbmIterator::operator++() {
  if (!more())
    return *this;
  entryOffset += pair[0].size + pair[1].size + 2;
  settle();
  return *this;
}

bool DbmIterator::named(int n) const {
  return static_cast<std::size_t>(n) >= leaves.size() || leaves[static_cast<std::size_t>(n)];
}

// Moves to the first whole entry at or after (blockNo, entryOffset). A
// block is copied when the walk reaches it: reading it again for every
// entry (a block 16 or above lives in the store's scratch buffer, which
// every other operation reuses) would cost a read and a repair of the whole
// block per entry.
void DbmIterator::settle() {
  while (more()) {
    if (loaded != blockNo) {
      loaded = blockNo;
      Dbm::Block *b = named(blockNo) ? dbm.readBlock(static_cast<short>(blockNo)) : nullptr;
      if (b)
        *block = *b;
      else
        block->clear();
    }
    if (block->entrySizeAt(entryOffset) > 0) {
      setCurrent(block->entries() + entryOffset);
      return;
    }
    ++blockNo;
    entryOffset = 0;
  }
  pair[0] = Datum();
  pair[1] = Datum();
}

// Copies key bytes then value bytes, so current() outlives later block reads.
void DbmIterator::setCurrent(const unsigned char *entry) {
  unsigned char keySize = entry[0];
  unsigned char valueSize = entry[1 + keySize];
  std::memcpy(copy, entry + 1, keySize);
  std::memcpy(copy + keySize, entry + 2 + keySize, valueSize);
  pair[0] = Datum(copy, keySize);
  pair[1] = Datum(copy + keySize, valueSize);
}
