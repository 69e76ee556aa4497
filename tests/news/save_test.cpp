// Saving article texts: the path rule, the bounded copy with and without the
// header, appending twice, and failed writes that leave no torn copy.
#include "news/save.h"

#include "support/fake_screen.h"
#include "support/file_modes.h"
#include "support/folders.h"
#include "ui/keyboard.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using folders::ScratchDir;

// The message of the error window as the user saw it: row 2 after its
// leading blank, then row 3, with the blanks at the end taken off.
std::string shownError(const FakeScreen &screen) {
  std::string text = screen.terminal.shownText(16, 11, 49) + screen.terminal.shownText(15, 12, 50);
  return text.substr(0, text.find_last_not_of(' ') + 1);
}

TEST(SaveFilePath, AbsoluteAndDriveNamesAreUsedUnchanged) {
  struct Case {
    const char *name, *expected;
  } cases[] = {
      {"/tmp/x.txt", "/tmp/x.txt"},
      {"\\tmp\\x.txt", "\\tmp\\x.txt"},
      {"c:\\tmp\\x.txt", "c:\\tmp\\x.txt"},
      {"x.txt", "/home/u/news/x.txt"},
      {"sub/x.txt", "/home/u/news/sub/x.txt"},
      {":x", "/home/u/news/:x"},
      // "~/" is the home directory, as a shell reads it; other "~" are not.
      {"~/x.txt", "/home/u/x.txt"},
      {"~/sub/x.txt", "/home/u/sub/x.txt"},
      {"~x.txt", "/home/u/news/~x.txt"},
      {"~", "/home/u/news/~"},
      {"a/~/x", "/home/u/news/a/~/x"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    char path[1024];
    ASSERT_EQ(path, saveFilePath(path, sizeof path, "/home/u/news", c.name, "/home/u"));
    EXPECT_STREQ(c.expected, path);
  }
  // Without a home directory "~/" is an ordinary name.
  char path[1024];
  ASSERT_EQ(path, saveFilePath(path, sizeof path, "/home/u/news", "~/x", nullptr));
  EXPECT_STREQ("/home/u/news/~/x", path);
}

TEST(SaveFilePath, PathsThatDoNotFitAreRefused) {
  char path[16];
  EXPECT_EQ(nullptr, saveFilePath(path, sizeof path, "/home/u/news", "x.txt", "/h"));
  EXPECT_EQ(nullptr, saveFilePath(path, sizeof path, "/d", "/a/very/long/name", "/h"));
  EXPECT_EQ(nullptr, saveFilePath(path, sizeof path, "/d", "~/a/very/long/name", "/h"));
  EXPECT_EQ(path, saveFilePath(path, sizeof path, "/d", "/fits/exactly12", "/h"));
}

// A message file holding the given texts, opened and positioned at the text
// of its first message.
struct Source {
  explicit Source(const ScratchDir &dir, const std::string &bytes) {
    folders::writeFile(dir.file("day"), bytes);
    f = std::fopen(dir.file("day").c_str(), "rb");
    std::fseek(f, 4, SEEK_SET);
  }
  ~Source() { std::fclose(f); }
  std::FILE *f;
};

std::string copied(const std::string &first, int withHeader, const std::string &after = "") {
  ScratchDir dir;
  Source src(dir, folders::record(first) + after);
  std::string outPath = dir.file("out");
  std::FILE *out = std::fopen(outPath.c_str(), "wb");
  MessageText text(src.f, static_cast<long>(first.size()));
  EXPECT_EQ(1, copyArticleText(out, text, withHeader));
  EXPECT_EQ(static_cast<long>(4 + first.size()), std::ftell(src.f));
  std::fclose(out);
  return folders::readFile(outPath);
}

TEST(CopyArticleText, SaveCopiesHeaderAndBodyWriteOnlyTheBody) {
  const std::string text = "From: a@b\nSubject: x\n\nbody line\n\nsecond\n";
  const std::string next = folders::record("From: next\n\nnext body\n");
  EXPECT_EQ(text, copied(text, 1, next));
  EXPECT_EQ("body line\n\nsecond\n", copied(text, 0, next));
}

TEST(CopyArticleText, WriteOfAMessageWithoutEmptyLineWritesNothing) {
  const std::string text = "From: a@b\nSubject: no body\n";
  const std::string next = folders::record("From: next\n\nnext body\n");
  EXPECT_EQ("", copied(text, 0, next));
  EXPECT_EQ(text, copied(text, 1, next));
}

TEST(CopyArticleText, LongHeaderLinesAreNotTakenForTheEmptyLine) {
  // A line of exactly 4095 characters and its line feed: a reader of 4095
  // characters at a time sees the line feed alone, which is not an empty line.
  const std::string longLine = "X-Long: " + std::string(4095 - 8, 'x') + "\n";
  const std::string text = "From: a@b\n" + longLine + "Subject: s\n\nbody\n";
  EXPECT_EQ("body\n", copied(text, 0));
}

TEST(CopyArticleText, TextWithoutFinalLineFeedIsCopiedAsItIs) {
  EXPECT_EQ("body without end", copied("H: v\n\nbody without end", 0));
  EXPECT_EQ("H: v\n\nbody without end", copied("H: v\n\nbody without end", 1));
}

TEST(CopyArticleText, TextCutShortByTheEndOfTheFileFails) {
  ScratchDir dir;
  const std::string text = "From: a@b\n\nbody\n";
  Source src(dir, folders::lengthField(100) + text);
  std::FILE *out = std::fopen(dir.file("out").c_str(), "wb");
  MessageText reader(src.f, 100);
  EXPECT_EQ(0, copyArticleText(out, reader, 1));
  EXPECT_TRUE(reader.failed());
  std::fclose(out);
}

int saveOnce(const ScratchDir &dir, const std::string &text, int withHeader) {
  Source src(dir, folders::record(text));
  std::string path = dir.file("saved.txt");
  long oldSize = -1;
  std::FILE *out = openSaveFile(path.c_str(), oldSize);
  if (!out)
    return 0;
  MessageText reader(src.f, static_cast<long>(text.size()));
  int ok = copyArticleText(out, reader, withHeader);
  return closeSaveFile(out, path.c_str(), oldSize, ok);
}

TEST(SaveFile, SavingTwiceLeavesTwoCopies) {
  ScratchDir dir;
  const std::string text = "From: a@b\nSubject: twice\n\nbody\n";
  ASSERT_EQ(1, saveOnce(dir, text, 1));
  ASSERT_EQ(1, saveOnce(dir, text, 1));
  EXPECT_EQ(text + text, folders::readFile(dir.file("saved.txt")));
  ASSERT_EQ(1, saveOnce(dir, text, 0));
  EXPECT_EQ(text + text + "body\n", folders::readFile(dir.file("saved.txt")));
}

// A saved message may be mail: a new file is the user's alone, and a file
// the user keeps open to others stays so.
TEST(SaveFile, ANewFileIsTheUsersAloneAndAnOldOneKeepsItsMode) {
  filemodes::Umask mask(022);
  ScratchDir dir;
  const std::string text = "From: a@b\nSubject: private\n\nbody\n";
  ASSERT_EQ(1, saveOnce(dir, text, 1));
  EXPECT_EQ(0600, filemodes::modeOf(dir.file("saved.txt")));
  ASSERT_EQ(0, chmod(dir.file("saved.txt").c_str(), 0644));
  ASSERT_EQ(1, saveOnce(dir, text, 1));
  EXPECT_EQ(0644, filemodes::modeOf(dir.file("saved.txt")));
}

TEST(SaveFile, AFileThatCannotBeOpenedIsReported) {
  ScratchDir dir;
  std::string path = dir.file("missing/x.txt");
  long oldSize = 0;
  FakeScreen screen;
  screen.terminal.pushKeys({KB_ENTER});
  EXPECT_EQ(nullptr, openSaveFile(path.c_str(), oldSize));
  EXPECT_EQ("Cannot write file " + path, shownError(screen));
  EXPECT_EQ(0u, screen.terminal.keysLeft());
}

TEST(SaveFile, AFailedCopyIsCutBackAndReported) {
  ScratchDir dir;
  std::string path = dir.file("saved.txt");
  folders::writeFile(path, "earlier save\n");
  long oldSize = 0;
  std::FILE *out = openSaveFile(path.c_str(), oldSize);
  ASSERT_NE(nullptr, out);
  EXPECT_EQ(13, oldSize);
  std::fputs("half of a copy", out);
  std::fflush(out);
  std::fputs(" and a buffered rest", out);
  FakeScreen screen;
  screen.terminal.pushKeys({KB_ENTER});
  EXPECT_EQ(0, closeSaveFile(out, path.c_str(), oldSize, 0));
  EXPECT_EQ("Cannot write file " + path, shownError(screen));
  EXPECT_EQ("earlier save\n", folders::readFile(path));
}

TEST(SaveFile, AWriteErrorOfAFullDiskIsNotReportedAsSuccess) {
  if (access("/dev/full", W_OK) != 0)
    GTEST_SKIP() << "no /dev/full";
  ScratchDir dir;
  Source src(dir, folders::record("H: v\n\nbody\n"));
  long oldSize = 0;
  std::FILE *out = openSaveFile("/dev/full", oldSize);
  ASSERT_NE(nullptr, out);
  MessageText reader(src.f, 11);
  int ok = copyArticleText(out, reader, 1);
  FakeScreen screen;
  screen.terminal.pushKeys({KB_ENTER});
  EXPECT_EQ(0, closeSaveFile(out, "/dev/full", oldSize, ok));
  EXPECT_EQ("Cannot write file /dev/full", shownError(screen));
}

// The prompt line as the user saw it: the form is centred, so the row that
// holds the label is searched for.
std::string promptShown(const FakeScreen &screen, const std::string &label) {
  for (int y = 0; y < 25; ++y) {
    std::string row = screen.terminal.shownText(0, y, 80);
    std::size_t at = row.find(label);
    if (at != std::string::npos) {
      row = row.substr(at);
      return row.substr(0, row.find_last_not_of(" \xE2\x94\x82") + 1);
    }
  }
  return "";
}

TEST(AskSaveFileName, TakesTheNameAndOffersItAgain) {
  FakeScreen screen;
  saveFileName[0] = '\0';
  screen.terminal.pushText("x.txt");
  screen.terminal.pushKeys({KB_ENTER});
  ASSERT_EQ(1, askSaveFileName(1));
  EXPECT_STREQ("x.txt", saveFileName);
  EXPECT_EQ("Save to: x.txt", promptShown(screen, "Save to: "));

  screen.terminal.pushKeys({KB_ENTER}); // the last name, taken as it is
  ASSERT_EQ(1, askSaveFileName(0));
  EXPECT_STREQ("x.txt", saveFileName);
  EXPECT_EQ("Write to: x.txt", promptShown(screen, "Write to: "));
}

TEST(AskSaveFileName, CancelledOrEmptyNamesSaveNothing) {
  FakeScreen screen;
  std::snprintf(saveFileName, sizeof saveFileName, "%s", "kept.txt");
  screen.terminal.pushText("other");
  screen.terminal.pushKeys({KB_ESC});
  EXPECT_EQ(0, askSaveFileName(1));
  EXPECT_STREQ("kept.txt", saveFileName);

  // The first letter typed replaces the offered name; rubbing it out leaves
  // the field empty.
  screen.terminal.pushKeys({'a', KB_BACKSPACE, KB_ENTER});
  EXPECT_EQ(0, askSaveFileName(1));
  EXPECT_EQ(0u, screen.terminal.keysLeft());
}

TEST(AskSaveFileName, TakesAtMost79Characters) {
  FakeScreen screen;
  saveFileName[0] = '\0';
  screen.terminal.pushText(std::string(100, 'n').c_str());
  screen.terminal.pushKeys({KB_ENTER});
  ASSERT_EQ(1, askSaveFileName(1));
  EXPECT_EQ(std::string(79, 'n'), saveFileName);
}

} // namespace
