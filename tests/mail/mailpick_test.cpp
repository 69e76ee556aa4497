// The message list and the mail pager: the two line formats, the list keys
// that mark and move messages, and the pager keys that walk the list; each
// checked on the screen and in the folder file the closing rewrite leaves.
#include "mail/mailpick.h"

#include "classlib/array.h"
#include "core/settings.h"
#include "mail_screen.h"
#include "news/artref.h"
#include "news/charset.h"
#include "news/save.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

using folders::letter;
using folders::message;
using mailscreen::Frame;

// A message's list line as the list shows it, from column 2 of its row.
std::string shownLine(const Frame &f, int row) { return f.text(2, row, 76); }

// The width n counts bytes and must be at least s.size(): the subtraction is unsigned, so a longer
// text would ask for a huge run of blanks. pad("x", 49) adds 48 blanks.
std::string pad(const std::string &s, size_t n) { return s + std::string(n - s.size(), ' '); }

// The row of the list's selected line, or -1.
int selectedRow(const Frame &f) {
  // Rows 1 to 22 hold the list lines, between the column titles in row 0 and the folder name in
  // row 23. The selection is recognised by its colour in column 2, where the line text starts.
  for (int y = 1; y <= 22; y++)
    if (f.attr(2, y) == rootWindow.attributeTable[ATTR_LIST_SELECT])
      return y;
  return -1;
}

// The number of the letter the pager shows (folders::letter's subject), or
// 0 when the screen is not the pager on one of them.
int shownLetter(const Frame &f) {
  // The list shows these subjects without their "Re:", so searching for the whole header line
  // tells the pager from a list that names the same letter.
  for (int n = 1; n <= 9; n++)
    if (f.contains("Subject: Re: status report " + std::to_string(n)))
      return n;
  return 0;
}

// Base for tests that change how a message line is drawn. The format and the character mapping are
// static or global, so they are put back after each test, even one that an ASSERT ended early.
class ListLine : public mailscreen::MailHome {
protected:
  void TearDown() override {
    MailPickBox::messageFormat = 0;
    mapCharSet = 0;
    MailHome::TearDown();
  }
};

