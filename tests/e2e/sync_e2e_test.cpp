// The offline loop end to end: an article on INN is fetched by pelk-sync;
// Pelk (in tmux) queues a mail reply to its author and a follow-up;
// pelk-sync posts the follow-up to INN and hands the mail to exim, which
// delivers it to /var/mail/pelkmail; the next pelk-sync fetches both back,
// and Pelk shows the follow-up in the group and the mail in the inbox.
// Skipped without tmux, INN on loopback or the test user (.ci/servers).
#include "support/nntp_server.h"
#include "support/tmux_session.h"

#include <gtest/gtest.h>

#include <pwd.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "net/nntp.h"

namespace {

using namespace e2e;

TEST(SyncE2e, RepliesGoOutAndComeBackThroughTheServers) {
  if (!haveTmux() || !nntptest::innRunning() || !::getpwnam("pelkmail"))
    GTEST_SKIP() << "needs tmux, INN on 127.0.0.1:119 and the user pelkmail (.ci/servers)";
  std::string group = nntptest::innGroup("e2e");
  ASSERT_FALSE(group.empty());
  const std::string id = "<question." + std::to_string(getpid()) + "." +
                         std::to_string(time(nullptr)) + "@pelk.test>";
  {
    NntpSettings s;
    s.host = "127.0.0.1";
    s.tls = NntpSettings::TLS_NO;
    NntpClient c;
    ASSERT_EQ(1, c.connect(s)) << c.error();
    int code;
    std::string reply;
    ASSERT_EQ(1, c.post("From: Asker <asker@pelk.test>\nReply-To: pelkmail@localhost\nNewsgroups: " + group +
                            "\nSubject: e2e question\nMessage-ID: " + id + "\n\nHow is it?\n",
                        code, reply))
        << code << " " << reply;
    c.quit();
  }
  const std::string spool = "/var/mail/pelkmail";
  std::error_code ec;
  std::filesystem::resize_file(spool, 0, ec); // absent before the first delivery

  char pattern[] = "/tmp/pelk-sync-e2e-XXXXXX";
  const std::string root = mkdtemp(pattern);
  const std::string db = root + "/db", home = root + "/home";
  std::filesystem::create_directories(db);
  std::filesystem::create_directories(home + "/pelk");
  writeFile(root + "/edit.sh", "printf '%s\\n' 'Fine, thanks.' >> \"$1\"\n");
  writeFile(home + "/pelk/config",
            "user tester\nname Test User\nhost example.org\neditor sh " + root +
                "/edit.sh\nreply " + home + "/reply.zip\nnntp-server 127.0.0.1\nnntp-tls no\n"
                "fetch-groups " + group + "\nmail-spool " + spool +
                "\nsendmail /usr/sbin/sendmail -oi -t -odi\n");
  writeFile(home + "/pelk/newsrc", group + ":\n");
  const std::string env = "TZ=UTC0 PELK='" + db + "' HOME='" + home + "' ";
  auto sync = [&]() {
    return output("unset PELKRC; " + env + "'" PELK_SYNC_BINARY "' 2>'" + root + "/sync.err'");
  };
  auto pelk = [&](const std::string &option) {
    writeFile(root + "/run.sh", "unset PELKRC EDITOR\n" + env + "'" PELK_BINARY "' " + option +
                                    " 2>'" + root + "/stderr'\necho $? >'" + root +
                                    "/status.tmp'\nmv '" + root + "/status.tmp' '" + root +
                                    "/status'\n");
    std::filesystem::remove(root + "/status");
    return "sh " + root + "/run.sh";
  };

  EXPECT_EQ("sent 0 articles, 0 mails; fetched 1 article in 1 group, 0 mails\n", sync())
      << readFile(root + "/sync.err");
  // fetch-groups names only the test's group: no other group of INN is added.
  const std::string active = readFile(db + "/active");
  EXPECT_EQ(group + " ", active.substr(0, group.size() + 1)) << active;
  EXPECT_EQ(1, std::count(active.begin(), active.end(), '\n')) << active;
  {
    Tmux t(pelk(""));
    ASSERT_TRUE(t.started);
    t.waitFor("Esc-Exit");
    t.keys("Enter");
    t.waitFor(" Subject ");
    t.keys("Enter");
    t.waitFor("From: Asker <asker@pelk.test>");
    for (const char *key : {"r", "F"}) {
      t.keys(key);
      t.waitFor("Check spelling");
      t.keys("s");
      t.waitFor("From: Asker <asker@pelk.test>");
    }
    t.keys("Escape");
    t.waitFor("Esc-Exit");
    t.keys("Escape");
    EXPECT_EQ("0\n", waitForFile(root + "/status"));
  }
  EXPECT_EQ("sent 1 article, 1 mail; fetched 1 article in 1 group, 1 mail\n", sync())
      << readFile(root + "/sync.err");
  EXPECT_FALSE(std::filesystem::exists(home + "/reply.zip"));
  EXPECT_EQ(0u, std::filesystem::file_size(spool, ec));
  {
    Tmux t(pelk(""));
    ASSERT_TRUE(t.started);
    t.waitFor("Esc-Exit");
    t.keys("Enter");
    t.waitFor("Test User");
    t.keys("Escape");
    t.waitFor("Esc-Exit");
    t.keys("Escape");
    EXPECT_EQ("0\n", waitForFile(root + "/status"));
  }
  {
    Tmux t(pelk("-m"));
    ASSERT_TRUE(t.started);
    // The mail list shows the subject without its "Re:".
    std::vector<std::string> rows = t.waitFor("Test User");
    EXPECT_NE(std::string::npos, rows[1].find("e2e question")) << Tmux::dump(rows);
    t.keys("Escape");
    EXPECT_EQ("0\n", waitForFile(root + "/status"));
  }
  std::filesystem::remove_all(root);
}

} // namespace
