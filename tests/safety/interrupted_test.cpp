// The states that a run stopped part-way leaves behind, built by hand, and
// what the next run makes of them: the cases the kill sweeps of
// crash_test.cpp found, kept as quick regression tests.
#include "compose/reply.h"
#include "compose/runprog.h"
#include "mail/copyart.h"
#include "mail/copymsg.h"
#include "newsdb/news.h"
#include "platform/keys.h"
#include "safety/home.h"
#include "safety/importdb.h"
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

using folders::lengthField;
using folders::record;

// Where the whole messages end, and whether what follows is a message cut
// short by the end of the file.
TEST(WholeMessagesEnd, TellsAMessageCutShortFromOtherDamage) {
  const std::string a = record("From: a\n\none\n"), b = record("From: b\n\ntwo\n");
  struct Case {
    const char *what;
    std::string bytes;
    int zeroToo;
    std::size_t end;
    int cutShort;
  };
  const Case cases[] = {
      {"an empty file", "", 0, 0, 0},
      {"whole messages", a + b, 0, (a + b).size(), 0},
      {"a length field cut short", a + std::string("\x20\x00", 2), 0, a.size(), 1},
      {"a text cut short", a + b.substr(0, b.size() - 3), 0, a.size(), 1},
      {"a length of 0, for a folder", a + lengthField(0) + "From: c\n", 0, a.size(), 0},
      {"a length of 0, for a working file", a + lengthField(0) + "From: c\n", 1, a.size(), 1},
      {"a negative length", a + lengthField(-5) + "junk", 1, a.size(), 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::FILE *f = fmemopen(const_cast<char *>(c.bytes.data()), c.bytes.size(), "rb");
    if (c.bytes.empty())
      f = std::tmpfile();
    ASSERT_NE(nullptr, f);
    int cutShort = -1;
    EXPECT_EQ(static_cast<long>(c.end),
              wholeMessagesEnd(f, static_cast<long>(c.bytes.size()), c.zeroToo, cutShort));
    EXPECT_EQ(c.cutShort, cutShort);
    std::fclose(f);
  }
}

// A folder whose last message was cut short (the program was killed while
// it saved one): the next save cuts the piece off and says so, and its own
// message is the last of the folder, where the scan finds it. Damage of
// another kind stays as it is.
TEST_F(Interrupted, SavingAfterAMessageCutShortReplacesThePiece) {
  const std::string first = folders::letter(1), second = folders::letter(2);
  folders::writeFile(file("home/mail/source"), record(second));
  struct Case {
    const char *what;
    std::string tail;
    bool cut;
  };
  const Case cases[] = {
      {"a message cut short", record(folders::letter(3)).substr(0, 300), true},
      {"a negative length", lengthField(-1) + "kept as it is", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    folders::writeFile(file("home/mail/saved"), record(first) + c.tail);
    std::FILE *in = std::fopen(file("home/mail/source").c_str(), "rb");
    ASSERT_NE(nullptr, in);
    std::fseek(in, 4, SEEK_SET);
    testing::internal::CaptureStderr();
    EXPECT_EQ(1, appendFolder("saved", in, static_cast<long>(second.size()), 0));
    std::string said = testing::internal::GetCapturedStderr();
    std::fclose(in);
    const std::string bytes = folders::readFile(file("home/mail/saved"));
    if (c.cut) {
      EXPECT_EQ(record(first) + record(second), bytes);
      EXPECT_EQ(file("home/mail/saved") + ": removed a message cut short at its end\n", said);
    } else {
      EXPECT_EQ(record(first) + c.tail + record(second), bytes);
      EXPECT_EQ("", said);
    }
  }
}

// A reply whose queuing was stopped before its length was filled in: the
// next reply takes its place instead of going behind it.
TEST_F(Interrupted, QueuingAfterAReplyCutShortReplacesThePiece) {
  resetReplyRun();
  folders::writeFile(file("home/pelk/letter"), "To: a\n\none\n");
  ASSERT_EQ(1, appendReply("mail", file("home/pelk/letter").c_str()));
  const std::string queued = folders::readFile(file("home/replies/mail"));
  folders::writeFile(file("home/replies/mail"), queued + lengthField(0) + "To: b\n\ntw");
  folders::writeFile(file("home/pelk/letter"), "To: c\n\nthree\n");
  ASSERT_EQ(1, appendReply("mail", file("home/pelk/letter").c_str()));
  EXPECT_EQ(queued + record("To: c\nLines: 1\n\nthree\n"),
            folders::readFile(file("home/replies/mail")));
}

// The importer rewrites the inbox with the new mail after the old: a last
// message cut short is left out (and said so), so the new mail is found.
using InterruptedImport = safety::ImportSafety;

TEST_F(InterruptedImport, NewMailIsNotDeliveredBehindAMessageCutShort) {
  ASSERT_NO_FATAL_FAILURE(importFirstPacket());
  folders::writeFile(file("home/mail/INBOX"), oldInbox + record(folders::letter(9)).substr(0, 100));
  ASSERT_EQ(0, import(second, false)) << errors();
  std::vector<std::string> texts = folders::texts(folders::readFile(file("home/mail/INBOX")));
  EXPECT_EQ(5u, texts.size());
  EXPECT_NE(std::string::npos, errors().find(file("home/mail/INBOX") +
                                             ": a message cut short at its end was left out"));
}

} // namespace
