// Resizing the terminal under the screens: every screen laid out again for
// the new size, the notice of a terminal that is too small, and the screens
// as they were when it grows back.
#include "news/grppick.h"

#include "reading_fixture.h"

#include "platform/keys.h"
#include "ui/askyesno.h"
#include "ui/menu.h"
#include "ui/miscio.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

using reading::Frame;
using reading::pad;
using reading::ReadingFixture;

const std::uint32_t DAY = 788918400u;

// Lines "Line 01 aaa..." of 98 characters: two rows each at 80 columns, one
// at 120.
std::string longLines(int lines) {
  std::string s;
  for (int i = 1; i <= lines; i++) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "Line %02d ", i);
    s += buf + std::string(90, static_cast<char>('a' + i % 26)) + "\n";
  }
  return s;
}

// comp.lang.c with a thread of two (the first of 40 long lines) and
// rec.food with one article; a help file of 40 lines.
struct ResizeFixture : ReadingFixture {
  ResizeFixture() {
    db.addGroup("comp.lang.c", "clc", 14, 30,
                {{1, "plan", "Ann", "a1@x", "", false, DAY, longLines(40)},
                 {2, "plan B", "Bob", "b2@x", "a1@x"}});
    db.addGroup("rec.food", "rf", 14, 30, {{1, "soup", "Flo", "f1@rf", ""}});
    db.writeFile("pelk.hlp", longLines(40));
    start("comp.lang.c:\nrec.food:\n");
    drawBanner();
  }
};

// The terminal's sizes in turn, from 80 by 25.
struct Size {
  int width, height;
};
const Size sizes[] = {{120, 40}, {200, 60}, {80, 24}, {79, 30}, {60, 15}, {80, 25}};
const int SIZES = sizeof sizes / sizeof sizes[0];

// n cells of frame line (shown as "#").
std::string line(int n) { return std::string(static_cast<size_t>(n), '#'); }

// A row the screen must show after a resize.
struct Row {
  int y;
  std::string text;
};
// The rows after each resize of sizes, in turn; the last size gives the
// screen back as it was before the first.
using Expected = std::vector<std::vector<Row>>;

const std::string NOTICE_79X30 = pad("", 15) + "Pelk needs at least 80x24; this terminal is 79x30";
const std::string NOTICE_60X15 = pad("", 5) + "Pelk needs at least 80x24; this terminal is 60x15";
const std::string GROUP_HINTS = " Space-Read  Enter-Read all  Alt-M-Mail  Alt-F-Folders  Alt-R-Replies";
const std::string GROUP_LINE_1 = "# comp.lang.c                          2 #  Pelk version 0.58";
const std::string LIST_HINTS = " Space-Read  Alt-K-Kill thread  Alt-C-Catch up";
const std::string PAGER_HINTS = " Space-Next page  n-Next article  K-Kill thread";
const std::string LINE_10 = "Line 10 " + std::string(90, 'k');

// Opens a screen with the keys `open` (run starts the screens), resizes the
// terminal through sizes, checks the rows after each and leaves with `leave`.
// While the terminal is too small only the notice shows, and the key typed
// then ('x') is dropped.
void resizeRun(ResizeFixture &f, std::initializer_list<int> open, std::initializer_list<int> leave,
               const std::function<void()> &run, const Expected &expected) {
  f.terminal().pushKeys(open);
  for (const Size &s : sizes) {
    f.terminal().pushResize(s.width, s.height);
    if (s.width < 80)
      f.terminal().pushKey('x');
  }
  f.terminal().pushKeys(leave);
  run();
  ASSERT_EQ(0u, f.terminal().keysLeft());

  size_t k = open.size();
  const Frame before = f.frame(k);
  for (int i = 0; i < SIZES; i++) {
    const Size &s = sizes[i];
    SCOPED_TRACE(std::to_string(s.width) + "x" + std::to_string(s.height));
    const bool tooSmall = s.width < 80 || s.height < 24;
    k++;
    const std::vector<std::string> &shown = f.terminal().shown[k];
    ASSERT_EQ(static_cast<size_t>(s.height), shown.size());
    if (tooSmall) {
      for (int y = 0; y < s.height; y++)
        EXPECT_EQ(y == (s.height - 1) / 2 ? (s.width == 79 ? NOTICE_79X30 : NOTICE_60X15) : "",
                  shown[static_cast<size_t>(y)]);
      k++;  // the dropped key's wait
      continue;
    }
    for (const Row &r : expected[static_cast<size_t>(i)])
      EXPECT_EQ(r.text, f.frame(k)[static_cast<size_t>(r.y)]) << "row " << r.y;
  }
  // Back at 80 by 25: exactly the screen before the resizes.
  EXPECT_EQ(before.rows, f.frame(k).rows);
  EXPECT_EQ(before.attrs, f.frame(k).attrs);
}

