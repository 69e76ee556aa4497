// Mail folders: counting and listing, scans that end cleanly at damaged
// lengths, and rewrites that keep every message whatever fails.
#include "mail/folder.h"

#include "classlib/array.h"
#include "core/misc.h"
#include "mail/copyart.h"
#include "mail/deliver.h"
#include "mail/fileio.h"
#include "mail/mailui.h"
#include "mail_dir.h"
#include "newsdb/article.h"
#include "state/newsuser.h"
#include "support/fake_screen.h"
#include "support/folders.h"
#include "ui/keyboard.h"
#include "ui/msgline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using folders::letter;
using folders::record;

// The message of the error window as the user saw it: row 2 after its
// leading blank, then row 3, with the blanks at the end taken off.
std::string shownError(const FakeScreen &screen) {
  std::string text = screen.terminal.shownText(16, 11, 49) + screen.terminal.shownText(15, 12, 50);
  return text.substr(0, text.find_last_not_of(' ') + 1);
}

using FolderList = MailDir;

TEST_F(FolderList, FormatShowsTheCountOrLeavesItBlank) {
  write("work", {letter(1), letter(2), letter(3)});
  folders::writeFile(path("empty"), "");
  Folder work(user.mailDir, "work"), empty(user.mailDir, "empty"), missing(user.mailDir, "missing");
  char buf[80];
  EXPECT_EQ(3u, work.messageCount);
  EXPECT_STREQ("work                                 3", work.format(buf));
  EXPECT_STREQ("empty                             ", empty.format(buf));
  EXPECT_STREQ("missing                           ", missing.format(buf));
  EXPECT_EQ(0, missing.size());
  EXPECT_EQ(static_cast<long>(folders::readFile(path("work")).size()), work.size());
}

TEST_F(FolderList, NamesCompareIgnoringCaseAndAreNotShortened) {
  Folder a(user.mailDir, "INBOX"), b(user.mailDir, "inbox"), c(user.mailDir, "outbox");
  EXPECT_TRUE(a.isEqual(b));
  EXPECT_FALSE(a.isEqual(c));
  Folder longName(user.mailDir, "a-folder-name-longer-than-twelve");
  EXPECT_STREQ("a-folder-name-longer-than-twelve", longName.fileName);
  ReplyFolder reply(user.replyDir, "mail");
  EXPECT_TRUE(reply.isA(Folder::aRunTimeClass));
}

// The endings that must stop a reader cleanly after the messages before them.
struct Damage {
  const char *what;
  std::string tail;
};
const Damage damages[] = {
    {"end of file inside a length field", std::string("\x10\x00", 2)},
    {"a length of 0", folders::lengthField(0) + "From: x\n\nbody\n"},
    {"a negative length", folders::lengthField(-20) + "From: x\n\nbody\n"},
    {"a length beyond the end of the file", folders::lengthField(5000) + "From: x\n\nbody\n"},
};

TEST_F(FolderList, DamagedEndingsEndTheCountAndTheScan) {
  for (const Damage &d : damages) {
    SCOPED_TRACE(d.what);
    write("damaged", {letter(1), letter(2)}, d.tail);
    Folder f(user.mailDir, "damaged");
    EXPECT_EQ(2u, f.messageCount);
    curFolder = &f;
    Array messages(32, 0, 0);
    scanFolder(messages);
    ASSERT_EQ(2, messages.count());
    EXPECT_STREQ("status report 2", article(messages, 1).subject.text());
  }
}

TEST_F(FolderList, ScanGivesOneFlatThreadPerMessageInFileOrder) {
  write("work", {letter(1, "R"), letter(2), letter(3, "D")});
  Folder f(user.mailDir, "work");
  curFolder = &f;
  Array messages(32, 0, 0);
  scanFolder(messages);
  ASSERT_EQ(3, messages.count());
  const long second = 4 + static_cast<long>(letter(1, "R").size());
  const long third = second + 4 + static_cast<long>(letter(2).size());
  EXPECT_EQ(0, article(messages, 0).offset);
  EXPECT_EQ(second, article(messages, 1).offset);
  EXPECT_EQ(third, article(messages, 2).offset);
  const char statuses[] = {'R', ' ', 'D'};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(statuses[i], article(messages, i).status);
    EXPECT_EQ(Article::threadFirst | Article::firstSubject, article(messages, i).threadFlags);
  }
  EXPECT_EQ(0, curFolderChanged);
  EXPECT_EQ(static_cast<long>(folders::readFile(path("work")).size()), f.scanEnd);
}

