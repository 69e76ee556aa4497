// The article pager on the fake terminal: what each page shows and in which
// colours, wrapping and scrolling through the line index, hidden headers,
// the status and end lines with their marks, and the class-wide settings.
#include "news/artbox.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/config.h"
#include "core/misc.h"
#include "core/settings.h"
#include "mail/folder.h"
#include "news/charset.h"
#include "news/partpick.h"
#include "newsdb/article.h"
#include "newsdb/group.h"
#include "platform/cp850.h"
#include "platform/keys.h"
#include "state/newsuser.h"
#include "state/usrgroup.h"
#include "support/fake_screen.h"
#include "support/file_modes.h"

namespace {

// Text put before and after the message in its file: the pager must show
// neither (a day file or a folder holds other messages around it).
const char BEFORE[] = "Subject: the message before\n\nnot this\n";
// This text follows the message with no newline of its own, so a read one byte too far shows up. A
// message ending in "last words" would end in "last wordsN" or longer. It also looks like a header
// line, which a scan for continuations or hidden headers past the end would pick up.
const char AFTER[] = "Newsgroups: leaked\nSubject: the message after\n\nnor this\n";

// The class-wide settings back to the built-in ones, the current values
// cleared: every test starts like a fresh process.
void resetPager() {
  // The settings must be replaced before applySettings, which carries them over into the static
  // tables of ArticleBox. In the other order the tables would keep what the previous test had
  // configured.
  pagerSettings = PagerSettings();
  ArticleBox::applySettings(pagerSettings);
  curGroup = nullptr;
  curArticle = nullptr;
  curFolderChanged = 0;
  mapCharSet = 0;
}

// The count must not be negative: the cast to std::size_t would turn -1 into an enormous length.
std::string repeat(char c, int n) { return std::string(static_cast<std::size_t>(n), c); }

// The member order matters: box is declared after screen, so it is destroyed first, while the fake
// terminal it was drawn on still exists. Tests call pager() before show(), because show() uses box
// without checking it.
class PagerTest : public ::testing::Test {
protected:
  PagerTest() { resetPager(); }
  // This body runs after the test's local variables are gone but before box and screen are
  // destroyed. Tests point curGroup and curArticle at locals, so clearing them here means the box
  // is torn down with null pointers and not dangling ones.
  ~PagerTest() override { resetPager(); }

  // A pager over the top left of the screen, width by height.
  ArticleBox &pager(int height, int width = 80) {
    // Building an ArticleBox applies pagerSettings to the class-wide tables. Changes to
    // pagerSettings therefore go before pager(), while direct calls such as ArticleBox::setHide go
    // after it, or the constructor would undo them. On a second call the new box is built before
    // the old one is deleted.
    box.reset(new ArticleBox(rootWindow, 0, 0, width, height));
    box->show();
    return *box;
  }

  // Opens text (with BEFORE and AFTER around it in the file) and draws the
  // first page.
  void show(const std::string &text, int more = 0) { show(text, text.size(), more); }
  // The type of the second argument picks the overload: an int is the number of further articles
  // in the thread, a std::size_t is the message length. A length below text.size() leaves the rest
  // of the text in the file behind the message's end. The function returns void because the ASSERT
  // macros need that, and a failed one leaves only this function, not the calling test.
  void show(const std::string &text, std::size_t length, int more = 0) {
    std::string bytes = BEFORE + text + AFTER;
    std::FILE *f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
    // Anywhere but the message: open must not depend on it.
    std::fseek(f, 3, SEEK_SET);
    // sizeof counts the terminating zero byte, so one is taken off to get the offset of the
    // message's first byte: 39 - 1 = 38.
    box->open(f, static_cast<long>(sizeof BEFORE - 1), static_cast<long>(length), more);
    box->first();
  }

  // The window's rows as text, trailing blanks removed.
  std::vector<std::string> rows() const {
    // The result has one entry per window row, with the status or end line among them, so its size
    // equals the height and expected lists must be padded to it. Screen row y can stand for window
    // row y only because pager() puts the box at the top left corner.
    std::vector<std::string> r;
    for (int y = 0; y < box->height(); y++)
      r.push_back(screenRow(y));
    return r;
  }

