// The pick box: drawing, moving, paging and the type-ahead search.
#include "ui/pickbox.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "classlib/array.h"
#include "support/fake_screen.h"
#include "ui/keyboard.h"

namespace {

// Fills arrays with small text items and shows them in a PickBox, then compares the box's index,
// row and prefix with the cells on the screen. Most tests call show and first and then feed keys
// straight to handleEvent; ask is used where the chosen object or the restored screen matters. The
// first visible member is index - row, a relation many of the checks rest on. This counter goes up
// with each formatted line, which lets a test measure how much was redrawn.
int formatCalls = 0;

// A list member whose line is its text; counts how often it is formatted.
class Item : public Object {
 public:
  explicit Item(std::string text) : text_(std::move(text)) {}
  int isA(const RunTimeClass &c) const override { return &c == &aRunTimeClass; }
  const RunTimeClass &runTimeClass() const override { return aRunTimeClass; }
  // Needs a buffer of 80 bytes and cuts longer texts to 79 characters.
  const char *format(char *buf) const override {
    formatCalls++;
    std::snprintf(buf, 80, "%s", text_.c_str());
    return buf;
  }
  static const RunTimeClass aRunTimeClass;

 private:
  std::string text_;
};

// The address of this object identifies the class: isA compares addresses and not contents.
const RunTimeClass Item::aRunTimeClass;

// Three digits keep the lines equally long, and the number on a line tells which member it shows.
void addItems(Array &a, int n) {
  char text[32];
  for (int i = 0; i < n; i++) {
    std::snprintf(text, sizeof text, "item %03d", i);
    a.add(*new Item(text));
  }
}

// The text shown on line `line` (0-based) of a box at the test's position:
// interior columns 1 to 78 and rows 1 to 20.
std::string lineText(int line) { return screenText(1, 1 + line, 78); }
// Fills a line up to the 78 interior columns. s must be plain ASCII of at most 78 characters: the
// subtraction is unsigned and would wrap for a longer one.
std::string padded(const std::string &s) { return s + std::string(78 - s.size(), ' '); }

class PickBoxTest : public ::testing::Test {
 protected:
  FakeScreen screen;
  // The 10 is no upper limit; some tests add 100 members.
  Array members{10};
};

}  // namespace

TEST_F(PickBoxTest, TheFirstPageWithTheSelectionHighlighted) {
  addItems(members, 30);
  PickBox box(rootWindow, 1, 1, 78, 20, members);
  ASSERT_EQ(box.height(), 20);
  box.show();
  box.first();
  EXPECT_EQ(lineText(0), padded(" item 000"));
  EXPECT_EQ(lineText(19), padded(" item 019"));
  EXPECT_TRUE(screenAttrs(1, 1, 78, 0x20));
  EXPECT_TRUE(screenAttrs(1, 2, 78, 0x02));
  EXPECT_EQ(screenAttr(0, 0), 0x13);                // frame, slot 17
  // 1 of 30 is 3.3 percent, shown as 3. The number takes four columns, 75 to 78, just before the
  // corner.
  EXPECT_EQ(screenText(75, 21, 5), "  3%┘");       // 1 of 30
  EXPECT_EQ(screenAttr(75, 21), 0x17);              // slot 18
  // The cursor stands behind the line's leading blank and the typed prefix: 1 + 1 + 0 = 2.
  EXPECT_EQ(consoleCursorX(), 2);
  EXPECT_EQ(consoleCursorY(), 1);
  EXPECT_EQ(consoleCursorVisible(), 1);
  EXPECT_TRUE(box.invariantsHold());
}

