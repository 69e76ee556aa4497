// The NNTP client: the answer parsers, dot-stuffing, and the client's
// behaviour with servers that misbehave (scripted on loopback).
#include "net/nntp.h"

#include <gtest/gtest.h>

#include <openssl/ssl.h>

#include "support/nntp_server.h"

namespace {

using nntptest::Peer;
using nntptest::ScriptedServer;

// A status line is exactly three digits, followed by the end of the line or a blank. "2000 long"
// has one digit too many, and the tab in "220\tx" does not count as a blank.
TEST(NntpParse, StatusLines) {
  struct Case {
    const char *line;
    int ok, code;
    const char *text;
  } cases[] = {
      {"200 ready", 1, 200, "ready"}, {"211", 1, 211, ""},        {"411 no such group", 1, 411, "no such group"},
      {"20 short", 0, 0, ""},         {"2000 long", 0, 0, ""},    {"abc text", 0, 0, ""},
      {"", 0, 0, ""},                 {"220\tx", 0, 0, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.line);
    int code = 0;
    std::string text;
    // Must end the test on a mismatch; code and text are compared only for lines that parse, as
    // the rows give no meaningful values for the others.
    ASSERT_EQ(c.ok, parseStatusLine(c.line, code, text));
    if (c.ok) {
      EXPECT_EQ(c.code, code);
      EXPECT_EQ(c.text, text);
    }
  }
}

// The order of the numbers differs between replies: a group reply gives count, low, high, while an
// active line gives high before low. Mixing them up would turn an article range round.
TEST(NntpParse, GroupOverviewActiveArticle) {
  GroupInfo g;
  ASSERT_EQ(1, parseGroupReply("5 10 14 misc.test", g));
  EXPECT_EQ(5u, g.count);
  EXPECT_EQ(10u, g.low);
  EXPECT_EQ(14u, g.high);
  EXPECT_EQ(0, parseGroupReply("5 10", g));
  // The count is larger than 64 bits can hold. It has to be refused, not wrapped round to some
  // smaller number.
  EXPECT_EQ(0, parseGroupReply("99999999999999999999999 1 2 g", g));

  // Overview fields are separated by tabs, with the message id fifth. Fields between may be empty
  // and those after the id may be absent, but a line that stops before the id, or whose number is
  // not numeric, is refused.
  struct Over {
    const char *line;
    int ok;
    uint64_t number;
    const char *id;
  } overs[] = {
      {"12\tSubj\tA <a@b>\tDate\t<id@x>\t<r@x>\t100\t5", 1, 12, "<id@x>"},
      {"12\t\t\t\t<id@x>", 1, 12, "<id@x>"},
      {"12\tSubj\tA\tDate", 0, 0, ""},
      {"x\tSubj\tA\tDate\t<id@x>", 0, 0, ""},
      {"12 Subj", 0, 0, ""},
  };
  for (const Over &c : overs) {
    SCOPED_TRACE(c.line);
    OverviewEntry e;
    ASSERT_EQ(c.ok, parseOverviewLine(c.line, e));
    if (c.ok) {
      EXPECT_EQ(c.number, e.number);
      EXPECT_EQ(c.id, e.messageId);
    }
  }

  ActiveEntry a;
  // Leading zeros are padding and the numbers stay decimal: 0000000014 is 14, not the octal 12.
  ASSERT_EQ(1, parseListActiveLine("misc.test 0000000014 0000000010 y", a));
  EXPECT_EQ("misc.test", a.name);
  EXPECT_EQ(14u, a.high);
  EXPECT_EQ(10u, a.low);
  EXPECT_EQ('y', a.status);
  EXPECT_EQ(0, parseListActiveLine("misc.test 14", a));
  EXPECT_EQ(0, parseListActiveLine("misc.test 1x 2 y", a));

  uint64_t n = 0;
  std::string id;
  ASSERT_EQ(1, parseArticleReply("3000234 <45223423@example.com>", n, id));
  EXPECT_EQ(3000234u, n);
  EXPECT_EQ("<45223423@example.com>", id);
  // Without a number in front the reply cannot be matched to a request, so an id alone is not
  // enough.
  EXPECT_EQ(0, parseArticleReply("<45223423@example.com>", n, id));
}

// Each line end becomes CRLF, one dot is added to a line that starts with a dot, and a missing
// last line end is supplied. A CRLF already there is not doubled. The closing "." line is not part
// of the result; whoever sends the text adds it.
TEST(NntpParse, DotStuffing) {
  struct Case {
    const char *text, *wire;
  } cases[] = {
      {"a\n.b\n", "a\r\n..b\r\n"},
      {".\n", "..\r\n"},
      {"x\r\n..y\r\n", "x\r\n...y\r\n"},
      {"no end", "no end\r\n"},
      {"a.\n", "a.\r\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.wire, dotStuff(c.text));
  }
}

// Shared settings for tests against a scripted server on loopback. Tests change single fields of
// the copy they get, so one test's limits or login do not reach another.
class NntpFaults : public ::testing::Test {
protected:
  NntpSettings settingsFor(const ScriptedServer &s) {
    NntpSettings n;
    n.host = "127.0.0.1";
    n.port = s.port();
    n.tls = NntpSettings::TLS_NO;
    // Bounds the wait should a script and the client each wait for the other, so that such a test
    // fails instead of hanging.
    n.timeout = 5;
    return n;
  }
};

// A server whose articles 1 to 3 are given by body(n); GROUP and ARTICLE
// only.
ScriptedServer::Script articles(std::function<void(Peer &, int number)> answer) {
  // answer is captured by value because the script is run after articles() has returned. An empty
  // command ends the loop: that is how a connection that has gone away shows up.
  return [answer](Peer &p, int) {
    for (std::string c = nntptest::greet(p); !c.empty(); c = p.command()) {
      if (c.rfind("GROUP", 0) == 0)
        p.line("211 3 1 3 g");
      else if (c.rfind("ARTICLE ", 0) == 0)
        answer(p, std::atoi(c.c_str() + 8));
      else if (c == "QUIT")
        return p.line("205 bye");
      else
        p.line("500 what");
    }
  };
}

// In each row article 1 is good and the fault comes with article 2. The caller must keep article
// 1, get nothing of article 2, and find the connection closed, since later answers could no longer
// be matched to their requests.
TEST_F(NntpFaults, ArticlesEndEarlyAndKeepWhatCameBefore) {
  struct Case {
    const char *what;
    std::function<void(Peer &, int)> answer;
    size_t got;
    // A piece of the expected message, enough to tell that the row failed for its own reason and
    // not for another.
    const char *error;
  } cases[] = {
      {"dropped in mid-article",
       [](Peer &p, int n) {
         p.line("220 " + std::to_string(n) + " <" + std::to_string(n) + "@x>");
         // Article 2 breaks off without its closing "." line. "half" must therefore never reach
         // the callback as if it were a complete article.
         p.send(n == 2 ? "Subject: x\r\n\r\nhalf" : "Subject: x\r\n\r\nbody\r\n.\r\n");
         if (n == 2)
           p.hangUp();
       },
       1, "closed"},
      {"400 in mid-run",
       [](Peer &p, int n) {
         // A 400 may come in place of the answer to any command and means that the server is about
         // to close the connection.
         if (n == 2)
           return p.line("400 going down");
         p.line("220 " + std::to_string(n) + " <" + std::to_string(n) + "@x>");
         p.send("Subject: x\r\n\r\nbody\r\n.\r\n");
       },
       1, "400"},
      {"garbage status",
       [](Peer &p, int n) {
         if (n == 2)
           return p.line("xyzzy");
         p.line("220 " + std::to_string(n) + " <" + std::to_string(n) + "@x>");
         p.send("Subject: x\r\n\r\nbody\r\n.\r\n");
       },
       1, "not a status line"},
      {"over-long line",
       [](Peer &p, int n) {
         p.line("220 " + std::to_string(n) + " <" + std::to_string(n) + "@x>");
         // 70000 characters with the line end only after them: the client has to give up on the
         // line's length instead of collecting without bound.
         p.send(n == 2 ? "Subject: " + std::string(70000, 'x') + "\r\n" : "S: x\r\n\r\nb\r\n.\r\n");
       },
       1, "longer than"},
      {"code out of place",
       [](Peer &p, int n) {
         // 211 is a well-formed status, but it answers GROUP and not ARTICLE. Having the right
         // shape is not enough; the code must fit the command.
         p.line(n == 2 ? "211 3 1 3 g" : "220 " + std::to_string(n) + " <x>");
         if (n != 2)
           p.send("S: x\r\n\r\nb\r\n.\r\n");
       },
       1, "ARTICLE 2"},
      {"wrong number",
       [](Peer &p, int n) {
         // The status is right but names article 7 where 2 was asked for. Accepting it would hand
         // the text over under the wrong number.
         p.line("220 " + std::to_string(n == 2 ? 7 : n) + " <x>");
         p.send("S: x\r\n\r\nb\r\n.\r\n");
       },
       1, "ARTICLE 2"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedServer server(articles(c.answer), 1);
    NntpClient client;
    ASSERT_EQ(1, client.connect(settingsFor(server))) << client.error();
    GroupInfo g;
    ASSERT_EQ(1, client.group("g", g));
    std::vector<std::string> got;
    int r = client.articles({1, 2, 3}, [&](uint64_t, const std::string &t) {
      got.push_back(t);
      return true;
    });
    // The result is -1 although article 1 was delivered, so a caller cannot read -1 as "nothing
    // came".
    EXPECT_EQ(-1, r);
    EXPECT_EQ(c.got, got.size());
    EXPECT_NE(std::string::npos, client.error().find(c.error)) << client.error();
    EXPECT_FALSE(client.connected());
  }
}

TEST_F(NntpFaults, StallEndsTheFetchAfterTheTimeout) {
  ScriptedServer server(articles([](Peer &p, int n) {
                          if (n == 1) {
                            p.line("220 1 <1@x>");
                            p.send("S: x\r\n\r\nb\r\n.\r\n");
                          } else {
                            p.command(); // waits for the client to go
                          }
                        }),
                        1);
  NntpSettings s = settingsFor(server);
  // Kept at one second because the test has to sit out the whole timeout.
  s.timeout = 1;
  s.pipeline = 1;
  NntpClient client;
  ASSERT_EQ(1, client.connect(s));
  std::vector<uint64_t> got;
  EXPECT_EQ(-1, client.articles({1, 2}, [&](uint64_t n, const std::string &) {
    got.push_back(n);
    return true;
  }));
  EXPECT_EQ(std::vector<uint64_t>{1}, got);
  EXPECT_NE(std::string::npos, client.error().find("did not answer")) << client.error();
}

TEST_F(NntpFaults, DotsAtEveryPositionAndLargeArticles) {
  // Article n: lines with "." at the start, in the middle, at the end,
  // alone doubled, and a line of dots; number 3 is 50 MB.
  std::string body = ".start\nmid.dle\nend.\n.\n...\n..\n";
  // Written out by hand, not made with dotStuff, so that an error shared by stuffing and
  // unstuffing cannot cancel out. Each leading dot is doubled once: "." becomes "..", and "..."
  // becomes "....".
  std::string wire = "..start\r\nmid.dle\r\nend.\r\n..\r\n....\r\n...\r\n";
  std::string big(50u << 20, 'x');
  // Line breaks every 1000 bytes keep the lines far below the 70000 characters refused as
  // over-long above, so only the article's total size is put to the test.
  for (size_t i = 1000; i < big.size(); i += 1000)
    big[i] = '\n';
  // With a line break as the last byte dotStuff has none to add, and the text received can be
  // compared byte for byte.
  big.back() = '\n';
  std::string bigWire = dotStuff(big);
  // The script reads wire and bigWire by reference. They are declared before the server and so
  // outlive it. The 2 at the end allows for two connections, those of client and small.
  ScriptedServer server(articles([&](Peer &p, int n) {
                          p.line("220 " + std::to_string(n) + " <" + std::to_string(n) + "@x>");
                          p.send("Subject: dots\r\n\r\n" + (n == 3 ? bigWire : wire) + ".\r\n");
                        }),
                        2);
  NntpClient client;
  ASSERT_EQ(1, client.connect(settingsFor(server)));
  std::vector<std::string> got;
  ASSERT_EQ(1, client.articles({1, 2, 3}, [&](uint64_t, const std::string &t) {
    got.push_back(t);
    return true;
  })) << client.error();
  ASSERT_EQ(3u, got.size());
  EXPECT_EQ("Subject: dots\n\n" + body, got[0]);
  EXPECT_EQ("Subject: dots\n\n" + big, got[2]);
  // Ends the first connection, so that the server can turn to the second.
  client.quit();

  // Over the limit: refused, the connection closed.
  NntpSettings s = settingsFor(server);
  // 1 MiB: article 1 fits easily, and article 3 with its 50 MiB does not. One article is thus
  // delivered before the refusal.
  s.maxArticle = 1u << 20;
  NntpClient small;
  ASSERT_EQ(1, small.connect(s));
  got.clear();
  EXPECT_EQ(-1, small.articles({1, 3}, [&](uint64_t, const std::string &t) {
    got.push_back(t);
    return true;
  }));
  EXPECT_EQ(1u, got.size());
  EXPECT_NE(std::string::npos, small.error().find("larger than")) << small.error();
}

// A server that turns down encryption, or a setting that rules it out, must end the connection
// attempt. Carrying on in plain text would expose the login.
TEST_F(NntpFaults, NoPlainTextAfterARefusedStartTlsOrForALogin) {
  struct Case {
    const char *what;
    NntpSettings::Tls tls;
    const char *user;
    const char *error;
  } cases[] = {
      {"offered STARTTLS answered 580", NntpSettings::TLS_DEFAULT, "", "refused STARTTLS"},
      {"required STARTTLS answered 580", NntpSettings::TLS_STARTTLS, "", "refused STARTTLS"},
      {"login without TLS", NntpSettings::TLS_NO, "me", "without TLS"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> seen;
    ScriptedServer server(
        [&](Peer &p, int) {
          // The server announces both STARTTLS and AUTHINFO USER, so the client has every opening
          // to log in and must decline by its own rule.
          for (std::string l = nntptest::greet(p, "VERSION 2\r\nREADER\r\nSTARTTLS\r\nAUTHINFO USER");
               !l.empty(); l = p.command()) {
            seen.push_back(l);
            p.line(l == "STARTTLS" ? "580 no TLS here" : "500 no");
          }
        },
        1);
    NntpSettings s = settingsFor(server);
    s.tls = c.tls;
    s.user = c.user;
    s.password = "secret";
    NntpClient client;
    EXPECT_EQ(0, client.connect(s));
    EXPECT_TRUE(client.refused());
    EXPECT_NE(std::string::npos, client.error().find(c.error)) << client.error();
    EXPECT_FALSE(client.connected());
    // Goes through what the server received, since the error message alone would not prove that no
    // login had been sent first.
    for (const std::string &l : seen)
      EXPECT_EQ(std::string::npos, l.find("AUTHINFO")) << l;
  }
}

TEST_F(NntpFaults, InsecureLoginWhenAllowed) {
  std::vector<std::string> seen;
  ScriptedServer server(
      [&](Peer &p, int) {
        for (std::string l = nntptest::greet(p); !l.empty(); l = p.command()) {
          seen.push_back(l);
          // 381 asks for the password and 281 accepts it, so PASS may follow only after USER has
          // been answered.
          p.line(l.rfind("AUTHINFO USER", 0) == 0 ? "381 password" : l.rfind("AUTHINFO PASS", 0) == 0 ? "281 ok" : "205 bye");
        }
      },
      1);
  NntpSettings s = settingsFor(server);
  s.user = "me";
  s.password = "secret";
  // The one setting that differs from the refused login in the test above: with it a login over a
  // plain connection goes ahead.
  s.authInsecure = true;
  NntpClient client;
  ASSERT_EQ(1, client.connect(s)) << client.error();
  client.quit();
  // Guards the two index accesses below. It is a lower bound because further commands, such as
  // QUIT, may have been recorded too.
  ASSERT_GE(seen.size(), 2u);
  EXPECT_EQ("AUTHINFO USER me", seen[0]);
  EXPECT_EQ("AUTHINFO PASS secret", seen[1]);
}

TEST_F(NntpFaults, OlderServersGetXover) {
  struct Case {
    const char *what, *caps;
    // The exact commands expected. A server that does not announce OVER is not asked for it; one
    // that announces it but answers 500 is asked again with XOVER for the same range.
    std::vector<std::string> commands;
  } cases[] = {
      {"no OVER announced", "VERSION 2\r\nREADER", {"XOVER 1-3"}},
      {"OVER announced but not understood", "VERSION 2\r\nREADER\r\nOVER", {"OVER 1-3", "XOVER 1-3"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> seen;
    ScriptedServer server(
        [&](Peer &p, int) {
          for (std::string l = nntptest::greet(p, c.caps); !l.empty(); l = p.command()) {
            if (l.rfind("XOVER", 0) == 0) {
              seen.push_back(l);
              p.line("224 overview");
              p.send("2\ts\tf\td\t<2@x>\r\n.\r\n");
            } else if (l.rfind("OVER", 0) == 0) {
              // rfind with position 0 matches only at the start, so "XOVER 1-3" cannot be taken
              // for OVER here.
              seen.push_back(l);
              p.line("500 what?");
            } else {
              p.line("205 bye");
            }
          }
        },
        1);
    NntpClient client;
    ASSERT_EQ(1, client.connect(settingsFor(server)));
    std::vector<std::string> ids;
    EXPECT_EQ(1, client.over(1, 3, [&](const OverviewEntry &e) { ids.push_back(e.messageId); }));
    client.quit();
    EXPECT_EQ(std::vector<std::string>{"<2@x>"}, ids);
    EXPECT_EQ(c.commands, seen);
  }
}

TEST_F(NntpFaults, ServersWithoutCapabilitiesAreAskedForReaderMode) {
  // Servers older than CAPABILITIES: a transit one serves GROUP only after
  // MODE READER; a reader one may not know MODE READER at all.
  struct Case {
    const char *what, *modeAnswer;
    bool transit;
  } cases[] = {
      {"transit until MODE READER", "200 reader mode", true},
      {"MODE READER not understood", "500 what?", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> seen;
    ScriptedServer server(
        [&](Peer &p, int) {
          // greet is not used, so that CAPABILITIES reaches the loop below and gets the 500 of a
          // server that does not know it.
          p.line("200 old server ready");
          // A transit server starts out refusing GROUP and the other kind accepts it at once, so
          // the first row passes only if MODE READER really comes before GROUP.
          bool reader = !c.transit;
          for (std::string l = p.command(); !l.empty(); l = p.command()) {
            seen.push_back(l);
            if (l == "MODE READER") {
              reader = true;
              p.line(c.modeAnswer);
            } else if (l.rfind("GROUP ", 0) == 0 && reader) {
              p.line("211 3 1 3 g");
            } else if (l == "QUIT") {
              return p.line("205 bye");
            } else {
              p.line("500 what?");
            }
          }
        },
        1);
    NntpClient client;
    ASSERT_EQ(1, client.connect(settingsFor(server))) << client.error();
    GroupInfo g;
    EXPECT_EQ(1, client.group("g", g)) << client.error();
    client.quit();
    // Both rows expect the same sequence: a 500 to MODE READER is not an error and the client goes
    // on. The extra parentheses keep the macro from splitting the list at its commas.
    EXPECT_EQ((std::vector<std::string>{"CAPABILITIES", "MODE READER", "GROUP g", "QUIT"}), seen);
  }
}

TEST(NntpTls, AHandshakeWithAPlainServerFailsNamingTheHost) {
  // After its plain greeting the server waits for input, so the client meets bytes that are no TLS
  // handshake instead of a connection already closed.
  ScriptedServer server([](Peer &p, int) { p.line("200 not TLS"); p.command(); }, 1);
  NntpSettings s;
  s.host = "127.0.0.1";
  s.port = server.port();
  s.tls = NntpSettings::TLS_YES;
  s.timeout = 5;
  NntpClient client;
  EXPECT_EQ(0, client.connect(s));
  EXPECT_TRUE(client.refused());
  EXPECT_NE(std::string::npos, client.error().find("127.0.0.1")) << client.error();
}

// A self-signed certificate and its key for the names given (as
// subjectAltName entries such as "DNS:localhost,IP:127.0.0.1").
struct Certificate {
  explicit Certificate(const std::string &names) {
    // An array and not a pointer to a literal, because mkdtemp writes the final name over the X
    // characters.
    char pattern[] = "/tmp/pelk-tls-XXXXXX";
    dir = mkdtemp(pattern);
    cert = dir + "/cert.pem";
    key = dir + "/key.pem";
    // -nodes leaves the key without a passphrase, so the server can load it without asking. The
    // names go onto the command line as they stand and must hold no blanks.
    std::string cmd = "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=pelk-test "
                      "-addext subjectAltName=" + names + " -keyout " + key + " -out " + cert +
                      " >/dev/null 2>&1";
    // A constructor returns nothing, so made records whether openssl succeeded. Tests have to
    // check it before they use the files.
    made = std::system(cmd.c_str()) == 0;
  }
  // Removes the files, so a certificate must live longer than any server that still has to load
  // them.
  ~Certificate() { std::system(("rm -rf " + dir).c_str()); }
  std::string dir, cert, key;
  bool made = false;
};

// Serves one connection over TLS with cert: implicit TLS, or after a
// plain greeting and STARTTLS. The commands seen after TLS go to seen.
class TlsServer {
public:
  // hangUp: the connection is dropped after the first POST line.
  TlsServer(const Certificate &c, bool startTls, std::vector<std::string> &seen,
            bool hangUp = false)
      : server_(
            [&c, startTls, &seen, hangUp](Peer &plain, int) {
              // The descriptor stays the property of plain: SSL_set_fd does not make SSL_free
              // close it.
              int fd = plain.fd();
              if (startTls) {
                plain.line("200 ready");
                // Any command but STARTTLS is answered with the capability list. These commands
                // are not put in seen, which holds only what came over TLS.
                for (std::string l = plain.command(); !l.empty() && l != "STARTTLS";
                     l = plain.command()) {
                  plain.line("101 caps");
                  plain.send("VERSION 2\r\nREADER\r\nSTARTTLS\r\n.\r\n");
                }
                // Has to go out in plain text before SSL_accept, since the client starts its
                // handshake on reading it.
                plain.line("382 go ahead");
              }
              SSL_CTX *ctx = SSL_CTX_new(TLS_server_method());
              SSL_CTX_use_certificate_file(ctx, c.cert.c_str(), SSL_FILETYPE_PEM);
              SSL_CTX_use_PrivateKey_file(ctx, c.key.c_str(), SSL_FILETYPE_PEM);
              SSL *ssl = SSL_new(ctx);
              SSL_set_fd(ssl, fd);
              // Fails when the client turns the certificate down; no command is then read and seen
              // stays empty.
              if (SSL_accept(ssl) == 1) {
                auto say = [&](const std::string &t) { SSL_write(ssl, t.data(), int(t.size())); };
                // The greeting is sent once per connection. After STARTTLS it has already gone out
                // in plain text, and a second one would be taken for the answer to the next
                // command.
                if (!startTls)
                  say("200 ready\r\n");
                std::string buf;
                char b[4096];
                int n;
                bool gone = false;
                while (!gone && (n = SSL_read(ssl, b, sizeof b)) > 0) {
                  buf.append(b, size_t(n));
                  // One read can bring several commands or only part of one. Complete lines are
                  // taken off the front of buf, and a remainder waits for the next read.
                  for (size_t eol; (eol = buf.find("\r\n")) != std::string::npos;) {
                    std::string l = buf.substr(0, eol);
                    buf.erase(0, eol + 2);
                    seen.push_back(l);
                    if (hangUp && l == "POST") {
                      say("340 send it\r\n");
                      ::shutdown(fd, SHUT_RDWR);
                      // break leaves only the loop over lines; gone ends the reading loop as well.
                      gone = true;
                      break;
                    }
                    if (l == "CAPABILITIES")
                      say("101 caps\r\nVERSION 2\r\nREADER\r\nAUTHINFO USER\r\n.\r\n");
                    else if (l.rfind("AUTHINFO USER", 0) == 0)
                      say("381 password\r\n");
                    else if (l.rfind("AUTHINFO PASS", 0) == 0)
                      say("281 welcome\r\n");
                    else
                      say("205 bye\r\n");
                  }
                }
              }
              SSL_free(ssl);
              SSL_CTX_free(ctx);
            },
            1) {}
  int port() const { return server_.port(); }

private:
  // The script refers to the certificate and to seen without copying them, so both must outlive
  // this object.
  ScriptedServer server_;
};

TEST(NntpTls, CertificatesAreVerifiedAndTheLoginGoesOnlyOverTls) {
  Certificate localhost("DNS:localhost,IP:127.0.0.1");
  Certificate other("DNS:other.example");
  ASSERT_TRUE(localhost.made && other.made) << "openssl could not make a certificate";
  struct Case {
    const char *what;
    // A reference, because a copy's destructor would delete the directory that the original still
    // needs.
    const Certificate &served;
    const char *host;
    bool useCa, startTls;
    int ok;
    const char *error;
  } cases[] = {
      {"untrusted, implicit TLS", localhost, "localhost", false, false, 0, "TLS with localhost failed"},
      {"untrusted, STARTTLS", localhost, "localhost", false, true, 0, "TLS with localhost failed"},
      {"trusted by nntp-ca-file", localhost, "localhost", true, false, 1, ""},
      {"trusted, by address", localhost, "127.0.0.1", true, false, 1, ""},
      {"trusted, STARTTLS", localhost, "localhost", true, true, 1, ""},
      {"another host's certificate", other, "localhost", true, false, 0, "TLS with localhost failed"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> seen;
    TlsServer server(c.served, c.startTls, seen);
    NntpSettings s;
    s.host = c.host;
    s.port = server.port();
    s.tls = c.startTls ? NntpSettings::TLS_STARTTLS : NntpSettings::TLS_YES;
    // The certificate is self-signed, so it serves as its own authority: naming it as the CA file
    // is enough to make it trusted.
    s.caFile = c.useCa ? c.served.cert : "";
    s.user = "me";
    s.password = "secret";
    s.timeout = 5;
    NntpClient client;
    ASSERT_EQ(c.ok, client.connect(s)) << client.error();
    if (!c.ok) {
      EXPECT_TRUE(client.refused());
      EXPECT_NE(std::string::npos, client.error().find(c.error)) << client.error();
      // Nothing was received over TLS either, so the password did not leave before the certificate
      // had been checked.
      EXPECT_TRUE(seen.empty());
      continue;
    }
    EXPECT_TRUE(client.isTls());
    client.quit();
    // CAPABILITIES comes first in the STARTTLS row too: what the server announced before
    // encryption must be asked again afterwards.
    EXPECT_EQ((std::vector<std::string>{"CAPABILITIES", "AUTHINFO USER me", "AUTHINFO PASS secret",
                                        "QUIT"}),
              seen);
  }
}

// Writing to a connection whose peer has gone can raise SIGPIPE, which by default ends the
// process. The test passes only if the client turns it into an ordinary error.
TEST(NntpTls, APeerGoneInMidPostIsAFailureNotASignal) {
  Certificate localhost("DNS:localhost");
  ASSERT_TRUE(localhost.made);
  std::vector<std::string> seen;
  TlsServer server(localhost, false, seen, true);
  NntpSettings s;
  s.host = "localhost";
  s.port = server.port();
  s.tls = NntpSettings::TLS_YES;
  s.caFile = localhost.cert;
  s.timeout = 5;
  NntpClient client;
  ASSERT_EQ(1, client.connect(s)) << client.error();
  int code = 0;
  std::string reply;
  // 8 MiB is meant to be more than the socket buffers take, so the client is still writing when
  // the server, having sent 340, shuts the connection down.
  std::string big = "Subject: big\n\n" + std::string(8u << 20, 'x') + "\n";
  EXPECT_EQ(-1, client.post(big, code, reply));
  EXPECT_FALSE(client.connected());
}

} // namespace
