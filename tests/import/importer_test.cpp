// Whole import runs over small packets, checked by reading the database
// back with the readers Pelk itself uses.
#include "import/importer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "core/misc.h"
#include "import/dbfiles.h"
#include "import/fixtures.h"
#include "import/packet.h"
#include "mail/readmail.h"
#include "newsdb/article.h"
#include "newsdb/artindex.h"
#include "newsdb/news.h"
#include "newsdb/thread.h"
#include "platform/process.h"
#include "support/file_modes.h"

namespace {

const uint32_t DAY = 86400;
const uint32_t NOW = 9131 * DAY + 3600; // 1 January 1995, 01:00 UTC

struct Record {
  uint32_t number;
  int32_t offset;
  uint32_t expires;
  int crossPosted;
  std::string subject, author, id, refs;
};

// A scratch database, home and packet directory, and runs over them.
class ImportTest : public ::testing::Test {
protected:
  // Table tests point base at a fresh directory for each case.
  std::string root() const { return base + "/db"; }
  std::string mailDir() const { return base + "/mail"; }
  std::string packet(const std::string &name = "pkt") const { return base + "/" + name; }

  // One run: open, each packet, finish. Returns 1 when everything was 1.
  int run(const std::vector<std::string> &packets, uint32_t now = NOW,
          ImportSettings settings = {}) {
    settings.now = now;
    settings.tempDir = base;
    Importer importer(root(), mailDir(), settings);
    if (!importer.open())
      return 0;
    int ok = 1;
    for (const std::string &p : packets)
      if (!importer.importPacket(p))
        ok = 0;
    if (!importer.finish())
      ok = 0;
    last = importer.summary();
    return ok;
  }

  std::vector<Record> records(const std::string &group, uint32_t *minNum = nullptr,
                              uint32_t *maxNum = nullptr) {
    std::vector<Record> out;
    Group *g = news.activeGroups.findByName(group.c_str());
    if (!g)
      return out;
    ArticleIndex index(*g);
    if (!index.open())
      return out;
    if (minNum)
      *minNum = index.minArticleNum;
    if (maxNum)
      *maxNum = index.maxArticleNum;
    while (Article *a = index.read(ArticleIndex::withReferences)) {
      out.push_back(Record{a->number, a->offset, a->expires, a->crossPosted, a->subject.text(),
                           a->author.text(), a->messageId ? a->messageId : "",
                           a->references ? a->references : ""});
      delete a;
    }
    index.close();
    return out;
  }

  // The text a record points at, read as Pelk reads it: the day file of
  // its expiry time, the length field at its offset.
  std::string articleText(const Record &r) {
    Article a;
    a.expires = r.expires;
    char path[PATH_BUFFER_SIZE];
    news.articlePath(path, a);
    std::string day = readTextFile(path);
    if (r.offset < 0 || size_t(r.offset) + 4 > day.size())
      return "<offset past the end>";
    const unsigned char *b = reinterpret_cast<const unsigned char *>(day.data() + r.offset);
    size_t n = b[0] | b[1] << 8 | b[2] << 16 | uint32_t(b[3]) << 24;
    if (size_t(r.offset) + 4 + n > day.size())
      return "<length past the end>";
    return day.substr(size_t(r.offset) + 4, n);
  }

  // Every file of the database and the mail directory, by relative path.
  std::map<std::string, std::string> snapshot() {
    std::map<std::string, std::string> files;
    for (const std::string &dir :
         {std::string("db"), std::string("db/index"), std::string("db/news"), std::string("mail")})
      for (const std::string &n : listDirectory(base + "/" + dir)) {
        std::string p = base + "/" + dir + "/" + n;
        struct stat st;
        if (::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode))
          files[dir + "/" + n] = readTextFile(p);
      }
    return files;
  }

  struct InboxMessage {
    char status;
    std::string id, text;
  };
  std::vector<InboxMessage> inbox() {
    std::vector<InboxMessage> out;
    std::string data = readTextFile(mailDir() + "/INBOX");
    size_t pos = 0;
    while (pos + 4 <= data.size()) {
      const unsigned char *b = reinterpret_cast<const unsigned char *>(data.data() + pos);
      size_t n = b[0] | b[1] << 8 | b[2] << 16 | uint32_t(b[3]) << 24;
      std::string text = data.substr(pos + 4, n);
      FILE *f = ::fmemopen(&text[0], text.size(), "rb");
      Article *a = readSpool(f, long(text.size()), NOW, news.activeGroups);
      out.push_back(InboxMessage{a->status, a->messageId ? a->messageId : "", text});
      delete a;
      std::fclose(f);
      pos += 4 + n;
    }
    return out;
  }

  TempDir tmp;
  std::string base = tmp.path();
  ImportSummary last;
};

TEST_F(ImportTest, OnePacketPerMessageFormat) {
  struct Case {
    const char *encoding;
    bool news;
  } cases[] = {{"un", true},  {"Bn", true},  {"mnn", true}, {"Mnn", true}, {"bnn", true}, //
               {"bn", false}, {"mn", false}, {"Mn", false}, {"unm", false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.encoding);
    TempDir fresh;
    base = fresh.path();
    std::string id = std::string("one.") + c.encoding + "@example.org";
    std::string text = makeArticle(id, c.news ? "comp.test" : "", "Re: Re:  Hello   world ",
                                   "Ann Example <ann@example.org>", "From the start.\n");
    std::string reply =
        makeArticle("two@example.org", c.news ? "comp.test" : "", "Hello world (was: Old)",
                    "bob@example.org (Bob Brown)", "Reply.\n", "References: <" + id + ">\n");
    writePacket(packet(), {{"A1", "comp.test", c.encoding, {text, reply}}});
    ASSERT_EQ(run({packet()}), 1);
    if (c.news) {
      std::vector<Record> r = records("comp.test");
      ASSERT_EQ(r.size(), 2u);
      EXPECT_EQ(r[0].number, 1u);
      EXPECT_EQ(r[1].number, 2u);
      EXPECT_EQ(r[0].subject, "Hello world");
      EXPECT_EQ(r[1].subject, "Hello world");
      EXPECT_EQ(r[0].author, "Ann Example ");
      EXPECT_EQ(r[1].author, "Bob Brown");
      EXPECT_EQ(r[0].id, id);
      EXPECT_EQ(r[1].refs, id);
      EXPECT_EQ(r[0].expires, NOW + 14 * DAY);
      EXPECT_EQ(articleText(r[0]), text);
      EXPECT_EQ(articleText(r[1]), reply);
      EXPECT_EQ(readTextFile(root() + "/active"), "comp.test comp.test 14 0\n");
      EXPECT_EQ(last.articles, 2u);
      EXPECT_FALSE(fileExists(mailDir() + "/INBOX"));
    } else {
      std::vector<InboxMessage> m = inbox();
      ASSERT_EQ(m.size(), 2u);
      EXPECT_EQ(m[0].id, id);
      EXPECT_EQ(m[0].status, 'N');
      EXPECT_EQ(m[1].status, 'N');
      EXPECT_NE(m[0].text.find("\nFrom the start.\n"), std::string::npos);
      EXPECT_EQ(last.mail, 2u);
      EXPECT_EQ(readTextFile(root() + "/active"), "");
    }
  }
}

