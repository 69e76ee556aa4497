// The subscription list: newsrc lines in and out, loading, saving.
#include "state/subgroup.h"

#include "newsdb/group.h"
#include "newsdb/news.h"
#include "state/newsuser.h"
#include "state/readstate.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <random>
#include <sys/resource.h>
#include <sys/stat.h>
#include <utility>
#include <vector>

using readstate::ReadStateTest;
using readstate::readFile;

namespace {

using Ranges = std::vector<std::pair<std::uint64_t, std::uint64_t>>;

std::string show(const std::vector<ReadRange> &ranges) {
  std::string s;
  for (const ReadRange &r : ranges)
    s += (s.empty() ? "" : ",") + std::to_string(r.first) + "-" + std::to_string(r.last);
  return s;
}

TEST(SplitNewsrcLine, TakesTheFirstWordApartAndParsesItsNumbers) {
  struct Case {
    const char *line;
    int ok;
    const char *name;
    char flag;
    const char *ranges; // first-last of each range
  } cases[] = {
      {"comp.lang.c: 1-5,7", 1, "comp.lang.c", ':', "1-5,7-7"},
      {"comp.lang.c!", 1, "comp.lang.c", '!', ""},
      {"comp.lang.c:", 1, "comp.lang.c", ':', ""},
      {"   comp.lang.c:\t3", 1, "comp.lang.c", ':', "3-3"},
      // A missing flag: the name's last character is taken as the flag.
      {"comp.lang.c 1-5", 1, "comp.lang.", 'c', "1-5"},
      // The flag directly followed by digits is one word.
      {"comp.lang.c:1-5", 1, "comp.lang.c:1-", '5', ""},
      {":", 1, "", ':', ""},
      {"", 0, "", 0, ""},
      {" \t ", 0, "", 0, ""},
      // Garbage: one separator of any kind between items, then a number.
      {"g: 1x5", 1, "g", ':', "1-1,5-5"},
      {"g: 1,x,5", 1, "g", ':', "1-1"},
      {"g: 1,,5", 1, "g", ':', "1-1"},
      {"g: 1 , 5", 1, "g", ':', "1-1"},
      {"g: 1, 5", 1, "g", ':', "1-1,5-5"},
      {"g: x1", 1, "g", ':', ""},
      {"g: -5", 1, "g", ':', ""},
      {"g: 5-", 1, "g", ':', "5-5"},
      {"g: 5-x,7", 1, "g", ':', "5-5"},
      {"g: 2- 4", 1, "g", ':', "2-4"},
      {"g: 2 -4", 1, "g", ':', "2-2"},
      {"g: 5-3,7", 1, "g", ':', "7-7"},
      {"g: 1-3\r", 1, "g", ':', "1-3"},
      // Huge numbers stay huge: they never wrap into a span.
      {"g: 4294967296", 1, "g", ':', "4294967296-4294967296"},
      {"g: 99999999999999999999999,2", 1, "g", ':',
       "18446744073709551615-18446744073709551615,2-2"},
      {"g: 1-99999999999999999999999", 1, "g", ':', "1-18446744073709551615"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.line);
    NewsrcLine parts;
    ASSERT_EQ(c.ok, splitNewsrcLine(c.line, parts));
    if (!c.ok)
      continue;
    EXPECT_EQ(c.name, std::string(parts.name));
    EXPECT_EQ(c.flag, parts.flag);
    std::vector<ReadRange> ranges;
    parseReadList(parts.numbers, ranges);
    EXPECT_EQ(c.ranges, show(ranges));
  }
}

// Each case: one newsrc line for group "g" (or another), the span of g's
// index, what the loaded group holds, and the line that saving writes.
TEST_F(ReadStateTest, NewsrcLinesLoadIntoTheSpanAndSaveAsMaximalRanges) {
  struct Case {
    const char *line;
    std::uint32_t minNum, maxNum;
    int loaded;
    int subscribed;
    Ranges marks; // the read numbers inside the span
    const char *out;
  } cases[] = {
      {"g: 1000-1004,1006,1008-1010", 1000, 1010, 1, 1, {{1000, 1004}, {1006, 1006}, {1008, 1010}},
       "g: 1000-1004,1006,1008-1010\n"},
      {"g: 1-5,7", 3, 9, 1, 1, {{3, 5}, {7, 7}}, "g: 3-5,7\n"},
      {"g!", 1, 10, 1, 0, {}, "g!\n"},
      {"g:", 1, 10, 1, 1, {}, "g:\n"},
      {"g! 2-4", 1, 10, 1, 0, {{2, 4}}, "g! 2-4\n"},
      // Any flag but ":" loads the group unsubscribed.
      {"g? 1-3", 1, 10, 1, 0, {{1, 3}}, "g! 1-3\n"},
      // Unordered, overlapping and adjacent items merge into maximal runs.
      {"g: 7,1-3,2-5,6", 1, 10, 1, 1, {{1, 7}}, "g: 1-7\n"},
      {"g: 1,2,3,5", 1, 10, 1, 1, {{1, 3}, {5, 5}}, "g: 1-3,5\n"},
      // Nothing inside the span: the line loses its list.
      {"g: 1-99", 200, 300, 1, 1, {}, "g:\n"},
      {"g: 301-400", 200, 300, 1, 1, {}, "g:\n"},
      // Byte boundaries of the table (the span starts at 3, so bit 0 is 3).
      {"g: 3-10,11,19-26,27-70", 3, 100, 1, 1, {{3, 11}, {19, 70}}, "g: 3-11,19-70\n"},
      {"g: 100", 3, 100, 1, 1, {{100, 100}}, "g: 100\n"},
      {"g: 1-100000", 1, 100000, 1, 1, {{1, 100000}}, "g: 1-100000\n"},
      // Huge numbers never wrap into the span.
      {"g: 4294967296,4294967297-4294967300", 0, 10, 1, 1, {}, "g:\n"},
      {"g: 1-99999999999999999999999", 1, 10, 1, 1, {{1, 10}}, "g: 1-10\n"},
      {"g: 0-4294967295", 4294967290u, 4294967295u, 1, 1, {{4294967290u, 4294967295u}},
       "g: 4294967290-4294967295\n"},
      // Garbage keeps what came before it.
      {"g: 1,x,5", 1, 10, 1, 1, {{1, 1}}, "g: 1\n"},
      {"g: 2-4 junk", 1, 10, 1, 1, {{2, 4}}, "g: 2-4\n"},
      {"g: 1-3\r", 1, 10, 1, 1, {{1, 3}}, "g: 1-3\n"},
      // Lines that name no active group are dropped.
      {"g:1-5", 1, 10, 0, 0, {}, ""},
      {"g 1-5", 1, 10, 0, 0, {}, ""},
      {"G: 1-5", 1, 10, 0, 0, {}, ""},
      {"other.group: 1-5", 1, 10, 0, 0, {}, ""},
  };
  addGroup("g", 0, 0, {});
  loadNews();
  for (const Case &c : cases) {
    SCOPED_TRACE(c.line);
    dir.write("index/g", readstate::indexBytes(c.minNum, c.maxNum, {}));
    dir.write("pelk/newsrc", std::string(c.line) + "\n");
    ASSERT_EQ(1, user.groups.load());
    ASSERT_EQ(c.loaded, user.groups.count());
    std::string out;
    if (c.loaded) {
      const UserGroup &g = static_cast<const UserGroup &>(user.groups.findByName("g"));
      ASSERT_NE(&NOOBJECT, static_cast<const Object *>(&g));
      EXPECT_EQ(c.subscribed, g.subscribed);
      EXPECT_EQ(c.minNum, g.minArticleNum);
      EXPECT_EQ(c.maxNum, g.maxArticleNum);
      for (std::uint64_t n = c.minNum; n <= c.maxNum; n++) {
        bool expected = false;
        for (const auto &r : c.marks)
          expected = expected || (n >= r.first && n <= r.second);
        ASSERT_EQ(expected, g.read(n) != 0) << "article " << n;
      }
      UserGroups::formatLine(out, g);
    }
    EXPECT_EQ(c.out, out);
  }
}

// The writer against a plain bit-by-bit model, over spans that start and
// end anywhere in a byte, with runs of every length; and what it writes
// reads back as the same marks.
TEST(AppendReadList, MatchesABitByBitWriterAndReadsBack) {
  Group g("g", "g", 14, 0);
  std::mt19937 random(5);
  for (int round = 0; round < 300; round++) {
    std::uint32_t minNum = random() % 50;
    std::uint32_t maxNum = minNum + random() % 300;
    UserGroup ug(g, minNum, maxNum);
    int density = random() % 4;
    std::vector<bool> model(maxNum - minNum + 1);
    for (std::uint32_t n = minNum; n <= maxNum; n++) {
      bool set = density == 0 ? random() % 8 == 0 : density == 3 ? random() % 8 != 0 : random() % 2;
      // Long runs now and then, to reach the whole-byte steps.
      if (random() % 40 == 0)
        ug.markRange(n, n + random() % 40);
      if (set)
        ug.mark(n, 1);
    }
    for (std::uint32_t n = minNum; n <= maxNum; n++)
      model[n - minNum] = ug.read(n) != 0;

    std::string expected;
    for (std::uint32_t n = minNum; n <= maxNum;) {
      if (!model[n - minNum]) {
        n++;
        continue;
      }
      std::uint32_t q = n;
      while (q <= maxNum && model[q - minNum])
        q++;
      expected += (expected.empty() ? " " : ",") + std::to_string(n);
      if (q - n > 1)
        expected += "-" + std::to_string(q - 1);
      n = q;
    }
    std::string written;
    ug.appendReadList(written);
    ASSERT_EQ(expected, written) << "round " << round;

    UserGroup back(g, minNum, maxNum);
    std::vector<ReadRange> ranges;
    parseReadList(written, ranges);
    for (const ReadRange &r : ranges)
      back.markRange(r.first, r.last);
    ASSERT_EQ(0, std::memcmp(ug.readMarks, back.readMarks, ug.markBytes())) << "round " << round;
  }
}

TEST_F(ReadStateTest, WithoutNewsrcEveryActiveGroupIsSubscribedInActiveOrder) {
  addGroup("b.second", 1, 5, {});
  addGroup("a.first", 1, 5, {});
  loadNews();
  EXPECT_EQ(0, user.groups.load());
  ASSERT_EQ(2, user.groups.count());
  ListIterator it(user.groups);
  EXPECT_STREQ("b.second", static_cast<UserGroup &>(it.current()).name());
  EXPECT_EQ(1, static_cast<UserGroup &>(it.current()).subscribed);
  ++it;
  EXPECT_STREQ("a.first", static_cast<UserGroup &>(it.current()).name());
  EXPECT_EQ(1, static_cast<UserGroup &>(it.current()).subscribed);
}

TEST_F(ReadStateTest, LoadKeepsFileOrderAndDropsGroupsNoLongerActive) {
  addGroup("a.one", 1, 20, {});
  addGroup("b.two", 1, 20, {});
  addGroup("3dfx.games", 1, 20, {});
  loadNews();
  // b.two's line has no numbers and no newline at the end of the file.
  dir.write("pelk/newsrc", "gone.group: 1-5\n"
                           "a.one!\n"
                           "3dfx.games: 2-4\n"
                           "\n"
                           "b.two:");
  EXPECT_EQ(1, user.groups.load());
  std::string saved;
  ListIterator it(user.groups);
  for (Object *o = &it.first(); it.more(); o = &++it)
    UserGroups::formatLine(saved, static_cast<UserGroup &>(*o));
  // A line without numbers does not take the leading digits of the next
  // group's name: 3dfx.games keeps its own marks.
  EXPECT_EQ("a.one!\n3dfx.games: 2-4\nb.two:\n", saved);
}

TEST_F(ReadStateTest, LoadingAgainReplacesTheList) {
  addGroup("a.one", 1, 20, {});
  loadNews();
  dir.write("pelk/newsrc", "a.one: 1-3\n");
  ASSERT_EQ(1, user.groups.load());
  ASSERT_EQ(1, user.groups.load());
  EXPECT_EQ(1, user.groups.count());
}

TEST_F(ReadStateTest, FindByNameIsExactAndSubscribedFollowsIt) {
  addGroup("comp.lang.c", 1, 20, {});
  addGroup("alt.quiet", 1, 20, {});
  loadNews();
  dir.write("pelk/newsrc", "comp.lang.c:\nalt.quiet!\n");
  ASSERT_EQ(1, user.groups.load());
  EXPECT_STREQ("comp.lang.c",
               static_cast<UserGroup &>(user.groups.findByName("comp.lang.c")).name());
  EXPECT_EQ(&NOOBJECT, &user.groups.findByName("Comp.Lang.C"));
  EXPECT_EQ(&NOOBJECT, &user.groups.findByName("comp.lang"));
  EXPECT_EQ(1, user.groups.subscribed("comp.lang.c"));
  EXPECT_EQ(0, user.groups.subscribed("alt.quiet"));
  EXPECT_EQ(0, user.groups.subscribed("not.there"));
}

TEST_F(ReadStateTest, SaveWritesEveryGroupAndKeepsThePreviousFileAsOld) {
  addGroup("a.one", 1, 20, {});
  addGroup("b.two", 5, 9, {});
  loadNews();
  const std::string before = "a.one: 1-3,7\nb.two!\n";
  dir.write("pelk/newsrc", before);
  ASSERT_EQ(1, user.groups.load());
  static_cast<UserGroup &>(user.groups.findByName("b.two")).mark(6, 1);
  static_cast<UserGroup &>(user.groups.findByName("a.one")).mark(4, 1);

  EXPECT_EQ(1, user.saveNewsrc());
  const std::string after = "a.one: 1-4,7\nb.two! 6\n";
  EXPECT_EQ(after, readFile(pelkFile("newsrc")));
  EXPECT_EQ(before, readFile(pelkFile("newsrc.old")));
  EXPECT_FALSE(readstate::exists(pelkFile("newsrc.tmp")));

  // The round trip: what was saved loads as the same state.
  ASSERT_EQ(1, user.groups.load());
  EXPECT_EQ(1, user.saveNewsrc());
  EXPECT_EQ(after, readFile(pelkFile("newsrc")));
  EXPECT_EQ(after, readFile(pelkFile("newsrc.old")));
}

TEST_F(ReadStateTest, FirstSaveWritesNewsrcWithoutAnOldOne) {
  addGroup("a.one", 1, 20, {});
  loadNews();
  ASSERT_EQ(0, user.groups.load());
  EXPECT_EQ(1, user.saveNewsrc());
  EXPECT_EQ("a.one:\n", readFile(pelkFile("newsrc")));
  EXPECT_FALSE(readstate::exists(pelkFile("newsrc.old")));
}

// The temporary file cannot be created (a directory stands in its way).
TEST_F(ReadStateTest, SaveThatCannotCreateItsFileIsReportedAndChangesNothing) {
  addGroup("a.one", 1, 20, {});
  loadNews();
  dir.write("pelk/newsrc", "a.one: 1-3\n");
  dir.write("pelk/newsrc.old", "older\n");
  ASSERT_EQ(1, user.groups.load());
  std::filesystem::create_directory(pelkFile("newsrc.tmp"));

  testing::internal::CaptureStderr();
  EXPECT_EQ(0, user.saveNewsrc());
  EXPECT_EQ("cannot write " + pelkFile("newsrc") + "\n", testing::internal::GetCapturedStderr());
  EXPECT_EQ("a.one: 1-3\n", readFile(pelkFile("newsrc")));
  EXPECT_EQ("older\n", readFile(pelkFile("newsrc.old")));
}

// Writes fail part-way (the file size limit), as on a full disk.
TEST_F(ReadStateTest, SaveWhoseWritesFailLeavesNewsrcAsItWas) {
  std::vector<readstate::Rec> none;
  for (int i = 0; i < 40; i++)
    addGroup("group.number." + std::to_string(i), 1, 100, none);
  loadNews();
  std::string before;
  for (int i = 0; i < 40; i++)
    before += "group.number." + std::to_string(i) + ": 1-3\n";
  dir.write("pelk/newsrc", before);
  ASSERT_EQ(1, user.groups.load());
  static_cast<UserGroup &>(user.groups.findByName("group.number.0")).mark(9, 1);

  struct rlimit saved;
  ASSERT_EQ(0, getrlimit(RLIMIT_FSIZE, &saved));
  struct rlimit small = saved;
  small.rlim_cur = 300;
  void (*oldHandler)(int) = std::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &small));
  testing::internal::CaptureStderr();
  int result = user.saveNewsrc();
  std::string err = testing::internal::GetCapturedStderr();
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, oldHandler);

  EXPECT_EQ(0, result);
  EXPECT_EQ("cannot write " + pelkFile("newsrc") + "\n", err);
  EXPECT_EQ(before, readFile(pelkFile("newsrc")));
  EXPECT_FALSE(readstate::exists(pelkFile("newsrc.tmp")));
  EXPECT_FALSE(readstate::exists(pelkFile("newsrc.old")));
}

