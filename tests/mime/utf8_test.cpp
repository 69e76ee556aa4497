/*
 * Pins the UTF-8 helpers with byte sequences at the edges of the encoding: what counts as valid,
 * how stepping and appending replace bad input, and where text may be cut.
 */
#include "mime/utf8.h"

#include <gtest/gtest.h>

#include <string>

TEST(Utf8, ValidityTable) {
  struct Case {
    const char *name;
    std::string text;
    int valid;
  } cases[] = {
      {"empty", "", 1},
      {"ASCII longer than a word", "plain ASCII text of some length", 1},
      {"two-byte",
       "Gr\xC3\xBC\xC3\x9F"
       "e",
       1},
      {"three-byte euro", "\xE2\x82\xAC", 1},
      {"four-byte emoji", "\xF0\x9F\x98\x80", 1},
      {"Latin-1 byte",
       "Gr\xFC\xDF"
       "e",
       0},
      {"stray continuation",
       "a\x80"
       "b",
       0},
      {"overlong slash", "\xC0\xAF", 0},
      {"overlong three-byte", "\xE0\x80\xAF", 0},
      {"surrogate", "\xED\xA0\x80", 0},
      {"above U+10FFFF", "\xF4\x90\x80\x80", 0},
      {"cut at the end", "abc\xE2\x82", 0},
      {"NUL is ASCII", std::string("a\0b", 3), 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.valid, validUtf8(c.text.data(), c.text.size()));
  }
}

TEST(Utf8, StepsDecodesAndCuts) {
  const std::string s = "a\xC3\xA9\xE2\x82\xAC\xFF";
  const char *p = s.data();
  const char *end = p + s.size();
  EXPECT_EQ(U'a', nextCodePoint(p, end));
  EXPECT_EQ(U'\u00E9', nextCodePoint(p, end));
  EXPECT_EQ(U'\u20AC', nextCodePoint(p, end));
  // FF can start no sequence. It yields the replacement character and moves p by one byte, so a
  // loop over bad input still ends.
  EXPECT_EQ(U'\uFFFD', nextCodePoint(p, end));
  EXPECT_EQ(end, p);

  std::string out;
  appendUtf8(out, 0x1F600);
  // A surrogate has no UTF-8 form, so the replacement character EF BF BD is written instead.
  appendUtf8(out, 0xD800);
  EXPECT_EQ("\xF0\x9F\x98\x80\xEF\xBF\xBD", out);

  // A euro sign cut after one or two of its bytes is left out whole.
  const std::string euro = "ab\xE2\x82\xAC";
  EXPECT_EQ(5u, utf8CutLength(euro.data(), 5));
  EXPECT_EQ(2u, utf8CutLength(euro.data(), 4));
  EXPECT_EQ(2u, utf8CutLength(euro.data(), 3));
  // The limit here counts characters, not bytes: a, b and the euro sign take 1 + 1 + 3 = 5 bytes.
  EXPECT_EQ(5u, utf8PrefixLength(euro.data(), euro.size(), 3));
  EXPECT_EQ(2u, utf8PrefixLength(euro.data(), euro.size(), 2));
}