TEST_F(PickBoxTest, Moves) {
  struct Case {
    const char *name;
    int members;
    std::vector<int> keys;
    int index, row;
  } cases[] = {
      {"PgDn from line 5", 100, {KB_DOWN, KB_DOWN, KB_DOWN, KB_DOWN, KB_DOWN, KB_PGDN}, 19, 19},
      {"second PgDn", 100, {KB_DOWN, KB_DOWN, KB_DOWN, KB_DOWN, KB_DOWN, KB_PGDN, KB_PGDN}, 39, 19},
      {"then PgUp", 100,
       {KB_DOWN, KB_DOWN, KB_DOWN, KB_DOWN, KB_DOWN, KB_PGDN, KB_PGDN, KB_PGUP}, 20, 0},
      {"a further PgUp", 100,
       {KB_DOWN, KB_DOWN, KB_DOWN, KB_DOWN, KB_DOWN, KB_PGDN, KB_PGDN, KB_PGUP, KB_PGUP}, 0, 0},
      {"End on 7 members", 7, {KB_END}, 6, 6},
      {"End on 100", 100, {KB_END}, 99, 19},
      {"End then Home", 100, {KB_END, KB_HOME}, 0, 0},
      {"Up on the first member", 100, {KB_UP}, 0, 0},
      {"Down on the last member", 7, {KB_END, KB_DOWN}, 6, 6},
      {"Down past the page scrolls", 100, std::vector<int>(21, KB_DOWN), 21, 19},
      {"Up from the top line scrolls", 100, {KB_END, KB_PGUP, KB_UP}, 79, 0},
      {"PgDn on a short list", 7, {KB_PGDN, KB_PGDN}, 6, 6},
      {"other keys are ignored", 7, {KB_F1, KB_TAB, KB_DEL, 200}, 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Array a(10);
    addItems(a, c.members);
    PickBox box(rootWindow, 1, 1, 78, 20, a);
    box.show();
    box.first();
    for (int k : c.keys) {
      box.handleEvent(k);
      ASSERT_TRUE(box.invariantsHold());
    }
    EXPECT_EQ(box.index, c.index);
    EXPECT_EQ(box.row, c.row);
    char expected[32];
    // After two PgDn index is 39 and row 19, so the top line must show member 20.
    std::snprintf(expected, sizeof expected, " item %03d", c.index - c.row);
    EXPECT_EQ(lineText(0), padded(expected));
    EXPECT_TRUE(screenAttrs(1, 1 + c.row, 78, 0x20));
  }
}

TEST_F(PickBoxTest, MovingWithinThePageRedrawsTwoLines) {
  addItems(members, 100);
  PickBox box(rootWindow, 1, 1, 78, 20, members);
  box.show();
  box.first();
  formatCalls = 0;
  box.handleEvent(KB_DOWN);
  // The old line loses the highlight and the new one gains it.
  EXPECT_EQ(formatCalls, 2);
  EXPECT_TRUE(screenAttrs(1, 1, 78, 0x02));
  EXPECT_TRUE(screenAttrs(1, 2, 78, 0x20));
  formatCalls = 0;
  box.handleEvent(KB_UP);
  box.handleEvent(KB_UP);  // on the first member: only its line again
  // Two lines for each Up: even on the first member, where nothing moves, its line is drawn twice.
  EXPECT_EQ(formatCalls, 4);
  formatCalls = 0;
  box.handleEvent(KB_PGDN);
  box.handleEvent(KB_DOWN);  // scrolls: one page
  // PgDn and the scrolling Down cost a page of 20 lines each, and one single line is drawn
  // besides.
  EXPECT_EQ(formatCalls, 20 + 1 + 20);
}

TEST_F(PickBoxTest, AnEmptyCollection) {
  PickBox box(rootWindow, 1, 1, 78, 20, members);
  box.show();
  box.first();
  for (int line = 0; line < 20; line++) EXPECT_EQ(lineText(line), padded(""));
  // With no members there is no percentage, and its four columns stay blank.
  EXPECT_EQ(screenText(74, 21, 6), "─    ┘");
  // Movement keys and letters must cope with having no current member.
  box.handleEvent(KB_END);
  box.handleEvent(KB_DOWN);
  box.handleEvent('a');
  EXPECT_EQ(box.row, 0);
  screen.terminal.pushKeys({KB_ENTER});
  // Enter with nothing to select gives the same answer as Esc.
  EXPECT_EQ(&box.ask(), &NOOBJECT);
}

TEST_F(PickBoxTest, AskReturnsTheSelectionOnEnterAndNothingOnEsc) {
  addItems(members, 10);
  const std::vector<Cell> before = screenCells();
  PickBox box(rootWindow, 1, 1, 78, 20, members);
  screen.terminal.pushKeys({KB_DOWN, KB_DOWN, KB_ENTER});
  Object &chosen = box.ask();
  // Addresses are compared: ask returns the member itself and not a copy.
  EXPECT_EQ(&chosen, &members[2]);
  EXPECT_EQ(screenCells(), before);
  screen.terminal.pushKeys({KB_DOWN, KB_ESC});
  EXPECT_EQ(&box.ask(), &NOOBJECT);
  EXPECT_EQ(screenCells(), before);
}

TEST_F(PickBoxTest, TypeAhead) {
  const char *groups[] = {"alt.test",     "comp.os.linux", "Comp.lang.c",
                          "misc.misc",    "news.answers",  "rec.arts"};
  // prefix is what must be left after typing. A letter that matches nothing is refused, so "compx"
  // keeps "comp". The search follows list order, so "comp" finds member 1 before member 2. After
  // "comp.l" on member 2, three Backspaces leave "com", and the new search goes back to member 1.
  struct Case {
    const char *name;
    std::string typed;  // \b is Backspace
    const char *prefix;
    int index, row;
  } cases[] = {
      {"c o m p selects the first match on the first line", "comp", "comp", 1, 0},
      {"letter case is ignored", "COMP.L", "COMP.L", 2, 0},
      {"no match: prefix and selection stay", "compx", "comp", 1, 0},
      {"Backspace shortens and searches again", "comp.l\b\b\b", "com", 1, 0},
      {"typing again after emptying", "cx\bm", "m", 3, 0},
      {"Backspace that empties redraws without searching", "n\b", "", 4, 0},
      {"Backspace with nothing typed does nothing", "\b", "", 0, 0},
      {"no match from the start", "zz", "", 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Array a(10);
    for (const char *g : groups) a.add(*new Item(g));
    PickBox box(rootWindow, 1, 1, 78, 20, a);
    box.show();
    box.first();
    // The table writes Backspace as a character; the box expects its key code.
    for (char ch : c.typed) box.handleEvent(ch == '\b' ? static_cast<int>(KB_BACKSPACE) : ch);
    EXPECT_STREQ(box.prefix, c.prefix);
    EXPECT_EQ(box.prefixLength, static_cast<int>(std::strlen(c.prefix)));
    EXPECT_EQ(box.index, c.index);
    EXPECT_EQ(box.row, c.row);
    EXPECT_TRUE(box.invariantsHold());
    EXPECT_EQ(lineText(0), padded(std::string(" ") + groups[c.index - c.row]));
    // For "comp" this is 1 + 4 + 1 = 6, just behind the typed letters in the line.
    EXPECT_EQ(consoleCursorX(), 1 + box.prefixLength + 1);
  }
}

TEST_F(PickBoxTest, TheTypedPrefixSurvivesMoves) {
  const char *names[] = {"apple", "banana", "cherry"};
  for (const char *n : names) members.add(*new Item(n));
  PickBox box(rootWindow, 1, 1, 78, 20, members);
  box.show();
  box.first();
  // Selects member 1; Down then moves to 2, whose text does not start with b, and the prefix stays
  // all the same.
  box.handleEvent('b');
  box.handleEvent(KB_DOWN);
  EXPECT_STREQ(box.prefix, "b");
  EXPECT_EQ(box.index, 2);
  EXPECT_EQ(consoleCursorX(), 3);
}

TEST_F(PickBoxTest, APrefixOf79AcceptsNoMore) {
  // 79 letters, so each prefix up to the limit has a match and none is refused for lack of one.
  members.add(*new Item(std::string(79, 'a')));
  PickBox box(rootWindow, 0, 1, 80, 20, members);
  box.show();
  box.first();
  for (int i = 0; i < 85; i++) box.handleEvent('a');
  EXPECT_EQ(box.prefixLength, 79);
  EXPECT_TRUE(box.invariantsHold());
}

TEST_F(PickBoxTest, SelectMovesThePageAsLittleAsItCan) {
  struct Case {
    // With index 30 on row 10 the page shows members 20 to 39. Member 25 is on it and gets row 5
    // with the page unmoved. 19 and 40 lie just outside, so the page shifts by one line and they
    // end up on the nearest edge.
    int index, row;  // before
    int n;
    int newRow;
  } cases[] = {
      {30, 10, 25, 5},   // on the page
      {30, 10, 19, 0},   // above the page
      {30, 10, 39, 19},  // the page's last line
      {30, 10, 40, 19},  // below the page
      {0, 0, 99, 19},
  };
  addItems(members, 100);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.n);
    PickBox box(rootWindow, 1, 1, 78, 20, members);
    box.index = c.index;
    box.row = c.row;
    // The iterator must stand on member n before the call, as select receives both. The box keeps
    // this very iterator, so each case makes its own.
    CollectionIterator *it = members.newIterator();
    for (int i = 0; i < c.n; i++) ++*it;
    box.select(it, c.n);
    EXPECT_EQ(box.iterator, it);
    EXPECT_EQ(box.index, c.n);
    EXPECT_EQ(box.row, c.newRow);
    EXPECT_TRUE(box.invariantsHold());
  }
}

