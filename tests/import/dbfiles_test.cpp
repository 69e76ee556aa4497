// The database writers: index bytes, atomic replacement, day files, the
// lock, and the active file.
#include "import/dbfiles.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "import/fixtures.h"

namespace {

// Pins down the exact bytes, offsets, names and error texts the writers produce, comparing each
// with values spelled out by hand. word() builds the four-byte fields, lowest byte first, of those
// expected strings: word(86400) gives 80 51 01 00 in hex. Tests that touch the disk work in a
// TempDir and read the result back with readTextFile. Those that provoke a failure with
// failWriteAfter(1) call failWriteAfter(0) again before looking at the files.
std::string word(uint32_t v) {
  std::string s;
  for (int i = 0; i < 4; ++i)
    s += char((v >> (8 * i)) & 0xFF);
  return s;
}

TEST(EncodeIndex, NumbersTextsPerKindInOrderOfFirstUse) {
  IndexRecord a{1, 0, 86400, 0, "Hello", "Ann", "a@x", ""};
  IndexRecord b{2, 40, 86401, 1, "Other", "Ann", "b@x", "a@x"};
  IndexRecord c{3, 80, 86402, 0, "Hello", "Bob", "c@x", "a@x b@x"};
  // A header with the first and last number, then per record three words, the cross-posted byte
  // and four lines. A text's first use is written out after a blank; later uses give only its
  // number, from 0. Subjects and authors count separately: Ann is 0 in the second record although
  // Hello came before her.
  std::string expected = word(1) + word(3) +                                                 //
                         word(1) + word(0) + word(86400) + '\0' + " Hello\n Ann\na@x\n\n" +  //
                         word(2) + word(40) + word(86401) + '\1' + " Other\n0\nb@x\na@x\n" + //
                         word(3) + word(80) + word(86402) + '\0' + "0\n Bob\nc@x\na@x b@x\n";
  EXPECT_EQ(encodeIndex(1, 3, {a, b, c}), expected);
}

TEST(EncodeIndex, TextsThatCouldBreakTheReaderAreCleaned) {
  // The records' texts are views: their bytes live here.
  const std::string longAuthor(5000, 'a'), longerAuthor = longAuthor + "b";
  // A newline ends a field, so inside a text it becomes a blank. The author is cut to 4000 bytes,
  // which drops the "b" that sets longerAuthor apart, and the second record can refer to both
  // texts as 0.
  IndexRecord r{7, 0, 0, 0, "two\nlines", longAuthor, "id\nx", ""};
  // Texts equal once cleaned share one number.
  IndexRecord same{8, 0, 0, 0, "two lines", longerAuthor, "y", "a\nb"};
  std::string bytes = encodeIndex(7, 8, {r, same});
  std::string expected = word(7) + word(8) + word(7) + word(0) + word(0) + '\0' + " two lines\n " +
                         std::string(4000, 'a') + "\nid x\n\n" + word(8) + word(0) + word(0) +
                         '\0' + "0\n0\ny\na b\n";
  EXPECT_EQ(bytes, expected);
}

TEST(WriteFileAtomically, ReplacesOrLeavesTheOldFile) {
  TempDir dir;
  std::string path = dir.path() + "/active";
  std::string error;
  writeTextFile(path, "old\n");
  ASSERT_EQ(writeFileAtomically(path, "new\n", error), 1) << error;
  EXPECT_EQ(readTextFile(path), "new\n");

  // The very next write fails, so the replacement must give up with the old content still in
  // place.
  failWriteAfter(1);
  EXPECT_EQ(writeFileAtomically(path, "newer\n", error), 0);
  failWriteAfter(0);
  EXPECT_NE(error.find(dir.path()), std::string::npos) << error;
  EXPECT_EQ(readTextFile(path), "new\n");
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"active"})); // no temporary file left
}

TEST(DayFiles, AppendsRecordsAndReportsTheirOffsets) {
  TempDir dir;
  // A day file that already holds 5 bytes: new records must go behind them.
  writeTextFile(dir.path() + "/9131", "12345");
  {
    DayFiles days(dir.path());
    int32_t off1 = -1, off2 = -1, off3 = -1;
    ASSERT_EQ(days.append(9131, "abc", off1), 1);
    ASSERT_EQ(days.append(9132, "xy", off2), 1);
    ASSERT_EQ(days.append(9131, "d", off3), 1);
    EXPECT_EQ(off1, 5);
    EXPECT_EQ(off2, 0);
    // 5 old bytes, then 4 of length and 3 of "abc" make 12; the record for day 9132 in between
    // does not count.
    EXPECT_EQ(off3, 12);
    ASSERT_EQ(days.commit(), 1) << days.error();
  }
  EXPECT_EQ(readTextFile(dir.path() + "/9131"), "12345" + word(3) + "abc" + word(1) + "d");
  EXPECT_EQ(readTextFile(dir.path() + "/9132"), word(2) + "xy");
}