  FakeScreen screen;
  std::unique_ptr<ArticleBox> box;
};

// ---- What the first page shows

TEST_F(PagerTest, FirstPages) {
  // Eighty lines of 49 letters and a newline make 80 * 50 = 4000 bytes. Twenty text rows cover 20
  // * 50 = 1000 of them, hence 25%. The letter changes from line to line, so a skipped or doubled
  // row is noticed.
  const std::string quarter = [] {
    std::string s;
    for (int i = 0; i < 80; i++)
      s += repeat('a' + i % 26, 49) + "\n"; // 4000 bytes
    return s;
  }();
  // The percentage is the offset of the first row not yet shown over the message length, rounded
  // down. "A\nB\nC\n" is 6 of 12 bytes, so 50%; one 50-byte line before 8000 more is 50 of 8050,
  // which reads 00. Tabs go to the next multiple of 8 counted from 0: "From:" ends at 5 and its
  // value starts at 8, "Subject:" ends at 8 and its value starts at 16. After 76 letters the tab
  // reaches 80, the width, so the text goes on in the next row.
  struct Case {
    const char *name;
    std::string text;
    // Names to hide, in any mixture of cases: "PATH" takes away "Path: a!b". A name works as a
    // prefix, so "X-" covers X-Mailer and X-Face but not Xref.
    std::vector<const char *> hide;
    int height;
    int showAll, rot;
    // Expected rows of the window, from the top; rows after them are empty.
    std::vector<std::string> rows;
  } cases[] = {
      {"one page: the end line on the last row",
       "Subject: s\n\none\ntwo\nthree\n",
       {},
       6,
       0,
       0,
       {"Subject: s", "", "one", "two", "three", "--End of message--"}},
      {"a short page ends with the end line and clears the rest",
       "Subject: s\n\nbody\n",
       {},
       6,
       0,
       0,
       {"Subject: s", "", "body", "--End of message--", "", ""}},
      {"a longer message shows how far the page got",
       "A\nB\nC\nD\nE\nF\n",
       {},
       4,
       0,
       0,
       {"A", "B", "C", "--More--(50%)"}},
      {"the share of the text before the next row: 1000 of 4000 bytes",
       quarter,
       {},
       21,
       0,
       0,
       {repeat('a', 49), repeat('b', 49), repeat('c', 49), repeat('d', 49), repeat('e', 49),
        repeat('f', 49), repeat('g', 49), repeat('h', 49), repeat('i', 49), repeat('j', 49),
        repeat('k', 49), repeat('l', 49), repeat('m', 49), repeat('n', 49), repeat('o', 49),
        repeat('p', 49), repeat('q', 49), repeat('r', 49), repeat('s', 49), repeat('t', 49),
        "--More--(25%)"}},
      {"less than one percent reads 00",
       repeat('x', 49) + "\n" + quarter + quarter,
       {},
       2,
       0,
       0,
       {repeat('x', 49), "--More--(00%)"}},
      {"an empty message", "", {}, 4, 0, 0, {"--End of message--"}},
      {"a blank after the name keeps the value next to it",
       "From: Joe\nSubject:   spaced\n\n",
       {},
       5,
       0,
       0,
       {"From: Joe", "Subject:   spaced", "", "--End of message--"}},
      {"a tab after the name: values at columns 9 and 17",
       "From:\tJoe\nSubject:\tHi\nOrganisation:\tX\nX:\t\tY\n\n",
       {},
       7,
       0,
       0,
       {"From:   Joe", "Subject:        Hi", "Organisation:   X", "X:              Y", "",
        "--End of message--"}},
      {"tab stops every 8 columns in the body",
       "\n12345\tX\n\tY\na\tb\tc\n",
       {},
       6,
       0,
       0,
       {"", "12345   X", "        Y", "a       b       c", "--End of message--"}},
      {"a tab in the last stop fills the row; the text goes on below",
       "\n" + repeat('t', 76) + "\tZ\n",
       {},
       5,
       0,
       0,
       {"", repeat('t', 76), "Z", "--End of message--"}},
      {"a line of exactly the width takes one row",
       "\n" + repeat('w', 80) + "\nnext\n",
       {},
       5,
       0,
       0,
       {"", repeat('w', 80), "next", "--End of message--"}},
      {"a 200-character line takes three rows",
       "\n" + repeat('1', 80) + repeat('2', 80) + repeat('3', 40) + "\nafter\n",
       {},
       7,
       0,
       0,
       {"", repeat('1', 80), repeat('2', 80), repeat('3', 40), "after", "--End of message--"}},
      {"Newsgroups naming one group is hidden",
       "Newsgroups: comp.lang.c\nSubject: s\n\nb\n",
       {"Newsgroups"},
       6,
       0,
       0,
       {"Subject: s", "", "b", "--End of message--"}},
      {"Newsgroups of a cross-posted article is shown",
       "Newsgroups: comp.lang.c,comp.std.c\nSubject: s\n\nb\n",
       {"Newsgroups"},
       6,
       0,
       0,
       {"Newsgroups: comp.lang.c,comp.std.c", "Subject: s", "", "b", "--End of message--"}},
      {"a hidden header goes with all its continuation lines",
       "Path: a!b\nReferences: <1@x>\n <2@x>\n\t<3@x>\nSubject: s\n\nb\n",
       {"references", "PATH"},
       7,
       0,
       0,
       {"Subject: s", "", "b", "--End of message--"}},
      {"showing all headers shows them with their continuations",
       "Path: a!b\nReferences: <1@x>\n <2@x>\n\t<3@x>\nSubject: s\n\nb\n",
       {"references", "PATH"},
       9,
       1,
       0,
       {"Path: a!b", "References: <1@x>", " <2@x>", "        <3@x>", "Subject: s", "", "b",
        "--End of message--"}},
      {"a hidden name hides every header it begins",
       "X-Mailer: m\nX-Face: f\nXref: x\n\nb\n",
       {"X-"},
       6,
       0,
       0,
       {"Xref: x", "", "b", "--End of message--"}},
      {"rot-13 turns letters only, in values and the body",
       "Subject: Uryyb\n\nUryyb, jbeyq! 123 <>\n",
       {},
       5,
       0,
       13,
       {"Subject: Hello", "", "Hello, world! 123 <>", "--End of message--"}},
      {"a carriage return shows as a blank",
       "\nab\r\n",
       {},
       3,
       0,
       0,
       {"", "ab", "--End of message--"}},
      {"a message that opens with the empty line has no header",
       "\nNewsgroups: not a header\n\nagain\n",
       {"Newsgroups"},
       6,
       0,
       0,
       {"", "Newsgroups: not a header", "", "again", "--End of message--"}},
      {"a name too long for its row wraps with its line",
       repeat('N', 78) + "\tvalue\n\n",
       {},
       5,
       0,
       0,
       {repeat('N', 78), "value", "", "--End of message--"}},
  };
  // The steps of show() are written out here because rot has to be set between open and first.
  // Open sets rot back to 0, and first draws the page, so an earlier or a later assignment would
  // not reach the rows being compared.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ArticleBox &b = pager(c.height);
    // The new box has just loaded its hide list from the settings; emptying it leaves exactly the
    // names of this case.
    ArticleBox::clearHide();
    for (const char *name : c.hide)
      ArticleBox::setHide(name);
    // Unlike rot, this flag may be set before open, which leaves it alone.
    b.showAllHeaders = static_cast<unsigned char>(c.showAll);
    std::FILE *f = std::tmpfile();
    std::string bytes = BEFORE + c.text + AFTER;
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
    b.open(f, static_cast<long>(sizeof BEFORE - 1), static_cast<long>(c.text.size()), 0);
    b.rot = static_cast<unsigned char>(c.rot);
    b.first();
    std::vector<std::string> expected = c.rows;
    // Padding with empty strings up to the height turns the rows below the end line into part of
    // the check, so text left there from an earlier page fails the comparison.
    expected.resize(static_cast<std::size_t>(c.height));
    EXPECT_EQ(rows(), expected);
    EXPECT_TRUE(b.invariantsHold());
  }
}

// The two view options differ in lifetime: rot belongs to one message and is cleared by open,
// showAllHeaders belongs to the box and carries over. The row still reads "Uryyb", which shows
// that the old rotation did not reach the first page either.
TEST_F(PagerTest, OpenClearsRotButShowAllHeadersStays) {
  pager(5);
  box->rot = 13;
  box->showAllHeaders = 1;
  show("Subject: Uryyb\n\n");
  EXPECT_EQ(box->rot, 0);
  EXPECT_EQ(box->showAllHeaders, 1);
  EXPECT_EQ(rows()[0], "Subject: Uryyb");
}

