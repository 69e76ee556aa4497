// The active file: line scanning, the list it gives, and lookups by name.
#include "newsdb/groups.h"

#include "newsdb/news.h"
#include "support/newsdb_writer.h"

#include <gtest/gtest.h>

#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace {

// One line with the outcome expected of it; fields is the count that parseActiveLine returns, and
// members past that count are expected to be empty or 0.
struct LineCase {
  const char *what;
  std::string line;
  int fields;
  std::string name;
  std::string indexName;
  unsigned days;
  unsigned maxDays;
};

// The scan behaves like sscanf with two words and two unsigned numbers: it stops at the first
// field that does not fit and returns how many it got. In "a b 14x 30" the digits give 14, then
// the "x" stands where the fourth field should begin, so the count is 3. A sign needs a digit
// right after it, so "- 3" yields no number, while -1 wraps to 4294967295.
TEST(ParseActiveLine, ScansLikeTheFourFieldPattern) {
  const LineCase cases[] = {
      {"four fields", "comp.lang.c clc 14 30", 4, "comp.lang.c", "clc", 14, 30},
      {"with its newline", "comp.lang.c clc 14 30\n", 4, "comp.lang.c", "clc", 14, 30},
      {"three fields", "junk junk 7", 3, "junk", "junk", 7, 0},
      {"two fields", "junk junk", 2, "junk", "junk", 0, 0},
      {"one field", "junk", 1, "junk", "", 0, 0},
      {"empty", "", 0, "", "", 0, 0},
      {"runs of blanks and tabs", "  a\t\tb   3 \t 4  ", 4, "a", "b", 3, 4},
      {"carriage return ends a word", "a b 3 4\r", 4, "a", "b", 3, 4},
      {"third field not a number", "a b x 4", 2, "a", "b", 0, 0},
      {"digits then letters", "a b 14x 30", 3, "a", "b", 14, 0},
      {"fourth field not a number", "a b 14 none", 3, "a", "b", 14, 0},
      {"plus sign", "a b +5 +6", 4, "a", "b", 5, 6},
      {"minus wraps", "a b -1 0", 4, "a", "b", 4294967295u, 0},
      {"sign alone", "a b - 3", 2, "a", "b", 0, 0},
      {"too large saturates", "a b 99999999999999999999999 1", 4, "a", "b", 4294967295u, 1},
      {"fifth field ignored", "a b 1 2 3", 4, "a", "b", 1, 2},
  };
  for (const LineCase &c : cases) {
    SCOPED_TRACE(c.what);
    // Starting from zeroes lets the cases expect 0 or an empty name for fields that the scan did
    // not reach.
    ActiveLine out{};
    EXPECT_EQ(c.fields, parseActiveLine(c.line, out));
    EXPECT_EQ(c.name, std::string(out.name));
    EXPECT_EQ(c.indexName, std::string(out.indexName));
    EXPECT_EQ(c.days, out.days);
    EXPECT_EQ(c.maxDays, out.maxDays);
  }
}

// A plain copy of what a test wants to know about a group, with the times in seconds. Being a
// value, it can be compared and kept after the list has gone.
struct GroupWant {
  std::string name;
  std::string indexName;
  std::uint32_t expireTime;
  std::uint32_t maxExpireTime;

  bool operator==(const GroupWant &o) const {
    return name == o.name && indexName == o.indexName && expireTime == o.expireTime &&
           maxExpireTime == o.maxExpireTime;
  }
};

// Lets GoogleTest print readable groups when a comparison fails, instead of the raw bytes of the
// struct.
std::ostream &operator<<(std::ostream &os, const GroupWant &g) {
  return os << "{" << g.name << " " << g.indexName << " " << g.expireTime << " " << g.maxExpireTime
            << "}";
}

// Walks the list from its head, so the result also shows the order of the groups, which the load
// tests compare.
std::vector<GroupWant> listOf(ActiveGroups &groups) {
  std::vector<GroupWant> got;
  for (LinkedListIteratorT<Group> it(groups); it.more(); ++it)
    got.push_back({it.current()->name, it.current()->indexName, it.current()->expireTime,
                   it.current()->maxExpireTime});
  return got;
}

// Seconds in a day. The type is 32 bits wide and unsigned, as the expiry times are, so products
// with it wrap in the same way.
const std::uint32_t DAY = 86400;

