// The user's home and news database for the safety tests, all under one
// directory (the root whose file changes the tracer counts), the
// process-wide user and news aimed at them, and the helpers that compare
// what is on disk before and after an operation.
#pragma once

#include "core/homefiles.h"
#include "core/misc.h"
#include "mail/folder.h"
#include "newsdb/news.h"
#include "safety/trace.h"
#include "state/newsuser.h"
#include "support/fake_screen.h"
#include "support/folders.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace safety {

// Every regular file under dir (recursively), by path relative to dir.
inline std::map<std::string, std::string> filesUnder(const std::string &dir,
                                                     const std::string &prefix = "") {
  std::map<std::string, std::string> out;
  if (DIR *d = opendir(dir.c_str())) {
    while (dirent *e = readdir(d)) {
      std::string n = e->d_name;
      if (n == "." || n == "..")
        continue;
      std::string p = dir + "/" + n;
      struct stat st;
      if (lstat(p.c_str(), &st) != 0)
        continue;
      if (S_ISDIR(st.st_mode)) {
        for (auto &f : filesUnder(p, prefix + n + "/"))
          out.insert(f);
      } else if (S_ISREG(st.st_mode)) {
        out[prefix + n] = folders::readFile(p);
      }
    }
    closedir(d);
  }
  return out;
}

// Removes everything under dir, then writes files (relative paths) back.
inline void restoreFiles(const std::string &dir, const std::map<std::string, std::string> &files) {
  if (DIR *d = opendir(dir.c_str())) {
    std::vector<std::string> names;
    while (dirent *e = readdir(d))
      if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
        names.push_back(e->d_name);
    closedir(d);
    for (const std::string &n : names)
      removeTree(dir + "/" + n);
  }
  for (const auto &f : files) {
    std::string path = dir + "/" + f.first;
    for (std::size_t slash = path.find('/', dir.size() + 1); slash != std::string::npos;
         slash = path.find('/', slash + 1))
      mkdir(path.substr(0, slash).c_str(), 0777);
    folders::writeFile(path, f.second);
  }
}

// The names of files under dir that begin with "." (temporary files).
inline std::vector<std::string> leftovers(const std::map<std::string, std::string> &files) {
  std::vector<std::string> out;
  for (const auto &f : files) {
    std::size_t slash = f.first.rfind('/');
    std::string base = slash == std::string::npos ? f.first : f.first.substr(slash + 1);
    if (!base.empty() && base[0] == '.')
      out.push_back(f.first);
  }
  return out;
}

// The Message-IDs of a message file's texts, in file order.
inline std::vector<std::string> messageIds(const std::string &bytes) {
  std::vector<std::string> ids;
  for (const std::string &t : folders::texts(bytes)) {
    std::size_t at = t.find("\nMessage-ID: <");
    std::size_t end = at == std::string::npos ? at : t.find('>', at);
    ids.push_back(end == std::string::npos ? "(none)" : t.substr(at + 14, end - at - 14));
  }
  return ids;
}

// A name of the kind the programs give their temporary files: hidden, or
// ending in ".tmp", or a new tree of the read-article store.
inline bool looksTemporary(const std::string &path) {
  std::size_t slash = path.rfind('/');
  std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  return base[0] == '.' || (base.size() > 4 && base.compare(base.size() - 4, 4, ".tmp") == 0) ||
         base.find(".dir.") != std::string::npos;
}

// Whether path lies in one of the process-wide user's directories.
inline bool inUsersDirectories(const std::string &path) {
  for (const char *dir : {user.pelkDir, user.mailDir, user.newsDir, user.replyDir}) {
    std::string prefix = dir ? std::string(dir) + "/" : std::string();
    if (!prefix.empty() && path.compare(0, prefix.size(), prefix) == 0)
      return true;
  }
  return false;
}

