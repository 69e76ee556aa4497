// The message header parser: subject and author normalisation, message-ids,
// dates in local time, and the one-pass header rules with a fixed file time.
#include "mail/readmail.h"

#include "core/misc.h"
#include "newsdb/article.h"
#include "newsdb/groups.h"
#include "support/folders.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <sys/time.h>
#include <vector>

namespace {

// Every test here runs in a fixed time zone eight hours west of UTC without
// summer time, so local times are known.
class FixedZone : public testing::Test {
protected:
  void SetUp() override {
    const char *tz = std::getenv("TZ");
    // An unset TZ and an empty one are different settings, so the flag is kept beside the text to
    // restore exactly what was there.
    hadZone = tz != nullptr;
    if (tz)
      oldZone = tz;
    // In a TZ string a positive offset lies west of UTC, and without a second zone name there is
    // no summer time.
    setenv("TZ", "PST8", 1);
    // localtime_r need not look at TZ itself, so the change is made known to the C library here,
    // and again after the restore.
    tzset();
  }
  void TearDown() override {
    if (hadZone)
      setenv("TZ", oldZone.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }

private:
  bool hadZone = false;
  std::string oldZone;
};

std::string subjectOf(const std::string &value, unsigned long size = 128) {
  // getSubject may write into the value it is given, so it gets a writable, terminated copy and
  // the caller's string stays as it was.
  std::vector<char> v(value.begin(), value.end());
  v.push_back('\0');
  std::vector<char> dst(size + 1, '#');
  getSubject(dst.data(), size, v.data());
  return dst.data();
}

// Prefixes are dropped repeatedly, blank runs shrink to one blank and a trailing "was" or "re"
// remark is cut. A value of nothing but blanks becomes "<None>", yet one that is empty only after
// its prefix was dropped, such as "Re: ", stays empty.
TEST(GetSubject, Normalisation) {
  struct Case {
    // Some values are split into two literals because a hex escape takes in every hex digit that
    // follows: without the break, the c of "controls" or the e after \xDF would become part of the
    // escape.
    const char *what, *value, *expected;
  } cases[] = {
      {"blanks only", "   \t ", "<None>"},
      {"empty", "", "<None>"},
      {"two prefixes and blank runs", "Re: Re: Hello   world ", "Hello world"},
      {"prefix without blank", "RE:no blank", "no blank"},
      {"numbered prefix", "re^3: counted", "counted"},
      {"numbered prefix without digits", "Re^: bare", "bare"},
      {"numbered prefix of two digits", "Re^12:x", "x"},
      {"prefix only", "Re: ", ""},
      {"leading blanks before the prefix", " \t Re: x", "x"},
      {"no colon is no prefix", "Reply to me", "Reply to me"},
      {"letters after the caret", "Re^2x: y", "Re^2x: y"},
      {"tab after the prefix stays a blank", "Re:\tTabbed", " Tabbed"},
      {"was remark", "Re^2: status (was: old)", "status"},
      {"was with a blank", "Plans (was old plans)", "Plans"},
      {"WAS in capitals", "Plans (WAS: x)", "Plans"},
      {"re remark", "Status (Re: old)", "Status"},
      {"numbered re remark", "Status (re^2: old)", "Status"},
      {"re remark needs the blank", "Plans (Re:x)", "Plans (Re:x)"},
      {"blanks inside the parenthesis", "Status ( was: old)", "Status ("},
      {"word that only starts with was", "Plans (washington)", "Plans (washington)"},
      {"first character is not searched", "(was: x) first", "(was: x) first"},
      {"later remark after another one", "a (b) (was: c)", "a (b)"},
      {"nested parenthesis", "a ((was: c)", "a ("},
      {"controls fold into blanks",
       "Tabs\tand\x01\x02"
       "controls",
       "Tabs and controls"},
      {"high characters are kept",
       "Gr\xFC\xDF"
       "e",
       "Gr\xFC\xDF"
       "e"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.expected, subjectOf(c.value));
  }
}

TEST(GetSubject, IsCutToTheSize) {
  // The size counts the terminator, so 128 leaves room for 127 characters.
  EXPECT_EQ(std::string(127, 's'), subjectOf(std::string(200, 's')));
  EXPECT_EQ("Hello", subjectOf("Hello world", 6));
  // Six characters fit, "Hello" and a blank, and the blank at the end is dropped after the cut.
  EXPECT_EQ("Hello", subjectOf("Hello world", 7)); // the cut leaves a blank
  // The substitute "<None>" is cut like any other text: a size of 4 keeps three characters.
  EXPECT_EQ("<No", subjectOf("  ", 4));
  EXPECT_EQ("", subjectOf("anything", 1));
}

TEST(GetSubject, CutsTheRemarkInTheValue) {
  char value[] = "status (was: old)";
  char dst[128];
  getSubject(dst, sizeof dst, value);
  // The value itself is ended where the parenthesis stood, so its blank remains, while the
  // destination has lost it. A caller that still needs the full text must copy it first.
  EXPECT_STREQ("status ", value);
}

std::string authorOf(const char *value, unsigned long size = 20) {
  // The size passed must not exceed these 128 bytes. The default of 20 gives at most 19
  // characters.
  char dst[128];
  getAuthor(dst, size, value);
  return dst;
}

// A name in parentheses is preferred, then one in quotes, then the text before the angle bracket,
// and last the value as it is. "Joe Bloggs <...>" keeps the blank before the bracket, and an empty
// pair of parentheses counts as no name.
TEST(GetAuthor, DisplayNames) {
  struct Case {
    const char *what, *value, *expected;
  } cases[] = {
      {"name in parentheses", "joe@example.org (Joe Bloggs)", "Joe Bloggs"},
      {"name in quotes", "\"Joe Bloggs\" <joe@example.org>", "Joe Bloggs"},
      {"name before the address", "Joe Bloggs <joe@example.org>", "Joe Bloggs "},
      {"bare address is cut", "abcdefghijklmnopqrstuvwxy@e.org", "abcdefghijklmnopqrs"},
      {"empty parentheses give the value", "joe@x ()", "joe@x ()"},
      {"unclosed parenthesis", "joe@x (Joe Bloggs", "Joe Bloggs"},
      {"unclosed quote", "\"Joe <joe@x>", "Joe <joe@x>"},
      {"address only in angle brackets", "<joe@x>", "<joe@x>"},
      {"parentheses come first", "\"Q\" <a@b> (P)", "P"},
      {"long name is cut", "a@b (Bartholomew Fitzwilliam Smith)", "Bartholomew Fitzwil"},
      {"empty", "", ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.expected, authorOf(c.value));
  }
}

TEST(NewMessageID, DropsTheBrackets) {
  struct Case {
    const char *value, *expected; // null: no message-id
  } cases[] = {
      {"<abc@example.org>", "abc@example.org"},
      {"<abc@example.org> trailing", "abc@example.org"},
      {"<abc@example.org", "abc@example.org"},
      {"xabc@example.org", "abc@example.org"},
      {"<a>", "a"},
      {"<>", nullptr},
      {"x>", nullptr},
      {"<", nullptr},
      {"", nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.value);
    char *id = newMessageID(c.value);
    if (!c.expected) {
      EXPECT_EQ(nullptr, id);
    } else {
      ASSERT_NE(nullptr, id);
      EXPECT_STREQ(c.expected, id);
    }
    // The id is a new array owned by the caller. Deleting null does nothing, so the cases without
    // an id need no branch.
    delete[] id;
  }
}

using ParseDate = FixedZone;

// The time of day is read as local time, eight hours behind UTC: 10:00 on 5 April 1994 is 18:00
// UTC, or 765504000 + 64800 = 765568800, even where the text says GMT. Without a time it is
// midnight, 36000 seconds earlier. Text without a full date gives -1.
TEST_F(ParseDate, LocalTimeOfTheDate) {
  struct Case {
    const char *text;
    std::time_t expected;
  } cases[] = {
      {"Tue, 5 Apr 1994 10:00:00 GMT", 765568800}, // the zone is ignored
      {"5 Apr 1994 10:00:00", 765568800},
      {"5 apr 94 10:00:00", 765568800}, // two-digit year, lower case
      {"5 APR 1994", 765532800},        // midnight
      {"5 Apr 94", 765532800},
      {"Thu, 13 Dec 2001 23:59:59 +0100", 1008316799},
      {"5 Xyz 1994 01:02:03", 757760523}, // unknown month: January
      {"no digit at all", -1},
      {"", -1},
      {"5 Apr", -1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.expected, parseDate(c.text));
  }
}

// The groups of the parser tests: expiry days and Expires ceilings.
struct Groups {
  // The third value is the expiry in days and the fourth the ceiling for an Expires header, with 0
  // for no ceiling. An article in none of the active groups takes its expiry from junk, so leaving
  // junk out tests the case without that fallback.
  explicit Groups(bool withJunk = true) {
    active.add(new Group("comp.mail", "cm", 7, 30));
    active.add(new Group("alt.test", "at", 14, 0));
    if (withJunk)
      active.add(new Group("junk", "junk", 3, 0));
  }
  ActiveGroups active;
};

// All expected expiry times are this time plus whole days, so they depend on neither the clock nor
// the day of the run.
const std::uint32_t T = 760000000; // the file's modification time
const std::uint32_t DAY = 86400;

// The reverse of parseDate: it writes local time without a zone. As the fixed zone has no summer
// time, T + 20 * DAY comes back from the parser to the second.
std::string localDate(std::uint32_t t) {
  std::time_t tt = t;
  std::tm tm;
  localtime_r(&tt, &tm);
  char buf[64];
  std::strftime(buf, sizeof buf, "%a, %d %b %Y %H:%M:%S", &tm);
  return buf;
}

struct Fields {
  std::string subject, author;
  // Null means that the header was absent or gave no value. Subject and author have no such state
  // and are empty strings instead.
  const char *messageId, *references, *newsgroups, *to;
  std::uint32_t expires;
  int crossPosted;
  char status;
};

std::unique_ptr<Article> parse(const std::vector<std::string> &lines, const ActiveGroups &g) {
  std::unique_ptr<Article> a(new Article);
  // The parser fills the article through a reference, so the article is made first and outlives
  // it.
  SpoolParser parser(*a, T, g);
  for (const std::string &l : lines) {
    // take gets a writable line without its line feed. The buffer is gone after each pass, so
    // whatever the article keeps must have been copied by then.
    std::vector<char> line(l.begin(), l.end());
    line.push_back('\0');
    parser.take(line.data());
  }
  // This has to follow the last line: a header may go on until then, and an article without any
  // Newsgroups line still needs its expiry.
  parser.finish();
  return a;
}

void expectText(const char *expected, const char *got) {
  // Null and an empty string are told apart, so a header stored as "" does not pass for an absent
  // one.
  if (!expected)
    EXPECT_EQ(nullptr, got);
  else if (!got)
    ADD_FAILURE() << "expected \"" << expected << "\", got null";
  else
    EXPECT_STREQ(expected, got);
}

using SpoolHeader = FixedZone;

// The expiry is the longest of the article's groups. Expires can lengthen it up to the ceiling but
// not shorten it: for comp.mail, with 7 days and a ceiling of 30, a date 5 days ahead gives 7, one
// 20 days ahead gives 20 and one 60 days ahead gives 30. For alt.test, which has no ceiling, 60
// stays 60.
TEST_F(SpoolHeader, RulesInOnePass) {
  Groups g;
  struct Case {
    // Group names are compared exactly. In "comp.mail, alt.test" the second name begins with a
    // blank and matches no group, so the 7 days of comp.mail hold, but the article still counts as
    // cross-posted.
    const char *what;
    // The order of the lines matters: Expires takes effect only after Newsgroups, whose groups
    // supply the ceiling. Of two lines with the same name the first one counts.
    std::vector<std::string> lines;
    // Subject and From are joined with their continuations before they are decoded, so a blank
    // between two encoded words vanishes. Decoding precedes normalising: an encoded "Re: Grüße"
    // loses its prefix. The author is cut by characters, so nineteen two-byte letters are kept
    // whole in 38 bytes.
    Fields want;
  } cases[] = {
      {"every header",
       {"Newsgroups: comp.mail", "From: joe@example.org (Joe Bloggs)",
        "Subject: Re: Re: Hello   world ", "Message-ID: <1@example.org>", "References: <a@x> <b@y>",
        "X-Status: R", "To: ann@example.net"},
       {"Hello world", "Joe Bloggs", "1@example.org", "a@x b@y", "comp.mail", "ann@example.net",
        T + 7 * DAY, 0, 'R'}},
      {"nothing at all", {}, {"", "", nullptr, nullptr, nullptr, nullptr, T + 3 * DAY, 0, ' '}},
      {"two groups, the longer expiry wins",
       {"Newsgroups: comp.mail,alt.test"},
       {"", "", nullptr, nullptr, "comp.mail,alt.test", nullptr, T + 14 * DAY, 1, ' '}},
      {"blanks are part of the names",
       {"Newsgroups: comp.mail, alt.test"},
       {"", "", nullptr, nullptr, "comp.mail, alt.test", nullptr, T + 7 * DAY, 1, ' '}},
      {"no active group: junk's expiry",
       {"Newsgroups: local.nothing"},
       {"", "", nullptr, nullptr, "local.nothing", nullptr, T + 3 * DAY, 0, ' '}},
      {"Expires beyond the ceiling",
       {"Newsgroups: comp.mail", "Expires: " + localDate(T + 60 * DAY)},
       {"", "", nullptr, nullptr, "comp.mail", nullptr, T + 30 * DAY, 0, ' '}},
      {"Expires before the group's expiry",
       {"Newsgroups: comp.mail", "Expires: " + localDate(T + 5 * DAY)},
       {"", "", nullptr, nullptr, "comp.mail", nullptr, T + 7 * DAY, 0, ' '}},
      {"Expires between expiry and ceiling",
       {"Newsgroups: comp.mail", "Expires: " + localDate(T + 20 * DAY)},
       {"", "", nullptr, nullptr, "comp.mail", nullptr, T + 20 * DAY, 0, ' '}},
      {"Expires without a ceiling",
       {"Newsgroups: alt.test", "Expires: " + localDate(T + 60 * DAY)},
       {"", "", nullptr, nullptr, "alt.test", nullptr, T + 60 * DAY, 0, ' '}},
      {"Expires before Newsgroups has no effect",
       {"Expires: " + localDate(T + 20 * DAY), "Newsgroups: comp.mail"},
       {"", "", nullptr, nullptr, "comp.mail", nullptr, T + 7 * DAY, 0, ' '}},
      {"Expires without Newsgroups has no effect",
       {"Expires: " + localDate(T + 20 * DAY)},
       {"", "", nullptr, nullptr, nullptr, nullptr, T + 3 * DAY, 0, ' '}},
      {"Expires that does not parse",
       {"Newsgroups: comp.mail", "Expires: never"},
       {"", "", nullptr, nullptr, "comp.mail", nullptr, T + 7 * DAY, 0, ' '}},
      {"first line of a name wins; Subject and From take their continuations",
       {"Subject: first", "\tcontinued", "Subject: second", "From: a (A)", "From: b (B)"},
       {"first continued", "A", nullptr, nullptr, nullptr, nullptr, T + 3 * DAY, 0, ' '}},
      {"other headers ignore their continuations",
       {"References: <a@x>", " <b@x>", "Newsgroups: comp.mail", " ,alt.test"},
       {"", "", nullptr, "a@x", "comp.mail", nullptr, T + 7 * DAY, 0, ' '}},
      {"a folded encoded subject is decoded whole",
       {"Subject: =?UTF-8?Q?Gr=C3=BC=C3=9Fe_aus?=", " =?UTF-8?Q?_Bern?=", "From: =?UTF-8?Q?J=C3=B6rg?=",
        " <j@x>"},
       {"Grüße aus Bern", "Jörg ", nullptr, nullptr, nullptr, nullptr, T + 3 * DAY, 0, ' '}},
      {"empty Subject value",
       {"Subject: "},
       {"<None>", "", nullptr, nullptr, nullptr, nullptr, T + 3 * DAY, 0, ' '}},
      {"name matched ignoring case, tab after the colon",
       {"subject:\tlower", "FROM:\tx@y (X Y)"},
       {"lower", "X Y", nullptr, nullptr, nullptr, nullptr, T + 3 * DAY, 0, ' '}},
      {"no blank after the colon is no header",
       {"Subject:NoBlank", "Subjects: plural"},
       {"", "", nullptr, nullptr, nullptr, nullptr, T + 3 * DAY, 0, ' '}},
      {"X-Status U is unread",
       {"X-Status: U"},
       {"", "", nullptr, nullptr, nullptr, nullptr, T + 3 * DAY, 0, ' '}},
      {"X-Status N",
       {"X-Status: N"},
       {"", "", nullptr, nullptr, nullptr, nullptr, T + 3 * DAY, 0, 'N'}},
      {"empty X-Status is unread",
       {"X-Status: "},
       {"", "", nullptr, nullptr, nullptr, nullptr, T + 3 * DAY, 0, ' '}},
      {"To after blanks and tabs",
       {"To:  \t ann@x, bob@y"},
       {"", "", nullptr, nullptr, nullptr, "ann@x, bob@y", T + 3 * DAY, 0, ' '}},
      {"empty Message-ID",
       {"Message-ID: <>"},
       {"", "", nullptr, nullptr, nullptr, nullptr, T + 3 * DAY, 0, ' '}},
      {"encoded words are stored decoded",
       {"Subject: =?ISO-8859-1?Q?Re=3A_Gr=FC=DFe?=", "From: =?UTF-8?Q?J=C3=B6rg?= <j@x>"},
       {"Grüße", "Jörg ", nullptr, nullptr, nullptr, nullptr, T + 3 * DAY, 0, ' '}},
      {"undeclared Latin-1 is stored as UTF-8",
       {"Subject: Gr\xFC\xDF" "e", "From: j@x (J\xF6rg)"},
       {"Grüße", "Jörg", nullptr, nullptr, nullptr, nullptr, T + 3 * DAY, 0, ' '}},
      {"the author is cut at 19 characters, never inside one",
       {"From: \xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"
        "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9 <x@y>"},
       {"", "ééééééééééééééééééé", nullptr, nullptr, nullptr, nullptr, T + 3 * DAY, 0, ' '}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::unique_ptr<Article> a = parse(c.lines, g.active);
    // Subject and author are read through text(), which gives the stored form: UTF-8, decoded and
    // already cut.
    EXPECT_EQ(c.want.subject, a->subject.text());
    EXPECT_EQ(c.want.author, a->author.text());
    expectText(c.want.messageId, a->messageId);
    expectText(c.want.references, a->references);
    expectText(c.want.newsgroups, a->newsgroups);
    expectText(c.want.to, a->to);
    EXPECT_EQ(c.want.expires, a->expires);
    // Only whether the article is cross-posted is compared, so any value other than zero stands
    // for 1.
    EXPECT_EQ(c.want.crossPosted, a->crossPosted != 0);
    EXPECT_EQ(c.want.status, a->status);
  }
}

TEST_F(SpoolHeader, WithoutJunkGroupTheFileTimeIsTheExpiry) {
  Groups g(false);
  // With no group to supply days, nothing is added to the file time.
  EXPECT_EQ(T, parse({"Subject: x"}, g.active)->expires);
  EXPECT_EQ(T, parse({"Newsgroups: local.nothing"}, g.active)->expires);
}

// readSpool on files: the file's time, the bounded read and long lines.
class ReadSpool : public FixedZone {
protected:
  // Writes the bytes, sets the file's modification time to T, and opens it
  // at byte 4 (after the first length field).
  std::FILE *open(const std::string &bytes) {
    std::string path = dir.file("folder");
    folders::writeFile(path, bytes);
    struct timeval times[2] = {{T, 0}, {T, 0}};
    // The time is set after the bytes are written, since writing would set it to the present.
    // Opening for reading does not change it.
    utimes(path.c_str(), times);
    f = std::fopen(path.c_str(), "rb");
    // readSpool begins at the current position, so the four bytes of the length field are skipped
    // first.
    std::fseek(f, 4, SEEK_SET);
    return f;
  }
  void TearDown() override {
    // The file is closed here, before the members are destroyed and the scratch directory with
    // them. The base class then restores the time zone.
    if (f)
      std::fclose(f);
    FixedZone::TearDown();
  }
  folders::ScratchDir dir;
  std::FILE *f = nullptr;
  Groups g;
};

TEST_F(ReadSpool, TakesTheFileTimeAndStopsAfterTheHeader) {
  std::string text = "Subject: one\nFrom: a@b (Ann)\n\nSubject: in the body\n";
  std::FILE *in = open(folders::record(text));
  std::unique_ptr<Article> a(readSpool(in, static_cast<long>(text.size())));
  EXPECT_STREQ("one", a->subject.text());
  EXPECT_STREQ("Ann", a->author.text());
  EXPECT_EQ(0, a->offset);
  // The stream is left at the first byte of the body. The line feed that ends From is at 28 in the
  // text, so with the length field and the two line feeds the position is 4 + 28 + 2 = 34.
  EXPECT_EQ(static_cast<long>(4 + text.find("\n\n") + 2), std::ftell(in));
}

TEST_F(ReadSpool, UsesTheModificationTimeOfTheFile) {
  std::string text = "Newsgroups: nothing.active\n\n";
  std::FILE *in = open(folders::record(text));
  std::unique_ptr<Article> a(readSpool(in, static_cast<long>(text.size()), T, g.active));
  // The first call has moved past the header, so the stream is set back to read the same message
  // again.
  std::fseek(in, 4, SEEK_SET);
  // Neither time nor groups are passed here, so T can only have come from the file itself.
  std::unique_ptr<Article> b(readSpool(in));
  EXPECT_EQ(T + 3 * DAY, a->expires);
  EXPECT_EQ(T, b->expires); // no junk group among the active groups of news
}

TEST_F(ReadSpool, AHeaderWithoutEmptyLineDoesNotReadTheNextMessage) {
  std::string first = "From: a@b (Ann)\nX-Status: R\n";
  std::string second = "Subject: second\nX-Status: D\n\nbody\n";
  std::FILE *in = open(folders::record(first) + folders::record(second));
  std::unique_ptr<Article> a(readSpool(in, static_cast<long>(first.size()), T, g.active));
  EXPECT_STREQ("", a->subject.text());
  EXPECT_EQ('R', a->status);
  // The size given is what stops the read: 28 bytes of the first message end at position 32, right
  // before the next length field. Reading on would have brought in the second message's subject.
  EXPECT_EQ(static_cast<long>(4 + first.size()), std::ftell(in));
}

TEST_F(ReadSpool, LongLinesAreJoined) {
  std::string longSubject = "Subject: " + std::string(10000, 'x') + "\n";
  // A line of exactly 4095 characters and its line feed: the line feed read
  // alone is not the end of the header.
  std::string exact = "X-Pad: " + std::string(4095 - 7, 'p') + "\n";
  std::string text = exact + longSubject + "From: a@b (Ann)\n\nbody\n";
  std::FILE *in = open(folders::record(text));
  std::unique_ptr<Article> a(readSpool(in, static_cast<long>(text.size()), T, g.active));
  // The subject comes in several pieces which have to be joined before the cut to 127 characters.
  // The author after it shows that the pieces were not taken for lines of their own.
  EXPECT_EQ(std::string(127, 'x'), a->subject.text());
  EXPECT_STREQ("Ann", a->author.text());
}

TEST_F(ReadSpool, CarriageReturnsBelongToTheLineEnds) {
  std::string text = "Subject: crlf\r\nReferences: <a@x>\r\nX-Status: R\r\n\r\nX-Status: D\r\n";
  std::FILE *in = open(folders::record(text));
  std::unique_ptr<Article> a(readSpool(in, static_cast<long>(text.size()), T, g.active));
  EXPECT_STREQ("crlf", a->subject.text());
  EXPECT_STREQ("a@x", a->references);
  EXPECT_EQ('R', a->status);
  // A line of only a carriage return and a line feed ends the header, so the position lies behind
  // all four bytes and the status D in the body is not seen.
  EXPECT_EQ(static_cast<long>(4 + text.find("\r\n\r\n") + 4), std::ftell(in));
}

TEST_F(ReadSpool, LastLineWithoutLineFeedAtTheEndOfTheFile) {
  std::string text = "From: a@b (Ann)\nSubject: last";
  std::FILE *in = open(folders::record(text));
  // No size is given, so the end of the file ends the header, and the unfinished last line must
  // still be taken.
  std::unique_ptr<Article> a(readSpool(in));
  EXPECT_STREQ("last", a->subject.text());
}

// readSpoolText makes of bytes in memory the record readSpool makes of the
// same bytes in a file.
TEST_F(ReadSpool, TheTextInMemoryGivesTheSameRecord) {
  // Null becomes a visible text, so null and an empty string differ and a failure can print
  // either.
  auto text = [](const char *s) { return s ? std::string(s) : std::string("(null)"); };
  const std::string longSubject = "Subject: " + std::string(10000, 'x') + "\n";
  const std::string exact = "X-Pad: " + std::string(4095 - 7, 'p') + "\n";
  const char nulBytes[] = "Subject: a\0b\nFrom: c@d\n\n";
  // The length is given explicitly to keep the zero byte inside the subject; built from the bare
  // pointer, the string would end after "a". The - 1 leaves out the literal's own terminator.
  const std::string withNul(nulBytes, sizeof nulBytes - 1);
  const std::string cases[] = {
      "Subject: one\nFrom: a@b (Ann)\n\nSubject: in the body\n",
      "Newsgroups: nothing.active,other\nMessage-ID: <m@x>\nReferences: <a@x> <b@x>\n\n",
      "From: a@b (Ann)\nX-Status: R\n", // no empty line
      "Subject: crlf\r\nReferences: <a@x>\r\nX-Status: R\r\n\r\nX-Status: D\r\n",
      "From: a@b (Ann)\nSubject: last", // no line feed at the end
      "Subject: cr at the end\r",
      "Subject: two\n  folded\nSubject: again\n\r\r\n\nX-Status: D\n",
      exact + longSubject + "From: a@b (Ann)\n\nbody\n",
      exact + "\n" + "From: after the pad\n\n",
      withNul,
      "\n",
      "",
  };
  for (const std::string &c : cases) {
    // Some cases run to more than ten thousand bytes, so only the start is used as the label.
    SCOPED_TRACE(c.substr(0, 80));
    std::FILE *in = open(folders::record(c));
    std::unique_ptr<Article> file(readSpool(in, static_cast<long>(c.size()), T, g.active));
    std::fclose(f);
    // open() stores a new stream in f for every case. Closing the old one avoids piling up open
    // files, and null keeps TearDown from closing the last one twice.
    f = nullptr;
    // Both calls get the same bytes, length, time and groups, so any difference between the
    // records comes from the way the text was read.
    std::unique_ptr<Article> memory(readSpoolText(c.data(), c.size(), T, g.active));
    EXPECT_STREQ(file->subject.text(), memory->subject.text());
    EXPECT_STREQ(file->author.text(), memory->author.text());
    EXPECT_EQ(text(file->messageId), text(memory->messageId));
    EXPECT_EQ(text(file->references), text(memory->references));
    EXPECT_EQ(text(file->newsgroups), text(memory->newsgroups));
    EXPECT_EQ(text(file->to), text(memory->to));
    EXPECT_EQ(file->expires, memory->expires);
    EXPECT_EQ(file->crossPosted, memory->crossPosted);
    EXPECT_EQ(file->status, memory->status);
  }
}

} // namespace
