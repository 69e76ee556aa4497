// Windows, frames, the percentage indicator and the attribute slot tables.
#include "ui/window.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/fake_screen.h"
#include "ui/keyboard.h"

namespace {

// Gives all 2000 cells the same character and attribute. puttext takes 1-based corners with both
// ends included, hence 1, 1, 80, 25. A filled background lets a test see cells that were not put
// back, or rows that moved, which blanks would hide.
void fillScreen(char c, unsigned char attr) {
  std::vector<Cell> cells(80 * 25, Cell{static_cast<uint32_t>(c), attr});
  puttext(1, 1, 80, 25, cells.data());
}

class WindowTest : public ::testing::Test {
 protected:
  FakeScreen screen;
};

}  // namespace

TEST(AttributeTable, BuiltInColoursOfTheSlots) {
  // There is no fixture here, and the tables are shared state that other tests write to through a
  // window, so they are reset before their values are compared.
  resetAttributeTables();
  struct Case {
    int slot;
    unsigned char colour, mono;
  } cases[] = {{ATTR_WINDOW_TEXT, 0x07, 0x07}, {ATTR_MENU_SELECT, 0x20, 0x07},
               {ATTR_MENU_HOTKEY, 0x74, 0x0F}, {ATTR_FORM_BORDER, 0x13, 0x07},
               {ATTR_FORM_ACTIVE, 0x30, 0x70}, {ATTR_FORM_INACTIVE, 0x1B, 0x07},
               {ATTR_ERROR_TEXT, 0x4F, 0x07},  {ATTR_LIST_TEXT, 0x02, 0x07},
               {ATTR_LIST_SELECT, 0x20, 0x70}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.slot);
    EXPECT_EQ(clr[c.slot], c.colour);
    EXPECT_EQ(bw[c.slot], c.mono);
  }
  EXPECT_STREQ(attributeSlotNames[ATTR_LIST_SELECT], "list-select");
  // A slot without a name has a null entry, so code that searches the names must test for null
  // before comparing.
  EXPECT_EQ(attributeSlotNames[ATTR_ERROR_TEXT], nullptr);
}

TEST_F(WindowTest, RootTableChangesReachWindowsSharingIt) {
  NormalWindow w(rootWindow, 0, 0, 10, 2, nullptr);
  // Compares the pointers, not the contents: the window uses the root's own table, which is why
  // the write below shows through it.
  ASSERT_EQ(w.attributeTable, rootWindow.attributeTable);
  rootWindow.attributeTable[ATTR_LIST_SELECT] = 0x1E;
  EXPECT_EQ(w.attributeTable[ATTR_LIST_SELECT], 0x1E);
}

TEST(MonochromeDisplay, EveryWindowUsesTheMonochromeTable) {
  // Builds its own screen because the fixture's is made with the default arguments; the third
  // argument selects monochrome here.
  FakeScreen screen(80, 25, 1);
  EXPECT_EQ(rootWindow.attributeTable, bw);
  EXPECT_EQ(defaultPhyAttr, bw);
  EXPECT_EQ(errorWindow.attributeTable, bw);
  NormalWindow w(rootWindow, 1, 1, 10, 2, Border::singleLine);
  EXPECT_EQ(w.attributeTable, bw);
  w.setAttribute(ATTR_LIST_SELECT);
  // The monochrome value of the slot; the colour table holds 0x20 for it.
  EXPECT_EQ(w.attribute, 0x70);
}

TEST_F(WindowTest, OutputToTwoWindowsKeepsEachCursor) {
  NormalWindow a(rootWindow, 0, 0, 20, 3, nullptr);
  NormalWindow b(rootWindow, 30, 0, 20, 3, nullptr);
  a.show();
  b.show();
  a << "one ";
  b << "two ";
  a << "three";
  b.printf("%d", 4);
  // "three" follows "one " at column 4 although b wrote in between: each window goes on from its
  // own position.
  EXPECT_EQ(screenText(0, 0, 20), "one three           ");
  EXPECT_EQ(screenText(30, 0, 20), "two 4               ");
}

