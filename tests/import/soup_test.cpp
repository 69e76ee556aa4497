// SOUP parsing: AREAS lines and the splitting of each message-file layout.
#include "import/soup.h"
#include "import/soupwrite.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Each row feeds one AREAS line to the parser. Tabs part the fields: prefix, name, format letters,
// then an optional description and an optional count, which is 0 when absent.
TEST(ParseAreasLine, Table) {
  struct Case {
    const char *line;
    SoupAreaResult result;
    const char *prefix, *name;
    // Where the third letter names no kind, u and B give n, while m, M and b give m. So "Mn" is
    // mail, but "MCn" is news because its third letter says so.
    char format, kind;
    unsigned long count;
  } cases[] = {
      // Kind from the third letter, else from the format.
      {"0000001\tcomp.lang.c\tuc\tC talk\t125", SOUP_AREA_OK, "0000001", "comp.lang.c", 'u', 'n',
       125},
      {"0000000\tEmail\tmn", SOUP_AREA_OK, "0000000", "Email", 'm', 'm', 0},
      {"EMAIL\t/usr/spool/mail/fred\tunm\tmine", SOUP_AREA_OK, "EMAIL", "/usr/spool/mail/fred", 'u',
       'm', 0},
      {"U1\tcomp.bbs.misc\tMCn", SOUP_AREA_OK, "U1", "comp.bbs.misc", 'M', 'n', 0},
      {"U2\tlocal.mail\tMn", SOUP_AREA_OK, "U2", "local.mail", 'M', 'm', 0},
      {"B1\talt.test\tBi", SOUP_AREA_OK, "B1", "alt.test", 'B', 'n', 0},
      {"B2\tinbox\tbi", SOUP_AREA_OK, "B2", "inbox", 'b', 'm', 0},
      {"B3\tgroup\tbin", SOUP_AREA_OK, "B3", "group", 'b', 'n', 0},
      {"B4\tgroup\tBnu", SOUP_AREA_OK, "B4", "group", 'B', 'n', 0}, // unknown kind: default
      {"N1\told.style\tnn\r", SOUP_AREA_OK, "N1", "old.style", 'u', 'n',
       0}, // n read as u, CR dropped
      {"", SOUP_AREA_EMPTY, "", "", 0, 0, 0},
      {"  \t ", SOUP_AREA_EMPTY, "", "", 0, 0, 0},
      {"X1\tcomp.x", SOUP_AREA_TOO_FEW_FIELDS, "X1", "comp.x", 0, 0, 0},
      {"X2\tcomp.x\t", SOUP_AREA_TOO_FEW_FIELDS, "X2", "comp.x", 0, 0, 0},
      // One letter, as old writers made it: the kind the format implies.
      {"O1\tcomp.x\tu", SOUP_AREA_OK, "O1", "comp.x", 'u', 'n', 0},
      {"O2\tEmail\tb", SOUP_AREA_OK, "O2", "Email", 'b', 'm', 0},
      {"O3\tcomp.x\tB\tdesc\t2", SOUP_AREA_OK, "O3", "comp.x", 'B', 'n', 2},
      {"../etc\tcomp.x\tun", SOUP_AREA_BAD_PREFIX, "../etc", "comp.x", 0, 0, 0},
      {"A B\tcomp.x\tun", SOUP_AREA_BAD_PREFIX, "A B", "comp.x", 0, 0, 0},
      {"S1\tcomp.sum\tic", SOUP_AREA_INDEX_ONLY, "S1", "comp.sum", 0, 0, 0},
      {"Q1\tqwk.area\tqn", SOUP_AREA_UNKNOWN_FORMAT, "Q1", "qwk.area", 0, 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.line);
    // A fresh area for each line, so a field left from the row before cannot satisfy a check.
    SoupArea a;
    EXPECT_EQ(parseAreasLine(c.line, a), c.result);
    EXPECT_EQ(a.prefix, c.prefix);
    EXPECT_EQ(a.name, c.name);
    // Prefix and name are checked for refused lines too, so the parser has to store them before it
    // gives up: a line with only X1 and comp.x has too few fields but still yields both. The zeros
    // in such rows are not compared.
    if (c.result != SOUP_AREA_OK)
      continue;
    EXPECT_EQ(a.format, c.format);
    EXPECT_EQ(a.kind, c.kind);
    EXPECT_EQ(a.count, c.count);
  }
}

