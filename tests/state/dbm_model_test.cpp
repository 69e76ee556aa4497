// The store against a std::map: 50,000 random Message-IDs stored, replaced,
// fetched, iterated and removed, with the files closed and reopened between
// the phases.
#include "state/dbmiter.h"
#include "state/dbmpp.h"

#include "support/dbmfiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>

using namespace dbmfiles;

namespace {

// Applies the same changes to one store and to a std::map, then compares the two after each phase.
// The fixture's put writes to both, while removals are made on each side by the test itself. A
// fixed seed makes keys, values and shuffles repeat from run to run. The .dir file is written at
// close, so the test closes the store before it parses the files.
Datum D(const std::string &s) { return Datum(s.data(), static_cast<unsigned char>(s.size())); }
std::string S(const Datum &d) { return std::string(d.data, d.size); }

using Model = std::map<std::string, std::string>;

class DbmModel : public ::testing::Test {
protected:
  TempDir tmp;
  // Built from tmp, so it must be declared after it; db comes later still and is destroyed before
  // the directory object.
  std::string base = tmp.file("readart");
  std::mt19937 rng{1234};
  Dbm db;
  Model model;

  // Message-IDs of varied length and shape, as news servers make them.
  std::string messageId() {
    static const char *const hosts[] = {"news.example.org", "a.b", "mid.fr.example.net",
                                        "very-long-hostname-of-a-news-server.example.com"};
    char buf[160];
    switch (rng() % 3) {
    case 0:
      std::snprintf(buf, sizeof buf, "<%u@%s>", static_cast<unsigned>(rng()), hosts[rng() % 4]);
      break;
    case 1:
      std::snprintf(buf, sizeof buf, "<%08x.%04x.%u@%s>", static_cast<unsigned>(rng()),
                    static_cast<unsigned>(rng() & 0xffff), static_cast<unsigned>(rng() % 1000),
                    hosts[rng() % 4]);
      break;
    default: {
      std::string s = "<";
      // n is 10 to 109, so with the four fixed characters a key has 14 to 113 bytes, within the
      // one-byte size of a Datum.
      size_t n = 10 + rng() % 100;
      for (size_t i = 0; i < n; ++i)
        s.push_back(static_cast<char>('!' + rng() % 94));
      return s + "@x>";
    }
    }
    return buf;
  }
  std::string expiry() {
    unsigned t = 900000000u + static_cast<unsigned>(rng() % 100000000u);
    // The raw bytes may include zeros, so the string is built with an explicit length.
    return std::string(reinterpret_cast<const char *>(&t), 4);
  }
  void put(const std::string &k, const std::string &v) {
    // A failed assertion leaves only this helper, before the model changes; the calling test
    // carries on.
    ASSERT_TRUE(db.store(D(k), D(v))) << k;
    model[k] = v;
  }
  void expectMatchesModel() {
    for (const auto &kv : model) {
      Datum v;
      ASSERT_TRUE(db.fetch(D(kv.first), v)) << kv.first;
      ASSERT_EQ(kv.second, S(v)) << kv.first;
    }
    Model walked;
    // The fetches above cannot notice surplus or repeated entries; the walk can.
    for (DbmIterator it(db); it.more(); ++it) {
      std::string k = S(it.current()[0]);
      ASSERT_EQ(0u, walked.count(k)) << "visited twice: " << k;
      walked[k] = S(it.current()[1]);
    }
    ASSERT_TRUE(walked == model);
    std::string why;
    ASSERT_TRUE(db.verify(why)) << why;
  }
  void reopen() {
    db.close();
    ASSERT_TRUE(db.open(base.c_str()));
  }
};

TEST_F(DbmModel, FiftyThousandMessageIdsBehaveLikeAMap) {
  ASSERT_TRUE(db.create(base.c_str()));
  std::vector<std::string> keys;
  while (keys.size() < 50000) {
    std::string k = messageId();
    // Keys must be unique, because the removal phase expects each one to be removable exactly
    // once.
    if (model.count(k))
      continue;
    keys.push_back(k);
    put(k, expiry());
  }
  expectMatchesModel();

  // Replacements: same length in place, other lengths moved.
  for (size_t i = 0; i < keys.size(); i += 7)
    put(keys[i], i % 2 ? expiry() : std::string(i % 29, 'r'));
  for (int i = 0; i < 1000; ++i) {
    Datum v;
    ASSERT_FALSE(db.fetch(D("<never-stored-" + std::to_string(i) + "@x>"), v));
  }
  reopen();
  expectMatchesModel();

  // Remove half, then reuse the freed blocks.
  std::shuffle(keys.begin(), keys.end(), rng);
  for (size_t i = 0; i < keys.size() / 2; ++i) {
    ASSERT_TRUE(db.remove(D(keys[i]))) << keys[i];
    ASSERT_FALSE(db.remove(D(keys[i]))) << keys[i];
    model.erase(keys[i]);
  }
  expectMatchesModel();
  reopen();
  expectMatchesModel();
  db.close();
  Dir before = parseDir(readFile(base + ".dir"));
  ASSERT_TRUE(db.open(base.c_str()));
  for (int i = 0; i < 5000; ++i)
    put(messageId(), expiry());
  expectMatchesModel();
  reopen();
  expectMatchesModel();

  // Remove every key: the tree shrinks back to the root leaf, every other
  // block is on the free list.
  std::vector<std::string> all;
  // Taken from the model, since keys still lists the removed half and lacks the later additions.
  for (const auto &kv : model)
    all.push_back(kv.first);
  std::shuffle(all.begin(), all.end(), rng);
  for (const std::string &k : all)
    ASSERT_TRUE(db.remove(D(k))) << k;
  model.clear();
  expectMatchesModel();
  db.close();
  Dir empty = parseDir(readFile(base + ".dir"));
  ASSERT_EQ(1u, empty.words.size());
  // A set high bit marks an internal node, so a clear one means a leaf.
  EXPECT_FALSE(empty.words[0] & 0x8000);
  EXPECT_GE(empty.blockCount, before.blockCount);
  Bytes pag = readFile(base + ".pag");
  int freeBlocks = 0;
  // Bytes 2 and 3 of a free block hold the next block number, and -1 ends the chain. For block 3
  // that is offset 6146. The count limit stops a looping list.
  for (int n = empty.freeList; n != -1 && freeBlocks <= empty.blockCount;
       n = get16(&pag[static_cast<size_t>(n) * 2048 + 2]), ++freeBlocks)
    ASSERT_EQ(0, usedOf(pag, n));
  EXPECT_EQ(empty.blockCount - 1, freeBlocks);

  // Refilling takes the free blocks before the file grows.
  ASSERT_TRUE(db.open(base.c_str()));
  for (int i = 0; i < 20000; ++i)
    put(messageId(), expiry());
  expectMatchesModel();
  db.close();
  // 20,000 entries need less room than the earlier 50,000, so an unchanged count shows that freed
  // blocks sufficed.
  EXPECT_EQ(empty.blockCount, parseDir(readFile(base + ".dir")).blockCount);
}

} // namespace
