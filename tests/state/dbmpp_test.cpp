// The key/value store: key bits, the exact bytes of its files, splits,
// merges with the free list, and its limits.
#include "state/dbmiter.h"
#include "state/dbmpp.h"

#include "support/dbmfiles.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <random>
#include <sys/stat.h>

using namespace dbmfiles;

namespace {

Datum D(const std::string &s) { return Datum(s.data(), static_cast<unsigned char>(s.size())); }
std::string S(const Datum &d) { return std::string(d.data, d.size); }

class DbmTest : public ::testing::Test {
protected:
  TempDir tmp;
  std::string base = tmp.file("store");
  std::string dirPath() const { return base + ".dir"; }
  std::string pagPath() const { return base + ".pag"; }

  void expectSound(const Dbm &db) {
    std::string why;
    EXPECT_TRUE(db.verify(why)) << why;
  }
  std::string fetched(Dbm &db, const std::string &key) {
    Datum v;
    return db.fetch(D(key), v) ? S(v) : "<absent>";
  }
};

// ---- Key bits ----

TEST(DbmBits, GetBitCountsFromTheLowBitOfTheFirstByte) {
  struct Case {
    std::string key;
    int bit;
    bool set;
  } cases[] = {
      {"\x01", 0, true},
      {"\x01", 1, false},
      {"\x80", 7, true},
      {std::string("\x00\x02", 2), 9, true},
      {std::string("\x00\x02", 2), 8, false},
      {"a", 8, false}, // beyond the key: 0
      {"a", -1, false},
      {"", 0, false},
      {"\xff", 32767, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.bit);
    EXPECT_EQ(c.set, getBit(D(c.key), c.bit) != 0);
  }
}

TEST(DbmBits, DiffBitFindsTheLowestDifferingBit) {
  struct Case {
    std::string a, b;
    int bit;
  } cases[] = {
      {"ab", "abc", 16},                      // 'c' = 0x63: its bit 0
      {"ab", "abd", 18},                      // 0x64: bit 2
      {"a", "b", 0},                          // 0x61 ^ 0x62 = 3
      {"a", "c", 1},                          // 0x61 ^ 0x63 = 2
      {"", std::string("\x80", 1), 7},        // only the longer key's byte
      {"x", std::string("x\0\0\x10", 4), 28}, // zero bytes then a bit
      {"same", "same", -1},                   // equal
      {"ab", std::string("ab\0", 3), -1},     // equal up to trailing zeros
      {"", std::string("\0\0", 2), -1},       // only zero bytes
      {std::string("\x10\x01", 2), std::string("\x10\x03", 2), 9},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.a + " / " + c.b);
    EXPECT_EQ(c.bit, diffBit(D(c.a), D(c.b)));
    EXPECT_EQ(c.bit, diffBit(D(c.b), D(c.a)));
  }
}

TEST(DbmBits, DatumReadsALengthPrefixedString) {
  const unsigned char bytes[] = {3, 'a', 'b', 'c', 'z'};
  Datum d(static_cast<const void *>(bytes));
  EXPECT_EQ(3, d.size);
  EXPECT_EQ("abc", S(d));
}

// ---- Files ----

TEST_F(DbmTest, NewStoreIsOneEmptyBlockAndAOneLeafTree) {
  Dbm db;
  ASSERT_TRUE(db.create(base.c_str()));
  EXPECT_FALSE(fileExists(dirPath())) << "the .dir file is written at close";
  expectSound(db);
  db.close();
  EXPECT_EQ((Bytes{0x01, 0x00, 0xFF, 0xFF, 0x00, 0x00}), readFile(dirPath()));
  EXPECT_EQ(Bytes(2048, 0), readFile(pagPath()));
  struct stat st;
  ASSERT_EQ(0, ::stat(pagPath().c_str(), &st));
  EXPECT_EQ(0600u, st.st_mode & 0777);
  ASSERT_EQ(0, ::stat(dirPath().c_str(), &st));
  EXPECT_EQ(0600u, st.st_mode & 0777);

  ASSERT_TRUE(db.open(base.c_str()));
  Datum v;
  EXPECT_FALSE(db.fetch(D("x"), v));
  DbmIterator it(db);
  EXPECT_FALSE(it.more());
}

