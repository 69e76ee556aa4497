// The text file viewer: paging both ways without reading the whole file,
// sideways scrolling, tabs, carriage returns and control characters.
#include "ui/textfbox.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/tempdir.h"
#include "support/fake_screen.h"

namespace {

// "line 1\n" ... "line n\n" (without the last line feed when asked).
std::string numberedLines(int n, int lastNewline = 1) {
  std::string s;
  for (int i = 1; i <= n; i++) {
    s += "line " + std::to_string(i);
    if (i < n || lastNewline) s += '\n';
  }
  return s;
}

// A viewer framed along the screen edges, as the help screens use it: the
// interior is columns 1 to 78 and rows 1 to 23 of an 80 by 25 screen.
class TextFileBoxTest : public ::testing::Test {
 protected:
  TextFileBox &viewerOn(const std::string &text) {
    path = dir.write("file.txt", text);
    box.reset(new TextFileBox(rootWindow, 1, 1, 78, 23));
    EXPECT_EQ(1, box->open(path.c_str()));
    box->show();
    box->showPage();
    return *box;
  }
  // Interior row r (1-based), trailing blanks removed.
  std::string row(int r) {
    std::string s = screenText(1, r, 78);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  }
  std::string thumb() { return screenText(75, 24, 4); }

  FakeScreen screen;
  TempDir dir;
  std::string path;
  std::unique_ptr<TextFileBox> box;
};

TEST_F(TextFileBoxTest, ShortFileFromTheTop) {
  TextFileBox &v = viewerOn(numberedLines(10));
  EXPECT_EQ("line 1", row(1));
  EXPECT_EQ("line 10", row(10));
  EXPECT_EQ("", row(11));
  EXPECT_EQ("100%", thumb());
  EXPECT_EQ("┌", screenText(0, 0, 1));
  EXPECT_EQ("┘", screenText(79, 24, 1));

  v.last();  // 10 lines in a page of 23: all of them from the top
  EXPECT_EQ(0, v.topOffset);
  EXPECT_EQ("line 1", row(1));
  v.up();  // at the top: the same page again
  EXPECT_EQ(0, v.topOffset);
  EXPECT_EQ("line 1", row(1));
  v.down();
  EXPECT_EQ("line 2", row(1));
  v.scrollRight();
  v.first();  // Home: top and left
  EXPECT_EQ(0, v.topOffset);
  EXPECT_EQ(0, v.column);
  EXPECT_EQ("line 1", row(1));
}

TEST_F(TextFileBoxTest, IndicatorCountsTheBytesAboveTheBottomOfTheWindow) {
  // 200 bytes, of which the first page of 23 lines holds 183: (183 + 1) *
  // 100 / 200 gives 92%.
  std::string text;
  for (int i = 0; i < 22; i++) text += "seven..\n";
  text += "six...\n";
  text += "the last sixteen\n";
  ASSERT_EQ(200u, text.size());
  TextFileBox &v = viewerOn(text);
  EXPECT_EQ("six...", row(23));
  EXPECT_EQ(" 92%", thumb());
  v.down();  // the last line comes into view: the whole file, and one past it
  EXPECT_EQ("the last sixteen", row(23));
  EXPECT_EQ("100%", thumb());
}

TEST_F(TextFileBoxTest, PagingToAnEmptyPageAndBack) {
  TextFileBox &v = viewerOn(numberedLines(30));
  v.pageDown();
  EXPECT_EQ("line 24", row(1));
  EXPECT_EQ("line 30", row(7));
  EXPECT_EQ("", row(8));
  v.pageDown();  // the file ends with a line feed: an empty page
  EXPECT_EQ(v.fileSize, v.topOffset);
  EXPECT_EQ("", row(1));
  v.pageDown();
  EXPECT_EQ(v.fileSize, v.topOffset);
  v.pageUp();  // the last page-height lines
  EXPECT_EQ("line 8", row(1));
  EXPECT_EQ("line 30", row(23));
  v.pageUp();
  EXPECT_EQ("line 1", row(1));
  v.last();
  EXPECT_EQ("line 8", row(1));
}

TEST_F(TextFileBoxTest, LineMovesCountWhatTheyMoved) {
  struct Case {
    const char *name;
    std::string text;
    std::vector<int> forward;   // nextLine(1) results from the top
    std::vector<int> backward;  // then prevLine(1) results
  } cases[] = {
      {"last line without line feed is never moved onto",
       numberedLines(3, 0), {1, 1, 0, 0}, {1, 1, 0}},
      {"a final line feed lets top reach the end",
       numberedLines(3), {1, 1, 1, 0}, {1, 1, 1, 0}},
      {"empty lines", "\n\n\n", {1, 1, 1, 0}, {1, 1, 1, 0}},
      {"empty file", "", {0}, {0}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TextFileBox &v = viewerOn(c.text);
    std::vector<int> got;
    for (std::size_t i = 0; i < c.forward.size(); i++) got.push_back(v.nextLine(1));
    EXPECT_EQ(c.forward, got);
    got.clear();
    for (std::size_t i = 0; i < c.backward.size(); i++) got.push_back(v.prevLine(1));
    EXPECT_EQ(c.backward, got);
    EXPECT_EQ(0, v.topOffset);
  }
}

TEST_F(TextFileBoxTest, BackwardStopsAtTheStart) {
  TextFileBox &v = viewerOn(numberedLines(50));
  EXPECT_EQ(40, v.nextLine(40));
  EXPECT_EQ(10, v.prevLine(10));
  EXPECT_EQ("line 31", (v.showPage(), row(1)));
  EXPECT_EQ(30, v.prevLine(100));  // 30 lines above: all of them
  EXPECT_EQ(0, v.topOffset);
  EXPECT_EQ(0, v.prevLine(1));
}

TEST_F(TextFileBoxTest, TabAndSidewaysScrolling) {
  TextFileBox &v = viewerOn("a\tb\n\tx\n12345678\tz\n");
  EXPECT_EQ("a       b", row(1));   // b in column 9
  EXPECT_EQ("        x", row(2));
  EXPECT_EQ("12345678        z", row(3));
  v.scrollRight();
  EXPECT_EQ(8, v.column);
  EXPECT_EQ("b", row(1));  // b in column 1, a no longer shown
  EXPECT_EQ("x", row(2));
  EXPECT_EQ("        z", row(3));
  v.scrollLeft();
  EXPECT_EQ("a       b", row(1));

  // Left at column 0 changes nothing and does not redraw.
  rootWindow.gotoxy(2, 2);
  rootWindow << "mark";
  v.scrollLeft();
  EXPECT_EQ(0, v.column);
  EXPECT_EQ("mark    b", row(1));
}

TEST_F(TextFileBoxTest, TabStopsAtTheRightEdge) {
  std::string line(75, 'x');
  viewerOn(line + "\tafter\n");
  EXPECT_EQ(line, row(1));  // blanks to the edge, "after" not shown
  EXPECT_EQ("│", screenText(79, 1, 1));
}

TEST_F(TextFileBoxTest, CarriageReturnsAndControlCharacters) {
  viewerOn("one\r\ntwo\r\nin\rside\r\nbell\a and \x01nul\n\x1b[7m\n");
  EXPECT_EQ("one", row(1));
  EXPECT_EQ("two", row(2));
  EXPECT_EQ("inside", row(3));
  EXPECT_EQ("bell and nul", row(4));
  EXPECT_EQ("[7m", row(5));
}

TEST_F(TextFileBoxTest, CodePageCharacters) {
  viewerOn("caf\x82 \xb3\n");  // e acute and a vertical line in code page 850
  EXPECT_EQ("café │", row(1));
}

TEST_F(TextFileBoxTest, LongLineShowsItsFirstPart) {
  std::string longLine;
  for (int i = 0; i < 5000; i++) longLine += static_cast<char>('a' + i % 26);
  TextFileBox &v = viewerOn(longLine + "\nnext line\n");
  EXPECT_EQ(longLine.substr(0, 78), row(1));
  EXPECT_EQ("next line", row(2));

  v.column = 4088;  // only the first 4096 bytes can be shown
  v.showPage();
  EXPECT_EQ(longLine.substr(4088, 8), row(1));
  EXPECT_EQ("", row(2));
  v.column = 0;

  v.down();
  EXPECT_EQ("next line", row(1));
  v.up();
  EXPECT_EQ(longLine.substr(0, 78), row(1));
}

TEST_F(TextFileBoxTest, FileOfExactlyOneBlockPerLine) {
  std::string block(TextFileBox::BLOCK_SIZE, 'q');
  TextFileBox &v = viewerOn(block + "\n" + block + "\r\nlast\n");
  EXPECT_EQ(block.substr(0, 78), row(1));
  EXPECT_EQ(block.substr(0, 78), row(2));
  EXPECT_EQ("last", row(3));
  v.last();
  EXPECT_EQ(0, v.topOffset);
  EXPECT_EQ(2, v.nextLine(2));
  EXPECT_EQ(2, v.prevLine(2));
  EXPECT_EQ(0, v.topOffset);
}

TEST_F(TextFileBoxTest, LargeFileReadsOnlyWhatItShows) {
  const int LINES = 100000;
  TextFileBox &v = viewerOn(numberedLines(LINES));
  const long page = 23 * 12;  // 23 lines of at most 11 characters and LF
  EXPECT_LE(v.bytesRead, page);

  long before = v.bytesRead;
  v.last();
  EXPECT_EQ("line 99978", row(1));
  EXPECT_EQ("line 100000", row(23));
  EXPECT_EQ("100%", thumb());
  EXPECT_LE(v.bytesRead - before, TextFileBox::BLOCK_SIZE + page);

  for (int i = 1; i <= 3; i++) {
    before = v.bytesRead;
    v.pageUp();
    EXPECT_EQ("line " + std::to_string(99978 - 23 * i), row(1));
    EXPECT_LE(v.bytesRead - before, TextFileBox::BLOCK_SIZE + page);
  }

  before = v.bytesRead;
  v.first();
  EXPECT_EQ("line 1", row(1));
  EXPECT_EQ("  0%", thumb());
  EXPECT_LE(v.bytesRead - before, page);
  EXPECT_LT(v.bytesRead, v.fileSize / 20) << "the viewer read the whole file";
}

TEST_F(TextFileBoxTest, KeysOfTheViewer) {
  path = dir.write("keys.txt", numberedLines(100));
  TextFileBox v(rootWindow, 1, 1, 78, 23);
  ASSERT_EQ(1, v.open(path.c_str()));
  struct Step {
    int key;
    const char *firstRow;
  } steps[] = {
      {KB_PGDN, "line 24"},  {KB_SPACE, "line 47"}, {KB_ENTER, "line 70"},
      {KB_PGUP, "line 47"},  {KB_DOWN, "line 48"},  {KB_UP, "line 47"},
      {KB_END, "line 78"},   {KB_HOME, "line 1"},   {'x', "line 1"},
      {KB_F1, "line 1"},
  };
  v.show();
  v.showPage();
  for (const Step &s : steps) {
    SCOPED_TRACE(s.key);
    v.handleEvent(static_cast<unsigned int>(s.key));
    EXPECT_EQ(s.firstRow, row(1));
  }
  v.hide();

  // ask: shows, handles keys until Esc, restores the screen.
  const std::vector<Cell> before = screenCells();
  screen.terminal.pushKeys({KB_PGDN, KB_PGDN, KB_ESC});
  v.ask();
  EXPECT_EQ(before, screenCells());
  EXPECT_EQ("line 47", screen.terminal.shownText(1, 1, 7));
  EXPECT_EQ(0, screen.terminal.cursorShown);
}

TEST_F(TextFileBoxTest, MissingFileDoesNotOpen) {
  TextFileBox v(rootWindow, 1, 1, 78, 23);
  EXPECT_EQ(0, v.open(dir.file("missing").c_str()));
  EXPECT_EQ(nullptr, v.file);
  EXPECT_EQ(0, v.open(nullptr));
}

}  // namespace