// How a sweep went, for the figures the test prints.
struct SweepCount {
  long points = 0; // counted calls of the complete operation (all tried
                   // unless long runs of like calls were sampled)
  long kills = 0;  // runs killed before a call
  long torn = 0;   // runs killed in the middle of a write
  long litter = 0; // killed runs that left a file of neither version behind
  std::set<std::string> litterNames;
  std::set<std::string> leftAfterStart; // litter the next start did not remove
};

inline void report(const char *operation, const SweepCount &c) {
  std::string names;
  int shown = 0;
  for (const std::string &n : c.litterNames)
    if (shown++ < 4)
      names += " " + n;
  std::printf("[  SAFETY  ] %s: %ld file-changing calls, %ld kill points, %ld torn writes; "
              "%ld kills left other files behind%s\n",
              operation, c.points, c.kills, c.torn, c.litter, names.c_str());
  ::testing::Test::RecordProperty("killPoints", static_cast<int>(c.kills + c.torn));
  if (!c.leftAfterStart.empty()) {
    std::string left;
    int listed = 0;
    for (const std::string &n : c.leftAfterStart)
      if (listed++ < 4)
        left += " " + n;
    std::printf("[  SAFETY  ] %s: %zu of them left after the next start%s\n", operation,
                c.leftAfterStart.size(), left.c_str());
  }
}

inline std::set<std::string> namesOf(const std::map<std::string, std::string> &files) {
  std::set<std::string> names;
  for (const auto &f : files)
    names.insert(f.first);
  return names;
}

// Kills op at every counted call under root, and in the middle of every
// write (long runs of like calls sampled, see samplePoints): reset() puts the old files back before
// each run, complete() is called once after a run that was not killed (to keep the new version),
// and check(what) looks at what each killed run left (what says where it
// was killed). Fails the test when the complete run does not exit with 0.
inline SweepCount killEverywhere(const std::string &root, const std::function<void()> &reset,
                                 const std::function<int()> &op,
                                 const std::function<void()> &complete,
                                 const std::function<void(const std::string &)> &check) {
  SweepCount c;
  reset();
  std::set<std::string> known = namesOf(filesUnder(root));
  Trace all = runTraced(root, Fault::none, 0, op);
  EXPECT_TRUE(all.exited(0)) << "the complete run failed: status " << all.exitStatus;
  complete();
  if (!all.exited(0))
    return c;
  for (const std::string &n : namesOf(filesUnder(root)))
    known.insert(n);
  c.points = all.count();
  for (long n : samplePoints(all.calls)) {
    for (Fault f : {Fault::kill, Fault::tornKill}) {
      if (f == Fault::tornKill && !all.calls[n - 1].tearable)
        continue;
      reset();
      Trace t = runTraced(root, f, n, op);
      std::string what = std::string(f == Fault::kill ? "killed before" : "killed inside") +
                         " call " + std::to_string(n) + " of " + std::to_string(all.count()) +
                         " (system call " + std::to_string(all.calls[n - 1].nr) + ")";
      EXPECT_TRUE(t.killed && t.faulted) << what << ": the run was not killed";
      (f == Fault::kill ? c.kills : c.torn)++;
      bool littered = false;
      for (const std::string &name : namesOf(filesUnder(root)))
        if (!known.count(name)) {
          littered = true;
          c.litterNames.insert(name);
        }
      c.litter += littered ? 1 : 0;
      // The next run starts by removing what a killed one left of its own
      // temporary files in the user's directories; what it leaves must be
      // what check expects.
      // A start two seconds on: the time() clock steps once a tick, and
      // a file changed just now can bear a time up to a tick ahead of it,
      // in the next second.
      removeStaleFiles(user, std::time(nullptr) + 2);
      for (const std::string &name : namesOf(filesUnder(root))) {
        if (known.count(name))
          continue;
        c.leftAfterStart.insert(name);
        EXPECT_FALSE(inUsersDirectories(root + "/" + name) && looksTemporary(name))
            << what << ": the next start left " << name;
      }
      check(what);
      if (::testing::Test::HasFailure())
        return c; // the first broken point says enough
    }
  }
  return c;
}

