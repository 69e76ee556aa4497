// Walking a store: block order, entry order, and copies that outlive the
// store's buffers.
#include "state/dbmiter.h"

#include "support/dbmfiles.h"

#include <gtest/gtest.h>

#include <map>

using namespace dbmfiles;

namespace {

Datum D(const std::string &s) { return Datum(s.data(), static_cast<unsigned char>(s.size())); }
std::string S(const Datum &d) { return std::string(d.data, d.size); }

std::vector<Entry> walk(Dbm &db) {
  std::vector<Entry> out;
  for (DbmIterator it(db); it.more(); ++it)
    out.push_back({S(it.current()[0]), S(it.current()[1])});
  return out;
}

TEST(DbmIterator, GoesByBlockNumberThenEntryOrderAndSkipsEmptyBlocks) {
  TempDir tmp;
  std::string base = tmp.file("store");
  // Blocks: 0 two entries, 1 free, 2 empty leaf, 3 one entry; the tree sends
  // bit 0 clear to block 3 and set to {bit 1: block 0 / block 2}.
  ASSERT_TRUE(writeFile(base + ".dir",
                        dirFile(4, 1, {internal(0), leaf(3), internal(1), leaf(0), leaf(2)})));
  ASSERT_TRUE(writeFile(base + ".pag", pagFile({block({{"y", "1"}, {"a", "2"}}), freeBlock(-1),
                                                block({}), block({{"b", "3"}})})));
  Dbm db;
  ASSERT_TRUE(db.open(base.c_str()));
  std::string why;
  EXPECT_TRUE(db.verify(why)) << why;
  EXPECT_EQ((std::vector<Entry>{{"y", "1"}, {"a", "2"}, {"b", "3"}}), walk(db));

  DbmIterator it(db);
  ++it;
  ++it;
  ++it;
  EXPECT_FALSE(it.more());
  ++it; // past the end stays there
  EXPECT_FALSE(it.more());
  it.first();
  ASSERT_TRUE(it.more());
  EXPECT_EQ("y", S(it.current()[0]));
}

TEST(DbmIterator, VisitsEveryKeyOnceAndItsCopiesSurviveStoresIntoAnotherStore) {
  TempDir tmp;
  std::string from = tmp.file("from"), to = tmp.file("to");
  Dbm a, b;
  ASSERT_TRUE(a.create(from.c_str()));
  ASSERT_TRUE(b.create(to.c_str()));
  std::map<std::string, std::string> model;
  for (int i = 0; i < 5000; ++i) {
    std::string k = "<" + std::to_string(i * 7919) + "@iter.example>";
    std::string v = std::to_string(i);
    a.store(D(k), D(v));
    model[k] = v;
  }
  std::map<std::string, int> seen;
  for (DbmIterator it(a); it.more(); ++it) {
    const Datum *pair = it.current();
    ++seen[S(pair[0])];
    // Reading from the iterated store moves its scratch buffer; the pair
    // must not notice.
    Datum probe;
    a.fetch(D("<0@iter.example>"), probe);
    b.store(pair[0], pair[1]);
  }
  ASSERT_EQ(model.size(), seen.size());
  for (const auto &kv : seen)
    ASSERT_EQ(1, kv.second) << kv.first;
  for (const auto &kv : model) {
    Datum v;
    ASSERT_TRUE(b.fetch(D(kv.first), v)) << kv.first;
    ASSERT_EQ(kv.second, S(v));
  }
}

TEST(DbmIterator, RemovingFromTheIteratedStoreStaysInsideIt) {
  // Not a supported use, but it must not read outside the blocks.
  TempDir tmp;
  std::string base = tmp.file("store");
  Dbm db;
  ASSERT_TRUE(db.create(base.c_str()));
  for (int i = 0; i < 3000; ++i)
    db.store(D("key" + std::to_string(i)), D(std::string(static_cast<size_t>(i % 40), 'v')));
  int steps = 0;
  for (DbmIterator it(db); it.more() && steps < 100000; ++it, ++steps)
    db.remove(it.current()[0]);
  EXPECT_LT(steps, 100000);
  std::string why;
  EXPECT_TRUE(db.verify(why)) << why;
}

} // namespace