TEST_F(PagerTest, WithNoMessageOpenNothingIsDrawn) {
  pager(5);
  // Whole cells are compared here and not just row texts, so a change of colour alone would be
  // caught as well.
  const std::vector<Cell> before = screenCells();
  box->first();
  box->down();
  box->pageDown();
  box->up();
  box->pageUp();
  box->showPage();
  EXPECT_TRUE(screenCells() == before);
  show("Subject: s\n\n");
  // Closing drops the file but does not wipe the window: the last page stays on the screen, and a
  // later move must neither read nor draw.
  box->close();
  EXPECT_EQ(box->file, nullptr);
  const std::vector<Cell> shown = screenCells();
  box->pageDown();
  EXPECT_TRUE(screenCells() == shown);
}

// ---- The message's end

TEST_F(PagerTest, NothingPastTheEndIsRead) {
  // The lengths are counted by hand. "Subject: s\n\n" is 12 bytes, so 22 ends after "last words"
  // and 16 after "half". 81 is the empty line plus one full row of 80, after which no blank row
  // may follow. "Subject: s\n" is 11 bytes, so 21 ends with the whole Path line, 16 in the middle
  // of it after "Path:", and 24 three bytes into its continuation.
  struct Case {
    const char *name;
    std::string text;
    std::size_t length; // of the message; the file goes on with the rest
    std::vector<std::string> rows;
  } cases[] = {
      {"the last line has no newline",
       "Subject: s\n\nlast words",
       22,
       {"Subject: s", "", "last words", "--End of message--"}},
      {"the end cuts a line in two",
       "Subject: s\n\nhalf way\n",
       16,
       {"Subject: s", "", "half", "--End of message--"}},
      {"the end cuts a wrapped line at the edge",
       "\n" + repeat('e', 100) + "\n",
       81,
       {"", repeat('e', 80), "--End of message--"}},
      {"the last line is a hidden header",
       "Subject: s\nPath: a!b\n",
       21,
       {"Subject: s", "--End of message--"}},
      {"the end cuts a hidden header's continuation",
       "Subject: s\nPath: a!b\n c!d\n",
       24,
       {"Subject: s", "--End of message--"}},
      {"the end cuts a hidden header",
       "Subject: s\nPath: a!b\n",
       16,
       {"Subject: s", "--End of message--"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    pager(6);
    // This comes after pager(), because the constructor reloads the hide list from the settings.
    // The name matters to the last three cases, where the end of the message falls on or inside a
    // header that is being skipped.
    ArticleBox::setHide("Path");
    show(c.text, c.length);
    std::vector<std::string> expected = c.rows;
    expected.resize(6);
    EXPECT_EQ(rows(), expected);
    EXPECT_EQ(box->atEnd, 1);
    EXPECT_TRUE(box->invariantsHold());
  }
}

// Five text rows hold the five lines exactly, so the first page is already the last. Once atEnd is
// set, down() stays where it is even though rows remain below the top one, and a page move of five
// rows would leave the message.
TEST_F(PagerTest, AOnePageMessageDoesNotScroll) {
  pager(6);
  show("Subject: s\n\none\ntwo\nthree\n");
  ASSERT_EQ(box->atEnd, 1);
  std::vector<std::string> before = rows();
  box->down();
  EXPECT_EQ(box->topLine, 0);
  EXPECT_EQ(rows(), before);
  box->up();
  EXPECT_EQ(box->topLine, 0);
  box->pageDown();
  EXPECT_EQ(box->topLine, 0);
  EXPECT_EQ(rows(), before);
}

TEST_F(PagerTest, ALongLastLineAcrossThePageEndIsNotTheEnd) {
  // The page fills in the middle of the message's last line: the rest of
  // the line is still to come, so the page says More and marks nothing.
  Group g("comp.lang.c", "comp.lang.c", 0, 0);
  // The group and the article are locals that the globals point to, so both must live until the
  // last drawing call of the test.
  UserGroup group(g, 1, 10);
  group.unreadCount = 3;
  Article a;
  a.number = 2;
  curGroup = &group;
  curArticle = &a;
  pager(4);
  // The message has 1 + 170 + 1 = 172 bytes. The three text rows take the empty line and two full
  // rows, so the next row starts at offset 161, and 161 of 172 is 93%.
  show("\n" + repeat('x', 80) + repeat('y', 80) + repeat('z', 10) + "\n");
  EXPECT_EQ(rows(),
            (std::vector<std::string>{"", repeat('x', 80), repeat('y', 80), "--More--(93%)"}));
  EXPECT_EQ(box->atEnd, 0);
  EXPECT_EQ(group.read(2), 0);
  // Three rows further only the ten z are left. This page reaches the end, so drawing it marks
  // article 2 and the count in the end line drops from 3 to 2.
  box->pageDown();
  EXPECT_EQ(rows(),
            (std::vector<std::string>{repeat('z', 10), "--End of article--(2 unread)", "", ""}));
  EXPECT_EQ(group.read(2), 1);
}

// ---- Scrolling through the index

TEST_F(PagerTest, ScrollingThroughALongLineAndBackShowsTheSameRows) {
  pager(4); // three text rows
  // The message makes six rows: the subject, the empty line, three pieces of the long line and
  // "after". With three text rows the last top is 6 - 3 = 3. At top 2 the next row starts at 12 +
  // 201 = 213 of 219 bytes, which gives the 97% below.
  show("Subject: s\n\n" + repeat('1', 80) + repeat('2', 80) + repeat('3', 40) + "\nafter\n");
  std::vector<std::vector<std::string>> down;
  down.push_back(rows());
  while (!box->atEnd) {
    box->down();
    down.push_back(rows());
    ASSERT_TRUE(box->invariantsHold());
  }
  ASSERT_EQ(down.size(), 4u); // tops 0 to 3: the last page ends with "after"
  EXPECT_EQ(down[2], (std::vector<std::string>{repeat('1', 80), repeat('2', 80), repeat('3', 40),
                                               "--More--(97%)"}));
  EXPECT_EQ(down[3], (std::vector<std::string>{repeat('2', 80), repeat('3', 40), "after",
                                               "--End of message--"}));
  // Going back must reproduce the pages recorded on the way down, row for row. That holds only if
  // the remembered row starts inside the long line are the same ones its first layout produced.
  for (int top = 2; top >= 0; top--) {
    box->up();
    EXPECT_EQ(box->topLine, top);
    EXPECT_EQ(rows(), down[static_cast<std::size_t>(top)]);
  }
  // A page that starts inside the line colours it as body.
  box->down();
  box->down();
  box->down();
  // The top is now row 3, the second piece of the long line. A page drawn from there begins
  // without having seen the empty line that ends the header, yet it must still use the body colour
  // across the whole row.
  EXPECT_TRUE(screenAttrs(0, 0, 80, ArticleBox::bodyAttr));
}

TEST_F(PagerTest, AWrappedHeaderRedrawnFromItsMiddleIsNotTakenForAHiddenOne) {
  // The second row of the Subject line begins with a word that is also a
  // hidden header's name.
  pager(4);
  ArticleBox::setHide("Lines");
  // "Subject: " is 9 characters and 71 more fill the row of 80, so the second row begins exactly
  // with "Lines". Taken for the start of a line, it would match the hidden name and vanish.
  const std::string subject = "Subject: " + repeat('s', 71) + "Lines of text";
  show(subject + "\nLines: 3\nFrom: f\n\nbody\n");
  std::vector<std::string> first = rows();
  // The last element is compared with itself: the percentage in the status line is not what this
  // test is about. "Lines: 3" is a real header line and is missing here, unlike the wrapped piece
  // of the subject.
  EXPECT_EQ(first, (std::vector<std::string>{subject.substr(0, 80), "Lines of text", "From: f",
                                             first[3]}));
  box->down();
  EXPECT_EQ(rows()[0], "Lines of text");
  EXPECT_EQ(rows()[1], "From: f");
  box->up();
  EXPECT_EQ(rows(), first);
  EXPECT_TRUE(box->invariantsHold());
}

TEST_F(PagerTest, PageMovesKeepContextLines) {
  // Ten one-row lines on pages of four text rows.
  std::string text;
  for (int i = 0; i < 10; i++)
    text += "L" + std::to_string(i) + "\n";
  // The step is the number of text rows less the context lines, but at least 1, so that paging
  // moves on even when the context is as large as the page. A negative context counts as 0. With
  // four text rows, context 3 gives 4 - 3 = 1, 9 also gives 1, and -2 gives 4.
  struct Case {
    int context;
    int step; // rows a page move goes
  } cases[] = {{0, 4}, {1, 3}, {3, 1}, {4, 1}, {9, 1}, {-2, 4}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.context);
    // The value is set before the box is made, because the constructor is what copies it to the
    // class.
    pagerSettings.pageContextLines = c.context;
    pager(5);
    show(text);
    EXPECT_EQ(box->pageStep(), c.step);
    box->pageDown();
    EXPECT_EQ(box->topLine, c.step);
    EXPECT_EQ(rows()[0], "L" + std::to_string(c.step));
    box->pageUp();
    EXPECT_EQ(box->topLine, 0);
    // Paging on always reaches the end; there a page move goes on only while
    // its step stays inside the message, and every page shows the end line.
    for (int i = 0; i < 20 && !box->atEnd; i++)
      box->pageDown();
    ASSERT_EQ(box->atEnd, 1);
    // With context 1 the tops run 0, 3, 6 and then 9: at 6 the end is visible, but 9 is still one
    // of the ten rows, so one more move is made. From 9 the next top would be 12, outside the
    // message, and the box stays. The fixed limit of 20 rounds ends the loop even if the top went
    // on changing.
    for (int i = 0; i < 20; i++) {
      const int top = box->topLine;
      box->pageDown();
      // rowCount is the number of text rows on the page, which makes it the row index of the end
      // line as well.
      EXPECT_EQ(rows()[box->rowCount], "--End of message--");
      if (box->topLine == top)
        break;
      EXPECT_EQ(box->topLine, top + c.step);
    }
    EXPECT_GE(box->topLine + c.step, box->maxLine);
    EXPECT_TRUE(box->invariantsHold());
  }
}

TEST_F(PagerTest, TheLineIndexGrowsForLongMessages) {
  std::string text = "Subject: many\n\n";
  for (int i = 0; i < 1000; i++)
    text += "line " + std::to_string(i) + "\n";
  pager(25);
  show(text);
  int pages = 1;
  while (!box->atEnd) {
    box->pageDown();
    pages++;
    ASSERT_TRUE(box->invariantsHold());
  }
  EXPECT_EQ(pages, 42); // 1002 rows, 24 a page
  EXPECT_GT(box->lineIndexSize, 1002);
  EXPECT_EQ(rows()[0], "line 982");
  EXPECT_EQ(rows()[18], "--End of message--");
  while (box->topLine > 0)
    box->pageUp();
  EXPECT_EQ(rows()[0], "Subject: many");
}

TEST(PagerLongLines, LinesLongerThanTheBuffer) {
  // On a screen 250 columns wide a page holds 6000 characters, more than one
  // read of a line: rows are built across the pieces. A hidden header that
  // long goes whole, and the header after it is shown.
  FakeScreen wide(250, 25);
  // There is no fixture here, since the test needs a wider terminal than the one PagerTest brings.
  // The reset is therefore called by hand, at the start and again at the end.
  resetPager();
  // The name goes into pagerSettings and not straight into ArticleBox, because the box built
  // further down loads its hide list from there.
  pagerSettings.setHide("References");
  // This is the list of rows the pager should lay out, without the hidden References header: 2
  // rows, then 40 for the long line of 10000 characters, then "end", which makes 43.
  std::vector<std::string> model = {"Subject: s", ""};
  std::string longLine;
  for (int r = 0; r < 40; r++) {
    model.push_back(repeat(static_cast<char>('a' + r % 26), 250));
    longLine += model.back();
  }
  model.push_back("end");
  const std::string text =
      "References: " + repeat('r', 5000) + "\nSubject: s\n\n" + longLine + "\nend\n";
  std::FILE *f = std::tmpfile();
  ASSERT_EQ(std::fwrite(text.data(), 1, text.size(), f), text.size());
  ArticleBox box(rootWindow, 0, 0, 250, 25);
  box.show();
  box.open(f, 0, static_cast<long>(text.size()), 0);
  box.first();
  // Every page, one row at a time down and back up, shows the model's rows.
  auto check = [&] {
    // Row y of the page is row topLine + y of the model. A failed ASSERT inside the lambda ends
    // only this call, not the test, so the message carries the top to tell the pages apart.
    for (int y = 0; y < box.rowCount; y++)
      ASSERT_EQ(screenRow(y), model[static_cast<std::size_t>(box.topLine + y)])
          << "top " << box.topLine;
    ASSERT_TRUE(box.invariantsHold());
  };
  check();
  while (!box.atEnd) {
    box.down();
    check();
  }
  // 43 rows less the 24 text rows of a page give the last top, 19. Here maxLine counts the rows of
  // the whole message, the hidden header left out.
  EXPECT_EQ(box.topLine, 19);
  EXPECT_EQ(box.maxLine, 43);
  EXPECT_EQ(screenRow(24), "--End of message--");
  while (box.topLine > 0) {
    box.up();
    check();
  }
  box.close();
  resetPager();
}

// ---- Colours

TEST_F(PagerTest, HeaderAndBodyColours) {
  pager(10);
  show("From: Joe\nSubject: s\nOrganization: o\n y\nX-No-Blank\n\nplain\n> quoted\nBob> said\n");
  // Nine text lines and the end line fill the ten rows. Only the value of From or Subject has its
  // own colour: in "From: Joe" columns 6 to 8 are 0x09, while the name, the blank after it and the
  // rest of the row are 0x03. Body and quoted rows keep their colour up to column 79. The end line
  // is 18 characters long, so 0x20 stops at column 17 and the body colour follows.
  struct Cell {
    int x, y;
    unsigned char attr;
  } cells[] = {
      {0, 0, 0x03}, {4, 0, 0x03},  {5, 0, 0x03},  {6, 0, 0x09},  {8, 0, 0x09}, // From
      {9, 0, 0x03},                                                            // after the value
      {0, 1, 0x03}, {9, 1, 0x07},                                              // Subject
      {0, 2, 0x03}, {14, 2, 0x03},                                             // others
      {0, 3, 0x03}, {1, 3, 0x03},                                              // continuation
      {0, 4, 0x03},                                                            // no blank
      {0, 5, 0x02}, {0, 6, 0x02},  {0, 7, 0x06},  {79, 7, 0x06}, {0, 8, 0x06},
      {0, 9, 0x20}, {17, 9, 0x20}, {18, 9, 0x02}, {79, 9, 0x02},
  };
  for (const Cell &c : cells) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
    EXPECT_EQ(screenAttr(c.x, c.y), c.attr);
  }
  // The cursor rests just behind the end line, in the first column after its 18 characters.
  EXPECT_EQ(consoleCursorX(), 18);
  EXPECT_EQ(consoleCursorY(), 9);
}