// Builds the length field of the binary layouts, most significant byte first: 19 becomes 00 00 00
// 13 in hex.
std::string binLen(unsigned n) {
  std::string s;
  s += char((n >> 24) & 0xFF);
  s += char((n >> 16) & 0xFF);
  s += char((n >> 8) & 0xFF);
  s += char(n & 0xFF);
  return s;
}

// Turns the spans of a split into message texts, so the tests compare contents rather than
// positions. The spans refer to the file's bytes, so it must be the same file that was split.
std::vector<std::string> texts(char format, const std::string &file, const SoupSplit &split) {
  std::vector<std::string> out;
  for (const SoupSpan &s : split.messages)
    out.push_back(messageText(format, file.data(), s));
  return out;
}

// A and B are 19 bytes each: 11 for the subject line, 1 for the empty line and 7 for the body. The
// counts written into the tables below depend on that.
const std::string A = "Subject: a\n\nbody a\n";
const std::string B = "Subject: b\n\nbody b\n";

TEST(SplitMessages, WholeFilesOfEachLayout) {
  struct Case {
    const char *what;
    char format;
    std::string file;
  } cases[] = {
      {"rnews", 'u', "#! rnews 19\n" + A + "#! rnews 19\n" + B},
      {"rnews without the blank, blank line between", 'u',
       "#!rnews 19\n" + A + "\n#! rnews 19 extra\n" + B},
      {"mbox", 'm',
       "From x@y Mon Jan  1 00:00:00 1995\n" + A + "\nFrom z@y Mon Jan  1 00:00:01 1995\n" + B},
      {"MMDF with runs on both sides", 'M',
       "\1\1\1\1\n" + A + "\1\1\1\1\n\1\1\1\1\n" + B + "\1\1\1\1\n"},
      {"MMDF with runs before only", 'M', "\1\1\1\1\n" + A + "\1\1\1\1\n" + B},
      {"binary mail", 'b', binLen(19) + A + binLen(19) + B},
      {"binary news", 'B', binLen(19) + A + binLen(19) + B},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    SoupSplit split = splitMessages(c.format, c.file.data(), c.file.size());
    EXPECT_FALSE(split.damaged) << split.problem;
    // Separators must not end up in the messages: the blank line before an mbox From line and the
    // lines of \1 bytes are gone here.
    EXPECT_EQ(texts(c.format, c.file, split), (std::vector<std::string>{A, B}));
  }
}

