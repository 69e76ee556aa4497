// Damaged ".dir"/".pag" pairs: open refuses those whose structure is broken
// and leaves the files alone; damaged block contents are cut back cleanly.
#include "state/dbmiter.h"
#include "state/dbmpp.h"

#include "support/dbmfiles.h"

#include <gtest/gtest.h>

#include <random>

#include <sys/stat.h>
#include <unistd.h>

using namespace dbmfiles;

namespace {

Datum D(const std::string &s) { return Datum(s.data(), static_cast<unsigned char>(s.size())); }
std::string S(const Datum &d) { return std::string(d.data, d.size); }

const Bytes oneBlock = Bytes(2048, 0);
Bytes blocks(int n) { return Bytes(static_cast<size_t>(n) * 2048, 0); }
Bytes cut(Bytes b, size_t n) {
  b.resize(n);
  return b;
}

struct Refused {
  const char *name;
  Bytes dir;
  Bytes pag;
  bool pagExists = true;
};

TEST(DbmDamage, OpenRefusesABrokenStructureAndTouchesNothing) {
  const Bytes sound = dirFile(1, -1, {leaf(0)});
  Bytes tooBig = dirFile(2, -1, {internal(0), leaf(0), leaf(1)});
  tooBig.resize(4 + 2 * (2 * Dbm::MAX_BLOCKS) + 2, 0);
  const Refused cases[] = {
      {"empty .dir", Bytes{}, oneBlock},
      {".dir with the counts only", Bytes{1, 0, 0xFF, 0xFF}, oneBlock},
      {".dir of odd length", Bytes{1, 0, 0xFF, 0xFF, 0, 0, 0}, oneBlock},
      {"block count 0", dirFile(0, -1, {leaf(0)}), oneBlock},
      {"negative block count", dirFile(-1, -1, {leaf(0)}), oneBlock},
      {"free list below -1", dirFile(1, -2, {leaf(0)}), oneBlock},
      {"free list at the count", dirFile(1, 1, {leaf(0)}), blocks(2)},
      {"leaf beyond the count", dirFile(1, -1, {leaf(1)}), blocks(2)},
      {"leaf far beyond the count", dirFile(2, -1, {internal(3), leaf(0), leaf(0x7fff)}),
       blocks(2)},
      {"internal node without children", dirFile(1, -1, {internal(0)}), oneBlock},
      {"internal node with one child", dirFile(2, -1, {internal(0), leaf(0)}), blocks(2)},
      {"tree cut short deep down", dirFile(3, -1, {internal(0), internal(1), leaf(0), leaf(1)}),
       blocks(3)},
      {"words after the tree", dirFile(2, -1, {leaf(0), leaf(1)}), blocks(2)},
      {"two leaves for one block", dirFile(2, -1, {internal(0), leaf(0), leaf(0)}), blocks(2)},
      {"more leaves than blocks",
       dirFile(2, -1, {internal(0), leaf(0), internal(1), leaf(1), leaf(2)}), blocks(2)},
      {".dir longer than any tree", tooBig, blocks(2)},
      {"missing .pag", sound, Bytes{}, false},
      {".pag shorter than the count", dirFile(2, -1, {internal(0), leaf(0), leaf(1)}), oneBlock},
      {".pag cut inside a block", dirFile(2, -1, {internal(0), leaf(0), leaf(1)}),
       cut(blocks(2), 3000)},
      {"empty .pag", sound, Bytes{}},
      {"free list onto a live block", dirFile(2, 1, {internal(0), leaf(0), leaf(1)}), blocks(2)},
      {"free list in a cycle", dirFile(3, 1, {leaf(0)}),
       pagFile({oneBlock, freeBlock(2), freeBlock(1)})},
      {"free list onto itself", dirFile(2, 1, {leaf(0)}), pagFile({oneBlock, freeBlock(1)})},
      {"free link beyond the count", dirFile(2, 1, {leaf(0)}), pagFile({oneBlock, freeBlock(9)})},
      {"free link below -1", dirFile(2, 1, {leaf(0)}), pagFile({oneBlock, freeBlock(-5)})},
      {"free block that holds entries", dirFile(2, 1, {leaf(0)}),
       pagFile({oneBlock, block({{"k", "v"}})})},
  };
  for (const Refused &c : cases) {
    SCOPED_TRACE(c.name);
    TempDir tmp;
    std::string base = tmp.file("store");
    ASSERT_TRUE(writeFile(base + ".dir", c.dir));
    bool hasPag = c.pagExists;
    if (hasPag) {
      ASSERT_TRUE(writeFile(base + ".pag", c.pag));
    }
    {
      Dbm db;
      EXPECT_FALSE(db.open(base.c_str()));
      EXPECT_FALSE(db.isOpen());
      Datum v;
      EXPECT_FALSE(db.fetch(D("k"), v));
      EXPECT_FALSE(db.store(D("k"), D("v")));
      EXPECT_FALSE(db.remove(D("k")));
      DbmIterator it(db);
      EXPECT_FALSE(it.more());
      std::string why;
      EXPECT_TRUE(db.verify(why)) << why;
    }
    EXPECT_EQ(c.dir, readFile(base + ".dir"));
    EXPECT_EQ(hasPag, fileExists(base + ".pag"));
    if (hasPag) {
      EXPECT_EQ(c.pag, readFile(base + ".pag"));
    }

    // The caller's remedy: a new store over the damaged one.
    Dbm db;
    ASSERT_TRUE(db.create(base.c_str()));
    db.store(D("k"), D("v"));
    db.close();
    ASSERT_TRUE(db.open(base.c_str()));
    Datum v;
    EXPECT_TRUE(db.fetch(D("k"), v));
  }
}

TEST(DbmDamage, OpenRefusesFilesThatAreNotPlainFiles) {
  struct Case {
    const char *name;
    bool dirIsDirectory;
  } cases[] = {{".dir is a directory", true}, {".pag is a directory", false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TempDir tmp;
    std::string base = tmp.file("store");
    if (c.dirIsDirectory) {
      ASSERT_EQ(0, ::mkdir((base + ".dir").c_str(), 0700));
      ASSERT_TRUE(writeFile(base + ".pag", oneBlock));
    } else {
      ASSERT_TRUE(writeFile(base + ".dir", dirFile(1, -1, {leaf(0)})));
      ASSERT_EQ(0, ::mkdir((base + ".pag").c_str(), 0700));
    }
    Dbm db;
    EXPECT_FALSE(db.open(base.c_str()));
    ::rmdir((base + (c.dirIsDirectory ? ".dir" : ".pag")).c_str());
  }
}

// Blocks whose entries run past `used`, or whose `used` runs past the block,
// are read up to their last whole entry; the store goes on from there.
TEST(DbmDamage, DamagedBlocksAreCutBackToTheirLastWholeEntry) {
  auto withUsed = [](Bytes b, int used) {
    b[0] = static_cast<unsigned char>(used & 0xff);
    b[1] = static_cast<unsigned char>(used >> 8);
    return b;
  };
  auto poke = [](Bytes b, size_t at, unsigned char v) {
    b[at] = v;
    return b;
  };
  // Entries at bytes 2 and 7 of the block, used 11.
  const Bytes two = block({{"ok", "1"}, {"ok2", "2"}});
  struct Case {
    const char *name;
    Bytes bad;
    std::vector<Entry> kept;
  } cases[] = {
      // A count past the entry area says nothing about where the entries
      // end (zero bytes read as empty entries): the block reads as empty.
      {"used past the block", withUsed(two, 0xFFFF), {}},
      {"used just past the entries area", withUsed(two, 2047), {}},
      {"used inside the last entry", withUsed(two, 10), {{"ok", "1"}}},
      {"key length past used", poke(two, 7, 200), {{"ok", "1"}}},
      {"value length past used", poke(two, 7 + 1 + 3, 250), {{"ok", "1"}}},
      {"first key length past used", poke(two, 2, 200), {}},
      {"used of 1", withUsed(Bytes(2048, 0), 1), {}},
  };
  for (const Case &c : cases) {
    for (int where : {0, 16}) { // a cached block and a block read into scratch
      SCOPED_TRACE(std::string(c.name) + (where ? " (block 16)" : " (block 0)"));
      TempDir tmp;
      std::string base = tmp.file("store");
      // Block `where` is the damaged leaf; the other leaf holds one sound key
      // with bit 0 clear ("b" = 0x62); the blocks in between are lost space.
      // "ok" and "ok2" start with 'o' = 0x6f, bit 0 set.
      std::vector<Bytes> pag(17, oneBlock);
      pag[static_cast<size_t>(where)] = c.bad;
      int other = where ? 0 : 16;
      pag[static_cast<size_t>(other)] = block({{"b", "sound"}});
      ASSERT_TRUE(writeFile(base + ".dir", dirFile(17, -1,
                                                   {internal(0), leaf(static_cast<unsigned>(other)),
                                                    leaf(static_cast<unsigned>(where))})));
      ASSERT_TRUE(writeFile(base + ".pag", pagFile(pag)));

      Dbm db;
      ASSERT_TRUE(db.open(base.c_str()));
      std::vector<Entry> walked;
      for (DbmIterator it(db); it.more(); ++it)
        walked.push_back({S(it.current()[0]), S(it.current()[1])});
      std::vector<Entry> expect = c.kept;
      if (other < where)
        expect.insert(expect.begin(), Entry{"b", "sound"});
      else
        expect.push_back({"b", "sound"});
      EXPECT_EQ(expect, walked);
      Datum v;
      for (const Entry &e : c.kept) {
        ASSERT_TRUE(db.fetch(D(e.key), v)) << e.key;
        EXPECT_EQ(e.value, S(v));
      }
      EXPECT_FALSE(db.fetch(D("missing"), v));
      // Writing to the damaged block replaces it with its sound part.
      ASSERT_TRUE(db.store(D("oz"), D("new")));
      ASSERT_TRUE(db.fetch(D("oz"), v));
      EXPECT_EQ("new", S(v));
      db.close();
      ASSERT_TRUE(db.open(base.c_str()));
      std::string why;
      EXPECT_TRUE(db.verify(why)) << why;
      ASSERT_TRUE(db.fetch(D("b"), v));
      EXPECT_EQ("sound", S(v));
    }
  }
}

// A fetch finds exactly the entries that the cut keeps, also when the block
// is read into scratch each time, and whatever bytes lie after `used`.
TEST(DbmDamage, FetchFindsNothingThatTheCutDrops) {
  auto withUsed = [](Bytes b, int used) {
    b[0] = static_cast<unsigned char>(used & 0xff);
    b[1] = static_cast<unsigned char>(used >> 8);
    return b;
  };
  // Entries at bytes 2 and 7 of the block, used 11.
  const Bytes two = block({{"ok", "1"}, {"ok2", "2"}});
  Bytes poked = two;
  poked[7] = 200; // the second key's length runs past used
  struct Case {
    const char *name;
    Bytes bad;
    bool firstKept, secondKept;
  } cases[] = {
      {"sound", two, true, true},
      {"used past the block", withUsed(two, 0xFFFF), false, false},
      {"used just past the entries area", withUsed(two, 2047), false, false},
      {"used at the entries area's end", withUsed(two, 2046), true, true},
      {"used inside the last entry", withUsed(two, 10), true, false},
      {"the second entry after used", withUsed(two, 5), true, false},
      {"key length past used", poked, true, false},
  };
  for (const Case &c : cases) {
    for (int where : {0, 16}) {
      SCOPED_TRACE(std::string(c.name) + (where ? " (block 16)" : " (block 0)"));
      TempDir tmp;
      std::string base = tmp.file("store");
      std::vector<Bytes> pag(17, oneBlock);
      pag[static_cast<size_t>(where)] = c.bad;
      int other = where ? 0 : 16;
      pag[static_cast<size_t>(other)] = block({{"b", "sound"}});
      ASSERT_TRUE(writeFile(base + ".dir", dirFile(17, -1,
                                                   {internal(0), leaf(static_cast<unsigned>(other)),
                                                    leaf(static_cast<unsigned>(where))})));
      ASSERT_TRUE(writeFile(base + ".pag", pagFile(pag)));
      Dbm db;
      ASSERT_TRUE(db.open(base.c_str()));
      for (int round = 0; round < 2; ++round) {
        Datum v;
        v = Datum("-", 1);
        EXPECT_EQ(c.firstKept, db.fetch(D("ok"), v) == 1);
        EXPECT_EQ(c.firstKept ? "1" : "-", S(v));
        v = Datum("-", 1);
        EXPECT_EQ(c.secondKept, db.fetch(D("ok2"), v) == 1);
        EXPECT_EQ(c.secondKept ? "2" : "-", S(v));
        ASSERT_TRUE(db.fetch(D("b"), v));
        EXPECT_EQ("sound", S(v));
      }
    }
  }
}

// A tree as deep as it has nodes: 32,766 internal nodes in a chain, each
// with one leaf. Reading, routing, writing and freeing it must not recurse.
TEST(DbmDamage, ADegenerateTreeOfFullDepthIsReadAndWrittenWithoutRecursion) {
  TempDir tmp;
  std::string base = tmp.file("store");
  std::vector<unsigned> words;
  for (unsigned i = 0; i + 1 < static_cast<unsigned>(Dbm::MAX_BLOCKS); ++i) {
    words.push_back(internal(i % 2000));
    words.push_back(leaf(i));
  }
  words.push_back(leaf(Dbm::MAX_BLOCKS - 1));
  Bytes dir = dirFile(Dbm::MAX_BLOCKS, -1, words);
  ASSERT_TRUE(writeFile(base + ".dir", dir));
  ASSERT_TRUE(writeFile(base + ".pag", oneBlock));
  ASSERT_EQ(0, ::truncate((base + ".pag").c_str(), static_cast<off_t>(Dbm::MAX_BLOCKS) * 2048));

  {
    Dbm db;
    ASSERT_TRUE(db.open(base.c_str()));
    // 255 bytes of 0xff: every bit up to 2039 is set, so the key runs down
    // the right spine to the last leaf.
    std::string deep(255, '\xff');
    ASSERT_TRUE(db.store(D(deep), D("bottom")));
    ASSERT_TRUE(db.store(D("\x02"), D("top"))); // bit 0 clear: the first leaf
    Datum v;
    ASSERT_TRUE(db.fetch(D(deep), v));
    EXPECT_EQ("bottom", S(v));
    db.close();
    EXPECT_EQ(dir, readFile(base + ".dir"));
    Bytes pag = readFile(base + ".pag");
    EXPECT_EQ((std::vector<Entry>{{"\x02", "top"}}), entriesOf(pag, 0));
    EXPECT_EQ((std::vector<Entry>{{deep, "bottom"}}), entriesOf(pag, Dbm::MAX_BLOCKS - 1));
  }
  Dbm db;
  ASSERT_TRUE(db.open(base.c_str()));
  ASSERT_TRUE(db.remove(D("\x02")));
  db.close(); // the destructor of the still deep tree runs too
}

} // namespace

namespace {

// Random bytes of a sound pair overwritten, many times over: whatever open
// makes of the result, every operation stays inside the buffers (the
// sanitizers watch) and ends.
TEST(DbmDamage, RandomlyDamagedStoresNeverCrash) {
  TempDir tmp;
  std::string base = tmp.file("store");
  std::vector<std::string> keys;
  {
    Dbm db;
    ASSERT_TRUE(db.create(base.c_str()));
    for (int i = 0; i < 1500; ++i) {
      keys.push_back("<" + std::to_string(i * 104729u) + "@damage.example>");
      db.store(D(keys.back()), D(std::to_string(i)));
    }
    for (int i = 0; i < 1500; i += 3)
      db.remove(D(keys[static_cast<size_t>(i)]));
  }
  const Bytes dir = readFile(base + ".dir"), pag = readFile(base + ".pag");
  ASSERT_GT(dir.size(), 20u);
  std::mt19937 rng(99);
  int opened = 0;
  for (int round = 0; round < 400; ++round) {
    SCOPED_TRACE(round);
    Bytes d = dir, p = pag;
    bool onDir = rng() % 3 == 0;
    Bytes &target = onDir ? d : p;
    for (int hits = 1 + static_cast<int>(rng() % 4); hits > 0; --hits) {
      size_t at = rng() % target.size();
      if (!onDir && rng() % 2) // aim at the block headers, where damage hurts most
        at = (at / 2048) * 2048 + rng() % 4;
      target[at] = static_cast<unsigned char>(rng());
    }
    if (rng() % 10 == 0)
      target.resize(rng() % target.size());
    ASSERT_TRUE(writeFile(base + ".dir", d));
    ASSERT_TRUE(writeFile(base + ".pag", p));

    Dbm db;
    if (!db.open(base.c_str()))
      continue;
    ++opened;
    Datum v;
    for (size_t i = 0; i < keys.size(); i += 7)
      db.fetch(D(keys[i]), v);
    int walked = 0;
    for (DbmIterator it(db); it.more() && walked < 100000; ++it)
      ++walked;
    ASSERT_LT(walked, 100000);
    for (int i = 0; i < 300; ++i)
      db.store(D("<new-" + std::to_string(i) + ">"), D("v"));
    for (size_t i = 1; i < keys.size(); i += 5)
      db.remove(D(keys[i]));
    db.close();
    ASSERT_TRUE(db.open(base.c_str())) << "a store written by close opens again";
    ASSERT_TRUE(db.fetch(D("<new-7>"), v));
  }
  EXPECT_GT(opened, 50) << "most damage to block contents is survivable";
}

} // namespace