TEST_F(DbmTest, ValuesOfTheSameLengthAreRewrittenInPlaceOthersMoveToTheEnd) {
  Dbm db;
  ASSERT_TRUE(db.create(base.c_str()));
  db.store(D("a"), D("11"));
  db.store(D("b"), D("22"));
  db.store(D("c"), D("33"));
  db.store(D("a"), D("99"));
  db.close();
  EXPECT_EQ((std::vector<Entry>{{"a", "99"}, {"b", "22"}, {"c", "33"}}),
            entriesOf(readFile(pagPath()), 0));

  ASSERT_TRUE(db.open(base.c_str()));
  db.store(D("a"), D("123"));
  db.store(D("c"), D(""));
  db.close();
  Bytes pag = readFile(pagPath());
  EXPECT_EQ((std::vector<Entry>{{"b", "22"}, {"a", "123"}, {"c", ""}}), entriesOf(pag, 0));
  EXPECT_EQ(5 + 6 + 3, usedOf(pag, 0));
  // The bytes freed by the moves are zero again.
  for (size_t i = 2 + 14; i < 2048; ++i)
    ASSERT_EQ(0, pag[i]) << i;
}

TEST_F(DbmTest, FetchOfAMissingKeyLeavesTheValueAlone) {
  Dbm db;
  ASSERT_TRUE(db.create(base.c_str()));
  db.store(D("present"), D("v"));
  const char marker[] = "marker";
  Datum v(marker, 6);
  EXPECT_FALSE(db.fetch(D("absent"), v));
  EXPECT_EQ(marker, v.data);
  EXPECT_EQ(6, v.size);
  EXPECT_FALSE(db.remove(D("absent")));
  EXPECT_TRUE(db.remove(D("present")));
  EXPECT_FALSE(db.remove(D("present")));
  db.close();
  // Emptying the root leaf keeps it: the store is back to its first shape.
  EXPECT_EQ((Bytes{0x01, 0x00, 0xFF, 0xFF, 0x00, 0x00}), readFile(dirPath()));
  EXPECT_EQ(0, usedOf(readFile(pagPath()), 0));
}

TEST_F(DbmTest, AClosedStoreFindsNothingAndChangesNothing) {
  Dbm db;
  Datum v;
  EXPECT_FALSE(db.isOpen());
  EXPECT_FALSE(db.fetch(D("k"), v));
  EXPECT_FALSE(db.store(D("k"), D("v")));
  EXPECT_FALSE(db.remove(D("k")));
  db.close();
  db.close();
  DbmIterator it(db);
  EXPECT_FALSE(it.more());
  expectSound(db);
  EXPECT_FALSE(db.open(base.c_str())) << "nothing to open yet";
}

TEST_F(DbmTest, CreateTruncatesAndCloseOfTheOldStoreComesFirst) {
  Dbm db;
  ASSERT_TRUE(db.create(base.c_str()));
  db.store(D("k"), D("v"));
  std::string other = tmp.file("other");
  ASSERT_TRUE(db.create(other.c_str())); // closes "store" first
  EXPECT_EQ((std::vector<Entry>{{"k", "v"}}), entriesOf(readFile(pagPath()), 0));
  EXPECT_EQ(6u, readFile(dirPath()).size());
  db.close();

  ASSERT_TRUE(db.create(base.c_str()));
  Datum v;
  EXPECT_FALSE(db.fetch(D("k"), v));
  db.close();
  EXPECT_EQ(Bytes(2048, 0), readFile(pagPath()));
}

TEST_F(DbmTest, CreateFailsWhenThePagFileCannotBeMade) {
  Dbm db;
  std::string inMissingDir = tmp.file("no-such-dir/store");
  EXPECT_FALSE(db.create(inMissingDir.c_str()));
  EXPECT_FALSE(db.isOpen());
}