TEST_F(ImportTest, CrossPostedArticleIsFiledOnceWithARecordInEachGroup) {
  mkdir(root().c_str(), 0777);
  writeTextFile(root() + "/active", "alt.other alt.other 30 0\n");
  std::string cross = makeArticle("x@e", "comp.a,comp.b, alt.other,not.active", "Everywhere");
  std::string only = makeArticle("o@e", "comp.b", "Only b");
  writePacket(packet(), {{"A", "comp.a", "un", {cross}}, {"B", "comp.b", "Bn", {only, cross}}});
  ASSERT_EQ(run({packet()}), 1);
  std::vector<Record> a = records("comp.a"), b = records("comp.b"), o = records("alt.other");
  ASSERT_EQ(a.size(), 1u);
  ASSERT_EQ(b.size(), 2u);
  ASSERT_EQ(o.size(), 1u);
  EXPECT_EQ(b[0].id, "x@e"); // filed into comp.b while comp.a was read
  EXPECT_EQ(b[1].id, "o@e");
  for (const Record *r : {&a[0], &b[0], &o[0]}) {
    EXPECT_EQ(r->number, 1u);
    EXPECT_EQ(r->offset, a[0].offset);
    EXPECT_EQ(r->expires, NOW + 30 * DAY); // the longest retention of the groups it is in
    EXPECT_EQ(r->crossPosted, 1);
  }
  EXPECT_EQ(b[1].crossPosted, 0);
  EXPECT_EQ(last.articles, 2u);
  EXPECT_EQ(last.duplicates, 1u);
  EXPECT_EQ(last.groups, 3u);
  // One copy of the cross-posted article in the day files.
  std::string all;
  for (const std::string &n : listDirectory(root() + "/news"))
    all += readTextFile(root() + "/news/" + n);
  EXPECT_EQ(all.find("Everywhere"), all.rfind("Everywhere"));
  EXPECT_EQ(readTextFile(root() + "/active"),
            "alt.other alt.other 30 0\ncomp.a comp.a 14 0\ncomp.b comp.b 14 0\n");
}

// The group list's way into a group: its threads, built from the index the
// importer wrote, and the article texts found through the day files.
TEST_F(ImportTest, AnImportedGroupReadsBackAsThreads) {
  std::string reply = makeArticle("r@e", "comp.a", "Re: Plan", "Bob <b@e>", "> the plan\nAgreed.\n",
                                  "References: <p@e>\n");
  std::string plan = makeArticle("p@e", "comp.a", "Plan", "Ann <a@e>", "the plan\n");
  std::string budget = makeArticle("b@e", "comp.a", "Budget (was: Re: Plan)", "Ann <a@e>",
                                   "Money.\n", "References: <p@e> <r@e>\n");
  std::string other = makeArticle("o@e", "comp.a", "Something else");
  writePacket(packet(), {{"A", "comp.a", "Bn", {reply, plan, budget, other}}});
  ASSERT_EQ(run({packet()}), 1);

  Threads threads;
  threads.createByReferences(*news.activeGroups.findByName("comp.a"));
  EXPECT_EQ(threads.articleCount, 4);
  std::vector<std::vector<std::string>> seen; // per thread: subject, then ids
  for (Thread *t = threads.first(); t; t = t->next)
    for (SubjectThread *st = t->first(); st; st = st->next) {
      std::vector<std::string> line = {std::string(t == threads.first() ? "1 " : "2 ") +
                                       st->subject.text()};
      for (Article *a = st->first(); a; a = a->next)
        line.push_back(a->messageId);
      seen.push_back(line);
    }
  EXPECT_EQ(seen, (std::vector<std::vector<std::string>>{
                      {"1 Plan", "r@e", "p@e"}, {"1 Budget", "b@e"}, {"2 Something else", "o@e"}}));
  std::vector<Record> r = records("comp.a");
  ASSERT_EQ(r.size(), 4u);
  EXPECT_EQ(articleText(r[0]), reply);
  EXPECT_EQ(articleText(r[3]), other);
}

TEST_F(ImportTest, EncodedAndPlainSubjectsAreFiledDecodedAndThreadTogether) {
  std::string first =
      makeArticle("g@e", "comp.a", "=?ISO-8859-1?Q?Gr=FC=DFe?=", "=?UTF-8?Q?J=C3=B6rg?= <j@e>");
  std::string reply = makeArticle("h@e", "comp.a",
                                  "Re: Gr\xC3\xBC\xC3\x9F"
                                  "e",
                                  "Ann <a@e>");
  writePacket(packet(), {{"A", "comp.a", "Bn", {first, reply}}});
  ASSERT_EQ(run({packet()}), 1);
  std::vector<Record> r = records("comp.a");
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0].subject, "Grüße");
  EXPECT_EQ(r[0].author, "Jörg ");
  EXPECT_EQ(r[1].subject, "Grüße");
  // The bytes in the day file stay as they came.
  EXPECT_EQ(articleText(r[0]), first);

  Threads threads;
  threads.createByReferences(*news.activeGroups.findByName("comp.a"));
  ASSERT_NE(threads.first(), nullptr);
  EXPECT_EQ(threads.first()->next, nullptr);
  ASSERT_NE(threads.first()->first(), nullptr);
  EXPECT_EQ(threads.first()->first()->next, nullptr);
}

