// pelk-sync's configuration keys, the .netrc lookup and the files it
// keeps: high-water marks, the summary line, newsrc subscriptions.
#include "sync/settings.h"
#include "sync/sync.h"

#include <gtest/gtest.h>

namespace {

// Each row is applied to fresh settings, so the value expected after a refused line is simply the
// default: "*" for the groups, empty for the TLS mode. The result is 1 for a key taken, 0 for a
// comment or a key that is not the sync's, and -1 for a bad line.
TEST(SyncSettings, KeysAndValues) {
  struct Case {
    const char *line;
    int result;
    // A pointer to member lets each row name the string field to read back once its line has been
    // applied.
    std::string SyncSettings::*text;
    const char *value;
  } cases[] = {
      {"nntp-server news.example.com:563", 1, &SyncSettings::server, "news.example.com:563"},
      {"nntp-server = 127.0.0.1", 1, &SyncSettings::server, "127.0.0.1"},
      {"nntp-tls STARTTLS", 1, &SyncSettings::tls, "starttls"},
      {"nntp-tls maybe", -1, &SyncSettings::tls, ""},
      {"sendmail /usr/sbin/sendmail -oi -t -f me", 1, &SyncSettings::sendmail,
       "/usr/sbin/sendmail -oi -t -f me"},
      {"mail-spool /home/me/Maildir/", 1, &SyncSettings::mailSpool, "/home/me/Maildir/"},
      {"fetch-groups comp.*,!comp.lang.*", 1, &SyncSettings::fetchGroups, "comp.*,!comp.lang.*"},
      {"fetch-groups a b", -1, &SyncSettings::fetchGroups, "*"},
      {"nntp-password hunter2", -1, &SyncSettings::user, ""},
      {"editor vi", 0, &SyncSettings::server, ""},
      {"# nntp-server x", 0, &SyncSettings::server, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.line);
    SyncSettings s;
    std::string problem;
    EXPECT_EQ(c.result, applySyncLine(c.line, s, problem));
    EXPECT_EQ(c.value, s.*c.text);
    // Only a refused line may leave a message; a line passed over with 0 must not.
    EXPECT_EQ(c.result < 0, !problem.empty());
  }
  // These fields are not strings, so the table's member pointer cannot reach them.
  SyncSettings s;
  std::string problem;
  EXPECT_EQ(1, applySyncLine("fetch-max 3000", s, problem));
  EXPECT_EQ(3000ul, s.fetchMax);
  EXPECT_EQ(-1, applySyncLine("fetch-max 0", s, problem));
  EXPECT_EQ(1, applySyncLine("nntp-auth-insecure yes", s, problem));
  EXPECT_TRUE(s.authInsecure);
  EXPECT_EQ(1, applySyncLine("nntp-timeout 5", s, problem));
  EXPECT_EQ(5, s.timeout);
}

// A port in the server text wins over the TLS mode's own: "yes" alone gives 563, but
// "news.example.com:433" stays at 433. Brackets around an IPv6 address are stripped, and a port
// above 65535 or an empty host is refused.
TEST(SyncSettings, ServerAndPort) {
  struct Case {
    const char *server, *tls;
    int ok;
    const char *host;
    int port;
    NntpSettings::Tls mode;
  } cases[] = {
      {"news.example.com", "", 1, "news.example.com", 119, NntpSettings::TLS_DEFAULT},
      {"news.example.com", "yes", 1, "news.example.com", 563, NntpSettings::TLS_YES},
      {"news.example.com:433", "no", 1, "news.example.com", 433, NntpSettings::TLS_NO},
      {"[::1]:1119", "starttls", 1, "::1", 1119, NntpSettings::TLS_STARTTLS},
      {"host:99999", "", 0, "", 0, NntpSettings::TLS_DEFAULT},
      {":119", "", 0, "", 0, NntpSettings::TLS_DEFAULT},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.server);
    SyncSettings s;
    s.server = c.server;
    s.tls = c.tls;
    NntpSettings n;
    std::string problem;
    // Stops at the first wrong result, so that the host and port are not compared after an
    // unexpected refusal.
    ASSERT_EQ(c.ok, nntpSettingsOf(s, n, problem));
    if (!c.ok)
      continue;
    EXPECT_EQ(c.host, n.host);
    EXPECT_EQ(c.port, n.port);
    EXPECT_EQ(c.mode, n.tls);
  }
}

