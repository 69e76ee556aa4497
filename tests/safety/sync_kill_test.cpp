// pelk-sync killed (SIGKILL) before every file-changing system call of its
// send step, and of its fetch from an mbox spool: after each kill the next
// runs send every queued message, a message goes out twice only when the
// kill fell between its acceptance and its entry in the sent journal (and
// an article not even then: the server knows its Message-ID), and every
// spooled mail reaches the inbox once while the spool ends up empty.
#include "safety/home.h"
#include "support/nntp_server.h"
#include "sync/sync.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <set>

namespace {

using nntptest::Peer;
using nntptest::ScriptedServer;

int count(const std::string &data, const std::string &text) {
  int n = 0;
  for (size_t at = data.find(text); at != std::string::npos; at = data.find(text, at + 1))
    ++n;
  return n;
}

std::set<std::string> lines(const std::string &text) {
  std::set<std::string> out;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t eol = text.find('\n', pos);
    out.insert(text.substr(pos, eol - pos));
    pos = eol == std::string::npos ? text.size() : eol + 1;
  }
  return out;
}

// A news server that keeps every article it takes and refuses a second
// one with the same Message-ID, as INN does.
class RecordingServer {
public:
  RecordingServer()
      : server_(
            [this](Peer &p, int) {
              for (std::string c = nntptest::greet(p); !c.empty(); c = p.command()) {
                if (c == "POST") {
                  p.line("340 send it");
                  std::string text = p.block();
                  size_t at = text.find("Message-ID: ");
                  std::string id = text.substr(at + 12, text.find('\n', at) - at - 12);
                  std::lock_guard<std::mutex> g(m_);
                  if (ids_.insert(id).second)
                    p.line("240 article received " + id);
                  else
                    p.line("441 435 Duplicate");
                } else if (c == "QUIT") {
                  return p.line("205 bye");
                } else {
                  p.line("500 no");
                }
              }
            },
            1 << 20) {}
  int port() const { return server_.port(); }
  std::set<std::string> ids() {
    std::lock_guard<std::mutex> g(m_);
    return ids_;
  }
  void clear() {
    std::lock_guard<std::mutex> g(m_);
    ids_.clear();
  }

private:
  std::mutex m_;
  std::set<std::string> ids_;
  ScriptedServer server_;
};

class SyncKill : public ::testing::Test {
protected:
  void SetUp() override {
    if (!safety::tracingWorks())
      GTEST_SKIP() << "this system does not let a test trace its child processes";
    char pattern[] = "/tmp/pelk-sync-kill-XXXXXX";
    base = mkdtemp(pattern);
    root = base + "/root";
    ::mkdir(root.c_str(), 0700);
    outbox = base + "/outbox";
    folders::writeFile(base + "/sendmail.sh", "cat >> '" + outbox + "'\n");
  }
  void TearDown() override {
    if (!base.empty())
      std::system(("rm -rf '" + base + "'").c_str());
  }
  std::string home() const { return root + "/home"; }

