// The folder summary: a folder changed behind its back in any way is listed
// as it is, a matching one is read instead of the folder, and status letters
// that change are written in place.
#include "mail/summary.h"

#include "classlib/array.h"
#include "core/misc.h"
#include "mail/fileio.h"
#include "mail/folder.h"
#include "mail_dir.h"
#include "mime/mime.h"
#include "newsdb/article.h"
#include "state/newsuser.h"
#include "support/fake_screen.h"
#include "support/folders.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

using folders::letter;
using folders::record;

// What the message list shows of one message, and where it lies.
std::string describe(const ScannedMessage &m) {
  const Article &a = *m.record;
  auto text = [](const char *s) { return std::string(s ? s : "(null)"); };
  return std::to_string(a.offset) + "+" + std::to_string(m.length) + " [" + a.status + "] " +
         a.subject.text() + " | " + a.author.text() + " | " + text(a.messageId) + " | " +
         text(a.references) + " | " + text(a.newsgroups) + " | " + text(a.to) + " | " +
         std::to_string(m.spot.at) + m.spot.letter;
}

std::vector<std::string> scanned(const std::string &path, bool useSummary) {
  std::vector<ScannedMessage> messages;
  EXPECT_TRUE(scanMessages(path, useSummary, messages));
  std::vector<std::string> out;
  for (const ScannedMessage &m : messages) {
    out.push_back(describe(m));
    delete m.record;
  }
  return out;
}

struct timespec modified(const std::string &path) {
  struct stat st;
  EXPECT_EQ(0, stat(path.c_str(), &st));
  return st.st_mtim;
}

void setModified(const std::string &path, struct timespec t) {
  struct timespec times[2] = {t, t};
  ASSERT_EQ(0, utimensat(AT_FDCWD, path.c_str(), times, 0));
}

ino_t inode(const std::string &path) {
  struct stat st;
  EXPECT_EQ(0, stat(path.c_str(), &st));
  return st.st_ino;
}

class Summary : public MailDir {
protected:
  void TearDown() override {
    setFallbackCharset("");
    MailDir::TearDown();
  }
  std::string folder() const { return dir.file("work"); }
  std::string summary() const { return dir.file(".work.summary"); }
};

// Ten letters of 1.5 KB each, so that head and tail are distinct parts of
// the folder, with a Newsgroups and an encoded Subject among them.
std::string tenLetters() {
  std::string bytes;
  for (int i = 1; i <= 10; ++i) {
    std::string text = letter(i, i % 3 ? "R" : "N", 1500);
    if (i == 4)
      text = "Newsgroups: comp.misc,news.misc\n" + text;
    if (i == 5)
      text = "Subject: =?UTF-8?Q?St=C3=A4tus?=\n" + text;
    bytes += record(text);
  }
  return bytes;
}

