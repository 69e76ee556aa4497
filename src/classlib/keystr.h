// KeyString: an owned, NUL-terminated text used as a key of MapT.
#pragma once

#include <string_view>

class KeyString {
public:
  KeyString();
  KeyString(const char *s); // a null pointer gives the empty key
  KeyString(const KeyString &other);
  ~KeyString();

  KeyString &operator=(const KeyString &other);

  // Byte-for-byte equality: case matters.
  int operator==(const KeyString &other) const;

  // The first four bytes of the text as a little-endian 32-bit number; the
  // bytes after the terminating NUL count as 0, so "abc" gives 0x00636261.
  unsigned int hashValue() const;

  operator const char *() const { return text; }

  // MapT's per-bucket index hook (see classlib/mapt.h): equal keys have equal
  // texts. The view points into this key's own copy of the text.
  std::string_view canonicalKey() const { return text; }

private:
  char *text; // never null
};