TEST_F(ImportTest, TheSamePacketTwiceChangesNothing) {
  std::string mail = makeArticle("m@e", "", "Mail");
  std::string noId = makeArticle("", "comp.a", "No id");
  writePacket(packet(), {{"A", "comp.a", "un", {makeArticle("1@e", "comp.a", "One"), noId}},
                         {"M", "Email", "bn", {mail}}});
  ASSERT_EQ(run({packet()}), 1);
  auto before = snapshot();
  ASSERT_EQ(run({packet()}), 1);
  EXPECT_EQ(snapshot(), before);
  EXPECT_EQ(last.articles, 0u);
  EXPECT_EQ(last.mail, 0u);
  EXPECT_EQ(last.duplicates, 3u);
}

TEST_F(ImportTest, MailWithoutAMessageIdIsDeliveredOnce) {
  // Two such mails, one with a status line of its own; a mail read since
  // (its status changed in the inbox) is still the same mail.
  std::string plain = makeArticle("", "", "No id");
  std::string withStatus = makeArticle("", "", "No id either", "a@b", "x\n", "X-Status: R\n");
  writePacket(packet(), {{"M", "Email", "bn", {plain, withStatus}}});
  ASSERT_EQ(run({packet()}), 1);
  EXPECT_EQ(last.mail, 2u);
  std::string box = readTextFile(mailDir() + "/INBOX");
  std::size_t status = box.find("X-Status: N");
  ASSERT_NE(status, std::string::npos);
  box[status + 10] = 'R';
  writeTextFile(mailDir() + "/INBOX", box);

  ASSERT_EQ(run({packet()}), 1);
  EXPECT_EQ(last.mail, 0u);
  EXPECT_EQ(last.duplicates, 2u);
  EXPECT_EQ(inbox().size(), 2u);
}

TEST_F(ImportTest, MailIsAppendedWithStatusNew) {
  mkdir(mailDir().c_str(), 0777);
  std::string old = makeArticle("old@e", "", "Old", "a@b", "x\n", "X-Status: R\n");
  writeTextFile(mailDir() + "/INBOX", encodeFolder({old}));
  std::string read = makeArticle("r@e", "", "Was read", "a@b", "x\n", "X-Status: R\n");
  writePacket(packet(), {{"M", "Email", "mn", {read, makeArticle("n@e", "", "Fresh")}}});
  ASSERT_EQ(run({packet()}), 1);
  std::vector<InboxMessage> m = inbox();
  ASSERT_EQ(m.size(), 3u);
  EXPECT_EQ(m[0].text, old); // the old message is kept byte for byte
  EXPECT_EQ(m[1].status, 'N');
  EXPECT_EQ(m[1].id, "r@e");
  EXPECT_NE(m[1].text.find("X-Status: N\n"), std::string::npos);
  EXPECT_EQ(m[1].text.find("X-Status: R"), std::string::npos);
  EXPECT_EQ(m[2].status, 'N');
  EXPECT_EQ(listDirectory(mailDir()), (std::vector<std::string>{".INBOX.lock", "INBOX"}));
}

// A last message cut short (a writer was stopped part-way) is left out of
// the new inbox, so it is no reason to skip its whole copy in a packet.
TEST_F(ImportTest, AMessageCutShortInTheInboxIsDeliveredWhole) {
  mkdir(mailDir().c_str(), 0777);
  std::string old = makeArticle("old@e", "", "Old");
  std::string cut = makeArticle("cut@e", "", "Cut short", "a@b", "A body long enough.\n");
  std::string box = encodeFolder({old, cut});
  writeTextFile(mailDir() + "/INBOX", box.substr(0, box.size() - 5));
  writePacket(packet(), {{"M", "Email", "mn", {cut}}});
  ASSERT_EQ(run({packet()}), 1);
  EXPECT_EQ(last.mail, 1u);
  EXPECT_EQ(last.duplicates, 0u);
  std::vector<InboxMessage> m = inbox();
  ASSERT_EQ(m.size(), 2u);
  EXPECT_EQ(m[0].id, "old@e");
  EXPECT_EQ(m[1].id, "cut@e");
}

// A new inbox and its directory are the user's alone; an inbox that is
// there keeps the mode the user gave it, though each delivery replaces it.
TEST_F(ImportTest, TheInboxKeepsItsModeAndANewOneIsTheUsersAlone) {
  using filemodes::modeOf;
  filemodes::Umask mask(022);
  writePacket(packet(), {{"M", "Email", "mn", {makeArticle("first@e", "", "First")}}});
  ASSERT_EQ(run({packet()}), 1);
  EXPECT_EQ(modeOf(mailDir()), 0700);
  EXPECT_EQ(modeOf(mailDir() + "/INBOX"), 0600);

  for (int mode : {0640, 0644, 0600}) {
    SCOPED_TRACE(mode);
    ASSERT_EQ(::chmod((mailDir() + "/INBOX").c_str(), mode_t(mode)), 0);
    std::string id = "m" + std::to_string(mode) + "@e";
    writePacket(packet(), {{"M", "Email", "mn", {makeArticle(id, "", "Next")}}});
    ASSERT_EQ(run({packet()}), 1);
    EXPECT_EQ(inbox().back().id, id);
    EXPECT_EQ(modeOf(mailDir() + "/INBOX"), mode);
  }
}

