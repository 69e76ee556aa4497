// MapT: bucket choice, replacement on add, and that the per-bucket index gives
// exactly the results of a chain walk.
#include "classlib/keystr.h"
#include "classlib/mapt.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

TEST(MapT, FindOnEmptyMapLeavesTheOutputAlone) {
  MapT<KeyString, int> m(97);
  int v = 42;
  EXPECT_EQ(0, m.find("abc", v));
  EXPECT_EQ(42, v);
}

TEST(MapT, AddReplacesTheValueOfAnEqualKey) {
  MapT<KeyString, KeyString> aliases(97);
  aliases.add("joe", "joe@host.example");
  aliases.add("joe", "Joe Bloggs <joe@elsewhere.example>");
  KeyString v;
  ASSERT_EQ(1, aliases.find("joe", v));
  EXPECT_STREQ("Joe Bloggs <joe@elsewhere.example>", v);
}

TEST(MapT, KeysDifferingInCaseAreDifferent) {
  MapT<KeyString, int> m(97);
  m.add("Joe", 1);
  m.add("joe", 2);
  int v = 0;
  EXPECT_EQ(1, m.find("Joe", v));
  EXPECT_EQ(1, v);
  EXPECT_EQ(1, m.find("joe", v));
  EXPECT_EQ(2, v);
  EXPECT_EQ(0, m.find("JOE", v));
}

TEST(MapT, KeysSharingAPrefixShareABucketAndAreAllFound) {
  const char *ids[] = {"<1234.1@a>", "<1234.2@a>", "<1234>", "<123", "<1234.1@b>"};
  ASSERT_EQ(KeyString(ids[0]).hashValue(), KeyString(ids[1]).hashValue());
  MapT<KeyString, int> m(97);
  for (int i = 0; i < 5; i++)
    m.add(ids[i], i);
  for (int i = 0; i < 5; i++) {
    SCOPED_TRACE(ids[i]);
    int v = -1;
    EXPECT_EQ(1, m.find(ids[i], v));
    EXPECT_EQ(i, v);
  }
  int v = -1;
  EXPECT_EQ(0, m.find("<1234.3@a>", v));
  EXPECT_EQ(0, m.find("<12", v));
}

TEST(MapT, ZeroBucketsActsAsOne) {
  MapT<KeyString, int> m(0);
  m.add("a", 1);
  m.add("b", 2);
  int v = 0;
  EXPECT_EQ(1, m.find("b", v));
  EXPECT_EQ(2, v);
}

// Destroying a map must not delete what pointer values point to.
struct Target {
  static int alive;
  Target() { alive++; }
  ~Target() { alive--; }
};
int Target::alive = 0;

TEST(MapT, PointerValuesOutliveTheMap) {
  Target t1, t2;
  {
    MapT<KeyString, Target *> byId(97);
    byId.add("<a@b>", &t1);
    byId.add("<c@d>", &t2);
    byId.add("<a@b>", &t2);
  }
  EXPECT_EQ(2, Target::alive);
}

// Keys like the threading code's subjects: the hash takes the first byte as
// it is, while equality ignores case. So "Plan" and "plan" are equal but
// fall into different buckets (80 and 112 % 97 = 15), where neither finds the
// other; "Plan" and "PLAN" share a bucket and are one entry.
static std::string folded(const std::string &s) {
  std::string f;
  for (unsigned char c : s)
    f += static_cast<char>(std::tolower(c));
  return f;
}

struct WalkedKey { // no canonical form: the map walks the chain
  std::string text;
  WalkedKey(const char *s) : text(s) {}
  unsigned int hashValue() const { return static_cast<unsigned char>(text[0]); }
  int operator==(const WalkedKey &o) const { return folded(text) == folded(o.text); }
};

struct MemberKey : WalkedKey { // hook through a member
  using WalkedKey::WalkedKey;
  std::string canonicalKey() const { return folded(text); }
};

struct TraitKey : WalkedKey { // hook through a traits specialisation
  using WalkedKey::WalkedKey;
};
template <> struct MapKeyTraits<TraitKey> {
  static constexpr bool indexed = true;
  using Form = std::string;
  static Form canonicalKey(const TraitKey &k) { return folded(k.text); }
};

static_assert(!MapKeyTraits<WalkedKey>::indexed);
static_assert(MapKeyTraits<MemberKey>::indexed);
static_assert(MapKeyTraits<KeyString>::indexed);

template <class K> class MapContract : public ::testing::Test {};
using KeyTypes = ::testing::Types<WalkedKey, MemberKey, TraitKey>;
TYPED_TEST_SUITE(MapContract, KeyTypes);

