// KeyString copies and hash, and hashString.
#include "classlib/keystr.h"
#include "classlib/hashstr.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

// Pins down exact hash values and text ownership for KeyString, KeyProbe and hashString. KeyString
// copies its text while KeyProbe only points at the caller's, yet both must give the same hash and
// canonical form. A null pointer counts as empty text throughout.
TEST(KeyString, HashIsTheFirstFourBytesLittleEndian) {
  struct Case {
    const char *text;
    unsigned int hash;
  } cases[] = {
      {"", 0},
      {"a", 0x61},
      {"ab", 0x6261},
      {"abc", 0x00636261},
      {"abcd", 0x64636261},
      {"abcdefgh", 0x64636261},     // only four bytes count
      {"\xff\xfe", 0xfeff},         // bytes are unsigned
      {"<1234@host>", 0x3332313c},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    // The first character fills the lowest byte and absent ones count as zero: "ab" is 0x61 +
    // (0x62 << 8) = 0x6261.
    EXPECT_EQ(c.hash, KeyString(c.text).hashValue());
  }
  EXPECT_EQ(87u, KeyString("abc").hashValue() % 97);
}

TEST(KeyString, EqualityIsByteForByte) {
  EXPECT_TRUE(KeyString("Plan") == KeyString("Plan"));
  EXPECT_FALSE(KeyString("Plan") == KeyString("plan"));
  EXPECT_FALSE(KeyString("Plan") == KeyString("Plan "));
  EXPECT_TRUE(KeyString() == KeyString(""));
  EXPECT_TRUE(KeyString(nullptr) == KeyString(""));
}

TEST(KeyString, CopiesOwnTheirText) {
  char buf[] = "alias";
  KeyString a(buf);
  // Changing the source buffer after construction would show through if the key had kept the
  // pointer.
  buf[0] = 'X';
  EXPECT_STREQ("alias", a);
  KeyString b(a);
  EXPECT_NE(static_cast<const char *>(a), static_cast<const char *>(b));
  EXPECT_STREQ("alias", b);
  KeyString c("other");
  c = a;
  EXPECT_STREQ("alias", c);
  c = c; // self-assignment keeps the text
  EXPECT_STREQ("alias", c);
}

// Rotating left by 5 equals h * 32 + (h >> 27), so adding h gives h * 33 + (h >> 27), all modulo
// 2^32.
static std::uint32_t hashByMultiply(const std::string &s) {
  std::uint32_t h = 0;
  for (unsigned char c : s)
    h = h * 33 + (h >> 27) + c;
  return h;
}

TEST(HashString, RotateAndAdd) {
  EXPECT_EQ(0u, hashString(""));
  EXPECT_EQ(0u, hashString(nullptr));
  // 97, then 97 * 33 + 98 = 3299, then 3299 * 33 + 99 = 108966; the values are too small for any
  // bits to wrap round.
  EXPECT_EQ(108966u, hashString("abc"));
  // A sign-extended byte would add -1 here instead of 255.
  EXPECT_EQ(255u, hashString("\xff"));
  // Long texts wrap around 2^32; both forms of the step agree.
  const char *texts[] = {"pelk@example.org", "Jane Q. User <jane@host.example>",
                         "\xe4\xf6\xfc\xff\x80 eight-bit"};
  for (const char *t : texts) {
    SCOPED_TRACE(t);
    EXPECT_EQ(hashByMultiply(t), hashString(t));
  }
}

TEST(KeyProbe, HashAndFormAreThoseOfAKeyStringOfTheSameText) {
  const char *texts[] = {"", "a", "abc", "abcd", "<1234@host>", "\xff\xfe"};
  for (const char *t : texts) {
    SCOPED_TRACE(t);
    KeyString k(t);
    KeyProbe p(t);
    // A map lookup by probe relies on this agreement to reach an entry stored under a KeyString.
    EXPECT_EQ(k.hashValue(), p.hashValue());
    EXPECT_EQ(k.canonicalKey(), p.canonicalKey());
    EXPECT_EQ(static_cast<const char *>(p), t); // borrowed, not copied
  }
  EXPECT_STREQ("", KeyProbe(nullptr));
  EXPECT_EQ(0u, KeyProbe(nullptr).hashValue());
}