TEST_F(ImportTest, ExpiryByAFakeClock) {
  mkdir(root().c_str(), 0777);
  writeTextFile(root() + "/active", "comp.a comp.a 1 10\n");
  std::string shortLived = makeArticle("s@e", "comp.a", "Short");
  std::string longLived =
      makeArticle("l@e", "comp.a", "Long", "a@b", "x\n", "Expires: 6 Jan 1995 12:00:00\n");
  writePacket(packet(), {{"A", "comp.a", "un", {shortLived, longLived}}});
  ASSERT_EQ(run({packet()}), 1);
  std::vector<Record> r = records("comp.a");
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(dayOf(r[0].expires), 9132u);
  EXPECT_GE(dayOf(r[1].expires), 9135u);
  EXPECT_EQ(listDirectory(root() + "/news").size(), 2u);

  // Three days on: the short-lived article and its day file go.
  ASSERT_EQ(run({}, NOW + 3 * DAY), 1);
  uint32_t minNum = 0, maxNum = 0;
  r = records("comp.a", &minNum, &maxNum);
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].id, "l@e");
  EXPECT_EQ(minNum, 2u);
  EXPECT_EQ(maxNum, 2u);
  EXPECT_EQ(last.expired, 1u);
  EXPECT_EQ(listDirectory(root() + "/news"),
            (std::vector<std::string>{std::to_string(dayOf(r[0].expires))}));
  EXPECT_EQ(articleText(r[0]), longLived);

  // Everything gone: the span stays one number wide, and the next article
  // continues the numbering.
  ASSERT_EQ(run({}, NOW + 30 * DAY), 1);
  r = records("comp.a", &minNum, &maxNum);
  EXPECT_TRUE(r.empty());
  EXPECT_EQ(minNum, 2u);
  EXPECT_EQ(maxNum, 2u);
  EXPECT_TRUE(listDirectory(root() + "/news").empty());
  writePacket(packet("pkt2"), {{"A", "comp.a", "un", {makeArticle("n@e", "comp.a", "New")}}});
  ASSERT_EQ(run({packet("pkt2")}, NOW + 30 * DAY), 1);
  r = records("comp.a", &minNum, &maxNum);
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].number, 3u);
  EXPECT_EQ(minNum, 3u);
}

TEST_F(ImportTest, DamageIsReportedAndWhatCameBeforeIsImported) {
  std::string one = makeArticle("1@e", "comp.a", "One");
  std::string two = makeArticle("2@e", "comp.a", "Two");
  std::string rnews = encodeMessages('u', {one}) + "#! rnews 9999\n" + two;
  std::string binary = encodeMessages('B', {one}) + std::string("\0\0\x10\0", 4) + two;
  struct Case {
    const char *what;
    std::string areas;
    std::string msg; // A.MSG; empty: missing
    size_t imported;
    std::vector<std::string> named; // in the messages
  } cases[] = {
      {"rnews count past the end", "A\tcomp.a\tun\n", rnews, 1, {"A.MSG", "comp.a", "rnews count"}},
      {"binary length past the end",
       "A\tcomp.a\tBn\n",
       binary,
       1,
       {"A.MSG", "comp.a", "length past"}},
      {"missing message file", "A\tcomp.a\tun\n", "", 0, {"AREAS", "comp.a", "A.MSG", "missing"}},
      {"AREAS line with too few fields",
       "A\tcomp.a\n",
       encodeMessages('u', {one}),
       0,
       {"AREAS line 1", "comp.a", "too few fields"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    TempDir fresh;
    base = fresh.path();
    mkdir(packet().c_str(), 0777);
    writeTextFile(packet() + "/AREAS", c.areas);
    if (!c.msg.empty())
      writeTextFile(packet() + "/A.MSG", c.msg);
    testing::internal::CaptureStderr();
    EXPECT_EQ(run({packet()}), 0);
    std::string err = testing::internal::GetCapturedStderr();
    for (const std::string &n : c.named)
      EXPECT_NE(err.find(n), std::string::npos) << n << " not in " << err;
    EXPECT_EQ(records("comp.a").size(), c.imported);
  }
}

// News areas are read a window at a time: whatever the window's size, and
// wherever its ends cut the messages, the same articles are filed and the
// same damage is reported at the same byte.
TEST_F(ImportTest, EveryReadWindowFilesTheSameArticles) {
  std::vector<std::string> articles;
  for (int i = 0; i < 7; ++i)
    articles.push_back(makeArticle(std::to_string(i) + "@e", "comp.a",
                                   "Article " + std::to_string(i), "a@b",
                                   std::string(size_t(40 + 300 * (i % 3)), 'x') + "\n"));
  struct Case {
    const char *what;
    const char *encoding;
    std::string msg;
  } cases[] = {
      {"rnews", "un", encodeMessages('u', articles)},
      {"binary", "Bn", encodeMessages('B', articles)},
      {"binary, one-letter", "bnn", encodeMessages('b', articles)},
      {"mbox", "mnn", encodeMessages('m', articles)},
      {"MMDF", "Mnn", encodeMessages('M', articles)},
      {"a count past the end", "un", encodeMessages('u', articles) + "#! rnews 9999\nFrom: x\n"},
      {"a line that is no header", "un",
       encodeMessages('u', articles) + "junk\n" + encodeMessages('u', articles)},
      {"a length field cut short", "Bn", encodeMessages('B', articles) + std::string("\0\0", 2)},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::map<std::string, std::string> whole;
    std::string wholeErr;
    for (size_t window : {size_t(8) << 20, size_t(1), size_t(7), size_t(64), size_t(333)}) {
      SCOPED_TRACE(window);
      TempDir fresh;
      base = fresh.path();
      mkdir(packet().c_str(), 0777);
      writeTextFile(packet() + "/AREAS", std::string("A\tcomp.a\t") + c.encoding + "\n");
      writeTextFile(packet() + "/A.MSG", c.msg);
      ImportSettings settings;
      settings.readWindow = window;
      testing::internal::CaptureStderr();
      run({packet()}, NOW, settings);
      std::string err = testing::internal::GetCapturedStderr();
      for (size_t at; (at = err.find(base)) != std::string::npos;)
        err.replace(at, base.size(), "BASE");
      std::map<std::string, std::string> files = snapshot();
      if (window == size_t(8) << 20) {
        whole = files;
        wholeErr = err;
        EXPECT_EQ(7u, records("comp.a").size());
        continue;
      }
      EXPECT_EQ(whole, files);
      EXPECT_EQ(wholeErr, err);
    }
  }
}

TEST_F(ImportTest, UnknownAndIndexOnlyAreasAreSkippedWithAWarning) {
  mkdir(packet().c_str(), 0777);
  writeTextFile(packet() + "/AREAS", "S\tcomp.summary\tic\nQ\tqwk.area\tqn\nA\tcomp.a\tun\n");
  writeTextFile(packet() + "/A.MSG", encodeMessages('u', {makeArticle("1@e", "comp.a", "One")}));
  testing::internal::CaptureStderr();
  EXPECT_EQ(run({packet()}), 1);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("comp.summary"), std::string::npos) << err;
  EXPECT_NE(err.find("qwk.area"), std::string::npos) << err;
  EXPECT_EQ(records("comp.a").size(), 1u);
  EXPECT_EQ(news.activeGroups.findByName("comp.summary"), nullptr);
}

TEST_F(ImportTest, AreasLinesEndInLfCrLfOrCrAndMayHaveOneLetterEncodings) {
  const std::string areaA = "A\tcomp.a\tu", areaB = "B\tcomp.b\tBn", mail = "M\tEmail\tb";
  const struct Case {
    const char *name;
    std::string areas;
  } cases[] = {
      {"LF", areaA + "\n" + areaB + "\n" + mail + "\n"},
      {"CRLF", areaA + "\r\n" + areaB + "\r\n" + mail + "\r\n"},
      {"CR", areaA + "\r" + areaB + "\r" + mail + "\r"},
      {"mixed, no end on the last line", areaA + "\r" + areaB + "\r\n\n" + mail},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TempDir fresh;
    base = fresh.path();
    mkdir(packet().c_str(), 0777);
    writeTextFile(packet() + "/AREAS", c.areas);
    writeTextFile(packet() + "/A.MSG", encodeMessages('u', {makeArticle("1@e", "comp.a", "One")}));
    writeTextFile(packet() + "/B.MSG", encodeMessages('B', {makeArticle("2@e", "comp.b", "Two")}));
    writeTextFile(packet() + "/M.MSG", encodeMessages('b', {makeArticle("3@e", "", "Three")}));
    testing::internal::CaptureStderr();
    EXPECT_EQ(run({packet()}), 1);
    EXPECT_EQ("", testing::internal::GetCapturedStderr());
    EXPECT_EQ(records("comp.a").size(), 1u);
    EXPECT_EQ(records("comp.b").size(), 1u);
    ASSERT_EQ(inbox().size(), 1u);
    EXPECT_EQ(inbox()[0].id, "3@e");
  }
}

// A reply packet, in the form Pelk writes and in the one-letter form of
// older writers, is read and left for sending, never imported.
TEST_F(ImportTest, AReplyPacketIsReadAndLeftForSending) {
  const char *forms[] = {"MAIL\tmail\tbn\nNEWS\tnews\tBn\n", "MAIL\tmail\tb\nNEWS\tnews\tB\n"};
  for (const char *replies : forms) {
    SCOPED_TRACE(replies);
    TempDir fresh;
    base = fresh.path();
    mkdir(packet().c_str(), 0777);
    writeTextFile(packet() + "/REPLIES", replies);
    writeTextFile(packet() + "/MAIL.MSG", encodeMessages('b', {makeArticle("1@e", "", "One"),
                                                               makeArticle("2@e", "", "Two")}));
    writeTextFile(packet() + "/NEWS.MSG",
                  encodeMessages('B', {makeArticle("3@e", "comp.a", "Three")}));
    testing::internal::CaptureStderr();
    EXPECT_EQ(run({packet()}), 0);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(
        err.find("a reply packet (2 mail, 1 news messages), sent by pelk-sync; nothing imported"),
        std::string::npos)
        << err;
    EXPECT_EQ(err.find("AREAS"), std::string::npos) << err;
    EXPECT_TRUE(inbox().empty());
    EXPECT_EQ(news.activeGroups.findByName("comp.a"), nullptr);

    // Zipped, as Pelk packs it: the message names the user's archive.
    std::string zip = base + "/replies.zip";
    std::string r = packet() + "/REPLIES", m = packet() + "/MAIL.MSG", n = packet() + "/NEWS.MSG";
    const char *argv[] = {"zip", "-jq", zip.c_str(), r.c_str(), m.c_str(), n.c_str(), nullptr};
    ASSERT_EQ(runProcess(argv, nullptr, 1), 0);
    testing::internal::CaptureStderr();
    EXPECT_EQ(run({zip}), 0);
    err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(zip + ": a reply packet (2 mail, 1 news messages)"), std::string::npos)
        << err;
    EXPECT_TRUE(inbox().empty());
  }
}

