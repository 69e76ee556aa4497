// MapT: bucket choice, replacement on add, and that the per-bucket index gives
// exactly the results of a chain walk.
#include "classlib/mapt.h"
#include "classlib/keystr.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>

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
      {"Plan", 1, 2}, {"pLaN", 1, 3},   {"PlAn", 1, 2}, {"budget", 0, -1},
      {"BUDGET", 1, 4}, {"pencil", 0, -1}, {"PENCIL", 1, 5}, {"Plans", 0, -1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.probe);
    int v = -1;
    EXPECT_EQ(c.found, m.find(c.probe, v));
    EXPECT_EQ(c.value, v);
  }
}
