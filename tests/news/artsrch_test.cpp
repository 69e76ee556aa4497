// The article screens' searches on the fake terminal: the pager's search of
// display rows and the line index it leaves, its command with the form and
// the message boxes, the search forms, and the list test of each option
// over the stored text of folder messages.
#include "news/artsrch.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "classlib/array.h"
#include "core/settings.h"
#include "mail/folder.h"
#include "news/artbox.h"
#include "news/artpick.h"
#include "news/artref.h"
#include "news/charset.h"
#include "newsdb/article.h"
#include "support/fake_screen.h"
#include "support/folders.h"
#include "support/recording_screen.h"

namespace {

std::string repeat(char c, int n) { return std::string(static_cast<std::size_t>(n), c); }

// Every test starts like a fresh process: the pager's class-wide settings,
// the current values and the shared search state as at start.
void resetState() {
  pagerSettings = PagerSettings();
  // Assigning pagerSettings does not reach the pager class by itself; this call hands the defaults
  // over.
  ArticleBox::applySettings(pagerSettings);
  curGroup = nullptr;
  curArticle = nullptr;
  curFolder = nullptr;
  curFolderChanged = 0;
  mapCharSet = 0;
  searchOption = 0;
  matchCase = 0;
  searchText[0] = '\0';
}

using screens::RecordingScreen;
using screens::RecordingTerminal;

void pushText(FakeTerminal &t, const char *text) { t.pushText(text); }

// ---- The pager's search

class PagerSearchTest : public ::testing::Test {
protected:
  // Path lines are hidden (every new pager takes the setting).
  PagerSearchTest() {
    resetState();
    pagerSettings.setHide("Path");
  }
  ~PagerSearchTest() override { resetState(); }

  // A pager at the top left, width by height, showing the first page of
  // text (which lies in its file between other bytes).
  ArticleBox &show(const std::string &text, int height, int width = 80) {
    // Replaces the previous box, so a reference returned by an earlier show() dangles after the
    // next call.
    box.reset(new ArticleBox(rootWindow, 0, 0, width, height));
    box->show();
    // These bytes look like a message of their own. The text starts at offset 25 here, so a pager
    // that seeks to 0 or reads past the given size shows or finds the wrong words.
    const std::string before = "Subject: not this one\n\nx\n";
    const std::string bytes = before + text + "Subject: nor this\n\nneedle\n";
    std::FILE *f = std::tmpfile();
    EXPECT_NE(f, nullptr);
    EXPECT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
    box->open(f, static_cast<long>(before.size()), static_cast<long>(text.size()), 0);
    box->first();
    return *box;
  }

  std::string row(int y) const { return screenRow(y); }

