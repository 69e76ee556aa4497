// Reading mail end to end: `pelk -m` in tmux at 80 by 25 on an inbox of five
// letters. The first is read to its end, the second deleted from the list,
// the list left with Esc and the deletion confirmed; the inbox then holds
// the other four with the status letters the run gave them, byte for byte.
// Runs of `pelk -f` before and after show the folder list and the new-mail
// notice. Skipped when tmux is not installed.
#include "support/folders.h"
#include "support/newsdb_writer.h"
#include "support/tmux_session.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace e2e;
using folders::letter;
using folders::record;

// The list line of letter n: subject, author and status between the frame's
// vertical lines.
std::string listLine(int n, char status) {
  const std::string bar = "\u2502";
  return bar + " " + pad("status report " + std::to_string(n), 55) + bar +
         pad("Sender Number " + std::to_string(n), 18) + bar + status + " " + bar;
}

// An empty news database, a home with the configuration, a newsrc and the
// inbox, and the start script of a run.
struct MailHome {
  MailHome() {
    db.writeActive();
    home = db.root + "/home";
    std::filesystem::create_directories(home + "/pelk");
    std::filesystem::create_directories(home + "/mail");
    const std::string config = "user tester\nname Test User\nhost example.org\neditor true\n"
                               "reply " +
                               home + "/replies.zip\n";
    folders::writeFile(home + "/pelk/config", config);
    folders::writeFile(home + "/pelk/newsrc", newsrc);
    folders::writeFile(inbox(), record(letter(1, "N", 2000)) + record(letter(2, "N")) +
                                    record(letter(3, "O")) + record(letter(4, "R")) +
                                    record(letter(5)));
  }

  // The script that runs pelk with the option and leaves its exit status in
  // the file status (written last, under a temporary name first).
  std::string script(const std::string &option) {
    std::filesystem::remove(status());
    const std::string path = db.root + "/run.sh";
    std::string text = "unset PELKRC EDITOR\n";
    text += "cd '" + db.root + "'\n";
    text += "PELK='" + db.root + "' HOME='" + home + "' '" PELK_BINARY "' " + option + " 2>'" +
            db.root + "/stderr'\n";
    text += "echo $? >'" + db.root + "/status.tmp'\n";
    text += "mv '" + db.root + "/status.tmp' '" + status() + "'\n";
    folders::writeFile(path, text);
    return "sh " + path;
  }
  std::string status() const { return db.root + "/status"; }
  std::string inbox() const { return home + "/mail/INBOX"; }

  // A subscription file that the mail modes must neither read nor write.
  const std::string newsrc = "comp.lang.c: 1-3\nrec.food!\n";

  newsdb::TempNewsDb db;
  std::string home;
};

// The folder list beside the banner, with the new-mail notice at column 45
// of row 8; left with Esc.
void checkFolderList(MailHome &m, const std::string &notice, int count) {
  Tmux t(m.script("-f"));
  ASSERT_TRUE(t.started);
  std::vector<std::string> scr = t.waitFor(" Folder");
  EXPECT_EQ("\u250C Folder" + std::string(24, ' ') + "Messages \u2510", scr[0]) << Tmux::dump(scr);
  EXPECT_EQ("\u2502 " + pad("INBOX", 34) + "   " + std::to_string(count) + " \u2502",
            scr[1].substr(0, scr[1].find("\u2502", 3) + 3))
      << Tmux::dump(scr);
  EXPECT_EQ(44u, columnOf(scr[1], "Pelk version 0.58")) << Tmux::dump(scr);
  EXPECT_EQ(44u, columnOf(scr[7], notice)) << Tmux::dump(scr);
  EXPECT_EQ(pad(" Space-List messages  Alt-M-Send mail  Alt-R-List replies", 71) + "Esc-Exit",
            scr[24]);
  t.keys("Escape");
  EXPECT_EQ("0\n", waitForFile(m.status()));
}

TEST(ReadMail, ReadTheFirstDeleteTheSecondAndPurge) {
  if (!haveTmux())
    GTEST_SKIP() << "tmux is not installed";
  MailHome m;
  checkFolderList(m, "You have new mail", 5);
  {
    Tmux t(m.script("-m"));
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
    EXPECT_EQ("0\n", waitForFile(m.status()));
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
  std::sort(mail.begin(), mail.end());
  // Beside the inbox its lock file, and the summary the new-mail notice
  // left after the inbox closed.
  EXPECT_EQ(std::vector<std::string>({".INBOX.lock", ".INBOX.summary", "INBOX"}), mail);

  // Nothing is new any more: the notice says so, and the count dropped.
  checkFolderList(m, "You have mail", 4);
}

} // namespace
