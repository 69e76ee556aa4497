// The error window, message boxes, the Esc poll and the banner.
#include "ui/errorwin.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/fake_screen.h"
#include "ui/keyboard.h"
#include "ui/miscio.h"

namespace {

class PromptTest : public ::testing::Test {
 protected:
  FakeScreen screen;
};

}  // namespace

// The key is queued before the call because error() waits for one. Afterwards shownText still
// gives what was visible during the wait, while screenCells gives the screen as it is now, which
// has to match the copy taken before.
TEST_F(PromptTest, TheErrorWindowShowsTheMessageUntilAKey) {
  rootWindow.setAttribute(ATTR_WINDOW_TEXT);
  rootWindow.gotoxy(20, 12);
  rootWindow << "screen text";
  const std::vector<Cell> before = screenCells();
  screen.terminal.pushKeys({'x', 'y'});
  errorWindow.error("Cannot read file %s", "newsrc");
  const FakeTerminal &t = screen.terminal;
  EXPECT_EQ(t.shownText(14, 9, 9), "┌ Error ─");
  EXPECT_EQ(t.shownAttr(14, 9), 0x4F);
  EXPECT_EQ(t.shownAttr(15, 9), 0x4F);
  EXPECT_EQ(t.shownText(64, 9, 2), "─┐");
  EXPECT_EQ(t.shownText(14, 13, 1), "└");
  EXPECT_EQ(t.shownText(65, 13, 1), "┘");
  // One blank, the 23 characters of the message and 26 blanks fill the 50 columns inside the
  // frame.
  EXPECT_EQ(t.shownText(15, 11, 50),
            " Cannot read file newsrc" + std::string(26, ' '));
  EXPECT_EQ(t.shownAttr(40, 11), 0x4F);
  EXPECT_EQ(t.shownText(15, 10, 50), std::string(50, ' '));
  EXPECT_EQ(screenCells(), before);
  EXPECT_EQ(screen.terminal.keysLeft(), 1u);  // one key consumed
}

// The leading blank leaves 49 columns for text on the second row, so 49 characters just fit. The
// 50th goes to the third row, which has no leading blank.
TEST_F(PromptTest, LongErrorMessagesContinueOnTheThirdRow) {
  struct Case {
    int length;
    std::string row2, row3;
  } cases[] = {
      {49, " " + std::string(49, 'm'), std::string(50, ' ')},
      {50, " " + std::string(49, 'm'), "m" + std::string(49, ' ')},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.length);
    screen.terminal.pushKeys({KB_ENTER});
    errorWindow.error("%s", std::string(c.length, 'm').c_str());
    EXPECT_EQ(screen.terminal.shownText(15, 11, 50), c.row2);
    EXPECT_EQ(screen.terminal.shownText(15, 12, 50), c.row3);
  }
}

// Of the 200 characters 79 are kept: 49 on the second row and the other 30 on the third.
TEST_F(PromptTest, MessagesAreCutAt79Characters) {
  screen.terminal.pushKeys({KB_ENTER});
  errorWindow.error("%s", std::string(200, 'z').c_str());
  EXPECT_EQ(screen.terminal.shownText(15, 12, 50), std::string(30, 'z') +
                                                       std::string(20, ' '));
}

TEST_F(PromptTest, WaitMessageCentresABoxWithOk) {
  const std::vector<Cell> before = screenCells();
  screen.terminal.pushKeys({KB_SPACE});
  showNotFound();
  const FakeTerminal &t = screen.terminal;
  // Interior 18 by 4 centred: columns 31 to 48, rows 10 to 13.
  EXPECT_EQ(t.shownText(30, 9, 20), "┌" + std::string() +
                                        "──────────────────┐");
  EXPECT_EQ(t.shownAttr(30, 9), 0x13);
  // The 14 characters of the text and two blanks on each side make the width of 18.
  EXPECT_EQ(t.shownText(31, 11, 18), "  No match found  ");
  EXPECT_EQ(t.shownAttr(33, 11), 0x17);
  EXPECT_EQ(t.shownText(31, 13, 18), "        OK        ");
  // " OK " takes 4 of the 18 columns, so 7 are left on each side and it starts at 31 + 7 = 38.
  EXPECT_EQ(t.shownText(38, 13, 4), " OK ");
  EXPECT_TRUE(t.shownAttr(38, 13) == 0x30 && t.shownAttr(41, 13) == 0x30);
  EXPECT_EQ(t.shownAttr(37, 13), 0x17);
  EXPECT_EQ(t.shownText(30, 14, 1), "└");
  EXPECT_EQ(screenCells(), before);
  EXPECT_EQ(t.keysLeft(), 0u);
}

TEST(EscPressed, TakesOneWaitingKey) {
  struct Case {
    const char *name;
    std::vector<int> keys;
    int result;
    size_t left;
  } cases[] = {
      {"nothing waiting", {}, 0, 0},
      {"Esc", {KB_ESC, 'a'}, 1, 1},
      {"another key is thrown away", {'x'}, 0, 0},
      {"an extended key is thrown away whole", {KB_UP, 'b'}, 0, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a screen of its own, so a key left over from one case cannot be read in the
    // next.
    FakeScreen fresh;
    for (int k : c.keys) fresh.terminal.pushKey(k);
    EXPECT_EQ(escPressed(), c.result);
    EXPECT_EQ(fresh.terminal.keysLeft(), c.left);
    if (c.left) {
      // What is left has to read as a whole key and not as zero.
      EXPECT_NE(kbread(), 0);
    }
  }
}

TEST_F(PromptTest, TheBannerClearsTheScreenInTheWindowTextColour) {
  // Filling the screen with a visible character in another colour makes any cell that the banner
  // does not clear show up.
  std::vector<Cell> cells(80 * 25, Cell{'#', 0x4F});
  puttext(1, 1, 80, 25, cells.data());
  // The colour is changed just before the call, so the banner has to take it from the table when
  // it draws.
  rootWindow.attributeTable[ATTR_WINDOW_TEXT] = 0x1E;  // a configured colour
  drawBanner();
  EXPECT_EQ(screenRow(1), std::string(44, ' ') + "Pelk version 0.58");
  EXPECT_EQ(screenRow(4), std::string(44, ' ') + "Press F1 for help");
  EXPECT_EQ(screenRow(0), "");
  EXPECT_EQ(screenRow(24), "");
  EXPECT_TRUE(screenAttrs(0, 0, 80, 0x1E));
  // Both texts are 17 characters long, so this covers the cells of the version line.
  EXPECT_TRUE(screenAttrs(44, 1, 17, 0x1E));
  EXPECT_TRUE(screenAttrs(0, 24, 80, 0x1E));
}
