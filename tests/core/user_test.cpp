// The user record: directories derived from HOME.
#include "core/user.h"

#include "core/misc.h"
#include "core/tempdir.h"
#include "support/file_modes.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/stat.h>

// False for a missing path as well as for a plain file, since a failed stat counts as no
// directory.
static bool isDirectory(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Sets HOME for one test and puts the old value back.
class HomeFixture : public testing::Test {
protected:
  void SetUp() override {
    const char *old = std::getenv("HOME");
    // Kept apart from oldHome so that TearDown can tell a HOME that was unset from one that was
    // empty.
    hadHome = old != nullptr;
    if (old)
      oldHome = old;
  }
  void TearDown() override {
    if (hadHome)
      setenv("HOME", oldHome.c_str(), 1);
    else
      unsetenv("HOME");
  }
  bool hadHome = false;
  // A copy, because the tests change HOME and the pointer from getenv may not outlive that.
  std::string oldHome;
};

using UserLoad = HomeFixture;

TEST_F(UserLoad, CreatesPelkMailAndNewsButNotReplies) {
  TempDir home;
  setenv("HOME", home.path().c_str(), 1);
  User u;
  ASSERT_EQ(1, u.load());
  EXPECT_STREQ(home.path().c_str(), u.homeDir);
  EXPECT_EQ(home.file("pelk"), u.pelkDir);
  EXPECT_EQ(home.file("mail"), u.mailDir);
  EXPECT_EQ(home.file("news"), u.newsDir);
  // The path of the replies directory is filled in although load does not create it, as the last
  // check shows.
  EXPECT_EQ(home.file("replies"), u.replyDir);
  EXPECT_TRUE(isDirectory(u.pelkDir));
  EXPECT_TRUE(isDirectory(u.mailDir));
  EXPECT_TRUE(isDirectory(u.newsDir));
  EXPECT_FALSE(isDirectory(u.replyDir));
}

// The directories hold the user's mail and reading: the user's alone.
TEST_F(UserLoad, NewDirectoriesAreTheUsersAlone) {
  // With this mask a directory made with mode 0777 would end up 0755, so 0700 below has to come
  // from the mode load asks for.
  filemodes::Umask mask(022);
  TempDir home;
  setenv("HOME", home.path().c_str(), 1);
  User u;
  ASSERT_EQ(1, u.load());
  for (const char *dir : {"pelk", "mail", "news"}) {
    SCOPED_TRACE(dir);
    EXPECT_EQ(0700, filemodes::modeOf(home.file(dir)));
  }
}

TEST_F(UserLoad, LeavesExistingDirectoriesAlone) {
  TempDir home;
  setenv("HOME", home.path().c_str(), 1);
  ASSERT_EQ(0, mkdir(home.file("mail").c_str(), 0700));
  home.write("mail/INBOX", "kept");
  // A plain file takes the place of the directory, and load must still return 1.
  home.write("pelk", "a file where the directory would go");
  User u;
  ASSERT_EQ(1, u.load());
  struct stat st;
  ASSERT_EQ(0, stat(home.file("mail/INBOX").c_str(), &st));
  // The four bytes of "kept": the letter file was neither emptied nor rewritten.
  EXPECT_EQ(4, st.st_size);
  ASSERT_EQ(0, stat(home.file("mail").c_str(), &st));
  EXPECT_EQ(0700u, st.st_mode & 0777);
  EXPECT_FALSE(isDirectory(home.file("pelk"))); // not reported, not replaced
}

TEST_F(UserLoad, HomeWithTrailingSlashGivesTwoSlashes) {
  TempDir home;
  std::string withSlash = home.path() + "/";
  setenv("HOME", withSlash.c_str(), 1);
  User u;
  ASSERT_EQ(1, u.load());
  // The slash before each name is added without looking at the end of HOME.
  EXPECT_EQ(withSlash + "/pelk", u.pelkDir);
  EXPECT_TRUE(isDirectory(u.pelkDir));
}

TEST_F(UserLoad, MissingHome) {
  unsetenv("HOME");
  User u;
  testing::internal::CaptureStderr();
  EXPECT_EQ(0, u.load());
  EXPECT_EQ("Must set environment variable HOME\n", testing::internal::GetCapturedStderr());
}

TEST_F(UserLoad, HomeTooLongForAPath) {
  // The slash and PATH_BUFFER_SIZE - 6 letters make PATH_BUFFER_SIZE - 5 characters. "/pelk" adds
  // five, which fills the buffer exactly and leaves no room for the closing NUL.
  std::string home = "/" + std::string(PATH_BUFFER_SIZE - 6, 'h');
  setenv("HOME", home.c_str(), 1);
  User u;
  testing::internal::CaptureStderr();
  EXPECT_EQ(0, u.load());
  EXPECT_EQ("Path too long: " + home + "/pelk\n", testing::internal::GetCapturedStderr());
  // The failed path must not leave a half-built text in the record.
  EXPECT_EQ(nullptr, u.pelkDir);
}

TEST(User, StartsEmptyAndFreesItsTexts) {
  User u;
  EXPECT_EQ(nullptr, u.userName);
  EXPECT_EQ(nullptr, u.editor);
  EXPECT_EQ(nullptr, u.homeDir);
  // The fields start as null pointers, so this also covers replacing a text that is not there yet.
  replaceText(u.editor, "vi");
  replaceText(u.sentNews, "sent");
  // The sanitizer build reports a leak if the destructor misses a field.
}