TEST(Resize, GroupListKeepsItsWidthAndTheBannerBesideIt) {
  ResizeFixture f;
  const std::string bottom = line(37) + " 50%#";
  resizeRun(f, {}, {KB_ESC}, readNews,
            {{{1, GROUP_LINE_1}, {4, "#" + pad("", 40) + "#  Press F1 for help"}, {38, bottom},
              {39, pad(GROUP_HINTS, 111) + "Esc-Exit"}},
             {{1, GROUP_LINE_1}, {58, bottom}, {59, pad(GROUP_HINTS, 191) + "Esc-Exit"}},
             {{1, GROUP_LINE_1}, {22, bottom}, {23, pad(GROUP_HINTS, 71) + "Esc-Exit"}},
             {},
             {},
             {}});
}

TEST(Resize, ArticleListGivesTheExtraWidthToSubjectAndAuthor) {
  ResizeFixture f;
  resizeRun(f, {KB_ENTER}, {KB_ESC, KB_ESC}, readNews,
            {{{0, "# " + pad("Subject", 81) + " " + pad("From", 34) + " #"},
              {1, "# " + pad("plan", 81) + "|" + pad("Ann", 32) + "|  #"},
              {38, "# comp.lang.c " + line(101) + " 50%#"},
              {39, pad(LIST_HINTS, 96) + "F1-Help  Esc-Group list"}},
             {{0, "# " + pad("Subject", 135) + " " + pad("From", 60) + " #"},
              {1, "# " + pad("plan", 135) + "|" + pad("Ann", 58) + "|  #"},
              {2, "# " + pad(">plan B", 135) + "|" + pad("Bob", 58) + "|  #"},
              {59, pad(LIST_HINTS, 176) + "F1-Help  Esc-Group list"}},
             {{0, "# " + pad("Subject", 55) + " " + pad("From", 20) + " #"},
              {1, "# " + pad("plan", 55) + "|" + pad("Ann", 18) + "|  #"},
              {22, "# comp.lang.c " + line(61) + " 50%#"}},
             {},
             {},
             {}});
}

TEST(Resize, PagerKeepsItsTopLineAndUsesTheWholeScreen) {
  ResizeFixture f;
  resizeRun(f, {KB_ENTER, KB_SPACE, KB_SPACE}, {KB_ESC, KB_ESC}, readNews,
            {{{0, LINE_10},
              {1, "Line 11 " + std::string(90, 'l')},
              {30, "Line 40 " + std::string(90, 'o')},
              {31, "--End of article--(1 more in thread, 1 unread)"},
              {39, pad(PAGER_HINTS, 89) + "=-Article list  Esc-Group list"}},
             {{0, LINE_10}, {59, pad(PAGER_HINTS, 169) + "=-Article list  Esc-Group list"}},
             {{0, LINE_10.substr(0, 80)},
              {1, std::string(18, 'k')},
              {22, "--More--(50%)"},
              {23, PAGER_HINTS + "  =-Article list  Esc-Group list"}},
             {},
             {},
             {}});
}

