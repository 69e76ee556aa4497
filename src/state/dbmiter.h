// Walks every entry of a Dbm store, block by block, in entry order.
#pragma once

#include "state/dbmpp.h"

#include <memory>
#include <vector>

// Entries come in block-number order and, within a block, in the order they
// were stored (not in key order). Only the blocks the routing tree names
// when the walk starts are visited: a damaged file may hold lost blocks
// whose old entries are no longer in the store. Each block is read once,
// when the walk reaches it, into the iterator's own copy, and current()
// describes copies, so the caller may store into another store while
// iterating. Changing the same store while iterating may skip or repeat
// entries, but never reads outside it.
class DbmIterator {
public:
  explicit DbmIterator(Dbm &d);
  ~DbmIterator();
  DbmIterator(const DbmIterator &) = delete;
  DbmIterator &operator=(const DbmIterator &) = delete;

  void first();
  int more() const { return blockNo < dbm.blockCount; }
  // The pair key, value: current()[0] is the key, current()[1] the value.
  // Valid until the iterator moves; meaningless once more() is false.
  const Datum *current() const { return pair; }
  DbmIterator &operator++();

private:
  void settle();
  void setCurrent(const unsigned char *entry);

  // Whether block n is one the tree named at first(); blocks added since
  // (past the end) are visited.
  bool named(int n) const;

  Dbm &dbm;
  std::vector<unsigned char> leaves; // 1 for each block the tree names
  std::unique_ptr<Dbm::Block> block; // the entries of block `loaded`
  int loaded = -1;                   // -1: none read yet
  int blockNo = 0;
  int entryOffset = 0;
  unsigned char *copy;
  Datum pair[2];
};
