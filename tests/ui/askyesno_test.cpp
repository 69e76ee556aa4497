// The yes/no question: answers and the box it is asked in.
#include "ui/askyesno.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/fake_screen.h"

namespace {

class AskYesNoTest : public ::testing::Test {
 protected:
  FakeScreen screen;
};

TEST_F(AskYesNoTest, Answers) {
  struct Case {
    const char *name;
    std::vector<int> keys;
    int answer;
  } cases[] = {
      {"Space, Space, Enter", {KB_SPACE, KB_SPACE, KB_ENTER}, 0},
      {"Space, Enter", {KB_SPACE, KB_ENTER}, 1},
      {"y", {'y'}, 1},
      {"Y", {'Y'}, 1},
      {"n", {'n'}, 0},
      {"N after toggling to Yes", {KB_SPACE, 'N'}, 0},
      {"Enter on No", {KB_ENTER}, 0},
      {"Esc", {KB_ESC}, 0},
      {"Esc on Yes", {KB_SPACE, KB_ESC}, 0},
      {"Tab comes back to the only field", {KB_TAB, KB_SPACE, KB_ENTER}, 1},
      {"other keys are ignored", {'x', KB_F1, 'j', 'Y'}, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    for (int k : c.keys) screen.terminal.pushKey(k);
    EXPECT_EQ(c.answer, askYesNo("Mark all articles as read?"));
    EXPECT_EQ(0u, screen.terminal.keysLeft());
  }
}

TEST_F(AskYesNoTest, CentredBoxStartingOnNo) {
  rootWindow.gotoxy(1, 12);
  rootWindow << "text under the question";
  const std::vector<Cell> before = screenCells();
  screen.terminal.pushKey('y');
  EXPECT_EQ(1, askYesNo("Delete folder?"));
  EXPECT_EQ(before, screenCells());

  // "Delete folder?" has 14 characters: an interior of 20 by 3, centred at
  // columns 30 to 49 and rows 11 to 13, the frame around it.
  const FakeTerminal &t = screen.terminal;
  EXPECT_EQ("┌────────────────────┐", t.shownText(29, 10, 22));
  EXPECT_EQ("│ Delete folder? No  │", t.shownText(29, 12, 22));
  EXPECT_EQ("└────────────────────┘", t.shownText(29, 14, 22));
  EXPECT_EQ(0x17, t.shownAttr(31, 12));  // the question
  EXPECT_EQ(0x30, t.shownAttr(46, 12));  // the field being answered
  EXPECT_EQ(0x30, t.shownAttr(48, 12));
  EXPECT_EQ(0x17, t.shownAttr(49, 12));
}

}  // namespace