TEST_F(PickBoxTest, ALineThatFillsTheRowDoesNotScrollThePage) {
  members.add(*new Item("first"));
  members.add(*new Item(std::string(77, 'w')));  // blank + 77 = the interior
  members.add(*new Item(std::string(90, 'x')));
  // Three rows for three members, so a line that wrapped at the end of the last one would scroll
  // the page. The first line and the bottom frame are checked for that.
  PickBox box(rootWindow, 1, 1, 78, 3, members);
  box.show();
  box.first();
  EXPECT_EQ(lineText(0), padded(" first"));
  EXPECT_EQ(lineText(1), " " + std::string(77, 'w'));
  // format cuts the 90 letters to 79 and the box to the 77 columns behind the blank.
  EXPECT_EQ(lineText(2), " " + std::string(77, 'x'));
  EXPECT_EQ(screenText(0, 4, 2), "└─");
}

TEST_F(PickBoxTest, ControlCharactersShowAsSymbols) {
  // Every byte takes one cell: the ones the console acts on as well, so
  // that no line moves the cursor, wipes another or rings the bell.
  struct Case {
    const char *text;
    const char *shown;
  } cases[] = {
      {"carriage\rreturn", " carriage\u266Areturn"},
      {"back\bspace", " back\u25D8space"},
      {"bell\a", " bell\u2022"},
      {"line\nfeed", " line\u25D9feed"},
      {"tab\tand escape\x1b", " tab\u25CBand escape\u2190"},
  };
  for (const Case &c : cases) members.add(*new Item(c.text));
  // The blank, 76 letters and the control character make 78 cells, so the symbol falls in the
  // column where a cursor movement would do the most harm.
  members.add(*new Item(std::string(76, 'w') + "\r"));  // the last column
  PickBox box(rootWindow, 1, 1, 78, 20, members);
  box.show();
  box.first();
  int line = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.shown);
    // The padding is counted from text and not from shown, whose symbols take several bytes in
    // UTF-8. "bell\a" is five cells, which leaves 78 - 1 - 5 = 72 blanks.
    EXPECT_EQ(lineText(line++), c.shown + std::string(78 - 1 - std::strlen(c.text), ' '));
  }
  EXPECT_EQ(lineText(line++), " " + std::string(76, 'w') + "\u266A");
  // The line after the last member is still blank, so nothing spilled over from the full line
  // above.
  EXPECT_EQ(lineText(line), padded(""));
  EXPECT_EQ(screen.terminal.beeps, 0);
  EXPECT_EQ(consoleCursorX(), 2);
  EXPECT_EQ(consoleCursorY(), 1);
}
