// Menus: hot keys, moving with wrap-around, Esc, and the pop-up's drawing.
#include "ui/menu.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/fake_screen.h"

namespace {

// Opens pop-up menus on the fake terminal with their keys already queued and checks which actions
// ran. The actions append their names to this shared list, so order and repeats can be compared as
// well. An action that calls Menu::exit ends ask; the others return and the menu waits for its
// next key, so their cases need an Esc. SetUp clears the shared state because globals outlive a
// test.
std::vector<std::string> ran;
int cursorDuringAction = -1;

void abortAction(Menu &m) {
  ran.push_back("abort");
  Menu::exit(m);
}
// Leaves the menu open, and notes whether the cursor is visible while an action runs; that can be
// seen only from inside the action.
void checkAction(Menu &) {
  ran.push_back("check");
  cursorDuringAction = consoleCursorVisible();
}
void editAction(Menu &) { ran.push_back("edit"); }
void sendAction(Menu &m) {
  ran.push_back("send");
  Menu::exit(m);
}
void otherSendAction(Menu &m) {
  ran.push_back("other send");
  Menu::exit(m);
}

// The order matters to the tests: Enter at once runs the abort item, and Up from there wraps to
// the send item. "Check spelling", 14 characters without its tilde, is the longest label and sets
// the menu's width.
MenuItem compositionItems[] = {
    {"~Abort", abortAction, 0, nullptr},
    {"~Check spelling", checkAction, 0, nullptr},
    {"~Edit", editAction, 0, nullptr},
    {"~Send", sendAction, 0, nullptr},
};

class MenuTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ran.clear();
    // -1 means that the action has not run, and differs from the 1 the test expects.
    cursorDuringAction = -1;
  }
  FakeScreen screen;
};