TEST(DayFiles, RollbackCutsBackAndRemovesNewFiles) {
  TempDir dir;
  // Day 9131 exists beforehand and day 9200 does not, so undoing means shortening the one and
  // deleting the other.
  writeTextFile(dir.path() + "/9131", "12345");
  DayFiles days(dir.path());
  int32_t off = 0;
  ASSERT_EQ(days.append(9131, "abc", off), 1);
  ASSERT_EQ(days.append(9200, "abc", off), 1);
  // Small texts are gathered: the write that fails is the commit's.
  failWriteAfter(1);
  EXPECT_EQ(days.append(9131, "more", off), 1);
  EXPECT_EQ(days.commit(), 0);
  failWriteAfter(0);
  EXPECT_TRUE(days.failed());
  EXPECT_EQ(days.append(9131, "after", off), 0); // errors stick
  days.rollback();
  EXPECT_EQ(readTextFile(dir.path() + "/9131"), "12345");
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"9131"}));
}

// The refusal names the holder as it wrote itself into the lock file
// (pelk-import and pelk-sync share the lock), or says "another import" when
// the file holds no such name.
TEST(ImportLock, SecondImporterIsRefusedUntilTheFirstEnds) {
  TempDir dir;
  // Both locks belong to this process, so the refusal must name the test itself. It must also work
  // between two objects of one process, which process-owned fcntl locks would not give.
  const std::string me = std::string(program_invocation_short_name) + " (process " +
                         std::to_string(getpid()) + ")";
  struct Case {
    const char *what;
    const char *holderText; // written over the holder's own; null leaves it
    std::string named;
  } cases[] = {
      {"the holder's own name", nullptr, me},
      {"an empty lock file", "", "another import"},
      {"a text that is no name", "\x1b[2J 12\n", "another import"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::string error;
    ImportLock first, second;
    ASSERT_EQ(first.acquire(dir.path(), false, error), 1) << error;
    // Rewrites the same file in place, so the first lock still holds while its text changes.
    if (c.holderText)
      writeTextFile(dir.path() + "/import.lock", c.holderText);
    // The holder is this same thread: a call that waited here would never return.
    EXPECT_EQ(second.acquire(dir.path(), false, error), 0);
    EXPECT_EQ(c.named + " is using " + dir.path(), error);
    first.release();
    EXPECT_EQ("", readTextFile(dir.path() + "/import.lock")); // the holder let go
    EXPECT_EQ(second.acquire(dir.path(), false, error), 1) << error;
  }
}

// Slashes, backslashes and blanks become "_", and a leading dot gets a "_" in front.
TEST(IndexNameFor, SafeShortAndUnique) {
  struct Case {
    std::string group;
    // Index names already in use, compared without regard to case. A clash adds "~2", "~3" and so
    // on; the stem is shortened to make room, 77 + 2 = 79 characters.
    std::vector<std::string> taken;
    std::string expected;
  } cases[] = {
      {"comp.lang.c", {}, "comp.lang.c"},
      {"../../etc/passwd", {}, "_.._.._etc_passwd"},
      {".hidden", {}, "_.hidden"},
      {"a/b\\c d", {}, "a_b_c_d"},
      {"comp.lang.c", {"COMP.LANG.C"}, "comp.lang.c~2"},
      {"comp.lang.c", {"comp.lang.c", "comp.lang.c~2"}, "comp.lang.c~3"},
      {std::string(100, 'x'), {}, std::string(79, 'x')},
      {std::string(100, 'x'), {std::string(79, 'x')}, std::string(77, 'x') + "~2"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.group);
    std::string name = indexNameFor(c.group.c_str(), c.taken);
    EXPECT_EQ(name, c.expected);
    EXPECT_TRUE(safeIndexName(name));
  }
}

// Both checks refuse empty names, blanks, tabs and more than 79 characters. Only the index name
// becomes a file name, so "a/b" and ".." pass as groups but not there.
TEST(ValidNames, Table) {
  struct Case {
    std::string name;
    bool group, index;
  } cases[] = {
      {"comp.lang.c", true, true},
      {"", false, false},
      {"has blank", false, false},
      {"tab\there", false, false},
      {std::string(79, 'g'), true, true},
      {std::string(80, 'g'), false, false},
      {"a/b", true, false},
      {"..", true, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(validGroupName(c.name), c.group);
    EXPECT_EQ(safeIndexName(c.name), c.index);
  }
}

} // namespace
