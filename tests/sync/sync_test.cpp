// Runs of pelk-sync: sending to INN and exim, fetching from INN, mail from
// spools, and the faults of scripted servers.
#include <gtest/gtest.h>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>

#include <map>
#include <set>

#include "core/homefiles.h"
#include "import/soupwrite.h"
#include "net/nntp.h"
#include "support/file_modes.h"
#include "support/nntp_server.h"
#include "sync/sync.h"
#include "sync/sync_home.h"

namespace {

using nntptest::Peer;
using nntptest::ScriptedServer;
using synctest::occurrences;
using synctest::SyncHome;

// A unique Message-ID of this test process.
std::string newId(const std::string &stem) {
  // The counter keeps IDs apart within the process; the process ID and the time keep them apart
  // between runs. Both matter because INN remembers the IDs it has taken and would refuse a
  // repeated one as a duplicate.
  static int n = 0;
  return "<" + stem + "." + std::to_string(++n) + "." + std::to_string(getpid()) + "." +
         std::to_string(time(nullptr)) + "@pelk.test>";
}

// The body's last line starts with a dot, which NNTP has to double on the wire, because a lone dot
// ends an article.
std::string article(const std::string &group, const std::string &id) {
  return "From: Tester <tester@pelk.test>\nNewsgroups: " + group + "\nSubject: test " + id +
         "\nMessage-ID: " + id + "\n\nA test article.\n.a line with a dot\n";
}

// The body's last line starts with "From ", which an mbox reader takes for the start of a new
// message unless it is quoted.
std::string mail(const std::string &to, const std::string &id) {
  return "From: Tester <tester@pelk.test>\nTo: " + to + "\nSubject: mail " + id +
         "\nMessage-ID: " + id + "\n\nA test mail.\nFrom here on.\n";
}

// Writes a reply packet (zip) of messages at path.
void makePacket(const SyncHome &h, const std::string &path, const std::vector<Outgoing> &messages) {
  // zip -m deletes the files it has packed, so a second packet made in the same home does not pick
  // up the messages of the first. The -j option drops the directory part of the names.
  std::string dir = h.dir.file("packet");
  ::mkdir(dir.c_str(), 0700);
  std::string problem;
  // A failed ASSERT here leaves only this helper; the calling test goes on and fails at its own
  // checks.
  ASSERT_EQ(1, writeReplyPacket(dir, messages, problem)) << problem;
  ASSERT_EQ(0, std::system(("zip -jmqr " + path + " " + dir).c_str()));
}

// The messages of a packet, unpacked.
std::vector<Outgoing> packetMessages(const SyncHome &h, const std::string &path) {
  std::string dir = h.dir.file("unpacked");
  // The directory is removed and made again first, so messages of an earlier unpacking cannot be
  // counted a second time.
  std::system(("rm -rf " + dir + " && mkdir " + dir + " && unzip -oq " + path + " -d " + dir).c_str());
  std::vector<Outgoing> out;
  std::string problem;
  readReplyPacket(dir, out, problem);
  return out;
}

// Whether INN has the article.
bool innHas(const std::string &id) {
  // Asks by Message-ID over a connection of its own, so no group has to be selected. A server that
  // cannot be reached counts as not having the article.
  NntpSettings s;
  s.host = "127.0.0.1";
  s.tls = NntpSettings::TLS_NO;
  NntpClient c;
  if (!c.connect(s))
    return false;
  int code = 0;
  std::string text;
  c.stream().write("STAT " + id + "\r\n");
  std::string line;
  c.stream().readLine(line, 4096);
  c.quit();
  // parseStatusLine has to come first, as it fills in code before the comparison. 223 is the
  // answer to STAT for an article that exists.
  return parseStatusLine(line, code, text) && code == 223;
}

// The Message-IDs in the day files, each with its count.
std::map<std::string, int> filedIds(const SyncHome &h) {
  std::map<std::string, int> ids;
  // With the error code given, a missing news directory yields an empty map instead of an
  // exception. Tests where nothing was filed rely on that.
  std::error_code ec;
  for (const auto &e : std::filesystem::directory_iterator(h.db("news"), ec)) {
    std::string data = readWholeFile(e.path().string());
    // The newline in front makes the search match at the start of a line, so an ID quoted within a
    // line is not counted.
    for (size_t at = data.find("\nMessage-ID: "); at != std::string::npos;
         at = data.find("\nMessage-ID: ", at + 1)) {
      // The 13 skips the newline and the 12 characters of "Message-ID: ". For "\nMessage-ID:
      // <a@x>\n" found at 0, the closing newline is at 18, and 18 - 0 - 13 gives the 5 characters
      // of the ID.
      size_t end = data.find('\n', at + 1);
      ++ids[data.substr(at + 13, end - at - 13)];
    }
  }
  return ids;
}

class SyncInn : public ::testing::Test {
protected:
  void SetUp() override {
    // A skip in SetUp also keeps the test body from running, so the tests of this fixture need no
    // check of their own.
    if (!nntptest::innRunning())
      GTEST_SKIP() << "INN is not running on 127.0.0.1:119 (.ci/servers sets it up)";
  }
  SyncHome h;
};

TEST_F(SyncInn, SendsNewsAndMailOnceAndEmptiesTheQueue) {
  std::string group = nntptest::innGroup("send");
  ASSERT_FALSE(group.empty());
  std::string posted = newId("post"), mailed = newId("mail"), working = newId("work");
  std::string dup = newId("dup");
  // Already on the server: INN answers "441 435 Duplicate", which counts as sent.
  {
    NntpSettings s;
    s.host = "127.0.0.1";
    s.tls = NntpSettings::TLS_NO;
    NntpClient c;
    ASSERT_EQ(1, c.connect(s));
    int code;
    std::string reply;
    ASSERT_EQ(1, c.post(article(group, dup), code, reply)) << code << " " << reply;
    c.quit();
  }
  makePacket(h, h.home("reply.zip"),
             {{true, article(group, posted)}, {false, mail("pelksend@localhost", mailed)},
              {true, article(group, dup)}});
  ::mkdir(h.home("replies").c_str(), 0700);
  // This article lies unpacked in the replies folder, not in the packet, so the run has to gather
  // from both places.
  h.write(h.home("replies/news"), encodeFolder({article(group, working)}));
  // exim delivers in the background unless told -odi: with it the mail is in
  // the spool by the time pelk-sync is done, and a second copy would be too.
  h.config("nntp-server 127.0.0.1\nnntp-tls no\nsendmail /usr/sbin/sendmail -oi -t -odi\n");

  PelkRun r = h.run({"--send-only"});
  ASSERT_EQ(0, r.status) << r.err;
  // The three articles are the posted one, the duplicate and the one from the replies folder.
  EXPECT_EQ("sent 3 articles, 1 mail; fetched 0 articles in 0 groups, 0 mails\n", r.out);
  EXPECT_TRUE(innHas(posted));
  EXPECT_TRUE(innHas(working));
  EXPECT_FALSE(std::filesystem::exists(h.home("reply.zip")));
  EXPECT_FALSE(std::filesystem::exists(h.home("replies/news")));
  // The journal holds one ID to a line. Searching with the newline finds whole entries, and a
  // count of one shows that the duplicate was noted too, and none twice.
  std::string journal = readWholeFile(h.home("pelk/sent"));
  for (const std::string &id : {posted, mailed, working, dup})
    EXPECT_EQ(1, occurrences(journal, id + "\n")) << id;
  // This spool lies outside the test's home and keeps mail between runs, so the check looks for
  // the unique ID and not for the number of messages.
  EXPECT_EQ(1, occurrences(readWholeFile("/var/mail/pelksend"), "Message-ID: " + mailed));

  // A packet made again from the same messages (a copy restored) sends nothing.
  makePacket(h, h.home("reply.zip"), {{false, mail("pelksend@localhost", mailed)}});
  // The mail's ID is in the journal by now. The packet must still be removed, though nothing in it
  // was sent.
  r = h.run({"--send-only"});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ("sent 0 articles, 0 mails; fetched 0 articles in 0 groups, 0 mails\n", r.out);
  EXPECT_EQ(1, occurrences(readWholeFile("/var/mail/pelksend"), "Message-ID: " + mailed));
  EXPECT_FALSE(std::filesystem::exists(h.home("reply.zip")));
}

TEST_F(SyncInn, RefusedMessagesStayQueuedWithTheServersText) {
  std::string group = nntptest::innGroup("refused");
  std::string good = newId("good"), noGroup = newId("nogroup"), failing = newId("failing");
  makePacket(h, h.home("reply.zip"),
             {{true, article(group, good)}, {true, article("pelk.no.such.group.here", noGroup)},
              {false, mail("pelksend@localhost", failing)}});
  // /bin/false stands in for a mailer that fails: it exits with status 1, which the error text has
  // to report.
  h.config("nntp-server 127.0.0.1\nnntp-tls no\nsendmail /bin/false\n");
  // Under this mask a file created with the usual 0666 would get 0644, so the 0600 expected of the
  // log has to be asked for by the program. The packet's 0640 differs from both, so a repacked
  // file passes only if it takes over the old mode.
  filemodes::Umask mask(022);
  ASSERT_EQ(0, chmod(h.home("reply.zip").c_str(), 0640));
  PelkRun r = h.run({"--send-only"});
  EXPECT_EQ(1, r.status);
  EXPECT_NE(std::string::npos, r.err.find("article " + noGroup + " refused: 441")) << r.err;
  EXPECT_NE(std::string::npos, r.err.find("mail " + failing + ": /bin/false exited with status 1"))
      << r.err;
  std::string log = readWholeFile(h.home("pelk/sync.log"));
  EXPECT_NE(std::string::npos, log.find(noGroup));
  EXPECT_NE(std::string::npos, log.find(failing));
  EXPECT_EQ(0600, filemodes::modeOf(h.home("pelk/sync.log")));
  EXPECT_EQ(0640, filemodes::modeOf(h.home("reply.zip"))); // repacked, its mode kept
  std::vector<Outgoing> left = packetMessages(h, h.home("reply.zip"));
  ASSERT_EQ(2u, left.size()); // the packet's mail comes first
  EXPECT_EQ(mail("pelksend@localhost", failing), left[0].text);
  EXPECT_EQ(article("pelk.no.such.group.here", noGroup), left[1].text);
  // One refused article must not hold back the others: this one was sent and is gone from the
  // packet.
  EXPECT_TRUE(innHas(good));
}

// The configuration has no nntp-tls line, so this covers the default, in which the client asks for
// STARTTLS. The newsrc names a group so that there is something to fetch, and the empty result
// shows that the run did not go on in plain text.
TEST_F(SyncInn, StartTlsRefusedStopsTheServerWithoutPlainText) {
  // Debian's INN offers STARTTLS without a certificate and answers 580.
  h.config("nntp-server 127.0.0.1\n");
  h.write(h.home("pelk/newsrc"), "control:\n");
  PelkRun r = h.run({"--fetch-only"});
  EXPECT_EQ(1, r.status);
  // The client's error names the server: the log names it once.
  EXPECT_NE(std::string::npos, r.err.find("pelk-sync: 127.0.0.1 refused STARTTLS")) << r.err;
  EXPECT_EQ(0u, filedIds(h).size());
}

// The host is put in front only when the error does not name it yet. In the last case the name
// stands in the middle of the text, so a look at the beginning alone would not be enough.
TEST(ServerError, NamesTheHostOnce) {
  struct Case {
    const char *error;
    const char *logged;
  } cases[] = {
      {"news.example.org refused the login of ann: 481 no",
       "news.example.org refused the login of ann: 481 no"},
      {"no such group on the server", "news.example.org: no such group on the server"},
      {"the group list: TLS with news.example.org failed: timeout",
       "the group list: TLS with news.example.org failed: timeout"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(c.logged, serverError("news.example.org", c.error));
}

TEST_F(SyncInn, FetchMaxTakesTheNewestFirstThenTheBacklogOverRuns) {
  std::string group = nntptest::innGroup("backlog");
  std::vector<std::string> first = nntptest::feed(group, 5000, 200, "first");
  ASSERT_EQ(5000u, first.size());
  // With 5,000 articles and a limit of 3,000, the first run files indexes 2000 to 4999 and leaves
  // out the oldest 2,000.
  h.config("nntp-server 127.0.0.1\nnntp-tls no\nfetch-max 3000\n");
  h.write(h.home("pelk/newsrc"), group + ":\n");

  PelkRun r = h.run({"--fetch-only"});
  ASSERT_EQ(0, r.status) << r.err;
  EXPECT_EQ("sent 0 articles, 0 mails; fetched 3,000 articles in 1 group, 0 mails\n", r.out);
  std::map<std::string, int> ids = filedIds(h);
  // Indexing the map adds a zero for an ID that was not filed, so the same comparison serves for
  // both halves.
  for (size_t i = 0; i < first.size(); ++i)
    ASSERT_EQ(i < 2000 ? 0 : 1, ids[first[i]]) << i;
  EXPECT_NE(std::string::npos, readWholeFile(h.db("active")).find(group + " "));

  std::vector<std::string> second = nntptest::feed(group, 4000, 200, "second");
  ASSERT_EQ(4000u, second.size());
  r = h.run({"--fetch-only"});
  ASSERT_EQ(0, r.status) << r.err;
  // The second batch of 4,000 takes two runs, 3,000 and then 1,000. As each of its articles ends
  // up filed once, these counts leave no room for the 2,000 that the first run passed over: they
  // are not fetched later.
  EXPECT_EQ("sent 0 articles, 0 mails; fetched 3,000 articles in 1 group, 0 mails\n", r.out);
  r = h.run({"--fetch-only"});
  ASSERT_EQ(0, r.status) << r.err;
  EXPECT_EQ("sent 0 articles, 0 mails; fetched 1,000 articles in 1 group, 0 mails\n", r.out);
  r = h.run({"--fetch-only"});
  EXPECT_EQ("sent 0 articles, 0 mails; fetched 0 articles in 0 groups, 0 mails\n", r.out);
  ids = filedIds(h);
  for (size_t i = 2000; i < first.size(); ++i)
    ASSERT_EQ(1, ids[first[i]]) << i;
  for (size_t i = 0; i < second.size(); ++i)
    ASSERT_EQ(1, ids[second[i]]) << i;
}

// A server with one group whose articles are ids (numbered from first)
// on connection 0, and renumbered on later connections.
ScriptedServer::Script groupServer(std::vector<std::vector<std::string>> perConnection,
                                   std::vector<uint64_t> firstNumber) {
  // The lists are captured by value because the script is called after this function has returned.
  return [=](Peer &p, int conn) {
    // Connections beyond the last list get the last list again: with three lists, connection 5
    // uses index 2. There must be at least one list, none of them empty, and a first number for
    // each.
    size_t k = std::min<size_t>(size_t(conn), perConnection.size() - 1);
    const std::vector<std::string> &ids = perConnection[k];
    uint64_t low = firstNumber[k], high = low + ids.size() - 1;
    // An empty command ends the loop, which is how the script stops when the client goes away
    // without QUIT.
    for (std::string c = nntptest::greet(p); !c.empty(); c = p.command()) {
      if (c.rfind("LIST ACTIVE", 0) == 0) {
        p.line("215 list");
        // LIST ACTIVE gives the high number before the low one, while the GROUP answer below gives
        // the count, the low and then the high.
        p.send("g.renum " + std::to_string(high) + " " + std::to_string(low) + " y\r\n.\r\n");
      } else if (c.rfind("GROUP", 0) == 0) {
        p.line("211 " + std::to_string(ids.size()) + " " + std::to_string(low) + " " +
               std::to_string(high) + " g.renum");
      } else if (c.rfind("OVER ", 0) == 0) {
        // stoull stops at the dash, so "OVER 2-4" gives a = 2 and b = 4. The range has to be
        // closed: with nothing after the dash stoull would throw.
        uint64_t a = std::stoull(c.substr(5)), b = std::stoull(c.substr(c.find('-') + 1));
        p.line("224 overview");
        // Cutting the range to what the server holds keeps n - low inside ids. With low = 1,
        // article 3 is ids[2].
        for (uint64_t n = std::max(a, low); n <= std::min(b, high); ++n)
          p.send(std::to_string(n) + "\ts\tf\td\t" + ids[n - low] + "\t\t10\t1\r\n");
        p.line(".");
      } else if (c.rfind("STAT ", 0) == 0 || c.rfind("ARTICLE ", 0) == 0) {
        bool stat = c[0] == 'S';
        uint64_t n = std::stoull(c.substr(stat ? 5 : 8));
        // This check has to stand before the index below, since a client with an old mark may ask
        // for a number outside the range.
        if (n < low || n > high) {
          p.line("423 no such article");
          continue;
        }
        p.line((stat ? "223 " : "220 ") + std::to_string(n) + " " + ids[n - low]);
        if (!stat)
          p.send(article("g.renum", ids[n - low]) + ".\r\n");
      } else if (c == "QUIT") {
        p.line("205 bye");
        return;
      } else {
        p.line("500 unknown");
      }
    }
  };
}

// Going by numbers alone would lose articles. In run 2 a mark of 3 would lead to article 4 only,
// <e@x>, and miss <d@x>; in run 3 a mark of 4 lies above everything the server has, and <f@x>
// would be missed. Taking all articles again would file <b@x>, <c@x> and <e@x> twice.
TEST(SyncScripted, RenumberedServerLosesAndDoublesNothing) {
  SyncHome h;
  // Run 1: articles 1-3 (a b c). Run 2: the server was rebuilt and holds
  // b c d e as 1-4: the mark (3) still lies in its range, but article 3
  // is now d. Run 3: a lower high-water mark than ours (e f as 1-2).
  ScriptedServer server(groupServer({{"<a@x>", "<b@x>", "<c@x>"},
                                     {"<b@x>", "<c@x>", "<d@x>", "<e@x>"},
                                     {"<e@x>", "<f@x>"}},
                                    {1, 1, 1}),
                        3);
  h.config("nntp-server 127.0.0.1:" + std::to_string(server.port()) + "\nnntp-tls no\n");
  h.write(h.home("pelk/newsrc"), "g.renum:\n");
  for (int run = 0; run < 3; ++run) {
    PelkRun r = h.run({"--fetch-only"});
    ASSERT_EQ(0, r.status) << run << r.err;
  }
  std::map<std::string, int> ids = filedIds(h);
  EXPECT_EQ((std::map<std::string, int>{
                {"<a@x>", 1}, {"<b@x>", 1}, {"<c@x>", 1}, {"<d@x>", 1}, {"<e@x>", 1}, {"<f@x>", 1}}),
            ids);
}

TEST(SyncScripted, ANewHomeSubscribesToNoneOfTheServersGroups) {
  // Without a newsrc Pelk would subscribe to every group the server has.
  SyncHome h;
  ScriptedServer server(groupServer({{"<a@x>"}}, {1}), 1);
  h.config("nntp-server 127.0.0.1:" + std::to_string(server.port()) + "\nnntp-tls no\n");
  PelkRun r = h.run({"--fetch-only"});
  ASSERT_EQ(0, r.status) << r.err;
  // The server's groups are still recorded in the database; only the subscriptions stay empty.
  EXPECT_NE(std::string::npos, readWholeFile(h.db("active")).find("g.renum ")) << r.err;
  ASSERT_TRUE(std::filesystem::exists(h.home("pelk/newsrc")));
  // The newsrc has to exist and be empty, since a missing one would mean a subscription to every
  // group.
  EXPECT_EQ("", readWholeFile(h.home("pelk/newsrc")));
  EXPECT_EQ(0600, filemodes::modeOf(h.home("pelk/newsrc")));
  EXPECT_EQ(0u, filedIds(h).size());
  EXPECT_FALSE(std::filesystem::exists(h.db("index/g.renum"))); // made by the first filing
}

TEST(SyncScripted, AFailedGroupKeepsWhatWasFiledAndTheRunGoesOn) {
  SyncHome h;
  // Connection 0 drops in the middle of the second article of g.one;
  // the next connection serves g.two.
  ScriptedServer server(
      [](Peer &p, int conn) {
        for (std::string c = nntptest::greet(p); !c.empty(); c = p.command()) {
          if (c.rfind("LIST", 0) == 0) {
            p.line("215 list");
            p.send("g.one 2 1 y\r\ng.two 1 1 y\r\n.\r\n");
          } else if (c.rfind("GROUP ", 0) == 0) {
            // Echoes the group name that was asked for, and gives both groups articles 1 and 2.
            p.line("211 2 1 2 " + c.substr(6));
          } else if (c.rfind("OVER", 0) == 0) {
            p.line("224 overview");
            p.send("1\ts\tf\td\t<1." + std::to_string(conn) + "@x>\r\n2\ts\tf\td\t<2." +
                   std::to_string(conn) + "@x>\r\n.\r\n");
          } else if (c.rfind("ARTICLE ", 0) == 0) {
            // The ID holds the article number and the connection, so <2.1@x> is article 2 as
            // served on connection 1. That is how the checks below tell the two groups apart.
            std::string n = c.substr(8), id = "<" + n + "." + std::to_string(conn) + "@x>";
            p.line("220 " + n + " " + id);
            // The connection closes before the line with the single dot, so the client has part of
            // an article and no end marker.
            if (conn == 0 && n == "2") {
              p.send("Subject: cut\r\n\r\nhalf of it");
              return p.hangUp();
            }
            p.send(article("g.one", id) + ".\r\n");
          } else if (c == "QUIT") {
            return p.line("205 bye");
          } else {
            p.line("500 no");
          }
        }
      },
      4);
  h.config("nntp-server 127.0.0.1:" + std::to_string(server.port()) + "\nnntp-tls no\n");
  h.write(h.home("pelk/newsrc"), "g.one:\ng.two:\n");
  PelkRun r = h.run({"--fetch-only"});
  // The run reports failure although g.two was fetched in full.
  EXPECT_EQ(1, r.status);
  EXPECT_NE(std::string::npos, r.err.find("group g.one")) << r.err;
  std::map<std::string, int> ids = filedIds(h);
  EXPECT_EQ(1, ids["<1.0@x>"]);
  // The half article must not be filed, while article 1, which was complete before the break, is
  // kept.
  EXPECT_EQ(0, ids["<2.0@x>"]);
  EXPECT_EQ(1, ids["<1.1@x>"]);
  EXPECT_EQ(1, ids["<2.1@x>"]);
}

TEST(SyncScripted, AnOpenNetrcStopsTheRunBeforeAnyConnection) {
  SyncHome h;
  ScriptedServer server([](Peer &p, int) { nntptest::greet(p); }, 1);
  // A user name without a password in the configuration makes the run turn to .netrc, which is
  // given mode 0644 below.
  h.config("nntp-server 127.0.0.1:" + std::to_string(server.port()) + "\nnntp-user me\n");
  h.write(h.home(".netrc"), "machine 127.0.0.1 login me password secret\n");
  ::chmod(h.home(".netrc").c_str(), 0644);
  PelkRun r = h.run();
  EXPECT_EQ(1, r.status);
  EXPECT_NE(std::string::npos, r.err.find(".netrc can be read or changed by others")) << r.err;
  // The refusal comes before any network traffic, and the empty output shows that the run stops
  // without even its summary line.
  EXPECT_EQ(0, server.served());
  EXPECT_EQ("", r.out);
}

// A server that takes every POST up to the article and refuses it with
// text holding terminal controls.
ScriptedServer::Script refusingServer() {
  return [](Peer &p, int) {
    for (std::string c = nntptest::greet(p); !c.empty(); c = p.command()) {
      if (c == "POST") {
        p.line("340 send it");
        // The whole article is read before the refusal, so the client gets the 441 as the answer
        // to the article and not to the POST command.
        p.block();
        // The escape sequence sets a terminal's window title, so printing the text unchanged would
        // let the server act on the user's terminal.
        p.line("441 \x1b]0;owned\x07 refused");
      } else if (c == "QUIT") {
        return p.line("205 bye");
      } else {
        p.line("500 no");
      }
    }
  };
}

// A server that takes every POST, its Message-IDs into ids.
ScriptedServer::Script acceptingServer(std::vector<std::string> &ids) {
  // ids is captured by reference, so the caller's vector has to outlive the server. The test
  // declares it first for that reason.
  return [&ids](Peer &p, int) {
    for (std::string c = nntptest::greet(p); !c.empty(); c = p.command()) {
      if (c == "POST") {
        p.line("340 send it");
        std::string text = p.block();
        size_t at = text.find("Message-ID: ");
        // 12 is the length of "Message-ID: ", and the ID runs to the end of that line.
        ids.push_back(text.substr(at + 12, text.find('\n', at) - at - 12));
        p.line("240 thanks");
      } else if (c == "QUIT") {
        return p.line("205 bye");
      } else {
        p.line("500 no");
      }
    }
  };
}

TEST(SyncScripted, RepliesLeftPackedByAFailedPackAreSent) {
  SyncHome h;
  std::vector<std::string> posted;
  ScriptedServer server(acceptingServer(posted), 1);
  std::string news = newId("packed"), mailed = newId("packedmail");
  ::mkdir(h.home("replies").c_str(), 0700);
  // The first letter of the last field tells how the message file is encoded. It has to match the
  // letter given to encodeMessages below: B for the news, b for the mail.
  h.write(h.home("replies/REPLIES"), "MAIL\tmail\tbn\nNEWS\tnews\tBn\n");
  h.write(h.home("replies/NEWS.MSG"), encodeMessages('B', {article("g.x", news)}));
  h.write(h.home("replies/MAIL.MSG"), encodeMessages('b', {mail("x@y", mailed)}));
  // dd reads the mail to its end, discards it and exits with 0, so it passes for a mailer that
  // works without delivering anything.
  h.config("nntp-server 127.0.0.1:" + std::to_string(server.port()) +
           "\nnntp-tls no\nsendmail dd of=/dev/null status=none\n");
  PelkRun r = h.run({"--send-only"});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ("sent 1 article, 1 mail; fetched 0 articles in 0 groups, 0 mails\n", r.out);
  EXPECT_EQ(std::vector<std::string>{news}, posted);
  EXPECT_FALSE(std::filesystem::exists(h.home("replies/NEWS.MSG")));
  EXPECT_FALSE(std::filesystem::exists(h.home("replies/MAIL.MSG")));
}

TEST(SyncScripted, ServerTextIsShownWithItsControlsEscaped) {
  SyncHome h;
  ScriptedServer server(refusingServer(), 2);
  std::string id = newId("esc");
  makePacket(h, h.home("reply.zip"), {{true, article("g.x", id)}});
  h.config("nntp-server 127.0.0.1:" + std::to_string(server.port()) + "\nnntp-tls no\n");
  PelkRun r = h.run({"--send-only"});
  EXPECT_EQ(1, r.status);
  std::string log = readWholeFile(h.home("pelk/sync.log"));
  // Both places where the server's text ends up are checked: the error output and the log file.
  for (const std::string &text : {r.err, log}) {
    // The doubled backslashes stand for the visible characters \x1b, not for the control character
    // itself, which the next check rules out.
    EXPECT_NE(std::string::npos, text.find("441 \\x1b]0;owned\\x07 refused")) << text;
    EXPECT_EQ(std::string::npos, text.find('\x1b')) << text;
  }
  EXPECT_EQ(1u, packetMessages(h, h.home("reply.zip")).size());
}

TEST(SyncScripted, NothingIsSentWhilePelkRunsButMailIsFetched) {
  SyncHome h;
  ScriptedServer server(refusingServer(), 1);
  makePacket(h, h.home("reply.zip"), {{false, mail("x@y", newId("held"))}});
  h.write(h.dir.file("spool"), "From a@x Mon Jan  1 00:00:00 2026\nMessage-ID: <held@x>\n\nhi\n");
  // /bin/true would accept the mail, so a message still in the packet shows that sending was not
  // tried.
  h.config("mail-spool " + h.dir.file("spool") + "\nsendmail /bin/true\n");
  // Holds the lock on the home as a running Pelk does. It has to stay in scope until the run is
  // over.
  HomeLock pelk;
  ASSERT_EQ(1, pelk.take(h.home("pelk").c_str()));
  PelkRun r = h.run();
  // The status tells of the sending that was held back, even though the mail was fetched.
  EXPECT_EQ(1, r.status);
  EXPECT_NE(std::string::npos, r.err.find("Pelk is already running")) << r.err;
  EXPECT_EQ("sent 0 articles, 0 mails; fetched 0 articles in 0 groups, 1 mail\n", r.out);
  EXPECT_EQ(1u, packetMessages(h, h.home("reply.zip")).size());
  EXPECT_EQ(0, server.served());
}

TEST(SyncMail, FilingMessagesNamePelkSync) {
  SyncHome h;
  // The active file lists groups that have no index files, which makes the filing step complain.
  // The message has to carry the name of the program that was run.
  h.write(h.db("active"), "a.one shared 14 0\nb.two shared 14 0\n");
  h.write(h.dir.file("spool"), "");
  h.config("mail-spool " + h.dir.file("spool") + "\n");
  PelkRun r = h.run({"--fetch-only"});
  EXPECT_NE(std::string::npos, r.err.find("pelk-sync: group b.two: index file")) << r.err;
  EXPECT_EQ(std::string::npos, r.err.find("pelk-import")) << r.err;
}

TEST(SyncMail, SpoolsGoIntoTheInboxOnce) {
  // The body starts with "From ", which the mbox case below has to quote as ">From " so that it is
  // not taken for a new message.
  const std::string one = "From: a@x\nSubject: one\nMessage-ID: <m1@x>\n\nFrom the start.\n";
  // Mail that came with CRLF line ends is filed with LF ends.
  const std::string two = "From: b@x\r\nSubject: two\r\nMessage-ID: <m2@x>\r\n\r\nbody\r\n";
  struct Case {
    const char *what;
    bool maildir;
  } cases[] = {{"mbox", false}, {"Maildir", true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    SyncHome h;
    std::string spool = h.dir.file(c.maildir ? "Maildir/" : "spool");
    if (c.maildir) {
      // The empty name comes first because it makes the Maildir itself, which the other three need
      // as their parent.
      for (const char *d : {"", "new", "cur", "tmp"})
        ::mkdir((spool + d).c_str(), 0700);
      h.write(spool + "new/1.x", one);
      // The S flag marks a message as seen, and it lies in cur, not new. It is still expected in
      // the inbox with X-Status: N.
      h.write(spool + "cur/2.x:2,S", two);
    } else {
      h.write(spool, "From a@x Mon Jan  1 00:00:00 2026\nFrom: a@x\nSubject: one\n"
                     "Message-ID: <m1@x>\n\n>From the start.\n\n"
                     "From b@x Mon Jan  1 00:00:00 2026\n" + two + "\n");
    }
    // The first message is in the inbox already: a run stopped after the
    // inbox was written but before the spool was emptied.
    ::mkdir(h.home("mail").c_str(), 0700);
    h.write(h.home("mail/INBOX"), encodeFolder({"X-Status: N\n" + one}));
    h.config("mail-spool " + spool + "\n");
    PelkRun r = h.run({"--fetch-only"});
    ASSERT_EQ(0, r.status) << r.err;
    // Two messages are in the spool but one is counted: <m1@x> is recognised by its ID as already
    // filed.
    EXPECT_EQ("sent 0 articles, 0 mails; fetched 0 articles in 0 groups, 1 mail\n", r.out);
    std::string inbox = readWholeFile(h.home("mail/INBOX"));
    EXPECT_EQ(1, occurrences(inbox, "<m1@x>"));
    EXPECT_EQ(1, occurrences(inbox, "<m2@x>"));
    EXPECT_EQ(1, occurrences(inbox, "\nFrom the start.\n"));
    // The status line is added at the end of the header, and the CRLF ends have become LF.
    EXPECT_EQ(1, occurrences(inbox, "Message-ID: <m2@x>\nX-Status: N\n\nbody\n"));
    EXPECT_EQ(std::string::npos, inbox.find('\r'));
    if (c.maildir) {
      EXPECT_TRUE(std::filesystem::is_empty(spool + "new"));
      EXPECT_TRUE(std::filesystem::is_empty(spool + "cur"));
    } else {
      // An mbox spool is emptied but not removed, and its lock file is gone. In a Maildir the
      // message files themselves are deleted.
      EXPECT_EQ(0u, std::filesystem::file_size(spool));
      EXPECT_FALSE(std::filesystem::exists(spool + ".lock"));
    }
  }
}

TEST(SyncMail, AUserOutsideTheMailGroupLocksTheSpoolWithDotlockfile) {
  // As in /var/mail: the spool directory is the mail group's, the user
  // owns only the spool file, which is not there before the first mail.
  struct passwd *pw = ::getpwnam("pelkmail");
  struct group *mailGroup = ::getgrnam("mail");
  if (::getuid() != 0 || !pw || !mailGroup || ::access("/usr/bin/dotlockfile", X_OK) != 0 ||
      std::system("command -v setpriv >/dev/null") != 0)
    GTEST_SKIP() << "needs root, the user pelkmail, the mail group, dotlockfile and setpriv";
  struct Case {
    const char *what;
    bool delivered;
  } cases[] = {{"a spool with mail", true}, {"no spool yet", false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    SyncHome h;
    std::string spoolDir = h.dir.file("spool");
    ::mkdir(spoolDir.c_str(), 02775);
    // The chmod that follows is needed even though mkdir was given the mode, since mkdir applies
    // the umask and may leave out the set-group-ID bit. In the end the mail group can write here,
    // and pelkmail, outside that group, cannot create a lock file itself.
    ASSERT_EQ(0, ::chown(spoolDir.c_str(), 0, mailGroup->gr_gid));
    ::chmod(spoolDir.c_str(), 02775);
    std::string spool = spoolDir + "/pelkmail";
    if (c.delivered) {
      h.write(spool, "From a@x Mon Jan  1 00:00:00 2026\nMessage-ID: <locked@x>\n\nhi\n");
      ASSERT_EQ(0, ::chown(spool.c_str(), pw->pw_uid, mailGroup->gr_gid));
      ::chmod(spool.c_str(), 0660);
    }
    h.config("mail-spool " + spool + "\n");
    ::chmod(h.dir.path().c_str(), 0755);
    // These were created by root, the directories with mode 0700, so pelkmail could not enter or
    // write them without the change of owner.
    for (const std::string &d : {h.home(), h.home("pelk"), h.home("pelk/config"), h.db()})
      ASSERT_EQ(0, ::chown(d.c_str(), pw->pw_uid, pw->pw_gid)) << d;
    std::string out = h.dir.file("out");
    // --clear-groups drops the extra groups, so the program cannot write to the directory through
    // the mail group. env -i leaves just the variables listed. The shell opens the output file
    // while still root, before setpriv changes the user.
    int status = std::system(("setpriv --reuid=pelkmail --regid=pelkmail --clear-groups env -i "
                              "PATH=/usr/bin:/bin HOME=" + h.home() + " PELK=" + h.db() +
                              " ASAN_OPTIONS=detect_leaks=0 " PELK_BINARY " --fetch-only >" + out +
                              " 2>&1").c_str());
    // A missing spool is no error: the run must succeed in both cases.
    EXPECT_EQ(0, status) << readWholeFile(out);
    EXPECT_EQ(c.delivered ? 1 : 0, occurrences(readWholeFile(h.home("mail/INBOX")), "<locked@x>"));
    if (c.delivered) {
      // The file stays, with its owner and mode, because the user could not create it again in
      // this directory.
      EXPECT_EQ(0u, std::filesystem::file_size(spool));
    }
    EXPECT_FALSE(std::filesystem::exists(spool + ".lock"));
  }
}

} // namespace