TEST_F(FolderList, ANewMessageMarksTheFolderChanged) {
  write("INBOX", {letter(1, "R"), letter(2, "N")});
  Folder f(user.mailDir, "INBOX");
  curFolder = &f;
  curFolderChanged = 1;
  Array messages(32, 0, 0);
  scanFolder(messages);
  EXPECT_EQ(1, curFolderChanged);
  write("other", {letter(1, "R")});
  Folder g(user.mailDir, "other");
  curFolder = &g;
  Array more(32, 0, 0);
  scanFolder(more);
  EXPECT_EQ(0, curFolderChanged); // cleared by every scan
}

TEST_F(FolderList, AHeaderWithoutEmptyLineStaysInsideItsMessage) {
  // The first message has no empty line; the second's header must not be
  // read as the first one's, neither by the scan nor by the rewrite.
  const std::string first = "From: a@b (Ann)\nX-Status: R\n";
  write("work", {first, letter(2, "O")});
  Folder f(user.mailDir, "work");
  curFolder = &f;
  Array messages(32, 0, 0);
  scanFolder(messages);
  ASSERT_EQ(2, messages.count());
  EXPECT_STREQ("", article(messages, 0).subject.text());
  EXPECT_EQ('R', article(messages, 0).status);
  EXPECT_EQ('O', article(messages, 1).status);
  article(messages, 0).status = 'A';
  ASSERT_EQ(1, rewriteFolder(f, messages, 0));
  EXPECT_EQ(record("From: a@b (Ann)\nX-Status: A\n") + record(letter(2, "O")),
            folders::readFile(path("work")));
}

// The round trip: scan, change statuses, rewrite, and compare every byte.
class Rewrite : public MailDir {
protected:
  void SetUp() override {
    MailDir::SetUp();
    write("work", {letter(1, "R"), letter(2), letter(3, "N"), letter(4, "O"), letter(5, "A")});
    folder.reset(new Folder(user.mailDir, "work"));
    curFolder = folder.get();
    scanFolder(messages);
    ASSERT_EQ(5, messages.count());
    article(messages, 0).status = 'D';
    article(messages, 3).status = 'D';
    article(messages, 4).status = ' ';
    curFolderChanged = 1;
  }
  std::unique_ptr<Folder> folder;
  Array messages{32, 0, 0};
};

TEST_F(Rewrite, KeepsMarkedMessagesWithTheirLetters) {
  ASSERT_EQ(1, rewriteFolder(*folder, messages, 0));
  EXPECT_EQ(record(letter(1, "D")) + record(letter(2, "U")) + record(letter(3, "O")) +
                record(letter(4, "D")) + record(letter(5, "U")),
            folders::readFile(path("work")));
  EXPECT_EQ(5u, folder->messageCount);
}

TEST_F(Rewrite, PurgeRemovesTheMarkedMessages) {
  ASSERT_EQ(1, rewriteFolder(*folder, messages, 1));
  EXPECT_EQ(record(letter(2, "U")) + record(letter(3, "O")) + record(letter(5, "U")),
            folders::readFile(path("work")));
  EXPECT_EQ(3u, folder->messageCount);
}

TEST_F(Rewrite, LeavesNoTemporaryFileAndKeepsThePermissions) {
  chmod(path("work").c_str(), 0640);
  ASSERT_EQ(1, rewriteFolder(*folder, messages, 0));
  EXPECT_EQ(std::vector<std::string>({".work.lock", "replies", "work"}), [&] {
    std::vector<std::string> n = dir.names();
    std::sort(n.begin(), n.end());
    return n;
  }());
  struct stat st;
  ASSERT_EQ(0, stat(path("work").c_str(), &st));
  EXPECT_EQ(0640u, st.st_mode & 0777);
}

