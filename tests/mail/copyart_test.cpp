// Opening a record's text, appending messages to folders, and saving records
// to folders and files.
#include "mail/copyart.h"

#include "core/misc.h"
#include "mail/fileio.h"
#include "mail/folder.h"
#include "news/save.h"
#include "newsdb/article.h"
#include "newsdb/news.h"
#include "state/newsuser.h"
#include "support/fake_screen.h"
#include "support/folders.h"
#include "ui/keyboard.h"
#include "ui/msgline.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>

namespace {

using folders::letter;
using folders::record;

// The message of the error window as the user saw it: row 2 after its
// leading blank, then row 3, with the blanks at the end taken off.
std::string shownError(const FakeScreen &screen) {
  // The two rows are joined with nothing between them, so a long path that runs on into the second
  // row reads as one string.
  std::string text = screen.terminal.shownText(16, 11, 49) + screen.terminal.shownText(15, 12, 50);
  // If both rows are blank the search gives npos, and npos + 1 is 0, so the result is an empty
  // string.
  return text.substr(0, text.find_last_not_of(' ') + 1);
}

// The user's mail and news directories in one scratch directory, a day file
// of the news database beside them, and the folder "work" open.
class Copies : public testing::Test {
protected:
  void SetUp() override {
    mkdir(dir.file("mail").c_str(), 0777);
    mkdir(dir.file("news").c_str(), 0777);
    mkdir(dir.file("db").c_str(), 0777);
    replaceText(user.mailDir, dir.file("mail").c_str());
    replaceText(user.newsDir, dir.file("news").c_str());
    // The old pointer is kept and put back in TearDown, which first frees the copy made here.
    oldArticleDir = news.articleDir;
    news.articleDir = copyText(dir.file("db").c_str());
    // The folder file has to be on disk before the Folder is opened on it.
    folders::writeFile(mailFile("work"), record(letter(1, "R")) + record(letter(2)));
    work.reset(new Folder(user.mailDir, "work"));
    curFolder = work.get();
    // With no group open, records are read from the current folder; a group that is not null
    // switches to the day files.
    curGroup = nullptr;
    first.offset = 0;
    first.status = 'R';
    // The second record starts after the first one's 4-byte length field and its text.
    second.offset = static_cast<std::int32_t>(4 + letter(1, "R").size());
    // A blank status is written as U when the message is saved, while the R of the first is
    // carried over.
    second.status = ' ';
  }
  void TearDown() override {
    // A test that stops early could leave a planned failure behind, so it is switched off before
    // anything else.
    fileio::failAt(0);
    replaceText(user.mailDir, nullptr);
    replaceText(user.newsDir, nullptr);
    delete[] news.articleDir;
    news.articleDir = oldArticleDir;
    curFolder = nullptr;
    curGroup = nullptr;
  }
  std::string mailFile(const std::string &name) const { return dir.file("mail/" + name); }

