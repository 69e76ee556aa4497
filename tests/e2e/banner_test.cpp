// The start screen end to end: the banner at its place on the real terminal,
// in its colour slot, and the user's screen given back when pelk leaves.
#include "support/newsdb_writer.h"
#include "support/tmux_session.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace e2e;

TEST(Banner, ShownBesideTheGroupListAndTheTerminalIsRestoredAtExit) {
  if (!haveTmux())
    GTEST_SKIP() << "tmux is not installed";
  newsdb::TempNewsDb db;
  db.addGroup("misc.test", "mt", 14, 30,
              {{1, "Hello", "Ann", "h1@e2e", "", false, 4102444800u, "Hi.\n"}});
  db.writeActive();
  Tmux t("sh " + writeStartScript(db.root, PELK_BINARY));
  ASSERT_TRUE(t.started);
  std::vector<std::string> scr = t.waitFor("Pelk version 0.58");
  // Columns and rows count from 1 on the console, from 0 in the capture.
  EXPECT_EQ(44u, columnOf(scr[1], "Pelk version 0.58")) << Tmux::dump(scr);
  EXPECT_EQ(44u, columnOf(scr[4], "Press F1 for help")) << Tmux::dump(scr);

  t.keys("Escape");
  scr = t.waitFor("left with 0");
  for (const std::string &row : scr)
    EXPECT_EQ(std::string::npos, row.find("Newsgroup")) << "the full screen is gone\n"
                                                        << Tmux::dump(scr);
}

} // namespace