TYPED_TEST(MapContract, EqualKeysAreFoundOnlyInTheProbesBucket) {
  MapT<TypeParam, int> m(97);
  m.add("Plan", 1);
  m.add("PLAN", 2);   // same bucket, equal: replaces
  m.add("plan", 3);   // other bucket: a second entry
  m.add("Budget", 4); // 66, shares no bucket with the others
  m.add("Pencil", 5); // same bucket as "Plan", different key
  struct Case {
    const char *probe;
    int found;
    int value;
  } cases[] = {
      {"Plan", 1, 2},   {"pLaN", 1, 3},    {"PlAn", 1, 2},   {"budget", 0, -1},
      {"BUDGET", 1, 4}, {"pencil", 0, -1}, {"PENCIL", 1, 5}, {"Plans", 0, -1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.probe);
    int v = -1;
    EXPECT_EQ(c.found, m.find(c.probe, v));
    EXPECT_EQ(c.value, v);
  }
}

// A long run of adds and finds against a std::map, through keys and through
// probes, with Message-IDs that mostly share their first four bytes (one
// bucket) and a few short ones: covers the index growing many times, arena
// blocks filling up, and replacement by both kinds of argument.
TEST(MapT, KeyStringMapAgreesWithAModel) {
  std::vector<std::string> pool;
  for (int i = 0; i < 3000; i++)
    pool.push_back("<1994Dec" + std::to_string(i % 28) + "." + std::to_string(i * 7919) +
                   "@news.example.com>");
  for (const char *shortKey : {"", "a", "ab", "abc", "abcd", "<199", "<1994"})
    pool.push_back(shortKey);
  pool.push_back(std::string(70000, 'x')); // longer than an arena block

  std::mt19937 random(4);
  MapT<KeyString, KeyString> m(97);
  std::map<std::string, std::string> model;
  for (int step = 0; step < 40000; step++) {
    const std::string &k = pool[random() % pool.size()];
    std::string value = "v" + std::to_string(step);
    if (step % 3 == 0)
      m.prefetch(KeyProbe(k.c_str())); // changes nothing
    switch (random() % 4) {
    case 0:
      m.add(KeyString(k.c_str()), KeyString(value.c_str()));
      model[k] = value;
      break;
    case 1:
      m.add(KeyProbe(k.c_str()), KeyString(value.c_str()));
      model[k] = value;
      break;
    default: {
      KeyString got("untouched");
      bool byProbe = random() % 2;
      int found = byProbe ? m.find(KeyProbe(k.c_str()), got) : m.find(KeyString(k.c_str()), got);
      auto it = model.find(k);
      ASSERT_EQ(it != model.end() ? 1 : 0, found) << k.substr(0, 40) << " step " << step;
      ASSERT_STREQ(it != model.end() ? it->second.c_str() : "untouched", got);
    }
    }
  }
  for (const std::string &k : pool) {
    KeyString got("untouched");
    auto it = model.find(k);
    EXPECT_EQ(it != model.end() ? 1 : 0, m.find(KeyProbe(k.c_str()), got));
  }
}

TEST(MapT, ANullProbeStandsForTheEmptyKey) {
  MapT<KeyString, int> m(97);
  m.add(KeyProbe(nullptr), 1);
  int v = 0;
  EXPECT_EQ(1, m.find(KeyString(""), v));
  EXPECT_EQ(1, v);
  m.add(KeyString(nullptr), 2);
  EXPECT_EQ(1, m.find(KeyProbe(""), v));
  EXPECT_EQ(2, v);
}

// Values that count their instances: every value the map holds is destroyed
// with it, and replacing one neither leaks nor destroys twice.
struct CountedValue {
  static int alive;
  int id;
  explicit CountedValue(int i = 0) : id(i) { alive++; }
  CountedValue(const CountedValue &o) : id(o.id) { alive++; }
  CountedValue &operator=(const CountedValue &) = default;
  ~CountedValue() { alive--; }
};
int CountedValue::alive = 0;

// A probe for MemberKey: the probe's own hash and folded form, the key built
// from it only for a new entry.
struct MemberProbe {
  static int uses; // shows that the map took the probe itself, not a key made of it
  const char *text;
  unsigned int hashValue() const { return static_cast<unsigned char>(text[0]); }
  std::string canonicalKey() const {
    uses++;
    return folded(text);
  }
  operator MemberKey() const { return MemberKey(text); }
};
int MemberProbe::uses = 0;

