// The pelk program from the outside: exit status and messages of start-up.
#include "app/run_pelk.h"
#include "core/tempdir.h"
#include "core/misc.h"
#include "core/version.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <map>
#include <string>
#include <sys/stat.h>
#include <sys/time.h>
#include <vector>

namespace {

// Has the five settings that start-up insists on, so a run that meets no other obstacle gets past
// those checks and ends at the empty database with "No active newsgroups" and status 0.
const char COMPLETE_CONFIG[] = "editor vi\nhost example.org\nname Ann Example\nuser ann\n"
                               "reply /tmp/reply.zip\n";

// Uses lstat, so a symbolic link does not count as a file, even one that points to a regular file;
// a missing path gives false. isDirectory uses stat and does follow links.
bool isFile(const std::string &path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool isDirectory(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// An empty news database and an empty home in one temporary directory.
class PelkRunTest : public testing::Test {
protected:
  // The out directory has to exist before the first run: runPelk creates the capture files in it
  // but not the directory itself.
  void SetUp() override {
    ASSERT_EQ(0, mkdir(db().c_str(), 0777));
    ASSERT_EQ(0, mkdir(home().c_str(), 0777));
    ASSERT_EQ(0, mkdir(out().c_str(), 0777));
  }
  std::string db() const { return dir.file("db"); }
  std::string home() const { return dir.file("home"); }
  std::string out() const { return dir.file("out"); }
  // The child gets these variables plus PATH and the sanitizer options only, so an EDITOR or
  // PELKRC set in the developer's shell cannot change a result. Tests copy this map and add what
  // they need.
  std::map<std::string, std::string> env() const { return {{"PELK", db()}, {"HOME", home()}}; }
  // Runs within a test share the out directory. The capture files are truncated when opened and
  // read back before runPelk returns, so a PelkRun holds the output of its own run alone.
  PelkRun run(const std::map<std::string, std::string> &e,
              const std::vector<std::string> &args = {}) {
    return runPelk(e, args, out());
  }
  void writeSystemConfig(const std::string &text) { dir.write("db/config", text); }

  TempDir dir;
};

TEST_F(PelkRunTest, EmptyActiveListEndsTheRunWithStatus0) {
  writeSystemConfig(COMPLETE_CONFIG);
  PelkRun r = run(env());
  EXPECT_EQ(0, r.status);
  EXPECT_EQ("\nNo active newsgroups\n", r.err);
  EXPECT_EQ("", r.out);
  EXPECT_TRUE(isDirectory(home() + "/pelk"));
  EXPECT_TRUE(isDirectory(home() + "/mail"));
  EXPECT_TRUE(isDirectory(home() + "/news"));
  EXPECT_FALSE(isDirectory(home() + "/replies"));
}

// Leaves out one key at a time. With "host" missing the file holds editor, name, user and reply,
// and the one line expected on standard error is "Must set host".
TEST_F(PelkRunTest, EachMissingSettingIsNamed) {
  const char *keys[] = {"editor", "host", "name", "user", "reply"};
  for (const char *missing : keys) {
    SCOPED_TRACE(missing);
    std::string config;
    for (const char *key : keys)
      if (std::string(key) != missing)
        config += std::string(key) + " value\n";
    writeSystemConfig(config);
    PelkRun r = run(env());
    EXPECT_EQ(1, r.status);
    EXPECT_EQ(std::string("Must set ") + missing + "\n", r.err);
  }
}

TEST_F(PelkRunTest, EditorVariableStandsInForTheSetting) {
  writeSystemConfig("host h\nname n\nuser u\nreply r\n");
  auto e = env();
  e["EDITOR"] = "nano";
  PelkRun r = run(e);
  EXPECT_EQ(0, r.status);
  EXPECT_EQ("\nNo active newsgroups\n", r.err);
}

TEST_F(PelkRunTest, PersonalFileCompletesTheSystemFile) {
  writeSystemConfig("editor vi\nhost h\n");
  dir.write("personal", "name n\nuser u\nreply r\n");
  auto e = env();
  e["PELKRC"] = dir.file("personal");
  EXPECT_EQ(0, run(e).status);
  // Without PELKRC the personal file is "config" in the pelk directory
  // (which the first run made).
  dir.write("home/pelk/config", "name n\nuser u\nreply r\n");
  // env() is built afresh here and has no PELKRC, so the name, user and reply settings can only
  // come from the file in the home.
  EXPECT_EQ(0, run(env()).status);
}

TEST_F(PelkRunTest, MissingEnvironmentVariables) {
  writeSystemConfig(COMPLETE_CONFIG);
  struct Case {
    std::map<std::string, std::string> env;
    const char *err;
  } cases[] = {
      {{{"HOME", home()}}, "Must set environment variable PELK\n"},
      {{{"PELK", db()}}, "Must set environment variable HOME\n"},
      {{}, "Must set environment variable PELK\n"},
  };
  // The last case has neither variable and expects only PELK to be named, which fixes the order of
  // the checks: PELK before HOME.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.err);
    PelkRun r = run(c.env);
    EXPECT_EQ(1, r.status);
    EXPECT_EQ(c.err, r.err);
  }
}

TEST_F(PelkRunTest, Options) {
  writeSystemConfig(COMPLETE_CONFIG);
  struct Case {
    std::vector<std::string> args;
    int status;
    const char *outStart, *errStart; // expected beginnings; "" matches anything
  } cases[] = {
      {{"-x"}, 1, "", ""},
      {{"-c"}, 1, "", ""},
      {{"--nonsense"}, 1, "", ""},
      {{"--help"}, 0, "usage: pelk", ""},
      {{"--version"}, 0, pelkVersion, ""},
      {{"-c", "|", "operand"}, 0, "", "\nNo active newsgroups\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    PelkRun r = run(env(), c.args);
    EXPECT_EQ(c.status, r.status);
    // rfind with position 0 can match only at the very start, so this is a "starts with" test; an
    // empty expectation matches at 0 whatever the output is.
    EXPECT_EQ(0u, r.out.rfind(c.outStart, 0)) << r.out;
    EXPECT_EQ(0u, r.err.rfind(c.errStart, 0)) << r.err;
    // A rejected command line explains itself on standard error, while --help prints the same
    // usage text to standard output and ends with status 0.
    if (c.status == 1) {
      EXPECT_NE(std::string::npos, r.err.find("usage: pelk")) << r.err;
    }
  }
}

// PELK names a directory that does not exist, and the home has no pelk directory yet. If options
// were checked after the set-up work, one of the two could appear.
TEST_F(PelkRunTest, BadOptionStopsBeforeTheDatabaseIsTouched) {
  std::string fresh = dir.file("fresh-db");
  auto e = env();
  e["PELK"] = fresh;
  EXPECT_EQ(1, run(e, {"-q"}).status);
  EXPECT_FALSE(isDirectory(fresh));
  EXPECT_FALSE(isDirectory(home() + "/pelk"));
}

// Both the system file and the personal file are directories here. The run goes on as if neither
// existed and stops at the first required setting, the editor.
TEST_F(PelkRunTest, ConfigurationThatIsADirectoryIsSkipped) {
  ASSERT_EQ(0, mkdir(dir.file("db/config").c_str(), 0777));
  ASSERT_EQ(0, mkdir(dir.file("rcdir").c_str(), 0777));
  auto e = env();
  e["PELKRC"] = dir.file("rcdir");
  PelkRun r = run(e);
  EXPECT_EQ(1, r.status);
  EXPECT_EQ("Must set editor\n", r.err);
}

TEST_F(PelkRunTest, UnreadablePersonalFileIsSkipped) {
  writeSystemConfig(COMPLETE_CONFIG);
  dir.write("notadir", "x");
  std::string locked = dir.write("locked", "host other\n");
  ASSERT_EQ(0, chmod(locked.c_str(), 0));
  // Three ways for the open to fail: a path that leads through a regular file, a name that does
  // not exist, and a file without permissions. The superuser can still read the last one, but its
  // single line only changes the host, so the expected result is the same.
  for (std::string rc : {dir.file("notadir/rc"), dir.file("missing"), locked}) {
    SCOPED_TRACE(rc);
    auto e = env();
    e["PELKRC"] = rc;
    PelkRun r = run(e);
    EXPECT_EQ(0, r.status);
    EXPECT_EQ("\nNo active newsgroups\n", r.err);
  }
}

// A home too long for its directories, or for a file that only a save at
// the end of the run would name: the run stops at the start.
TEST_F(PelkRunTest, PathTooLongIsReported) {
  writeSystemConfig(COMPLETE_CONFIG);
  const std::string sent(40, 's');
  dir.write("personal", "sent-news " + sent + "\n");
  // The second home is the buffer size less the 16 characters of "/pelk/newsrc.old", so that path
  // leaves no room for the terminating null. In the third, the same path fits, but "/mail/" and
  // the 40 letters add 46 characters to a home only 30 short of the size.
  struct Case {
    std::size_t length; // of the home
    const char *named;
    bool sentNews; // the personal file names a sent-news folder
  } cases[] = {
      {1100, "pelk", false},
      {PATH_BUFFER_SIZE - std::strlen("/pelk/newsrc.old"), "pelk/newsrc.old", false},
      {PATH_BUFFER_SIZE - 30, "mail/ssssssssssssssssssssssssssssssssssssssss", true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.named);
    std::string longHome = home() + "/";
    // Pads the home to exactly c.length characters. The length must not be below that of the
    // temporary home plus its slash, as the unsigned subtraction would wrap.
    longHome += std::string(c.length - longHome.size(), 'h');
    auto e = env();
    e["HOME"] = longHome;
    if (c.sentNews)
      e["PELKRC"] = dir.file("personal");
    PelkRun r = run(e);
    EXPECT_EQ(1, r.status);
    EXPECT_EQ("Path too long: " + longHome + "/" + c.named + "\n", r.err);
  }
}

// What a run killed in the middle of its saves left behind goes at the next
// start; the user's own files stay.
TEST_F(PelkRunTest, TemporaryFilesOfAKilledRunAreRemovedAtTheStart) {
  writeSystemConfig(COMPLETE_CONFIG);
  ASSERT_EQ(0, run(env()).status); // makes the directories
  // Made by hand because start-up does not create the replies directory.
  ASSERT_EQ(0, mkdir((home() + "/replies").c_str(), 0700));
  const char *left[] = {"pelk/newsrc.tmp", "pelk/message.tmp", "mail/.work.Xy12Ab",
                        "replies/.REPLIES.tmp"};
  // Near misses of the names above: a hidden file in mail without the random ending, and a .tmp
  // file in replies that does not belong to REPLIES.
  const char *kept[] = {"pelk/newsrc", "mail/work", "mail/.notes", "replies/.other.tmp"};
  // Access and modification time, both a minute ago. The kept files get the same times as the
  // leftovers, so age cannot be what tells the two groups apart.
  struct timeval before[2] = {{std::time(nullptr) - 60, 0}, {std::time(nullptr) - 60, 0}};
  for (const char *name : left) {
    dir.write(std::string("home/") + name, "half");
    ASSERT_EQ(0, utimes(dir.file(std::string("home/") + name).c_str(), before));
  }
  for (const char *name : kept) {
    dir.write(std::string("home/") + name, "the user's");
    ASSERT_EQ(0, utimes(dir.file(std::string("home/") + name).c_str(), before));
  }
  EXPECT_EQ(0, run(env()).status);
  for (const char *name : left)
    EXPECT_FALSE(isFile(home() + "/" + name)) << name;
  for (const char *name : kept)
    EXPECT_TRUE(isFile(home() + "/" + name)) << name;
  EXPECT_FALSE(isFile(home() + "/pelk/lock")); // let go at the end of the run
}

TEST_F(PelkRunTest, TimeZoneRuleDoesNotStopTheRun) {
  writeSystemConfig(COMPLETE_CONFIG);
  // A POSIX rule with daylight saving time, a plain zone, a zone database name, and "X", which is
  // too short to be a valid POSIX zone name.
  for (const char *tz : {"EST5EDT", "GMT", "Europe/Berlin", "X"}) {
    SCOPED_TRACE(tz);
    auto e = env();
    e["TZ"] = tz;
    EXPECT_EQ(0, run(e).status);
  }
}

} // namespace