  // Runs pelk-sync with args; traced: in the calling (traced) process.
  int sync(const std::vector<std::string> &args, bool traced) {
    // TMPDIR inside the test's directory: a killed run leaves its importer's
    // temporary directory behind, which TearDown removes with the rest.
    std::vector<std::string> env = {"PELK=" + root + "/db", "HOME=" + home(), "TZ=UTC",
                                    "TMPDIR=" + base, "PATH=/usr/bin:/bin",
                                    "ASAN_OPTIONS=detect_leaks=0"};
    std::vector<std::string> words = {PELK_SYNC_BINARY};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char *> envp, argv;
    for (std::string &x : env)
      envp.push_back(&x[0]);
    envp.push_back(nullptr);
    for (std::string &x : words)
      argv.push_back(&x[0]);
    argv.push_back(nullptr);
    pid_t pid = traced ? 0 : fork();
    if (pid == 0) {
      int null = open("/dev/null", O_RDWR);
      dup2(null, 0);
      dup2(null, 1);
      dup2(null, 2);
      execve(argv[0], argv.data(), envp.data());
      _exit(127);
    }
    int status = -1;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  std::string base, root, outbox;
};

TEST_F(SyncKill, QueuedMessagesGoOutAcrossKills) {
  RecordingServer server;
  std::vector<Outgoing> queue;
  std::vector<std::string> ids;
  for (int i = 0; i < 4; ++i) {
    std::string id = "<kill." + std::to_string(i) + "@pelk.test>";
    ids.push_back(id);
    queue.push_back(Outgoing{i % 2 == 0, "From: t@pelk.test\n" +
                                              std::string(i % 2 == 0 ? "Newsgroups: g.x\n"
                                                                     : "To: r@pelk.test\n") +
                                              "Subject: " + std::to_string(i) +
                                              "\nMessage-ID: " + id + "\n\nbody\n"});
  }
  std::map<std::string, std::string> start;
  {
    ::mkdir(home().c_str(), 0700);
    ::mkdir((home() + "/pelk").c_str(), 0700);
    ::mkdir((root + "/db").c_str(), 0700);
    std::string dir = base + "/packet";
    ::mkdir(dir.c_str(), 0700);
    std::string problem;
    ASSERT_EQ(1, writeReplyPacket(dir, queue, problem)) << problem;
    ASSERT_EQ(0, std::system(("zip -jmqr '" + home() + "/reply.zip' '" + dir + "'").c_str()));
    folders::writeFile(home() + "/pelk/config",
                       "reply " + home() + "/reply.zip\nnntp-server 127.0.0.1:" +
                           std::to_string(server.port()) + "\nnntp-tls no\nsendmail sh " + base +
                           "/sendmail.sh\n");
    start = safety::filesUnder(root);
  }
  auto reset = [&] {
    safety::restoreFiles(root, start);
    server.clear();
    std::remove(outbox.c_str());
  };
  auto op = [&] { return sync({"--send-only"}, true); };
  safety::SweepCount c = safety::killEverywhere(
      root, reset, op, [] {},
      [&](const std::string &what) {
        SCOPED_TRACE(what);
        // What went out before the kill without reaching the journal may go
        // again.
        std::set<std::string> journal = lines(folders::readFile(home() + "/pelk/sent"));
        std::set<std::string> posted = server.ids();
        std::string mailed = folders::readFile(outbox);
        std::set<std::string> window;
        for (const std::string &id : ids)
          if (!journal.count(id) && count(mailed, "Message-ID: " + id + "\n") > 0)
            window.insert(id);
        int status = 1;
        for (int run = 0; run < 2 && status != 0; ++run)
          status = sync({"--send-only"}, false);
        ASSERT_EQ(0, status);
        posted = server.ids();
        mailed = folders::readFile(outbox);
        for (size_t i = 0; i < ids.size(); ++i) {
          if (i % 2 == 0)
            EXPECT_EQ(1u, posted.count(ids[i])) << ids[i];
          else
            EXPECT_EQ(window.count(ids[i]) ? 2 : 1, count(mailed, "Message-ID: " + ids[i] + "\n"))
                << ids[i];
        }
        EXPECT_FALSE(std::filesystem::exists(home() + "/reply.zip"));
      });
  RecordProperty("kills", int(c.kills));
  EXPECT_GT(c.kills, 0);
}

TEST_F(SyncKill, SpooledMailReachesTheInboxOnce) {
  std::string spool = base + "/spool"; // outside root: its changes are not counted
  std::string mbox;
  for (int i = 0; i < 3; ++i)
    mbox += "From a@x Mon Jan  1 00:00:00 2026\nFrom: a@x\nMessage-ID: <spool." +
            std::to_string(i) + "@x>\n\n>From the body " + std::to_string(i) + "\n\n";
  std::map<std::string, std::string> start;
  ::mkdir(home().c_str(), 0700);
  ::mkdir((home() + "/pelk").c_str(), 0700);
  ::mkdir((home() + "/mail").c_str(), 0700);
  ::mkdir((root + "/db").c_str(), 0700);
  folders::writeFile(home() + "/pelk/config", "mail-spool " + spool + "\n");
  start = safety::filesUnder(root);
  auto reset = [&] {
    safety::restoreFiles(root, start);
    folders::writeFile(spool, mbox);
    std::remove((spool + ".lock").c_str());
  };
  auto op = [&] { return sync({"--fetch-only"}, true); };
  safety::SweepCount c = safety::killEverywhere(
      root, reset, op, [] {},
      [&](const std::string &what) {
        SCOPED_TRACE(what);
        // A dot-lock left by the killed run is taken over after five minutes;
        // the next run here stands for a later one.
        std::remove((spool + ".lock").c_str());
        ASSERT_EQ(0, sync({"--fetch-only"}, false));
        std::string inbox = folders::readFile(home() + "/mail/INBOX");
        for (int i = 0; i < 3; ++i) {
          EXPECT_EQ(1, count(inbox, "<spool." + std::to_string(i) + "@x>"));
          EXPECT_EQ(1, count(inbox, "\nFrom the body " + std::to_string(i) + "\n"));
        }
        EXPECT_EQ("", folders::readFile(spool));
      });
  RecordProperty("kills", int(c.kills));
  EXPECT_GT(c.kills, 0);
}

} // namespace