TEST(SplitMessages, DamageKeepsTheMessagesBefore) {
  struct Case {
    const char *what;
    char format;
    std::string file;
    size_t kept;
    // Where the unreadable part begins, not where the bytes ran out. After one good message that
    // is 31 for rnews, a 12-byte header line plus 19 bytes of text, and 23 for binary, 4 plus 19.
    size_t damageOffset;
  } cases[] = {
      {"rnews count past the end", 'u', "#! rnews 19\n" + A + "#! rnews 500\n" + B, 1, 31},
      {"rnews garbage between", 'u', "#! rnews 19\n" + A + "junk\n", 1, 31},
      {"rnews header without count", 'u', "#! rnews x\n" + A, 0, 0},
      {"rnews header at the very end", 'u', "#! rnews 19\n" + A + "#! rnews 3", 1, 31},
      {"binary length past the end", 'B', binLen(19) + A + binLen(20) + B, 1, 23},
      {"binary length field cut short", 'b', binLen(19) + A + std::string("\0\0", 2), 1, 23},
      {"mbox without a From line", 'm', A, 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    SoupSplit split = splitMessages(c.format, c.file.data(), c.file.size());
    EXPECT_TRUE(split.damaged);
    EXPECT_FALSE(split.problem.empty());
    EXPECT_EQ(split.messages.size(), c.kept);
    EXPECT_EQ(split.damageOffset, c.damageOffset);
    // With nothing kept there is no first message to compare.
    if (c.kept > 0) {
      EXPECT_EQ(messageText(c.format, c.file.data(), split.messages[0]), A);
    }
  }
}

// The first message has a body line starting with "From ", which an mbox would take for a new
// message unless it is quoted, and one with ">>From", which must keep both marks. The second ends
// in blank lines that could pass for separators.
TEST(SplitMessages, ReadsBackWhatTheWriterWrites) {
  std::vector<std::string> messages = {"Subject: one\n\nFrom the start.\n>>From deeper.\n",
                                       "Subject: two\nFrom: a@b\n\n\nblank lines\n\n", A};
  for (char format : {'u', 'm', 'M', 'b', 'B'}) {
    SCOPED_TRACE(format);
    std::string file = encodeMessages(format, messages);
    SoupSplit split = splitMessages(format, file.data(), file.size());
    EXPECT_FALSE(split.damaged) << split.problem;
    EXPECT_EQ(texts(format, file, split), messages);
  }
}

TEST(SplitMessages, BinaryKeepsEveryByteButTheCrOfACrLf) {
  // The size is given because the text holds a zero byte, which would end a plain C string. Of the
  // closing CR CR LF only the CR next to the LF goes, so 19 bytes become 18.
  std::string text("Subject: x\n\n\0\1\2\xff\r\r\n", 19);
  std::string file = binLen(unsigned(text.size())) + text;
  SoupSplit split = splitMessages('B', file.data(), file.size());
  ASSERT_EQ(split.messages.size(), 1u);
  EXPECT_EQ(messageText('B', file.data(), split.messages[0]),
            std::string("Subject: x\n\n\0\1\2\xff\r\n", 18));
}

TEST(MessageText, Table) {
  struct Case {
    const char *what;
    char format;
    std::string in, out;
  } cases[] = {
      {"mbox unquotes From lines", 'm', "Subject: q\n\n>From here\n>>From there\n",
       "Subject: q\n\nFrom here\n>>From there\n"},
      {"header only gets its empty line", 'u', "Subject: h\nFrom: x", "Subject: h\nFrom: x\n\n"},
      {"header only ending in a line feed", 'u', "Subject: h\n", "Subject: h\n\n"},
      {"message without a header is left alone", 'u', "\nbody\n", "\nbody\n"},
      {"a blank line inside is the header end", 'B', "Subject: s\n\nbody", "Subject: s\n\nbody"},
      {"CRLF line ends become LF", 'b', "Subject: s\r\nX-Status: R\r\n\r\nbody\r\nend\r\n",
       "Subject: s\nX-Status: R\n\nbody\nend\n"},
      {"a CRLF header alone gets its empty line", 'b', "Subject: h\r\n", "Subject: h\n\n"},
      {"a CR elsewhere stays", 'B', "Subject: s\n\na\rb\r", "Subject: s\n\na\rb\r"},
      {"CRLF in an mbox message", 'm', "Subject: q\r\n\r\n>From here\r\n",
       "Subject: q\n\nFrom here\n"},
      {"an mbox message without From lines loses its last blank line", 'm',
       "Subject: q\n\nbody\n\n", "Subject: q\n\nbody\n"},
      {"an empty message gets its empty line", 'b', "", "\n\n"},
      {"a CRLF only in the body goes too", 'B', "Subject: s\n\na\r\n", "Subject: s\n\na\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // The span covers the whole input, so the conversion is tested without the splitter.
    SoupSpan span{0, c.in.size()};
    EXPECT_EQ(messageText(c.format, c.in.data(), span), c.out);
    // The view without a copy files the same bytes, whatever scratch held.
    std::string scratch = "stale";
    EXPECT_EQ(messageView(c.format, c.in.data(), span, scratch), c.out);
  }
}

} // namespace
