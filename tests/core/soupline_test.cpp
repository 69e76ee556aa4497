// SOUP list lines: line ends, encodings and REPLIES lines.
#include "core/soupline.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// CR LF counts as one line end only in that order. "\n\r\n\r" therefore splits as LF, CR LF, CR
// and gives three empty lines, while "a\n\rb" has an empty line between its two ends.
TEST(SoupLines, EveryLineEndCounts) {
  struct Case {
    const char *name;
    // A std::string with its size passed on, so that a NUL is an ordinary character and does not
    // end the text.
    std::string text;
    std::vector<std::string> lines;
  } cases[] = {
      {"empty", "", {}},
      {"LF", "a\tb\nc\n", {"a\tb", "c"}},
      {"CRLF", "a\r\nc\r\n", {"a", "c"}},
      {"CR", "a\rc\rd", {"a", "c", "d"}},
      {"mixed", "a\r\nb\rc\nd", {"a", "b", "c", "d"}},
      {"empty lines stay", "\n\r\n\r", {"", "", ""}},
      {"LF CR is two ends", "a\n\rb", {"a", "", "b"}},
      {"last line without an end", "only", {"only"}},
      {"NUL inside a line", std::string("a\0b\n", 4), {std::string("a\0b", 3)}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.lines, soupLines(c.text.data(), c.text.size()));
  }
}

// A missing index letter reads as n. A missing kind reads as m after the formats b, m and M and as
// n after the others shown, until a third letter n or m settles it: "b" gives b, n, m but "bin"
// gives b, i, n. A fourth letter changes nothing.
TEST(ParseSoupEncoding, OneTwoAndThreeLetters) {
  struct Case {
    std::string field;
    int ok;
    char format, index, kind;
  } cases[] = {
      {"bn", 1, 'b', 'n', 'm'},   {"Bn", 1, 'B', 'n', 'n'},  {"b", 1, 'b', 'n', 'm'},
      {"B", 1, 'B', 'n', 'n'},    {"u", 1, 'u', 'n', 'n'},   {"m", 1, 'm', 'n', 'm'},
      {"M", 1, 'M', 'n', 'm'},    {"i", 1, 'i', 'n', 'n'},   {"uc", 1, 'u', 'c', 'n'},
      {"unm", 1, 'u', 'n', 'm'},  {"bin", 1, 'b', 'i', 'n'}, {"Bnu", 1, 'B', 'n', 'n'},
      {"mCnX", 1, 'm', 'C', 'n'}, {"", 0, 0, 0, 0},
      {std::string("\0n", 2), 1, '\0', 'n', 'n'},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.field);
    SoupEncoding e;
    // The empty field must return 0, and the checks below still run for it: all three letters have
    // to be 0 then.
    EXPECT_EQ(c.ok, parseSoupEncoding(c.field, e));
    EXPECT_EQ(c.format, e.format);
    EXPECT_EQ(c.index, e.index);
    EXPECT_EQ(c.kind, e.kind);
  }
}

TEST(ParseRepliesLine, FieldsAndBothEncodingForms) {
  struct Case {
    const char *line;
    int ok;
    const char *prefix, *kind;
    char format, index;
  } cases[] = {
      {"MAIL\tmail\tbn", 1, "MAIL", "mail", 'b', 'n'},
      {"NEWS\tnews\tBn", 1, "NEWS", "news", 'B', 'n'},
      {"MAIL\tmail\tb", 1, "MAIL", "mail", 'b', 'n'},
      {"NEWS\tnews\tB", 1, "NEWS", "news", 'B', 'n'},
      {"R002\tmail\tbi\tlater field", 1, "R002", "mail", 'b', 'i'},
      {"MAIL\tmail\t", 0, "MAIL", "mail", 0, 0},
      {"MAIL\tmail", 0, "", "", 0, 0},
      {"\tmail\tbn", 0, "", "mail", 0, 0},
      {"MAIL\t\tbn", 0, "MAIL", "", 0, 0},
      {"", 0, "", "", 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.line);
    SoupReplyLine r;
    EXPECT_EQ(c.ok, parseRepliesLine(c.line, r));
    // On a rejected line only the return value counts; the prefix and kind in those rows are not
    // compared.
    if (!c.ok)
      continue;
    EXPECT_EQ(c.prefix, r.prefix);
    EXPECT_EQ(c.kind, r.kind);
    EXPECT_EQ(c.format, r.encoding.format);
    EXPECT_EQ(c.index, r.encoding.index);
  }
}

// The line is written with its LF, whereas parseRepliesLine above is given lines without one.
TEST(RepliesLine, BinaryWithoutIndex) {
  EXPECT_EQ("MAIL\tmail\tbn\n", repliesLine("MAIL", "mail"));
  EXPECT_EQ("NEWS\tnews\tBn\n", repliesLine("NEWS", "news"));
}

} // namespace