TEST_F(Rewrite, KeepsMessagesAppendedWhileTheFolderWasOpen) {
  // A message saved into its own folder, and a sent copy, while it is open.
  ASSERT_EQ(1, saveToFolder("work", article(messages, 1)));
  folders::ScratchDir other;
  folders::writeFile(other.file("sent"), record(letter(9)));
  std::FILE *in = std::fopen(other.file("sent").c_str(), "rb");
  std::fseek(in, 4, SEEK_SET);
  ASSERT_EQ(1, appendFolder("work", in, static_cast<long>(letter(9).size()), ' '));
  std::fclose(in);

  ASSERT_EQ(1, rewriteFolder(*folder, messages, 1));
  EXPECT_EQ(record(letter(2, "U")) + record(letter(3, "O")) + record(letter(5, "U")) +
                record(letter(2, "U")) + record(letter(9, "U")),
            folders::readFile(path("work")));
  EXPECT_EQ(5u, folder->messageCount);
}

TEST_F(Rewrite, KeepsWhatFollowsADamagedLength) {
  const std::string junk = folders::lengthField(-1) + "unreadable rest";
  const std::string bytes = folders::readFile(path("work")) + junk;
  folders::writeFile(path("work"), bytes);
  Folder f(user.mailDir, "work");
  curFolder = &f;
  Array again(32, 0, 0);
  scanFolder(again);
  ASSERT_EQ(5, again.count());
  ASSERT_EQ(1, rewriteFolder(f, again, 0));
  std::string expected = record(letter(1, "R")) + record(letter(2, "U")) + record(letter(3, "O")) +
                         record(letter(4, "O")) + record(letter(5, "A")) + junk;
  EXPECT_EQ(expected, folders::readFile(path("work")));
}

// Every checked operation of the rewrite fails in turn, as on a disk that
// fills up at that point: each time the folder keeps its old bytes and no
// temporary file is left; once none fails, the new folder is complete.
TEST_F(Rewrite, AFailureAtAnyPointLeavesTheFolderAsItWas) {
  ASSERT_EQ(1, saveToFolder("work", article(messages, 2))); // appended while open
  const std::string before = folders::readFile(path("work"));
  long n = 1;
  for (;; ++n) {
    SCOPED_TRACE(n);
    ASSERT_LT(n, 1000);
    fileio::failAt(n);
    screen.terminal.pushKeys({KB_ENTER});
    testing::internal::CaptureStderr(); // the copy's own "Error writing message"
    int ok = rewriteFolder(*folder, messages, 1);
    testing::internal::GetCapturedStderr();
    bool failed = fileio::failureHappened();
    fileio::failAt(0);
    EXPECT_EQ(std::vector<std::string>({".work.lock", "replies", "work"}), [&] {
      std::vector<std::string> names = dir.names();
      std::sort(names.begin(), names.end());
      return names;
    }());
    if (!failed) {
      ASSERT_EQ(1, ok);
      EXPECT_EQ(1u, screen.terminal.keysLeft()); // no error shown
      break;
    }
    EXPECT_EQ(0, ok);
    EXPECT_EQ(before, folders::readFile(path("work")));
    EXPECT_EQ("Cannot write file " + path("work"), shownError(screen));
    EXPECT_EQ(0u, screen.terminal.keysLeft());
    EXPECT_EQ(5u, folder->messageCount);
  }
  EXPECT_EQ(4u, folder->messageCount);
  EXPECT_GT(n, 3);
  EXPECT_EQ(record(letter(2, "U")) + record(letter(3, "O")) + record(letter(5, "U")) +
                record(letter(3, "N")),
            folders::readFile(path("work")));
}