// Fills the disk at every call of op that needs room: from that call on,
// each call that needs room fails with ENOSPC. reset() puts the old files
// back before each run, complete() is called after a run with room enough,
// and check(what, trace) looks at what each run with a full disk left and
// how it ended. Returns the number of runs.
inline long
fillDiskEverywhere(const std::string &root, const std::function<void()> &reset,
                   const std::function<int()> &op, const std::function<void()> &complete,
                   const std::function<void(const std::string &, const Trace &)> &check) {
  reset();
  Trace all = runTraced(root, Fault::none, 0, op);
  EXPECT_TRUE(all.exited(0)) << "the run with room enough failed: status " << all.exitStatus;
  complete();
  if (!all.exited(0))
    return 0;
  long runs = 0;
  for (long n = 1; n <= all.count(); ++n) {
    if (!all.calls[n - 1].needsSpace)
      continue;
    reset();
    Trace t = runTraced(root, Fault::diskFull, n, op);
    ++runs;
    check("disk full from call " + std::to_string(n) + " of " + std::to_string(all.count()) +
              " (system call " + std::to_string(all.calls[n - 1].nr) + " on " +
              all.calls[n - 1].target + ")",
          t);
    if (::testing::Test::HasFailure())
      break;
  }
  return runs;
}

// A fresh directory, removed with its files at the end: in /dev/shm when
// there is one, since the operations sync every file they write and each
// test runs them hundreds of times, else under TMPDIR.
class ScratchRoot {
public:
  ScratchRoot() {
    const char *tmp = std::getenv("TMPDIR");
    std::string base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : tmp && *tmp ? tmp : "/tmp";
    std::string pattern = base + "/pelk-safety-XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (mkdtemp(buf.data()))
      dir = buf.data();
  }
  ~ScratchRoot() {
    if (!dir.empty()) {
      restoreFiles(dir, {});
      rmdir(dir.c_str());
    }
  }
  ScratchRoot(const ScratchRoot &) = delete;
  ScratchRoot &operator=(const ScratchRoot &) = delete;
  const std::string &path() const { return dir; }

private:
  std::string dir;
};

// A fresh directory holding the home (pelk, mail and reply directories)
// and the news database, with the process-wide user aimed at it.
class Home : public ::testing::Test {
protected:
  void SetUp() override {
    // The tracer compares the paths the kernel reports, which have no links.
    char real[PATH_MAX];
    ASSERT_NE(nullptr, realpath(root.path().c_str(), real));
    rootDir = real;
    for (const char *d :
         {"home", "home/pelk", "home/mail", "home/replies", "db", "db/index", "db/news"})
      ASSERT_EQ(0, mkdir(file(d).c_str(), 0777)) << d;
    user.homeDir = nullptr;
    replaceText(user.pelkDir, file("home/pelk").c_str());
    replaceText(user.mailDir, file("home/mail").c_str());
    replaceText(user.newsDir, file("home/news").c_str());
    replaceText(user.replyDir, file("home/replies").c_str());
    replaceText(user.replyFile, file("home/reply.zip").c_str());
  }
  void TearDown() override {
    curFolder = nullptr;
    curArticle = nullptr;
    curGroup = nullptr;
    user.readArticles.close();
    user.groups.clear();
    news.activeGroups.clear();
    char **fields[] = {&user.pelkDir, &user.mailDir, &user.newsDir, &user.replyDir,
                       &user.replyFile};
    for (char **f : fields)
      replaceText(*f, nullptr);
  }

  std::string file(const std::string &relative) const { return rootDir + "/" + relative; }

  ScratchRoot root;
  std::string rootDir;
  FakeScreen screen;
};

// The home for the tests that run operations in traced children.
class SafetyHome : public Home {
protected:
  void SetUp() override {
    if (!tracingWorks())
      GTEST_SKIP() << "this system does not let a test trace its child processes";
    Home::SetUp();
  }
};

} // namespace safety