TEST(Resize, PagerStartsWithTheRowThatHoldsTheOldTopRowsText) {
  ResizeFixture f;
  // The page's top row is the second half of line 10; at 120 columns line
  // 10 is one row, and that row goes on top.
  f.terminal().pushKeys({KB_ENTER, KB_SPACE, KB_SPACE, KB_DOWN});
  f.terminal().pushResize(120, 25);
  f.terminal().pushKey(KB_DOWN);
  f.terminal().pushResize(80, 25);
  f.terminal().pushKeys({KB_ESC, KB_ESC});
  readNews();
  EXPECT_EQ(std::string(18, 'k'), f.frame(4)[0]);
  EXPECT_EQ(LINE_10, f.frame(5)[0]);
  EXPECT_EQ("Line 11 " + std::string(90, 'l'), f.frame(6)[0]);
  EXPECT_EQ("Line 11 " + std::string(72, 'l'), f.frame(7)[0]);
  EXPECT_EQ(std::string(18, 'l'), f.frame(7)[1]);
}

TEST(Resize, TextViewerFollowsTheScreen) {
  ResizeFixture f;
  resizeRun(f, {KB_F1}, {KB_ESC, KB_ESC}, readNews,
            {{{0, line(120)},
              {1, "#Line 01 " + std::string(90, 'b') + pad("", 20) + "#"},
              {38, "#Line 38 " + std::string(90, 'm') + pad("", 20) + "#"},
              {39, line(115) + " 95%#"}},
             {{0, line(200)}, {40, "#Line 40 " + std::string(90, 'o') + pad("", 100) + "#"},
              {41, "#" + pad("", 198) + "#"}, {59, line(195) + "100%#"}},
             {{1, "#Line 01 " + std::string(70, 'b') + "#"}, {23, line(75) + " 55%#"}},
             {},
             {},
             {}});
}

TEST(Resize, FormQuestionAndMenuAreCentredOrKeptInPlace) {
  {
    SCOPED_TRACE("the group search form, centred");
    ResizeFixture f;
    resizeRun(f, {'/'}, {KB_ESC, KB_ESC}, readNews,
              {{{17, "#" + pad("", 28) + line(62)},
                {19, "#" + pad("", 28) + "# Search for:" + pad("", 48) + "#"},
                {21, "#" + pad("", 28) + line(62)}},
               {{29, "#" + pad("", 40) + "#" + pad("", 27) + "# Search for:" + pad("", 48) + "#"}},
               {{9, "#        " + line(62)}, {11, "#        # Search for:" + pad("", 48) + "#"}},
               {},
               {},
               {}});
  }
  {
    SCOPED_TRACE("a question, centred");
    ResizeFixture f;
    resizeRun(f, {KB_ALT_C}, {KB_ESC, KB_ESC}, readNews,
              {{{19, "#" + pad("", 40) + "# # Mark all articles as read? No  #"}},
               {{29, "#" + pad("", 40) + "#" + pad("", 41) + "# Mark all articles as read? No  #"}},
               {{11, "#" + pad("", 22) + "# Mark all articles as read? No  #"}},
               {},
               {},
               {}});
  }
  {
    SCOPED_TRACE("the pop-up menu, in its place");
    ResizeFixture f;
    MenuItem items[] = {{"~Abort", Menu::exit, 0, nullptr}, {"~Send", Menu::exit, 0, nullptr}};
    const std::vector<Row> menu = {{0, line(9)},
                                   {1, "# Abort #" + pad("", 35) + "Pelk version 0.58"},
                                   {2, "# Send  #"},
                                   {3, line(9)}};
    resizeRun(f, {}, {KB_ESC}, [&] {
      PopUpMenu popUp(rootWindow, 1, 1, 2, items);
      popUp.ask();
    }, {menu, menu, menu, {}, {}, {}});
  }
}

}  // namespace