// A real write error from the system: files of this process may not grow
// beyond a few hundred bytes, so the temporary copy fails part-way.
TEST_F(Rewrite, AFileSizeLimitLeavesTheFolderAsItWas) {
  const std::string before = folders::readFile(path("work"));
  struct rlimit old;
  ASSERT_EQ(0, getrlimit(RLIMIT_FSIZE, &old));
  void (*oldHandler)(int) = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old;
  small.rlim_cur = 600;
  screen.terminal.pushKeys({KB_ENTER});
  ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &small));
  int ok = rewriteFolder(*folder, messages, 0);
  setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, oldHandler);
  EXPECT_EQ(0, ok);
  EXPECT_EQ("Cannot write file " + path("work"), shownError(screen));
  EXPECT_EQ(before, folders::readFile(path("work")));
  EXPECT_EQ(3u, dir.names().size()); // the folder, its lock file and the reply directory
}

// A delivery replaces the folder by a new file while it is open: the
// rewrite finds the delivered mail after the scanned messages and keeps it.
TEST_F(Rewrite, KeepsMailDeliveredWhileTheFolderWasOpen) {
  std::vector<std::string> mail = {letter(8), letter(9)};
  std::size_t next = 0;
  Delivery result;
  ASSERT_EQ(1, deliverToFolder(
                   path("work"),
                   [&](std::string &text) {
                     if (next == mail.size())
                       return 0;
                     text = mail[next++];
                     return 1;
                   },
                   'N', result));
  EXPECT_EQ(2u, result.delivered);
  ASSERT_EQ(1, rewriteFolder(*folder, messages, 1));
  EXPECT_EQ(record(letter(2, "U")) + record(letter(3, "O")) + record(letter(5, "U")) +
                record(letter(8, "N")) + record(letter(9, "N")),
            folders::readFile(path("work")));
}

// Another program rewrote the folder while it was open (a message of it is
// gone): the offsets of the scan no longer lead to its messages, so the
// folder is left as that program wrote it, and the user is told.
TEST_F(Rewrite, AFolderRewrittenByAnotherProgramIsLeftAsItIs) {
  const std::string theirs = record(letter(1, "R")) + record(letter(3, "O")) +
                             record(letter(4, "O")) + record(letter(5, "A")) +
                             record(letter(7, "N"));
  folders::writeFile(path("work"), theirs);
  screen.terminal.pushKeys({KB_ENTER});
  EXPECT_EQ(0, rewriteFolder(*folder, messages, 1));
  EXPECT_EQ(theirs, folders::readFile(path("work")));
  EXPECT_EQ(path("work") + " was changed by another program; it was left as it is",
            shownError(screen));
}

// A delivery of nothing new (every message was a duplicate) does not copy
// the folder: the file stays the one it was.
TEST_F(MailDir, DeliveringNothingLeavesTheFolderUntouched) {
  write("INBOX", {letter(1)});
  struct stat before, after;
  ASSERT_EQ(0, stat(path("INBOX").c_str(), &before));
  Delivery result;
  fileio::failAt(1); // a copy would fail at its first write
  EXPECT_EQ(1, deliverToFolder(
                   path("INBOX"), [](std::string &) { return 0; }, 'N', result));
  EXPECT_FALSE(fileio::failureHappened());
  EXPECT_EQ(0u, result.delivered);
  EXPECT_EQ("", result.error);
  ASSERT_EQ(0, stat(path("INBOX").c_str(), &after));
  EXPECT_EQ(before.st_ino, after.st_ino);
  EXPECT_EQ(std::vector<std::string>({".INBOX.lock", "INBOX"}), [&] {
    std::vector<std::string> n = dir.names();
    std::sort(n.begin(), n.end());
    n.erase(std::remove(n.begin(), n.end(), "replies"), n.end());
    return n;
  }());
}