  // Declared before the box, so the fake screen exists first and is destroyed last.
  RecordingScreen screen;
  std::unique_ptr<ArticleBox> box;
};

// Path has a continuation line, so hiding it must drop two lines of the file. With all headers
// shown they become rows 2 and 3 and push Message-ID down to row 4.
const std::string HEADERS = "From: a@example.org\n"
                            "Subject: first\n"
                            "Path: relay.example!hiddenword\n"
                            "\tcontinuedword\n"
                            "Message-ID: <1@example.org>\n"
                            "\n";
// Rows: 0 From, 1 Subject, 2 Message-ID, 3 the empty line, 4 to 9 the body.
const std::string MESSAGE = HEADERS + "line one\n"
                                      "line two\n"
                                      "the needle here\n"
                                      "Path: in the body\n"
                                      "a\tb\n"
                                      "another needle\n";

TEST_F(PagerSearchTest, FindsDisplayRows) {
  // 78 letters and "XY" fill the 80 columns of row 2, so "Zbbb" starts row 3. A pattern is held
  // against one display row at a time, so "aXYZ" cannot match.
  const std::string wrapped = "Subject: s\n\n" + repeat('a', 78) + "XYZbbb\nafter\n";
  // "Subject: " and 71 letters make exactly 80 columns, so "Path: tail" opens a new row without
  // opening a new line of the file. It belongs to Subject and must stay visible, while the real
  // Path line after it is hidden.
  const std::string tail = "Subject: " + repeat('s', 71) + "Path: tail\nPath: hidden\n\nbody\n";
  // The word covers the 4093rd to 4098th characters of its line. 4092 / 80 is 51 with 12 left
  // over, so it lands at column 12 of the 52nd row of that line, which is row 2 + 51 = 53 of the
  // message.
  const std::string longLine =
      "Subject: s\n\n" + repeat('x', 4092) + "NEEDLE" + repeat('y', 1000) + "\n";
  struct Case {
    const char *name;
    std::string text;
    int showAll, rot;
    // Each move shifts the top by one row: after five, row 5 is on top, and a continued search for
    // "needle" stops at row 6.
    int downs; // down() moves before the search
    const char *pattern;
    // 1 tests the top row as well, 0 starts with the row below it.
    int fromTop;
    int found;
    // A search without a match must leave the top where the moves put it, so in those cases this
    // equals downs.
    int top; // topLine afterwards
  } cases[] = {
      {"a body row", MESSAGE, 0, 0, 0, "needle", 1, 1, 6},
      {"from the top row itself", MESSAGE, 0, 0, 1, "Subject", 1, 1, 1},
      {"continuing starts after the top row", MESSAGE, 0, 0, 1, "Subject", 0, 0, 1},
      {"continuing from the row after the top", MESSAGE, 0, 0, 5, "needle", 0, 1, 6},
      {"a hidden header is passed over", MESSAGE, 0, 0, 0, "hiddenword", 1, 0, 0},
      {"and so are its continuation lines", MESSAGE, 0, 0, 0, "continuedword", 1, 0, 0},
      {"showing all headers shows it", MESSAGE, 1, 0, 0, "hiddenword", 1, 1, 2},
      {"its continuation then has a row", MESSAGE, 1, 0, 0, "continuedword", 1, 1, 3},
      {"the empty line after the header", MESSAGE, 0, 0, 0, "^$", 1, 1, 3},
      {"a hidden name in the body is body text", MESSAGE, 0, 0, 0, "^Path", 1, 1, 7},
      {"tabs are expanded", MESSAGE, 0, 0, 0, "^a {7}b$", 1, 1, 8},
      {"a phrase broken by the wrap is not found", wrapped, 0, 0, 0, "aXYZ", 1, 0, 0},
      {"a full row ends where it fills", wrapped, 0, 0, 0, "aXY$", 1, 1, 2},
      {"the rest of the line is a row of its own", wrapped, 0, 0, 0, "^Zbbb$", 1, 1, 3},
      {"the shown text with rot-13", "\nUryyb\n", 0, 13, 0, "Hello", 1, 1, 1},
      {"not the file's text", "\nUryyb\n", 0, 13, 0, "Uryyb", 1, 0, 0},
      {"a wrapped header's rest is not a hidden header", tail, 0, 0, 0, "tail", 1, 1, 1},
      {"nor when the search starts there", tail, 0, 0, 1, "tail", 1, 1, 1},
      {"the hidden line after it is", tail, 0, 0, 1, "hidden", 1, 0, 1},
      {"a line longer than the read buffer", longLine, 0, 0, 0, "NEEDLE", 1, 1, 2 + 4092 / 80},
      {"nothing after the message", MESSAGE, 0, 0, 0, "nor this", 1, 0, 0},
      {"the decoded text of a rendition",
       "Subject: =?UTF-8?Q?Gr=C3=BC=C3=9Fe?=\nContent-Transfer-Encoding: quoted-printable\n\n"
       "one\nK=C3=A4se\n",
       0, 0, 0, "^Käse$", 1, 1, 4},
      {"a decoded header", "Subject: =?UTF-8?Q?Gr=C3=BC=C3=9Fe?=\n\nx\n", 0, 0, 0, "Grüße", 1, 1, 0},
      {"a CRLF line end is no part of the row", "Subject: s\r\n\r\nword\r\n", 0, 0, 0, "^word$", 1,
       1, 2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // With a height of three, most of the wanted rows lie below the first page, so the search has
    // to lay out further rows itself.
    ArticleBox &b = show(c.text, 3);
    b.showAllHeaders = static_cast<unsigned char>(c.showAll);
    b.rot = static_cast<unsigned char>(c.rot);
    // show() has already laid out the first page with the old settings; after changing
    // showAllHeaders or rot the pager must start over, or the rows would not fit the new layout.
    b.first();
    for (int i = 0; i < c.downs; i++)
      b.down();
    RegExp re;
    // compile() returns null on success and an error text otherwise. Its second argument is 1 when
    // case matters.
    ASSERT_EQ(nullptr, re.compile(c.pattern, 1));
    EXPECT_EQ(c.found, b.search(re, c.fromTop));
    EXPECT_EQ(c.top, b.topLine);
    // This overload of search() moves topLine; the page is drawn here, before the invariants are
    // checked.
    b.showPage();
    EXPECT_TRUE(b.invariantsHold());
  }
}

TEST_F(PagerSearchTest, TheFoundRowTopsThePage) {
  // The match is row 6. One page up puts row 3, the empty line, on top and the next one row 0, so
  // a step is three rows in a box of height four.
  ArticleBox &b = show(MESSAGE, 4);
  RegExp re;
  ASSERT_EQ(nullptr, re.compile("NEEDLE", 0));
  ASSERT_EQ(1, b.search(re, 1));
  b.showPage();
  EXPECT_EQ("the needle here", row(0));
  EXPECT_EQ("Path: in the body", row(1));
  // The rows the search passed are in the index: paging back shows them.
  b.pageUp();
  EXPECT_EQ("", row(0));
  EXPECT_EQ("line one", row(1));
  EXPECT_EQ("line two", row(2));
  b.pageUp();
  EXPECT_EQ("From: a@example.org", row(0));
  EXPECT_TRUE(b.invariantsHold());
}

TEST_F(PagerSearchTest, NoMoreRowsAfterTheLastPage) {
  // All three rows fit the box, so the end is known before any search. With row 2 on top nothing
  // is left below it, but a search that includes the top row still finds "two".
  ArticleBox &b = show("\none\ntwo\n", 6);
  ASSERT_TRUE(b.atEnd);
  b.topLine = 2; // the last row on top
  b.showPage();
  RegExp re;
  ASSERT_EQ(nullptr, re.compile("one|two", 1));
  EXPECT_EQ(0, b.search(re, 0));
  EXPECT_EQ(1, b.search(re, 1));
  EXPECT_EQ(2, b.topLine);
}

// A search that finds nothing registers every row as paging down to the
// end registers it, whatever the layout.
TEST_F(PagerSearchTest, TheSearchBuildsTheLineIndexOfThePages) {
  // The layouts where rows are easily miscounted: lines that fill one or two rows exactly, a tab
  // that runs from column 76 to the right edge, a line of 5000 characters, a missing last newline,
  // a message with hidden headers and nothing else, and an empty one.
  const std::string texts[] = {
      MESSAGE,
      "Subject: s\n\n" + repeat('a', 78) + "XYZbbb\nafter\n",
      "Subject: " + repeat('s', 71) + "Path: tail\nPath: hidden\n\nbody\n",
      "\n" + repeat('w', 80) + "\n" + repeat('v', 160) + "\n\t\tx\n" + repeat('t', 76) + "\tZ\n",
      "Subject: s\n\n" + repeat('x', 5000) + "\nlast\n",
      "Subject: s\n\nno newline at the end",
      "From: f\nPath: p\n continued\n",
      "Path: only hidden\n",
      "\n",
      "",
  };
  for (int height : {3, 5, 25}) {
    for (int showAll : {0, 1}) {
      for (const std::string &text : texts) {
        SCOPED_TRACE(text.substr(0, 40) + " height " + std::to_string(height) + " showAll " +
                     std::to_string(showAll));
        ArticleBox &paged = show(text, height);
        paged.showAllHeaders = static_cast<unsigned char>(showAll);
        paged.first();
        // The bound keeps a pager that never reports its end from hanging the test.
        for (int i = 0; i < 10000 && !paged.atEnd; i++)
          paged.pageDown();
        // The index is in use up to and including maxLine, hence the + 1. It has to be copied now,
        // as the second show() below destroys this pager.
        const std::vector<long> rows(paged.lineIndex, paged.lineIndex + paged.maxLine + 1);
        const int body = paged.bodyLine;

        ArticleBox &searched = show(text, height);
        searched.showAllHeaders = static_cast<unsigned char>(showAll);
        searched.first();
        RegExp re;
        // Case matters here and the phrase occurs in none of the texts, so the search is forced
        // through to the last row.
        ASSERT_EQ(nullptr, re.compile("NOT IN ANY TEXT", 1));
        EXPECT_EQ(0, searched.search(re, 1));
        EXPECT_EQ(std::vector<long>(searched.lineIndex, searched.lineIndex + searched.maxLine + 1),
                  rows);
        EXPECT_EQ(body, searched.bodyLine);
        searched.showPage();
        EXPECT_TRUE(searched.invariantsHold());
      }
    }
  }
}

TEST_F(PagerSearchTest, EscStopsTheSearch) {
  std::string text = "\n";
  // Many more rows than a search should pass before it looks at the keyboard, so stopping early
  // shows in maxLine.
  for (int i = 0; i < 5000; i++)
    text += "line " + std::to_string(i) + "\n";
  ArticleBox &b = show(text, 6);
  // The key waits before the search begins. That no key is left afterwards proves that the search
  // itself read it.
  screen.terminal.pushKey(KB_ESC);
  RegExp re;
  ASSERT_EQ(nullptr, re.compile("line 4999", 1));
  EXPECT_EQ(0, b.search(re, 1));
  EXPECT_EQ(0u, screen.terminal.keysLeft());
  // A stopped search counts as not found: the top stays on row 0, the empty line the text starts
  // with. The rows indexed so far remain and must still be consistent.
  EXPECT_EQ(0, b.topLine);
  EXPECT_LT(b.maxLine, 1000) << "the search went on after Esc";
  b.showPage();
  EXPECT_EQ("", row(0));
  EXPECT_TRUE(b.invariantsHold());
}

// ---- The pager's search command

TEST_F(PagerSearchTest, TheSearchCommand) {
  ArticleBox &b = show(MESSAGE, 6);
  RecordingTerminal &t = screen.terminal;

  // g: the form, the pattern, Enter.
  pushText(t, "NEEDLE");
  t.pushKey(KB_ENTER);
  // The argument 0 asks for a pattern through the form, 1 takes searchText as it stands. Unlike
  // the overload with a RegExp, this one also redraws the page, so the rows can be checked right
  // after it.
  b.search(0);
  EXPECT_TRUE(t.shows(0, "Match lower/uppercase: No"));
  EXPECT_TRUE(t.shows(0, "Search for:"));
  EXPECT_STREQ("NEEDLE", searchText);
  EXPECT_EQ("the needle here", row(0));

  // G: the same pattern, from the row after the top.
  b.search(1);
  EXPECT_EQ("another needle", row(0));

  // Again: nothing more; the page stays.
  t.frames.clear();
  // Answers the message box. Keys must be queued before the call, since the call does not return
  // until the box is closed.
  t.pushKey(KB_ENTER);
  b.search(1);
  EXPECT_TRUE(t.shows(0, "No match found"));
  EXPECT_EQ("another needle", row(0));

  // An invalid pattern: the library's text, no search, the pattern kept.
  t.frames.clear();
  // Ctrl-End empties the pattern field, which still holds "NEEDLE" from the first search.
  t.pushKeys({KB_CTRL_END});
  pushText(t, "*x");
  // The first Enter confirms the form, the second closes the error box.
  t.pushKeys({KB_ENTER, KB_ENTER});
  b.search(0);
  RegExp probe;
  // The expected text is taken from the library, so the test does not depend on its wording.
  const std::string error = probe.compile("*x", 0);
  EXPECT_TRUE(t.shows(t.frames.size() - 1, error));
  EXPECT_STREQ("*x", searchText);
  EXPECT_EQ("another needle", row(0));

  // Esc in the form: nothing happens.
  t.frames.clear();
  t.pushKey(KB_ESC);
  b.search(0);
  // The one frame is the form itself; a message box after Esc would add another.
  EXPECT_EQ(1u, t.frames.size());
  EXPECT_EQ("another needle", row(0));
}

TEST_F(PagerSearchTest, MatchCaseIsSharedWithTheForm) {
  ArticleBox &b = show(MESSAGE, 6);
  RecordingTerminal &t = screen.terminal;
  // Up to the yes/no field, Y, then the pattern.
  t.pushKeys({KB_UP, 'Y'});
  pushText(t, "NEEDLE");
  // The second Enter is for the message box: with case kept, "NEEDLE" does not match the
  // lower-case words of the body.
  t.pushKeys({KB_ENTER, KB_ENTER});
  b.search(0);
  EXPECT_EQ(1, matchCase);
  EXPECT_TRUE(t.shows(t.frames.size() - 1, "No match found"));
  EXPECT_EQ("From: a@example.org", row(0));
}

TEST_F(PagerSearchTest, NoMessageNoSearch) {
  box.reset(new ArticleBox(rootWindow, 0, 0, 80, 6));
  // With a pattern present, the missing message is the one reason left for search(1) to do
  // nothing. Neither call may open a form or a box, as no key is queued.
  std::strcpy(searchText, "x");
  box->search(0);
  box->search(1);
  EXPECT_TRUE(screen.terminal.frames.empty());
}

// ---- The list search form

TEST_F(PagerSearchTest, TheListSearchForm) {
  RecordingTerminal &t = screen.terminal;
  std::strcpy(searchText, "old");
  // Back to the yes/no field (Space: yes), back to the options (two down:
  // Headers), forward to the pattern, which a letter replaces.
  t.pushKeys({KB_SHIFT_TAB, KB_SPACE, KB_SHIFT_TAB, KB_DOWN, KB_DOWN, KB_TAB, KB_TAB});
  pushText(t, "new");
  t.pushKey(KB_ENTER);
  EXPECT_EQ(1, askSearch());
  EXPECT_EQ(2, searchOption);
  EXPECT_EQ(1, matchCase);
  EXPECT_STREQ("new", searchText);

  // The layout when the form opened: the option group right after its
  // label, one option a row, the yes/no field beside it, the pattern below.
  const std::vector<std::string> &f = t.frames[0].rows;
  int y = 0;
  while (y < 25 && f[y].find("Search in:") == std::string::npos)
    y++;
  ASSERT_LT(y, 21);
  const std::size_t x = f[y].find("Search in:");
  // The label and its blank take 11 columns, so the options of the rows below start at x + 11.
  EXPECT_EQ("Search in: (*) Subject", f[y].substr(x, 22));
  EXPECT_EQ(x + 28, f[y].find("Match lower/uppercase: No"));
  EXPECT_EQ("( ) From", f[y + 1].substr(x + 11, 8));
  EXPECT_EQ("( ) Headers", f[y + 2].substr(x + 11, 11));
  EXPECT_EQ("( ) Article", f[y + 3].substr(x + 11, 11));
  // "Search for:" is one character longer than "Search in:", so starting one column further left
  // lines up the two colons.
  EXPECT_EQ(x - 1, f[y + 5].find("Search for: old"));

  // An empty pattern does not count as confirmed; Esc leaves all as it was.
  t.pushKeys({KB_CTRL_END, KB_ENTER});
  // Enter does store the empty pattern, yet the result is 0, so a caller that goes by the result
  // does not search for it.
  EXPECT_EQ(0, askSearch());
  EXPECT_STREQ("", searchText);
  // A pattern that would count as confirmed, so the 0 can only come from Esc.
  std::strcpy(searchText, "kept");
  t.pushKeys({KB_SHIFT_TAB, KB_SPACE, KB_ESC});
  EXPECT_EQ(0, askSearch());
  EXPECT_EQ(1, matchCase);
  EXPECT_STREQ("kept", searchText);
}

TEST_F(PagerSearchTest, SearchingIsShownOnlyForTheSlowOptions) {
  for (int option = 0; option < 4; option++) {
    SCOPED_TRACE(option);
    searchOption = option;
    // hideSearching() has to put back the cells the box covered, and must change nothing when no
    // box was shown. Comparing the whole screen covers both.
    const std::vector<Cell> before = screenCells();
    showSearching();
    bool shown = false;
    for (int y = 0; y < 25; y++)
      shown = shown || screenRow(y).find("Searching...") != std::string::npos;
    // Options 2 and 3 read the stored message from the folder; 0 and 1 need just the subject or
    // author kept in the Article.
    EXPECT_EQ(option >= 2, shown);
    hideSearching();
    EXPECT_TRUE(screenCells() == before);
  }
}

// ---- What each option searches

class ArticleSearchTest : public ::testing::Test {
protected:
  ArticleSearchTest() {
    resetState();
    pagerSettings.setHide("Path"); // hidden in the pager, still searched
    // The pager tests leave this step to the new pager; no pager is created here, so the setting
    // is handed over directly.
    ArticleBox::applySettings(pagerSettings);
    const std::string first =
        folders::message({"Path: relay.example!not-for-mail", "From: Alice <alice@example.org>",
                          "Subject: Offline readers", "Message-ID: <unique123@example.org>",
                          "References: <a@x>", " <continued@x>"},
                         "I like NEWS readers.\nbodyonlyword here\n");
    // Has no empty line, so all of it is header and the body is missing.
    const std::string second = "Subject: no body\nFrom: b@example.org\n";
    std::string bytes = folders::record(first) + folders::record(second);
    EXPECT_TRUE(folders::writeFile(dir.file("box"), bytes));
    folder.reset(new Folder(dir.path().c_str(), "box"));
    // matchRegExp() is given just the Article, which holds an offset but no folder; the folder
    // comes from this shared pointer.
    curFolder = folder.get();
    withBody.subject = Header("Offline readers");
    withBody.author = Header("Alice <alice@example.org>");
    withBody.offset = 0;
    headerOnly.subject = Header("no body");
    headerOnly.author = Header("b@example.org");
    // An offset names the start of a record, and a record is four bytes longer than its message,
    // so the second starts at 4 plus the size of the first.
    headerOnly.offset = static_cast<std::int32_t>(4 + first.size());
  }
  // Runs before the members are destroyed, so curFolder is cleared while the folder still exists.
  ~ArticleSearchTest() override { resetState(); }

  // Sets the two shared values matchRegExp() works from, searchOption and searchExp, and then
  // calls it. A pattern that does not compile gives -1, which equals no expected result.
  int test(int option, int caseMatters, const char *pattern, const Article &a) {
    searchOption = option;
    if (const char *error = searchExp.compile(pattern, caseMatters)) {
      ADD_FAILURE() << error;
      return -1;
    }
    return matchRegExp(a);
  }

  FakeScreen screen;
  folders::ScratchDir dir;
  std::unique_ptr<Folder> folder;
  Article withBody, headerOnly;
};

TEST_F(ArticleSearchTest, EachOptionLooksInItsOwnPlace) {
  // Options 0 and 1 see the bare value: "^Offline readers$" matches although the stored line
  // begins with "Subject: ". Options 2 and 3 test the stored text line by line, so a folded header
  // is two separate lines.
  struct Case {
    int option, matchCase;
    const char *pattern;
    int found;
  } cases[] = {
      {0, 0, "OFFLINE", 1},
      {0, 1, "OFFLINE", 0},
      {0, 0, "^Offline readers$", 1},
      {0, 0, "bodyonlyword", 0}, // Subject does not see the body
      {0, 0, "alice", 0},
      {1, 0, "ALICE", 1},
      {1, 0, "Offline", 0},
      {2, 0, "not-for-mail", 1}, // hidden in the pager, found here
      {2, 0, "unique123", 1},
      {2, 0, "^ <continued", 1}, // a continuation line on its own
      {2, 0, "a@x>\\W+<continued", 0},
      {2, 0, "bodyonlyword", 0},
      {2, 0, "^$", 0}, // the empty line is not a header line
      {3, 0, "bodyonlyword", 1},
      {3, 0, "unique123", 1},
      {3, 1, "news", 0},
      {3, 0, "news", 1},
      {3, 0, "readers\\.\\Wbodyonly", 0}, // a match never spans lines
      {3, 0, "^$", 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.option) + " " + c.pattern);
    EXPECT_EQ(c.found, test(c.option, c.matchCase, c.pattern, withBody));
  }
  // With no empty line the whole text is header.
  EXPECT_EQ(1, test(2, 0, "b@example", headerOnly));
  // The missing empty line must not turn into an empty body line that "^$" could match.
  EXPECT_EQ(0, test(3, 0, "^$", headerOnly));
}

TEST_F(ArticleSearchTest, TheDecodedTextIsSearched) {
  // Both headers are encoded words in different character sets, and the "=" at the end of the body
  // line is a soft line break, so the decoded text reads "for all" on one line.
  const std::string mime = "Subject: =?UTF-8?Q?Gr=C3=BC=C3=9Fe?=\nFrom: =?ISO-8859-1?Q?J=F6rg?= <j@x>\n"
                           "Content-Transfer-Encoding: quoted-printable\n"
                           "Content-Type: text/plain; charset=utf-8\n\nCr=C3=AApes f=\nor all\n";
  // The empty line is "\r\n" here and must still divide the header from the body: option 2 may not
  // see the last line, option 3 must.
  const std::string crlf = "Subject: crlf\r\n\r\nonly in the body\r\n";
  ASSERT_TRUE(folders::writeFile(dir.file("box"), folders::record(mime) + folders::record(crlf)));
  // Subject and author stay unset, since the cases below use options 2 and 3, which go by the
  // offset.
  Article decoded, withCrlf;
  decoded.offset = 0;
  withCrlf.offset = static_cast<std::int32_t>(4 + mime.size());
  // The first pattern has a capital U with diaeresis against a small one, so ignoring case must
  // work beyond ASCII. Its literal is split because the E would otherwise be read as part of the
  // hex escape.
  struct Case {
    int option, matchCase;
    const char *pattern;
    const Article *article;
    int found;
  } cases[] = {
      {2, 0, "Subject: GR\xC3\x9C\xC3\x9F" "E", &decoded, 1},
      {2, 0, "J\xC3\xB6rg", &decoded, 1},
      {2, 0, "=\\?", &decoded, 0},
      {3, 0, "CR\xC3\x8APES FOR ALL", &decoded, 1},
      {3, 1, "Cr=C3", &decoded, 0},
      {2, 0, "only in the body", &withCrlf, 0},
      {3, 0, "only in the body", &withCrlf, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.option) + " " + c.pattern);
    EXPECT_EQ(c.found, test(c.option, c.matchCase, c.pattern, *c.article));
  }
}

