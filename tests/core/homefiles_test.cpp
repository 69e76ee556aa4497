// The files of the home that belong to the run: the path check of start-up,
// the home lock, and the removal of what a killed run left behind.
#include "core/homefiles.h"

#include "core/misc.h"
#include "core/tempdir.h"
#include "support/folders.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A user whose pelk, mail and reply directories are those of home.
struct HomeUser {
  explicit HomeUser(const std::string &home) {
    replaceText(u.pelkDir, (home + "/pelk").c_str());
    replaceText(u.mailDir, (home + "/mail").c_str());
    replaceText(u.newsDir, (home + "/news").c_str());
    replaceText(u.replyDir, (home + "/replies").c_str());
  }
  User u;
};

bool exists(const std::string &path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

} // namespace

// A home so long that the directories fit but a file the program names in
// one of them does not: start-up names the first such file. The names of
// the reply directory are the longest, those of the pelk directory next.
TEST(CheckHomePaths, EveryFileNamedInTheHomeMustFit) {
  const std::size_t limit = PATH_BUFFER_SIZE - 1; // characters of a path
  struct Case {
    std::size_t homeLength;
    const char *reported; // relative to the home; "" for none
  } cases[] = {
      {limit - std::strlen("/replies/.NEWS.MSG.tmp"), ""},
      {limit - std::strlen("/replies/.NEWS.MSG.tmp") + 1, "replies/.MAIL.MSG.tmp"},
      {limit - std::strlen("/pelk/newsrc.old") + 1, "pelk/newsrc.old"},
      {limit - std::strlen("/pelk/message.tmp") + 1, "pelk/message.tmp"},
      {limit - std::strlen("/pelk/lock") + 1, "pelk/aliases"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.homeLength);
    const std::string home = "/" + std::string(c.homeLength - 1, 'h');
    HomeUser h(home);
    testing::internal::CaptureStderr();
    EXPECT_EQ(c.reported[0] ? 0 : 1, checkHomePaths(h.u));
    const std::string err = testing::internal::GetCapturedStderr();
    if (c.reported[0])
      EXPECT_EQ("Path too long: " + home + "/" + c.reported + "\n", err);
    else
      EXPECT_EQ("", err);
  }
}

class HomeLockTest : public testing::Test {
protected:
  void SetUp() override { ASSERT_EQ(0, mkdir(pelkDir().c_str(), 0700)); }
  std::string pelkDir() const { return home.file("pelk"); }
  std::string lockFile() const { return home.file("pelk/lock"); }
  TempDir home;
};

TEST_F(HomeLockTest, ASecondSessionIsRefusedWhileTheFirstHoldsTheLock) {
  HomeLock first, second;
  ASSERT_EQ(1, first.take(pelkDir().c_str()));
  EXPECT_TRUE(first.held());
  const std::string pid = std::to_string(getpid());
  EXPECT_EQ(pid + "\n", folders::readFile(lockFile()));
  struct stat st;
  ASSERT_EQ(0, stat(lockFile().c_str(), &st));
  EXPECT_EQ(0600u, st.st_mode & 0777);

  testing::internal::CaptureStderr();
  EXPECT_EQ(0, second.take(pelkDir().c_str()));
  EXPECT_EQ("Pelk is already running for this home (process " + pid + ")\n",
            testing::internal::GetCapturedStderr());
  EXPECT_FALSE(second.held());
  EXPECT_EQ(pid + "\n", folders::readFile(lockFile())); // the holder's file is left alone

  // At the end of the run the file goes and the home is free again.
  first.release();
  EXPECT_FALSE(exists(lockFile()));
  EXPECT_EQ(1, second.take(pelkDir().c_str()));
  EXPECT_TRUE(second.held());
}