TEST_F(ReadStateTest, AGroupWhoseIndexIsMissingHasTheSpanZeroToZero) {
  addGroup("a.one", 1, 20, {});
  loadNews();
  std::filesystem::remove(dir.file("index/a.one"));
  UserGroup g(group("a.one"));
  EXPECT_EQ(0u, g.minArticleNum);
  EXPECT_EQ(0u, g.maxArticleNum);
  EXPECT_EQ(1u, g.markBytes());
  EXPECT_EQ(0, g.countUnread());
}

// A span the table cannot hold is reported by the group's name and keeps
// the newest numbers; the other groups' marks are not touched.
TEST_F(ReadStateTest, AGroupOverTheSpanLimitKeepsItsNewestMarksAndSparesTheOthers) {
  addGroup("a.before", 1, 20, {});
  addGroup("huge.group", 10, 10 + MAX_ARTNUM_RANGE + 100, {});
  addGroup("just.fits", 10, 10 + MAX_ARTNUM_RANGE - 1, {});
  addGroup("z.after", 1, 20, {});
  loadNews();
  const std::uint32_t top = 10 + MAX_ARTNUM_RANGE + 100;
  dir.write("pelk/newsrc", "a.before: 1-5\n"
                           "huge.group: 10-20," +
                               std::to_string(top - 1) + "-" + std::to_string(top) +
                               "\n"
                               "just.fits: 10-12\n"
                               "z.after: 7\n");
  testing::internal::CaptureStderr();
  ASSERT_EQ(1, user.groups.load());
  EXPECT_EQ("huge.group\n", testing::internal::GetCapturedStderr());

  const UserGroup &huge = static_cast<const UserGroup &>(user.groups.findByName("huge.group"));
  EXPECT_EQ(top, huge.maxArticleNum);
  EXPECT_EQ(MAX_ARTNUM_RANGE - 1, huge.maxArticleNum - huge.minArticleNum);
  EXPECT_LE(huge.markBytes(), 65532u);
  EXPECT_EQ(0, huge.read(10));
  EXPECT_EQ(1, huge.read(top));

  EXPECT_EQ(1, user.saveNewsrc());
  EXPECT_EQ("a.before: 1-5\n"
            "huge.group: " +
                std::to_string(top - 1) + "-" + std::to_string(top) +
                "\n"
                "just.fits: 10-12\n"
                "z.after: 7\n",
            readFile(pelkFile("newsrc")));
}