TEST_F(PagerTest, TheConfigurationSetsThePager) {
  const char *lines[] = {
      "hide Path X-",
      "color header-Organization white blue",
      "color header-from yellow black",
      "color header lightgray black",
      "color body white black",
      "color quoted lightcyan black",
      "color more black cyan",
      "next-screen-context-lines 2",
  };
  ConfigTarget target;
  // The parser writes into the global settings through this pointer. The static tables of
  // ArticleBox do not change until pager() builds a box.
  target.pager = &pagerSettings;
  for (const char *l : lines) {
    // Each line is copied into a string so that the parser is handed a writable buffer, which a
    // string literal is not.
    std::string line = l;
    ASSERT_EQ(readConfigLine(&line[0], target), 1) << l;
  }
  pager(8);
  show("Path: a\nX-A: b\nFrom: f\nOrganization: o\n\nbody\n> q\n");
  EXPECT_EQ(ArticleBox::pageContextLines, 2);
  EXPECT_EQ(rows()[0], "From: f");
  // In these bytes the low four bits are the foreground and the high four the background:
  // lightgray on black is 0x07, white on blue 0x1F, black on cyan 0x30. The general "color header"
  // line comes after the one for From and still leaves From's yellow, 0x0E, in place.
  EXPECT_EQ(screenAttr(0, 0), 0x07);
  EXPECT_EQ(screenAttr(6, 0), 0x0E);
  EXPECT_EQ(screenAttr(14, 1), 0x1F);
  EXPECT_EQ(screenAttr(0, 3), 0x0F);
  EXPECT_EQ(screenAttr(0, 4), 0x0B);
  EXPECT_EQ(screenAttr(0, 5), 0x30);
  EXPECT_EQ(screenAttr(30, 5), 0x0F);
  // A pager made later applies the configuration afresh, not on top of
  // what was set since.
  ArticleBox::setHeaderAttr("Subject", 0x01);
  ArticleBox::setHeaderAttr("Date", 0x01);
  ArticleBox::setHide("Newsgroups");
  // This box is built only for what its constructor does to the class-wide tables; it is not shown
  // or given a message. The entry added for Date and the hidden Newsgroups must disappear, and
  // Subject must lose its 0x01.
  ArticleBox other(rootWindow, 0, 0, 80, 5);
  EXPECT_EQ(ArticleBox::getHeaderAttr("Subject: x"), 0x07);
  EXPECT_EQ(ArticleBox::getHeaderAttr("Date: x"), 0x07);
  EXPECT_EQ(ArticleBox::getHeaderAttr("organization: x"), 0x1F);
  EXPECT_EQ(ArticleBox::isHidden("X-B: y"), 1);
  EXPECT_EQ(ArticleBox::isHidden("Newsgroups: a"), 0);
}