TEST_F(ImportTest, ActiveFileKeepsWhatItHeldAndUnsafeIndexNamesAreLeftAlone) {
  mkdir(root().c_str(), 0777);
  writeTextFile(root() + "/active", "comp.a ../../outside 14 0\ncomp.c shared 14 0\ncomp.d shared "
                                    "14 0\nbroken line\nlater later 1 1\n");
  writePacket(packet(), {{"A", "comp.a", "un", {makeArticle("1@e", "comp.a", "One")}},
                         {"B", "comp.b", "un", {makeArticle("2@e", "comp.b", "Two")}},
                         {"D", "comp.d", "un", {makeArticle("4@e", "comp.d,comp.c", "Four")}},
                         {"C", "bad name", "un", {makeArticle("3@e", "bad name", "Three")}}});
  testing::internal::CaptureStderr();
  EXPECT_EQ(run({packet()}), 0); // "bad name" cannot be a group
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("../../outside"), std::string::npos) << err;
  EXPECT_NE(err.find("bad name"), std::string::npos) << err;
  EXPECT_NE(err.find("comp.d: index file \"shared\" belongs to an earlier group"),
            std::string::npos)
      << err;
  EXPECT_FALSE(fileExists(base + "/outside"));
  // The new group goes where Pelk still reads; nothing is dropped.
  EXPECT_EQ(readTextFile(root() + "/active"),
            "comp.a ../../outside 14 0\ncomp.c shared 14 0\ncomp.d shared 14 0\n"
            "comp.b comp.b 14 0\nbroken line\nlater later 1 1\n");
  EXPECT_EQ(records("comp.b").size(), 1u);
  EXPECT_TRUE(records("comp.c").empty()); // an area whose group is left alone is not imported
}

TEST_F(ImportTest, ASecondImporterIsRefusedWhileTheFirstRuns) {
  ImportSettings settings;
  settings.now = NOW;
  settings.tempDir = base;
  settings.waitForLock = false;
  Importer first(root(), mailDir(), settings);
  ASSERT_EQ(first.open(), 1);
  Importer second(root(), mailDir(), settings);
  testing::internal::CaptureStderr();
  EXPECT_EQ(second.open(), 0);
  EXPECT_NE(testing::internal::GetCapturedStderr().find(
                std::string(program_invocation_short_name) + " (process " +
                std::to_string(getpid()) + ") is using " + root()),
            std::string::npos);
}