TEST_F(WindowTest, ACentredWindowSitsInTheMiddle) {
  // -1 asks for centring: (80 - 40) / 2 gives column 20 and (25 - 3) / 2 gives row 11. The frame
  // lies outside this interior, in columns 19 and 60 and rows 10 and 14.
  NormalWindow w(rootWindow, -1, -1, 40, 3, Border::singleLine);
  w.borderSlot = ATTR_FORM_BORDER;
  EXPECT_EQ(w.left, 20);
  EXPECT_EQ(w.right, 59);
  EXPECT_EQ(w.top, 11);
  EXPECT_EQ(w.bottom, 13);
  w.show();
  // The empty std::string is needed because two string literals cannot be joined with +.
  EXPECT_EQ(screenText(19, 10, 42), "┌" + std::string() +
                                        "────────────────────────────────────────┐");
  EXPECT_EQ(screenText(19, 11, 2), "│ ");
  EXPECT_EQ(screenText(59, 12, 2), " │");
  EXPECT_EQ(screenText(19, 14, 2), "└─");
  EXPECT_EQ(screenText(59, 14, 2), "─┘");
  EXPECT_EQ(screenAttr(19, 10), 0x13);
  EXPECT_EQ(screenAttr(60, 14), 0x13);
  EXPECT_EQ(screenText(18, 10, 1), " ");
}

TEST_F(WindowTest, PlacementSlidesBackOrCuts) {
  struct Case {
    const char *name;
    int x, y, width, height;
    bool framed;
    // The expected interior, both ends included. A frame needs one cell on each side, so a framed
    // interior ends at column 78 and row 23 at the latest: width 10 at x 75 becomes 69 to 78. In
    // the cut case rows 0 to 2 lose row 0 to the frame, leaving 1 and 2.
    int left, top, right, bottom;
  } cases[] = {
      {"at x 75, width 10: moved left", 75, 2, 10, 3, true, 69, 2, 78, 4},
      {"sticking out at the bottom", 5, 23, 10, 3, true, 5, 21, 14, 23},
      {"without a frame, to the edge", 75, 0, 10, 1, false, 70, 0, 79, 0},
      {"wider than the screen: cut", 0, 0, 100, 3, true, 1, 1, 78, 2},
      {"centred and wider: starts at the edge", -1, -1, 90, 30, false, 0, 0, 79,
       24},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    NormalWindow w(rootWindow, c.x, c.y, c.width, c.height,
                   c.framed ? Border::singleLine : nullptr);
    EXPECT_EQ(w.left, c.left);
    EXPECT_EQ(w.top, c.top);
    EXPECT_EQ(w.right, c.right);
    EXPECT_EQ(w.bottom, c.bottom);
  }
}

TEST_F(WindowTest, AFrameInTheLastCellDoesNotScroll) {
  fillScreen('.', 0x07);
  NormalWindow w(rootWindow, 70, 20, 9, 4, Border::singleLine);
  ASSERT_EQ(w.right, 78);
  ASSERT_EQ(w.bottom, 23);
  w.show();
  EXPECT_EQ(screenText(79, 24, 1), "┘");
  EXPECT_EQ(screenText(0, 0, 3), "...");
  // Had writing the corner scrolled the screen, a new row would stand here instead of the dots.
  EXPECT_EQ(screenText(0, 24, 3), "...");
}

TEST_F(WindowTest, ShowAndHideRestoreTheCoveredCellsLastInFirstOut) {
  fillScreen('.', 0x07);
  rootWindow.setAttribute(ATTR_WINDOW_TEXT);
  // Column 11, row 5 counted from 0, which lies under both windows, so the text has to survive two
  // layers of saving and restoring.
  rootWindow.gotoxy(12, 6);
  rootWindow << "under";
  const std::vector<Cell> before = screenCells();
  NormalWindow outer(rootWindow, 5, 3, 30, 8, Border::singleLine);
  NormalWindow inner(rootWindow, 10, 5, 10, 2, Border::singleLine);
  outer.show();
  outer << "outer text";
  const std::vector<Cell> withOuter = screenCells();
  inner.show();
  inner << "inner";
  EXPECT_NE(screenCells(), withOuter);
  // The inner window goes first because it covers part of the outer one: its cells must bring back
  // the outer window before that one gives back the dots.
  inner.hide();
  EXPECT_EQ(screenCells(), withOuter);
  outer.hide();
  EXPECT_EQ(screenCells(), before);
}

