// RegExp over the POSIX library: the syntax the searches rely on, case
// folding, texts without a terminating NUL, the library's error texts, and
// searchLines, whose matches never span two lines.
#include "news/search.h"

#include <gtest/gtest.h>

#include <locale.h>
#include <regex.h>

#include <string>

#include "classlib/list.h"
#include "news/grppick.h"
#include "platform/keys.h"
#include "reading_fixture.h"
#include "state/usrgroup.h"

namespace {

// The library's own text for a pattern it refuses.
std::string libraryError(const char *pattern) {
  regex_t re;
  const int error = regcomp(&re, pattern, REG_EXTENDED);
  if (error == 0) {
    regfree(&re);
    return "";
  }
  char text[128];
  regerror(error, &re, text, sizeof text);
  return text;
}

int matches(const char *pattern, int matchCase, const std::string &text) {
  RegExp re;
  if (const char *error = re.compile(pattern, matchCase)) {
    ADD_FAILURE() << pattern << ": " << error;
    return -1;
  }
  return re.search(text.data(), text.size());
}

TEST(RegExpTest, Matching) {
  struct Case {
    const char *pattern;
    int matchCase;
    std::string text;
    int found;
  } cases[] = {
      // Case folding of A to Z only.
      {"NEWS", 0, "reading news offline", 1},
      {"NEWS", 0, "News of the day", 1},
      {"news", 0, "NEWS", 1},
      {"NEWS", 1, "NEWS", 1},
      {"NEWS", 1, "News of the day", 0},
      {"NEWS", 1, "news", 0},
      {"[A-Z]x", 0, "ax", 1},
      // A capital letter beyond ASCII keeps its case (Latin-1 E acute).
      {"\xC9t\xE9", 0, "\xE9t\xE9", 0},
      {"\xC9t\xE9", 0, "\xC9t\xE9", 1},
      // UTF-8 letters fold when case is ignored: é finds É.
      {"\xC3\xA9t\xC3\xA9", 0, "\xC3\x89T\xC3\x89", 1},
      {"CAF\xC3\x89", 0, "un caf\xC3\xA9 noir", 1},
      {"caf\xC3\xA9", 1, "CAF\xC3\x89", 0},
      {"\xD0\x9F\xD0\xA0\xD0\x98", 0, "\xD0\xBF\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82", 1},
      {"gr\xC3\xBC(\xC3\x9F|ss)e", 0, "GR\xC3\x9C\xC3\x9F" "E", 1},
      // The extended syntax.
      {"(ab)\\1", 1, "xabab", 1},
      {"(ab)\\1", 1, "abba", 0},
      {"cat|dog", 1, "hotdog", 1},
      {"^re", 1, "more", 0},
      {"ore$", 1, "more", 1},
      {"colou?r", 1, "color", 1},
      {"a.c", 1, "abc", 1},
      {"x+y", 1, "xxxy", 1},
      {"[0-9]+", 1, "no digits", 0},
      // Braces are interval operators in this library.
      {"a{2}", 1, "baab", 1},
      {"a{2}", 1, "a{2}", 0},
      // The word operators of the GNU library.
      {"\\<news", 1, "comp.news", 1},
      {"\\<news", 1, "comp.onews", 0},
      {"ab\\>", 1, "ab cd", 1},
      {"\\w+@", 1, "me@here", 1},
      // A backslash makes an operator an ordinary character.
      {"a\\*b", 1, "a*b", 1},
      {"a\\.b", 1, "axb", 0},
      // A newline in the pattern is an ordinary character.
      {"a\nb", 1, "a\nb", 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " in " + c.text);
    EXPECT_EQ(c.found, matches(c.pattern, c.matchCase, c.text));
  }
}

TEST(RegExpTest, RefusedPatternsGiveTheLibrarysText) {
  for (const char *pattern : {"*abc", "+abc", "a|*b", "(abc", "[abc", "abc\\"}) {
    SCOPED_TRACE(pattern);
    RegExp re;
    const char *error = re.compile(pattern, 0);
    ASSERT_NE(nullptr, error);
    EXPECT_EQ(libraryError(pattern), error);
    EXPECT_FALSE(re.isCompiled());
    EXPECT_EQ(0, re.search("abc", 3));
  }
}

TEST(RegExpTest, ACompileReplacesThePatternBefore) {
  RegExp re;
  EXPECT_EQ(0, re.search("abc", 3)) << "nothing compiled yet";
  ASSERT_EQ(nullptr, re.compile("abc", 1));
  EXPECT_EQ(1, re.search("abc", 3));
  ASSERT_EQ(nullptr, re.compile("xyz", 1));
  EXPECT_EQ(0, re.search("abc", 3));
  ASSERT_NE(nullptr, re.compile("(", 1));
  EXPECT_EQ(0, re.search("xyz", 3)) << "a refused pattern matches nothing";
}

TEST(RegExpTest, SearchSeesOnlyTheGivenLength) {
  RegExp re;
  ASSERT_EQ(nullptr, re.compile("def", 1));
  const char text[] = {'a', 'b', 'c', 'd', 'e', 'f'}; // no NUL
  EXPECT_EQ(0, re.search(text, 5));
  EXPECT_EQ(1, re.search(text, 6));
  ASSERT_EQ(nullptr, re.compile("c$", 1));
  EXPECT_EQ(1, re.search(text, 3)) << "the end of the length is the end of the text";
  EXPECT_EQ(0, re.search(text, 6));
  ASSERT_EQ(nullptr, re.compile("b", 1));
  EXPECT_EQ(1, re.search("a\0b", 3)) << "a NUL inside the text is a character";
  EXPECT_EQ(0, re.search("abc", 0));
}

// Under a UTF-8 locale a Latin-1 byte would not be a character at all; the
// matching must stay byte by byte.
TEST(RegExpTest, MatchingIgnoresTheProcessLocale) {
  const char *old = setlocale(LC_ALL, nullptr);
  const std::string saved = old ? old : "C";
  if (!setlocale(LC_ALL, "C.UTF-8"))
    GTEST_SKIP() << "no C.UTF-8 locale";
  RegExp re;
  const char *error = re.compile("^t.t$", 0);
  const int dotMatchesByte = re.search("t\xE9t", 3);
  ASSERT_EQ(nullptr, re.compile("\xE9", 0));
  const int noFoldBeyondAscii = re.search("\xC9", 1);
  setlocale(LC_ALL, saved.c_str());
  EXPECT_EQ(nullptr, error);
  EXPECT_EQ(1, dotMatchesByte);
  EXPECT_EQ(0, noFoldBeyondAscii);
}

TEST(RegExpTest, SearchLinesTestsEachLineOnItsOwn) {
  struct Case {
    const char *name;
    const char *pattern;
    std::string text;
    int found;
  } cases[] = {
      {"a plain word", "fox", "the quick\nbrown fox\njumps\n", 1},
      {"no line holds it", "cat", "the quick\nbrown fox\njumps\n", 0},
      {"^ at a line's start", "^brown", "the quick\nbrown fox\n", 1},
      {"$ at a line's end", "quick$", "the quick\nbrown fox\n", 1},
      {"the last line without its newline", "jumps$", "brown fox\njumps", 1},
      {"a match may not span lines through .", "quick.brown", "the quick\nbrown fox\n", 0},
      {"nor through \\W", "quick\\Wbrown", "the quick\nbrown fox\n", 0},
      {"nor through a bracket", "k[[:space:]]b", "quick\nbrown\n", 0},
      {"a spanning match is passed over for a later line's", "quick\\Wbrown",
       "the quick\nbrown fox\nquick brown\n", 1},
      {"an empty line", "^$", "one\n\ntwo\n", 1},
      {"no empty line after the last newline", "^$", "one\ntwo\n", 0},
      {"an empty text holds no line", "^$", "", 0},
      {"\\` is the start of every line", "\\`two", "one\ntwo\n", 1},
      {"\\' is the end of every line", "one\\'", "one\ntwo\n", 1},
      {"a back reference inside one line", "(ab)\\1", "ab\nab\nxabab\n", 1},
      {"a back reference does not join lines", "(ab)\\1", "ab\nab\n", 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    RegExp re;
    ASSERT_EQ(nullptr, re.compile(c.pattern, 0));
    EXPECT_EQ(c.found, re.searchLines(c.text.data(), c.text.size()));
  }
}

// searchLines agrees with search over each line, whatever the pattern.
TEST(RegExpTest, SearchLinesAgreesWithSearchLineByLine) {
  const std::string lines[] = {
      "Path: news.example.org!not-for-mail", "", "x", "ab ab", "  indented", "tab\there", "end"};
  const char *patterns[] = {"ab",  "^$",  "^ ",   "b a",  "\\Wa", "a$",   "[[:space:]]",
                            "t.b", "^x$", "e\\b", "\\Bn", "d\\'", "\\`P", "(a)b \\1"};
  for (const char *pattern : patterns) {
    RegExp re;
    ASSERT_EQ(nullptr, re.compile(pattern, 1)) << pattern;
    for (int first = 0; first < 7; first++) {
      for (int count = 0; first + count <= 7; count++) {
        std::string text;
        int expected = 0;
        for (int i = first; i < first + count; i++) {
          text += lines[i] + "\n";
          expected |= re.search(lines[i].data(), lines[i].size());
        }
        SCOPED_TRACE(std::string(pattern) + " over lines " + std::to_string(first) + "+" +
                     std::to_string(count));
        EXPECT_EQ(expected, re.searchLines(text.data(), text.size()));
        if (count > 0 && !lines[first + count - 1].empty()) {
          text.pop_back(); // the last line without its newline
          EXPECT_EQ(expected, re.searchLines(text.data(), text.size()));
        }
      }
    }
  }
}

// A pattern of ordinary characters is searched for as plain text: the
// result is the library's, as for the same text in a group.
TEST(RegExpTest, PlainTextFindsWhatTheLibraryFinds) {
  const char *patterns[] = {"a", "news", "NEWS", "abcab", "x y", "\xC9t\xE9", "zz", "ababc"};
  const std::string texts[] = {"",
                               "a",
                               "News of the day",
                               "abcabcab",
                               "ABCAB",
                               "xx y\nz",
                               "\xE9t\xE9 \xC9t\xE9",
                               "abababc",
                               "ZzZ\n",
                               std::string("n\0ews news", 10),
                               "no\nws"};
  for (const char *pattern : patterns) {
    for (int matchCase : {0, 1}) {
      RegExp plain, grouped;
      ASSERT_EQ(nullptr, plain.compile(pattern, matchCase));
      ASSERT_EQ(nullptr, grouped.compile(("(" + std::string(pattern) + ")").c_str(), matchCase));
      for (const std::string &text : texts) {
        SCOPED_TRACE(std::string(pattern) + " in " + text + " case " + std::to_string(matchCase));
        EXPECT_EQ(grouped.search(text.data(), text.size()), plain.search(text.data(), text.size()));
        EXPECT_EQ(grouped.searchLines(text.data(), text.size()),
                  plain.searchLines(text.data(), text.size()));
      }
    }
  }
}

// ---- The group list's search of group names

TEST(GroupNameSearch, FindsANameIgnoringCase) {
  reading::ReadingFixture f;
  const char *names[] = {"comp.lang.c", "comp.os.linux", "rec.food", "alt.lang.basic",
                         "de.rec.k\xC3\xBC" "che"};
  for (const char *name : names)
    f.db.addGroup(name, std::string(name).substr(0, 8), 14, 30, {});
  f.start("comp.lang.c: 1\ncomp.os.linux: 1\nrec.food: 1\nalt.lang.basic: 1\n"
          "de.rec.k\xC3\xBC" "che: 1\n");
  List groups;
  for (const char *name : names)
    groups.add(*new UserGroupRef(*reading::ReadingFixture::group(name)));
  GroupPickBox box(groups);
  box.show();
  box.first();

  struct Case {
    const char *pattern;
    int start, forward, fromCursor;
    int found, index;
  } cases[] = {
      {"LANG", 0, 1, 1, 1, 0},    // the current group first, case ignored
      {"LANG", 0, 1, 0, 1, 3},    // again: from the next one
      {"lang", 3, 1, 0, 0, 3},    // nothing after the last
      {"lang", 3, 0, 0, 1, 0},    // backward
      {"^comp", 3, 0, 1, 1, 1},   // anchored at the name's start
      {"x$", 0, 1, 1, 1, 1},      // and at its end
      {"\\.food", 0, 1, 1, 1, 2}, // an escaped dot
      {"^food", 0, 1, 1, 0, 0},
      {"K\xC3\x9C" "CHE", 0, 1, 1, 1, 4}, // a UTF-8 name, case ignored past ASCII too
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.pattern);
    std::snprintf(groupSearch, sizeof groupSearch, "%s", c.pattern);
    box.first();
    for (int i = 0; i < c.start; i++)
      box.down();
    const std::size_t framesBefore = f.frameCount();
    if (!c.found)
      f.terminal().pushKey(KB_ENTER);
    EXPECT_EQ(c.found, searchGroupNames(box, c.forward, c.fromCursor));
    EXPECT_EQ(c.index, box.index);
    if (!c.found) {
      ASSERT_EQ(framesBefore + 1, f.frameCount());
      EXPECT_TRUE(f.lastFrame().contains("No match found"));
    }
  }

  // A refused pattern: the library's text, and no search.
  std::snprintf(groupSearch, sizeof groupSearch, "%s", "?comp");
  box.first();
  f.terminal().pushKey(KB_ENTER);
  EXPECT_EQ(0, searchGroupNames(box, 1, 1));
  EXPECT_TRUE(f.lastFrame().contains(libraryError("?comp")));
  EXPECT_FALSE(f.lastFrame().contains("No match found"));
  EXPECT_EQ(0u, f.terminal().keysLeft());
  groupSearch[0] = '\0';
}

} // namespace