// Headers parsed on several threads and index records written to their
// files a few at a time make the same database, byte for byte, as one
// thread holding every record until the end: into an empty database and
// into one with records to keep, expire and share copies with.
TEST_F(ImportTest, ThreadsAndPiecewiseIndexWritesMakeTheSameDatabase) {
  auto packetOf = [](int round) {
    std::vector<PacketArea> areas;
    for (int g = 0; g < 3; ++g) {
      PacketArea area{"A" + std::to_string(g), "comp.g" + std::to_string(g), "un", {}};
      for (int i = 0; i < 300; ++i) {
        const std::string id =
            std::to_string(round) + "." + std::to_string(g) + "." + std::to_string(i) + "@e";
        // Every seventh article is cross-posted to the next group; every
        // tenth of the second round is one the first round brought, now
        // also posted to the next group, where it shares the first copy.
        const std::string next = "comp.g" + std::to_string((g + 1) % 3);
        std::string groups = area.name;
        std::string filed = id;
        if (round == 2 && i % 10 == 0)
          filed = "1." + std::to_string(g) + "." + std::to_string(i) + "@e";
        if (i % 7 == 0 || filed != id)
          groups += "," + next;
        area.messages.push_back(makeArticle(filed, groups, "Topic " + std::to_string(i % 40),
                                            "Author " + std::to_string(i % 9) + " <a@e>"));
      }
      areas.push_back(area);
    }
    return areas;
  };
  const std::string top = base;
  std::map<std::string, std::string> expected;
  for (int variant = 0; variant < 3; ++variant) {
    SCOPED_TRACE(variant);
    TempDir fresh;
    base = fresh.path();
    ImportSettings settings;
    settings.parseThreads = variant == 0 ? 1 : 4;
    if (variant == 2) {
      settings.indexBytesHeld = 1;
      settings.readWindow = 4096;
    }
    writePacket(packet("one"), packetOf(1));
    writePacket(packet("two"), packetOf(2));
    std::map<std::string, std::string> files;
    // The third run expires the first run's articles and what shares them.
    const uint32_t days[] = {0, 5, 16};
    for (int r = 0; r < 3; ++r) {
      ASSERT_EQ(run(r == 0 ? std::vector<std::string>{packet("one")}
                           : std::vector<std::string>{packet("two")},
                    NOW + days[r] * 86400, settings),
                1);
      for (const auto &f : snapshot())
        files[std::to_string(r) + ":" + f.first] = f.second;
    }
    EXPECT_GT(last.expired, 0u);
    if (variant == 0)
      expected = files;
    else
      EXPECT_EQ(expected, files);
  }
  base = top;
}

// Fails the Nth write of a second import for N = 1, 2, ... until it gets
// through, and checks after every run that Pelk's view is whole: every
// record points at the right text inside its day file.
TEST_F(ImportTest, AFailedWriteNeverLeavesATornDatabase) {
  writePacket(packet(), {{"A", "comp.a", "un", {makeArticle("1@e", "comp.a", "One")}}});
  ASSERT_EQ(run({packet()}), 1);
  writePacket(packet("pkt2"),
              {{"A", "comp.a", "un", {makeArticle("2@e", "comp.a", "Two")}},
               {"B", "comp.b", "un", {makeArticle("3@e", "comp.b,comp.a", "Three")}}});
  auto first = snapshot();
  for (int n = 1; n < 50; ++n) {
    SCOPED_TRACE(n);
    testing::internal::CaptureStderr();
    failWriteAfter(n);
    int ok = run({packet("pkt2")});
    failWriteAfter(0);
    testing::internal::GetCapturedStderr();
    for (const char *group : {"comp.a", "comp.b"})
      for (const Record &r : records(group)) {
        std::string text = articleText(r);
        EXPECT_NE(text.find("Message-ID: <" + r.id + ">"), std::string::npos)
            << group << " " << r.number;
      }
    // A failed run takes its temporary files with it.
    for (const std::string &dir : {root(), root() + "/index"})
      for (const std::string &name : listDirectory(dir))
        EXPECT_TRUE(name[0] != '.' || name == "." || name == "..") << dir << "/" << name;
    EXPECT_GE(records("comp.a").size(), 1u);
    if (ok) {
      EXPECT_EQ(records("comp.a").size(), 3u);
      EXPECT_EQ(records("comp.b").size(), 1u);
      return;
    }
  }
  FAIL() << "the import never got through";
}

// Temporary files a killed run left in the database go at the next run,
// which holds the lock; other files are left alone.
TEST_F(ImportTest, TemporaryFilesOfAKilledRunAreRemoved) {
  writePacket(packet(), {{"A", "comp.a", "un", {makeArticle("1@e", "comp.a", "One")}}});
  ASSERT_EQ(run({packet()}), 1);
  const std::vector<std::string> left = {root() + "/.active.AbC123",
                                         root() + "/index/.comp.a.x1Y2z3"};
  const std::vector<std::string> kept = {root() + "/.keep", root() + "/index/.notes"};
  for (const std::string &p : left)
    writeTextFile(p, "half a file");
  for (const std::string &p : kept)
    writeTextFile(p, "the user's");
  ASSERT_EQ(run({}), 1);
  for (const std::string &p : left)
    EXPECT_NE(::access(p.c_str(), F_OK), 0) << p;
  for (const std::string &p : kept)
    EXPECT_EQ(readTextFile(p), "the user's") << p;
  EXPECT_EQ(records("comp.a").size(), 1u);
}

TEST_F(ImportTest, AZipPacketIsUnpackedWithTheUncompressCommand) {
  writePacket(packet(), {{"A", "comp.a", "un", {makeArticle("1@e", "comp.a", "One")}}});
  std::string zip = base + "/packet.zip";
  std::string areas = packet() + "/AREAS", msg = packet() + "/A.MSG";
  const char *argv[] = {"zip", "-jq", zip.c_str(), areas.c_str(), msg.c_str(), nullptr};
  if (runProcess(argv, nullptr, 1) != 0)
    GTEST_SKIP() << "zip is not installed";
  ASSERT_EQ(run({zip}), 1);
  EXPECT_EQ(records("comp.a").size(), 1u);
  // Nothing of the unpacked packet is left behind.
  for (const std::string &n : listDirectory(base))
    EXPECT_EQ(n.find("pelk-import."), std::string::npos) << n;

  ImportSettings failing;
  failing.uncompressCmd = "false %f %d";
  testing::internal::CaptureStderr();
  EXPECT_EQ(run({zip}, NOW, failing), 0);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("unpack failed"), std::string::npos);
}