TEST_F(ArticleSearchTest, AnArticleThatCannotBeOpenedDoesNotMatch) {
  Article lost;
  // Far beyond the end of the small file. The pattern "." would match any text that could be read,
  // so the 0 comes from the failure.
  lost.offset = 100000;
  screen.terminal.pushKey(KB_ENTER); // the error window waits for a key
  EXPECT_EQ(0, test(3, 0, ".", lost));
  EXPECT_EQ(0u, screen.terminal.keysLeft());
}

// ---- The article list's search

// A folder of messages listed in an article list; each list line refers to
// one message's record.
struct Mail {
  // An empty path means that the message gets no Path header.
  const char *subject, *from, *path, *body;
};

class ListSearchTest : public ::testing::Test {
protected:
  ListSearchTest() {
    resetState();
    pagerSettings.setHide("Path");
  }
  // The pick box goes before the list it was built over. The records and the folder are destroyed
  // later, as members, so they outlive both.
  ~ListSearchTest() override {
    box.reset();
    list.reset();
    resetState();
  }

  // Writes the folder and builds the list over it, the cursor on the first
  // line.
  void build(const std::vector<Mail> &mails) {
    std::string bytes;
    for (const Mail &m : mails) {
      std::vector<std::string> headers = {std::string("Subject: ") + m.subject,
                                          std::string("From: ") + m.from};
      if (*m.path)
        headers.push_back(std::string("Path: ") + m.path);
      auto a = std::unique_ptr<Article>(new Article);
      a->subject = Header(m.subject);
      a->author = Header(m.from);
      // The size before the record is appended is the offset at which the record will start.
      a->offset = static_cast<std::int32_t>(bytes.size());
      a->status = ' ';
      a->threadFlags = Article::threadFirst | Article::firstSubject;
      bytes += folders::record(folders::message(headers, m.body));
      records.push_back(std::move(a));
    }
    // A failure here leaves just build(), not the test that called it; the list and the box then
    // stay null.
    ASSERT_TRUE(folders::writeFile(dir.file("box"), bytes));
    folder.reset(new Folder(dir.path().c_str(), "box"));
    curFolder = folder.get();
    list.reset(new Array(static_cast<int>(records.size())));
    for (auto &a : records)
      list->add(*new ArticleRef(*a));
    box.reset(new ArticlePickBox(*list));
    box->show();
    box->first();
  }

