// The character maps: the documented examples, the look-alikes, and the round
// trip of every ISO 8859-1 character through code page 850 and back.
#include "news/charset.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

unsigned char to850(int c) {
  return static_cast<unsigned char>(toCodePage850.fold(static_cast<char>(c)));
}
unsigned char toL1(int c) {
  return static_cast<unsigned char>(toIsoLatin1.fold(static_cast<char>(c)));
}

TEST(CharMap, CodesBelow128AreNeverChanged) {
  for (int c = 0; c < 128; ++c) {
    EXPECT_EQ(c, to850(c));
    EXPECT_EQ(c, toL1(c));
  }
}

TEST(CharMap, DocumentedExamples) {
  struct Case {
    const CharMap &map;
    int in, out;
  } cases[] = {
      {toCodePage850, 0xE9, 0x82}, // e acute
      {toCodePage850, 0xA0, 0x20}, // no-break space
      {toCodePage850, 0x85, 0x20}, // a C1 control character
      {toCodePage850, 0xAD, 0x2D}, // soft hyphen
      {toCodePage850, 0xB8, 0x2C}, // cedilla
      {toCodePage850, 0xFC, 0x81}, // u diaeresis
      {toCodePage850, 0xDF, 0xE1}, // sharp s
      {toIsoLatin1, 0x82, 0xE9},   // e acute back
      {toIsoLatin1, 0xDA, 0x2B},   // a box corner
      {toIsoLatin1, 0xFE, 0xB7},   // black square
      {toIsoLatin1, 0x9F, 0x66},   // florin
      {toIsoLatin1, 0xB1, 0x23},   // shade
      {toIsoLatin1, 0xBA, 0x7C},   // double vertical line
      {toIsoLatin1, 0xCD, 0x2D},   // double horizontal line
      {toIsoLatin1, 0xD5, 0x69},   // dotless i
      {toIsoLatin1, 0xF0, 0x2D},   // soft hyphen
      {toIsoLatin1, 0xF2, 0x3D},   // double low line
      {toIsoLatin1, 0xF7, 0x2D},   // cedilla
      {toIsoLatin1, 0xFF, 0x20},   // no-break space
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(c.out, static_cast<unsigned char>(c.map.fold(static_cast<char>(c.in))));
  }
}

TEST(CharMap, EveryControlCharacterBecomesABlank) {
  for (int c = 0x80; c <= 0xA0; ++c)
    EXPECT_EQ(0x20, to850(c)) << c;
}

TEST(CharMap, BoxDrawingGetsAsciiLookAlikes) {
  const int plus[] = {0xB4, 0xB9, 0xBB, 0xBC, 0xBF, 0xC0, 0xC1, 0xC2, 0xC3,
                      0xC5, 0xC8, 0xC9, 0xCA, 0xCB, 0xCC, 0xCE, 0xD9, 0xDA};
  for (int c : plus)
    EXPECT_EQ('+', toL1(c)) << c;
  for (int c : {0xB0, 0xB1, 0xB2, 0xDB})
    EXPECT_EQ('#', toL1(c)) << c;
  for (int c : {0xC4, 0xCD, 0xDC, 0xDF})
    EXPECT_EQ('-', toL1(c)) << c;
  for (int c : {0xB3, 0xBA})
    EXPECT_EQ('|', toL1(c)) << c;
}

// Every printable ISO 8859-1 character except the soft hyphen and the
// cedilla has its own code page 850 code and comes back unchanged.
TEST(CharMap, EveryIsoLatin1CharacterSurvivesTheRoundTrip) {
  bool used[256] = {};
  for (int c = 0xA1; c <= 0xFF; ++c) {
    if (c == 0xAD || c == 0xB8)
      continue;
    SCOPED_TRACE(c);
    int mapped = to850(c);
    EXPECT_GE(mapped, 0x80);
    EXPECT_FALSE(used[mapped]) << "two characters share code " << mapped;
    used[mapped] = true;
    EXPECT_EQ(c, toL1(mapped));
  }
}

TEST(CharMap, TextOfLettersComesBackUnchanged) {
  std::string letters;
  for (int c = 0xC0; c <= 0xFF; ++c)
    if (c != 0xD7 && c != 0xF7) // the multiplication and division signs
      letters += static_cast<char>(c);
  letters += "\xAA\xB5\xBA plain ASCII";
  std::string text = letters;
  toCodePage850.fold(&text[0]);
  EXPECT_NE(letters, text);
  toIsoLatin1.fold(&text[0]);
  EXPECT_EQ(letters, text);
}

TEST(CharMap, FoldOfATextStopsAtItsTerminator) {
  char text[] = "a\xE9\0\xE9";
  EXPECT_EQ(text, toCodePage850.fold(text));
  EXPECT_EQ('\x82', text[1]);
  EXPECT_EQ('\xE9', text[3]);
}

TEST(CharMap, TranslationIsOffUntilConfigured) { EXPECT_EQ(0, mapCharSet); }

} // namespace

TEST(ListText, StoredTextsAsListLinesDrawThem) {
  struct Case {
    const char *name;
    const char *text;
    int translate;
    std::string shown;
  } cases[] = {
      {"ASCII", "Plan", 0, "Plan"},
      {"UTF-8 as it is", "Gr\xC3\xBC\xC3\x9F" "e", 0, "Gr\xC3\xBC\xC3\x9F" "e"},
      {"UTF-8 whether or not translating", "Gr\xC3\xBC\xC3\x9F" "e", 1, "Gr\xC3\xBC\xC3\x9F" "e"},
      {"characters code page 850 lacks", "\xE2\x82\xAC" "5 \xE4\xB8\xAD", 0,
       "\xE2\x82\xAC" "5 \xE4\xB8\xAD"},
      {"an old Latin-1 text, translated", "Gr\xFC\xDF" "e", 1, "Gr\xC3\xBC\xC3\x9F" "e"},
      // As the screen of the PC showed its bytes: code page 850's characters.
      {"an old Latin-1 text as it is", "Gr\xFC\xDF" "e", 0, "Gr\xC2\xB3\xE2\x96\x80" "e"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.shown, listText(c.text, c.translate));
  }
}
