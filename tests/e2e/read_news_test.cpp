// Reading news end to end: the real pelk program in tmux at 80 by 25 on a
// database of three groups with a cross-posted article and a thread of
// replies. The first run opens the first group with Space, pages through
// its first article to the end line, goes on to the next unread article and
// leaves with Esc twice; newsrc then holds the read numbers as a range, and
// the second run counts the cross-posted article as read in the other
// group. Skipped when tmux is not installed.
#include "support/newsdb_writer.h"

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

std::string readFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void writeFile(const std::string &path, const std::string &text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

// The output of a shell command.
std::string output(const std::string &command) {
  std::string text;
  if (std::FILE *p = popen(command.c_str(), "r")) {
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
      text.append(buf, n);
    pclose(p);
  }
  return text;
}

bool haveTmux() { return std::system("tmux -V >/dev/null 2>&1") == 0; }

// One tmux server of our own (its own socket) with one 80 by 25 window
// running a command; the server is killed with the object.
class Tmux {
public:
  explicit Tmux(const std::string &command)
      : tmux("tmux -L pelk-e2e-" + std::to_string(getpid()) + " -f /dev/null ") {
    started =
        std::system((tmux + "new-session -d -x 80 -y 25 -s main '" + command + "'").c_str()) == 0;
  }
  ~Tmux() { std::system((tmux + "kill-server >/dev/null 2>&1").c_str()); }
  Tmux(const Tmux &) = delete;
  Tmux &operator=(const Tmux &) = delete;

  // tmux's key names: Space, Escape, Enter ...
  void keys(const std::string &names) {
    std::system((tmux + "send-keys -t main " + names).c_str());
  }

  // The screen, a line per row, trailing blanks removed.
  std::vector<std::string> screen() {
    std::vector<std::string> rows;
    std::stringstream s(output(tmux + "capture-pane -p -t main 2>/dev/null"));
    for (std::string line; std::getline(s, line);) {
      while (!line.empty() && line.back() == ' ')
        line.pop_back();
      rows.push_back(line);
    }
    rows.resize(25);
    return rows;
  }

  // Waits (up to 20 seconds) until some row contains text; returns the
  // screen then, or an empty one after reporting the wait as failed.
  std::vector<std::string> waitFor(const std::string &text) {
    for (int i = 0; i < 400; i++) {
      std::vector<std::string> rows = screen();
      for (const std::string &r : rows)
        if (r.find(text) != std::string::npos)
          return rows;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ADD_FAILURE() << "never shown: " << text << "\nlast screen:\n" << dump(screen());
    return std::vector<std::string>(25);
  }

  static std::string dump(const std::vector<std::string> &rows) {
    std::string s;
    for (const std::string &r : rows)
      s += r + "\n";
    return s;
  }

  bool started;

private:
  std::string tmux;
};

// Waits (up to 20 seconds) for the file to exist; its text.
std::string waitForFile(const std::string &path) {
  for (int i = 0; i < 400 && !std::filesystem::exists(path); i++)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  return readFile(path);
}

std::string pad(const std::string &s, size_t width) {
  return s.size() >= width ? s : s + std::string(width - s.size(), ' ');
}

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
    db.addGroup("rec.food", "rf", 14, 30,
                {{1, "Soup", "Flo", "f1@e2e", "", false, later, "Hot.\n"}});
    db.writeActive();
    home = db.root + "/home";
    std::filesystem::create_directories(home + "/pelk");
    writeFile(home + "/pelk/config", "user tester\nname Test User\nhost example.org\neditor true\n"
                                     "reply " +
                                         home + "/replies.zip\n");
    script = db.root + "/run.sh";
    writeFile(script, "unset PELKRC EDITOR\n"
                      "cd '" +
                          db.root +
                          "'\n"
                          "PELK='" +
                          db.root + "' HOME='" + home + "' '" PELK_BINARY "' 2>'" + db.root +
                          "/stderr'\n"
                          "echo $? >'" +
                          db.root +
                          "/status.tmp'\n"
                          "mv '" +
                          db.root + "/status.tmp' '" + db.root + "/status'\n");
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
    EXPECT_EQ(pad(" Space-Read  Alt-K-Kill thread  Alt-C-Catch up", 56) + "F1-Help  Esc-Group list",
              scr[24]);
    EXPECT_EQ(0u, scr[1].find("\u2502 " + pad("Cross-posted announcement", 55) + "\u2502" +
                              pad("Ann", 18) + "\u2502  \u2502"))
        << Tmux::dump(scr);
    EXPECT_EQ(0u, scr[2].find("\u2502 " + pad("Question", 55) + "\u2502"));
    EXPECT_EQ(0u, scr[3].find("\u2502 " + pad(".", 55) + "\u2502"));

    t.keys("Space");
    scr = t.waitFor("--More--(");
    EXPECT_EQ("From: Ann", scr[0]);
    EXPECT_EQ(pad(" Space-Next page  n-Next article  k-Kill thread", 49) +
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
    EXPECT_EQ(0u, scr[1].find("\u2502 " + pad("comp.lang.c", 34) + "   2 \u2502"))
        << Tmux::dump(scr);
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
    EXPECT_EQ(0u, scr[1].find("\u2502 " + pad("comp.lang.c", 34) + "   2 \u2502"))
        << Tmux::dump(scr);
    EXPECT_EQ(0u, scr[2].find("\u2502 " + pad("comp.std.c", 34) + "   1 \u2502"))
        << "the cross-posted article counts as read" << Tmux::dump(scr);
    t.keys("Escape");
    EXPECT_EQ("0\n", waitForFile(s.statusPath()));
  }
  EXPECT_EQ("", readFile(s.db.root + "/stderr"));
  EXPECT_EQ("comp.lang.c: 1-2\ncomp.std.c: 1\nrec.food:\n", readFile(s.home + "/pelk/newsrc"));
}

} // namespace