  // A new pattern typed into the form (the option and match case as set).
  void type(const char *pattern) {
    screen.terminal.pushKey(KB_CTRL_END);
    screen.terminal.pushText(pattern);
    screen.terminal.pushKey(KB_ENTER);
  }

  RecordingScreen screen;
  folders::ScratchDir dir;
  std::unique_ptr<Folder> folder;
  std::vector<std::unique_ptr<Article>> records;
  std::unique_ptr<Array> list;
  std::unique_ptr<ArticlePickBox> box;
};

const std::vector<Mail> MAILS = {
    {"Offline readers", "Alice", "relay!alpha", "nothing here\n"},
    {"Re: regex help", "Bob", "", "try (ab) twice: abab\n"},
    {"NEWS format", "Carol", "", "the needle is here\nand another needle\n"},
    {"unrelated", "Dave", "relay!omega", "needle again\n"},
    {"news again", "Eve", "", "end\n"},
};

TEST_F(ListSearchTest, TheCursorGoesToTheNextMatchingArticle) {
  struct Case {
    const char *name;
    int option, matchCase;
    int start, forward, again;
    const char *pattern; // typed into the form, or the one given before
    int found, index;
  } cases[] = {
      {"a subject, case ignored", 0, 0, 0, 1, 0, "news", 1, 2},
      {"a subject, case kept", 0, 1, 0, 1, 0, "news", 1, 4},
      {"a new search tests the current article", 0, 0, 2, 1, 0, "news", 1, 2},
      {"again starts beside the cursor", 0, 0, 2, 1, 1, "news", 1, 4},
      {"backward again", 0, 0, 4, 0, 1, "news", 1, 2},
      {"backward new from the current one", 0, 0, 4, 0, 0, "news", 1, 4},
      {"nothing after the last", 0, 0, 4, 1, 1, "news", 0, 4},
      {"a back reference", 3, 0, 0, 1, 0, "(ab)\\1", 1, 1},
      {"the author", 1, 0, 0, 1, 0, "^bob$", 1, 1},
      {"the author is not the subject", 1, 0, 0, 1, 0, "news", 0, 0},
      {"a hidden Path header", 2, 0, 0, 1, 0, "omega", 1, 3},
      {"the headers are not the body", 2, 0, 0, 1, 0, "needle", 0, 0},
      {"the subject does not see the body", 0, 0, 0, 1, 0, "needle", 0, 0},
      {"the whole article", 3, 0, 0, 1, 0, "needle", 1, 2},
      {"the whole article again", 3, 0, 2, 1, 1, "needle", 1, 3},
  };
  build(MAILS);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // The list is built once, so each case sets the cursor, option, case and pattern itself and
    // does not depend on the one before.
    box->moveTo(c.start);
    searchOption = c.option;
    matchCase = static_cast<char>(c.matchCase);
    // Again opens no form and takes the pattern from searchText; a new search needs it typed.
    if (c.again)
      std::strcpy(searchText, c.pattern);
    else
      type(c.pattern);
    // Queued behind the typed keys, so the form takes its own Enter first and the message box gets
    // this one.
    if (!c.found)
      screen.terminal.pushKey(KB_ENTER); // "No match found"
    screen.terminal.frames.clear();
    EXPECT_EQ(c.found, articleListSearch(*box, c.forward, c.again));
    // Without a match the cursor stays on its starting line. With one, again moves off that line:
    // from 2 forward to 4, or from 4 back to 2.
    EXPECT_EQ(c.index, box->index);
    EXPECT_STREQ(c.pattern, searchText);
    EXPECT_EQ(c.found ? 0 : 1,
              screen.terminal.shows(screen.terminal.frames.size() - 1, "No match found"));
    // A key left over would mean that an expected form or box did not open, and it would spoil the
    // next case.
    EXPECT_EQ(0u, screen.terminal.keysLeft());
  }
}

