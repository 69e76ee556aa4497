// The status line, its tilde markup, and the notices shown on it.
#include "ui/msgline.h"

#include <gtest/gtest.h>

#include "ui/keyboard.h"

#include <vector>

#include "support/fake_screen.h"

namespace {

// Puts message lines and notices on the last row of the fake terminal and reads the cells back. In
// a message a tilde switches the highlight on and the next one switches it off, seen here as
// attributes 0x74 and 0x70. showNotice writes over the line shown last, and the next kbread both
// returns its key and brings the hints back. Since a line covers part of the screen, its
// destructor has to restore what was there.
class MessageLineTest : public ::testing::Test {
 protected:
  FakeScreen screen;
};

}  // namespace

TEST_F(MessageLineTest, SitsOnTheLastRowAcrossTheScreen) {
  MessageLine line;
  EXPECT_EQ(line.left, 0);
  EXPECT_EQ(line.right, 79);
  // Both edges are row 24 because coordinates count from 0 and include the last row: the window is
  // one row high.
  EXPECT_EQ(line.top, 24);
  EXPECT_EQ(line.bottom, 24);
  EXPECT_EQ(line.border, nullptr);
}

TEST_F(MessageLineTest, OffMeansNothingIsDrawn) {
  // Switched off before showMsg is called; the line can still be created, it just stays hidden.
  messageOn = 0;
  const std::vector<Cell> before = screenCells();
  MessageLine line;
  line.showMsg("~Space~-Read", "~F1~-Help");
  EXPECT_EQ(screenCells(), before);
  EXPECT_FALSE(line.options & NormalWindow::SHOWN);
}

TEST_F(MessageLineTest, LeftAndRightTextsWithHighlights) {
  MessageLine line;
  // A blank comes first, so "Space" is on columns 1 to 5, "-Read" and two blanks on 6 to 12, and
  // "Alt-K" on 13 to 17. The tildes take no cells.
  line.showMsg("~Space~-Read  ~Alt-K~-Kill thread", "~F1~-Help");
  EXPECT_EQ(screenText(0, 24, 34), " Space-Read  Alt-K-Kill thread    ");
  EXPECT_EQ(screenAttr(0, 24), 0x70);
  EXPECT_TRUE(screenAttrs(1, 24, 5, 0x74));
  EXPECT_TRUE(screenAttrs(6, 24, 7, 0x70));
  EXPECT_TRUE(screenAttrs(13, 24, 5, 0x74));
  // "F1-Help": 7 visible characters from column 73 to 79 (1-based).
  EXPECT_EQ(screenText(71, 24, 9), " F1-Help ");
  // Counted from 0 the right text starts at 79 - 7 = 72 and ends at 78, which leaves column 79
  // blank.
  EXPECT_TRUE(screenAttrs(72, 24, 2, 0x74));
  EXPECT_TRUE(screenAttrs(74, 24, 5, 0x70));
  EXPECT_EQ(screenAttr(79, 24), 0x70);
  EXPECT_EQ(screenText(0, 23, 1), " ");  // nothing scrolled
}

TEST_F(MessageLineTest, ANewMessageReplacesTheOldOne) {
  MessageLine line;
  line.showMsg("a long first message", "");
  // A null right text is accepted like an empty one. The rest of the longer first message has to
  // be wiped.
  line.showMsg("short", nullptr);
  EXPECT_EQ(screenRow(24), " short");
}

TEST_F(MessageLineTest, EachCallStartsInTheNormalColour) {
  MessageLine line;
  line.show();
  line.gotoxy(1, 1);
  // The tilde is left open on purpose: the highlight must not carry over into the next call.
  line.putString("~ab");
  line.putString("c");
  EXPECT_EQ(screenText(0, 24, 3), "abc");
  EXPECT_EQ(screenAttr(1, 24), 0x74);
  EXPECT_EQ(screenAttr(2, 24), 0x70);
}

TEST_F(MessageLineTest, DestroyingTheLineRestoresTheRow) {
  rootWindow.setAttribute(ATTR_WINDOW_TEXT);
  // Row 25 counted from 1 is the row the message line will cover.
  rootWindow.gotoxy(1, 25);
  rootWindow << "under";
  const std::vector<Cell> before = screenCells();
  {
    MessageLine line;
    line.showMsg("hint", "more");
  }
  EXPECT_EQ(screenCells(), before);
}

TEST_F(MessageLineTest, ANoticeStaysUntilTheNextKey) {
  MessageLine line;
  line.showMsg("~Space~-Read", "~F1~-Help");
  const std::string hints = screenRow(24);
  // The tilde in the path must appear as it is, since a notice is not read as markup.
  showNotice("Saved to /tmp/a~b");
  EXPECT_EQ(" Saved to /tmp/a~b", screenRow(24));
  EXPECT_EQ(screenAttr(10, 24), 0x70);
  screen.terminal.pushKeys({'x', 'y'});
  // The key that ends the notice is not swallowed but returned to the caller.
  EXPECT_EQ('x', kbread());
  EXPECT_EQ(hints, screenRow(24));
  // Without a notice a key leaves the line alone.
  line.showMsg("other", "");
  EXPECT_EQ('y', kbread());
  EXPECT_EQ(" other", screenRow(24));
}

TEST_F(MessageLineTest, ANoticeGoesOnTheLineShownLast) {
  MessageLine list;
  list.showMsg("list", "");
  {
    // Both lines lie on the same row. This one was shown last, so it carries the notice.
    MessageLine pager;
    pager.showMsg("pager", "");
    showNotice("Queued for sending");
    EXPECT_EQ(" Queued for sending", screenRow(24));
  }
  // The pager's line went before the key: the notice stays, on the list's
  // line, until the key brings the list's hints back.
  EXPECT_EQ(" Queued for sending", screenRow(24));
  screen.terminal.pushKeys({'x'});
  kbread();
  EXPECT_EQ(" list", screenRow(24));
  // A line that goes without carrying a notice leaves the one under it.
  {
    MessageLine pager;
    pager.showMsg("pager", "");
  }
  EXPECT_EQ(" list", screenRow(24));
}

TEST_F(MessageLineTest, ALongNoticeKeepsTheLastColumnBlank) {
  MessageLine line;
  line.showMsg("hint", "");
  const std::string text(100, 'p');
  showNotice(text.c_str());
  // The leading blank and 78 characters fill columns 0 to 78; the other 22 are cut.
  EXPECT_EQ(" " + std::string(78, 'p'), screenRow(24));
  screen.terminal.pushKeys({'x'});
  kbread();
}

TEST_F(MessageLineTest, NoNoticeWithoutAStatusLine) {
  const std::vector<Cell> before = screenCells();
  // There is no line at all here. Further down a line exists but was never shown, and the notice
  // must be dropped just the same.
  showNotice("Saved to x");
  EXPECT_EQ(screenCells(), before);
  messageOn = 0;
  MessageLine line;
  line.showMsg("hint", "");
  showNotice("Saved to x");
  EXPECT_EQ(screenCells(), before);
}
