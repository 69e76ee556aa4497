// The import run's flat stores: texts that stay put, Message-IDs by number,
// sets of numbers.
#include "import/runstore.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(TextStore, KeptTextsStayWholeAcrossBlocks) {
  TextStore store;
  std::vector<std::string> texts;
  std::vector<std::string_view> kept;
  // Short texts fill several blocks; long ones (a quarter block and more)
  // come between them.
  for (int i = 0; i < 40000; ++i) {
    texts.push_back(i % 5000 == 0 ? std::string(size_t(300) << 10, char('a' + i % 26))
                                  : "text " + std::to_string(i) + std::string(size_t(i % 50), 'x'));
    kept.push_back(store.keep(texts.back()));
  }
  for (size_t i = 0; i < texts.size(); ++i)
    ASSERT_EQ(kept[i], texts[i]) << i;
  EXPECT_TRUE(store.keep("").empty());
}

TEST(MessageIds, NumbersInOrderOfArrivalAndKeepsTheFirstPlace) {
  MessageIds ids;
  EXPECT_EQ(ids.find("<a@x>"), MessageIds::NONE);
  const int count = 50000; // many times the first table's size
  for (int i = 0; i < count; ++i) {
    const std::string id = "<" + std::to_string(i) + "@bench.example>";
    ASSERT_EQ(ids.add(id, MessageIds::Filed{i, uint32_t(i) * 2}), uint32_t(i));
  }
  // A second add of an id finds it; its first place stays.
  EXPECT_EQ(ids.add("<7@bench.example>", MessageIds::Filed{-1, 0}), 7u);
  EXPECT_EQ(ids.size(), size_t(count));
  for (int i = 0; i < count; ++i) {
    const std::string id = "<" + std::to_string(i) + "@bench.example>";
    const uint32_t n = ids.find(id);
    ASSERT_EQ(n, uint32_t(i)) << id;
    EXPECT_EQ(ids.id(n), id);
    EXPECT_EQ(ids.filed(n).offset, i);
    EXPECT_EQ(ids.filed(n).expires, uint32_t(i) * 2);
  }
  // Ids equal but for case, or a prefix of another, are different ids.
  EXPECT_EQ(ids.find("<7@BENCH.example>"), MessageIds::NONE);
  EXPECT_EQ(ids.find("<7@bench.example"), MessageIds::NONE);
}

TEST(NumberSet, HoldsWhatWasInserted) {
  NumberSet set;
  EXPECT_FALSE(set.contains(0));
  for (uint32_t n = 0; n < 30000; n += 3)
    ASSERT_TRUE(set.insert(n)) << n;
  EXPECT_FALSE(set.insert(9));
  for (uint32_t n = 0; n < 30000; ++n)
    ASSERT_EQ(set.contains(n), n % 3 == 0) << n;
}

} // namespace
