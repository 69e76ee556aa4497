// The news database description: defaults, loading, directories, day files.
#include "newsdb/news.h"

#include "core/misc.h"
#include "newsdb/article.h"
#include "support/newsdb_writer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/stat.h>

namespace {

// False also when the path does not exist, since stat() fails then; a link to a directory counts
// as one.
bool isDirectory(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

TEST(NewsSystem, StartsWithTheDefaultTemplatesAndNothingElse) {
  NewsSystem n;
  EXPECT_STREQ("zip -jmqr %f %d", n.compressCmd);
  EXPECT_STREQ("unzip -oq %f -d %d", n.uncompressCmd);
  EXPECT_EQ(nullptr, n.rootDir);
  EXPECT_EQ(nullptr, n.indexDir);
  EXPECT_EQ(nullptr, n.articleDir);
  EXPECT_TRUE(n.activeGroups.isEmpty());
}

// Only the command templates are compared, as other tests load paths and groups into this same
// object.
TEST(NewsSystem, TheProcessWideObjectHasTheDefaultsBeforeLoading) {
  EXPECT_STREQ(DEFAULT_COMPRESS_CMD, news.compressCmd);
  EXPECT_STREQ(DEFAULT_UNCOMPRESS_CMD, news.uncompressCmd);
}

// The root itself is missing here as well as the two directories below it. A missing active file
// is no failure: loading returns 1 and the group list is empty.
TEST(NewsSystemLoad, CreatesTheDirectoriesThatAreMissing) {
  newsdb::TempNewsDb db;
  std::string root = db.root + "/fresh";
  NewsSystem n;
  ASSERT_EQ(1, n.loadFrom(root.c_str()));
  EXPECT_TRUE(isDirectory(root));
  EXPECT_TRUE(isDirectory(root + "/index"));
  EXPECT_TRUE(isDirectory(root + "/news"));
  EXPECT_EQ(root + "/index", n.indexDir);
  EXPECT_EQ(root + "/news", n.articleDir);
  EXPECT_TRUE(n.activeGroups.isEmpty());
}

TEST(NewsSystemLoad, LeavesExistingDirectoriesAndReadsTheActiveFile) {
  newsdb::TempNewsDb db;
  db.addGroup("comp.lang.c", "clc", 14, 30, {{1, "plan", "Ann", "a1@x", ""}});
  db.writeActive();
  NewsSystem n;
  ASSERT_EQ(1, n.loadFrom(db.root.c_str()));
  EXPECT_TRUE(std::filesystem::exists(db.indexPath("clc")));
  // The day file is named after the expiry time in whole days: 788918400 / 86400 = 9131. Finding
  // it after the load shows that the existing directory was kept with its content.
  EXPECT_TRUE(std::filesystem::exists(db.root + "/news/9131"));
  Group *g = n.activeGroups.findByName("comp.lang.c");
  ASSERT_NE(nullptr, g);
  EXPECT_EQ(1209600u, g->expireTime);
  EXPECT_EQ(2592000u, g->maxExpireTime);
}

TEST(NewsSystemLoad, TakesTheRootFromPelk) {
  newsdb::TempNewsDb db;
  db.writeFile("active", "misc.test test 3 0\n");
  setenv("PELK", db.root.c_str(), 1);
  news.load();
  EXPECT_STREQ(db.root.c_str(), news.rootDir);
  ASSERT_NE(nullptr, news.activeGroups.findByName("misc.test"));
  // The object outlives this test, so its group list is emptied here rather than left for whatever
  // runs next.
  news.activeGroups.clear();
}

// EXPECT_EXIT runs the load in a child process, so its exit with code 1 does not end the test
// program. The variable is changed in the parent, however, and stays unset for later tests.
TEST(NewsSystemLoadDeathTest, MissingPelkStopsTheProgram) {
  unsetenv("PELK");
  EXPECT_EXIT(news.load(), testing::ExitedWithCode(1), "^Must set environment variable PELK\n$");
}

TEST(NewsSystemLoadDeathTest, RootTooLongForItsPathsStopsTheProgram) {
  std::string root = "/tmp/" + std::string(PATH_BUFFER_SIZE, 'r');
  setenv("PELK", root.c_str(), 1);
  EXPECT_EXIT(news.load(), testing::ExitedWithCode(1), "Path too long: ");
}

// The root is 5 + PATH_BUFFER_SIZE - 14 characters, 9 below the buffer size. With "/news" and the
// closing NUL it needs 3 bytes less than the buffer, but "/news/49710" takes it 2 characters
// beyond. 49710 is the largest day a 32-bit time can give, so the length is checked for the worst
// case and before any directory is made.
TEST(NewsSystemLoad, RefusesARootWhoseDayFilesWouldNotFit) {
  // Room for ".../news" but not for ".../news/49710".
  std::string root = "/tmp/" + std::string(PATH_BUFFER_SIZE - 14, 'r');
  NewsSystem n;
  testing::internal::CaptureStderr();
  EXPECT_EQ(0, n.loadFrom(root.c_str()));
  EXPECT_NE(std::string::npos, testing::internal::GetCapturedStderr().find("Path too long: "));
  EXPECT_EQ(nullptr, n.rootDir);
  EXPECT_FALSE(isDirectory(root));
}

// The file name is the expiry time divided by 86400, rounded down: 86399 still belongs to day 0
// and 86400 starts day 1.
TEST(NewsSystemArticlePath, NamesTheDayFileOfTheExpiryTime) {
  struct Case {
    std::uint32_t expires;
    const char *file;
  } cases[] = {
      {788918400, "9131"}, // 1 January 1995, 00:00 UTC
      {788918399, "9130"}, // a second earlier
      {0, "0"},
      {86399, "0"},
      {86400, "1"},
      {4294967295u, "49710"},
  };
  NewsSystem n;
  newsdb::TempNewsDb db;
  ASSERT_EQ(1, n.loadFrom(db.root.c_str()));
  for (const Case &c : cases) {
    SCOPED_TRACE(c.expires);
    Article a;
    a.expires = c.expires;
    char buf[PATH_BUFFER_SIZE];
    // The caller's buffer is filled and also returned, so the call can stand directly where a path
    // is needed.
    EXPECT_EQ(buf, n.articlePath(buf, a));
    EXPECT_EQ(db.root + "/news/" + c.file, buf);
  }
}

TEST(GroupIndexPath, IsTheIndexFileInsideTheIndexDirectory) {
  newsdb::TempNewsDb db;
  // The group takes the index directory from the process-wide object, so that one is loaded here
  // and not a local NewsSystem.
  ASSERT_EQ(1, news.loadFrom(db.root.c_str()));
  Group g("comp.lang.c", "clc", 1, 0);
  char buf[PATH_BUFFER_SIZE];
  EXPECT_EQ(buf, g.indexPath(buf));
  EXPECT_EQ(db.root + "/index/clc", buf);
}

// The buffer is set to an empty string rather than a shortened path, which might name some other
// file. Callers still get their buffer back and not null, so the empty text is the sign of
// failure.
TEST(GroupIndexPath, TooLongGivesTheEmptyPath) {
  newsdb::TempNewsDb db;
  ASSERT_EQ(1, news.loadFrom(db.root.c_str()));
  std::string name(PATH_BUFFER_SIZE, 'i');
  Group g("g", name.c_str(), 1, 0);
  char buf[PATH_BUFFER_SIZE];
  EXPECT_EQ(buf, g.indexPath(buf));
  EXPECT_STREQ("", buf);
}

TEST(Group, CopiesItsNamesAndCountsDaysInSeconds) {
  std::string name = "alt.test";
  Group g(name.c_str(), "idx", 14, 30);
  // Changing the source string afterwards shows that the group holds its own copy of the name.
  name[0] = 'X';
  EXPECT_STREQ("alt.test", g.name);
  EXPECT_STREQ("idx", g.indexName);
  EXPECT_EQ(1209600u, g.expireTime);
  EXPECT_EQ(2592000u, g.maxExpireTime);
  // A group belongs to no list until it is added to one, so its link starts as null.
  EXPECT_EQ(nullptr, g.next);
}

} // namespace
