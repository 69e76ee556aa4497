// Composing mail and news: the generated lines, quoting and addresses, the
// composition file of every entry point line by line (as the editor got it),
// the menus, and queuing through them; with a fixed clock, time zone and
// random seed, and a small editor script.
#include "compose/post.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "classlib/hashstr.h"
#include "compose/home.h"
#include "compose/reply.h"
#include "core/settings.h"
#include "mail/fileio.h"
#include "mail/folder.h"
#include "newsdb/article.h"
#include "newsdb/group.h"
#include "platform/keys.h"
#include "state/usrgroup.h"
#include "support/file_modes.h"
#include "support/parsed_mime.h"
#include "support/recording_screen.h"
#include "ui/keyboard.h"
#include "ui/msgline.h"

#include "mime/compose.h"
#include "mime/mime.h"

namespace {

const std::time_t NOW = 765540000; // Tue, 05 Apr 1994 10:00:00 UTC
// Has the signature of std::time, including the optional store through t, because postClock is set
// to either of the two.
std::time_t fixedClock(std::time_t *t) {
  if (t)
    *t = NOW;
  return NOW;
}

// The C library takes up a changed TZ for local times at tzset, so the two calls belong together.
// A POSIX zone counts west of Greenwich as positive: "EST5" is five hours behind UTC, "IST-5:30"
// five and a half ahead.
void setZone(const char *tz) {
  setenv("TZ", tz, 1);
  tzset();
}

// std::getline drops the line feed, so "a\n\nb\n" gives "a", "", "b", and the final line feed adds
// no empty line. A text with and without its last line feed therefore compares equal; tests that
// care about it compare the whole string.
std::vector<std::string> splitLines(const std::string &text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line))
    lines.push_back(line);
  return lines;
}

std::string written(void (*put)(std::FILE *)) {
  char *buf = nullptr;
  std::size_t size = 0;
  // The stream allocates buf itself and sets buf and size when it is flushed or closed. That is
  // why the text is copied after fclose, and why buf is released with free.
  std::FILE *out = open_memstream(&buf, &size);
  put(out);
  std::fclose(out);
  std::string text(buf, size);
  std::free(buf);
  return text;
}

// SetUp and stamp() both seed with this value, so the first random number drawn after either of
// them is the same.
const char SEED = 7;

// The number of length-prefixed messages in bytes.
unsigned countMessages(const std::string &bytes) {
  unsigned n = 0;
  std::size_t p = 0;
  // Fewer than four bytes left over at the end are not counted. Two messages of 2 bytes each take
  // p from 0 to 6 to 12, which gives 2; a last length that points past the end still counts as a
  // message.
  while (p + 4 <= bytes.size()) {
    std::uint32_t len = 0;
    // The length has its least significant byte first, so the loop starts at the highest one: the
    // bytes 5, 1, 0, 0 give 1 * 256 + 5 = 261.
    for (int i = 3; i >= 0; i--)
      len = len << 8 | static_cast<unsigned char>(bytes[p + i]);
    p += 4 + len;
    n++;
  }
  return n;
}

// A message of the inbox and an article of a group, both answered below.
const std::string LETTER = "From: Ann Other <ann@example.org>\n"
                           "To: jdoe@pelk.example\n"
                           "Cc: team@example.org\n"
                           "Subject: Re: lunch\n"
                           "Date: Mon, 04 Apr 1994 09:00:00 +0000\n"
                           "Message-ID: <m1@example.org>\n"
                           "\n"
                           "Shall we meet?\n"
                           "At noon.\n";

// The text passed as extra has to be whole header lines, each with its line feed, because the line
// feed put after it is the empty line that ends the header. With an empty extra that line follows
// References directly.
std::string article(const std::string &extra,
                    const std::string &from = "ann@example.org (Ann Other)") {
  return "From: " + from +
         "\n"
         "Newsgroups: comp.test,comp.misc\n"
         "Subject: plan\n"
         "Message-ID: <n1@example.org>\n"
         "References: <r0@example.org>\n" +
         extra + "\nPlan text.\n";
}

// Runs the composing functions against fixed surroundings: clock, zone, random seed, user and
// editor script. A test first makes an article current with inboxMessage, newsArticle or
// queuedMessage, then pushes the keys for the forms and the menu, then calls the entry point,
// since the keys must be waiting when it reads them. Afterwards handed() shows what the editor was
// given and queued() what was stored for sending.
class Compose : public ReplyHome {
protected:
  void SetUp() override {
    // The base goes first: it makes the directories and aims the user at them before the settings
    // of this fixture are added.
    ReplyHome::SetUp();
    const char *tz = std::getenv("TZ");
    hadTz = tz != nullptr;
    // Copied, because the pointer from getenv need not stay valid once setZone changes the
    // variable.
    if (tz)
      oldTz = tz;
    setZone("UTC0");
    postClock = fixedClock;
    std::srand(SEED);
    replaceText(user.userName, "jdoe");
    replaceText(user.hostName, "pelk.example");
    replaceText(user.fullName, "John Doe");
    // The environment must name the source directory, as the editor script is found through it.
    // Without it the assertion ends SetUp, the test body is skipped and TearDown still runs.
    const char *src = std::getenv("PELK_SOURCE_DIR");
    ASSERT_NE(nullptr, src);
    std::string editor = std::string("sh ") + src + "/tests/compose/edit.sh";
    replaceText(user.editor, editor.c_str());
    // The script gets its file names through the environment: handed() reads the first one, and
    // the tests of the program runs read the log.
    setenv("PELK_EDIT_COPY", home.file("handed").c_str(), 1);
    setenv("PELK_EDIT_LOG", home.file("editlog").c_str(), 1);
    // Without this variable the script adds the line "Edited.", which many expected texts below
    // count on; a value left over from the caller's environment would change them.
    unsetenv("PELK_EDIT_LINE");
    replaceText(news.articleDir, home.file("articles").c_str());
    ASSERT_EQ(0, mkdir(news.articleDir, 0777));
  }

  void TearDown() override {
    // These globals point into members of the fixture, which are destroyed after TearDown, so they
    // are cleared while the members still exist.
    curArticle = nullptr;
    curGroup = nullptr;
    curFolder = nullptr;
    postClock = std::time;
    // A zone that was not set is removed again rather than set to an empty text, since the two are
    // different states for the C library.
    if (hadTz)
      setZone(oldTz.c_str());
    else {
      unsetenv("TZ");
      tzset();
    }
    char **fields[] = {&user.userName,     &user.hostName, &user.fullName,  &user.editor,
                       &user.cc,           &user.bcc,      &user.signature, &user.spell,
                       &user.organization, &user.replyTo,  &news.articleDir};
    for (char **f : fields)
      replaceText(*f, nullptr);
    unsetenv("PELK_EDIT_COPY");
    unsetenv("PELK_EDIT_LOG");
    unsetenv("PELK_EDIT_LINE");
    // Last, in the reverse order of SetUp; it releases the paths and resets the reply run that the
    // base prepared.
    ReplyHome::TearDown();
  }

  // The Date and Message-ID lines of a composition made at NOW by jdoe, the
  // random number being the next one after SEED (which this resets): the
  // time, the user name's hash and the random number as six-bit digits.
  std::vector<std::string> stamp() const {
    // Seeding again makes the next random number the first one after SEED, whether the message was
    // written before this call or is written after it. So the order in which a check evaluates its
    // two sides does not matter, and a loop that calls stamp() in each round starts each round
    // alike.
    std::srand(SEED);
    return {"Date: Tue, 05 Apr 1994 10:00:00 +0000", "Message-ID: <WQJej84sxK$t058pk@pelk.example>"};
  }

  // Lines with the stamp put in where "@STAMP" stands.
  std::vector<std::string> withStamp(const std::vector<std::string> &lines) const {
    // One "@STAMP" becomes two lines, Date and Message-ID, so positions counted in the editor's
    // file are one higher behind it than in the list given here.
    std::vector<std::string> out;
    for (const std::string &l : lines) {
      if (l != "@STAMP") {
        out.push_back(l);
        continue;
      }
      for (const std::string &s : stamp())
        out.push_back(s);
    }
    return out;
  }

  // The composition file as the editor got it.
  std::vector<std::string> handed() const { return splitLines(read(home.file("handed"))); }

  // curArticle is a message of the inbox.
  void inboxMessage(const std::string &text, const char *subject, const char *author,
                    const char *id) {
    // The inbox holds this one message, replacing what an earlier call wrote. A set curFolder with
    // a null curGroup is what marks the current article as mail; newsArticle sets them the other
    // way round.
    home.write("mail/INBOX", folders::record(text));
    inbox.reset(new Folder(user.mailDir, "INBOX"));
    curFolder = inbox.get();
    curGroup = nullptr;
    setRecord(subject, author, id);
  }

  // curArticle is an article of comp.test.
  void newsArticle(const std::string &text, const char *subject, const char *author,
                   const char *id) {
    setRecord(subject, author, id);
    // The article file is named after the day of expiry: 788918400 / 86400 = 9131. Changing one of
    // the two numbers means changing the other, or the text is not found.
    record.expires = 788918400; // day file 9131
    home.write("articles/9131", folders::record(text));
    curGroup = &userGroup;
    curFolder = nullptr;
  }

  void setRecord(const char *subject, const char *author, const char *id) {
    // The message is the first record of its file, hence offset 0. Subject and author come from
    // the arguments and not from the text, so a test can make them differ from the header lines.
    record.offset = 0;
    record.subject = Header(subject);
    record.author = Header(author);
    // The id is given without angle brackets, which the composing code adds. A null pointer stands
    // for an article that has no Message-ID.
    replaceText(record.messageId, id);
    curArticle = &record;
  }

  // curArticle is the one message queued in the reply file "mail", which
  // holds text.
  void queuedMessage(const std::string &text) {
    // The base fixture sets the path of the reply directory but does not create it, so the replies
    // are opened before a file is written there.
    openReplies();
    home.write("replies/mail", folders::record(text));
    replyMail.reset(new ReplyFolder(user.replyDir, "mail"));
    curFolder = replyMail.get();
    curGroup = nullptr;
    setRecord("s", "a", nullptr);
  }

  // The messages queued in the working file kind.
  std::string queued(const char *kind) const { return read(replyPath(kind)); }

