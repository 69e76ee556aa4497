// The console operations over the grid, and the hand-over to the terminal.
#include "platform/conio.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/fake_terminal.h"

namespace {

// Fills the whole screen with one character, so that a test can see which
// cells an operation touched.
void fillScreen(char c, unsigned char attr) {
  // 80 by 25 is the size these tests start with, and puttext takes corners that count from 1 and
  // are both included, so it reads exactly these 2000 cells.
  std::vector<Cell> cells(80 * 25, Cell{static_cast<uint32_t>(c), attr});
  puttext(1, 1, 80, 25, cells.data());
}

// Each test gets its own fake terminal. The console calls count columns and rows from 1, but
// screenText, screenAttr and screenRow count from 0: window(11, 3, 15, 4) covers columns 10 to 14
// of rows 2 and 3 there. Checks often start a cell early and end a cell late to catch writes
// outside the window.
class ConsoleTest : public ::testing::Test {
 protected:
  FakeConsole screen;
};

}  // namespace

// The window is five columns wide, so "abcde" fills its first row and "fg" goes to the next,
// leaving the cursor in column 3 of row 2.
TEST_F(ConsoleTest, WritesWrapAtTheWindowsRightEdge) {
  fillScreen('.', 0x07);
  window(11, 3, 15, 4);
  textattr(0x1E);
  cputs("abcdefg");
  EXPECT_EQ(screenText(9, 2, 7), ".abcde.");
  EXPECT_EQ(screenText(9, 3, 7), ".fg....");
  EXPECT_TRUE(screenAttrs(10, 2, 5, 0x1E));
  EXPECT_EQ(screenAttr(15, 2), 0x07);
  EXPECT_EQ(wherex(), 3);
  EXPECT_EQ(wherey(), 2);
}

// Ten characters fill the five by two window exactly. The scroll comes with the tenth, not with
// the character after it, so the second row is already blank before "klm" arrives.
TEST_F(ConsoleTest, WritingPastTheBottomScrollsOnlyTheWindow) {
  fillScreen('.', 0x07);
  window(11, 3, 15, 4);
  textattr(0x20);
  cputs("abcdefghij");  // the last cell: scrolls at once
  EXPECT_EQ(screenText(9, 2, 7), ".fghij.");
  EXPECT_EQ(screenText(9, 3, 7), ".     .");
  EXPECT_TRUE(screenAttrs(10, 3, 5, 0x20));  // the new row: current attribute
  EXPECT_EQ(screenText(9, 1, 7), ".......");
  EXPECT_EQ(screenText(9, 4, 7), ".......");
  cputs("klm");
  EXPECT_EQ(screenText(10, 3, 5), "klm  ");
  EXPECT_EQ(wherey(), 2);
}

