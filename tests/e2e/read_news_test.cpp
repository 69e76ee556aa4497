// Reading news end to end: the real pelk program in tmux at 80 by 25 on a
// database of three groups with a cross-posted article and a thread of
// replies. The first run opens the first group with Space, pages through
// its first article to the end line, goes on to the next unread article and
// leaves with Esc twice; newsrc then holds the read numbers as a range, and
// the second run counts the cross-posted article as read in the other
// group. Skipped when tmux is not installed.
#include "support/newsdb_writer.h"
#include "support/tmux_session.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace e2e;

// The database, the home and the start script of both runs.
struct ReadingHome {
  ReadingHome() {
    std::string body;
    for (int i = 1; i <= 40; i++)
      body += "Line " + std::to_string(i) + " of the announcement.\n";
    const std::uint32_t later = 4102444800u; // 2100: kept in the read-article store
    newsdb::Post cross{1, "Cross-posted announcement", "Ann", "x1@e2e", "", true, later, body};
    db.addGroup("comp.lang.c", "clc", 14, 30,
                {cross,
                 {2, "Question", "Bob", "q2@e2e", "", false, later, "What is it?\n"},
                 {3, "Question", "Cy", "q3@e2e", "q2@e2e", false, later, "It is.\n"},
                 {4, "Question", "Dee", "q4@e2e", "q2@e2e q3@e2e", false, later, "Yes.\n"}});
    db.addGroup("comp.std.c", "csc", 14, 30,
                {cross, {2, "Standard", "Eve", "s2@e2e", "", false, later, "C89.\n"}});
    db.addGroup("rec.food", "rf", 14, 30, {{1, "Soup", "Flo", "f1@e2e", "", false, later, "Hot.\n"}});
    db.writeActive();
    home = db.root + "/home";
    std::filesystem::create_directories(home + "/pelk");
    writeFile(home + "/pelk/config", "user tester\nname Test User\nhost example.org\neditor true\n"
                                     "reply " + home + "/replies.zip\n");
    script = db.root + "/run.sh";
    writeFile(script, "unset PELKRC EDITOR\n"
                      "cd '" + db.root + "'\n"
                      "PELK='" + db.root + "' HOME='" + home + "' '" PELK_BINARY "' 2>'" +
                          db.root + "/stderr'\n"
                      "echo $? >'" + db.root + "/status.tmp'\n"
                      "mv '" + db.root + "/status.tmp' '" + db.root + "/status'\n");
  }

  // Runs one session of keys; leaves the exit status in status.
  std::string statusPath() const { return db.root + "/status"; }

  newsdb::TempNewsDb db;
  std::string home;
  std::string script;
};

TEST(ReadNews, SpaceThroughAGroupThenTheCrossPostIsReadElsewhere) {
  if (!haveTmux())
    GTEST_SKIP() << "tmux is not installed";
  ReadingHome s;

  {
    Tmux t("sh " + s.script);
    ASSERT_TRUE(t.started);
    std::vector<std::string> scr = t.waitFor("Esc-Exit");
    EXPECT_EQ("\u250C Newsgroup" + std::string(23, ' ') + "Unread \u2510", scr[0])
        << Tmux::dump(scr);
    EXPECT_EQ(0u, scr[1].find("\u2502 " + pad("comp.lang.c", 34) + "   4 \u2502"));
    EXPECT_EQ(0u, scr[2].find("\u2502 " + pad("comp.std.c", 34) + "   2 \u2502"));
    EXPECT_EQ(0u, scr[3].find("\u2502 " + pad("rec.food", 34) + "   1 \u2502"));
    EXPECT_NE(std::string::npos, scr[1].find("Pelk version 0.58"));
    EXPECT_NE(std::string::npos, scr[4].find("Press F1 for help"));
    EXPECT_EQ(pad(" Space-Read  Enter-Read all  Alt-M-Mail  Alt-F-Folders  Alt-R-Replies", 71) +
                  "Esc-Exit",
              scr[24]);

    t.keys("Space");
    scr = t.waitFor(" Subject ");
    EXPECT_EQ("\u250C " + pad("Subject", 55) + " " + pad("From", 20) + " \u2510", scr[0]);
    EXPECT_EQ(0u, scr[23].find("\u2514 comp.lang.c \u2500"));
    EXPECT_EQ(pad(" Space-Read  Alt-K-Kill thread  Alt-C-Catch up", 56) +
                  "F1-Help  Esc-Group list",
              scr[24]);
    EXPECT_EQ(0u, scr[1].find("\u2502 " + pad("Cross-posted announcement", 55) + "\u2502" +
                              pad("Ann", 18) + "\u2502  \u2502"))
        << Tmux::dump(scr);
    EXPECT_EQ(0u, scr[2].find("\u2502 " + pad("Question", 55) + "\u2502"));
    EXPECT_EQ(0u, scr[3].find("\u2502 " + pad(".", 55) + "\u2502"));

    t.keys("Space");
    scr = t.waitFor("--More--(");
    EXPECT_EQ("From: Ann", scr[0]);
    EXPECT_EQ(pad(" Space-Next page  n-Next article  K-Kill thread", 49) +
                  "=-Article list  Esc-Group list",
              scr[24]);

    t.keys("Space");
    scr = t.waitFor("--End of article--(3 unread)");
    EXPECT_NE(std::string::npos, scr[0].find("Line 19 of the announcement.")) << Tmux::dump(scr);

    t.keys("Space");
    scr = t.waitFor("--End of article--(2 more in thread, 2 unread)");
    EXPECT_EQ("From: Bob", scr[0]);

    t.keys("Escape");
    scr = t.waitFor("Esc-Exit");
    EXPECT_EQ(0u, scr[1].find("\u2502 " + pad("comp.lang.c", 34) + "   2 \u2502")) << Tmux::dump(scr);
    t.keys("Escape");
    EXPECT_EQ("0\n", waitForFile(s.statusPath()));
  }
  EXPECT_EQ("", readFile(s.db.root + "/stderr"));
  EXPECT_EQ("comp.lang.c: 1-2\ncomp.std.c:\nrec.food:\n", readFile(s.home + "/pelk/newsrc"));

  std::filesystem::remove(s.statusPath());
  {
    Tmux t("sh " + s.script);
    ASSERT_TRUE(t.started);
    std::vector<std::string> scr = t.waitFor("Esc-Exit");
    EXPECT_EQ(0u, scr[1].find("\u2502 " + pad("comp.lang.c", 34) + "   2 \u2502")) << Tmux::dump(scr);
    EXPECT_EQ(0u, scr[2].find("\u2502 " + pad("comp.std.c", 34) + "   1 \u2502"))
        << "the cross-posted article counts as read" << Tmux::dump(scr);
    t.keys("Escape");
    EXPECT_EQ("0\n", waitForFile(s.statusPath()));
  }
  EXPECT_EQ("", readFile(s.db.root + "/stderr"));
  EXPECT_EQ("comp.lang.c: 1-2\ncomp.std.c: 1\nrec.food:\n", readFile(s.home + "/pelk/newsrc"));
}

} // namespace
