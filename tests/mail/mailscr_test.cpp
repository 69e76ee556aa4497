// The new-mail notice, the inbox, the folder list with its deletion, the
// folder prompt and the follow-up test of the mail screens.
#include "mail/mailscr.h"

#include "classlib/array.h"
#include "mail/deliver.h"
#include "mail/folderpick.h"
#include "mail/summary.h"
#include "mail_screen.h"
#include "ui/miscio.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

using folders::letter;
using mailscreen::Frame;

// The notice's cells: column 45, row 8, 1-based.
std::string notice() { return screenText(44, 7, 36); }
// The text must not be longer than n: the difference is unsigned, so a longer one would wrap to a
// huge count. "You have mail" has 13 characters, so padding to 36 adds 23 blanks.
std::string padded(const std::string &s, size_t n) { return s + std::string(n - s.size(), ' '); }

// Those of the names that are files of dir.
std::vector<std::string> existing(const std::string &dir, std::vector<std::string> names) {
  // remove_if keeps the order of the names that stay, so callers can compare the result with a
  // vector in the order they asked for.
  names.erase(std::remove_if(names.begin(), names.end(),
                             [&](const std::string &n) {
                               struct stat st;
                               // stat also succeeds for a directory, so a subdirectory of that
                               // name would count as existing.
                               return stat((dir + "/" + n).c_str(), &st) != 0;
                             }),
              names.end());
  return names;
}

class Notice : public mailscreen::MailHome {};

// Scans the folder at path, which leaves its summary beside it.
void summarize(const std::string &path) {
  // Each scanned record belongs to the caller and is deleted here; the tests want only the summary
  // file the scan leaves behind.
  std::vector<ScannedMessage> scanned;
  // A failing ASSERT leaves only this helper. The calling test goes on and then fails at its own
  // checks.
  ASSERT_TRUE(scanMessages(path, true, scanned));
  for (const ScannedMessage &m : scanned)
    delete m.record;
}