// Keys that are equal when folded but fall in different buckets stay
// different entries however many keys the index holds, through keys and
// probes alike.
TEST(MapT, FoldedKeysAgreeWithABucketedModel) {
  const char *words[] = {"plan", "budget", "pencil", "memo", "agenda", "minutes"};
  std::vector<std::string> pool;
  for (int i = 0; i < 2000; i++) {
    std::string w = std::string(words[i % 6]) + std::to_string(i / 6);
    pool.push_back(w);
    w[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(w[0])));
    pool.push_back(w); // equal when folded, another bucket
    for (char &c : w)
      c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    pool.push_back(w); // equal to the previous one, same bucket
  }
  std::mt19937 random(5);
  {
    MapT<MemberKey, CountedValue> m(97);
    std::map<std::pair<unsigned, std::string>, int> model;
    for (int step = 0; step < 30000; step++) {
      const std::string &k = pool[random() % pool.size()];
      std::pair<unsigned, std::string> where(static_cast<unsigned char>(k[0]) % 97, folded(k));
      switch (random() % 4) {
      case 0:
        m.add(MemberKey(k.c_str()), CountedValue(step));
        model[where] = step;
        break;
      case 1:
        m.add(MemberProbe{k.c_str()}, CountedValue(step));
        model[where] = step;
        break;
      default: {
        CountedValue got(-1);
        int found =
            random() % 2 ? m.find(MemberProbe{k.c_str()}, got) : m.find(MemberKey(k.c_str()), got);
        auto it = model.find(where);
        ASSERT_EQ(it != model.end() ? 1 : 0, found) << k << " step " << step;
        ASSERT_EQ(it != model.end() ? it->second : -1, got.id) << k << " step " << step;
      }
      }
    }
    EXPECT_EQ(static_cast<int>(model.size()), CountedValue::alive);
  }
  EXPECT_EQ(0, CountedValue::alive);
  EXPECT_GT(MemberProbe::uses, 10000);
}

namespace {
// A key that owns nothing and counts its instances.
struct LentKey {
  static int alive;
  const char *text;
  explicit LentKey(const char *s) : text(s) { alive++; }
  LentKey(const LentKey &o) : text(o.text) { alive++; }
  ~LentKey() { alive--; }
  unsigned int hashValue() const { return static_cast<unsigned char>(text[0]); }
  int operator==(const LentKey &o) const { return std::strcmp(text, o.text) == 0; }
  std::string_view canonicalKey() const { return text; }
};
int LentKey::alive = 0;
} // namespace

// A map that keeps its keys leaves them as they are when it goes (their
// values are still destroyed); the default map destroys them.
TEST(MapT, KeepKeysLeavesTheKeysUndestroyed) {
  LentKey::alive = 0;
  CountedValue::alive = 0;
  {
    MapT<LentKey, CountedValue, KeepKeys> kept(97);
    MapT<LentKey, CountedValue> destroyed(97);
    for (const char *k : {"a", "b", "c"}) {
      kept.add(LentKey(k), CountedValue(1));
      destroyed.add(LentKey(k), CountedValue(2));
    }
    EXPECT_EQ(6, LentKey::alive);
  }
  EXPECT_EQ(3, LentKey::alive);
  EXPECT_EQ(0, CountedValue::alive);
}

// A map built in an outside arena gives its entries through a probe, found
// or added, and their text keys outlive it with the arena (the sanitizer
// would see a read of freed memory otherwise).
TEST(MapT, EntriesInAnOutsideArenaOutliveTheMap) {
  Arena arena;
  std::vector<const char *> texts;
  {
    MapT<KeyString, int> m(97, arena);
    std::string id = "a@example.org";
    const MapT<KeyString, int>::Entry &added = m.assignEntry(KeyProbe(id.c_str()), 1);
    EXPECT_NE(id.c_str(), static_cast<const char *>(added.key)); // a copy
    EXPECT_EQ(&added, &m.assignEntry(KeyProbe(id.c_str()), 2));
    const MapT<KeyString, int>::Entry *found = m.findEntry(KeyProbe(id.c_str()));
    ASSERT_EQ(&added, found);
    EXPECT_EQ(2, found->value);
    EXPECT_EQ(nullptr, m.findEntry(KeyProbe("b@example.org")));
    texts.push_back(added.key);
    texts.push_back(m.assignEntry(KeyProbe("b@example.org"), 3).key);
  }
  EXPECT_STREQ("a@example.org", texts[0]);
  EXPECT_STREQ("b@example.org", texts[1]);
}