TEST_F(ListSearchTest, ARefusedPatternOrACancelledFormSearchesNothing) {
  build(MAILS);
  box->moveTo(1);
  // The plus has nothing before it to repeat, so the library refuses the pattern.
  type("+x");
  screen.terminal.pushKey(KB_ENTER);
  EXPECT_EQ(0, articleListSearch(*box, 1, 0));
  RegExp probe;
  EXPECT_TRUE(screen.terminal.shows(screen.terminal.frames.size() - 1, probe.compile("+x", 0)));
  EXPECT_EQ(1, box->index);
  // Again with the refused pattern shows the error again, without a form.
  screen.terminal.frames.clear();
  screen.terminal.pushKey(KB_ENTER);
  EXPECT_EQ(0, articleListSearch(*box, 1, 1));
  // The single frame is the error box. A form would have taken the one Enter and left the error
  // box without a key.
  EXPECT_EQ(1u, screen.terminal.frames.size());

  screen.terminal.frames.clear();
  screen.terminal.pushKey(KB_ESC);
  EXPECT_EQ(0, articleListSearch(*box, 0, 0));
  EXPECT_EQ(1u, screen.terminal.frames.size()) << "no message after Esc";
  EXPECT_EQ(1, box->index);
}

// "/" in the list, then "G" in the pager with the same pattern; ";" moves
// on to the next matching article.
TEST_F(ListSearchTest, TheListAndThePagerShareThePattern) {
  build(MAILS);
  searchOption = 3;
  type("NEEDLE");
  ASSERT_EQ(1, articleListSearch(*box, 1, 0));
  box->pager.show();
  box->selectArticle();
  // The article opens at its first row, not at the match. Getting to the matching row takes a
  // search in the pager.
  EXPECT_EQ("Subject: NEWS format", screenRow(0));
  // No form and no typed pattern: the pager uses what the list's form left in searchText and
  // matchCase.
  box->pager.search(1);
  EXPECT_EQ("the needle is here", screenRow(0));
  box->pager.search(1);
  EXPECT_EQ("and another needle", screenRow(0));
  screen.terminal.pushKey(KB_ENTER);
  box->pager.search(1);
  EXPECT_EQ("and another needle", screenRow(0));

  ASSERT_EQ(1, articleListSearch(*box, 1, 1));
  box->selectArticle();
  EXPECT_EQ(3, box->index);
  EXPECT_EQ("Subject: unrelated", screenRow(0));
  EXPECT_EQ(0u, screen.terminal.keysLeft());
}

