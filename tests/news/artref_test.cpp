// The article list line: fitting subjects into their column, and the four
// layouts of the subject column that the thread bits choose.
#include "news/artref.h"

#include "core/settings.h"
#include "news/charset.h"
#include "newsdb/article.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Returns the fitted text and checks on each call that fitSubject hands back the buffer it was
// given. The 256 bytes allow for UTF-8, where a result takes more bytes than columns: the
// 55-column one with wide characters is 80 bytes.
std::string fit(const std::string &subject, int width) {
  char dst[256];
  EXPECT_EQ(dst, fitSubject(dst, subject.c_str(), width));
  return dst;
}

// At width 55 the three dots leave 52 columns, at most 26 of them for the tail. A shorter tail
// gives its spare columns to the head: "and on" takes 6, so the head gets 46, and 46 + 3 + 6 = 55.
// Narrow widths split the same way: 5 gives 1 + 3 + 1, and 4 leaves one column for the tail and
// none for the head.
TEST(FitSubject, ShortensFromTheMiddleKeepingTheLastTwoWords) {
  const std::string a30(30, 'a');
  struct Case {
    const char *what;
    std::string subject;
    int width;
    std::string expected;
  } cases[] = {
      {"exactly the width is whole", std::string(55, 'x'), 55, std::string(55, 'x')},
      {"shorter is whole", "Re: plan", 55, "Re: plan"},
      {"empty", "", 55, ""},
      {"one over the width", "The quick brown fox jumps over the lazy dog again and on", 55,
       "The quick brown fox jumps over the lazy dog ag...and on"},
      {"long, last two words kept",
       "Re: Looking for a good C compiler and a debugger for MS-DOS 6.22 machines", 55,
       "Re: Looking for a good C compiler and a...6.22 machines"},
      {"the column after a '>'",
       "Re: Looking for a good C compiler and a debugger for MS-DOS 6.22 machines", 54,
       "Re: Looking for a good C compiler and ...6.22 machines"},
      {"no blanks: cut at the limit", std::string(100, 'a'), 55,
       std::string(26, 'a') + "..." + std::string(26, 'a')},
      {"last words longer than the back half: cut at the limit",
       "Subject with a verylongfinalwordthatdoesnotfitinthebackhalfatall at all", 55,
       "Subject with a verylongfinalwordthatdoesnotfit...at all"},
      // The second blank lies on the limit itself: the tail starts there,
      // with the blank, not after it.
      {"second blank on the limit", a30 + " " + std::string(10, 'b') + " " + std::string(14, 'c'),
       55, std::string(26, 'a') + "... " + std::string(10, 'b') + " " + std::string(14, 'c')},
      {"narrow", "abcdefghij", 5, "a...j"},
      {"narrower", "abcdefghij", 4, "...j"},
      {"too narrow for dots", "abcdefghij", 3, "abc"},
      {"no width", "abcdefghij", 0, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::string got = fit(c.subject, c.width);
    EXPECT_EQ(c.expected, got);
    // Only a shortened subject must fill the width, as one that fits comes back unpadded: "Re:
    // plan" stays 8 long. These subjects are ASCII, so size() counts columns too.
    if (static_cast<int>(c.subject.size()) > c.width && c.width > 0) {
      EXPECT_EQ(static_cast<size_t>(c.width), got.size());
    }
  }
}

// A column that the head can't use goes to the tail. Of the 61 columns, the head may take 26 but
// stops at 25, after "a" and 12 wide characters. The tail then has 55 - 25 - 3 = 27, which a blank
// and 13 wide characters fill.
TEST(FitSubject, CountsDisplayColumnsAndNeverCutsACharacter) {
  std::string cjk;
  for (int i = 0; i < 30; i++)
    cjk += "\xE4\xB8\xAD";  // two columns each
  struct Case {
    const char *what;
    std::string subject;
    int width;
    std::string expected;
  } cases[] = {
      {"wide characters that fit are whole", "\xE4\xB8\xAD\xE6\x96\x87", 4,
       "\xE4\xB8\xAD\xE6\x96\x87"},
      {"accented letters take a column each", "Gr\xC3\xBC\xC3\x9F" "e und Gr\xC3\xBC\xC3\x9F" "e", 14,
       "Gr\xC3\xBC\xC3\x9F" "e... Gr\xC3\xBC\xC3\x9F" "e"},
      // 61 columns: the head ends on a character, the tail's first column is
      // the second half of one, which gives way to a blank.
      {"a wide character cut at the tail", "a" + cjk, 55,
       "a" + cjk.substr(0, 36) + "... " + cjk.substr(0, 39)},
      {"too narrow for dots: a blank for the half", "\xE4\xB8\xAD\xE6\x96\x87", 3,
       "\xE4\xB8\xAD "},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // The lengths aren't compared with the width here, since size() counts bytes and these texts
    // take more bytes than columns.
    EXPECT_EQ(c.expected, fit(c.subject, c.width));
  }
}

TEST(FitSubject, EveryLengthGivesExactlyTheWidth) {
  std::string subject;
  // The subject grows by one character a round, from 57 to 300, so it is too long for both widths
  // each time. With a blank at every seventh n, the last two blanks shift against the end of the
  // text.
  for (int n = 56; n < 300; n++) {
    subject += (n % 7 == 0) ? ' ' : static_cast<char>('a' + n % 26);
    std::string s = std::string(56, 'x') + subject;
    // 55 is the whole subject column, 54 what a leading '>' leaves of it.
    for (int width : {54, 55}) {
      char dst[64];
      fitSubject(dst, s.c_str(), width);
      ASSERT_EQ(static_cast<size_t>(width), std::strlen(dst)) << s;
      ASSERT_NE(nullptr, std::strstr(dst, "...")) << s;
    }
  }
}

// An article record with the subject, author, status and thread bits given.
struct Fixture {
  Fixture(const char *subject, const char *author, char status, int flags) {
    a.subject = Header(subject);
    a.author = Header(author);
    a.status = status;
    a.threadFlags = static_cast<std::uint8_t>(flags);
    // Both fixtures of a test get the same number, so a test that needs two different articles has
    // to change one.
    a.number = 7;
  }
  Article a;
};

// Counts bytes, so it gives the right column width for ASCII text only. The test with accented
// letters writes out its blanks instead.
std::string pad(const std::string &s, size_t width) {
  return s.size() >= width ? s.substr(0, width) : s + std::string(width - s.size(), ' ');
}

// firstSubject decides whether the column starts with '>'. With it, threadFirst chooses between
// the subject and "."; without it, sameSubject chooses ">." over the subject, which then has 54
// columns.
TEST(ArticleLine, TheFourLayoutsOfTheSubjectColumn) {
  const std::string longSubject =
      "Re: Looking for a good C compiler and a debugger for MS-DOS 6.22 machines";
  struct Case {
    const char *what;
    int flags;
    std::string subjectColumn;
  } cases[] = {
      {"first of its thread", Article::threadFirst | Article::firstSubject,
       "Re: Looking for a good C compiler and a...6.22 machines"},
      {"later in the first subject", Article::firstSubject, pad(".", 55)},
      {"first of a later subject", 0, ">Re: Looking for a good C compiler and ...6.22 machines"},
      {"later in a later subject", Article::sameSubject, pad(">.", 55)},
      // A thread whose first subject group is all read starts its listing
      // with a later subject.
      {"listed first, later subject", Article::threadFirst,
       ">Re: Looking for a good C compiler and ...6.22 machines"},
      {"first subject, sameSubject ignored",
       Article::threadFirst | Article::firstSubject | Article::sameSubject,
       "Re: Looking for a good C compiler and a...6.22 machines"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Fixture f(longSubject.c_str(), "Ann Author", 'R', c.flags);
    char buf[FORMAT_BUFFER_SIZE];
    formatArticleLine(buf, f.a, '|', 0);
    EXPECT_EQ(c.subjectColumn + "|" + pad("Ann Author", 18) + "|R", std::string(buf));
    // 55 for the subject, 18 for the author, one for the status and two separators.
    EXPECT_EQ(76u, std::strlen(buf));
  }
}

// Unlike a subject, an author that is too long loses its end, with no dots: 18 characters leave
// "Bartholomew Longna". The blank status still takes its column.
TEST(ArticleLine, ShortSubjectsArePaddedAndLongAuthorsCut) {
  Fixture f("plan", "Bartholomew Longname-Smith", ' ',
            Article::threadFirst | Article::firstSubject);
  char buf[FORMAT_BUFFER_SIZE];
  formatArticleLine(buf, f.a, '|', 0);
  EXPECT_EQ(pad("plan", 55) + "|Bartholomew Longna| ", std::string(buf));
}

TEST(ArticleLine, TranslatesBothTextColumnsOnly) {
  // 0xFC is u-umlaut in ISO 8859-1; translated, the texts reach the line as
  // UTF-8, padded by characters. The separator is left as given.
  Fixture f("Gr\xFC\xDF"
            "e",
            "M\xFCller", 'R', Article::threadFirst | Article::firstSubject);
  char buf[FORMAT_BUFFER_SIZE];
  // The separator is a single byte above 0x7F, which would show up as a longer sequence if it were
  // translated with the texts.
  formatArticleLine(buf, f.a, static_cast<char>(0xB3), 1);
  EXPECT_EQ("Gr\xC3\xBC\xC3\x9F" "e" + std::string(50, ' ') + "\xB3" + "M\xC3\xBCller" +
                std::string(12, ' ') + "\xB3R",
            std::string(buf));
  // Untranslated, the bytes are the characters code page 850 has for them
  // (0xFC superscript three, 0xDF upper half block).
  formatArticleLine(buf, f.a, '|', 0);
  // The padding is the same as above, 50 and 12 blanks, because it follows the characters: 0xDF
  // becomes three bytes here but still fills one column.
  EXPECT_EQ("Gr\xC2\xB3\xE2\x96\x80" "e" + std::string(50, ' ') + "|M\xC2\xB3ller" +
                std::string(12, ' ') + "|R",
            std::string(buf));
}

TEST(ArticleRef, FormatUsesTheProcessSeparatorAndComparesByNumber) {
  Fixture f("plan", "Ann", 'R', Article::threadFirst | Article::firstSubject);
  Fixture g("other", "Bob", ' ', 0);
  const char saved = columnSep;
  // The separator is a global that other tests share, so it is put back below. The EXPECT between
  // doesn't leave the test when it fails, so the restore still runs.
  columnSep = '!';
  ArticleRef ref(f.a);
  char buf[FORMAT_BUFFER_SIZE];
  EXPECT_EQ(pad("plan", 55) + "!" + pad("Ann", 18) + "!R", std::string(ref.format(buf)));
  columnSep = saved;

  ArticleRef other(g.a);
  // Changed after the reference was made: isEqual has to see the article's present number, so an
  // article must outlive its ArticleRef. Equal numbers are enough, though subject and author
  // differ.
  g.a.number = 8;
  EXPECT_FALSE(ref.isEqual(other));
  g.a.number = f.a.number;
  EXPECT_TRUE(ref.isEqual(other));
  EXPECT_TRUE(ref.isA(ArticleRef::aRunTimeClass));
  // The addresses are compared, as a class is identified by its one static object.
  EXPECT_EQ(&ArticleRef::aRunTimeClass, &ref.runTimeClass());
}

} // namespace