// The lock that every writer of a folder takes is an flock on ".NAME.lock"
// beside it: while this process holds it, another process cannot take it,
// and once released it can.
TEST_F(MailDir, AFolderLockKeepsOtherWritersOut) {
  write("INBOX", {letter(1)});
  const std::string lockFile = folderLockPath(path("INBOX"));
  EXPECT_EQ(path(".INBOX.lock"), lockFile);
  // 0 when another process gets the lock without waiting, 1 when it is held.
  auto otherProcessFindsItHeld = [&] {
    pid_t pid = fork();
    if (pid == 0) {
      int fd = open(lockFile.c_str(), O_RDWR);
      _exit(fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK ? 1 : 0);
    }
    int status = -1;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  {
    FolderLock lock(path("INBOX"));
    ASSERT_TRUE(lock.held());
    EXPECT_EQ(1, otherProcessFindsItHeld());
  }
  EXPECT_EQ(0, otherProcessFindsItHeld());
  struct stat st;
  ASSERT_EQ(0, stat(lockFile.c_str(), &st));
  EXPECT_EQ(0600u, st.st_mode & 0777);
}

// Another program holds the folder's lock when the folder closes: Pelk
// says so on the terminal before it waits, and the status line shows its
// hints again once the lock is had and the letters are written.
namespace otherHolder {
int lock = -1;     // that program's lock, let go once Pelk has said it waits
std::string shown; // the last row as the terminal showed it then
const FakeScreen *screen = nullptr;
void letGo(const std::string &folderPath) {
  showFolderWait(folderPath);
  shown = screen->terminal.shownText(0, 24, 80);
  close(lock);
  lock = -1;
}
} // namespace otherHolder

TEST_F(MailDir, AFolderLockHeldElsewhereIsWaitedForOnTheStatusLine) {
  write("work", {letter(1, "N")});
  Folder work(user.mailDir, "work");
  curFolder = &work;
  Array messages(32, 0, 0);
  scanFolder(messages);
  MessageLine line;
  line.showMsg("~F1~-Help", "");
  otherHolder::lock = open(folderLockPath(path("work")).c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_EQ(0, flock(otherHolder::lock, LOCK_EX));
  otherHolder::screen = &screen;
  FolderLockWait wait;
  wait.begin = otherHolder::letGo;
  wait.end = endFolderWait;
  setFolderLockWait(wait);
  alarm(10); // should the wait not be told, it would last for ever
  EXPECT_EQ(1, rewriteFolder(work, messages, 0));
  alarm(0);
  setFolderLockWait(FolderLockWait());
  EXPECT_EQ(-1, otherHolder::lock) << "the lock was not waited for";
  EXPECT_EQ(0u, otherHolder::shown.find(
                    (" Waiting for another program to finish with " + path("work")).substr(0, 80)))
      << otherHolder::shown;
  EXPECT_EQ(" F1-Help", screenRow(24).substr(0, 8));
  EXPECT_EQ(record(letter(1, "O")), folders::readFile(path("work")));
}

TEST_F(Rewrite, AFolderRemovedWhileOpenIsNotRecreated) {
  unlink(path("work").c_str());
  screen.terminal.pushKeys({KB_ENTER});
  EXPECT_EQ(0, rewriteFolder(*folder, messages, 0));
  EXPECT_EQ("Cannot write file " + path("work"), shownError(screen));
  EXPECT_EQ(std::vector<std::string>({"replies"}), dir.names());
}

TEST_F(MailDir, UpdateLeavesAnUnchangedFolderUntouched) {
  write("work", {letter(1, "R"), letter(2)});
  struct stat before;
  ASSERT_EQ(0, stat(path("work").c_str(), &before));
  Folder f(user.mailDir, "work");
  curFolder = &f;
  Array messages(32, 0, 0);
  scanFolder(messages);
  updateFolder(messages);
  struct stat after;
  ASSERT_EQ(0, stat(path("work").c_str(), &after));
  EXPECT_EQ(before.st_ino, after.st_ino);
  EXPECT_EQ(record(letter(1, "R")) + record(letter(2)), folders::readFile(path("work")));
}

TEST_F(MailDir, ReadingTheInboxTurnsNewIntoOld) {
  write("INBOX", {letter(1, "N"), letter(2, "N"), letter(3, "R")});
  curGroup = reinterpret_cast<UserGroup *>(&curGroup); // any group being read
  Folder inbox(user.mailDir, "INBOX");
  screen.terminal.pushKeys({KB_ESC}); // the message list, left at once
  inbox.read();
  EXPECT_EQ(0u, screen.terminal.keysLeft());
  EXPECT_EQ(nullptr, curGroup);
  EXPECT_EQ(&inbox, curFolder);
  EXPECT_EQ(record(letter(1, "O")) + record(letter(2, "O")) + record(letter(3, "R")),
            folders::readFile(path("INBOX")));
}

TEST_F(MailDir, OpeningAnEmptyFolderSaysSo) {
  folders::writeFile(path("empty"), "");
  Folder f(user.mailDir, "empty");
  screen.terminal.pushKeys({KB_ENTER});
  f.read();
  bool shown = false;
  for (int y = 0; y < 25; ++y)
    shown =
        shown || screen.terminal.shownText(0, y, 80).find("Folder is empty") != std::string::npos;
  EXPECT_TRUE(shown);
  EXPECT_EQ(0u, screen.terminal.keysLeft());
  EXPECT_EQ("", folders::readFile(path("empty")));
}

// Two messages marked for deletion, and the answer to "Delete mail
// messages?" when the folder closes.
TEST_F(MailDir, PurgeQuestionDecidesWhetherMarkedMessagesGo) {
  struct Case {
    int key;
    std::string after;
    unsigned count;
  } cases[] = {
      {'n', record(letter(1, "D")) + record(letter(2, "U")) + record(letter(3, "D")), 3},
      {'y', record(letter(2, "U")), 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.key);
    write("work", {letter(1, "R"), letter(2), letter(3)});
    Folder f(user.mailDir, "work");
    curFolder = &f;
    Array messages(32, 0, 0);
    scanFolder(messages);
    article(messages, 0).status = 'D';
    article(messages, 2).status = 'D';
    curFolderChanged = 1;
    screen.terminal.pushKeys({c.key});
    updateFolder(messages);
    EXPECT_EQ(0u, screen.terminal.keysLeft());
    bool asked = false;
    for (int y = 0; y < 25; ++y)
      asked = asked || screen.terminal.shownText(0, y, 80).find("Delete mail messages?") !=
                           std::string::npos;
    EXPECT_TRUE(asked);
    EXPECT_EQ(c.after, folders::readFile(path("work")));
    EXPECT_EQ(c.count, f.messageCount);
  }
}

TEST_F(MailDir, PurgeAloneRewritesTheFolder) {
  // Marks read from the file itself, nothing changed on this visit.
  write("work", {letter(1, "D"), letter(2)});
  Folder f(user.mailDir, "work");
  curFolder = &f;
  Array messages(32, 0, 0);
  scanFolder(messages);
  EXPECT_EQ(0, curFolderChanged);
  screen.terminal.pushKeys({'y'});
  updateFolder(messages);
  EXPECT_EQ(record(letter(2, "U")), folders::readFile(path("work")));
}

TEST_F(MailDir, NoQuestionWithoutMarkedMessages) {
  write("work", {letter(1, "R"), letter(2)});
  Folder f(user.mailDir, "work");
  curFolder = &f;
  Array messages(32, 0, 0);
  scanFolder(messages);
  article(messages, 1).status = 'A';
  curFolderChanged = 1;
  updateFolder(messages); // the fake terminal has no key to give
  EXPECT_EQ(record(letter(1, "R")) + record(letter(2, "A")), folders::readFile(path("work")));
}

TEST_F(MailDir, ReplyFilesKeepTheirBytes) {
  // The reply directory's files carry no status header.
  const std::string a = "To: x@y\nSubject: one\n\nbody\n";
  const std::string b = "Newsgroups: comp.mail\nSubject: two\n\nbody\n";
  folders::writeFile(std::string(user.replyDir) + "/mail", record(a) + record(b));
  ReplyFolder f(user.replyDir, "mail");
  curFolder = &f;
  Array messages(32, 0, 0);
  scanFolder(messages);
  ASSERT_EQ(2, messages.count());
  article(messages, 0).status = 'D';
  ASSERT_EQ(1, rewriteFolder(f, messages, 1));
  EXPECT_EQ(record(b), folders::readFile(std::string(user.replyDir) + "/mail"));
}

} // namespace