TEST(SyncSettings, Netrc) {
  // A macdef body runs to the next empty line, so the "evil" entry inside it is macro text and
  // must not be found.
  const std::string text = "machine other login x password y\n"
                           "macdef init\nmachine news.example.com login evil password evil\n\n"
                           "machine news.example.com login me password secret\n"
                           "default login anon password guest\n";
  struct Case {
    const char *host, *login;
    int found;
    const char *wantLogin, *password;
  } cases[] = {
      {"news.example.com", "", 1, "me", "secret"},
      {"NEWS.example.com", "me", 1, "me", "secret"},
      {"news.example.com", "anon", 1, "anon", "guest"},
      {"elsewhere", "", 1, "anon", "guest"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.host) + " " + c.login);
    // The login goes in and comes out: empty, it takes the entry's; given, it selects. With "anon"
    // the host's own entry for "me" is passed over and the default answers.
    std::string login = c.login, password;
    EXPECT_EQ(c.found, netrcLookup(text, c.host, login, password));
    EXPECT_EQ(c.wantLogin, login);
    EXPECT_EQ(c.password, password);
  }
  std::string login, password;
  EXPECT_EQ(0, netrcLookup("machine a login b password c", "z", login, password));
}

TEST(SyncFiles, HighWaterMarksAndNewsrc) {
  HighWaterMarks marks;
  marks["127.0.0.1:119 misc.test"] = HighWater{40, 38, "<x@y>"};
  marks["127.0.0.1:119 comp.empty"] = HighWater{7, 0, ""};
  HighWaterMarks back = parseHighWaterMarks(formatHighWaterMarks(marks) + "garbage\n");
  // Must precede the lookups below, since operator[] would add a zeroed entry for a missing key.
  // The garbage line adds none.
  ASSERT_EQ(2u, back.size());
  EXPECT_EQ(40u, back["127.0.0.1:119 misc.test"].mark);
  EXPECT_EQ(38u, back["127.0.0.1:119 misc.test"].seen);
  EXPECT_EQ("<x@y>", back["127.0.0.1:119 misc.test"].seenId);
  EXPECT_EQ(7u, back["127.0.0.1:119 comp.empty"].mark);

  // A colon marks a subscribed group, even with no ranges after it, and "!" an unsubscribed one.
  // The outer parentheses keep the list's comma from splitting the macro's arguments.
  EXPECT_EQ((std::vector<std::string>{"a.b", "c.d"}),
            subscribedGroups("a.b: 1-5\nx.y! 1-3\nc.d:\n\nbad name: 1\n"));

  SendCounts sent{3, 1};
  FetchCounts fetched{1234, 12, 5};
  EXPECT_EQ("sent 3 articles, 1 mail; fetched 1,234 articles in 12 groups, 5 mails",
            summaryLine(sent, fetched));
}

// Only a 441 answer can mean a duplicate, in any letter case. "437 Duplicate header" complains of
// a repeated header, not a repeated article, and "4350" merely begins with the digits 435.
TEST(SyncFiles, DuplicatePostAnswers) {
  struct Case {
    int code;
    const char *text;
    bool duplicate;
  } cases[] = {
      {441, "435 Duplicate", true},
      {441, "Duplicate article", true},
      {441, "duplicate Message-ID <x@y>", true},
      {441, "437 Duplicate header \"Subject\"", false},
      {441, "4350 things", false},
      {441, "No valid newsgroups in Newsgroups header", false},
      {240, "435 Duplicate", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.duplicate, postWasDuplicate(c.code, c.text));
  }
}

} // namespace