TEST_F(WindowTest, HideWhenHiddenAndShowWhenShownChangeNothing) {
  fillScreen('.', 0x07);
  NormalWindow w(rootWindow, 5, 3, 20, 3, Border::singleLine);
  const std::vector<Cell> before = screenCells();
  w.hide(); // never shown
  EXPECT_EQ(screenCells(), before);
  w.show();
  w << "kept";
  const std::vector<Cell> shown = screenCells();
  // A second show must neither clear the text nor save the covered cells again, or the hide below
  // would bring back the window itself instead of the dots.
  w.show();
  EXPECT_EQ(screenCells(), shown);
  w.hide();
  w.hide();
  EXPECT_EQ(screenCells(), before);
}

TEST_F(WindowTest, DestroyingAShownWindowRestoresTheScreen) {
  fillScreen('.', 0x07);
  const std::vector<Cell> before = screenCells();
  {
    NormalWindow w(rootWindow, 5, 3, 20, 3, Border::singleLine);
    w.setTitle(" Loading ");
    w.show();
    w << "text";
  }
  EXPECT_EQ(screenCells(), before);
  // The destroyed window was the current one, so the pointer must not keep referring to it.
  EXPECT_EQ(Window::curWindow, nullptr);
}

TEST_F(WindowTest, TitlesAreCutToTheInterior) {
  NormalWindow w(rootWindow, 10, 5, 5, 2, Border::singleLine);
  w.titleSlot = ATTR_LIST_TITLE;
  w.setTitle("abcdefgh");
  EXPECT_STREQ(w.title, "abcde");
  w.show();
  EXPECT_EQ(screenText(9, 4, 7), "┌abcde┐");
  // The title takes its attribute from titleSlot, while the corner beside it keeps that of the
  // frame.
  EXPECT_EQ(screenAttr(10, 4), 0x17);
  EXPECT_EQ(screenAttr(9, 4), 0x07);
  w.setTitle(nullptr);
  EXPECT_EQ(w.title, nullptr);
}

TEST_F(WindowTest, TheIndicatorShowsThePercentage) {
  struct Case {
    // The share is (value - lowest + 1) * 100 / (highest - lowest + 1), rounded down and held at
    // 100. For 5 to 14 and value 9 that is 5 * 100 / 10, or 50; for 0 to 9 and value 10 it would
    // be 110. An empty range, 0 to -1, shows blanks.
    int lowest, highest, value;
    const char *text;
  } cases[] = {{0, 199, 0, "  0%"},  {0, 199, 99, " 50%"}, {0, 199, 199, "100%"},
               {0, 0, 0, "100%"},    {0, -1, 0, "    "},   {5, 14, 9, " 50%"},
               // One past the range, as the text viewer gives at a file's end.
               {0, 9, 10, "100%"},   {0, 0, 1, "100%"}};
  NormalWindow w(rootWindow, 10, 5, 20, 5, Border::singleLine);
  w.titleSlot = ATTR_LIST_TITLE;
  w.show();
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    w.scrollBars[NormalWindow::SCROLL_BAR_1] = {c.lowest, c.highest, 0};
    w.setThumb(NormalWindow::SCROLL_BAR_1, c.value);
    // The value is stored as given, even past the range; only the text stops at 100%.
    EXPECT_EQ(w.scrollBars[1].current, c.value);
    // The bottom frame line, the four cells ending at the last interior column.
    EXPECT_EQ(screenText(25, 10, 6), "─" + std::string(c.text) + "┘");
    EXPECT_TRUE(screenAttrs(26, 10, 4, 0x17));
  }
}

TEST_F(WindowTest, TranslateConvertsBetweenInteriors) {
  NormalWindow a(rootWindow, 10, 5, 20, 5, Border::singleLine);
  NormalWindow b(rootWindow, 2, 3, 40, 10, nullptr);
  int column = 0, row = 0;
  // Cell (1, 2) of a is screen column 10, row 6, counted from 0. Seen from b that is 10 - 2 + 1 =
  // 9 and 6 - 3 + 1 = 4.
  b.translate(column, row, a, 1, 2);
  EXPECT_EQ(column, 9);
  EXPECT_EQ(row, 4);
}