TEST_F(PagerTest, CodePage850AndControlCharacters) {
  pager(6);
  mapCharSet = 1;
  show("\ncaf\xE9 \xFC\n");
  EXPECT_EQ(rows()[1], "café ü");
  mapCharSet = 0;
  // Redrawing is enough to pick up a changed mapCharSet; the message need not be opened again.
  box->showPage();
  // Undeclared 8-bit text that is not UTF-8 is ISO 8859-1 whatever the
  // screens' translation.
  EXPECT_EQ(rows()[1], "café ü");
  // The console would move the cursor on these; they show as symbols and the
  // row keeps its layout.
  show("\na\bb\ac\n");
  // The expected row is assembled from the code page's own symbols for codes 8 and 7, so the test
  // does not repeat what they look like.
  std::string symbols = "a";
  appendUtf8(symbols, cp850ToUnicode('\b'));
  symbols += 'b';
  appendUtf8(symbols, cp850ToUnicode('\a'));
  symbols += 'c';
  EXPECT_EQ(rows()[1], symbols);
  // Without this check, a translation that turned the control character into a blank would make
  // both sides of the comparison agree and still lose the symbol.
  EXPECT_NE(cp850ToUnicode('\b'), U' ');
  EXPECT_EQ(rows()[2], "--End of message--");
}

// ---- End lines and marks

TEST_F(PagerTest, TheEndOfANewsArticleMarksItRead) {
  Group g("comp.lang.c", "comp.lang.c", 0, 0);
  UserGroup group(g, 1, 100);
  group.unreadCount = 15;
  Article a;
  a.number = 7;
  curGroup = &group;
  curArticle = &a;
  // The cases share one group and build on each other. The first takes the count from 15 to 14.
  // The second shows the same article again, already read, so the count must stay at 14. Its zero
  // for more drops the thread part of the line.
  struct Case {
    int more;
    const char *line;
  } cases[] = {{2, "--End of article--(2 more in thread, 14 unread)"},
               {0, "--End of article--(14 unread)"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.line);
    pager(6);
    show("Subject: s\n\nbody\n", c.more);
    EXPECT_EQ(rows()[3], c.line);
    EXPECT_EQ(group.read(7), 1);
    EXPECT_EQ(a.status, 'R');
    // Drawing the end again changes nothing.
    box->showPage();
    EXPECT_EQ(group.unreadCount, 14);
  }
}