// A line feed goes down without returning to the first column, so in "ab\ncd" the c lands in
// column 3. A backspace moves without erasing and stops at the left edge.
TEST_F(ConsoleTest, ControlCharactersMoveTheCursor) {
  struct Case {
    const char *text;
    const char *row1, *row2;
    int x, y;
  } cases[] = {
      {"ab\rc", "cb", "", 2, 1},
      {"ab\ncd", "ab", "  cd", 5, 2},
      {"ab\bc", "ac", "", 3, 1},
      {"\b\bx", "x", "", 2, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    // The cases share one screen, so window, attribute and contents are set back before each.
    window(1, 1, 80, 25);
    textattr(0x07);
    clrscr();
    cputs(c.text);
    EXPECT_EQ(screenRow(0), c.row1);
    EXPECT_EQ(screenRow(1), c.row2);
    EXPECT_EQ(wherex(), c.x);
    EXPECT_EQ(wherey(), c.y);
  }
}

TEST_F(ConsoleTest, BellSoundsAndWritesNothing) {
  cputs("a\ab");
  EXPECT_EQ(screenRow(0), "ab");
  EXPECT_EQ(screen.terminal.beeps, 1);
}

// The window is 40 columns wide and begins at column 21, row 11. Position 39, 3 is therefore
// screen column 59, row 13, or 58 and 12 counted from 0.
TEST_F(ConsoleTest, PositionsAreRelativeToTheWindow) {
  window(21, 11, 60, 13);
  EXPECT_EQ(wherex(), 1);
  EXPECT_EQ(wherey(), 1);
  gotoxy(39, 3);
  cputs("z");
  EXPECT_EQ(screenText(58, 12, 1), "z");
  gotoxy(5, 2);
  gotoxy(41, 1);  // outside the window: ignored
  gotoxy(0, 1);
  EXPECT_EQ(wherex(), 5);
  EXPECT_EQ(wherey(), 2);
}

// The three bad windows reach past column 80, begin at column 0, and have their edges the wrong
// way round. That the cursor can still go to 11, 4 shows that the first window was kept.
TEST_F(ConsoleTest, AWindowOffTheScreenIsIgnored) {
  window(10, 5, 20, 8);
  gotoxy(3, 2);
  window(70, 20, 81, 25);
  window(0, 1, 10, 10);
  window(20, 5, 10, 8);
  gotoxy(11, 4);  // still the 11 by 4 window
  EXPECT_EQ(wherex(), 11);
  EXPECT_EQ(wherey(), 4);
}

// clreol blanks from the cursor to the window's edge and leaves the cursor where it is; clrscr
// blanks the whole window and sends it to 1, 1. Both fill with the current attribute.
TEST_F(ConsoleTest, ClearingStaysInsideTheWindow) {
  fillScreen('.', 0x07);
  window(11, 3, 15, 4);
  textattr(0x4F);
  gotoxy(3, 1);
  clreol();
  EXPECT_EQ(screenText(9, 2, 7), "...   .");
  EXPECT_TRUE(screenAttrs(12, 2, 3, 0x4F));
  EXPECT_EQ(wherex(), 3);
  gotoxy(2, 2);
  clrscr();
  EXPECT_EQ(screenText(9, 2, 7), ".     .");
  EXPECT_EQ(screenText(9, 3, 7), ".     .");
  EXPECT_EQ(screenText(9, 4, 7), ".......");
  EXPECT_EQ(wherex(), 1);
  EXPECT_EQ(wherey(), 1);
}

TEST_F(ConsoleTest, RectanglesRoundTripWholeCells) {
  window(1, 1, 80, 25);
  textattr(0x13);
  gotoxy(5, 5);
  cputs("\xE2\x94\x80\xC3\xA9x");  // a line, e acute, x
  // Three columns by two rows, stored row by row.
  std::vector<Cell> saved(3 * 2);
  ASSERT_EQ(gettext(5, 5, 7, 6, saved.data()), 1);
  EXPECT_EQ(saved[0], (Cell{0x2500, 0x13}));
  EXPECT_EQ(saved[1], (Cell{0xE9, 0x13}));
  textattr(0x07);
  clrscr();
  ASSERT_EQ(puttext(30, 10, 32, 11, saved.data()), 1);
  EXPECT_EQ(screenText(28, 9, 4), " ─éx");
  // The cells bring their own attribute: the current one is 0x07 by now.
  EXPECT_EQ(screenAttr(30, 9), 0x13);
  // A rectangle that reaches outside the screen, here to column 81 or from column 0, is refused
  // with 0.
  EXPECT_EQ(gettext(79, 25, 81, 25, saved.data()), 0);
  EXPECT_EQ(puttext(0, 1, 1, 1, saved.data()), 0);
}

TEST_F(ConsoleTest, WideCharactersTakeTwoCellsAndMarksJoinTheCellBefore) {
  fillScreen('.', 0x07);
  window(11, 3, 15, 6);
  // UTF-8: a CJK character, e and a combining acute, a code page 850 byte
  // that begins no UTF-8 character (a vertical line), and a CJK character
  // that finds one column left on the row and goes to the next.
  cputs("\xE4\xB8\xAD" "e\xCC\x81\xB3\xE6\x96\x87");
  EXPECT_EQ(screenText(10, 2, 5), "\xE4\xB8\xAD" "e\xCC\x81\xE2\x94\x82 ");
  EXPECT_EQ(consoleCell(11, 2).ch, CELL_CONTINUATION);
  EXPECT_EQ(screenText(10, 3, 3), "\xE6\x96\x87.");
  EXPECT_EQ(wherex(), 3);
  EXPECT_EQ(wherey(), 2);
  putwch(U'\u20ac');
  EXPECT_EQ(screenText(12, 3, 1), "\xE2\x82\xAC");
}

// The same two characters are sent twice, first for getkey, which reports them by code point, then
// for getch, which gives bytes.
TEST_F(ConsoleTest, CharactersPastAsciiArriveAsTheirKeysOrCodePageBytes) {
  screen.terminal.pushText("\xC3\xA9\xE2\x82\xAC\xC3\xA9\xE2\x82\xAC" "a");
  EXPECT_EQ(getkey(), KB_CHARACTER + 0xE9);
  EXPECT_EQ(getkey(), KB_CHARACTER + 0x20AC);
  // The byte interface has only code page 850: the euro sign is passed over.
  EXPECT_EQ(getch(), 0x82);
  EXPECT_EQ(getch(), 'a');
  screen.terminal.pushKeys({KB_F1});
  EXPECT_EQ(getkey(), KB_F1);
}

// Had the write scrolled the screen, the plus sign would stand one row higher.
TEST_F(ConsoleTest, PuttextOnTheLastCellDoesNotScroll) {
  fillScreen('.', 0x07);
  Cell corner{'+', 0x70};
  ASSERT_EQ(puttext(80, 25, 80, 25, &corner), 1);
  EXPECT_EQ(screenText(78, 24, 2), ".+");
  EXPECT_EQ(screenText(0, 0, 1), ".");
}

TEST_F(ConsoleTest, ExtendedKeysArriveAsZeroThenScanCode) {
  screen.terminal.pushKeys({'a', KB_UP, KB_ALT_F});
  EXPECT_EQ(getch(), 'a');
  EXPECT_EQ(getch(), 0);
  EXPECT_EQ(getch(), 72);
  EXPECT_EQ(getch(), 0);
  EXPECT_EQ(getch(), 33);
}

TEST_F(ConsoleTest, KbhitLooksAheadWithoutConsuming) {
  EXPECT_EQ(_conio_kbhit(), 0);
  screen.terminal.pushKeys({KB_F1});
  EXPECT_EQ(_conio_kbhit(), 1);
  EXPECT_EQ(_conio_kbhit(), 1);
  EXPECT_EQ(getch(), 0);
  EXPECT_EQ(_conio_kbhit(), 1);  // the scan code is still owed
  EXPECT_EQ(getch(), 59);
  EXPECT_EQ(_conio_kbhit(), 0);
}

// Setting the window, cursor, colour and cursor type changes the console's own state alone; the
// first wait for a key starts the terminal.
TEST_F(ConsoleTest, TheTerminalStartsOnlyWhenNeeded) {
  window(1, 1, 80, 25);
  gotoxy(3, 3);
  textattr(0x17);
  _setcursortype(_NOCURSOR);
  EXPECT_EQ(screen.terminal.starts, 0);
  screen.terminal.pushKeys({'q'});
  getch();
  EXPECT_EQ(screen.terminal.starts, 1);
}

TEST_F(ConsoleTest, WaitingForAKeyShowsTheGridAndCursor) {
  window(11, 3, 20, 6);
  cputs("hello");
  _setcursortype(_NOCURSOR);
  screen.terminal.pushKeys({'q'});
  getch();
  ASSERT_EQ(screen.terminal.presented.size(), 80u * 25u);
  // Row 2, column 10 counted from 0, the window's first cell. Five letters on, the cursor is at
  // column 15.
  EXPECT_EQ(screen.terminal.presented[2 * 80 + 10].ch, 'h');
  EXPECT_EQ(screen.terminal.cursorX, 15);
  EXPECT_EQ(screen.terminal.cursorY, 2);
  EXPECT_EQ(screen.terminal.cursorShown, 0);
}

TEST_F(ConsoleTest, ExitStopsTheTerminalForGood) {
  screen.terminal.pushKeys({'q'});
  getch();
  gppconio_exit();
  EXPECT_EQ(screen.terminal.stops, 1);
  EXPECT_FALSE(screen.terminal.started);
  // Asking for a key after the exit reports none and must not start the terminal again.
  EXPECT_EQ(_conio_kbhit(), 0);
  EXPECT_EQ(screen.terminal.starts, 1);
}

TEST_F(ConsoleTest, SuspendAndResumeReachTheTerminal) {
  consoleSuspend();  // not started: nothing to hand over
  EXPECT_EQ(screen.terminal.suspends, 0);
  screen.terminal.pushKeys({'q'});
  getch();
  consoleSuspend();
  consoleResume();
  EXPECT_EQ(screen.terminal.suspends, 1);
  EXPECT_EQ(screen.terminal.resumes, 1);
}

TEST_F(ConsoleTest, CtrlLRedrawsEverythingAndIsNoKey) {
  screen.terminal.pushKeys({KB_CTRL_L, 'a'});
  EXPECT_EQ(getch(), 'a');
  EXPECT_EQ(screen.terminal.redraws, 1);
  // The screen is presented once before the wait and once more for Ctrl-L, all within the one
  // getch.
  EXPECT_EQ(screen.terminal.presents, 2);
}

TEST_F(ConsoleTest, WithoutAHookTheGridTakesTheNewSizeKeepingItsCells) {
  fillScreen('.', 0x07);
  window(71, 20, 80, 25);
  // This is the last cell of the 80 by 25 screen, so the later cut to 24 rows has to move the
  // cursor as well as the window.
  gotoxy(10, 6);
  screen.terminal.pushResize(100, 30);
  screen.terminal.pushKeys({'a'});
  EXPECT_EQ(getch(), 'a');
  EXPECT_EQ(consoleWidth(), 100);
  EXPECT_EQ(consoleHeight(), 30);
  EXPECT_EQ(screenText(78, 24, 4), "..  ");
  EXPECT_EQ(screenText(0, 25, 1), " ");
  EXPECT_EQ(screen.terminal.presentedWidth, 100);

  screen.terminal.pushResize(80, 24);
  screen.terminal.pushKeys({'b'});
  EXPECT_EQ(getch(), 'b');
  EXPECT_EQ(consoleHeight(), 24);
  // The active window and its cursor are cut to the screen.
  EXPECT_EQ(consoleCursorX(), 79);
  EXPECT_EQ(consoleCursorY(), 23);
}

// While the notice is up, the grid keeps its 80 columns and its cells, so the old screen comes
// back when the terminal grows. Both keys typed meanwhile are thrown away, and _conio_kbhit
// reports none.
TEST_F(ConsoleTest, ATooSmallTerminalShowsANoticeAndDropsKeysUntilItGrows) {
  fillScreen('.', 0x07);
  screen.terminal.pushResize(70, 20);
  screen.terminal.pushKeys({'x', KB_ESC});
  EXPECT_EQ(_conio_kbhit(), 0);
  EXPECT_EQ(screen.terminal.presentedWidth, 70);
  EXPECT_EQ(screen.terminal.shownText(0, 9, 70),
            "          Pelk needs at least 80x24; this terminal is 70x20           ");
  EXPECT_EQ(consoleWidth(), 80);
  screen.terminal.pushResize(80, 25);
  screen.terminal.pushKeys({'a'});
  EXPECT_EQ(getch(), 'a');
  EXPECT_EQ(consoleWidth(), 80);
  EXPECT_EQ(screen.terminal.presentedWidth, 80);
  EXPECT_EQ(screen.terminal.shownText(0, 9, 3), "...");
}

TEST(ConsoleDeathTest, ATooSmallTerminalEndsTheProgram) {
  EXPECT_EXIT(
      {
        FakeConsole small(79, 24);
        getch();
      },
      ::testing::ExitedWithCode(1), "too small");
}

// The fake terminal ends the program when it is asked too often with no keys left, so a screen
// that never closes fails its test instead of hanging it.
TEST(FakeTerminalDeathTest, RunningOutOfKeysEndsALoopThatKeepsAsking) {
  EXPECT_EXIT(
      {
        FakeConsole screen;
        screen.terminal.pushKeys({'a'});
        for (;;) getch();  // a screen that ignores Esc
      },
      ::testing::ExitedWithCode(1), "still waiting for keys");
}