  // Declared first and so destroyed last: the open folder below goes before its directory does.
  folders::ScratchDir dir;
  FakeScreen screen;
  char *oldArticleDir = nullptr;
  std::unique_ptr<Folder> work;
  Article first, second;
};

TEST_F(Copies, OpenArticleFilePositionsAtTheText) {
  long length = 0;
  std::FILE *f = openArticleFile(second, length);
  ASSERT_NE(nullptr, f);
  // The length counts the text alone, and the stream stands just behind the 4-byte length field,
  // ready to read it.
  EXPECT_EQ(static_cast<long>(letter(2).size()), length);
  EXPECT_EQ(second.offset + 4, std::ftell(f));
  std::fclose(f);
}

TEST_F(Copies, OpenArticleFileReadsTheDayFileWhileAGroupIsOpen) {
  Article a;
  // The day file is named by whole days: 9131 * 86400 + 5 divided by 86400 gives 9131, and the 5
  // seconds drop out.
  a.expires = 9131u * 86400 + 5;
  a.offset = 0;
  folders::writeFile(dir.file("db/9131"), record("Subject: news\n\nbody\n"));
  curGroup = reinterpret_cast<UserGroup *>(&a); // any group being read
  long length = 0;
  std::FILE *f = openArticleFile(a, length);
  ASSERT_NE(nullptr, f);
  EXPECT_EQ(20, length);
  std::fclose(f);
}

// Seeking to the end of a file succeeds and only the read there fails, hence "read error" for that
// row; a negative offset already fails in the seek.
TEST_F(Copies, OpenArticleFileErrors) {
  struct Case {
    const char *what;
    std::string bytes; // of the folder file; empty: no file
    std::int32_t offset;
    const char *error;
  } cases[] = {
      {"missing file", "", 0, "not found"},
      {"negative offset", record(letter(1)), -4, "seek error"},
      {"offset at the end", record(letter(1)), static_cast<std::int32_t>(4 + letter(1).size()),
       "read error"},
      {"length cut short", std::string("\x10\x00", 2), 0, "read error"},
      {"length of 0", folders::lengthField(0) + "x", 0, "read error"},
      {"negative length", folders::lengthField(-9) + "x", 0, "read error"},
      {"length beyond the end", folders::lengthField(99) + "x", 0, "read error"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // The folder file is replaced for each row, and stays away for the row without bytes.
    unlink(mailFile("work").c_str());
    if (!c.bytes.empty())
      folders::writeFile(mailFile("work"), c.bytes);
    Article a;
    a.offset = c.offset;
    long length = -1;
    // The error window waits for a key, so Enter is queued before the call. That no key is left
    // afterwards shows that the window did appear.
    screen.terminal.pushKeys({KB_ENTER});
    EXPECT_EQ(nullptr, openArticleFile(a, length));
    EXPECT_EQ(mailFile("work") + ": " + c.error, shownError(screen));
    EXPECT_EQ(0u, screen.terminal.keysLeft());
  }
}

TEST_F(Copies, SaveToFolderCarriesTheStatusAndCreatesTheFolder) {
  ASSERT_EQ(1, saveToFolder("saved", first));
  ASSERT_EQ(1, saveToFolder("saved", second));
  ASSERT_EQ(1, saveToFolder("saved", first));
  EXPECT_EQ(record(letter(1, "R")) + record(letter(2, "U")) + record(letter(1, "R")),
            folders::readFile(mailFile("saved")));
  // Opening the result as a folder checks that the three records follow one another with correct
  // lengths.
  Folder saved(user.mailDir, "saved");
  EXPECT_EQ(3u, saved.messageCount);
}

TEST_F(Copies, AppendFolderRefusesNamesOutsideTheMailDirectory) {
  for (const char *name : {"../escape", "sub/dir", ".hidden", ""}) {
    SCOPED_TRACE(name);
    testing::internal::CaptureStderr();
    EXPECT_EQ(0, saveToFolder(name, first));
    // Position 0 means that the output begins with this text; the rest depends on the name.
    EXPECT_EQ(0u, testing::internal::GetCapturedStderr().find("Cannot create "));
  }
  // The mail directory is "mail" inside the scratch directory, so "../escape" would have landed
  // here.
  EXPECT_EQ(-1, access(dir.file("escape").c_str(), F_OK));
  EXPECT_EQ(-1, access(mailFile(".hidden").c_str(), F_OK));
}

TEST_F(Copies, AppendFolderThatCannotBeCreated) {
  mkdir(mailFile("saved").c_str(), 0777); // a directory in the folder's place
  testing::internal::CaptureStderr();
  EXPECT_EQ(0, saveToFolder("saved", first));
  EXPECT_EQ("Cannot create " + mailFile("saved") + "\n", testing::internal::GetCapturedStderr());
}

// A copy that fails part-way is taken off the folder again, so the
// messages after it stay reachable.
TEST_F(Copies, AFailedAppendLeavesTheFolderAsItWas) {
  ASSERT_EQ(1, saveToFolder("saved", first));
  const std::string before = folders::readFile(mailFile("saved"));
  // Each round lets a different file operation fail, so the copy breaks off at different points
  // and has to be undone from each.
  for (long n = 1; n <= 5; ++n) {
    SCOPED_TRACE(n);
    fileio::failAt(n);
    testing::internal::CaptureStderr();
    EXPECT_EQ(0, saveToFolder("saved", second));
    EXPECT_EQ("Error writing message\n", testing::internal::GetCapturedStderr());
    // Switched off before the folder is read back and before the next round.
    fileio::failAt(0);
    EXPECT_EQ(before, folders::readFile(mailFile("saved")));
  }
  // After the failures an append still works and starts right behind the old last record.
  ASSERT_EQ(1, saveToFolder("saved", second));
  EXPECT_EQ(before + record(letter(2, "U")), folders::readFile(mailFile("saved")));
}

TEST_F(Copies, SaveToFileTwiceLeavesTwoCopies) {
  // The last argument selects the header: 1 writes the whole message, 0 the body only. The file is
  // appended to, and unlike a folder it gets no length fields.
  ASSERT_EQ(1, saveToFile("x.txt", first, 1));
  ASSERT_EQ(1, saveToFile("x.txt", first, 1));
  EXPECT_EQ(letter(1, "R") + letter(1, "R"), folders::readFile(dir.file("news/x.txt")));
}

TEST_F(Copies, WriteSavesTheBodyOnly) {
  const std::string text = letter(2);
  ASSERT_EQ(1, saveToFile("body.txt", second, 0));
  // The body starts 2 characters after the position of "\n\n", so the empty line itself is not
  // saved.
  EXPECT_EQ(text.substr(text.find("\n\n") + 2), folders::readFile(dir.file("news/body.txt")));
}

TEST_F(Copies, SaveToFileWithAnAbsolutePath) {
  const std::string target = dir.file("elsewhere.txt");
  ASSERT_EQ(1, saveToFile(target.c_str(), second, 1));
  EXPECT_EQ(letter(2), folders::readFile(target));
  EXPECT_EQ(-1, access(dir.file("news/elsewhere.txt").c_str(), F_OK));
}

TEST_F(Copies, SaveToFileUnderTheHomeDirectory) {
  // This pointer refers to text owned by the scratch directory, and TearDown does not reset it, so
  // the test clears it after the save.
  user.homeDir = dir.path().c_str();
  ASSERT_EQ(1, saveToFile("~/home.txt", second, 1));
  user.homeDir = nullptr;
  EXPECT_EQ(letter(2), folders::readFile(dir.file("home.txt")));
  EXPECT_EQ(-1, access(dir.file("news/~").c_str(), F_OK));
}

TEST_F(Copies, ASaveSaysWhereItWentUntilTheNextKey) {
  MessageLine hints;
  // The tildes are markup and take no room on the screen: the line reads " Space-Read".
  hints.showMsg("~Space~-Read", "");
  ASSERT_EQ(1, saveToFile("x.txt", first, 1));
  EXPECT_EQ(" Saved to " + dir.file("news/x.txt"), screenRow(24));
  screen.terminal.pushKeys({'x'});
  // Reading a key ends the notice and brings the hints back.
  kbread();
  EXPECT_EQ(" Space-Read", screenRow(24));

  ASSERT_EQ(1, saveToFolder("kept", second));
  EXPECT_EQ(" Saved to " + mailFile("kept"), screenRow(24));

  // A save that failed says so in the error window, not here.
  hints.showMsg("~Space~-Read", "");
  screen.terminal.pushKeys({KB_ENTER});
  EXPECT_EQ(0, saveToFile("no-dir/x.txt", first, 1));
  EXPECT_EQ(" Space-Read", screenRow(24));
}

TEST_F(Copies, SaveToFileOfARecordThatCannotBeOpened) {
  Article gone;
  // Far behind the end of the folder file, so the record cannot be read.
  gone.offset = 100000;
  screen.terminal.pushKeys({KB_ENTER});
  EXPECT_EQ(0, saveToFile("x.txt", gone, 1));
  EXPECT_EQ(mailFile("work") + ": read error", shownError(screen));
  EXPECT_EQ(0u, screen.terminal.keysLeft()); // one error, not two
  EXPECT_EQ("", folders::readFile(dir.file("news/x.txt")));
}

TEST_F(Copies, SaveToFileThatCannotBeWritten) {
  screen.terminal.pushKeys({KB_ENTER});
  EXPECT_EQ(0, saveToFile("no-dir/x.txt", first, 1));
  EXPECT_EQ("Cannot write file " + dir.file("news/no-dir/x.txt"), shownError(screen));
}

TEST_F(Copies, SaveAsksForTheNameOfTheFile) {
  // This form of saveToFile gets no article and takes the current one.
  curArticle = &second;
  saveFileName[0] = '\0';
  screen.terminal.pushText("asked.txt");
  screen.terminal.pushKeys({KB_ENTER});
  ASSERT_EQ(1, saveToFile(1));
  // Esc at the prompt cancels: the call returns 0, and the file still holds a single copy.
  screen.terminal.pushKeys({KB_ESC});
  EXPECT_EQ(0, saveToFile(1));
  curArticle = nullptr;
  EXPECT_EQ(letter(2), folders::readFile(dir.file("news/asked.txt")));
}

TEST_F(Copies, SaveToAnOpenStream) {
  std::FILE *out = std::fopen(dir.file("letter").c_str(), "wb");
  ASSERT_EQ(1, saveToFile(out, second, 1));
  // The caller closes its own stream, which also writes out buffered bytes before the file is read
  // back.
  std::fclose(out);
  EXPECT_EQ(letter(2), folders::readFile(dir.file("letter")));
}

} // namespace