// The result is 0 for no mail, 1 for mail and 2 for new mail. The parsed count shows where the
// walk stopped: R, N, O, R, R ends at the second message with 2, while O, R, R has no N and is
// read to its end, giving 3.
TEST_F(Notice, TellsNewMailFromMailAndStopsAtTheFirstNew) {
  struct Case {
    const char *what;
    // An empty list writes an inbox of no messages, while "-" leaves the file out. Both must give
    // 0, but only the first has a file for mailState to read.
    std::vector<std::string> statuses; // one per message; "-" for no inbox
    int result;
    int parsed;
    const char *text;
  } cases[] = {
      {"the second of five is new", {"R", "N", "O", "R", "R"}, 2, 2, "You have new mail"},
      {"old and read only", {"O", "R", "R"}, 1, 3, "You have mail"},
      {"unread without a status line", {""}, 1, 1, "You have mail"},
      {"the first is new", {"N", "R"}, 2, 1, "You have new mail"},
      {"an empty inbox", {}, 0, 0, ""},
      {"no inbox", {"-"}, 0, 0, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // The inbox of the case before would otherwise still be there, and the case without an inbox
    // would find it.
    std::remove(path("INBOX").c_str());
    if (c.statuses != std::vector<std::string>{"-"}) {
      std::vector<std::string> texts;
      for (size_t i = 0; i < c.statuses.size(); i++)
        texts.push_back(letter(static_cast<int>(i) + 1, c.statuses[i]));
      write("INBOX", texts);
      std::FILE *f = std::fopen(path("INBOX").c_str(), "rb");
      ASSERT_NE(nullptr, f);
      // The start value is none of the expected counts, so a call that leaves the count unset
      // fails even where 0 is expected.
      int parsed = -1;
      EXPECT_EQ(c.result, mailState(f, &parsed));
      EXPECT_EQ(c.parsed, parsed);
      std::fclose(f);
    }
    EXPECT_EQ(c.result, haveMail());
    drawBanner();
    // gotoxy counts from 1 and screenText from 0, so both mean the same cell. The old text has 30
    // characters, more than either notice, so the padded comparison fails if showHaveMail leaves
    // any of its tail standing.
    rootWindow.gotoxy(45, 8);
    rootWindow << "an older notice that is longer";
    showHaveMail();
    EXPECT_EQ(padded(c.text, 36), notice());
    EXPECT_TRUE(screenAttrs(44, 7, 36, slot(ATTR_WINDOW_TEXT)));
    EXPECT_EQ("Press F1 for help", screenText(44, 4, 17));
  }
}

TEST_F(Notice, ADamagedLengthEndsTheWalk) {
  // A new message after a length that runs past the end is not seen.
  std::string bytes = records({letter(1, "R")}) + folders::lengthField(9000) + letter(2, "N");
  // The result must be 1, from the read message before the damaged length. A walk that found its
  // way to the N behind it would give 2.
  ASSERT_TRUE(folders::writeFile(path("INBOX"), bytes));
  EXPECT_EQ(1, haveMail());
}

TEST_F(Notice, OldMailStaysOldAcrossOpeningAndClosingTheInbox) {
  write("INBOX", {letter(1, "O"), letter(2, "R"), letter(3, "O")});
  // Kept byte for byte, since the check after readMail is that closing the inbox without a change
  // leaves the file alone.
  const std::string before = read("INBOX");
  drawBanner();
  showHaveMail();
  EXPECT_EQ(padded("You have mail", 36), notice());
  keys({KB_ESC});
  readMail();
  EXPECT_EQ(0u, keysLeft());
  EXPECT_EQ(padded("You have mail", 36), notice());
  EXPECT_EQ(before, read("INBOX")); // nothing changed: not rewritten
  EXPECT_EQ(nullptr, curFolder);    // the inbox is gone with readMail
}

TEST_F(Notice, ClosingTheInboxAfterNewMailTurnsEveryNewIntoOld) {
  // Only N is turned into O on closing. R and A are there to show that the other statuses come
  // through unchanged.
  write("INBOX", {letter(1, "N"), letter(2, "R"), letter(3, "N"), letter(4, "A")});
  drawBanner();
  showHaveMail();
  EXPECT_EQ(padded("You have new mail", 36), notice());
  keys({KB_ESC});
  readMail();
  EXPECT_EQ(0u, keysLeft());
  EXPECT_EQ(records({letter(1, "O"), letter(2, "R"), letter(3, "O"), letter(4, "A")}),
            read("INBOX"));
  // The test does not call showHaveMail again: readMail itself must have brought the notice up to
  // date after the statuses changed.
  EXPECT_EQ(padded("You have mail", 36), notice());
  // The message list was the inbox's: its name on the bottom frame.
  EXPECT_EQ(" INBOX ", frame(0).text(1, 23, 7));
}

TEST_F(Notice, AnEmptyInboxStartsANewMail) {
  // The order matters: the pass without a file comes first, because the second one creates an
  // inbox that stays in the directory.
  for (bool file : {false, true}) {
    SCOPED_TRACE(file ? "an empty file" : "no file");
    // Frames pile up over the passes, so they are cleared to make frame(0) and the frame count
    // speak of this pass alone.
    console.terminal.frames.clear();
    if (file) {
      ASSERT_TRUE(folders::writeFile(path("INBOX"), ""));
    }
    keys({KB_ESC});
    readMail();
    EXPECT_EQ(0u, keysLeft());
    ASSERT_EQ(1u, frameCount());
    EXPECT_TRUE(frame(0).contains(" Mail "));
    EXPECT_TRUE(frame(0).contains("To: "));
    EXPECT_FALSE(frame(0).contains("Folder is empty"));
    if (!file) { // the form was left with Esc: no inbox is made
      EXPECT_EQ(std::vector<std::string>{}, existing(mailDir, {"INBOX"}));
    }
  }
}

class FolderScreen : public mailscreen::MailHome {
protected:
  // The folder line as the box shows it: a blank and Folder::format.
  static std::string line(const std::string &name, int count) {
    // One blank, 34 columns of name and 4 of count make 39, the width that lines() reads. A longer
    // name is cut, and a count of zero is shown as blanks, so line("gamma", 0) is the name
    // followed by blanks only.
    char buf[80];
    if (count)
      std::snprintf(buf, sizeof buf, " %-34.34s%4d", name.c_str(), count);
    else
      std::snprintf(buf, sizeof buf, " %-34.34s    ", name.c_str());
    return buf;
  }
  // The rows 1 to n of the box's interior.
  static std::vector<std::string> lines(const Frame &f, int n) {
    std::vector<std::string> out;
    for (int y = 1; y <= n; y++)
      out.push_back(f.text(1, y, 39));
    return out;
  }
  // The interior row of the selected line, or -1.
  static int selectedRow(const Frame &f) {
    // The selection is recognised by its attribute in the first interior column. Rows 0 and 23
    // hold the frame, so only 1 to 22 are searched.
    for (int y = 1; y <= 22; y++)
      if (f.attr(1, y) == slot(ATTR_LIST_SELECT))
        return y;
    return -1;
  }
};

TEST_F(FolderScreen, ShowsEveryFolderSortedIgnoringCaseWithItsCount) {
  write("beta", {letter(1), letter(2)});
  write("Alpha", {letter(1)});
  write("Zeta", {letter(1), letter(2), letter(3)});
  ASSERT_TRUE(folders::writeFile(path("gamma"), ""));
  write(".hidden", {letter(1)});
  mkdir(path("sub").c_str(), 0777);
  // A folder's summary and its lock file lie beside it, hidden.
  summarize(path("beta"));
  { FolderLock lock(path("beta")); }
  // This checks the premise: the two hidden files do exist, so their absence from the list below
  // means that they were left out.
  ASSERT_EQ(std::vector<std::string>({".beta.lock", ".beta.summary"}),
            existing(mailDir, {".beta.lock", ".beta.summary"}));
  keys({KB_ESC});
  listFolders();
  EXPECT_EQ(0u, keysLeft());
  const Frame &f = frame(0);
  // The title puts "Messages" above the count column.
  EXPECT_EQ("# Folder                        Messages #", f.text(0, 0, 42));
  // Ignoring case gives Alpha, beta, gamma, Zeta, where a plain byte order would put Zeta before
  // beta. The blank fifth row proves that the hidden files and the subdirectory are not listed.
  EXPECT_EQ(std::vector<std::string>({line("Alpha", 1), line("beta", 2), line("gamma", 0),
                                      line("Zeta", 3), std::string(39, ' ')}),
            lines(f, 5));
  EXPECT_EQ(1, selectedRow(f));
  // The frame is 40 wide inside and as high as the screen less the status
  // line and the two frame rows.
  EXPECT_EQ("#", f.text(41, 1, 1));
  EXPECT_EQ("#", f.text(0, 23, 1));
  EXPECT_EQ(" ", f.text(0, 24, 1));
  EXPECT_NE(std::string::npos,
            f.row(24).find(" Space-List messages  Alt-M-Send mail  Alt-R-List replies"));
  EXPECT_EQ("Esc-Exit", f.text(71, 24, 8));
  EXPECT_EQ(nullptr, curFolder);
}

TEST_F(FolderScreen, NothingToListSaysSo) {
  struct Case {
    const char *what;
    bool directory;
    const char *err;
  } cases[] = {
      {"a mail directory without folders", true, ""},
      {"a mail directory that cannot be opened", false, "Cannot open directory\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    console.terminal.frames.clear();
    // The changed directory is not put back within the loop, so this case has to stay the last
    // one.
    if (!c.directory)
      replaceText(user.mailDir, home.file("no-such-dir").c_str());
    keys({KB_ENTER});
    // The capture encloses just the one call, so the text compared is what listFolders wrote to
    // the error stream.
    testing::internal::CaptureStderr();
    listFolders();
    EXPECT_EQ(c.err, testing::internal::GetCapturedStderr());
    EXPECT_EQ(0u, keysLeft());
    ASSERT_EQ(1u, frameCount());
    EXPECT_TRUE(frame(0).contains("No folders available"));
  }
}

TEST_F(FolderScreen, OpensTheSelectedFolderAndRedrawsItsCount) {
  // Two messages marked, then the answer to "Delete mail messages?".
  struct Case {
    int answer;
    std::string after;
    int count;
  } cases[] = {
      {'n', records({letter(1, "D"), letter(2, "D"), letter(3, "U")}), 3},
      {'y', records({letter(3, "U")}), 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.answer);
    console.terminal.frames.clear();
    // Both folders are written anew for each case, because the answer before has left marks or
    // removed messages in "work".
    write("archive", {letter(7)});
    write("work", {letter(1), letter(2), letter(3)});
    // Down goes from archive to work and Enter opens it. Each Del marks a message and moves on, so
    // two of them mark the first and the second. Esc leaves the messages and brings up the
    // question, and the last Esc closes the folder list.
    keys({KB_DOWN, KB_ENTER, KB_DEL, KB_DEL, KB_ESC, c.answer, KB_ESC});
    listFolders();
    EXPECT_EQ(0u, keysLeft());
    EXPECT_EQ(c.after, read("work"));
    // A frame is kept for each key read, counted from 0, so frame 5 is the screen on which the
    // sixth key, the answer, was given.
    EXPECT_TRUE(frame(5).contains("Delete mail messages?"));
    EXPECT_EQ(line("work", c.count), frame(-1).text(1, 2, 39));
    EXPECT_EQ(2, selectedRow(frame(-1)));
  }
}

TEST_F(FolderScreen, DeletesTheSelectedFolderAfterAsking) {
  struct Case {
    const char *what;
    std::vector<int> keys; // up to the answer; Esc follows
    std::vector<std::string> left;
    int selected;
  } cases[] = {
      {"the middle one", {KB_DOWN, KB_DEL, 'y'}, {"a", "c"}, 2},
      {"the last one: the new last is selected", {KB_END, KB_DEL, 'y'}, {"a", "b"}, 2},
      {"declined", {KB_DOWN, KB_DEL, 'n'}, {"a", "b", "c"}, 2},
      {"declined with Esc", {KB_DEL, KB_ESC}, {"a", "b", "c"}, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    console.terminal.frames.clear();
    // A case may have deleted one of the folders, so all three are made again, each with a summary
    // that has to go when its folder goes.
    for (const char *n : {"a", "b", "c"}) {
      write(n, {letter(1)});
      summarize(path(n));
    }
    for (int k : c.keys)
      console.terminal.pushKey(k);
    keys({KB_ESC});
    listFolders();
    EXPECT_EQ(0u, keysLeft());
    EXPECT_EQ(c.left, existing(mailDir, {"a", "b", "c"}));
    std::vector<std::string> summaries;
    for (const std::string &n : c.left)
      summaries.push_back("." + n + ".summary");
    EXPECT_EQ(summaries, existing(mailDir, {".a.summary", ".b.summary", ".c.summary"}));
    const Frame &f = frame(-1);
    std::vector<std::string> shown;
    for (const std::string &n : c.left)
      shown.push_back(line(n, 1));
    // One blank row is expected below the last folder, so a deleted entry left on the screen is
    // noticed.
    shown.push_back(std::string(39, ' '));
    EXPECT_EQ(shown, lines(f, static_cast<int>(c.left.size()) + 1));
    EXPECT_EQ(c.selected, selectedRow(f));
    // The answer is the last of the case's keys, so its frame has the index size - 1: for Down,
    // Del, 'y' that is frame 2.
    EXPECT_TRUE(frame(static_cast<int>(c.keys.size()) - 1).contains("Delete folder?"));
  }
}

TEST_F(FolderScreen, DeletingOneOfTwoNamesThatDifferInCaseKeepsTheOther) {
  write("Work", {letter(1)});
  write("work", {letter(1), letter(2)});
  // "Work" sorts before "work", so Down selects the lower-case one. The test needs a file system
  // that tells case apart; otherwise both names would be one file.
  keys({KB_DOWN, KB_DEL, 'y', KB_ESC});
  listFolders();
  EXPECT_EQ(std::vector<std::string>({"Work"}), existing(mailDir, {"Work", "work"}));
  EXPECT_EQ(line("Work", 1), frame(-1).text(1, 1, 39));
  EXPECT_EQ(std::string(39, ' '), frame(-1).text(1, 2, 39));
}

TEST_F(FolderScreen, AFolderThatCannotBeDeletedStaysListed) {
  // A directory cannot be unlinked; the folder list never offers one, so
  // the box is given it directly.
  mkdir(path("stuck").c_str(), 0777);
  write("stuck/inside", {letter(1)});
  Array list(8, 0, 0);
  list.add(*new Folder(user.mailDir, "stuck"));
  keys({KB_DEL, 'y', KB_ENTER, KB_ESC});
  {
    FolderPickBox box(list);
    box.ask();
  }
  EXPECT_EQ(0u, keysLeft());
  // Frame 2 belongs to the Enter that dismisses the message, after Del and 'y'.
  EXPECT_TRUE(frame(2).contains("Cannot delete " + path("stuck")));
  EXPECT_EQ(1, list.count());
  EXPECT_EQ(line("stuck", 0), frame(-1).text(1, 1, 39));
}

TEST_F(FolderScreen, LeavesTheLastFolderDeletedAsAnEmptyList) {
  write("only", {letter(1)});
  // After the only folder is gone, Enter and a second Del must do nothing on the empty list. All
  // keys being used up shows that the box stayed open until Esc.
  keys({KB_DEL, 'y', KB_ENTER, KB_DEL, KB_ESC});
  listFolders();
  EXPECT_EQ(0u, keysLeft());
  EXPECT_EQ(std::string(39, ' '), frame(-1).text(1, 1, 39));
}

TEST_F(FolderScreen, CompareMboxNameIgnoresCaseAndThenTellsCaseApart) {
  struct Case {
    const char *a, *b;
    int sign;
  } cases[] = {
      {"alpha", "BETA", -1},
      {"Beta", "alpha", 1},
      {"INBOX", "inbox", -1},
      {"same", "same", 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.a) + " " + c.b);
    Folder a(user.mailDir, c.a), b(user.mailDir, c.b);
    const int r = compareMboxName(a, b);
    // Only the sign of the comparison is promised, so it is reduced to -1, 0 or 1: for r = -32
    // this is 0 - 1 = -1.
    EXPECT_EQ(c.sign, (r > 0) - (r < 0));
  }
}

class SavePrompt : public mailscreen::MailHome {
protected:
  void SetUp() override {
    MailHome::SetUp();
    write("work", {letter(1, "O"), letter(2, "R")});
    folder.reset(new Folder(user.mailDir, "work"));
    // scanFolder is handed only the array, so the folder has to be the current one before the
    // call.
    curFolder = folder.get();
    scanFolder(messages);
    ASSERT_EQ(2, messages.count());
    // Index 1 is the second message, the one with status R, so the tests that save expect letter 2
    // in the target folder.
    curArticle = static_cast<Message &>(messages[1]).article;
  }
  std::unique_ptr<Folder> folder;
  Array messages{32, 0, 0};
};

TEST_F(SavePrompt, CopiesTheMessageWithItsStatusToTheNamedFolder) {
  type("archive");
  keys({KB_ENTER});
  EXPECT_EQ(1, saveToFolder());
  EXPECT_EQ(records({letter(2, "R")}), read("archive"));
  EXPECT_EQ("Save to folder: archive", frame(7).text(21, 12, 23)); // at the Enter
  // The prompt offers the name given last.
  keys({KB_ENTER});
  EXPECT_EQ(1, saveToFolder());
  // The second save appends to the folder instead of replacing it, so the message is there twice.
  EXPECT_EQ(records({letter(2, "R"), letter(2, "R")}), read("archive"));
  EXPECT_EQ("Save to folder: archive", frame(-1).text(21, 12, 23));
}

TEST_F(SavePrompt, TakesAtMostTwelveCharacters) {
  type("abcdefghijklmnop");
  keys({KB_ENTER});
  EXPECT_EQ(1, saveToFolder());
  EXPECT_STREQ("abcdefghijkl", saveFolderName);
  EXPECT_EQ(records({letter(2, "R")}), read("abcdefghijkl"));
}

TEST_F(SavePrompt, CancelledOrEmptySavesNothing) {
  struct Case {
    const char *what;
    const char *text;
    int key;
  } cases[] = {{"Esc", "elsewhere", KB_ESC}, {"an empty name", "", KB_ENTER}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // For the empty name no key is pushed here, and Enter is the only key the prompt gets.
    type(c.text);
    keys({c.key});
    EXPECT_EQ(0, saveToFolder());
    EXPECT_EQ(0u, keysLeft());
    EXPECT_EQ(std::vector<std::string>({"work"}), existing(mailDir, {"work", "elsewhere"}));
  }
}

TEST_F(SavePrompt, FollowupOnlyForAMessageFromNews) {
  // The second message has no Newsgroups line.
  keys({KB_ENTER});
  followupFolder(1);
  EXPECT_EQ(0u, keysLeft());
  ASSERT_EQ(1u, frameCount());
  EXPECT_TRUE(frame(0).contains("You may only followup to an article."));
}

} // namespace
