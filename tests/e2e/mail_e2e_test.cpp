// Reading mail end to end: `pelk -m` in tmux at 80 by 25 on an inbox of five
// letters. The first is read to its end, the second deleted from the list,
// the list left with Esc and the deletion confirmed; the inbox then holds
// the other four with the status letters the run gave them, byte for byte.
// Skipped when tmux is not installed.
#include "support/folders.h"
#include "support/newsdb_writer.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using folders::letter;
using folders::record;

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

// A tmux server of its own (its own socket) with one 80 by 25 window running
// a command; the server is killed with the object.
class Tmux {
public:
  explicit Tmux(const std::string &command)
      : tmux("tmux -L pelk-mail-e2e-" + std::to_string(getpid()) + " -f /dev/null ") {
    started =
        std::system((tmux + "new-session -d -x 80 -y 25 -s main '" + command + "'").c_str()) == 0;
  }
  ~Tmux() { std::system((tmux + "kill-server >/dev/null 2>&1").c_str()); }
  Tmux(const Tmux &) = delete;
  Tmux &operator=(const Tmux &) = delete;

  // tmux's key names: Space, Escape, Enter, Down ...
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

  // Waits (up to 20 seconds) until some row contains text; the screen then,
  // or an empty one after reporting the wait as failed.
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

// Waits (up to 20 seconds) for the file to exist; its bytes.
std::string waitForFile(const std::string &path) {
  for (int i = 0; i < 400 && !std::filesystem::exists(path); i++)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  return folders::readFile(path);
}

std::string pad(const std::string &s, size_t width) {
  return s.size() >= width ? s : s + std::string(width - s.size(), ' ');
}

// The list line of letter n: subject, author and status between the frame's
// vertical lines.
std::string listLine(int n, char status) {
  const std::string bar = "\u2502";
  return bar + " " + pad("status report " + std::to_string(n), 55) + bar +
         pad("Sender Number " + std::to_string(n), 18) + bar + status + " " + bar;
}

// An empty news database, a home with the configuration, the inbox, and the
// start script, which leaves pelk's exit status in a file.
struct MailHome {
  MailHome() {
    db.writeActive();
    home = db.root + "/home";
    std::filesystem::create_directories(home + "/pelk");
    std::filesystem::create_directories(home + "/mail");
    folders::writeFile(home + "/pelk/config",
                       "user tester\nname Test User\nhost example.org\neditor true\n"
                       "reply " +
                           home + "/replies.zip\n");
    folders::writeFile(home + "/pelk/newsrc", newsrc);
    folders::writeFile(inbox(), record(letter(1, "N", 2000)) + record(letter(2, "N")) +
                                    record(letter(3, "O")) + record(letter(4, "R")) +
                                    record(letter(5)));
    script = db.root + "/run.sh";
    folders::writeFile(script, "unset PELKRC EDITOR\n"
                               "cd '" +
                                   db.root +
                                   "'\n"
                                   "PELK='" +
                                   db.root + "' HOME='" + home + "' '" PELK_BINARY "' -m 2>'" +
                                   db.root +
                                   "/stderr'\n"
                                   "echo $? >'" +
                                   db.root +
                                   "/status.tmp'\n"
                                   "mv '" +
                                   db.root + "/status.tmp' '" + db.root + "/status'\n");
  }
  std::string inbox() const { return home + "/mail/INBOX"; }

  // A subscription file that the mail mode must neither read nor write.
  const std::string newsrc = "comp.lang.c: 1-3\nrec.food!\n";

  newsdb::TempNewsDb db;
  std::string home;
  std::string script;
};

TEST(ReadMail, ReadTheFirstDeleteTheSecondAndPurge) {
  if (!haveTmux())
    GTEST_SKIP() << "tmux is not installed";
  MailHome m;
  {
    Tmux t("sh " + m.script);
    ASSERT_TRUE(t.started);
    std::vector<std::string> scr = t.waitFor(" Subject ");
    EXPECT_EQ("\u250C " + pad("Subject", 55) + " " + pad("From", 20) + " \u2510", scr[0])
        << Tmux::dump(scr);
    EXPECT_EQ(0u, scr[1].find(listLine(1, 'N'))) << Tmux::dump(scr);
    EXPECT_EQ(0u, scr[5].find(listLine(5, ' '))) << Tmux::dump(scr);
    EXPECT_EQ(0u, scr[23].find("\u2514 INBOX \u2500")) << Tmux::dump(scr);
    EXPECT_EQ(pad(" Space-Read  Del-Delete  Alt-M-Send mail", 55) + "F1-Help  Esc-Folder list",
              scr[24]);

    t.keys("Enter");
    scr = t.waitFor("--More--(");
    EXPECT_EQ(0u, scr[0].find("Return-Path: <sender1@example.org>")) << Tmux::dump(scr);
    EXPECT_EQ(pad(" Space-Next page  n-Next message  d-Delete", 48) +
                  "=-Message list  Esc-Folder list",
              scr[24]);
    t.keys("Space");
    scr = t.waitFor("--End of message--");

    t.keys("=");
    scr = t.waitFor(" Subject ");
    EXPECT_EQ(0u, scr[1].find(listLine(1, 'R'))) << Tmux::dump(scr);
    t.keys("Down");
    t.keys("DC");
    scr = t.waitFor(listLine(2, 'D'));
    t.keys("Escape");
    scr = t.waitFor("Delete mail messages?");
    t.keys("y");
    EXPECT_EQ("0\n", waitForFile(m.db.root + "/status"));
  }
  EXPECT_EQ("", folders::readFile(m.db.root + "/stderr"));
  EXPECT_EQ(record(letter(1, "R", 2000)) + record(letter(3, "O")) + record(letter(4, "R")) +
                record(letter(5, "U")),
            folders::readFile(m.inbox()));
  // Nothing else was written: newsrc as it was, no newsrc.old, no
  // read-article store, no temporary file left in the mail directory.
  EXPECT_EQ(m.newsrc, folders::readFile(m.home + "/pelk/newsrc"));
  std::vector<std::string> pelk;
  for (const auto &e : std::filesystem::directory_iterator(m.home + "/pelk"))
    pelk.push_back(e.path().filename().string());
  std::sort(pelk.begin(), pelk.end());
  EXPECT_EQ(std::vector<std::string>({"config", "newsrc"}), pelk);
  std::vector<std::string> mail;
  for (const auto &e : std::filesystem::directory_iterator(m.home + "/mail"))
    mail.push_back(e.path().filename().string());
  EXPECT_EQ(std::vector<std::string>({"INBOX"}), mail);
}

} // namespace