// Names in the database that are links or special files are refused, never
// written through or waited on.
TEST_F(ImportTest, LinksAndSpecialFilesInTheDatabaseAreRefused) {
  const std::string day = std::to_string(dayOf(NOW + 14 * DAY));
  struct Case {
    const char *what;
    const char *inDb; // made in the database: a link to base/outside, or a FIFO
    bool fifo;
    const char *said;
  } cases[] = {
      {"day file link", "news/DAY", false, "day file"},
      {"day file FIFO", "news/DAY", true, "day file"},
      {"index file link", "index/comp.a", false, "index file"},
      {"index file FIFO", "index/comp.a", true, "index file"},
      {"lock file link", "import.lock", false, "lock file"},
      {"active file link", "active", false, "active file"},
      {"active file FIFO", "active", true, "active file"},
  };
  alarm(60); // a FIFO opened as a file would wait for a writer forever
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    TempDir fresh;
    base = fresh.path();
    for (const char *d : {"", "/index", "/news"})
      mkdir((root() + d).c_str(), 0777);
    writeTextFile(root() + "/active", "comp.a comp.a 14 0\n");
    std::string target = base + "/outside";
    std::string name = c.inDb;
    if (name.compare(0, 8, "news/DAY") == 0)
      name = "news/" + day;
    std::string link = root() + "/" + name;
    if (name == "active") {
      writeTextFile(target, "comp.a comp.a 14 0\n");
      ::unlink(link.c_str());
    } else if (name != "import.lock") {
      writeTextFile(target, "precious\n");
    }
    ASSERT_EQ(c.fifo ? ::mkfifo(link.c_str(), 0600) : ::symlink(target.c_str(), link.c_str()), 0);
    std::string before = readTextFile(target);
    writePacket(packet(), {{"A", "comp.a", "un", {makeArticle("1@e", "comp.a", "One")}}});
    testing::internal::CaptureStderr();
    EXPECT_EQ(run({packet()}), 0);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(std::string(c.said) + " " + link + " is not a regular file"),
              std::string::npos)
        << err;
    if (name == "import.lock")
      EXPECT_FALSE(fileExists(target)); // not created through the link
    else
      EXPECT_EQ(readTextFile(target), before);
    struct stat st;
    ASSERT_EQ(::lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(c.fifo ? S_ISFIFO(st.st_mode) : S_ISLNK(st.st_mode)); // left as it was
  }
  alarm(0);
}

TEST_F(ImportTest, APacketThatIsAFifoOrDeviceIsRefused) {
  mkdir(packet().c_str(), 0777);
  std::string fifo = base + "/fifo.zip";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::string withFifoAreas = packet("areas-fifo"), withFifoMsg = packet("msg-fifo");
  mkdir(withFifoAreas.c_str(), 0777);
  ASSERT_EQ(::mkfifo((withFifoAreas + "/AREAS").c_str(), 0600), 0);
  mkdir(withFifoMsg.c_str(), 0777);
  writeTextFile(withFifoMsg + "/AREAS", "A\tcomp.a\tun\n");
  ASSERT_EQ(::mkfifo((withFifoMsg + "/A.MSG").c_str(), 0600), 0);
  struct Case {
    std::string packet, said;
  } cases[] = {
      {fifo, fifo + ": not a packet"},
      {"/dev/null", "/dev/null: not a packet"},
      {withFifoAreas, "no AREAS file"},
      {withFifoMsg, "A.MSG is missing"},
  };
  alarm(60); // the unpacker, or the importer itself, would wait for a writer
  for (const Case &c : cases) {
    SCOPED_TRACE(c.packet);
    testing::internal::CaptureStderr();
    EXPECT_EQ(run({c.packet}), 0);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(c.said), std::string::npos) << err;
  }
  alarm(0);
}

// Message files are found whatever the case of their names, and missing
// ones are named; the packet's directory is read once for all of them.
TEST_F(ImportTest, MessageFilesAreFoundIgnoringCase) {
  writePacket(packet(), {{"a1", "comp.a", "un", {makeArticle("1@e", "comp.a", "One")}},
                         {"B2", "comp.b", "un", {makeArticle("2@e", "comp.b", "Two")}}});
  ::rename((packet() + "/B2.MSG").c_str(), (packet() + "/b2.msg").c_str());
  ::rename((packet() + "/AREAS").c_str(), (packet() + "/areas").c_str());
  writeTextFile(packet() + "/areas", readTextFile(packet() + "/areas") + "C3\tcomp.c\tun\n");
  testing::internal::CaptureStderr();
  EXPECT_EQ(run({packet()}), 0);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(records("comp.a").size(), 1u);
  EXPECT_EQ(records("comp.b").size(), 1u);
  EXPECT_NE(err.find("area comp.c: message file C3.MSG is missing"), std::string::npos) << err;
}

// Whether a program can be started here (unzip, zip are not everywhere).
bool canRun(const char *program, const char *option) {
  const char *argv[] = {program, option, nullptr};
  return runProcess(argv, nullptr, 1) >= 0;
}