TEST_F(PagerTest, NothingIsMarkedBeforeTheEnd) {
  Group g("comp.lang.c", "comp.lang.c", 0, 0);
  UserGroup group(g, 1, 100);
  group.unreadCount = 1;
  Article a;
  a.number = 1;
  curGroup = &group;
  curArticle = &a;
  pager(3);
  show("Subject: s\n\nbody\n");
  // The two text rows cover "Subject: s" and the empty line, 12 of 17 bytes, so 70%. The body has
  // not been seen yet, and nothing may be marked.
  EXPECT_EQ(rows()[2], "--More--(70%)");
  EXPECT_EQ(group.read(1), 0);
  EXPECT_EQ(group.unreadCount, 1);
  box->up();
  EXPECT_EQ(group.unreadCount, 1);
  box->down();
  // The count in the line is already the one after marking: the article is marked first, then the
  // end line is written with 0 unread.
  EXPECT_EQ(rows()[2], "--End of article--(0 unread)");
  EXPECT_EQ(group.read(1), 1);
  // Moving about at the end may draw it again. The article is read by now, so the count must not
  // go below 0.
  box->pageDown();
  box->pageUp();
  EXPECT_EQ(group.unreadCount, 0);
}

TEST_F(PagerTest, TheEndOfAMailMessageSetsItsStatus) {
  // No group is current, so the article counts as mail. Reaching the end turns N, O, blank and U
  // into R and flags the folder as changed. R, D and A are kept and leave the flag at 0, so a
  // deleted message does not lose its mark by being read.
  struct Case {
    char status, after;
    unsigned char changed;
  } cases[] = {
      {'N', 'R', 1}, {'O', 'R', 1}, {' ', 'R', 1}, {'U', 'R', 1},
      {'R', 'R', 0}, {'D', 'D', 0}, {'A', 'A', 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.status);
    Article a;
    a.status = c.status;
    curArticle = &a;
    // The flag is only ever raised by the pager in these cases, so it is cleared before each one;
    // otherwise the first N would make all later checks see 1.
    curFolderChanged = 0;
    pager(5);
    show("Subject: s\n\nbody\n");
    EXPECT_EQ(rows()[3], "--End of message--");
    EXPECT_EQ(a.status, c.after);
    EXPECT_EQ(curFolderChanged, c.changed);
  }
}

// ---- The class-wide tables

TEST(PagerSettingsTest, HiddenHeaders) {
  // The tables are static, so these tests need neither a box nor a terminal. Without the fixture
  // they reset the settings themselves, before and after.
  resetPager();
  ArticleBox::setHide("Path");
  ArticleBox::setHide("Newsgroups");
  ArticleBox::setHide("pa"); // not hidden yet ("pa" is no line's start above)
  ArticleBox::setHide("");   // ignored: it would end the list
  // A line is hidden when a listed name begins it, whatever the case of the letters. "Newsgroups:
  // " with its blank is the exception: a comma before the end of the line means a cross-posted
  // article, and the header is shown.
  struct Case {
    const char *line;
    int hidden;
  } cases[] = {
      {"Path: a!b\n", 1},
      {"PATH: a!b\n", 1},
      {"Pathology: x\n", 1}, // a name hides every header it begins
      {"pa\n", 1},
      {"Newsgroups: comp.lang.c\n", 1},
      {"newsgroups: comp.lang.c\n", 1},
      {"Newsgroups: comp.lang.c,comp.std.c\n", 0},
      {"Newsgroups: comp.lang.c\n,comp.std.c\n", 1}, // the comma must be on the line
      {"Newsgroups:comp.lang.c,comp.std.c\n", 1},    // no blank: not the exception
      {"Subject: s\n", 0},
      {" continued\n", 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(ArticleBox::isHidden(c.line), c.hidden);
  }
  ArticleBox::clearHide();
  EXPECT_EQ(ArticleBox::isHidden("Path: x"), 0);
  resetPager();
}

TEST(PagerSettingsTest, HeaderAttributeTable) {
  resetPager();
  EXPECT_EQ(ArticleBox::getHeaderAttr("From: x"), 0x09);
  // Lookup works by prefix and ignores case, so the entry for From also colours "from-agent".
  EXPECT_EQ(ArticleBox::getHeaderAttr("from-agent: x"), 0x09);
  EXPECT_EQ(ArticleBox::getHeaderAttr("Subject: x"), 0x07);
  EXPECT_EQ(ArticleBox::getHeaderAttr("Date: x"), ArticleBox::headerAttr);
  ArticleBox::setHeaderAttr("X-", 0x0C);
  EXPECT_EQ(ArticleBox::getHeaderAttr("X-Mailer: m"), 0x0C);
  ArticleBox::setHeaderAttr("FROM", 0x0E); // replaces, ignoring case
  EXPECT_EQ(ArticleBox::getHeaderAttr("From: x"), 0x0E);
  // 3 entries now; fill to 25, then one more is ignored.
  for (int i = 3; i < 25; i++)
    ArticleBox::setHeaderAttr(("H" + std::to_string(i)).c_str(), 0x01);
  // This would be the 26th entry. It is dropped without an error, and Date keeps the general
  // header colour.
  ArticleBox::setHeaderAttr("Date", 0x0D);
  EXPECT_EQ(ArticleBox::getHeaderAttr("Date: x"), ArticleBox::headerAttr);
  ArticleBox::setHeaderAttr("h24", 0x05); // a name that is there still changes
  EXPECT_EQ(ArticleBox::getHeaderAttr("H24: x"), 0x05);
  resetPager();
  EXPECT_EQ(ArticleBox::getHeaderAttr("X-Mailer: m"), ArticleBox::headerAttr);
}

TEST(PagerSettingsTest, QuotedLines) {
  resetPager();
  // A line is quoted when a '>' stands among its first eight characters: "1234567>" has it in
  // eighth place, "12345678>" in ninth. The search ends at the newline, so a '>' at the start of
  // the next line does not count.
  struct Case {
    const char *line;
    bool quoted;
  } cases[] = {
      {"> text\n", true},     {"  > text\n", true}, {"Bob> text\n", true},   {"1234567>\n", true},
      {"12345678>\n", false}, {"plain\n", false},   {"ab\n> next\n", false}, {"", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.line);
    // isQuote answers with the colour to draw in, not with true or false, so the expected value is
    // translated first.
    EXPECT_EQ(isQuote(c.line), c.quoted ? ArticleBox::quotedAttr : ArticleBox::bodyAttr);
  }
}

} // namespace