TEST_F(DbmTest, AValueFetchedFromTheStoreCanBeStoredUnderAnotherKey) {
  // The fetched value points into a block buffer that the store overwrites.
  Dbm db;
  ASSERT_TRUE(db.create(base.c_str()));
  std::map<std::string, std::string> model;
  char key[32];
  for (int i = 0; i < 3000; ++i) {
    std::snprintf(key, sizeof key, "<%d@alias>", i);
    std::string value = "value-" + std::to_string(i * 7);
    db.store(D(key), D(value));
    model[key] = value;
  }
  for (int i = 0; i < 3000; i += 3) {
    std::snprintf(key, sizeof key, "<%d@alias>", i);
    Datum v;
    ASSERT_TRUE(db.fetch(D(key), v));
    std::string target = "<copy-" + std::to_string(i) + ">";
    db.store(D(target), v);
    model[target] = model[key];
    // A key that lives in the scratch buffer too.
    ASSERT_TRUE(db.fetch(D(key), v));
    model[S(v)] = "k";
    Datum asKey = v;
    db.store(asKey, D("k"));
  }
  for (const auto &kv : model)
    ASSERT_EQ(kv.second, fetched(db, kv.first)) << kv.first;
  expectSound(db);
}

// Each value is the next key of a chain, and the fetched value itself is the
// next key: it lies in the buffer that the next fetch reads a block into
// (scratch, for blocks 16 and above), or in a cached block.
TEST_F(DbmTest, AFetchedValueCanBeTheKeyOfTheNextFetch) {
  Dbm db;
  ASSERT_TRUE(db.create(base.c_str()));
  const int count = 4000;
  auto key = [](int i) { return "<" + std::to_string(i * 7919 % count) + "@chain.example>"; };
  for (int i = 0; i < count; ++i)
    ASSERT_TRUE(db.store(D(key(i)), D(key(i + 1))));
  for (int reopen = 0; reopen < 2; ++reopen) {
    SCOPED_TRACE(reopen ? "after reopening" : "as stored");
    Datum v;
    ASSERT_TRUE(db.fetch(D(key(0)), v));
    for (int i = 1; i < count; ++i) {
      ASSERT_EQ(key(i), S(v));
      Datum next;
      ASSERT_TRUE(db.fetch(v, next)) << i;
      v = next;
    }
    EXPECT_EQ(key(count), S(v));
    db.close();
    ASSERT_TRUE(db.open(base.c_str()));
  }
  expectSound(db);
}

TEST_F(DbmTest, CloseLeavesNoTemporaryFileWhenTheDirCannotBeReplaced) {
  Dbm db;
  ASSERT_TRUE(db.create(base.c_str()));
  ASSERT_EQ(0, ::mkdir(dirPath().c_str(), 0700));
  ASSERT_TRUE(writeFile(dirPath() + "/keep", Bytes{1}));
  db.close();
  EXPECT_TRUE(fileExists(dirPath() + "/keep"));
  EXPECT_FALSE(db.isOpen());
  int files = 0;
  if (DIR *d = ::opendir(tmp.path().c_str())) {
    while (struct dirent *e = ::readdir(d))
      files += e->d_name[0] != '.';
    ::closedir(d);
  }
  EXPECT_EQ(2, files) << "store.pag and the directory in the way, no temporary file";
  ::unlink((dirPath() + "/keep").c_str());
  ::rmdir(dirPath().c_str());
}

// ---- Splits and merges ----

// Keys "k00000", "k00001", ... with 4-byte values: 12-byte entries, so 170
// fit in a block (2040 bytes) and the 171st splits it.
std::string splitKey(int i) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "k%05d", i);
  return buf;
}
const int keysPerBlock = 170;

