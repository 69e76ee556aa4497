// Code page 850 and Unicode.
#include "platform/cp850.h"

#include <gtest/gtest.h>

// Only the upper half is tried, since the glyphs of the control codes do not map back to their
// bytes.
TEST(Cp850, UpperHalfRoundTrips) {
  for (int b = 0x80; b < 0x100; b++) {
    SCOPED_TRACE(b);
    EXPECT_EQ(unicodeToCp850(cp850ToUnicode(static_cast<unsigned char>(b))), b);
  }
}

TEST(Cp850, KnownCharacters) {
  struct Case {
    unsigned char byte;
    char32_t unicode;
  } cases[] = {{'A', U'A'},     {0x82, U'é'},   {0x9C, U'£'},  {0xC4, U'─'},
               {0xB3, U'│'},    {0xDA, U'┌'},   {0xD9, U'┘'},  {0xCD, U'═'},
               {0xC9, U'╔'},    {0xE1, U'ß'},   {0xD5, U'ı'},  {0xFF, 0xA0},
               {0x01, U'☺'},    {0x00, U' '},   {0x7F, U'⌂'}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.byte);
    EXPECT_EQ(cp850ToUnicode(c.byte), c.unicode);
  }
  // -1 means the code page has no byte for the character.
  EXPECT_EQ(unicodeToCp850(U'中'), -1);
  EXPECT_EQ(unicodeToCp850(U'☺'), -1);  // a glyph of a control code
}