TEST(FitSpan, CutsOnlySpansTheTableCannotHold) {
  struct Case {
    std::uint32_t minNum, maxNum;
    int fits;
    std::uint32_t newMin, newMax;
  } cases[] = {
      {1, 1, 1, 1, 1},
      {0, MAX_ARTNUM_RANGE - 1, 1, 0, MAX_ARTNUM_RANGE - 1},
      {0, MAX_ARTNUM_RANGE, 0, 1, MAX_ARTNUM_RANGE},
      {0, 0xFFFFFFFFu, 0, 0xFFFFFFFFu - (MAX_ARTNUM_RANGE - 1), 0xFFFFFFFFu},
      // A highest number below the lowest (an empty group): nothing fits in
      // it, and it is not a span too wide.
      {100, 99, 1, 100, 100},
      {100, 5, 1, 100, 100},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.minNum) + " " + std::to_string(c.maxNum));
    std::uint32_t minNum = c.minNum, maxNum = c.maxNum;
    EXPECT_EQ(c.fits, UserGroup::fitSpan(minNum, maxNum));
    EXPECT_EQ(c.newMin, minNum);
    EXPECT_EQ(c.newMax, maxNum);
    EXPECT_LE(UserGroup::tableBytes(minNum, maxNum), 65532u);
  }
}

} // namespace