TEST_F(DbmTest, FillingBlockZeroSplitsItByTheFirstDifferingBit) {
  Dbm db;
  ASSERT_TRUE(db.create(base.c_str()));
  for (int i = 0; i < keysPerBlock; ++i)
    db.store(D(splitKey(i)), D("vvvv"));
  db.close();
  ASSERT_EQ(2048u, readFile(pagPath()).size()) << "still one block";
  EXPECT_EQ(2040, usedOf(readFile(pagPath()), 0));

  ASSERT_TRUE(db.open(base.c_str()));
  std::string last = splitKey(keysPerBlock);
  db.store(D(last), D("vvvv"));
  expectSound(db);
  db.close();

  int bit = diffBit(D(last), D(splitKey(0)));
  ASSERT_GE(bit, 0);
  EXPECT_EQ((Bytes{0x02, 0x00, 0xFF, 0xFF, static_cast<unsigned char>(bit & 0xff),
                   static_cast<unsigned char>(0x80 | bit >> 8), 0x00, 0x00, 0x01, 0x00}),
            readFile(dirPath()));
  Bytes pag = readFile(pagPath());
  ASSERT_EQ(4096u, pag.size());
  std::vector<Entry> left = entriesOf(pag, 0), right = entriesOf(pag, 1);
  ASSERT_FALSE(left.empty());
  ASSERT_FALSE(right.empty());
  EXPECT_EQ(keysPerBlock + 1u, left.size() + right.size());
  // Each side keeps the insertion order and holds the keys of its bit value.
  std::vector<Entry> expectLeft, expectRight;
  for (int i = 0; i <= keysPerBlock; ++i)
    (keyBit(splitKey(i), static_cast<unsigned>(bit)) ? expectRight : expectLeft)
        .push_back({splitKey(i), "vvvv"});
  EXPECT_EQ(expectLeft, left);
  EXPECT_EQ(expectRight, right);
}