// ---- Today's messages: the pager shows the rendition of MIME messages

TEST_F(PagerTest, MessagesAsTheirReadersMeanThem) {
  // With this list only From and Subject are drawn, so the MIME headers of the cases take up no
  // rows and the expected lists stay short.
  pagerSettings.showHeaders = {"From", "Subject"};
  ArticleBox::applySettings(pagerSettings);
  const std::string from = "From: a@example.org\n";
  // Rows are compared after decoding. A soft break, "=" at the end of a quoted-printable line,
  // joins "aus" and "Bern", and so does the trailing blank of a flowed line with "One". In the
  // attachment case 76 base64 characters are 19 groups of four, and 19 * 3 gives the 57 bytes of
  // the summary line.
  struct Case {
    const char *name;
    std::string text;
    // Expected rows of the window, from the top; rows after them are empty.
    std::vector<std::string> rows;
  } cases[] = {
      {"UTF-8 paged from its file", from + "Subject: Gr\xC3\xBC\xC3\x9F" "e\n\ncr\xC3\xAApes\n",
       {"From: a@example.org", "Subject: Grüße", "", "crêpes", "--End of message--"}},
      {"Latin-1 without a declaration", from + "Subject: s\n\ncr\xEApes\n",
       {"From: a@example.org", "Subject: s", "", "crêpes", "--End of message--"}},
      {"encoded words in Subject and From",
       "From: =?ISO-8859-1?Q?J=F6rg?= <j@example.org>\nSubject: =?UTF-8?B?R3LDvMOfZQ==?=\n\nx\n",
       {"From: Jörg <j@example.org>", "Subject: Grüße", "", "x", "--End of message--"}},
      {"quoted-printable",
       from + "Content-Transfer-Encoding: quoted-printable\nContent-Type: text/plain; charset=utf-8\n\n"
              "Gr=C3=BC=C3=9Fe aus =\nBern\n",
       {"From: a@example.org", "", "Grüße aus Bern", "--End of message--"}},
      {"base64", from + "Content-Transfer-Encoding: base64\n\nY3LDqnBlcwo=\n",
       {"From: a@example.org", "", "crêpes", "--End of message--"}},
      {"multipart with an attachment",
       from + "Content-Type: multipart/mixed; boundary=b\n\n--b\nContent-Type: text/plain\n\nSee it.\n"
              "--b\nContent-Type: image/png; name=photo.png\nContent-Transfer-Encoding: base64\n\n" +
           repeat('A', 76) + "\n--b--\n",
       {"From: a@example.org", "", "See it.", "[-- 2: image/png, \"photo.png\", 57 bytes --]",
        "--End of message--"}},
      {"alternative",
       from + "Content-Type: multipart/alternative; boundary=b\n\n--b\nContent-Type: text/plain\n\nplain\n"
              "--b\nContent-Type: text/html\n\n<p>html</p>\n--b--\n",
       {"From: a@example.org", "", "plain", "--End of message--"}},
      {"HTML only", from + "Content-Type: text/html\n\n<p>Fish &amp; chips</p><p>caf&eacute;</p>\n",
       {"From: a@example.org", "", "Fish & chips", "café", "--End of message--"}},
      {"enclosed message",
       from + "Content-Type: message/rfc822\n\nFrom: =?UTF-8?Q?Ren=C3=A9?= <r@example.org>\n"
              "Date: today\nSubject: inner\n\ninner body\n",
       {"From: a@example.org", "", "From: René <r@example.org>", "Subject: inner", "", "inner body",
        "--End of message--"}},
      {"flowed", from + "Content-Type: text/plain; format=flowed\n\nOne \nparagraph.\n",
       {"From: a@example.org", "", "One paragraph.", "--End of message--"}},
      {"unknown charset", from + "Content-Type: text/plain; charset=x-martian\n\ncaf\xE9\n",
       {"From: a@example.org", "", "[-- Unknown character set \"x-martian\": shown as ISO 8859-1 --]",
        "café", "--End of message--"}},
      {"CRLF line ends", from + "Subject: s\r\n\r\nbody\r\n",
       {"From: a@example.org", "Subject: s", "", "body", "--End of message--"}},
      // The rows' texts; the cells and columns of wide characters and
      // combining marks are in unicode_screen_test.
      {"CJK characters", from + "\n\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\n",
       {"From: a@example.org", "", "日本語", "--End of message--"}},
      {"combining marks", from + "\ne\xCC\x81t\xC3\xA9\n",
       {"From: a@example.org", "", "e\xCC\x81té", "--End of message--"}},
  };
  // One box serves all the cases, so each message is opened on top of the previous one, and a row
  // left over from a longer predecessor would show in the padded comparison.
  pager(10);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    show(c.text);
    std::vector<std::string> expected = c.rows;
    expected.resize(10);
    EXPECT_EQ(expected, rows());
    EXPECT_EQ(1, box->invariantsHold());
  }
}

TEST_F(PagerTest, WideTextWrapsByCharactersAndRot13TurnsTheDecodedText) {
  pager(6, 10);
  // Twelve two-byte characters: ten on the first row, two on the next.
  std::string letters;
  // The letters take 24 bytes but 12 columns. Wrapping by bytes would break the row after five of
  // them, or in the middle of one at an odd width.
  for (int i = 0; i < 12; i++)
    letters += "\xC3\xA9";
  show("\n" + letters + "\n");
  EXPECT_EQ(rows()[1], "éééééééééé");
  EXPECT_EQ(rows()[2], "éé");
  // A wider box is needed for the second half: the encoding header has 43 characters and would
  // wrap at ten columns, so the body would no longer be in row 2.
  pager(6, 60);
  show("Content-Transfer-Encoding: quoted-printable\n\nN=C3=A4pfe\n");
  // This is set after show(), whose open clears it, and showPage then draws again. Rotating the
  // raw text would spoil the "=C3=A4" codes; on the decoded "Näpfe" only the ASCII letters turn
  // and ä stays.
  box->rot = 13;
  box->showPage();
  EXPECT_EQ(rows()[2], "Aäcsr");
}

TEST_F(PagerTest, AHeaderNameBeyondAsciiKeepsItsRowsFromAnyRow) {
  pager(4, 12);
  // "Grüße: " is 7 columns but 9 bytes, so the first row has room for 5 of the 30 letters.
  // Counting bytes would leave room for only 3 and shift every later row.
  show("Gr\xC3\xBC\xC3\x9F" "e: " + repeat('a', 30) + "\n\nbody\n");
  const std::vector<std::string> firstPage = rows();
  EXPECT_EQ(firstPage[0], "Grüße: aaaaa");
  EXPECT_EQ(firstPage[1], repeat('a', 12));
  box->down();
  box->up();
  EXPECT_EQ(firstPage, rows());
  EXPECT_EQ(1, box->invariantsHold());
}