struct FileCase {
  const char *what;
  std::string content;
  std::vector<GroupWant> groups;
};

// Three outcomes are kept apart. A line with words but fewer than three fields ends the list, and
// good lines after it are not read. A name that is too long or holds a NUL costs only its own
// line. Blank lines have no effect. Loading still reports success in all of these cases.
TEST(ActiveGroupsLoad, ReadsLinesUntilTheFirstBadOne) {
  // The limit itself is a permitted length; one character more makes the line be skipped.
  const std::string longName(MAX_GROUP_NAME, 'n');
  const std::string tooLong(MAX_GROUP_NAME + 1, 'n');
  // Days are turned into seconds, so 14 gives 14 * 86400 = 1209600. The product is kept in 32
  // bits: 49711 days are 4295030400 seconds, which wraps to 63104. The case "a a 1" followed by "5
  // five 2 2" shows that each line is scanned alone; a scan running across line ends would take
  // the 5 as the missing fourth field.
  const FileCase cases[] = {
      {"fourteen and thirty days",
       "comp.lang.c clc 14 30\n",
       {{"comp.lang.c", "clc", 1209600, 2592000}}},
      {"three fields: no ceiling", "junk junk 7\n", {{"junk", "junk", 7 * DAY, 0}}},
      {"file order kept",
       "b b 1 0\na a 2 0\nc c 3 0\n",
       {{"b", "b", DAY, 0}, {"a", "a", 2 * DAY, 0}, {"c", "c", 3 * DAY, 0}}},
      {"two-field line ends the list", "a a 1 1\nb b\nc c 3 3\n", {{"a", "a", DAY, DAY}}},
      {"one-field line ends the list", "a a 1 1\nbroken\nc c 3 3\n", {{"a", "a", DAY, DAY}}},
      {"non-number ends the list", "a a 1 1\nb b many 3\nc c 3 3\n", {{"a", "a", DAY, DAY}}},
      {"three-field line does not take the next line's name",
       "a a 1\n5 five 2 2\n",
       {{"a", "a", DAY, 0}, {"5", "five", 2 * DAY, 2 * DAY}}},
      {"blank lines passed over",
       "\n  \na a 1 1\n\n\t\nb b 2 2\n",
       {{"a", "a", DAY, DAY}, {"b", "b", 2 * DAY, 2 * DAY}}},
      {"last line without newline",
       "a a 1 1\nb b 2 2",
       {{"a", "a", DAY, DAY}, {"b", "b", 2 * DAY, 2 * DAY}}},
      {"CRLF line ends",
       "a a 1 1\r\nb b 2 2\r\n",
       {{"a", "a", DAY, DAY}, {"b", "b", 2 * DAY, 2 * DAY}}},
      {"empty file", "", {}},
      {"name of 79 characters kept", longName + " idx 1 0\n", {{longName, "idx", DAY, 0}}},
      {"name of 80 characters skipped", tooLong + " idx 1 0\nb b 2 0\n", {{"b", "b", 2 * DAY, 0}}},
      {"index name of 80 characters skipped",
       "a " + tooLong + " 1 0\nb b 2 0\n",
       {{"b", "b", 2 * DAY, 0}}},
      {"NUL inside a name skipped",
       std::string("a\0x a 1 0\nb b 2 0\n", 18),
       {{"b", "b", 2 * DAY, 0}}},
      {"line over 4096 bytes",
       "a a 1 2 " + std::string(10000, 'z') + "\nb b 3 4\n",
       {{"a", "a", DAY, 2 * DAY}, {"b", "b", 3 * DAY, 4 * DAY}}},
      {"days wrap in 32 bits",
       "a a 49711 0\n",
       {{"a", "a", static_cast<std::uint32_t>(49711u * DAY), 0}}},
  };
  // One database serves all the cases: each writes the active file anew and loads it into a new
  // list, so nothing is carried over.
  newsdb::TempNewsDb db;
  for (const FileCase &c : cases) {
    SCOPED_TRACE(c.what);
    db.writeFile("active", c.content);
    ActiveGroups groups;
    EXPECT_EQ(1, groups.loadFile((db.root + "/active").c_str()));
    EXPECT_EQ(c.groups, listOf(groups));
  }
}