TEST_F(DbmTest, AnEmptiedLeafJoinsTheFreeListAndTheNextSplitReusesIt) {
  struct Case {
    const char *name;
    int emptied;  // block whose keys are all removed
    int survivor; // block that becomes the root leaf
  } cases[] = {
      {"right leaf (block 1, on disk)", 1, 0},
      {"left leaf (block 0, in the cache)", 0, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TempDir t;
    std::string b = t.file("store");
    Dbm db;
    ASSERT_TRUE(db.create(b.c_str()));
    for (int i = 0; i <= keysPerBlock; ++i)
      db.store(D(splitKey(i)), D("vvvv"));
    db.close();
    Bytes pag = readFile(b + ".pag");
    ASSERT_EQ(4096u, pag.size());
    std::vector<Entry> gone = entriesOf(pag, c.emptied), kept = entriesOf(pag, c.survivor);

    ASSERT_TRUE(db.open(b.c_str()));
    for (const Entry &e : gone)
      ASSERT_TRUE(db.remove(D(e.key)));
    expectSound(db);
    db.close();
    EXPECT_EQ((Bytes{0x02, 0x00, static_cast<unsigned char>(c.emptied), 0x00,
                     static_cast<unsigned char>(c.survivor), 0x00}),
              readFile(b + ".dir"));
    pag = readFile(b + ".pag");
    EXPECT_EQ((Bytes{0x00, 0x00, 0xFF, 0xFF}),
              Bytes(pag.begin() + c.emptied * 2048, pag.begin() + c.emptied * 2048 + 4));
    EXPECT_EQ(kept, entriesOf(pag, c.survivor));

    // Fill the survivor again: the split takes the freed block, not a third one.
    ASSERT_TRUE(db.open(b.c_str()));
    int used = usedOf(pag, c.survivor);
    int more = (2046 - used) / 12 + 1;
    for (int i = 0; i < more; ++i)
      db.store(D(splitKey(1000 + i)), D("vvvv"));
    expectSound(db);
    db.close();
    Dir d = parseDir(readFile(b + ".dir"));
    EXPECT_EQ(2, d.blockCount);
    EXPECT_EQ(-1, d.freeList);
    ASSERT_EQ(3u, d.words.size());
    EXPECT_TRUE(d.words[0] & 0x8000);
    EXPECT_EQ(static_cast<unsigned>(c.survivor), d.words[1]) << "the full block stays left";
    EXPECT_EQ(static_cast<unsigned>(c.emptied), d.words[2]) << "the reused block is the new one";
    EXPECT_EQ(4096u, readFile(b + ".pag").size());

    ASSERT_TRUE(db.open(b.c_str()));
    for (const Entry &e : kept)
      EXPECT_EQ("vvvv", fetched(db, e.key));
    for (int i = 0; i < more; ++i)
      EXPECT_EQ("vvvv", fetched(db, splitKey(1000 + i)));
    for (const Entry &e : gone)
      EXPECT_EQ("<absent>", fetched(db, e.key));
  }
}

// A split of a block 16 or above whose new block is a freed block 16 or
// above: both must be in memory at once, in different buffers.
TEST_F(DbmTest, ASplitBetweenTwoBlocksAboveTheCacheKeepsBoth) {
  std::mt19937 rng(5);
  std::map<std::string, std::string> model;
  auto randomKey = [&rng]() {
    char buf[40];
    std::snprintf(buf, sizeof buf, "<%08x.%08x@split.example>", static_cast<unsigned>(rng()),
                  static_cast<unsigned>(rng()));
    return std::string(buf);
  };
  Dbm db;
  ASSERT_TRUE(db.create(base.c_str()));
  for (int i = 0; i < 3000; ++i) {
    std::string k = randomKey();
    model[k] = "abcd";
    db.store(D(k), D("abcd"));
  }
  db.close();
  Dir d = parseDir(readFile(dirPath()));
  ASSERT_GT(d.blockCount, 20);
  std::vector<int> high;
  for (int n : leafBlocks(d.words))
    if (n >= 16)
      high.push_back(n);
  ASSERT_GE(high.size(), 3u);
  int freed = high[0];

  ASSERT_TRUE(db.open(base.c_str()));
  for (const Entry &e : entriesOf(readFile(pagPath()), freed)) {
    ASSERT_TRUE(db.remove(D(e.key)));
    model.erase(e.key);
  }
  db.close();
  d = parseDir(readFile(dirPath()));
  ASSERT_EQ(freed, d.freeList);

  // Fill another block 16 or above until it splits.
  int target = -1;
  for (int n : leafBlocks(d.words))
    if (n >= 16 && n != freed)
      target = n;
  ASSERT_NE(-1, target);
  Bytes pag = readFile(pagPath());
  const size_t keyLength = randomKey().size(); // every key has this length
  int entry = 2 + static_cast<int>(keyLength) + 4;
  int needed = (2046 - usedOf(pag, target)) / entry + 1;
  ASSERT_TRUE(db.open(base.c_str()));
  for (int stored = 0; stored < needed;) {
    std::string k = randomKey();
    ASSERT_EQ(keyLength, k.size());
    if (route(d.words, k) != target)
      continue;
    model[k] = "efgh";
    db.store(D(k), D("efgh"));
    ++stored;
  }
  expectSound(db);
  db.close();

  d = parseDir(readFile(dirPath()));
  EXPECT_EQ(-1, d.freeList) << "the split took the freed block";
  std::vector<int> leaves = leafBlocks(d.words);
  EXPECT_NE(leaves.end(), std::find(leaves.begin(), leaves.end(), freed));
  pag = readFile(pagPath());
  EXPECT_FALSE(entriesOf(pag, freed).empty());
  EXPECT_FALSE(entriesOf(pag, target).empty());

  ASSERT_TRUE(db.open(base.c_str()));
  for (const auto &kv : model)
    ASSERT_EQ(kv.second, fetched(db, kv.first)) << kv.first;
  expectSound(db);
}

// ---- Limits ----

// Keys that no bit tells apart (equal up to trailing zero bytes) are still
// different keys; a full block of nothing else cannot split.
TEST_F(DbmTest, KeysEqualUpToTrailingZerosNeverSplitAndAreRefusedWhenFull) {
  Dbm db;
  ASSERT_TRUE(db.create(base.c_str()));
  std::string value(255, 'v');
  std::string key = "k";
  int stored = 0;
  for (; stored < 10; ++stored, key.push_back('\0'))
    if (!db.store(D(key), D(value)))
      break;
  EXPECT_EQ(7, stored); // 258 + 259 + ... + 264 = 1827 bytes; the 8th needs 265
  key = "k";
  for (int i = 0; i < stored; ++i, key.push_back('\0'))
    EXPECT_EQ(value, fetched(db, key)) << i;
  expectSound(db);
  db.close();
  EXPECT_EQ(6u, readFile(dirPath()).size()) << "no split happened";
}

TEST_F(DbmTest, WhenTheFirstEntryCannotBeToldApartAnotherEntryPicksTheSplitBit) {
  Dbm db;
  ASSERT_TRUE(db.create(base.c_str()));
  std::string value(255, 'v');
  db.store(D("k"), D(value)); // 258 bytes
  for (int i = 0; i < 6; ++i) // 6 * 260 bytes
    db.store(D("x0" + std::to_string(i)), D(value));
  std::string zeroTail("k\0", 2);
  ASSERT_TRUE(db.store(D(zeroTail), D(value))); // 259 bytes do not fit in 228
  EXPECT_EQ(value, fetched(db, "k"));
  EXPECT_EQ(value, fetched(db, zeroTail));
  for (int i = 0; i < 6; ++i)
    EXPECT_EQ(value, fetched(db, "x0" + std::to_string(i)));
  expectSound(db);
  db.close();
  Dir d = parseDir(readFile(dirPath()));
  ASSERT_EQ(3u, d.words.size());
  EXPECT_EQ(0x8000u | static_cast<unsigned>(diffBit(D(zeroTail), D("x00"))), d.words[0]);
}

// A store at the block limit keeps what it has: a key that would need a new
// block is refused, and a longer value that does not fit leaves the old one.
TEST_F(DbmTest, AtTheBlockLimitStoresAreRefusedAndOldValuesKept) {
  // 32,767 blocks, all but block 0 lost space (as a damaged file may leave
  // them); the file is sparse.
  ASSERT_TRUE(writeFile(dirPath(), dirFile(Dbm::MAX_BLOCKS, -1, {leaf(0)})));
  ASSERT_TRUE(writeFile(pagPath(), Bytes(2048, 0)));
  ASSERT_EQ(0, ::truncate(pagPath().c_str(), static_cast<off_t>(Dbm::MAX_BLOCKS) * 2048));

  Dbm db;
  ASSERT_TRUE(db.open(base.c_str()));
  int i = 0;
  for (; i < keysPerBlock; ++i)
    ASSERT_TRUE(db.store(D(splitKey(i)), D("vvvv")));
  EXPECT_FALSE(db.store(D(splitKey(i)), D("vvvv")));
  EXPECT_EQ("<absent>", fetched(db, splitKey(i)));
  EXPECT_TRUE(db.store(D(splitKey(3)), D("wwww"))) << "same length: in place";
  EXPECT_TRUE(db.store(D(splitKey(4)), D("www"))) << "shorter: fits after removal";
  EXPECT_FALSE(db.store(D(splitKey(5)), D("wwwwwwwwwwwwwwwwwwwwwwww")));
  EXPECT_EQ("vvvv", fetched(db, splitKey(5)));
  EXPECT_EQ("wwww", fetched(db, splitKey(3)));
  EXPECT_EQ("www", fetched(db, splitKey(4)));
  for (int j = 6; j < keysPerBlock; ++j)
    ASSERT_EQ("vvvv", fetched(db, splitKey(j)));
  expectSound(db);
  db.close();
  EXPECT_EQ(dirFile(Dbm::MAX_BLOCKS, -1, {leaf(0)}), readFile(dirPath()));
  ASSERT_TRUE(db.open(base.c_str()));
  EXPECT_EQ("www", fetched(db, splitKey(4)));
}

TEST_F(DbmTest, OneBlockBelowTheLimitOneMoreSplitHappens) {
  ASSERT_TRUE(writeFile(dirPath(), dirFile(Dbm::MAX_BLOCKS - 1, -1, {leaf(0)})));
  ASSERT_TRUE(writeFile(pagPath(), Bytes(2048, 0)));
  ASSERT_EQ(0, ::truncate(pagPath().c_str(), static_cast<off_t>(Dbm::MAX_BLOCKS - 1) * 2048));
  Dbm db;
  ASSERT_TRUE(db.open(base.c_str()));
  int stored = 0;
  for (int i = 0; i < 4 * keysPerBlock; ++i)
    stored += db.store(D(splitKey(i)), D("vvvv"));
  EXPECT_GT(stored, keysPerBlock);
  EXPECT_LT(stored, 4 * keysPerBlock);
  expectSound(db);
  db.close();
  Dir d = parseDir(readFile(dirPath()));
  EXPECT_EQ(Dbm::MAX_BLOCKS, d.blockCount);
  EXPECT_EQ((std::vector<int>{0, Dbm::MAX_BLOCKS - 1}), leafBlocks(d.words));
}

} // namespace