TEST_F(PagerTest, ShowHeadersPicksTheHeadersUnlessAllAreShown) {
  // From is in both lists and is shown, so a list of headers to show takes precedence over the
  // hidden ones. Names match in any case, and the continuation line of X-Face goes with its
  // header.
  pagerSettings.showHeaders = {"subject", "From"};
  pagerSettings.hideHeaders = {"From"};
  ArticleBox::applySettings(pagerSettings);
  pager(8);
  show("Path: x\nSubject: s\nX-Face: y\n z\nFrom: f\n\nbody\n");
  EXPECT_EQ(rows()[0], "Subject: s");
  EXPECT_EQ(rows()[1], "From: f");
  EXPECT_EQ(rows()[2], "");
  // The flag overrides the lists. Changing it alters which rows exist, so the page is drawn from
  // the top again with first().
  box->showAllHeaders = 1;
  box->first();
  EXPECT_EQ(rows()[0], "Path: x");
  EXPECT_EQ(rows()[2], "X-Face: y");
}

// ---- The part list

class PartListTest : public PagerTest {
protected:
  PartListTest() {
    // mkdtemp writes the final name over the X characters, so this must be an array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/pelk-parts-XXXXXX";
    dir = mkdtemp(pattern) ? pattern : "/tmp";
    // Saved parts go into user.newsDir; pointing it at the test's own directory keeps them out of
    // the real one.
    replaceText(user.newsDir, dir.c_str());
    pager(20);
    show("Subject: parts\nContent-Type: multipart/mixed; boundary=p\n\n--p\nContent-Type: text/plain\n\n"
         "Two files.\n--p\nContent-Type: application/octet-stream; name=\"../.data.bin\"\n"
         "Content-Transfer-Encoding: base64\n\nAAEC\n--p\nContent-Type: text/plain; charset=iso-8859-1\n"
         "Content-Disposition: attachment; filename=notes.txt\n\ncaf\xE9 notes\n--p--\n");
  }
  ~PartListTest() override {
    replaceText(user.newsDir, nullptr);
    // The file has to go before the directory, because rmdir removes only empty ones.
    std::remove((dir + "/data.bin").c_str());
    rmdir(dir.c_str());
  }
  std::string dir;
};

TEST_F(PartListTest, ListsThePartsAndShowsATextPart) {
  // Keys are queued before the call, since showParts runs its own key loop and returns only when
  // it is done.
  screen.terminal.pushKeys({KB_ESC});
  showParts(*box);
  // The list was drawn over the pager; Esc leaves the message as it was.
  EXPECT_EQ(rows()[0], "Subject: parts");
  EXPECT_EQ(rows()[3], "Two files.");
  // The list numbers parts from 1 while the vector starts at 0, so parts[1] prints as 2. The name
  // appears as the message gives it, "../.data.bin"; it is changed only for saving. "AAEC" decodes
  // to 3 bytes.
  EXPECT_EQ(partListLine(box->parts[1]),
            "  2  application/octet-stream ../.data.bin                    3 bytes");
  EXPECT_EQ(partListLine(box->parts[2]),
            "  3  text/plain               notes.txt                      10 bytes");

  // The list starts on the first part, so two steps down reach the third, the Latin-1 notes.
  screen.terminal.pushKeys({KB_DOWN, KB_DOWN, KB_ENTER});
  showParts(*box);
  // The part's rows are body rows: none is taken for a header.
  EXPECT_EQ(rows()[0], "café notes");
  EXPECT_EQ(rows()[1], "--End of message--");
  EXPECT_EQ(consoleCell(0, 0).attr, ArticleBox::bodyAttr);

  // Esc from the list shows the whole message again.
  screen.terminal.pushKeys({KB_ESC});
  // With a single part on display, leaving the list by Esc goes back to the complete message and
  // not to that part.
  showParts(*box);
  EXPECT_EQ(rows()[0], "Subject: parts");
}

TEST_F(PartListTest, SavesTheDecodedPartUnderASafeName) {
  // Under this mask a file made in the ordinary way would get mode 0644, so the 0600 checked below
  // has to come from the saving code itself.
  filemodes::Umask mask(022);
  // The keys step to the second part, ask to save it, accept the proposed name and leave the list.
  // From "../.data.bin" the proposal keeps neither the path nor the leading dot, so the file is
  // data.bin inside newsDir.
  screen.terminal.pushKeys({KB_DOWN, 's', KB_ENTER, KB_ESC});
  showParts(*box);
  std::FILE *f = std::fopen((dir + "/data.bin").c_str(), "rb");
  ASSERT_NE(f, nullptr);
  // The buffer is larger than the part, so a count of exactly 3 also shows that nothing follows
  // the decoded bytes.
  char bytes[8];
  EXPECT_EQ(3u, std::fread(bytes, 1, sizeof bytes, f));
  std::fclose(f);
  // The length is given explicitly because the data begins with a zero byte, at which a plain C
  // string would already end.
  EXPECT_EQ(std::string("\x00\x01\x02", 3), std::string(bytes, 3));
  EXPECT_EQ(0600, filemodes::modeOf(dir + "/data.bin")); // a part of a mail, as private
  // A file already there is replaced only when the user says so, and keeps
  // its mode.
  ASSERT_EQ(0, chmod((dir + "/data.bin").c_str(), 0644));
  screen.terminal.pushKeys({'n'});
  // Refusing returns 0, agreeing returns 1. The mode was widened to 0644 beforehand, so the last
  // check can tell a file that kept its mode from one created anew with 0600.
  EXPECT_EQ(0, savePartAs(*box, box->parts[2], (dir + "/data.bin").c_str()));
  screen.terminal.pushKeys({'y', KB_ENTER});
  EXPECT_EQ(1, savePartAs(*box, box->parts[2], (dir + "/data.bin").c_str()));
  EXPECT_EQ(0644, filemodes::modeOf(dir + "/data.bin"));
}

TEST_F(PagerTest, AMessageWithoutPartsSaysSo) {
  pager(10);
  show("Subject: plain\n\ntext\n");
  // A key is queued so that showParts has one to read. What counts afterwards is that the page is
  // still in place; the wording of the notice is not compared.
  screen.terminal.pushKeys({KB_ENTER});
  showParts(*box);
  EXPECT_EQ(rows()[0], "Subject: plain");
}