// Names from AREAS and what the unpacker says about a packet reach the
// error output with their control characters escaped: none of them may
// retitle the terminal, write its clipboard or clear its screen.
TEST_F(ImportTest, TextFromAPacketReachesTheErrorOutputEscaped) {
  const std::string title = "\x1b]0;owned\x07", wipe = "\x1b[2J";
  mkdir(packet().c_str(), 0777);
  writeTextFile(packet() + "/AREAS", "N\tnews" + title + "\tun\nM\tMail" + wipe + "\tbn\n");
  writeTextFile(packet() + "/N.MSG", encodeMessages('u', {makeArticle("n@e", "x", "N")}));
  writeTextFile(packet() + "/M.MSG", encodeMessages('b', {makeArticle("m@e", "", "M")}));
  std::vector<std::string> packets = {packet()};
  bool unzip = canRun("unzip", "-v");
  std::string zip = base + "/clip\x1b]52;c;AAAA\x07.zip";
  if (unzip) {
    writeTextFile(zip, "PK\x03\x04 not really a zip");
    packets.push_back(zip);
  }
  ImportSettings settings;
  settings.progress = true;
  testing::internal::CaptureStderr();
  EXPECT_EQ(run(packets, NOW, settings), 0);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err.find_first_of("\x1b\x07"), std::string::npos) << err;
  EXPECT_NE(err.find("area news\\x1b]0;owned\\x07: not a usable newsgroup name"), std::string::npos)
      << err;
  EXPECT_NE(err.find("\rMail\\x1b[2J"), std::string::npos) << err; // the progress line
  EXPECT_EQ(inbox().size(), 1u);
  if (!unzip)
    GTEST_SKIP() << "unzip is not installed";
  // unzip's own complaint, which names the file, is passed on.
  EXPECT_NE(err.find("clip\\x1b]52;c;AAAA\\x07.zip: "), std::string::npos) << err;
  EXPECT_NE(err.find("zipfile"), std::string::npos) << err;
}

// The unpacker cannot read the terminal: a question it asks gets end of
// file at once.
TEST_F(ImportTest, TheUnpackerReadsNothingFromTheStandardInput) {
  writePacket(packet(), {{"A", "comp.a", "un", {makeArticle("1@e", "comp.a", "One")}}});
  std::string file = base + "/packet.bin";
  writeTextFile(file, "not a zip");
  ImportSettings settings;
  settings.uncompressCmd = "head -c 1"; // reads its standard input until a byte or the end
  int keyboard[2];
  ASSERT_EQ(::pipe(keyboard), 0); // held open: a read would wait here forever
  int savedIn = ::dup(0);
  ::dup2(keyboard[0], 0);
  alarm(60);
  testing::internal::CaptureStderr();
  int ok = run({file}, NOW, settings);
  std::string err = testing::internal::GetCapturedStderr();
  alarm(0);
  ::dup2(savedIn, 0);
  for (int fd : {savedIn, keyboard[0], keyboard[1]})
    ::close(fd);
  EXPECT_EQ(ok, 0); // no AREAS came out of it
  EXPECT_NE(err.find("no AREAS file"), std::string::npos) << err;
}

TEST_F(ImportTest, APacketThatUnpacksToMoreThanTheBoundIsNotImported) {
  alarm(60); // an unpacker that is not stopped would sleep on
  std::string big = makeArticle("big@e", "comp.a", "Big", "a@b", std::string(60000, 'x') + "\n");
  writePacket(packet(), {{"A", "comp.a", "un", {big}}});
  std::string zip = base + "/packet.zip";
  std::string areas = packet() + "/AREAS", msg = packet() + "/A.MSG";
  const char *zipArgv[] = {"zip", "-jq", zip.c_str(), areas.c_str(), msg.c_str(), nullptr};
  bool haveZip = canRun("unzip", "-v") && runProcess(zipArgv, nullptr, 1) == 0;
  // Not a zip: a script that writes 2 MB and then would sleep for a minute.
  std::string script = base + "/packet.sh";
  writeTextFile(script, "head -c 2097152 /dev/zero > \"$1/A.MSG\"\nexec sleep 60\n");
  struct Case {
    const char *what;
    std::string packet, command;
    uint64_t bound;
    std::string said;
  } cases[] = {
      {"the listing", zip, "unzip -oq %f -d %d", 10000, zip + ": unpacks to 60" /* and some */},
      {"the unpacking", script, "sh %f %d", 1 << 20,
       script + ": unpacks to more than import-max-size (1048576 bytes); not imported"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    if (c.packet == zip && !haveZip)
      continue;
    ImportSettings settings;
    settings.uncompressCmd = c.command;
    settings.maxUnpackedSize = c.bound;
    testing::internal::CaptureStderr();
    EXPECT_EQ(run({c.packet}, NOW, settings), 0);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(c.said), std::string::npos) << err;
    EXPECT_TRUE(records("comp.a").empty());
    for (const std::string &n : listDirectory(base)) // nothing unpacked is left
      EXPECT_EQ(n.find("pelk-import."), std::string::npos) << n;
  }
  alarm(0);
  if (!haveZip)
    GTEST_SKIP() << "zip or unzip is not installed";
  ASSERT_EQ(run({zip}), 1); // within the default bound
  EXPECT_EQ(records("comp.a").size(), 1u);
}

TEST(ReadImportSettings, ImportMaxSize) {
  struct Case {
    const char *line;
    uint64_t bytes;
  } cases[] = {
      {"", uint64_t(2) << 30}, // the default
      {"import-max-size 5000", 5000},
      {"IMPORT-MAX-SIZE=64k", 64 << 10},
      {"import-max-size 300M", uint64_t(300) << 20},
      {"import-max-size 4g", uint64_t(4) << 30},
      {"import-max-size 99999999999999999999999G", UINT64_MAX},
      {"import-max-size ten", uint64_t(2) << 30},
      {"import-max-size 10MB", uint64_t(2) << 30},
  };
  TempDir dir;
  std::string path = dir.path() + "/config";
  for (const Case &c : cases) {
    SCOPED_TRACE(c.line);
    writeTextFile(path, std::string(c.line) + "\n");
    ImportSettings s;
    ASSERT_EQ(readImportSettings(path.c_str(), s), 1);
    EXPECT_EQ(s.maxUnpackedSize, c.bytes);
  }
}

TEST(ReadImportSettings, KeysAndDefaults) {
  TempDir dir;
  std::string path = dir.path() + "/config";
  writeTextFile(path,
                "# retention\nexpire-days 30\nMAX-EXPIRE-DAYS=60\neditor vi\nexpire-days junk\n");
  ImportSettings s;
  EXPECT_EQ(s.expireDays, 14u);
  EXPECT_EQ(s.maxExpireDays, 0u);
  ASSERT_EQ(readImportSettings(path.c_str(), s), 1);
  EXPECT_EQ(s.expireDays, 30u); // a word that is no number changes nothing
  EXPECT_EQ(s.maxExpireDays, 60u);
  EXPECT_EQ(readImportSettings((dir.path() + "/none").c_str(), s), 0);
}

} // namespace
