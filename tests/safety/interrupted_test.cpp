// The states that a run stopped part-way leaves behind, built by hand, and
// what the next run makes of them: the cases the kill sweeps of
// crash_test.cpp found, kept as quick regression tests.
#include "compose/reply.h"
#include "compose/runprog.h"
#include "newsdb/news.h"
#include "platform/keys.h"
#include "safety/home.h"
#include "state/dbmiter.h"
#include "support/folders.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

std::map<std::string, std::string> entriesOf(Dbm &d) {
  std::map<std::string, std::string> all;
  for (DbmIterator it(d); it.more(); ++it) {
    const Datum *e = it.current();
    all[std::string(e[0].data, e[0].size)] = std::string(e[1].data, e[1].size);
  }
  return all;
}

// A store at base with keys first .. last - 1, each valued "v".
std::map<std::string, std::string> writeStore(const std::string &base, int first, int last) {
  std::map<std::string, std::string> all;
  Dbm d;
  EXPECT_EQ(1, d.create(base.c_str()));
  for (int i = first; i < last; ++i) {
    std::string key = "<" + std::to_string(i) + ".id@news.example.org>";
    d.store(Datum(key.data(), static_cast<unsigned char>(key.size())), Datum("vvvv", 4));
    all[key] = "vvvv";
  }
  d.close();
  return all;
}

bool exists(const std::string &path) { return access(path.c_str(), F_OK) == 0; }

class Interrupted : public safety::Home {};

// The prune renamed the copy's ".pag" over the store's and stopped before
// the ".dir": the next start finishes the second rename instead of reading
// the new blocks through the old tree (which, being larger, made the store
// unreadable, so that it was replaced by an empty one).
TEST_F(Interrupted, APruneStoppedBetweenItsRenamesIsFinishedAtTheNextStart) {
  const std::string store = file("home/pelk/readart"), copy = file("home/pelk/readtmp");
  writeStore(store, 0, 900);
  const auto pruned = writeStore(copy, 800, 900);
  ASSERT_EQ(0, rename((copy + ".pag").c_str(), (store + ".pag").c_str()));

  user.loadNewsrc();
  EXPECT_EQ(pruned, entriesOf(user.readArticles));
  EXPECT_FALSE(exists(copy + ".dir"));
  user.readArticles.close();
}

// A copy with both of its files never got into place: the store is the old
// one, whole, and the copy is left for the save to remove.
TEST_F(Interrupted, ACopyThatNeverGotIntoPlaceLeavesTheOldStore) {
  const std::string store = file("home/pelk/readart"), copy = file("home/pelk/readtmp");
  const auto all = writeStore(store, 0, 900);
  writeStore(copy, 800, 900);

  user.loadNewsrc();
  EXPECT_EQ(all, entriesOf(user.readArticles));
  user.save(0);
  EXPECT_FALSE(exists(copy + ".dir"));
  EXPECT_FALSE(exists(copy + ".pag"));
}

// A pack command that copies left the packed files beside the new packet,
// and the run stopped after removing REPLIES: the next run takes them back
// and, unpacking the packet, finds its messages there already, so each
// reply is packed once.
TEST_F(Interrupted, PackedFilesLeftBesideTheNewPacketArePackedOnce) {
  replaceText(news.compressCmd, "zip -jqr %f %d");
  replaceText(news.uncompressCmd, DEFAULT_UNCOMPRESS_CMD);
  resetReplyRun();
  for (const char *text : {"To: a\n\none\n", "To: b\n\ntwo\n"}) {
    folders::writeFile(file("home/pelk/letter"), text);
    ASSERT_EQ(1, appendReply("mail", file("home/pelk/letter").c_str()));
  }
  closeReplies();
  ASSERT_EQ(REPLY_CLEAN, replyState());
  ASSERT_EQ(0, runProgram("unzip -oq %f -d %d", user.replyFile, user.replyDir, RUN_QUIET));
  ASSERT_EQ(0, unlink(file("home/replies/REPLIES").c_str()));
  const std::string packed = folders::readFile(file("home/replies/MAIL.MSG"));
  ASSERT_EQ(REPLY_BROKEN, replyState());

  resetReplyRun();
  closeReplies();
  EXPECT_EQ(REPLY_CLEAN, replyState());
  ASSERT_EQ(0, mkdir(file("check").c_str(), 0777));
  ASSERT_EQ(0, runProgram("unzip -oq %f -d %d", user.replyFile, file("check").c_str(), RUN_QUIET));
  EXPECT_EQ(packed, folders::readFile(file("check/MAIL.MSG")));
  replaceText(news.compressCmd, DEFAULT_COMPRESS_CMD);
}

} // namespace
