// Screen text: display columns of characters, fitting texts to columns, and
// texts as cells, for ASCII, accented, wide and combining characters.
#include "platform/screentext.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/fake_terminal.h"

namespace {

// A combining mark takes no column and a wide character two. Control characters count as one,
// because they are shown as a symbol.
TEST(ScreenText, ColumnsOfCharacters) {
  struct Case {
    char32_t c;
    int columns;
  } cases[] = {{U'a', 1},      {U'\u00e9', 1}, {U'\u20ac', 1}, {U'\u4e2d', 2},
               {U'\U0001F600', 2}, {U'\u0301', 0}, {U'\u2500', 1}, {U'\u0085', 1},
               {7, 1}};
  for (const Case &c : cases) {
    SCOPED_TRACE(static_cast<unsigned>(c.c));
    EXPECT_EQ(c.columns, charColumns(c.c));
  }
}

// C4 would begin a two-byte character, but the a after it does not continue one, so C4 stands
// alone as a line. The sequence cut off at the end likewise gives one character for each of its
// two bytes.
TEST(ScreenText, BytesThatBeginNoCharacterAreCodePage850) {
  const char text[] = "\xB3x\xC3\xA9\xC4" "a\xE4\xB8";
  std::vector<char32_t> got;
  // nextScreenChar moves p past the bytes it used, which is what ends the loop.
  for (const char *p = text, *end = text + std::strlen(text); p < end;)
    got.push_back(nextScreenChar(p, end));
  EXPECT_EQ((std::vector<char32_t>{U'\u2502', U'x', U'\u00e9', U'\u2500', U'a', U'\u00f5',
                                   U'\u00a9'}),
            got);
}

// With three columns for two wide characters, the first takes two and the second cannot be halved,
// so a blank fills the last. A mark takes no column, so it is still kept when its letter is the
// last that fits.
TEST(ScreenText, FittingToColumnsNeverCutsACharacter) {
  struct Case {
    const char *what;
    const char *text;
    int columns;
    const char *fitted;
    int textColumns;
  } cases[] = {
      {"ASCII is padded", "plan", 6, "plan  ", 4},
      {"ASCII is cut", "planning", 4, "plan", 8},
      {"accented letters take a column", "Gr\xC3\xBC\xC3\x9F" "e", 6,
       "Gr\xC3\xBC\xC3\x9F" "e ", 5},
      {"wide characters take two", "\xE4\xB8\xAD\xE6\x96\x87", 5,
       "\xE4\xB8\xAD\xE6\x96\x87 ", 4},
      {"a wide character that does not fit is a blank", "\xE4\xB8\xAD\xE6\x96\x87", 3,
       "\xE4\xB8\xAD ", 4},
      {"a combining mark stays with its letter", "Cafe\xCC\x81!", 5, "Cafe\xCC\x81!", 5},
      {"and is kept at the cut", "Cafe\xCC\x81!", 4, "Cafe\xCC\x81", 5},
      {"nothing for no columns", "x", 0, "", 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.fitted, fitColumns(c.text, c.columns));
    // This is the width of the whole text, whatever the number of columns it was fitted to.
    EXPECT_EQ(c.textColumns, textColumns(c.text));
  }
}

TEST(ScreenText, TextsAsCells) {
  Cell cells[8];
  // A wide character and its continuation, a mark on its letter, a control
  // character as its symbol, and a wide character cut to a blank.
  const char text[] = "\xE4\xB8\xAD" "e\xCC\x81\x07\xE6\x96\x87";
  // The first character takes two cells, the e one and the control character one. That leaves one
  // of five for the second wide character, hence the blank.
  ASSERT_EQ(5, textToCells(text, std::strlen(text), 5, 0x17, cells));
  EXPECT_EQ(0x4E2Du, cells[0].ch);
  EXPECT_EQ(CELL_CONTINUATION, cells[1].ch);
  EXPECT_EQ(U'e', cells[2].ch);
  EXPECT_EQ(0x301u, cells[2].marks[0]);
  EXPECT_EQ(0x2022u, cells[3].ch);
  EXPECT_EQ(U' ', cells[4].ch);
  EXPECT_EQ(0x17, cells[4].attr);
  // With room for eight, the result is the 4 + 2 = 6 cells used; the rest are not counted as
  // padding.
  EXPECT_EQ(6, textToCells(text, std::strlen(text), 8, 0x17, cells));
  EXPECT_EQ(0x6587u, cells[4].ch);
}

}  // namespace