  // Tells a TZ that was not set from one that was set to an empty text; oldTz alone could not.
  bool hadTz = false;
  std::string oldTz;
  // The one object curArticle points to. Each setRecord overwrites it, so a test has one current
  // article at a time.
  Article record;
  std::unique_ptr<Folder> inbox;
  std::unique_ptr<Folder> replyMail;
  // Declared before userGroup, which is built from it: members are initialized in the order of
  // their declaration.
  Group group{"comp.test", "ct", 14, 30};
  UserGroup userGroup{group, 1, 10};
};

} // namespace

// Runs without the fixture, so it saves and restores TZ itself.
TEST(DateLine, ZoneOffsets) {
  const char *old = std::getenv("TZ");
  std::string kept = old ? old : "";
  // NST3:30 checks the sign with a part of an hour: the result is -0330, with hours and minutes
  // both counted away from zero. The CET case gives its own summer time rule, and 5 April lies
  // after the last Sunday of March, so the offset is +0200 and not +0100. The last two cases are
  // the epoch and the final second of 2001.
  struct Case {
    const char *tz;
    std::time_t t;
    const char *line;
  } cases[] = {
      {"UTC0", NOW, "Date: Tue, 05 Apr 1994 10:00:00 +0000\n"},
      {"EST5", NOW, "Date: Tue, 05 Apr 1994 05:00:00 -0500\n"},
      {"IST-5:30", NOW, "Date: Tue, 05 Apr 1994 15:30:00 +0530\n"},
      {"NST3:30", NOW, "Date: Tue, 05 Apr 1994 06:30:00 -0330\n"},
      {"CET-1CEST,M3.5.0,M10.5.0/3", NOW, "Date: Tue, 05 Apr 1994 12:00:00 +0200\n"},
      {"UTC0", 0, "Date: Thu, 01 Jan 1970 00:00:00 +0000\n"},
      {"UTC0", 1009843199, "Date: Mon, 31 Dec 2001 23:59:59 +0000\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.tz);
    setZone(c.tz);
    EXPECT_EQ(c.line, dateLine(c.t));
  }
  if (old)
    setZone(kept.c_str());
  else {
    unsetenv("TZ");
    tzset();
  }
}

// The three bytes form one 24-bit number with the first byte lowest, written as four digits from
// the lowest up: 0-9, A-Z for 10 to 35, a-z for 36 to 61, then - and $. For 0x41, 0x42, 0x43 the
// number is 0x434241; its six-bit groups are 1, 9, 52 and 16, which gives "19qG".
TEST(Encode, SixBitDigitsLeastSignificantFirst) {
  struct Case {
    unsigned char bytes[3];
    const char *text;
  } cases[] = {
      {{0, 0, 0}, "0000"},          {{1, 0, 0}, "1000"},          {{10, 0, 0}, "A000"},
      {{36, 0, 0}, "a000"},         {{62, 0, 0}, "-000"},         {{63, 0, 0}, "$000"},
      {{64, 0, 0}, "0100"},         {{0xFF, 0xFF, 0xFF}, "$$$$"}, {{0, 0, 0x80}, "000W"},
      {{0x41, 0x42, 0x43}, "19qG"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    char *buf = nullptr;
    std::size_t size = 0;
    std::FILE *out = open_memstream(&buf, &size);
    // The result is written without a terminator or line feed, so the comparison uses the size of
    // the stream's buffer.
    encode(out, c.bytes);
    std::fclose(out);
    EXPECT_EQ(c.text, std::string(buf, size));
    std::free(buf);
  }
}

TEST_F(Compose, MessageIdLinesWithTheSettings) {
  // With neither an organization nor a reply address set, the Date and Message-ID lines stand
  // alone.
  EXPECT_EQ(withStamp({"@STAMP"}), splitLines(written(putMessageID)));
  replaceText(user.organization, "Pelk Users");
  replaceText(user.replyTo, "jd@list.example");
  // Takes the expected lines and also rewinds the random numbers, which the call above has
  // advanced. The optional lines belong between Date and Message-ID, so s[0] and s[1] are placed
  // separately.
  std::vector<std::string> s = stamp();
  EXPECT_EQ((std::vector<std::string>{s[0], "Organization: Pelk Users", "Reply-To: jd@list.example",
                                      s[1]}),
            splitLines(written(putMessageID)));
}

TEST_F(Compose, TwoMessagesOfOneSecondShareTheirFirstNineCharacters) {
  // The clock and the user are the same for both calls, so the second random number is what sets
  // the two ids apart.
  std::string a = splitLines(written(putMessageID))[1];
  std::string b = splitLines(written(putMessageID))[1];
  // The id begins at position 13. Its characters 0 to 8 are equal in both messages, 9 to 11 may
  // differ, and from 12 on the text is fixed again.
  const std::size_t start = std::string("Message-ID: <").size();
  EXPECT_EQ(a.substr(0, start + 9), b.substr(0, start + 9));
  EXPECT_NE(a, b);
  EXPECT_EQ(a.substr(start + 12), "058pk@pelk.example>");
}

TEST_F(Compose, GetHeaderValues) {
  const std::string text = "Subject: first\n"
                           "Subject: second\n"
                           "References: <a@x>\n"
                           "\t<b@x>\n"
                           " <c@x>\n"
                           "Cc:\n"
                           "Empty: \n"
                           "To: after\n"
                           "\n"
                           "Body: not a header\n";
  // Four bytes stand before the header, as a length does before a message in a folder file, so the
  // values are found only if getHeader starts at the offset it is given.
  std::string path = home.write("msg", "JUNK" + text);
  std::FILE *in = std::fopen(path.c_str(), "rb");
  ASSERT_NE(nullptr, in);
  // Of two equal names the first counts, in upper or lower case, and a folded value keeps its line
  // feeds and leading white space. "Cc:" with nothing after the colon counts as no header, while
  // "Empty: " has an empty value. "Sub" must not match Subject, and "Body" lies behind the empty
  // line that ends the header.
  struct Case {
    const char *name;
    const char *value; // null: none
  } cases[] = {
      {"Subject", "first"}, {"subject", "first"}, {"References", "<a@x>\n\t<b@x>\n <c@x>"},
      {"Cc", nullptr},      {"Empty", ""},        {"To", "after"},
      {"Body", nullptr},    {"Sub", nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    char *v = getHeader(in, 4, c.name);
    if (c.value) {
      ASSERT_NE(nullptr, v);
      EXPECT_STREQ(c.value, v);
    } else {
      EXPECT_EQ(nullptr, v);
    }
    // The caller owns the value, which comes from new[]; deleting the null of a missing header is
    // harmless.
    delete[] v;
  }
  // A header without its empty line ends with the message's length.
  char *v = getHeader(in, 4, "To", 30);
  // The two Subject lines take 15 + 16 = 31 bytes, so a length of 30 ends before To is reached.
  EXPECT_EQ(nullptr, v);
  delete[] v;
  std::fclose(in);
}

TEST_F(Compose, CopyBodySkipsTheHeaderAndPrefixesEachLine) {
  // A second record follows directly, so a copy that ran past the length would show its text.
  const std::string next = folders::record("To: x\n\nnext message\n");
  std::string path = home.write("msg", "A: b\nC: d\n\none\n\ntwo\n" + next);
  std::FILE *in = std::fopen(path.c_str(), "rb");
  ASSERT_NE(nullptr, in);
  struct Case {
    const char *prefix;
    const char *out;
  } cases[] = {{"> ", "> one\n> \n> two\n"}, {nullptr, "one\n\ntwo\n"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.prefix ? c.prefix : "none");
    char *buf = nullptr;
    std::size_t size = 0;
    std::FILE *out = open_memstream(&buf, &size);
    // The body is copied twice from the same stream, so it is rewound for each case.
    std::fseek(in, 0, SEEK_SET);
    // The message is 20 bytes long: 10 of header lines, 1 for the empty line, and 4 + 1 + 4 for
    // the body. The prefix goes before the empty body line too, giving "> " with its blank.
    copyBody(in, 20, out, c.prefix);
    std::fclose(out);
    EXPECT_EQ(c.out, std::string(buf, size));
    std::free(buf);
  }
  std::fclose(in);
}

// Each address is added with a blank before it. Text in parentheses is dropped, and an address in
// angle brackets replaces the name around it, even when the closing bracket is missing. A comma
// starts the next address, so "a@x, " ends in the blank of an address that never came. A value
// without an address leaves dst as it was.
TEST(AddAddresses, AddressesOfFromAndReplyToValues) {
  struct Case {
    const char *value, *out;
  } cases[] = {
      {"ann@example.org (Ann Other)", " ann@example.org"},
      {"Ann Other <ann@example.org>", " ann@example.org"},
      {"\"Ann\" <ann@example.org> (work)", " ann@example.org"},
      {"<open@example.org", " open@example.org"},
      {"a@x, b@y", " a@x b@y"},
      {"a@x,b@y", " a@x b@y"},
      {"(Ann) a@x", " a@x"},
      {"a@x, ", " a@x "},
      {"(nobody)", ""},
      {"", ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.value);
    std::string dst = "To:";
    addAddresses(dst, c.value);
    EXPECT_EQ(std::string("To:") + c.out, dst);
  }
}

TEST_F(Compose, ReferencesKeepOnlyTheFirstWhenTooLong) {
  const std::string id = "123456789@ab"; // 12 characters
  setRecord("s", "a", id.c_str());
  // Builds a list of exactly the wanted length: 9 characters for the first id, then 6 for each
  // further one, cut at the end. For 228 that is 9 + 37 * 6 = 231 cut by 3. The last id may be
  // left open, as just the length and the first id matter here.
  auto refs = [](std::size_t length) {
    std::string r = "<first@x>";
    while (r.size() < length)
      r += " <m@x>";
    r.resize(length, 'x');
    return r;
  };
  // The article's own id has 12 characters. With 228 characters of references the sum is 240 and
  // all are kept; with 229 it is 241 and the list shrinks to its first id. The long case runs
  // first and the two around the limit follow.
  struct Case {
    std::size_t length;
    bool all;
  } cases[] = {{230, false}, {228, true}, {229, false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.length);
    std::string r = refs(c.length);
    char *buf = nullptr;
    std::size_t size = 0;
    std::FILE *out = open_memstream(&buf, &size);
    putReferences(out, r.c_str());
    std::fclose(out);
    EXPECT_EQ("References: " + (c.all ? r : std::string("<first@x>")) + " <" + id + ">\n",
              std::string(buf, size));
    std::free(buf);
  }
  // Without earlier references the line holds the answered article's own id alone, with no blank
  // left over.
  std::string none = written([](std::FILE *f) { putReferences(f, nullptr); });
  EXPECT_EQ("References: <" + id + ">\n", none);
}

TEST_F(Compose, NewMailIsComposedEditedAndQueued) {
  home.write("pelk/sig", "-- \nJohn\n");
  replaceText(user.signature, home.file("pelk/sig").c_str());
  // The keys answer the form in order: the recipient, Enter, the subject, Enter. The editor script
  // then runs without keys, and 's' picks Send in the menu.
  screen.terminal.pushText("friend@example.org");
  screen.terminal.pushKeys({KB_ENTER});
  screen.terminal.pushText("lunch");
  screen.terminal.pushKeys({KB_ENTER, 's'});
  ASSERT_EQ(1, mailOriginal());
  EXPECT_EQ(home.file("pelk/letter"), letterPath);
  EXPECT_EQ(
      withStamp({"To: friend@example.org", "Cc: ", "Bcc: ", "From: jdoe@pelk.example (John Doe)",
                 "Subject: lunch", "@STAMP", "", "", "-- ", "John"}),
      handed());
  // The queued text differs from the editor's in three ways: the empty Cc and Bcc lines are gone,
  // a Lines header is added, and the script's line stands at the end. Lines: 4 counts the empty
  // body line, the two of the signature and "Edited.".
  std::vector<std::string> s = stamp();
  EXPECT_EQ(folders::record("To: friend@example.org\nFrom: jdoe@pelk.example (John Doe)\n"
                            "Subject: lunch\n" +
                            s[0] + "\n" + s[1] + "\nLines: 4\n\n\n-- \nJohn\nEdited.\n"),
            queued("mail"));
  // No key may be left over; one would mean that a question was not asked.
  EXPECT_EQ(0u, screen.terminal.keysLeft());
}

TEST_F(Compose, NewMailFormCases) {
  // An empty To does not stop the form at once: the subject is still asked for, and then the
  // function answers 0 without calling the editor. Leaving the menu by Esc or Abort also answers
  // 0, but after the editor has run.
  struct Case {
    const char *name;
    std::vector<int> keys;
    int result;
    bool edited;
  } cases[] = {
      {"Esc in the form", {KB_ESC}, 0, false},
      {"empty To", {KB_ENTER, 'x', KB_ENTER}, 0, false},
      {"Esc in the menu", {'a', KB_ENTER, KB_ENTER, KB_ESC}, 0, true},
      {"Abort", {'a', KB_ENTER, KB_ENTER, 'a'}, 0, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Removed before each case, so that the file's existence tells whether this case called the
    // editor.
    std::remove(home.file("handed").c_str());
    for (int k : c.keys)
      screen.terminal.pushKey(k);
    EXPECT_EQ(c.result, mailOriginal());
    EXPECT_EQ(c.edited, exists(home.file("handed")));
    EXPECT_FALSE(exists(replyPath("mail")));
    EXPECT_EQ(0u, screen.terminal.keysLeft());
  }
  // An empty subject is "(none)"; the composition stays after Esc.
  EXPECT_EQ("Subject: (none)", handed()[4]);
  EXPECT_EQ("Edited.", splitLines(read(letterPath)).back());
}

TEST_F(Compose, MenuEditAndSpellingRunTheirPrograms) {
  std::string spell = std::string(user.editor) + " %f"; // the same script, noting its run
  // In the spelling command %f marks the place of the file name; the editor command has no such
  // mark and gets the name added at its end.
  replaceText(user.spell, spell.c_str());
  screen.terminal.pushText("a");
  // After the form the keys choose Edit, spelling and Send, so the script runs three times: once
  // before the menu opens and twice from it.
  screen.terminal.pushKeys({KB_ENTER, KB_ENTER, 'e', 'c', 's'});
  ASSERT_EQ(1, mailOriginal());
  char cwd[PATH_BUFFER_SIZE];
  ASSERT_NE(nullptr, getcwd(cwd, sizeof cwd));
  const std::string arg = "arg=" + home.file("pelk/letter");
  // Each run logs two lines, its directory and its argument. The editor runs in the program's own
  // directory, the spelling program in the user's home.
  EXPECT_EQ((std::vector<std::string>{"cwd=" + std::string(cwd), arg, "cwd=" + std::string(cwd),
                                      arg, "cwd=" + home.path(), arg}),
            splitLines(read(home.file("editlog"))));
  std::string q = queued("mail");
  // Three runs added three lines, and with the empty body line that makes 4.
  EXPECT_NE(std::string::npos, q.find("\nLines: 4\n\n\nEdited.\nEdited.\nEdited.\n"));
}

TEST_F(Compose, EditorAndSpellingGetAPathWithBlanksQuotesAndDollarsAsOneArgument) {
  // The name holds blanks, both kinds of quotes and a $HOME that the shell would expand if the
  // path were not quoted for it. The log must show it unchanged and as one argument.
  const std::string odd = home.file("my home 'q' \"$HOME\"");
  ASSERT_EQ(0, mkdir(odd.c_str(), 0777));
  ASSERT_EQ(0, mkdir((odd + "/pelk").c_str(), 0777));
  // homeDir takes the pointer and no copy, so odd has to live as long as the calls that use it.
  user.homeDir = odd.c_str();
  replaceText(user.pelkDir, (odd + "/pelk").c_str());
  std::string spell = std::string(user.editor) + " %f";
  replaceText(user.spell, spell.c_str());
  screen.terminal.pushText("a");
  screen.terminal.pushKeys({KB_ENTER, KB_ENTER, 'c', 's'});
  ASSERT_EQ(1, mailOriginal());
  char cwd[PATH_BUFFER_SIZE];
  ASSERT_NE(nullptr, getcwd(cwd, sizeof cwd));
  const std::string arg = "arg=" + odd + "/pelk/letter";
  // Two runs: the editor in the program's directory, then the spelling program in the oddly named
  // home.
  EXPECT_EQ((std::vector<std::string>{"cwd=" + std::string(cwd), arg, "cwd=" + odd, arg}),
            splitLines(read(home.file("editlog"))));
  EXPECT_NE(std::string::npos, queued("mail").find("\nLines: 3\n\n\nEdited.\nEdited.\n"));
}

TEST_F(Compose, MailReplyToAFolderMessage) {
  replaceText(user.cc, "me@pelk.example");
  home.write("pelk/sig", "-- \nJohn\n");
  replaceText(user.signature, home.file("pelk/sig").c_str());
  // The record's subject is "lunch" although the header line says "Re: lunch"; the reply is built
  // from the record and puts one "Re: " before it.
  inboxMessage(LETTER, "lunch", "Ann Other", "m1@example.org");
  screen.terminal.pushKeys({'s'});
  // The argument 1 asks for the original to be quoted; tests that pass 0 get an empty body line in
  // its place.
  ASSERT_EQ(1, mailReply(1));
  // The user's own Cc comes first and the original's is added after a comma. A reply to mail has
  // no "In article" line before the quoted text, unlike the reply to a news article in the next
  // test.
  EXPECT_EQ(withStamp({"To: ann@example.org", "Cc: me@pelk.example, team@example.org",
                       "Bcc: ", "From: jdoe@pelk.example (John Doe)", "Subject: Re: lunch",
                       "@STAMP", "In-Reply-To: <m1@example.org>", "", "> Shall we meet?",
                       "> At noon.", "", "-- ", "John"}),
            handed());
  // The count of 6 takes in two quoted lines, an empty one, the signature's two and the editor's
  // one.
  EXPECT_NE(std::string::npos, queued("mail").find("In-Reply-To: <m1@example.org>\n"
                                                   "Lines: 6\n\n> Shall we meet?\n"));
}

TEST_F(Compose, MailReplyToANewsArticleCarriesNewsgroupsAndReferences) {
  // The same function as for mail, but with a group current and no folder. This adds the
  // Newsgroups line, the References ending in the article's own id, and the line that introduces
  // the quotation.
  newsArticle(article(""), "plan", "Ann Other", "n1@example.org");
  screen.terminal.pushKeys({KB_ESC});
  EXPECT_EQ(0, mailReply(1));
  EXPECT_EQ(
      withStamp({"To: ann@example.org", "Cc: ", "Bcc: ", "From: jdoe@pelk.example (John Doe)",
                 "Subject: Re: plan", "Newsgroups: comp.test,comp.misc", "@STAMP",
                 "References: <r0@example.org> <n1@example.org>", "In-Reply-To: <n1@example.org>",
                 "", "In article <n1@example.org>, you wrote:", "> Plan text.", ""}),
      handed());
  EXPECT_FALSE(exists(replyPath("mail"))); // Esc queues nothing
}

TEST_F(Compose, ReplyToLines) {
  // Reply-To wins over From wherever it stands in the header. When no address can be found the To
  // line is still written, with an empty value for the user to fill in.
  struct Case {
    const char *header;
    const char *to;
  } cases[] = {
      {"From: ann@example.org (Ann Other)\n", "To: ann@example.org"},
      {"From: Ann <ann@example.org>\nReply-To: list@example.org\n", "To: list@example.org"},
      {"Reply-To: Team (the list) <team@example.org>\nFrom: ann@example.org\n",
       "To: team@example.org"},
      {"From: (nobody)\n", "To: "},
      {"Subject: no sender\n", "To: "},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.header);
    inboxMessage(std::string(c.header) + "\nbody\n", "s", "a", "id@x");
    screen.terminal.pushKeys({KB_ESC});
    // The result is ignored: Esc closes the menu, and the file the editor got is all that is
    // checked.
    mailReply(0);
    EXPECT_EQ(c.to, handed()[0]);
  }
}

TEST_F(Compose, FollowUpToAnArticle) {
  newsArticle(article("Distribution: world\n"), "plan", "Ann Other", "n1@example.org");
  screen.terminal.pushKeys({'s'});
  ASSERT_EQ(1, postFollowup(1));
  EXPECT_EQ(home.file("pelk/article"), articlePath);
  // Empty lines for Summary, Keywords, Followup-To and Expires are offered to the editor, while
  // Distribution is taken from the article.
  EXPECT_EQ(withStamp({"From: jdoe@pelk.example (John Doe)", "Newsgroups: comp.test,comp.misc",
                       "Subject: Re: plan",
                       "Summary: ", "Keywords: ", "Followup-To: ", "Distribution: world",
                       "Expires: ", "@STAMP", "References: <r0@example.org> <n1@example.org>", "",
                       "In article <n1@example.org>, Ann Other wrote:", "> Plan text.", ""}),
            handed());
  std::string q = queued("news");
  // The filled Distribution line is queued, the empty Summary line is dropped, and nothing goes to
  // the mail queue.
  EXPECT_NE(std::string::npos, q.find("\nDistribution: world\n"));
  EXPECT_EQ(std::string::npos, q.find("Summary"));
  EXPECT_FALSE(exists(replyPath("mail")));
}

TEST_F(Compose, FollowUpToCases) {
  // A Followup-To with groups replaces the article's Newsgroups, and an empty one is treated as
  // missing. "Poster", in any letter case, asks for an answer by mail, so the call turns into a
  // mail reply.
  struct Case {
    const char *extra;
    const char *newsgroups; // null: became a mail reply
  } cases[] = {
      {"Followup-To: comp.other\n", "Newsgroups: comp.other"},
      {"Followup-To: \n", "Newsgroups: comp.test,comp.misc"},
      {"Followup-To: Poster\n", nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.extra);
    newsArticle(article(c.extra), "plan", "Ann Other", "n1@example.org");
    // Both composition files are removed, so the one that exists afterwards tells which way the
    // call went.
    std::remove(home.file("pelk/article").c_str());
    std::remove(home.file("pelk/letter").c_str());
    screen.terminal.pushKeys({KB_ESC});
    postFollowup(0);
    if (c.newsgroups) {
      EXPECT_EQ(c.newsgroups, handed()[1]);
      EXPECT_FALSE(exists(home.file("pelk/letter")));
    } else {
      EXPECT_EQ("To: ann@example.org", handed()[0]);
      EXPECT_FALSE(exists(home.file("pelk/article")));
    }
  }
}

TEST_F(Compose, CancelOwnArticleInOtherCase) {
  // The address is written JDoe while the user is jdoe: the user name is compared without regard
  // to case.
  newsArticle(article("Distribution: local\n", "JDoe@pelk.example (John Doe)"), "plan", "John Doe",
              "n1@example.org");
  // Cancelling asks one question and opens no menu; 'y' queues the control message straight away.
  screen.terminal.pushKeys({'y'});
  cancelArticle();
  EXPECT_FALSE(exists(home.file("handed"))); // no editor
  std::vector<std::string> s = stamp();
  EXPECT_EQ(folders::record("From: jdoe@pelk.example (John Doe)\n"
                            "Newsgroups: comp.test,comp.misc\nSubject: cancel\n"
                            "Control: cancel <n1@example.org>\nDistribution: local\n" +
                            s[0] + "\n" + s[1] +
                            "\nLines: 1\n\n<n1@example.org> cancelled from pelk\n"),
            queued("news"));

  // Any message queued by this second call would raise the count to 2.
  screen.terminal.pushKeys({'n'});
  cancelArticle();
  EXPECT_EQ(1u, countMessages(queued("news")));
}

TEST_F(Compose, CancelAndSupersedeRefuseSomeoneElsesArticle) {
  // Both functions share the check of the sender and differ in the message, so one loop covers
  // them.
  struct Case {
    void (*run)();
    const char *message;
  } cases[] = {
      {cancelArticle, "You cannot cancel someone else's article."},
      {supersedeArticle, "You cannot supersede someone else's article."},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.message);
    // Another user's name begins with "jdoe" only when the name goes on
    // after it.
    for (const char *from : {"ann@example.org (Ann)", "xjdoe@pelk.example", "jdoex@pelk.example",
                             "JDoe.Smith@pelk.example (J. Smith)", "jdoe-2@pelk.example"}) {
      newsArticle(article("", from), "plan", "Ann", "n1@example.org");
      // The one key closes the error window; nothing is asked before the refusal.
      screen.terminal.pushKeys({KB_ENTER});
      c.run();
      EXPECT_EQ(c.message, errorShown());
      EXPECT_FALSE(exists(home.file("pelk/article")));
    }
  }
}

TEST_F(Compose, ACancelOfAnArticleWithoutAMessageIdSaysWhy) {
  // The article is the user's own, so the missing id is the sole reason to refuse. The cast gives
  // both list elements the same type, which the loop needs.
  for (const char *id : {static_cast<const char *>(nullptr), ""}) {
    SCOPED_TRACE(id ? "empty" : "none");
    newsArticle(article("", "jdoe@pelk.example (John Doe)"), "plan", "John Doe", id);
    screen.terminal.pushKeys({KB_ENTER});
    cancelArticle();
    EXPECT_EQ("This article has no Message-ID: it cannot be cancelled.", errorShown());
    // The single Enter closed the window, which shows that no question about cancelling came
    // first.
    EXPECT_EQ(0u, screen.terminal.keysLeft());
    EXPECT_FALSE(exists(home.file("pelk/article")));
    EXPECT_FALSE(exists(replyPath("news")));
  }
}

TEST_F(Compose, SupersedeOwnArticle) {
  home.write("pelk/sig", "-- \nJohn\n");
  replaceText(user.signature, home.file("pelk/sig").c_str());
  newsArticle(article("", "jdoe@pelk.example (John Doe)"), "plan", "John Doe", "n1@example.org");
  screen.terminal.pushKeys({'s'});
  supersedeArticle();
  // A superseding article is a new one, not an answer: the subject gets no "Re: ", References
  // keeps the old list without the article's own id, which goes into Supersedes, and the old text
  // is not quoted.
  EXPECT_EQ(withStamp({"From: jdoe@pelk.example (John Doe)", "Newsgroups: comp.test,comp.misc",
                       "Subject: plan", "Summary: ", "Keywords: ", "Expires: ", "Followup-To: ",
                       "Distribution: ", "@STAMP", "References: <r0@example.org>",
                       "Supersedes: <n1@example.org>", "", "", "-- ", "John"}),
            handed());
  // Lines: 4 is the empty body line, the two of the signature and the editor's line.
  EXPECT_NE(std::string::npos, queued("news").find("Supersedes: <n1@example.org>\nLines: 4\n"));
}

TEST_F(Compose, NewArticleInAGroup) {
  struct Case {
    const char *typed;
    const char *subject;
  } cases[] = {{"hello", "Subject: hello"}, {"", "Subject: (none)"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.subject);
    screen.terminal.pushText(c.typed);
    // Enter ends the subject form, and Esc then leaves the menu.
    screen.terminal.pushKeys({KB_ENTER, KB_ESC});
    EXPECT_EQ(1, postOriginal(group)); // the news menu always answers 1
    // Besides giving the expected lines, withStamp seeds again, so the second round gets the same
    // Message-ID as the first.
    EXPECT_EQ(withStamp({"From: jdoe@pelk.example (John Doe)", "Newsgroups: comp.test", c.subject,
                         "Summary: ", "Keywords: ", "Followup-To: ", "Distribution: ", "Expires: ",
                         "@STAMP", "", ""}),
              handed());
  }
  // Esc is read by the subject form this time, before a composition exists, which is the case that
  // answers 0.
  screen.terminal.pushKeys({KB_ESC});
  EXPECT_EQ(0, postOriginal(group));
  EXPECT_FALSE(exists(replyPath("news")));
}

TEST_F(Compose, ForwardAMessage) {
  replaceText(user.bcc, "archive@pelk.example");
  inboxMessage(LETTER, "lunch", "Ann Other", "m1@example.org");
  screen.terminal.pushText("bob@example.org");
  // The recipient is the one thing asked for, as the subject is made from the forwarded message's;
  // 's' then sends.
  screen.terminal.pushKeys({KB_ENTER, 's'});
  ASSERT_EQ(1, mailForward());
  // The forwarded header lines come in a fixed order, Date, From, To, Cc, Subject, and not in the
  // order of the letter, where Date is last. The Message-ID is left out.
  EXPECT_EQ(withStamp({"To: bob@example.org", "Cc: ", "Bcc: archive@pelk.example",
                       "Subject: Re: lunch (fwd)", "From: jdoe@pelk.example (John Doe)", "@STAMP",
                       "", "Forwarded message:", "> Date: Mon, 04 Apr 1994 09:00:00 +0000",
                       "> From: Ann Other <ann@example.org>", "> To: jdoe@pelk.example",
                       "> Cc: team@example.org", "> Subject: Re: lunch", "> ", "> Shall we meet?",
                       "> At noon."}),
            handed());
  EXPECT_NE(std::string::npos, queued("mail").find("\nBcc: archive@pelk.example\n"));

  // A news article: its Newsgroups line, no To or Cc, no subject.
  newsArticle("From: a@x\nNewsgroups: comp.test\n\nt\n", "s", "a", "n@x");
  screen.terminal.pushText("bob@example.org");
  screen.terminal.pushKeys({KB_ENTER, KB_ESC});
  mailForward();
  // The first eight lines are To, Cc, Bcc, Subject, From, Date, Message-ID and the empty line, so
  // Subject is h[3] and the forwarded block starts at 8. Header lines the article lacks are left
  // out of it, except for the subject, which becomes "(none)".
  std::vector<std::string> h = handed();
  EXPECT_EQ("Subject: (none) (fwd)", h[3]);
  EXPECT_EQ((std::vector<std::string>{"Forwarded message:", "> Newsgroups: comp.test",
                                      "> From: a@x", "> Subject: (none)", "> ", "> t"}),
            std::vector<std::string>(h.begin() + 8, h.end()));
}

TEST_F(Compose, ReEditingAQueuedReplyQueuesTheNewVersion) {
  const std::string text = "To: a@x\nSubject: s\nLines: 1\n\nfirst\n";
  queuedMessage(text);
  screen.terminal.pushKeys({'s'});
  ASSERT_EQ(1, editReply());
  // The editor sees the queued message as it is, including its Lines header.
  EXPECT_EQ(splitLines(text), handed());
  // The new version took the old one's place in the same step.
  EXPECT_EQ(folders::record("To: a@x\nSubject: s\nLines: 2\n\nfirst\nEdited.\n"),
            queued("mail"));

  // The queued message is still there to be edited again; Esc answers 0.
  screen.terminal.pushKeys({KB_ESC});
  EXPECT_EQ(0, editReply());
}

TEST_F(Compose, TheEditorGetsTheUtf8CompositionItself) {
  mapCharSet = 1; // the ISO 8859-1 setting maps nothing for the editor
  // The script adds this line instead of "Edited.".
  setenv("PELK_EDIT_LINE", "\xC3\xA9t\xC3\xA9", 1); // "été" typed in UTF-8
  std::string path = home.write("pelk/letter", "To: a\n\ncaf\xC3\xA9\n");
  // Called directly with a path, without a form, a menu or a queue.
  editMessage(path.c_str());
  EXPECT_EQ("To: a\n\ncaf\xC3\xA9\n", read(home.file("handed")));
  EXPECT_EQ("To: a\n\ncaf\xC3\xA9\n\xC3\xA9t\xC3\xA9\n", read(path));
  // The first log line of a run is its directory and the second its argument, so index 1 shows
  // that the editor got the composition's own path.
  EXPECT_EQ("arg=" + path, splitLines(read(home.file("editlog")))[1]);
  // No converted copy may be made beside the composition.
  EXPECT_FALSE(exists(home.file("pelk/message")));
}

// The composition is the user's alone; a composition file the user opened
// up keeps its mode.
TEST_F(Compose, CompositionFilesAreTheUsersAlone) {
  using filemodes::modeOf;
  // With this mask a file created in the usual way would be readable by others (0644), so 0600 has
  // to come from the composing code itself.
  filemodes::Umask mask(022);
  screen.terminal.pushText("friend@example.org");
  screen.terminal.pushKeys({KB_ENTER, KB_ENTER, 's'});
  ASSERT_EQ(1, mailOriginal());
  EXPECT_EQ(0600, modeOf(home.file("pelk/letter")));

  // The mode changes between two edits, so the second check shows that editing keeps the file's
  // mode instead of setting 0600 again.
  ASSERT_EQ(0, chmod(home.file("pelk/letter").c_str(), 0640));
  editMessage(home.file("pelk/letter").c_str());
  EXPECT_EQ(0640, modeOf(home.file("pelk/letter")));
}

TEST_F(Compose, ACompositionFileThatCannotBeCreatedIsReported) {
  // A directory under the composition's name makes opening it for writing fail, whatever rights
  // the test runs with.
  ASSERT_EQ(0, mkdir(home.file("pelk/letter").c_str(), 0777));
  inboxMessage(LETTER, "lunch", "Ann Other", "m1@example.org");
  screen.terminal.pushKeys({KB_ENTER});
  // Answers 0 as a reply that was given up does; the editor is not started, and the Enter above
  // closes the error window.
  EXPECT_EQ(0, mailReply(1));
  EXPECT_EQ("Cannot write file " + home.file("pelk/letter"), errorShown());
  EXPECT_FALSE(exists(home.file("handed")));
}

TEST_F(Compose, FollowUpReferencesOfTwoLengths) {
  struct Case {
    std::size_t length;
    bool all;
  } cases[] = {{230, false}, {228, true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.length);
    std::string refs = "<first@x>";
    // Fills up with whole ids of 6 characters and closes the gap with one last id, whose brackets
    // and blank take 3. For 230 the loop stops at 225 and the last id gets 230 - 225 - 3 = 2
    // letters; for 228 it gets none.
    while (refs.size() + 6 <= c.length)
      refs += " <m@x>";
    refs += " <" + std::string(c.length - refs.size() - 3, 'z') + ">";
    ASSERT_EQ(c.length, refs.size());
    const std::string text = "From: a@x\nNewsgroups: comp.test\nReferences: " + refs + "\n\nt\n";
    // With the 12 characters of this id, 228 adds up to 240 and keeps all references, while 230
    // adds up to 242 and keeps the first.
    newsArticle(text, "s", "a", "123456789@ab"); // an id of 12 characters
    screen.terminal.pushKeys({KB_ESC});
    postFollowup(0);
    EXPECT_EQ("References: " + (c.all ? refs : std::string("<first@x>")) + " <123456789@ab>",
              handed()[10]);
  }
}

TEST_F(Compose, TheUsersOwnArticleInEveryFormOfItsFromLine) {
  // The name counts as the user's at any host, in either case, and also when a blank or the end of
  // the line follows it directly.
  for (const char *from : {"jdoe@pelk.example (John Doe)", "JDOE@other.example", "jdoe (John)",
                           "jdoe"}) {
    SCOPED_TRACE(from);
    // The queue is removed each time, so a count of 1 belongs to the form being tried.
    std::remove(replyPath("news").c_str());
    newsArticle(article("", from), "plan", "John Doe", "n1@example.org");
    screen.terminal.pushKeys({'y'});
    cancelArticle();
    EXPECT_EQ(1u, countMessages(queued("news")));
  }
}

// A terminal that notes the error window's message each time the program
// waits for a key, attached in place of the fixture's for its lifetime.
struct ErrorRecorder : FakeTerminal {
  // The program's output and key input move to this object at once, so a test pushes its keys here
  // and not on the fixture's terminal, which has to outlive it.
  explicit ErrorRecorder(FakeTerminal &fixture) : restore(fixture) { consoleAttach(this); }
  ~ErrorRecorder() override { consoleAttach(&restore); }
  // A copy's destructor would attach the fixture's terminal while the original is still in use.
  ErrorRecorder(const ErrorRecorder &) = delete;
  ErrorRecorder &operator=(const ErrorRecorder &) = delete;

  int readKey(int timeoutMs) override {
    // A negative timeout is a wait without limit, the point where a window stands open for the
    // user. Waits with a timeout are passed on unrecorded, and so are those before anything was
    // shown.
    if (timeoutMs < 0 && !presented.empty()) {
      // The same two rows errorShown() reads, with the first column dropped. Checking for "Cannot
      // " keeps out other windows that cover these rows.
      std::string text = shownText(15, 11, 50).substr(1) + shownText(15, 12, 50);
      std::size_t end = text.find_last_not_of(' ');
      if (end != std::string::npos && text.compare(0, 7, "Cannot ") == 0)
        errors.push_back(text.substr(0, end + 1));
    }
    return FakeTerminal::readKey(timeoutMs);
  }

  FakeTerminal &restore;
  std::vector<std::string> errors;
};

TEST_F(Compose, ASendThatQueuedNothingIsReportedAndTheMenuStaysOpen) {
  // The reply directory cannot be made: a file has its name.
  home.write("replies", "");
  // From here on keys go to term, and each message is noted once for the wait it is shown in.
  ErrorRecorder term(screen.terminal);
  term.pushText("a");
  // Two Enters finish the form, 's' fails to queue, the third Enter closes the error window, and
  // 'a' is then read by the menu that is still open.
  term.pushKeys({KB_ENTER, KB_ENTER, 's', KB_ENTER, 'a'});
  EXPECT_EQ(0, mailOriginal());
  EXPECT_EQ(std::vector<std::string>{"Cannot write file " + home.file("replies/mail")},
            term.errors);
  EXPECT_EQ(0u, term.keysLeft()) << "Abort was read by the menu";

  // The news menu: the same, and Esc still leaves it.
  term.errors.clear();
  // Here one Enter is enough for the form, as an article asks for a subject alone. The answer 1
  // says nothing about queuing, so the error list is what shows the failure.
  term.pushKeys({KB_ENTER, 's', KB_ENTER, KB_ESC});
  EXPECT_EQ(1, postOriginal(group));
  EXPECT_EQ(std::vector<std::string>{"Cannot write file " + home.file("replies/news")},
            term.errors);
  EXPECT_EQ(0u, term.keysLeft());

  // A cancel that cannot be queued says so too.
  term.errors.clear();
  newsArticle(article("", "jdoe@pelk.example"), "plan", "John Doe", "n1@example.org");
  // 'y' confirms the cancel and Enter closes the error window.
  term.pushKeys({'y', KB_ENTER});
  cancelArticle();
  EXPECT_EQ(std::vector<std::string>{"Cannot write file " + home.file("replies/news")},
            term.errors);
  EXPECT_EQ(0u, term.keysLeft());
}

TEST_F(Compose, ASendOfACompositionThatIsGoneNamesIt) {
  // The path of the composition is added to the command, so "rm" deletes it and returns, and the
  // menu opens without a file behind it.
  replaceText(user.editor, "rm"); // the editor removes the file
  ErrorRecorder term(screen.terminal);
  term.pushText("a");
  // Send fails and its message is closed by Enter; Abort then leaves the menu.
  term.pushKeys({KB_ENTER, KB_ENTER, 's', KB_ENTER, 'a'});
  EXPECT_EQ(0, mailOriginal());
  EXPECT_EQ(std::vector<std::string>{"Cannot read file " + home.file("pelk/letter")}, term.errors);
  EXPECT_FALSE(exists(replyPath("mail")));
}

TEST_F(Compose, MailWithoutARecipientIsNotQueued) {
  ErrorRecorder term(screen.terminal);
  // The answered message gives no address: To stays empty.
  inboxMessage("Subject: no sender\n\nbody\n", "s", "a", "id@x");
  // Send is refused for want of a recipient, Enter closes the message and Abort ends the menu that
  // stayed open.
  term.pushKeys({'s', KB_ENTER, 'a'});
  EXPECT_EQ(0, mailReply(0));
  EXPECT_EQ(std::vector<std::string>{"Cannot send mail without a recipient"}, term.errors);
  EXPECT_FALSE(exists(replyPath("mail")));
  EXPECT_EQ(0u, term.keysLeft()) << "Abort was read by the menu";

  // A Cc address is enough.
  term.errors.clear();
  // To is still empty in this second reply; the address now comes from the user's own Cc setting.
  replaceText(user.cc, "me@pelk.example");
  term.pushKeys({'s'});
  EXPECT_EQ(1, mailReply(0));
  EXPECT_TRUE(term.errors.empty());
  EXPECT_EQ(1u, countMessages(queued("mail")));
}

TEST_F(Compose, EnvelopeLineIsTheMailboxFromLineInLocalTime) {
  // The form is that of a mailbox separator: the day of the month is padded with a blank to two
  // places, there is no zone, and the hour follows TZ, 05:00 for EST5 where UTC has 10:00.
  struct Case {
    const char *tz;
    std::time_t t;
    const char *line;
  } cases[] = {
      {"UTC0", NOW, "From jdoe@pelk.example Tue Apr  5 10:00:00 1994\n"},
      {"EST5", NOW, "From jdoe@pelk.example Tue Apr  5 05:00:00 1994\n"},
      {"UTC0", 1009843199, "From jdoe@pelk.example Mon Dec 31 23:59:59 2001\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.tz);
    setZone(c.tz); // the fixture puts the zone back
    EXPECT_EQ(c.line, envelopeLine(c.t));
  }
}

TEST_F(Compose, AbortAndEscInEveryMenuKeepTheCompositionInDeadLetter) {
  const std::string dead = home.file("pelk/dead.letter");
  // A body line that a mailbox reader would take for a new message.
  setenv("PELK_EDIT_LINE", "From here on, nothing.", 1);
  // The envelope is made from the fixed clock in the zone UTC0, so it is the same for each kept
  // message.
  const std::string envelope = "From jdoe@pelk.example Tue Apr  5 10:00:00 1994\n";
  // A body line that begins with "From " is kept with a ">" before it, and an empty line closes
  // the message, so that the next envelope stands apart.
  const std::string quoted = ">From here on, nothing.\n\n";
  auto newMail = [this](int key) {
    screen.terminal.pushText("friend@example.org");
    screen.terminal.pushKeys({KB_ENTER, KB_ENTER, key});
    return mailOriginal();
  };
  // postOriginal answers 1 however its menu is left, so the helper returns 0 itself to fit the
  // check shared by all cases.
  auto newArticle = [this](int key) {
    screen.terminal.pushKeys({KB_ENTER, key});
    postOriginal(group);
    return 0;
  };
  // Writes the queued message anew for each case, so the queue holds exactly one message when the
  // loop ends.
  auto reEdit = [this](int key) {
    queuedMessage("To: a@x\nSubject: s\nLines: 1\n\nfirst\n");
    screen.terminal.pushKeys({key});
    return editReply();
  };
  struct Case {
    const char *name;
    std::function<int(int)> run;
    int key;
    const char *start; // the kept text's first line after the envelope
  } cases[] = {
      {"mail, Abort", newMail, 'a', "To: friend@example.org\n"},
      {"mail, Esc", newMail, KB_ESC, "To: friend@example.org\n"},
      {"news, Abort", newArticle, 'a', "From: jdoe@pelk.example (John Doe)\n"},
      {"news, Esc", newArticle, KB_ESC, "From: jdoe@pelk.example (John Doe)\n"},
      {"re-edit, Abort", reEdit, 'a', "To: a@x\n"},
      {"re-edit, Esc", reEdit, KB_ESC, "To: a@x\n"},
  };
  // A mask of 022 would leave a new file readable by others, so the 0600 checked below is the
  // program's doing. The old mask is put back at the end.
  const mode_t oldMask = umask(022);
  // The message line has to exist and show something, because the notice about the kept message is
  // read from its row.
  MessageLine hints;
  hints.showMsg("~Space~-Read", "");
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts without the file, so the text and the mode belong to this case alone.
    std::remove(dead.c_str());
    EXPECT_EQ(0, c.run(c.key));
    EXPECT_EQ(0u, screen.terminal.keysLeft());
    const std::string kept = read(dead);
    EXPECT_EQ(envelope + c.start, kept.substr(0, envelope.size() + std::strlen(c.start)));
    // Guards the subtraction in the next check, which would wrap around for a shorter text.
    ASSERT_GE(kept.size(), quoted.size());
    EXPECT_EQ(quoted, kept.substr(kept.size() - quoted.size()));
    struct stat st;
    ASSERT_EQ(0, stat(dead.c_str(), &st));
    EXPECT_EQ(0600u, st.st_mode & 0777);
    EXPECT_EQ(" Message kept in " + dead, screenRow(24));
  }
  EXPECT_EQ(1u, countMessages(queued("mail"))); // only the re-edited reply
  EXPECT_FALSE(exists(replyPath("news")));

  // Each kept letter is added after the earlier ones; the file's mode stays.
  ASSERT_EQ(0, chmod(dead.c_str(), 0640));
  const std::string before = read(dead);
  // Uses the existing file, so both the adding at its end and the mode of 0640 are put to the
  // test.
  newMail('a');
  const std::string after = read(dead);
  EXPECT_EQ(before, after.substr(0, before.size()));
  // 23 is the length of the To line with its line feed: 4 + 18 + 1.
  EXPECT_EQ(envelope + "To: friend@example.org\n", after.substr(before.size(), envelope.size() + 23));
  struct stat st;
  ASSERT_EQ(0, stat(dead.c_str(), &st));
  EXPECT_EQ(0640u, st.st_mode & 0777);
  umask(oldMask);
}

TEST_F(Compose, ASentCompositionIsNotKeptAndTheStatusLineSaysQueued) {
  MessageLine hints;
  // The tildes mark the highlighted part and take no room: the row reads " Space-Read" further
  // down.
  hints.showMsg("~Space~-Read", "");
  screen.terminal.pushText("friend@example.org");
  screen.terminal.pushKeys({KB_ENTER, KB_ENTER, 's'});
  ASSERT_EQ(1, mailOriginal());
  // The notice stays on the status line after the function has returned, until a key is read.
  EXPECT_EQ(" Queued for sending", screenRow(24));
  EXPECT_FALSE(exists(home.file("pelk/dead.letter")));
  // The next key brings the hints back.
  screen.terminal.pushKeys({'x'});
  // Reading a key is what ends the notice, so the hints return in this call.
  kbread();
  EXPECT_EQ(" Space-Read", screenRow(24));

  // A cancel says so too.
  newsArticle(article("", "jdoe@pelk.example"), "plan", "John Doe", "n1@example.org");
  // The confirmation is the only key, and the notice about queuing takes the place of the hints
  // again.
  screen.terminal.pushKeys({'y'});
  cancelArticle();
  EXPECT_EQ(" Queued for sending", screenRow(24));
}

TEST_F(Compose, ACompositionThatCannotBeKeptIsReported) {
  const std::string dead = home.file("pelk/dead.letter");
  ErrorRecorder term(screen.terminal);
  // The disk fills while the letter is added (the write is buffered, its
  // flush fails): the earlier letters stay whole and alone.
  home.write("pelk/dead.letter", "From x@y Mon Apr  4 09:00:00 1994\nTo: b\n\nold\n\n");
  const std::string before = read(dead);
  term.pushText("a");
  term.pushKeys({KB_ENTER, KB_ENTER, 'a', KB_ENTER});
  // Armed right before the call and cleared right after it, so that the failure falls into keeping
  // the letter.
  fileio::failAt(2);
  EXPECT_EQ(0, mailOriginal());
  fileio::failAt(0);
  // The file has to be as it was, byte for byte: a part of the new letter behind the old ones
  // would spoil the mailbox.
  EXPECT_EQ(before, read(dead));

  // dead.letter cannot be opened: a directory has its name.
  std::remove(dead.c_str());
  ASSERT_EQ(0, mkdir(dead.c_str(), 0777));
  term.pushText("a");
  // The last Enter closes the error window that follows Abort.
  term.pushKeys({KB_ENTER, KB_ENTER, 'a', KB_ENTER});
  EXPECT_EQ(0, mailOriginal());
  // One message for each of the two failures, both naming the file.
  EXPECT_EQ((std::vector<std::string>{"Cannot write file " + dead, "Cannot write file " + dead}),
            term.errors);
  EXPECT_EQ(0u, term.keysLeft());
  // The composition itself is still there.
  EXPECT_EQ("Edited.", splitLines(read(letterPath)).back());
}

TEST_F(Compose, ControlCharactersOfTheAnsweredMessageBecomeBlanks) {
  // A carriage return inside a value could pass for the start of a new header line such as Bcc,
  // and an escape sequence could reach the terminal. Each such character becomes one blank:
  // "comp.other\rBcc: x" turns into "comp.other Bcc: x", all of it still one value. The folded
  // References come out on one line, with a blank at the fold.
  const std::string hostile = "From: Ann <ann@example.org>\n"
                              "Reply-To: a@b.c\rBcc: injected@evil\n"
                              "Cc: team@example.org\rBcc: more@evil\n"
                              "Newsgroups: comp.test\x1b]0;title\x07\n"
                              "Followup-To: comp.other\rBcc: x\n"
                              "Distribution: world\rBcc: y\n"
                              "References: <r0@x>\r<r1@x>\n"
                              "\t<r2@x>\n"
                              "Message-ID: <n1@example.org>\n"
                              "\n"
                              "Plan text.\n";
  struct Case {
    const char *name;
    int (*run)();
    const char *kind;
    std::vector<std::string> lines; // lines the composition holds
  } cases[] = {
      {"mail reply", [] { return mailReply(1); }, "mail",
       {"To: a@b.c Bcc: injected@evil", "Cc: team@example.org Bcc: more@evil",
        "Subject: Re: plan Bcc: s@evil", "Newsgroups: comp.test ]0;title ",
        "References: <r0@x> <r1@x> <r2@x> <n1@ex ample.org>", "In-Reply-To: <n1@ex ample.org>",
        "In article <n1@ex ample.org>, you wrote:"}},
      {"follow-up", [] { return postFollowup(1); }, "news",
       {"Newsgroups: comp.other Bcc: x", "Subject: Re: plan Bcc: s@evil",
        "Distribution: world Bcc: y", "References: <r0@x> <r1@x> <r2@x> <n1@ex ample.org>",
        "In article <n1@ex ample.org>, Ann [2J wrote:"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // The subject, author and id of the record carry control characters too, since the composing
    // code takes these from the record and not from the header text.
    newsArticle(hostile, "plan\rBcc: s@evil", "Ann\x1b[2J", "n1@ex\rample.org");
    screen.terminal.pushKeys({'s'});
    ASSERT_EQ(1, c.run());
    const std::vector<std::string> h = handed();
    // Whole lines are compared, so a value that had been broken in two would not be found.
    for (const std::string &l : c.lines)
      EXPECT_NE(h.end(), std::find(h.begin(), h.end(), l)) << l;
    // No control character but the line feed and a folding tab is left in
    // the composition or in what was queued.
    const std::string q = queued(c.kind);
    // The first four bytes of the queue are the message's length, which may well hold values below
    // 0x20, so they are left out.
    for (const std::string &text : {read(home.file("handed")), q.substr(4)})
      for (char ch : text)
        EXPECT_TRUE(ch == '\n' || ch == '\t' || static_cast<unsigned char>(ch) >= 0x20)
            << static_cast<int>(ch);
  }
}

// ---- Today's messages: what the editor gets and what is queued, each
// queued message parsed back with GMime and its decoded text compared with
// what was written.

namespace {

// The `charset` setting for one test.
struct CharsetSetting {
  // The setting holds for the program, not for one message. Undoing it in the destructor also
  // covers a test that a failed assertion leaves early.
  explicit CharsetSetting(const char *name) { setFallbackCharset(name); }
  ~CharsetSetting() { setFallbackCharset(""); }
};

// The recording terminal in place of the fixture's for its lifetime.
struct ScreenRecorder : screens::RecordingTerminal {
  // Takes over the console as ErrorRecorder does, but keeps whole frames, so a test can look back
  // at each screen the user was shown. Keys have to be pushed on this object.
  explicit ScreenRecorder(FakeTerminal &fixture) : restore(fixture) { consoleAttach(this); }
  ~ScreenRecorder() override { consoleAttach(&restore); }
  ScreenRecorder(const ScreenRecorder &) = delete;
  ScreenRecorder &operator=(const ScreenRecorder &) = delete;
  FakeTerminal &restore;
};

// Counts line feeds, as the Lines header does for the queued body.
unsigned lineCount(const std::string &s) {
  return static_cast<unsigned>(std::count(s.begin(), s.end(), '\n'));
}

} // namespace

TEST_F(Compose, QueuedMessagesAreAsciiOrTruthfullyLabelledMime) {
  const std::string longSubject =
      "Grüße aus München, wo der Föhn die Berge näher rückt und jeder Biergarten voll ist";
  // The label follows the body alone: a subject or name outside ASCII needs MIME lines, but the
  // body is still called US-ASCII. The charset setting is used when the whole text fits it; the
  // euro sign is not in ISO 8859-1, so that case falls back to UTF-8.
  struct Case {
    const char *name;
    const char *charset;  // the `charset` setting
    const char *fullName; // the user's name
    const char *organization;
    const char *subject;  // the answered message's
    const char *typed;    // the line the editor adds
    const char *label;    // Content-Type, "(none)" for no MIME lines
    const char *bodyBytes; // the queued body after the empty quoted line
  } cases[] = {
      {"ASCII", "", "John Doe", "Pelk Users", "lunch", "See you.", "(none)", "See you.\n"},
      {"UTF-8 body", "", "John Doe", "Pelk Users", "lunch", "Grüße €", "text/plain; charset=UTF-8",
       "Grüße €\n"},
      {"UTF-8 subject, name and organization", "", "Jörg Müller", "Café Müller",
       longSubject.c_str(), "Fine.", "text/plain; charset=US-ASCII", "Fine.\n"},
      {"ISO 8859-1 when the text fits", "iso-8859-1", "John Doe", "Pelk Users", "lunch",
       "Café crème", "text/plain; charset=ISO-8859-1", "Caf\xE9 cr\xE8me\n"},
      {"UTF-8 when it does not fit", "iso-8859-1", "John Doe", "Pelk Users", "lunch", "Café 5 €",
       "text/plain; charset=UTF-8", "Café 5 €\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    CharsetSetting charset(c.charset);
    replaceText(user.fullName, c.fullName);
    replaceText(user.organization, c.organization);
    // The queue is emptied, so the message parsed below is the one of this case.
    std::remove(replyPath("mail").c_str());
    inboxMessage(LETTER, c.subject, "Ann Other", "m1@example.org");
    setenv("PELK_EDIT_LINE", c.typed, 1);
    screen.terminal.pushKeys({'s'});
    ASSERT_EQ(1, mailReply(0));
    // The composition stays UTF-8 text: the editor gets it as it was.
    EXPECT_EQ(std::string("Subject: Re: ") + c.subject, handed()[4]);

    const std::string q = queued("mail");
    // Skips the four bytes of the length that stand before the message.
    ParsedMime p(q.substr(4));
    ASSERT_TRUE(p.ok());
    EXPECT_EQ(c.label, p.header("Content-Type"));
    EXPECT_EQ(std::string("Re: ") + c.subject, p.subject());
    EXPECT_EQ(std::string("jdoe@pelk.example (") + c.fullName + ")", p.header("From"));
    EXPECT_EQ(c.organization, p.header("Organization"));
    // The reply does not quote, so an empty line comes before the typed one. text() is the decoded
    // body and body() in the next check the bytes as queued, where é in ISO 8859-1 is the single
    // byte E9.
    EXPECT_EQ(std::string("\n") + c.typed + "\n", p.text());
    EXPECT_EQ(std::string("\n") + c.bodyBytes, p.body());
    const std::vector<std::string> header = p.headerLines();
    // Names and subjects must be encoded and folded: each header line has to be pure ASCII of at
    // most 78 characters, which the long subject would break if it stayed on one line.
    for (const std::string &l : header) {
      EXPECT_TRUE(isAscii(l)) << l;
      EXPECT_LE(l.size(), 78u) << l;
    }
    EXPECT_NE(header.end(), std::find(header.begin(), header.end(),
                                      "Lines: " + std::to_string(lineCount(p.body()))));
    if (std::string(c.label) == "(none)")
      EXPECT_EQ(std::string::npos, q.find("MIME-Version"));
    else
      EXPECT_EQ("1.0", p.header("MIME-Version"));
  }
}

TEST_F(Compose, TextThatIsNotUtf8IsRefusedAtSendAndTheMenuStaysOpen) {
  inboxMessage(LETTER, "lunch", "Ann Other", "m1@example.org");
  setenv("PELK_EDIT_LINE", "caf\xE9", 1); // ISO 8859-1, not UTF-8
  ScreenRecorder term(screen.terminal);
  // Send is refused, Enter closes the message and Esc leaves the menu. These are three waits for a
  // key, and so three frames.
  term.pushKeys({'s', KB_ENTER, KB_ESC});
  EXPECT_EQ(0, mailReply(0));
  ASSERT_EQ(3u, term.frames.size());
  // The reply has eight header lines, the empty line and an empty body line, so the script's line
  // is number 11.
  EXPECT_TRUE(term.frames[1].contains("Not sent: line 11 is not UTF-8 text"));
  EXPECT_TRUE(term.frames[2].contains("Send")); // the menu, still open
  EXPECT_FALSE(exists(replyPath("mail")));
}

TEST_F(Compose, AttachedFilesGoAsBase64PartsOfAMultipartMessage) {
  // The length is given because the data holds a zero byte, at which a plain string would end.
  const std::string data("\x89PNG\r\n\x1a\n\0\x01\x02\xFF", 12);
  home.write("photo.png", data);
  home.write("notes.unknownext", "plain notes\n");
  const char *oldHome = std::getenv("HOME");
  const std::string keptHome = oldHome ? oldHome : "";
  // The paths typed with "~" below lead to this directory.
  setenv("HOME", home.path().c_str(), 1);
  inboxMessage(LETTER, "lunch", "Ann Other", "m1@example.org");
  setenv("PELK_EDIT_LINE", "Grüße €", 1);
  int queuedOk = 0;
  {
    ScreenRecorder term(screen.terminal);
    // 't' opens the question for a file name, and Enter takes the typed path and returns to the
    // menu.
    term.pushKeys({'t'});
    term.pushText("~/photo.png");
    term.pushKeys({KB_ENTER, 't'});
    term.pushText((home.path() + "/notes.unknownext").c_str());
    term.pushKeys({KB_ENTER});
    // A file that is not there is reported and not attached.
    term.pushKeys({'t'});
    term.pushText("~/none.txt");
    // The first Enter gives the missing file's name, the second closes the error window, and 's'
    // sends what was attached.
    term.pushKeys({KB_ENTER, KB_ENTER, 's'});
    // The result is kept and checked after the block, because a failed assertion here would return
    // with HOME still changed.
    queuedOk = mailReply(0);
    // The menu lists what is attached, below its commands.
    const screens::Frame &last = term.frames.back();
    EXPECT_EQ("Attach", last.text(2, 4, 6));
    EXPECT_EQ("Send", last.text(2, 5, 4));
    EXPECT_EQ("+ photo.png (image/png, 12 bytes)", last.text(2, 6, 33));
    EXPECT_EQ("+ notes.unknownext (application/octet-stream, 12 bytes)", last.text(2, 7, 55));
    // The row below the two files is empty, so the missing file was not listed.
    EXPECT_EQ(std::string::npos, last.row(8).find('+'));
    bool reported = false;
    for (const screens::Frame &f : term.frames)
      reported = reported || f.contains("Cannot read file");
    EXPECT_TRUE(reported);
  }
  if (oldHome)
    setenv("HOME", keptHome.c_str(), 1);
  else
    unsetenv("HOME");
  ASSERT_EQ(1, queuedOk);

  ParsedMime p(queued("mail").substr(4));
  ASSERT_TRUE(p.ok());
  // The boundary varies, so just the start of the value is compared: position 0 means it begins
  // with this text.
  EXPECT_EQ(0u, p.header("Content-Type").find("multipart/mixed; boundary="));
  EXPECT_EQ("\nGrüße €\n", p.text());
  EXPECT_EQ("text/plain", p.type(0));
  EXPECT_EQ("image/png", p.type(1));
  EXPECT_EQ("photo.png", p.filename(1));
  EXPECT_EQ(data, p.content(1));
  EXPECT_EQ("application/octet-stream", p.type(2));
  EXPECT_EQ("notes.unknownext", p.filename(2));
  EXPECT_EQ("plain notes\n", p.content(2));
  // Part 0 is the typed text and parts 1 and 2 are the files, in the order they were attached.
  EXPECT_EQ(nullptr, p.part(3));
  EXPECT_NE(std::string::npos, p.body().find("Content-Transfer-Encoding: base64\n"));
  const std::vector<std::string> header = p.headerLines();
  // Lines counts the whole multipart body with its boundaries and base64 lines. It stands fourth
  // from the end, before the three last header lines.
  EXPECT_EQ("Lines: " + std::to_string(lineCount(p.body())), header[header.size() - 4]);
}

TEST_F(Compose, AFollowUpTakesAttachedFilesAsMailDoes) {
  // Ten bytes with a zero among them, so the length is given here too.
  const std::string data("\x89PNG\r\n\x1a\n\0\xFF", 10);
  home.write("photo.png", data);
  newsArticle(article(""), "plan", "Ann Other", "n1@example.org");
  screen.terminal.pushKeys({'t'});
  screen.terminal.pushText(home.file("photo.png").c_str());
  screen.terminal.pushKeys({KB_ENTER, 's'});
  ASSERT_EQ(1, postFollowup(0));
  ParsedMime p(queued("news").substr(4));
  ASSERT_TRUE(p.ok());
  EXPECT_EQ("comp.test,comp.misc", p.header("Newsgroups"));
  // An article is built in the same way as mail: the text becomes part 0 and the file part 1,
  // while the Newsgroups header stays in the outer header.
  EXPECT_EQ(0u, p.header("Content-Type").find("multipart/mixed; boundary="));
  EXPECT_EQ("image/png", p.type(1));
  EXPECT_EQ("photo.png", p.filename(1));
  EXPECT_EQ(data, p.content(1));
  EXPECT_FALSE(exists(replyPath("mail")));
}

TEST_F(Compose, QuotingAndForwardingDecodeTheOriginal) {
  // "Grüße aus Köln\n-- \nJörg\n" in base64, from an encoded name.
  const std::string base64Article = "From: =?UTF-8?Q?J=C3=B6rg?= <joerg@example.org>\n"
                                    "Newsgroups: comp.test\n"
                                    "Subject: =?UTF-8?B?R3LDvMOfZQ==?=\n"
                                    "Message-ID: <b1@example.org>\n"
                                    "MIME-Version: 1.0\n"
                                    "Content-Type: text/plain; charset=UTF-8\n"
                                    "Content-Transfer-Encoding: base64\n"
                                    "\n"
                                    "R3LDvMOfZSBhdXMgS8O2bG4KLS0gCkrDtnJnCg==\n";
  // The author is passed encoded and with blanks at its end; the introducing line must show the
  // decoded name without them.
  newsArticle(base64Article, "=?UTF-8?B?R3LDvMOfZQ==?=", "=?UTF-8?Q?J=C3=B6rg?=  ",
              "b1@example.org");
  screen.terminal.pushKeys({'s'});
  ASSERT_EQ(1, postFollowup(1));
  std::vector<std::string> h = handed();
  // The decoded subject is what gets the "Re: ", so the editor does not see an encoded word.
  EXPECT_EQ("Subject: Re: Grüße", h[2]);
  // The signature after the "-- " line is left out of the quotation, so one quoted line and the
  // closing empty line remain.
  EXPECT_EQ((std::vector<std::string>{"", "In article <b1@example.org>, Jörg wrote:",
                                      "> Grüße aus Köln", ""}),
            std::vector<std::string>(h.end() - 4, h.end()));
  ParsedMime article(queued("news").substr(4));
  ASSERT_TRUE(article.ok());
  EXPECT_EQ("Re: Grüße", article.subject());
  // The script's line comes right after the empty line that closes the quotation.
  EXPECT_EQ("In article <b1@example.org>, Jörg wrote:\n> Grüße aus Köln\n\nEdited.\n",
            article.text());

  // A quoted-printable Latin-1 mail, forwarded: its header and body decoded.
  const std::string latin1Mail = "From: =?ISO-8859-1?Q?Andr=E9?= <andre@example.org>\n"
                                 "To: jdoe@pelk.example\n"
                                 "Subject: =?ISO-8859-1?Q?Caf=E9?=\n"
                                 "Date: Mon, 04 Apr 1994 09:00:00 +0000\n"
                                 "MIME-Version: 1.0\n"
                                 "Content-Type: text/plain; charset=ISO-8859-1\n"
                                 "Content-Transfer-Encoding: quoted-printable\n"
                                 "\n"
                                 "Un caf=E9 cr=E8me, s'il vous pla=EEt.\n"
                                 "-- \n"
                                 "Andr=E9\n";
  inboxMessage(latin1Mail, "Café", "André", "q1@example.org");
  screen.terminal.pushText("bob@example.org");
  screen.terminal.pushKeys({KB_ENTER, 's'});
  ASSERT_EQ(1, mailForward());
  h = handed();
  EXPECT_EQ("Subject: Café (fwd)", h[3]);
  // A forwarded message is passed on whole: its signature stays, unlike in the follow-up above,
  // and the charset and encoding lines are dropped because the text is already decoded.
  const std::vector<std::string> block = {
      "Forwarded message:", "> Date: Mon, 04 Apr 1994 09:00:00 +0000",
      "> From: André <andre@example.org>", "> To: jdoe@pelk.example", "> Subject: Café", "> ",
      "> Un café crème, s'il vous plaît.", "> -- ", "> André"};
  // Counted from the end, so the check also shows that nothing follows the block.
  EXPECT_EQ(block, std::vector<std::string>(h.end() - block.size(), h.end()));
  ParsedMime mail(queued("mail").substr(4));
  ASSERT_TRUE(mail.ok());
  EXPECT_EQ("Café (fwd)", mail.subject());
  std::string text;
  for (const std::string &l : block)
    text += l + "\n";
  EXPECT_EQ(text + "Edited.\n", mail.text());
}

TEST_F(Compose, AReEditedMimeReplyIsDecodedForTheEditorAndEncodedAgain) {
  // A queued reply with an attached file of a non-ASCII name.
  const std::string text = "To: =?UTF-8?Q?J=C3=B6rg?= <joerg@example.org>\n"
                           "Subject: =?UTF-8?B?R3LDvMOfZQ==?=\n"
                           "Lines: 9\n"
                           "MIME-Version: 1.0\n"
                           "Content-Type: multipart/mixed; boundary=\"=_b\"\n"
                           "Content-Transfer-Encoding: 8bit\n"
                           "\n"
                           "--=_b\n"
                           "Content-Type: text/plain; charset=ISO-8859-1\n"
                           "Content-Transfer-Encoding: 8bit\n"
                           "\n"
                           "caf\xE9\n"
                           "\n"
                           "--=_b\n"
                           "Content-Type: text/plain; name*=UTF-8''Gr%C3%BC%C3%9Fe.txt\n"
                           "Content-Disposition: attachment; filename*=UTF-8''Gr%C3%BC%C3%9Fe.txt\n"
                           "Content-Transfer-Encoding: base64\n"
                           "\n"
                           "aGFsbG8K\n"
                           "--=_b--\n";
  queuedMessage(text);
  setenv("PELK_EDIT_LINE", "noch €", 1);
  screen.terminal.pushKeys({'s'});
  ASSERT_EQ(1, editReply());
  // The editor gets the text part alone, decoded, with its MIME lines taken out. The old Lines
  // header remains, and the attached file is not mentioned.
  EXPECT_EQ((std::vector<std::string>{"To: Jörg <joerg@example.org>", "Subject: Grüße", "Lines: 9",
                                      "", "café"}),
            handed());
  // The file is carried over although the editor did not see it: it is part 1 again, with its name
  // and content unchanged, and no second copy is added.
  const std::string q = queued("mail");
  ParsedMime p(q.substr(4));
  ASSERT_TRUE(p.ok());
  EXPECT_EQ("Grüße", p.subject());
  EXPECT_EQ("Jörg <joerg@example.org>", p.header("To"));
  EXPECT_EQ("café\nnoch €\n", p.text());
  EXPECT_EQ("Grüße.txt", p.filename(1));
  EXPECT_EQ("hallo\n", p.content(1));
  // The decoded name was checked above; this looks at the raw bytes, where a name outside ASCII
  // has to be percent-encoded.
  EXPECT_NE(std::string::npos, p.body().find("filename*=UTF-8''Gr%C3%BC%C3%9Fe.txt"));
  EXPECT_EQ(nullptr, p.part(2));
}

TEST_F(Compose, ManyAttachedFilesAreListedOnADozenLinesAndOneCanBeRemoved) {
  inboxMessage(LETTER, "lunch", "Ann Other", "m1@example.org");
  ScreenRecorder term(screen.terminal);
  // Fourteen files are more than the list shows, and the numbers in their names and texts tell
  // them apart later.
  for (int i = 1; i <= 14; i++) {
    const std::string name = "f" + std::to_string(i) + ".txt";
    home.write(name, "file " + std::to_string(i) + "\n");
    term.pushKeys({'t'});
    term.pushText(home.file(name).c_str());
    term.pushKeys({KB_ENTER});
  }
  // Enter on the first file's line offers to remove it.
  term.pushKeys({KB_DOWN, KB_DOWN, KB_DOWN, KB_DOWN, KB_DOWN, KB_ENTER, 'y', 's'});
  ASSERT_EQ(1, mailReply(0));
  // Each key read has its frame. Eight keys follow the last attachment, so the frame eight from
  // the end is the menu with all 14 files: f1 to f11 in rows 6 to 16 and the other three summed up
  // in row 17.
  const screens::Frame &full = term.frames[term.frames.size() - 8];
  EXPECT_EQ("+ f11.txt (text/plain, 8 bytes)", full.text(2, 16, 31));
  EXPECT_EQ("+ 3 more files", full.text(2, 17, 14));
  EXPECT_EQ(std::string::npos, full.row(18).find('+'));
  // The second frame from the end is the one that waited for 'y'.
  EXPECT_TRUE(term.frames[term.frames.size() - 2].contains("Remove f1.txt?"));
  const screens::Frame &after = term.frames.back();
  // With f1 gone the list moves up, and f2 takes its row.
  EXPECT_EQ("+ f2.txt (text/plain, 7 bytes)", after.text(2, 6, 30));

  ParsedMime p(queued("mail").substr(4));
  ASSERT_TRUE(p.ok());
  // Part 0 is the text, so after the removal f2 is part 1 and f14 is part 13.
  for (int i = 2; i <= 14; i++)
    EXPECT_EQ("file " + std::to_string(i) + "\n", p.content(i - 1)) << i;
  EXPECT_EQ(nullptr, p.part(14));
}

TEST_F(Compose, AReEditedReplyOfUndeclared8BitTextComesToTheEditorInUtf8) {
  // These messages do not declare a charset. The byte E9 arrives as é without a setting, and with
  // iso-8859-15 the byte A4 arrives as the euro sign, so the setting decides how undeclared bytes
  // are read, in the header as well as in the body.
  struct Case {
    const char *charset; // the `charset` setting
    const char *queued;
    const char *handed;
  } cases[] = {
      {"", "To: a@x\nSubject: caf\xE9\n\ncaf\xE9\n", "To: a@x\nSubject: café\n\ncafé\n"},
      {"iso-8859-15", "To: a@x\n\n5 \xA4\n", "To: a@x\n\n5 €\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.queued);
    CharsetSetting charset(c.charset);
    queuedMessage(c.queued);
    screen.terminal.pushKeys({'s'});
    ASSERT_EQ(1, editReply());
    // The whole file is compared, not its lines, so the final line feed counts too.
    EXPECT_EQ(c.handed, read(home.file("handed")));
  }
}
