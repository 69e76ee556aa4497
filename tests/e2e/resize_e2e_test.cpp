// Resizing the real terminal: pelk in tmux started at 80 by 25, made 120 by
// 40 (the banner beside the group list, the article list's extra width in
// its subject and author columns), 60 by 20 (the notice) and 80 by 25 again
// (the screen whole); newsrc comes out as it went in.
#include "support/newsdb_writer.h"
#include "support/tmux_session.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace e2e;

TEST(ResizeE2e, WiderTallerTooSmallAndBack) {
  if (!haveTmux())
    GTEST_SKIP() << "tmux is not installed";
  newsdb::TempNewsDb db;
  const std::uint32_t later = 4102444800u;
  db.addGroup("misc.test", "mt", 14, 30,
              {{1, "Hello", "Ann", "h1@e2e", "", false, later, "Hi.\n"},
               {2, "Again", "Bob", "a2@e2e", "", false, later, "Ho.\n"}});
  db.writeActive();
  const std::string script = writeStartScript(db.root, PELK_BINARY);
  const std::string home = db.root + "/home";
  const std::string newsrc = "misc.test: 1\n";
  writeFile(home + "/pelk/newsrc", newsrc);

  Tmux t("sh " + script);
  ASSERT_TRUE(t.started);
  t.waitFor("Pelk version 0.58");

  t.resize(120, 40);
  std::vector<std::string> scr = t.waitForRow(39, "Esc-Exit");
  EXPECT_EQ(44u, columnOf(scr[1], "Pelk version 0.58")) << Tmux::dump(scr);
  EXPECT_EQ(44u, columnOf(scr[4], "Press F1 for help")) << Tmux::dump(scr);
  EXPECT_EQ(111u, columnOf(scr[39], "Esc-Exit")) << Tmux::dump(scr);
  EXPECT_EQ(41u, columnOf(scr[38], "┘")) << "the group list keeps its width\n" << Tmux::dump(scr);

  t.keys("Enter");
  scr = t.waitFor("Again");
  // Subject 81 columns, author 32, the read mark last.
  EXPECT_EQ(2u, columnOf(scr[0], "Subject")) << Tmux::dump(scr);
  EXPECT_EQ(84u, columnOf(scr[0], "From")) << Tmux::dump(scr);
  EXPECT_EQ(2u, columnOf(scr[2], "Again")) << Tmux::dump(scr);
  EXPECT_EQ(84u, columnOf(scr[2], "Bob")) << Tmux::dump(scr);
  EXPECT_EQ(116u, columnOf(scr[2], "│  │")) << Tmux::dump(scr);
  EXPECT_EQ(119u, columnOf(scr[38], "┘")) << Tmux::dump(scr);

  t.resize(60, 20);
  scr = t.waitFor("Pelk needs at least 80x24; this terminal is 60x20");
  EXPECT_EQ(5u, columnOf(scr[9], "Pelk needs")) << Tmux::dump(scr);
  t.keys("Escape");  // ignored while the terminal is too small

  t.resize(80, 25);
  scr = t.waitForRow(24, "F1-Help  Esc-Group list");
  EXPECT_EQ(2u, columnOf(scr[0], "Subject")) << Tmux::dump(scr);
  EXPECT_EQ(58u, columnOf(scr[0], "From")) << Tmux::dump(scr);
  EXPECT_EQ(58u, columnOf(scr[2], "Bob")) << Tmux::dump(scr);
  EXPECT_EQ(0u, columnOf(scr[23], "└ misc.test ")) << Tmux::dump(scr);
  EXPECT_EQ(79u, columnOf(scr[23], "┘")) << Tmux::dump(scr);
  EXPECT_EQ(1u, columnOf(scr[24], "Space-Read")) << Tmux::dump(scr);

  t.keys("Escape");
  t.waitFor("Esc-Exit");
  t.keys("Escape");
  t.waitFor("left with 0");
  EXPECT_EQ(newsrc, readFile(home + "/pelk/newsrc"));
}

// Wide characters on the real terminal: a CJK subject and author take two
// columns a character, and the columns after them stand where they stand for
// ASCII (the capture gives a wide character once, so it counts one).
TEST(WideCharactersE2e, TheArticleListsColumnsStayInPlace) {
  if (!haveTmux())
    GTEST_SKIP() << "tmux is not installed";
  newsdb::TempNewsDb db;
  db.addGroup("misc.test", "mt", 14, 30,
              {{1, "\xE4\xB8\xAD\xE6\x96\x87 caf\xC3\xA9", "\xE5\xB1\xB1\xE7\x94\xB0", "w1@e2e", "",
                false, 4102444800u, "Hi.\n"}});
  db.writeActive();
  Tmux t("LC_ALL=C.UTF-8 LANG=C.UTF-8 sh " + writeStartScript(db.root, PELK_BINARY));
  ASSERT_TRUE(t.started);
  t.waitFor("Pelk version 0.58");
  t.keys("Enter");
  std::vector<std::string> scr = t.waitFor("caf\xC3\xA9");
  // "│ " and 55 columns of subject, two of its characters wide: the
  // separator is the 56th character; the author's 18 columns are 16.
  EXPECT_EQ(2u, columnOf(scr[1], "\xE4\xB8\xAD\xE6\x96\x87 caf\xC3\xA9")) << Tmux::dump(scr);
  EXPECT_EQ(55u, columnOf(scr[1], "\xE2\x94\x82\xE5\xB1\xB1\xE7\x94\xB0")) << Tmux::dump(scr);
  EXPECT_EQ(72u, columnOf(scr[1], "\xE2\x94\x82  \xE2\x94\x82")) << Tmux::dump(scr);
  t.keys("Escape");
  t.waitFor("Esc-Exit");
  t.keys("Escape");
  t.waitFor("left with 0");
}

} // namespace