TEST_F(WindowTest, PutRepeatsACharacter) {
  rootWindow.setAttribute(ATTR_WINDOW_TEXT);
  rootWindow.gotoxy(1, 3);
  // 0xC4 is the horizontal line in code page 850 and reaches the screen as its Unicode character.
  rootWindow.put('\xC4', 3);
  EXPECT_EQ(screenText(0, 2, 4), "─── ");
}

TEST_F(WindowTest, PrintfCutsLongTexts) {
  NormalWindow w(rootWindow, 0, 0, 80, 3, nullptr);
  w.show();
  w.printf("%s", std::string(200, 'x').c_str());
  // The text is cut to 127 characters: 80 fill row 0 and 47 go on to row 1, with a blank after
  // them.
  EXPECT_EQ(screenText(0, 1, 48), std::string(47, 'x') + " ");
}

TEST_F(WindowTest, SetCursorShowsAndHidesAtOnce) {
  NormalWindow w(rootWindow, 0, 0, 10, 1, nullptr);
  w.setCursor(0);
  EXPECT_EQ(consoleCursorVisible(), 0);
  rootWindow.setWindow();
  // Making another window current must not bring the hidden cursor back.
  EXPECT_EQ(consoleCursorVisible(), 0);
  w.setCursor(1);
  EXPECT_EQ(consoleCursorVisible(), 1);
}

TEST_F(WindowTest, ARootWindowLeavesTheCursorOnTheLastRow) {
  {
    RootWindow root;
    root.setAttribute(ATTR_WINDOW_TEXT);
    root.clrscr();
    root.setCursor(0);
    root << "bye";
  }
  // Leaving the block ends the root window, which stops the terminal once and shows the cursor
  // again although it had been turned off. The text stays on the screen.
  EXPECT_EQ(screen.terminal.stops, 1);
  EXPECT_EQ(screen.terminal.cursorX, 0);
  EXPECT_EQ(screen.terminal.cursorY, 24);
  EXPECT_EQ(screen.terminal.cursorShown, 1);
  EXPECT_EQ(screen.terminal.shownText(0, 0, 3), "bye");
}

TEST_F(WindowTest, AClosedDialogGivesTheCursorBackToTheWindowUnderIt) {
  NormalWindow list(rootWindow, 1, 1, 40, 20, Border::singleLine);
  list.show();
  list.gotoxy(7, 3);
  list.setCursor(1);
  {
    NormalWindow dialog(rootWindow, -1, -1, 30, 3, Border::singleLine);
    dialog.show();
    dialog.gotoxy(20, 2);
    dialog.setCursor(0);
    EXPECT_EQ(consoleCursorX(), 25 + 20 - 1);
    // Hidden while still alive, so it is hide and not the destructor that hands back the cursor,
    // including its visibility, which the dialog had switched off.
    dialog.hide();
    EXPECT_EQ(consoleCursorX(), 1 + 7 - 1);
    EXPECT_EQ(consoleCursorY(), 1 + 3 - 1);
    EXPECT_EQ(consoleCursorVisible(), 1);
    // The window under it writes on where it left off.
    list << "x";
    EXPECT_EQ(screenText(7, 3, 1), "x");
  }
  list.hide();
}

TEST_F(WindowTest, KeysWithEitherPrefixReadAlike) {
  // An extended key arrives as a prefix and a second code, and reads as 256 plus that code: 224,
  // 72 gives 328, the same as KB_UP. Plain characters such as 'a' come through unchanged.
  screen.terminal.pushKeys({KB_UP, 224, 72, 'a', KB_CTRL_END});
  EXPECT_EQ(kbread(), 328);
  EXPECT_EQ(kbread(), 328);
  EXPECT_EQ(kbread(), 'a');
  EXPECT_EQ(kbread(), 373);
  EXPECT_EQ(kbshift(), 0);
}