TEST(ActiveGroupsLoad, BinaryGarbageStopsTheListWithoutHarm) {
  newsdb::TempNewsDb db;
  std::mt19937 random(1234);
  // The good line in front gives the test something certain to find; what follows it is random
  // but, with a fixed seed, the same on every run.
  std::string garbage = "good good 5 0\n";
  for (int i = 0; i < 1 << 20; i++)
    garbage.push_back(static_cast<char>(random()));
  db.writeFile("active", garbage);
  ActiveGroups groups;
  groups.loadFile((db.root + "/active").c_str());
  std::vector<GroupWant> got = listOf(groups);
  ASSERT_FALSE(got.empty());
  EXPECT_EQ((GroupWant{"good", "good", 5 * DAY, 0}), got[0]);
  // Some of the random bytes may pass as groups. Their number is not fixed, but their names must
  // still keep to the length limit.
  for (const GroupWant &g : got) {
    EXPECT_LE(g.name.size(), MAX_GROUP_NAME);
    EXPECT_LE(g.indexName.size(), MAX_GROUP_NAME);
  }
}

// The temporary database has no active file until a test writes one. The return value 0 tells this
// case from an empty file, which loads with 1 and gives an empty list too.
TEST(ActiveGroupsLoad, MissingFileGivesAnEmptyList) {
  newsdb::TempNewsDb db;
  ActiveGroups groups;
  EXPECT_EQ(0, groups.loadFile((db.root + "/active").c_str()));
  EXPECT_TRUE(groups.isEmpty());
}

// The second load must not append: "a" and "b" have to be gone, not merely followed by "c".
TEST(ActiveGroupsLoad, ReloadingReplacesTheList) {
  newsdb::TempNewsDb db;
  ActiveGroups groups;
  db.writeFile("active", "a a 1 0\nb b 1 0\n");
  groups.loadFile((db.root + "/active").c_str());
  db.writeFile("active", "c c 1 0\n");
  groups.loadFile((db.root + "/active").c_str());
  EXPECT_EQ((std::vector<GroupWant>{{"c", "c", DAY, 0}}), listOf(groups));
}

// Case counts and a part of a name is not enough, so "COMP.MISC" and "comp.mis" find nothing. Of
// the two groups called "comp.misc" the earlier line wins, which gives the index name "lower".
TEST(ActiveGroupsFindByName, IsExactAndFindsTheFirst) {
  newsdb::TempNewsDb db;
  db.writeFile("active", "Comp.Misc upper 1 0\ncomp.misc lower 2 0\ncomp.misc second 3 0\n");
  ActiveGroups groups;
  groups.loadFile((db.root + "/active").c_str());
  struct Case {
    const char *name;
    const char *indexName; // null: not found
  } cases[] = {
      {"comp.misc", "lower"}, {"Comp.Misc", "upper"},   {"COMP.MISC", nullptr},
      {"comp.mis", nullptr},  {"comp.misc.x", nullptr}, {"", nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Group *g = groups.findByName(c.name);
    if (!c.indexName) {
      EXPECT_EQ(nullptr, g);
      continue;
    }
    ASSERT_NE(nullptr, g);
    EXPECT_STREQ(c.indexName, g->indexName);
  }
}

// A group added later (as the importer does) is found; after a reload only
// the new list's groups are.
TEST(ActiveGroupsFindByName, FollowsAddsAndReloads) {
  newsdb::TempNewsDb db;
  db.writeFile("active", "a a 1 0\n");
  ActiveGroups groups;
  groups.loadFile((db.root + "/active").c_str());
  groups.add(new Group("b", "b", 1, 0));
  // A second group with the name "a" goes behind the loaded one, so the lookup must still return
  // the group from the file, whose index name is "a".
  groups.add(new Group("a", "second", 1, 0));
  ASSERT_NE(nullptr, groups.findByName("b"));
  EXPECT_STREQ("a", groups.findByName("a")->indexName);
  db.writeFile("active", "c c 1 0\n");
  groups.loadFile((db.root + "/active").c_str());
  // Lookups made before the reload must leave nothing behind: anything remembered by name has to
  // be renewed with the list, or it would lead to groups that are no longer in it.
  EXPECT_EQ(nullptr, groups.findByName("a"));
  EXPECT_EQ(nullptr, groups.findByName("b"));
  EXPECT_NE(nullptr, groups.findByName("c"));
}

} // namespace