TEST(MenuEntry, SplitsTheLabelAtTheTilde) {
  // Only the first tilde is markup. In "a~b~c" the second one stays in rest and is counted, so the
  // visible length is 1 + 3 = 4. A tilde at the end has no letter after it and gives no hot key.
  struct Case {
    const char *label;
    const char *name;
    const char *rest;
    char hotKey;
    int visible;
  } cases[] = {
      {"~Send", "", "Send", 'S', 4},
      {"Check ~spelling", "Check ", "spelling", 's', 14},
      {"Plain", "Plain", "", 0, 5},
      {"End~", "End", "", 0, 3},
      {"a~b~c", "a", "b~c", 'b', 4},
      {"", "", "", 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    // The 7 has no effect on the label; it shows that the item's third value arrives in spare.
    MenuItem item = {c.label, nullptr, 7, nullptr};
    MenuEntry e;
    e.set(item);
    EXPECT_STREQ(c.name, e.name);
    EXPECT_STREQ(c.rest, e.rest);
    EXPECT_EQ(c.hotKey, e.hotKey);
    EXPECT_EQ(c.visible, e.visibleLength());
    EXPECT_EQ(7u, e.spare);
  }
}

TEST_F(MenuTest, KeySequencesRunTheRightActions) {
  struct Case {
    const char *name;
    std::vector<int> keys;
    std::vector<std::string> ran;
  } cases[] = {
      {"hot key", {'s'}, {"send"}},
      {"hot key in upper case", {'S'}, {"send"}},
      {"Esc runs nothing", {KB_ESC}, {}},
      {"Enter on the first item", {KB_ENTER}, {"abort"}},
      {"Up from the first wraps to the last", {KB_UP, KB_ENTER}, {"send"}},
      {"Backspace moves up", {KB_BACKSPACE, KB_ENTER}, {"send"}},
      {"Space moves down", {KB_SPACE, KB_ENTER, KB_ESC}, {"check"}},
      {"Down from the last wraps to the first",
       {KB_DOWN, KB_DOWN, KB_DOWN, KB_DOWN, KB_ENTER},
       {"abort"}},
      {"an action that does not exit keeps the menu open",
       {'c', 'e', 'C', KB_ESC},
       {"check", "edit", "check"}},
      {"keys that are no hot key are ignored",
       {'x', KB_F1, KB_TAB, '~', 's'},
       {"send"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // SetUp runs once for the whole test, so the list is emptied again for each case.
    ran.clear();
    for (int k : c.keys) screen.terminal.pushKey(k);
    // A new menu for each case, so the selection starts on the first item and not where the last
    // case left it.
    PopUpMenu menu(rootWindow, 1, 1, 4, compositionItems);
    menu.ask();
    EXPECT_EQ(c.ran, ran);
    EXPECT_EQ(0u, screen.terminal.keysLeft());
  }
}

TEST_F(MenuTest, FirstOfTwoSharedHotKeysRuns) {
  // Both labels have S as hot key. The two actions record different names, so the list shows which
  // one ran.
  MenuItem items[] = {
      {"~Save", otherSendAction, 0, nullptr},
      {"~Send", sendAction, 0, nullptr},
  };
  screen.terminal.pushKey('s');
  PopUpMenu menu(rootWindow, 1, 1, 2, items);
  menu.ask();
  EXPECT_EQ(std::vector<std::string>{"other send"}, ran);
}

TEST_F(MenuTest, ItemWithoutActionDoesNothing) {
  MenuItem items[] = {
      {"~Nothing", nullptr, 0, nullptr},
      {"~Quit", abortAction, 0, nullptr},
  };
  // Neither the hot key nor Enter closes the menu on an item without an action: q is still read
  // afterwards and runs the second item.
  screen.terminal.pushKeys({'n', KB_ENTER, 'q'});
  PopUpMenu menu(rootWindow, 1, 1, 2, items);
  menu.ask();
  EXPECT_EQ(std::vector<std::string>{"abort"}, ran);
}

TEST_F(MenuTest, CompositionMenuGeometryAndLook) {
  PopUpMenu menu(rootWindow, 1, 1, 4, compositionItems);
  EXPECT_EQ(14, menu.width);
  EXPECT_EQ(1, menu.left);
  EXPECT_EQ(1, menu.top);
  // The interior is the widest label and two blanks, 14 + 2 = 16 columns, so with left at 1 the
  // last one is 16. The frame lies outside these numbers, on columns 0 and 17.
  EXPECT_EQ(16, menu.right);  // "Check spelling" and a blank on each side
  EXPECT_EQ(4, menu.bottom);

  const std::vector<Cell> before = screenCells();
  screen.terminal.pushKeys({KB_DOWN, 'c', KB_ESC});
  menu.ask();
  EXPECT_EQ(before, screenCells()) << "the menu did not restore the screen";

  // The last frame shown: the second item selected, the cursor shown while
  // its action ran.
  const FakeTerminal &t = screen.terminal;
  EXPECT_EQ("┌────────────────┐", t.shownText(0, 0, 18));
  EXPECT_EQ("│ Abort          │", t.shownText(0, 1, 18));
  EXPECT_EQ("│ Check spelling │", t.shownText(0, 2, 18));
  EXPECT_EQ("└────────────────┘", t.shownText(0, 5, 18));
  EXPECT_EQ(0x70, t.shownAttr(0, 0));  // frame in the menu slot
  EXPECT_EQ(0x70, t.shownAttr(1, 1));  // item text
  EXPECT_EQ(0x74, t.shownAttr(2, 1));  // hot key "A"
  EXPECT_EQ(0x70, t.shownAttr(3, 1));  // "bort"
  EXPECT_EQ(0x20, t.shownAttr(1, 2));  // the selected row, all across
  EXPECT_EQ(0x24, t.shownAttr(2, 2));  // its hot key
  EXPECT_EQ(0x20, t.shownAttr(3, 2));
  EXPECT_EQ(0x20, t.shownAttr(16, 2));
  EXPECT_EQ(1, cursorDuringAction);
  EXPECT_EQ(1, consoleCursorVisible());
}

TEST_F(MenuTest, StaysInsideTheParent) {
  // At 75, 23 the menu would run off the screen. It is moved and not narrowed: with right at 78
  // and 16 columns, left becomes 63.
  PopUpMenu menu(rootWindow, 75, 23, 4, compositionItems);
  EXPECT_EQ(78, menu.right);   // the right frame in the last column
  EXPECT_EQ(23, menu.bottom);  // the bottom frame on the last row
  EXPECT_EQ(16, menu.right - menu.left + 1);
}

}  // namespace