TEST_F(Summary, AFolderChangedBehindTheSummaryIsListedAsItIs) {
  const std::string original = tenLetters();
  const std::vector<std::string> texts = folders::texts(original);
  // The offset of the last message, whose letter is in the last 4 KB.
  const std::size_t lastAt = original.size() - 4 - texts.back().size();
  struct Case {
    const char *what;
    std::function<void(std::string &folder, std::string &summary)> change;
    bool keepTime; // the folder's time is put back after the change
  } cases[] = {
      {"nothing changed", [](std::string &, std::string &) {}, true},
      {"a message appended", [](std::string &f, std::string &) { f += record(letter(11, "N")); },
       false},
      {"two messages appended",
       [](std::string &f, std::string &) { f += record(letter(11, "N")) + record(letter(12)); },
       false},
      {"the last message cut off", [&](std::string &f, std::string &) { f.resize(lastAt); }, false},
      {"a letter changed in the first 4 KB, same size and time",
       [](std::string &f, std::string &) { f[f.find("X-Status: R")] = 'Y'; }, true},
      {"a letter changed in the last 4 KB, same size and time",
       [](std::string &f, std::string &) { f[f.rfind("X-Status: R") + 10] = 'A'; }, true},
      {"the first message replaced by a longer one",
       [&](std::string &f, std::string &) {
         f = record(letter(20, "O", 1600)) + f.substr(4 + texts[0].size());
       },
       false},
      {"a message appended while the head changed",
       [](std::string &f, std::string &) {
         f[f.find("status report 1")] = 'S';
         f += record(letter(11));
       },
       false},
      {"a damaged summary",
       [](std::string &, std::string &s) { s[s.size() / 2] = static_cast<char>(~s[s.size() / 2]); },
       true},
      {"a summary cut short", [](std::string &, std::string &s) { s.resize(s.size() - 9); }, true},
      {"an empty summary", [](std::string &, std::string &s) { s.clear(); }, true},
      {"no summary", [](std::string &, std::string &s) { s = "(none)"; }, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::remove(summary().c_str());
    ASSERT_TRUE(folders::writeFile(folder(), original));
    const std::vector<std::string> before = scanned(folder(), true);
    ASSERT_EQ(10u, before.size());
    ASSERT_EQ(before, scanned(folder(), false));
    const struct timespec time = modified(folder());

    std::string bytes = original;
    std::string cache = folders::readFile(summary());
    ASSERT_FALSE(cache.empty());
    c.change(bytes, cache);
    // Puts the changed folder and summary in place.
    auto apply = [&] {
      ASSERT_TRUE(folders::writeFile(folder(), bytes));
      if (cache == "(none)")
        std::remove(summary().c_str());
      else
        ASSERT_TRUE(folders::writeFile(summary(), cache));
      if (c.keepTime)
        setModified(folder(), time);
      else
        setModified(folder(), {time.tv_sec + 5, time.tv_nsec});
    };
    apply();
    const std::vector<std::string> truth = scanned(folder(), false);
    EXPECT_EQ(truth, scanned(folder(), true));
    // The summary written by that open serves the next one as well.
    EXPECT_EQ(truth, scanned(folder(), true));

    // The new-mail check counts the same messages.
    apply();
    const long newOnes = std::count_if(truth.begin(), truth.end(), [](const std::string &m) {
      return m.find(" [N] ") != std::string::npos;
    });
    unsigned long countedAll = 0, countedNew = 0;
    EXPECT_TRUE(folderStatusCounts(folder(), countedAll, countedNew));
    EXPECT_EQ(truth.size(), countedAll);
    EXPECT_EQ(static_cast<unsigned long>(newOnes), countedNew);
    EXPECT_EQ(truth, scanned(folder(), true));
  }
}

// A message cut short at the end (an append still going on) is not listed;
// once it is whole, the open that finds it grown lists it.
TEST_F(Summary, AMessageCompletedAfterTheScanIsListed) {
  const std::string whole = tenLetters() + record(letter(11, "N"));
  ASSERT_TRUE(folders::writeFile(folder(), whole.substr(0, whole.size() - 100)));
  EXPECT_EQ(10u, scanned(folder(), true).size());
  ASSERT_TRUE(folders::writeFile(folder(), whole));
  const std::vector<std::string> truth = scanned(folder(), false);
  ASSERT_EQ(11u, truth.size());
  EXPECT_EQ(truth, scanned(folder(), true));
}

// A summary whose folder matches it is what the open reads: a change in the
// middle that keeps size, time, head and tail is not seen.
TEST_F(Summary, AMatchingSummaryIsReadInsteadOfTheFolder) {
  const std::string original = tenLetters();
  ASSERT_TRUE(folders::writeFile(folder(), original));
  const std::vector<std::string> before = scanned(folder(), true);
  const struct timespec time = modified(folder());
  std::string bytes = original;
  const std::size_t middle = bytes.find("status report 6");
  bytes[middle] = 'S';
  ASSERT_TRUE(folders::writeFile(folder(), bytes));
  setModified(folder(), time);
  EXPECT_EQ(before, scanned(folder(), true));
  EXPECT_NE(before, scanned(folder(), false));
  // So is the header alone: a new message made old there is still counted.
  bytes[bytes.find("X-Status: N") + 10] = 'O';
  ASSERT_TRUE(folders::writeFile(folder(), bytes));
  setModified(folder(), time);
  unsigned long messages = 0, newOnes = 0;
  EXPECT_TRUE(folderStatusCounts(folder(), messages, newOnes));
  EXPECT_EQ(10u, messages);
  EXPECT_EQ(3u, newOnes);
}

TEST_F(Summary, AnotherCharacterSetForUndeclaredTextMeansAScan) {
  ASSERT_TRUE(folders::writeFile(folder(), record("From: a@b\nSubject: Gr\xfc\xdf\x65\n\nhi\n")));
  const std::vector<std::string> plain = scanned(folder(), true);
  setFallbackCharset("KOI8-R");
  const std::vector<std::string> latin = scanned(folder(), true);
  EXPECT_NE(plain, latin);
  EXPECT_EQ(scanned(folder(), false), latin);
}

// The reply directory's files are sent with everything beside them: no
// summary is written there.
TEST_F(Summary, ReplyFilesGetNoSummary) {
  ASSERT_TRUE(folders::writeFile(std::string(user.replyDir) + "/mail", record(letter(1))));
  ReplyFolder reply(user.replyDir, "mail");
  curFolder = &reply;
  Array messages(32, 0, 0);
  scanFolder(messages);
  EXPECT_EQ(1, messages.count());
  EXPECT_TRUE(folders::readFile(std::string(user.replyDir) + "/.mail.summary").empty());
}

// Status letters that change are written into the folder itself when every
// message has a letter of its own; the bytes are those a copy would write.
TEST_F(Summary, ChangedLettersAreWrittenInPlace) {
  struct Case {
    const char *what;
    std::vector<std::string> statuses; // of the five letters in the file
    char newStatus[5];                 // given in the list; 0 leaves one as it is
    int purge;
    bool inPlace;
    std::vector<std::string> written; // the letters the folder then holds
  } cases[] = {
      {"new and read messages",
       {"N", "R", "N", "O", "U"},
       {'R', 'A', 0, 0, 'D'},
       0,
       true,
       {"R", "A", "O", "O", "D"}},
      {"nothing but new messages",
       {"N", "N", "N", "N", "N"},
       {0, 0, 0, 0, 0},
       0,
       true,
       {"O", "O", "O", "O", "O"}},
      {"a letter of many characters",
       {"RO", "R", "R", "R", "R"},
       {'A', 0, 0, 0, 0},
       0,
       true,
       {"AO", "R", "R", "R", "R"}},
      {"a message without a letter",
       {"N", "R", "", "O", "R"},
       {'R', 0, 0, 0, 0},
       0,
       false,
       {"R", "R", "U", "O", "R"}},
      {"a deletion", {"N", "R", "R", "O", "R"}, {0, 'D', 0, 0, 0}, 1, false, {"O", "R", "O", "R"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::string bytes;
    for (int i = 0; i < 5; ++i)
      bytes += record(letter(i + 1, c.statuses[i]));
    ASSERT_TRUE(folders::writeFile(folder(), bytes));
    const ino_t before = inode(folder());
    Folder work(user.mailDir, "work");
    curFolder = &work;
    Array messages(32, 0, 0);
    scanFolder(messages);
    ASSERT_EQ(5, messages.count());
    for (int i = 0; i < 5; ++i)
      if (c.newStatus[i])
        article(messages, i).status = c.newStatus[i];
    ASSERT_EQ(1, rewriteFolder(work, messages, c.purge));

    std::string expected;
    for (std::size_t i = 0, n = 0; i < c.written.size(); ++i, ++n) {
      if (c.purge && c.newStatus[n] == 'D')
        ++n;
      expected += record(letter(static_cast<int>(n) + 1, c.written[i]));
    }
    EXPECT_EQ(expected, folders::readFile(folder()));
    EXPECT_EQ(c.inPlace, inode(folder()) == before);
    // The summary is written anew after letters in place (and lists what a
    // scan of the folder finds); a copy moves the messages and removes it.
    EXPECT_EQ(c.inPlace, folders::readFile(summary()).size() > 0);
    EXPECT_EQ(scanned(folder(), false), scanned(folder(), true));
    curFolder = nullptr;
  }
}

// The same list closed twice: the second time the folder is as the first
// left it, and the letters are written again.
TEST_F(Summary, LettersAreWrittenAgainIntoTheFolderTheFirstWriteLeft) {
  std::string bytes;
  for (int i = 1; i <= 3; ++i)
    bytes += record(letter(i, "N", 300));
  ASSERT_TRUE(folders::writeFile(folder(), bytes));
  Folder work(user.mailDir, "work");
  curFolder = &work;
  Array messages(32, 0, 0);
  scanFolder(messages);
  ASSERT_EQ(3, messages.count());
  for (const char *status : {"R", "A"}) {
    std::string expected;
    for (int i = 0; i < 3; ++i) {
      article(messages, i).status = status[0];
      expected += record(letter(i + 1, status, 300));
    }
    ASSERT_EQ(1, rewriteFolder(work, messages, 0)) << status;
    EXPECT_EQ(expected, folders::readFile(folder())) << status;
  }
  curFolder = nullptr;
}

// Another program rewrote the folder in place after the scan: the same
// size, another split into messages, its modification time set back. Its
// change time still tells, the lengths are walked, and the folder is left
// as that program wrote it.
TEST_F(Summary, AFolderRewrittenInPlaceWithItsTimeSetBackGetsNoLetters) {
  const std::string bytes = record(letter(1, "N", 300)) + record(letter(2, "N", 500));
  const std::string theirs = record(letter(1, "R", 500)) + record(letter(2, "R", 300));
  ASSERT_EQ(bytes.size(), theirs.size());
  ASSERT_TRUE(folders::writeFile(folder(), bytes));
  const struct timespec before = modified(folder());
  Folder work(user.mailDir, "work");
  curFolder = &work;
  Array messages(32, 0, 0);
  scanFolder(messages);
  ASSERT_EQ(2, messages.count());
  {
    FileCloser f{std::fopen(folder().c_str(), "r+b")};
    ASSERT_TRUE(f.f);
    ASSERT_EQ(theirs.size(), std::fwrite(theirs.data(), 1, theirs.size(), f.f));
  }
  setModified(folder(), before);
  article(messages, 0).status = 'A';
  screen.terminal.pushKeys({KB_ENTER});
  EXPECT_EQ(0, rewriteFolder(work, messages, 0));
  EXPECT_EQ(0u, screen.terminal.keysLeft()); // the error was shown
  EXPECT_EQ(theirs, folders::readFile(folder()));
  curFolder = nullptr;
}

// Every checked write of the in-place change fails in turn: each time the
// folder is whole, each letter old or new, and the error is shown.
TEST_F(Summary, AFailedLetterLeavesEveryMessageWhole) {
  std::string bytes;
  for (int i = 1; i <= 4; ++i)
    bytes += record(letter(i, "N"));
  ASSERT_TRUE(folders::writeFile(folder(), bytes));
  std::string done;
  for (int i = 1; i <= 4; ++i)
    done += record(letter(i, "O"));
  for (long n = 1;; ++n) {
    SCOPED_TRACE(n);
    ASSERT_LT(n, 20);
    Folder work(user.mailDir, "work");
    curFolder = &work;
    Array messages(32, 0, 0);
    scanFolder(messages);
    fileio::failAt(n);
    screen.terminal.pushKeys({KB_ENTER});
    const int ok = rewriteFolder(work, messages, 0);
    const bool failed = fileio::failureHappened();
    fileio::failAt(0);
    const std::string now = folders::readFile(folder());
    ASSERT_EQ(bytes.size(), now.size());
    for (std::size_t at = 0; at < now.size(); ++at) {
      if (now[at] != bytes[at]) {
        EXPECT_EQ(done[at], now[at]) << "at " << at;
      }
    }
    curFolder = nullptr;
    if (!failed) {
      EXPECT_EQ(1, ok);
      EXPECT_EQ(done, now);
      break;
    }
    EXPECT_EQ(0, ok);
    EXPECT_EQ(0u, screen.terminal.keysLeft()); // the error was shown
    ASSERT_TRUE(folders::writeFile(folder(), bytes));
  }
}

} // namespace