// A run that was killed left its lock file: the kernel's lock went with the
// process, and the next run takes the file over.
TEST_F(HomeLockTest, ALockLeftByAProcessThatIsGoneIsTakenOver) {
  pid_t child = fork();
  ASSERT_LE(0, child);
  if (child == 0) {
    HomeLock lock;
    lock.take(pelkDir().c_str());
    kill(getpid(), SIGKILL);
    _exit(1);
  }
  int status = 0;
  ASSERT_EQ(child, waitpid(child, &status, 0));
  ASSERT_TRUE(WIFSIGNALED(status));
  ASSERT_EQ(std::to_string(child) + "\n", folders::readFile(lockFile()));

  HomeLock lock;
  EXPECT_EQ(1, lock.take(pelkDir().c_str()));
  EXPECT_EQ(std::to_string(getpid()) + "\n", folders::readFile(lockFile()));
  // A lock file with text in it that is no process id is taken over too.
  lock.release();
  home.write("pelk/lock", "garbage and more garbage than a process id\n");
  EXPECT_EQ(1, lock.take(pelkDir().c_str()));
  EXPECT_EQ(std::to_string(getpid()) + "\n", folders::readFile(lockFile()));
}

// A home where no lock file can be made cannot be written by a second run
// either: the run goes on, and says so.
TEST_F(HomeLockTest, AHomeThatCannotBeWrittenRunsWithoutTheLock) {
  HomeLock lock;
  testing::internal::CaptureStderr();
  EXPECT_EQ(1, lock.take(home.file("missing").c_str()));
  EXPECT_EQ("Cannot lock " + home.file("missing/lock") + ": No such file or directory\n",
            testing::internal::GetCapturedStderr());
  EXPECT_FALSE(lock.held());
}

class StaleFiles : public testing::Test {
protected:
  void SetUp() override {
    for (const char *d : {"pelk", "mail", "news", "replies"})
      ASSERT_EQ(0, mkdir(home.file(d).c_str(), 0700));
  }
  // Writes the file with its change time set to when (seconds since 1970).
  void writeAt(const std::string &name, std::time_t when) {
    home.write(name, "x");
    struct timeval times[2] = {{when, 0}, {when, 0}};
    ASSERT_EQ(0, utimes(home.file(name).c_str(), times));
  }
  TempDir home;
  HomeUser h{home.path()};
  const std::time_t start = std::time(nullptr);
};

TEST_F(StaleFiles, OnlyOldFilesOfTheProgramsOwnNamingGo) {
  struct Case {
    const char *name;
    bool removed;
  } cases[] = {
      // The pelk directory: new copies of newsrc, of the compositions and
      // of the read-article store's tree.
      {"pelk/newsrc.tmp", true},
      {"pelk/message.tmp", true},
      {"pelk/letter.tmp", true},
      {"pelk/article.tmp", true},
      {"pelk/readart.dir.Ab3xZ9", true},
      {"pelk/readtmp.dir.000000", true},
      {"pelk/newsrc", false},
      {"pelk/newsrc.old", false},
      {"pelk/letter", false},
      {"pelk/dead.letter", false},
      {"pelk/readart.dir", false},
      {"pelk/readtmp.dir", false}, // what a prune cut short left: the store finishes it
      {"pelk/readtmp.pag", false},
      {"pelk/readart.dir.Ab3", false},
      {"pelk/readart.dir.Ab3-Z9", false},
      {"pelk/config.tmp", false},
      // The mail directory: the hidden copies of its folders.
      {"mail/work", false},
      {"mail/.work.Ab3xZ9", true},
      {"mail/.INBOX.q1W2e3", true}, // a first delivery: no INBOX yet
      {"mail/.gone.Ab3xZ9", false}, // no folder of that name
      {"mail/.work.lock", false},   // the folder's lock file stays
      {"mail/.work.tmp", false},
      {"mail/..work.Ab3xZ9", false},
      {"mail/.notes", false},
      // The news directory: the copy a save of a message part writes
      // beside the file it replaces.
      {"news/data.bin", false},
      {"news/.data.bin.Ab3xZ9", true},
      {"news/.new.bin.Ab3xZ9", false}, // no such file: not a replacement
      // The reply directory: new copies of its files, and the reply list's
      // rewrite of a working file.
      {"replies/mail", false},
      {"replies/REPLIES", false},
      {"replies/.mail.tmp", true},
      {"replies/.news.tmp", true},
      {"replies/.MAIL.MSG.tmp", true},
      {"replies/.NEWS.MSG.tmp", true},
      {"replies/.REPLIES.tmp", true},
      {"replies/.mail.Ab3xZ9", true},
      {"replies/.other.tmp", false},
      {"replies/.REPLIES.Ab3xZ9", false},
  };
  for (const Case &c : cases)
    writeAt(c.name, start - 10);
  removeStaleFiles(h.u, start);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(!c.removed, exists(home.file(c.name)));
  }
}

