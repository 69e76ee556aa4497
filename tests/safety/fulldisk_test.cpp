// A disk that fills up: the operations without a failing-write test of their
// own run with every call that needs room failing (ENOSPC) from each point
// on. Each reports the failure and leaves the old file whole, or, when the
// disk filled only after its new file was in place, the new one. (The folder
// rewrite and the reply packet have such tests beside their code, through
// the checked-write hook of mail/fileio.h.)
#include "safety/home.h"
#include "safety/importdb.h"
#include "state/dbmiter.h"
#include "support/folders.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <map>
#include <string>
#include <unistd.h>

namespace {

std::string le32(std::uint32_t v) { return folders::lengthField(static_cast<std::int32_t>(v)); }

class FullDisk : public safety::SafetyHome {
protected:
  // Runs body with its error output going to a file outside the counted
  // directory; the text is read back with errors().
  int withErrorsCaught(const std::function<int()> &body) {
    int fd = open(errPath().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(fd, 2);
    close(fd);
    return body();
  }
  std::string errors() const { return folders::readFile(errPath()); }
  std::string errPath() const { return outside.path() + "/stderr"; }

  safety::ScratchRoot outside;
};

// Saving newsrc: "cannot write PATH" on the error output and the old file,
// wherever the disk fills; newsrc.old may be missing then (it is a second
// name made afresh at each save), but never holds a part of a file.
TEST_F(FullDisk, SavingNewsrcReportsTheFailureAndKeepsTheOldFile) {
  std::string active, old;
  for (int i = 0; i < 200; ++i) {
    std::string name = "group.number." + std::to_string(i);
    folders::writeFile(file("db/index/" + name), le32(1) + le32(1000));
    active += name + " " + name + " 14 0\n";
    old += name + ": 1-" + std::to_string(10 + i) + ",300-310\n";
  }
  folders::writeFile(file("db/active"), active);
  const std::string db = file("db"), path = file("home/pelk/newsrc");
  ASSERT_EQ(1, news.loadFrom(db.c_str()));
  folders::writeFile(path, old);
  ASSERT_EQ(1, user.groups.load());
  const auto oldFiles = safety::filesUnder(file("home/pelk"));

  std::string next;
  long failed = 0;
  long runs = safety::fillDiskEverywhere(
      rootDir, [&] { safety::restoreFiles(file("home/pelk"), oldFiles); },
      [&] {
        return withErrorsCaught([&] {
          static_cast<UserGroup &>(user.groups.findByName("group.number.7")).mark(500, 1);
          return user.saveNewsrc() == 1 ? 0 : 1;
        });
      },
      [&] { next = folders::readFile(path); },
      [&](const std::string &what, const safety::Trace &t) {
        const std::string now = folders::readFile(path);
        const std::string copy = folders::readFile(path + ".old");
        if (t.exited(0)) {
          EXPECT_EQ(next, now) << what << ": reported success";
          EXPECT_EQ("", errors()) << what;
        } else {
          ++failed;
          EXPECT_TRUE(t.exited(1)) << what;
          EXPECT_EQ("cannot write " + path + "\n", errors()) << what;
          EXPECT_EQ(old, now) << what << ": the old newsrc is gone";
        }
        EXPECT_TRUE(copy.empty() || copy == old) << what << ": a torn newsrc.old";
        EXPECT_FALSE(access((path + ".tmp").c_str(), F_OK) == 0) << what;
      });
  EXPECT_GT(failed, 2);
  std::printf("[  SAFETY  ] newsrc save: %ld runs on a full disk, %ld failed\n", runs, failed);
}

// The prune of the read-article store at the end of a news run writes a
// compacted copy. A disk that fills during it leaves the store as it was
// (the prune is tried again at the end of the next run); one that fills
// after the copy is in place leaves the new store. A copy that could not
// be written is reported as newsrc is ("cannot write PATH").
TEST_F(FullDisk, PruningTheReadArticleStoreKeepsTheOldOrTheNewStore) {
  const std::uint32_t NOW = 1000000000u;
  std::map<std::string, std::string> all, live;
  {
    Dbm d;
    ASSERT_EQ(1, d.create(file("home/pelk/readart").c_str()));
    for (int i = 0; i < 1200; ++i) {
      std::string key = "<" + std::to_string(i * 7919) + ".article@news.example.org>";
      std::string value = le32(i % 3 == 0 ? NOW - 1 : NOW + 86400);
      ASSERT_EQ(1, d.store(Datum(key.data(), static_cast<unsigned char>(key.size())),
                           Datum(value.data(), 4)));
      all[key] = value;
      if (i % 3 != 0)
        live[key] = value;
    }
    d.close();
  }
  const auto oldFiles = safety::filesUnder(file("home/pelk"));
  auto atNextStart = [&] {
    std::map<std::string, std::string> found;
    user.loadNewsrc();
    for (DbmIterator it(user.readArticles); it.more(); ++it) {
      const Datum *e = it.current();
      found[std::string(e[0].data, e[0].size)] = std::string(e[1].data, e[1].size);
    }
    user.readArticles.close();
    user.groups.clear();
    return found;
  };
  long unpruned = 0;
  long runs = safety::fillDiskEverywhere(
      rootDir, [&] { safety::restoreFiles(file("home/pelk"), oldFiles); },
      [&] {
        return withErrorsCaught([&] {
          user.loadNewsrc();
          user.save(NOW);
          return 0;
        });
      },
      [&] { EXPECT_EQ(live, atNextStart()); },
      [&](const std::string &what, const safety::Trace &t) {
        EXPECT_TRUE(t.exited(0)) << what;
        std::map<std::string, std::string> found = atNextStart();
        unpruned += found == all ? 1 : 0;
        // A copy that could not be written is reported, and the store stays.
        const std::string said = errors();
        EXPECT_TRUE(said.empty() || (found == all && said == "cannot write " +
                                                          file("home/pelk/readtmp") + "\n"))
            << what << ": " << said;
        EXPECT_TRUE(found == all || found == live)
            << what << ": the next run finds " << found.size() << " entries; the old store held "
            << all.size() << " and the new one " << live.size();
      });
  EXPECT_GT(unpruned, 2);
  std::printf("[  SAFETY  ] read-article store prune: %ld runs on a full disk, %ld left the "
              "old store\n",
              runs, unpruned);
}

using safety::ImportSafety;
using safety::viewOf;

// Importing a packet: a disk that fills up at any point ends the import
// with exit status 1 and its reason on the error output; every file Pelk
// reads is the old or the new version, and the same import once there is
// room again gives what one whole import gives.
TEST_F(ImportSafety, AnImportOnAFullDiskSaysSoAndTornNothing) {
  ASSERT_NO_FATAL_FAILURE(importFirstPacket());
  safety::NewsView newView;
  std::string newInbox;
  long failed = 0;
  long runs = safety::fillDiskEverywhere(
      rootDir, [&] { reset(); }, [&] { return import(second, true); },
      [&] {
        newView = viewOf(db);
        newInbox = folders::readFile(file("home/mail/INBOX"));
      },
      [&](const std::string &what, const safety::Trace &t) {
        const std::string said = errors();
        if (!t.exited(0)) {
          ++failed;
          EXPECT_TRUE(t.exited(1)) << what << ": exit status " << t.exitStatus;
          EXPECT_NE(std::string::npos, said.find("pelk-import: ")) << what << ": " << said;
        } else {
          EXPECT_EQ("", said) << what;
          EXPECT_EQ(newView, viewOf(db)) << what << ": reported success";
        }
        EXPECT_EQ("", mixedFiles(newView, newInbox)) << what << "; it said: " << said;
        EXPECT_EQ(0, import(second, false)) << what << ": " << errors();
        EXPECT_EQ(newView, viewOf(db)) << what;
        EXPECT_EQ(newInbox, folders::readFile(file("home/mail/INBOX"))) << what;
      });
  EXPECT_GT(failed, 2);
  std::printf("[  SAFETY  ] packet import (pelk-import): %ld runs on a full disk, %ld failed\n",
              runs, failed);
}

} // namespace
