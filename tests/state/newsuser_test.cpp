// The user's reading state across runs: the read-article store opened or
// created at start, pruned of expired entries and closed at the end.
#include "state/newsuser.h"

#include "state/dbmiter.h"
#include "state/readstate.h"
#include "support/file_modes.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <sys/stat.h>

using readstate::article;
using readstate::exists;
using readstate::ReadStateTest;
using readstate::readFile;

namespace {

const std::uint32_t NOW = 1000000000u;

std::string le32(std::uint32_t v) { return readstate::le32(v); }

void storeEntry(Dbm &d, const std::string &key, const std::string &value) {
  d.store(Datum(key.data(), static_cast<unsigned char>(key.size())),
          Datum(value.data(), static_cast<unsigned char>(value.size())));
}

// Every entry of the store at base, key to value.
std::map<std::string, std::string> entries(const std::string &base) {
  std::map<std::string, std::string> all;
  Dbm d;
  if (!d.open(base.c_str())) {
    all["<cannot open>"] = "";
    return all;
  }
  for (DbmIterator it(d); it.more(); ++it) {
    const Datum *e = it.current();
    all[std::string(e[0].data, e[0].size)] = std::string(e[1].data, e[1].size);
  }
  d.close();
  return all;
}

ino_t inode(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

class NewsUserTest : public ReadStateTest {
protected:
  NewsUserTest() {
    addGroup("a.one", 1, 10, {{1, "a1@x"}, {2, "shared@x", true, NOW + 50}});
    addGroup("b.two", 1, 10, {{4, "shared@x", true, NOW + 50}, {5, "b5@x"}});
  }
  std::string store() const { return pelkFile("readart"); }
  UserGroup &userGroup(const char *name) {
    return static_cast<UserGroup &>(user.groups.findByName(name));
  }
};

TEST_F(NewsUserTest, AFirstRunCreatesTheStoreAtStartAndWritesItsDirectoryAtTheEnd) {
  loadNews();
  EXPECT_EQ(0, user.loadNewsrc()); // no newsrc yet
  EXPECT_TRUE(user.readArticles.isOpen());
  EXPECT_TRUE(exists(store() + ".pag"));
  EXPECT_FALSE(exists(store() + ".dir"));
  EXPECT_EQ(2, user.groups.count());

  EXPECT_EQ(1, user.saveNewsrc());
  user.save(NOW);
  EXPECT_FALSE(user.readArticles.isOpen());
  EXPECT_EQ(std::string("\x01\x00\xFF\xFF\x00\x00", 6), readFile(store() + ".dir"));
  EXPECT_FALSE(exists(pelkFile("readtmp.dir")));
  EXPECT_FALSE(exists(pelkFile("readtmp.pag")));
}

// Run one reads the shared article in a.one; run two, with a.one's marks
// gone from newsrc, still sees it read in b.two.
TEST_F(NewsUserTest, ACrossPostedArticleReadInOneRunIsReadInAnotherGroupInTheNext) {
  loadNews();
  dir.write("pelk/newsrc", "a.one:\nb.two:\n");
  ASSERT_EQ(1, user.loadNewsrc());
  auto shared = article(2, "shared@x", true, NOW + 50);
  userGroup("a.one").mark(*shared, 1);
  EXPECT_EQ(1, user.saveNewsrc());
  user.save(NOW);
  EXPECT_EQ("a.one: 2\nb.two:\n", readFile(pelkFile("newsrc")));

  ASSERT_EQ(1, user.loadNewsrc());
  EXPECT_EQ(1, userGroup("b.two").countUnread());
  EXPECT_EQ(1, userGroup("b.two").read(4ul));
  EXPECT_EQ(1, user.saveNewsrc());
  user.save(NOW);
  EXPECT_EQ("a.one: 2\nb.two: 4\n", readFile(pelkFile("newsrc")));
}

TEST_F(NewsUserTest, ARunWithNothingExpiredLeavesTheStoreFilesInPlace) {
  loadNews();
  ASSERT_EQ(0, user.loadNewsrc());
  auto shared = article(2, "shared@x", true, NOW + 50);
  userGroup("a.one").mark(*shared, 1);
  user.save(NOW);
  const std::string pag = readFile(store() + ".pag"), dirFile = readFile(store() + ".dir");
  const ino_t pagInode = inode(store() + ".pag");

  ASSERT_EQ(0, user.loadNewsrc());
  user.save(NOW + 50); // expires == now: kept
  // The blocks stay where they were; closing the store writes the same
  // ".dir" again.
  EXPECT_EQ(pagInode, inode(store() + ".pag"));
  EXPECT_EQ(pag, readFile(store() + ".pag"));
  EXPECT_EQ(dirFile, readFile(store() + ".dir"));
  EXPECT_FALSE(exists(pelkFile("readtmp.dir")));
  EXPECT_FALSE(exists(pelkFile("readtmp.pag")));
}

// newsrc and the store hold what the user has read: new files are the
// user's alone, and a save keeps the mode the user gave a file, whether it
// writes the file anew (a prune) or in place.
TEST_F(NewsUserTest, SavesMakeNewFilesPrivateAndKeepTheModesOfOldOnes) {
  using filemodes::modeOf;
  filemodes::Umask mask(022);
  const std::string files[] = {pelkFile("newsrc"), store() + ".pag", store() + ".dir"};
  loadNews();
  ASSERT_EQ(0, user.loadNewsrc());
  EXPECT_EQ(1, user.saveNewsrc());
  user.save(NOW);
  for (const std::string &f : files) {
    SCOPED_TRACE(f);
    EXPECT_EQ(0600, modeOf(f));
  }

  for (const std::string &f : files)
    ASSERT_EQ(0, chmod(f.c_str(), 0640));
  for (bool prune : {true, false}) {
    SCOPED_TRACE(prune ? "pruned" : "written in place");
    ASSERT_EQ(1, user.loadNewsrc());
    if (prune)
      storeEntry(user.readArticles, "ancient@x", le32(0));
    EXPECT_EQ(1, user.saveNewsrc());
    user.save(NOW);
    for (const std::string &f : files) {
      SCOPED_TRACE(f);
      EXPECT_EQ(0640, modeOf(f));
    }
    EXPECT_EQ(0640, modeOf(pelkFile("newsrc.old")));
  }
}

// An entry whose expiry time equals now stays; one a second older goes,
// and then both files are replaced by the compacted copy.
TEST_F(NewsUserTest, PruningDropsEntriesOlderThanNowAndReplacesTheStore) {
  loadNews();
  ASSERT_EQ(0, user.loadNewsrc());
  storeEntry(user.readArticles, "on-time@x", le32(NOW));
  storeEntry(user.readArticles, "second-late@x", le32(NOW - 1));
  storeEntry(user.readArticles, "later@x", le32(NOW + 86400));
  storeEntry(user.readArticles, "ancient@x", le32(0));
  storeEntry(user.readArticles, "damaged@x", "abc"); // not 4 bytes
  const ino_t pagInode = inode(store() + ".pag");

  user.save(NOW);
  EXPECT_NE(pagInode, inode(store() + ".pag"));
  std::map<std::string, std::string> expected = {{"on-time@x", le32(NOW)},
                                                 {"later@x", le32(NOW + 86400)}};
  EXPECT_EQ(expected, entries(store()));
  EXPECT_EQ(static_cast<std::string::size_type>(Dbm::BLOCK_SIZE),
            readFile(store() + ".pag").size());
  EXPECT_FALSE(exists(pelkFile("readtmp.dir")));
  EXPECT_FALSE(exists(pelkFile("readtmp.pag")));
}

// Enough entries to spread over many blocks, most of them expired: the
// copy holds exactly the others.
TEST_F(NewsUserTest, PruningAManyBlockStoreKeepsExactlyTheLiveEntries) {
  loadNews();
  ASSERT_EQ(0, user.loadNewsrc());
  std::map<std::string, std::string> live;
  for (int i = 0; i < 3000; i++) {
    std::string key = "<" + std::to_string(i * 7919) + ".article@news.example.org>";
    std::string value = le32(i % 3 == 0 ? NOW + i : NOW - 1 - i);
    storeEntry(user.readArticles, key, value);
    if (i % 3 == 0)
      live[key] = value;
  }
  user.save(NOW);
  EXPECT_EQ(live, entries(store()));
}

TEST_F(NewsUserTest, MarkingReadThenUnreadInOneRunLeavesNoEntry) {
  loadNews();
  ASSERT_EQ(0, user.loadNewsrc());
  auto shared = article(2, "shared@x", true, NOW + 50);
  userGroup("a.one").mark(*shared, 1);
  userGroup("a.one").mark(*shared, 0);
  user.save(NOW);
  EXPECT_TRUE(entries(store()).empty());
}

TEST_F(NewsUserTest, ADamagedStoreIsReplacedByANewEmptyOne) {
  loadNews();
  dir.write("pelk/readart.dir", "garbage that is no tree");
  dir.write("pelk/readart.pag", std::string(100, 'x'));
  ASSERT_EQ(0, user.loadNewsrc());
  ASSERT_TRUE(user.readArticles.isOpen());
  auto shared = article(2, "shared@x", true, NOW + 50);
  userGroup("a.one").mark(*shared, 1);
  user.save(NOW);
  std::map<std::string, std::string> expected = {{"shared@x", le32(NOW + 50)}};
  EXPECT_EQ(expected, entries(store()));
}

TEST_F(NewsUserTest, ACopyLeftBehindByAnEarlierRunIsRemoved) {
  loadNews();
  dir.write("pelk/readtmp.dir", "stale");
  dir.write("pelk/readtmp.pag", "stale");
  ASSERT_EQ(0, user.loadNewsrc());
  user.save(NOW);
  EXPECT_FALSE(exists(pelkFile("readtmp.dir")));
  EXPECT_FALSE(exists(pelkFile("readtmp.pag")));
}

TEST_F(NewsUserTest, SavingAClosedStoreTouchesNoFiles) {
  loadNews();
  user.save(NOW);
  EXPECT_FALSE(exists(store() + ".dir"));
  EXPECT_FALSE(exists(store() + ".pag"));
  EXPECT_FALSE(exists(pelkFile("readtmp.pag")));
}

} // namespace