// A file changed since the run started, one another program has open (a
// delivery under way) and one that is no regular file all stay.
TEST_F(StaleFiles, NewFilesFilesInUseAndOtherKindsStay) {
  writeAt("pelk/newsrc.tmp", start);
  writeAt("mail/INBOX", start - 10);
  writeAt("mail/.INBOX.q1W2e3", start - 10);
  ASSERT_EQ(0, mkdir(home.file("replies/.mail.tmp").c_str(), 0700));
  ASSERT_EQ(0, symlink("../pelk/newsrc", home.file("replies/.news.tmp").c_str()));
  writeAt("replies/.MAIL.MSG.tmp", start - 10);
  int writing = open(home.file("mail/.INBOX.q1W2e3").c_str(), O_WRONLY);
  ASSERT_LE(0, writing);
  int reading = open(home.file("replies/.MAIL.MSG.tmp").c_str(), O_RDONLY);
  ASSERT_LE(0, reading);

  removeStaleFiles(h.u, start);
  EXPECT_TRUE(exists(home.file("pelk/newsrc.tmp")));
  EXPECT_TRUE(exists(home.file("mail/.INBOX.q1W2e3")));
  EXPECT_TRUE(exists(home.file("replies/.mail.tmp")));
  EXPECT_TRUE(exists(home.file("replies/.news.tmp")));
  EXPECT_TRUE(exists(home.file("replies/.MAIL.MSG.tmp")));
  close(writing);
  close(reading);

  removeStaleFiles(h.u, start); // no longer open
  EXPECT_FALSE(exists(home.file("mail/.INBOX.q1W2e3")));
  EXPECT_FALSE(exists(home.file("replies/.MAIL.MSG.tmp")));
  EXPECT_TRUE(exists(home.file("mail/INBOX")));
}

// The staging directories of the packet's unpack and pack go with what a
// run killed during them left there.
TEST_F(StaleFiles, StagingDirectoriesOfAKilledRunGo) {
  struct timeval old[2] = {{start - 10, 0}, {start - 10, 0}};
  for (const char *d : {"pelk/.unpack", "replies/.pack", "replies/.pack/sub"})
    ASSERT_EQ(0, mkdir(home.file(d).c_str(), 0700));
  writeAt("pelk/.unpack/MAIL.MSG", start - 10);
  writeAt("replies/.pack/sub/REPLIES", start - 10);
  for (const char *d : {"replies/.pack/sub", "replies/.pack", "pelk/.unpack"})
    ASSERT_EQ(0, utimes(home.file(d).c_str(), old));
  ASSERT_EQ(0, mkdir(home.file("mail/.unpack").c_str(), 0700)); // not where a stage goes
  ASSERT_EQ(0, utimes(home.file("mail/.unpack").c_str(), old));
  removeStaleFiles(h.u, start);
  EXPECT_FALSE(exists(home.file("pelk/.unpack")));
  EXPECT_FALSE(exists(home.file("replies/.pack")));
  EXPECT_TRUE(exists(home.file("mail/.unpack")));

  // One made since the start stays.
  ASSERT_EQ(0, mkdir(home.file("pelk/.unpack").c_str(), 0700));
  removeStaleFiles(h.u, start);
  EXPECT_TRUE(exists(home.file("pelk/.unpack")));
}

TEST_F(StaleFiles, MissingDirectoriesAreNothingToDo) {
  User none;
  removeStaleFiles(none, start);
  HomeUser elsewhere(home.file("nowhere"));
  removeStaleFiles(elsewhere.u, start);
}