// Both layouts fill 76 columns. Format 1 has subject 49, separator, recipient 24, separator,
// status; format 0 has subject 55 and author 18 in the same frame. A long subject loses its middle
// and keeps its last nine characters (37 + "..." + 9 = 49, or 43 + 3 + 9 = 55), while a long
// recipient is simply cut at 24.
TEST_F(ListLine, TheArticleListsLineOrSubjectAndRecipient) {
  const std::string longSubject =
      "Minutes of the meeting on the budget for the coming year and the one after";
  struct Case {
    const char *what;
    int format;
    const char *subject;
    const char *to;
    const char *newsgroups;
    char status;
    std::string line;
    std::string articleLine; // with format 0
  } cases[] = {
      {"outgoing mail", 1, "lunch on Friday", "friend@example.org", nullptr, 'U',
       pad("lunch on Friday", 49) + "|" + pad("friend@example.org", 24) + "|U",
       pad("lunch on Friday", 55) + "|Ann Author        |U"},
      {"an article: the groups stand for the recipient", 1, "a question", nullptr,
       "comp.lang.c,comp.std.c", ' ',
       pad("a question", 49) + "|" + pad("comp.lang.c,comp.std.c", 24) + "| ",
       pad("a question", 55) + "|Ann Author        | "},
      {"To wins over Newsgroups", 1, "both", "someone@example.org", "comp.lang.c", 'A',
       pad("both", 49) + "|" + pad("someone@example.org", 24) + "|A",
       pad("both", 55) + "|Ann Author        |A"},
      {"neither", 1, "x", nullptr, nullptr, 'R', pad("x", 49) + "|" + pad("", 24) + "|R",
       pad("x", 55) + "|Ann Author        |R"},
      {"long texts are fitted and cut", 1, longSubject.c_str(),
       "a.very.long.recipient.name@example.org", nullptr, 'D',
       "Minutes of the meeting on the budget ...one after|a.very.long.recipient.na|D",
       "Minutes of the meeting on the budget for th...one after|Ann Author        |D"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Article *a = new Article;
    a->subject = Header(c.subject);
    a->author = Header("Ann Author");
    // A header the case leaves out stays null, so that the line is built as for a message without
    // it.
    a->to = c.to ? copyText(c.to) : nullptr;
    a->newsgroups = c.newsgroups ? copyText(c.newsgroups) : nullptr;
    a->status = c.status;
    a->threadFlags = Article::threadFirst | Article::firstSubject;
    Message m(a);
    char buf[FORMAT_BUFFER_SIZE];
    // The format is shared by all messages and read when the line is built, so it has to be set
    // before each call to format; the same message then gives both lines.
    MailPickBox::messageFormat = c.format;
    EXPECT_EQ(c.line, m.format(buf));
    // Checks the table itself: an expected line of another length would not match the 76 columns
    // that shownLine reads from a row.
    EXPECT_EQ(76u, c.line.size());
    // The article list's own line with format 0.
    MailPickBox::messageFormat = 0;
    EXPECT_EQ(c.articleLine, m.format(buf));
  }
}

// Of 40 extra columns the subject gets 40 * 2 / 3 = 26, rounded down, and the other column the
// remaining 14. Format 1 thus grows from 49 and 24 to 75 and 38, format 0 from 55 and 18 to 81 and
// 32.
TEST_F(ListLine, AWiderListGivesTwoThirdsOfItsExtraColumnsToTheSubject) {
  Article *a = new Article;
  a->subject = Header("lunch on Friday");
  a->author = Header("Ann Author");
  a->to = copyText("friend@example.org");
  a->status = 'U';
  a->threadFlags = Article::threadFirst | Article::firstSubject;
  Message m(a);
  char buf[FORMAT_BUFFER_SIZE];
  ArticleRef::extraColumns = 40;
  MailPickBox::messageFormat = 1;
  EXPECT_EQ(pad("lunch on Friday", 75) + "|" + pad("friend@example.org", 38) + "|U", m.format(buf));
  MailPickBox::messageFormat = 0;
  EXPECT_EQ(pad("lunch on Friday", 81) + "|" + pad("Ann Author", 32) + "|U", m.format(buf));
  // The fixture does not restore this static, so the test must. The checks above are EXPECTs,
  // which do not leave the test on a failure, so this line is reached.
  ArticleRef::extraColumns = 0;
}

TEST_F(ListLine, BothColumnsAreTranslatedForTheScreen) {
  Article *a = new Article;
  a->subject = Header("caf\xe9");
  a->to = copyText("J\xfcrgen");
  a->status = ' ';
  Message m(a);
  char buf[FORMAT_BUFFER_SIZE];
  MailPickBox::messageFormat = 1;
  mapCharSet = 1;
  // Translated from ISO 8859-1 into UTF-8, padded by characters.
  std::string line = m.format(buf);
  // Padding must count characters: the subject is 4 characters in 5 bytes and still gets 45 blanks
  // to fill 49 columns. The 58 bytes compared are 5 + 45 for the subject, 1 for the separator and
  // 7 for the name, whose second letter also takes two bytes.
  EXPECT_EQ("caf\xC3\xA9" + std::string(45, ' ') + "|J\xC3\xBCrgen", line.substr(0, 58));
  // Untranslated: code page 850's character for the byte (0xE9 U acute).
  mapCharSet = 0;
  line = m.format(buf);
  EXPECT_EQ("caf\xC3\x9A", line.substr(0, 5));
}

TEST_F(ListLine, MessagesAreEqualByTheirOffset) {
  // Article numbers are 0 for every mail message: finding a message must
  // not find the first one instead.
  write("work", {letter(1), letter(2), letter(3)});
  Folder f(user.mailDir, "work");
  curFolder = &f;
  Array messages(32, 0, 0);
  scanFolder(messages);
  ASSERT_EQ(3, messages.count());
  Object &second = messages[1];
  // Compares addresses, so that finding an equal message is not enough: it has to be this very
  // object.
  EXPECT_EQ(&second, &messages.findMember(second));
  // Removal looks the message up by the same equality. If the article numbers decided, letter 1
  // would go instead of letter 2. The reference is not used after this call.
  messages.remove(second);
  ASSERT_EQ(2, messages.count());
  EXPECT_STREQ("status report 1", static_cast<Message &>(messages[0]).article->subject.text());
  EXPECT_STREQ("status report 3", static_cast<Message &>(messages[1]).article->subject.text());
}

// Configured names match whole and without regard to case, while a file in the reply directory
// counts as outgoing although neither setting names it.
TEST_F(ListLine, OutgoingFoldersAreKnownByDirectoryOrConfiguredName) {
  replaceText(user.sentMail, "sent");
  replaceText(user.sentNews, "posted");
  struct Case {
    const char *what;
    bool replies;
    const char *name;
    int outgoing;
  } cases[] = {
      {"the sent-mail folder in another case", false, "SENT", 1},
      {"the sent-news folder", false, "Posted", 1},
      {"a reply working file", true, "mail", 1},
      {"any other folder", false, "INBOX", 0},
      {"a name that only begins like it", false, "sent-old", 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Folder f(c.replies ? user.replyDir : user.mailDir, c.name);
    EXPECT_EQ(c.outgoing, MailPickBox::isOutgoingFolder(&f));
  }
  // With no outgoing names configured, neither a folder nor a null pointer may count as outgoing;
  // the function has to accept null.
  replaceText(user.sentMail, nullptr);
  replaceText(user.sentNews, "");
  Folder none(user.mailDir, "");
  EXPECT_EQ(0, MailPickBox::isOutgoingFolder(&none));
  EXPECT_EQ(0, MailPickBox::isOutgoingFolder(nullptr));
}

// This is the status in memory. A scan turns the U of a folder file into a blank, as the sent
// folder's list below shows, so such a message does count as unread once loaded.
TEST_F(ListLine, UnreadIsBlankNewOrOld) {
  struct Case {
    char status;
    int unread;
  } cases[] = {{' ', 1}, {'N', 1}, {'O', 1}, {'R', 0}, {'A', 0}, {'D', 0}, {'U', 0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.status);
    Article a;
    a.status = c.status;
    EXPECT_EQ(c.unread, MailPickBox::isUnread(a));
  }
}

// Runs whole sessions. Every key must be queued before open, which returns when the list has
// closed and the folder is written; the screens are examined afterwards. Frame k is the screen as
// it stood when key k was read, counting from 0, so the effect of key k appears in frame k + 1.
class MessageList : public ListLine {
protected:
  // Opens the folder as the folder list does: its list, then its rewrite.
  void open(const std::string &name) {
    Folder f(user.mailDir, name.c_str());
    f.read();
    // Reading leaves curFolder pointing at the local folder, which ends with this function.
    curFolder = nullptr;
  }
};

TEST_F(MessageList, TheSentFolderShowsSubjectAndRecipient) {
  replaceText(user.sentMail, "sent");
  write("SENT", {message({"From: me@example.net (Me)", "To: friend@example.org",
                          "Subject: lunch on Friday", "X-Status: U"},
                         "See you.\n"),
                 message({"From: me@example.net (Me)", "Newsgroups: comp.lang.c,comp.std.c",
                          "Subject: a question", "X-Status: U"},
                         "Why?\n")});
  // A single Esc suffices: neither message is marked for deletion, so closing the list asks no
  // question.
  keys({KB_ESC});
  open("SENT");
  EXPECT_EQ(0u, keysLeft());
  const Frame &f = frame(0);
  EXPECT_EQ(" " + pad("Subject", 49) + " " + pad("To", 26) + " ", f.text(1, 0, 78));
  EXPECT_EQ(pad("lunch on Friday", 49) + "|" + pad("friend@example.org", 24) + "| ",
            shownLine(f, 1));
  // A message without a To header shows its newsgroups in that column. Its stored status U appears
  // as a blank.
  EXPECT_EQ(pad("a question", 49) + "|" + pad("comp.lang.c,comp.std.c", 24) + "| ",
            shownLine(f, 2));
  EXPECT_EQ(" SENT ", f.text(1, 23, 6));
  EXPECT_EQ(slot(ATTR_LIST_TITLE), f.attr(2, 23));
  EXPECT_NE(std::string::npos, f.row(24).find(" Space-Read  Del-Delete  Alt-M-Send mail"));
  EXPECT_EQ("F1-Help  Esc-Folder list", f.text(55, 24, 24));
}

TEST_F(MessageList, AnyOtherFolderShowsTheArticleListsLine) {
  write("work", {letter(1, "R"), letter(2)});
  keys({KB_ESC});
  open("work");
  const Frame &f = frame(0);
  EXPECT_EQ(" Subject", f.text(1, 0, 8));
  EXPECT_EQ("From", f.text(58, 0, 4));
  EXPECT_EQ(std::string("status report 1") + std::string(40, ' ') + "|Sender Number 1   |R",
            shownLine(f, 1));
  EXPECT_EQ(1, selectedRow(f));
}

TEST_F(MessageList, DelMarksAndMovesOnAndStaysOnTheLast) {
  write("work", {letter(1, "R"), letter(2, "O"), letter(3, "R")});
  // The keys are read in frames 0 to 4, so frame 1 follows the first Del and frame 3 the second.
  // The final n answers the purge question, which keeps both marked letters in the file with
  // status D.
  keys({KB_DEL, KB_END, KB_DEL, KB_ESC, 'n'});
  open("work");
  EXPECT_EQ(0u, keysLeft());
  const Frame &afterFirst = frame(1);
  EXPECT_EQ('D', shownLine(afterFirst, 1).back());
  EXPECT_EQ(2, selectedRow(afterFirst));
  const Frame &last = frame(3);
  EXPECT_EQ('D', shownLine(last, 3).back());
  EXPECT_EQ(3, selectedRow(last));
  EXPECT_EQ(records({letter(1, "D"), letter(2, "O"), letter(3, "D")}), read("work"));
}

TEST_F(MessageList, InsUndeletesAndAltOMovesTheMessage) {
  write("work", {letter(1, "D"), letter(2, "O")});
  // Ins clears the mark on letter 1 and moves down, so Alt-O acts on letter 2. The move copies
  // that letter to the other folder and marks the original, which the y at the end then purges;
  // letter 1 is written back with U.
  keys({KB_INS, KB_ALT_O});
  type("archive");
  keys({KB_ENTER, KB_ESC, 'y'});
  open("work");
  EXPECT_EQ(0u, keysLeft());
  EXPECT_EQ(records({letter(2, "O")}), read("archive"));
  EXPECT_EQ(records({letter(1, "U")}), read("work"));
}

TEST_F(MessageList, AMoveThatFailsKeepsTheMessage) {
  write("work", {letter(1, "O")});
  // The first Esc leaves the prompt and the second the list. No answer to a purge question is
  // queued, because a failed move must not mark the message.
  keys({KB_ALT_O, KB_ESC, KB_ESC}); // the prompt left with Esc
  open("work");
  EXPECT_EQ(0u, keysLeft());
  EXPECT_EQ(records({letter(1, "O")}), read("work"));
}

// The pager keys over a folder of five one-page letters; each row gives the
// keys after Enter on the first line, which letter the pager then shows (0:
// the pager was left for the list), and the statuses the folder is left
// with (blanks written as U, and R for every letter the pager showed).
TEST_F(MessageList, PagerKeysWalkTheList) {
  // Letters 1, 3 and 5 start unread, 2 and 4 read. With u, N, N, p the pager goes 1, 2, 3 and back
  // to 1, passing over letter 2. With five N keys it goes from 1 to 2, 3, 4 and 5, and the fifth
  // leaves it.
  struct Case {
    const char *what;
    std::vector<int> keys;
    int shown;
    std::vector<const char *> after;
  } cases[] = {
      {"N and P", {'N', 'N', 'P'}, 2, {"R", "R", "R", "R", "O"}},
      {"n skips what is read", {'n'}, 3, {"R", "R", "R", "R", "O"}},
      {"p goes back to an unread one", {'u', 'N', 'N', 'p'}, 1, {"R", "R", "R", "R", "O"}},
      {"p with none before leaves the pager", {'p'}, 0, {"R", "R", "U", "R", "O"}},
      {"d marks and goes on", {'d'}, 2, {"D", "R", "U", "R", "O"}},
      {"Del the same", {KB_DEL}, 2, {"D", "R", "U", "R", "O"}},
      {"u makes it unread and stays", {'u'}, 1, {"U", "R", "U", "R", "O"}},
      {"P on the first leaves the pager", {'P'}, 0, {"R", "R", "U", "R", "O"}},
      {"= leaves the pager", {'='}, 0, {"R", "R", "U", "R", "O"}},
      {"q leaves the pager", {'q'}, 0, {"R", "R", "U", "R", "O"}},
      {"N on the last leaves the pager",
       {KB_END, 'N', 'N', 'N', 'N', 'N'},
       0,
       {"R", "R", "R", "R", "R"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // The terminal goes on collecting frames from row to row; without this the frame numbers below
    // would point into an earlier case.
    console.terminal.frames.clear();
    write("work", {letter(1), letter(2, "R"), letter(3), letter(4, "R"), letter(5, "O")});
    keys({KB_ENTER});
    for (int k : c.keys)
      console.terminal.pushKey(k);
    // A look at the screen, then out through the pager (when still in it),
    // the list and the purge question.
    keys({KB_F10, KB_ESC});
    // Searching for a std::string compares the texts; a plain literal would compare pointers.
    const bool marked =
        std::find(c.after.begin(), c.after.end(), std::string("D")) != c.after.end();
    if (marked)
      keys({'n'});
    open("work");
    EXPECT_EQ(0u, keysLeft());
    // Enter is read in frame 0 and the case's keys in the frames after it, so this is the screen
    // when F10 is read. For one key that is frame 2.
    const Frame &f = frame(static_cast<int>(c.keys.size()) + 1);
    EXPECT_EQ(c.shown, shownLetter(f));
    if (c.shown) {
      EXPECT_TRUE(f.contains("--End of message--"));
    } else {
      EXPECT_EQ(" Subject", f.text(1, 0, 8));
    }
    std::vector<std::string> texts;
    for (size_t i = 0; i < c.after.size(); i++)
      texts.push_back(letter(static_cast<int>(i) + 1, c.after[i]));
    EXPECT_EQ(records(texts), read("work"));
  }
}

TEST_F(MessageList, SpaceAtTheEndOfTheLastUnreadMessageLeavesThePager) {
  write("work", {letter(1, "R"), letter(2), letter(3, "R")});
  // Space is read in frame 2 with the end of letter 2 on screen. Letters 1 and 3 are already read,
  // so there is nowhere to go on to, and Esc is read by the list in frame 3.
  keys({KB_DOWN, KB_ENTER, KB_SPACE, KB_ESC});
  open("work");
  EXPECT_EQ(0u, keysLeft());
  EXPECT_EQ(2, shownLetter(frame(2)));
  EXPECT_TRUE(frame(2).contains("--End of message--"));
  // Back in the list, on the message just read, which is now R.
  const Frame &list = frame(3);
  EXPECT_EQ(" Subject", list.text(1, 0, 8));
  EXPECT_EQ(2, selectedRow(list));
  EXPECT_EQ('R', shownLine(list, 2).back());
  EXPECT_EQ(records({letter(1, "R"), letter(2, "R"), letter(3, "R")}), read("work"));
}

TEST_F(MessageList, SpacePagesALongMessageThenGoesToTheNextUnread) {
  // Letter 1 takes three pages.
  write("work", {letter(1, "O", 3000), letter(2, "R"), letter(3)});
  // Each F10 gives a frame to examine after a Space: frame 2 shows page two, frame 4 page three,
  // and frame 6 letter 3, since letter 2 is already read. Letter 1 changes from O to R because its
  // end was reached.
  keys({KB_ENTER, KB_SPACE, KB_F10, KB_SPACE, KB_F10, KB_SPACE, KB_F10, KB_ESC});
  open("work");
  EXPECT_EQ(0u, keysLeft());
  EXPECT_TRUE(frame(1).contains("Subject: Re: status report 1"));
  EXPECT_TRUE(frame(1).contains("--More--("));
  EXPECT_FALSE(frame(2).contains("Subject: Re: status report 1")); // the second page
  EXPECT_TRUE(frame(2).contains("--More--("));
  EXPECT_TRUE(frame(4).contains("--End of message--"));
  EXPECT_EQ(3, shownLetter(frame(6)));
  EXPECT_EQ(records({letter(1, "R", 3000), letter(2, "R"), letter(3, "R")}), read("work"));
}

TEST_F(MessageList, EscInThePagerLeavesTheListToo) {
  write("work", {letter(1), letter(2)});
  // Letter 2 was never shown, so its blank status is written as U.
  keys({KB_ENTER, KB_ESC});
  open("work");
  EXPECT_EQ(0u, keysLeft()); // no key for the list: it closed with the pager
  EXPECT_EQ(records({letter(1, "R"), letter(2, "U")}), read("work"));
}

TEST_F(MessageList, OInThePagerMovesTheMessageWithItsStatus) {
  // A long message stays O: its end is not shown.
  write("work", {letter(1, "O", 3000), letter(2)});
  keys({KB_ENTER, 'o'});
  type("archive");
  keys({KB_ENTER, KB_F10, KB_ESC, 'n'});
  open("work");
  EXPECT_EQ(0u, keysLeft());
  // Counted from the end, n is frame -1, Esc -2 and F10 -3, so this is the screen right after the
  // move. The copy keeps O, while the original is marked D and stays because the question is
  // answered with n.
  EXPECT_EQ(1, shownLetter(frame(-3))); // the pager stays on the message
  EXPECT_EQ(records({letter(1, "O", 3000)}), read("archive"));
  EXPECT_EQ(records({letter(1, "D", 3000), letter(2, "U")}), read("work"));
}

TEST_F(MessageList, SavesInThePagerSayWhereTheyWentUntilTheNextKey) {
  write("work", {letter(1), letter(2)});
  user.homeDir = home.path().c_str();
  saveFileName[0] = '\0';
  // s to a file under the home directory, then o to a folder.
  keys({KB_ENTER, 's'});
  type("~/saved.txt");
  keys({KB_ENTER, KB_F10, 'o'});
  type("kept");
  keys({KB_ENTER, KB_F10, KB_ESC, 'n'});
  open("work");
  user.homeDir = nullptr;
  EXPECT_EQ(0u, keysLeft());
  // The file receives the bare message text, without the length field that a folder stores before
  // each one.
  EXPECT_EQ(letter(1), folders::readFile(home.file("saved.txt")));
  // Enter, s and the Enter that ends the prompt are three keys, and the typed name adds 11, one
  // frame for each character. Frame 14 is therefore the screen when F10 is read, with the notice
  // still shown; F10 removes it, so frame 15 has the hints again.
  const std::size_t saved = 3 + std::string("~/saved.txt").size();
  EXPECT_EQ(" Saved to " + home.file("saved.txt"), frame(static_cast<int>(saved)).row(24));
  EXPECT_NE(std::string::npos, frame(static_cast<int>(saved) + 1).row(24).find("Space-Next page"));
  EXPECT_EQ(" Saved to " + path("kept"), frame(-3).row(24));
  EXPECT_NE(std::string::npos, frame(-2).row(24).find("Space-Next page"));
}

TEST_F(MessageList, HiddenHeadersAndRotationToggle) {
  // The hidden header is a global setting, so it is cleared again as soon as the session is over,
  // before the checks.
  pagerSettings.setHide("X-Status");
  write("work", {message({"From: a@b (Ann)", "Subject: Uryyb", "X-Status: R"}, "Uryyb jbeyq\n")});
  keys({KB_ENTER, 'x', 'x', 'v', KB_ESC});
  open("work");
  pagerSettings.clearHide();
  EXPECT_EQ(0u, keysLeft());
  // Frame 1 is the message as opened, frame 2 after the first x, frame 3 after the second x has
  // undone the rotation, and frame 4 after v has brought the hidden header back.
  EXPECT_TRUE(frame(1).contains("Uryyb jbeyq"));
  EXPECT_FALSE(frame(1).contains("X-Status: R"));
  EXPECT_TRUE(frame(2).contains("Hello world"));
  EXPECT_TRUE(frame(3).contains("Uryyb jbeyq"));
  EXPECT_TRUE(frame(4).contains("X-Status: R"));
}

TEST_F(MessageList, AMessageThatCannotBeOpenedLeavesThePagerEmpty) {
  write("work", {letter(1), letter(2)});
  Folder f(user.mailDir, "work");
  curFolder = &f;
  Array messages(32, 0, 0);
  scanFolder(messages);
  // The offset is spoilt after the scan, which is why this test scans and runs the list itself
  // instead of calling open. No rewrite follows, so the bad offset is used for reading alone.
  static_cast<Message &>(messages[0]).article->offset = 1 << 30; // beyond the file
  // The second Enter dismisses the error window, Space moves from the empty pager to letter 2, F10
  // gives a frame to examine, q returns to the list and Esc closes it.
  keys({KB_ENTER, KB_ENTER, KB_SPACE, KB_F10, 'q', KB_ESC});
  {
    MailPickBox box(messages);
    box.ask();
  }
  EXPECT_EQ(0u, keysLeft());
  EXPECT_TRUE(frame(1).contains(": read error") || frame(1).contains(": seek error"));
  EXPECT_EQ(0, shownLetter(frame(2))); // the pager holds nothing
  EXPECT_EQ(2, shownLetter(frame(3))); // Space went on
  curFolder = nullptr;
}

} // namespace