TEST_F(ListSearchTest, EscStopsAHeadersSearchOverTenThousandArticles) {
  std::vector<Mail> many(10000, Mail{"subject", "someone", "", "body\n"});
  // The last article alone can match, so the walk has to read the headers of all the others first.
  many.back().path = "relay!target";
  build(many);
  searchOption = 2;
  std::strcpy(searchText, "target");
  // Makes the terminal count the keyboard polls made while this text is on the screen.
  screen.terminal.watched = "Searching...";
  // Esc is meant for the walk and Enter for the message box that follows it.
  screen.terminal.pushKeys({KB_ESC, KB_ENTER});
  EXPECT_EQ(0, articleListSearch(*box, 1, 1));
  EXPECT_EQ(0, box->index);
  EXPECT_EQ(0u, screen.terminal.keysLeft());
  ASSERT_EQ(1u, screen.terminal.frames.size());
  EXPECT_TRUE(screen.terminal.shows(0, "No match found"));
  // The searching box must be gone before the message box appears.
  EXPECT_FALSE(screen.terminal.shows(0, "Searching..."));
  EXPECT_GT(screen.terminal.pollsShowingWatched, 0);

  // Without Esc the same walk gets there.
  screen.terminal.pollsShowingWatched = 0;
  // The pattern is still in searchText and no key is waiting, so this time nothing stops the walk.
  EXPECT_EQ(1, articleListSearch(*box, 1, 1));
  EXPECT_EQ(9999, box->index);
  // Shows that the keyboard is polled all along the walk and not just at its start.
  EXPECT_GT(screen.terminal.pollsShowingWatched, 100);
}

TEST_F(ListSearchTest, TheFastOptionsShowNoSearchingBox) {
  std::vector<Mail> many(1000, Mail{"subject", "someone", "", "body\n"});
  many.back().subject = "target";
  build(many);
  std::strcpy(searchText, "target");
  screen.terminal.watched = "Searching...";
  EXPECT_EQ(1, articleListSearch(*box, 1, 1));
  EXPECT_EQ(999, box->index);
  // The fast options still look at the keyboard during the walk; they just do it without the box.
  EXPECT_GT(screen.terminal.polls, 0);
  EXPECT_EQ(0, screen.terminal.pollsShowingWatched);
}

} // namespace
