// KeyString: an owned, NUL-terminated text used as a key of MapT; KeyProbe: a
// borrowed text that finds such a key without copying it.
#pragma once

#include <cstddef>
#include <cstring>
#include <functional>
#include <string_view>

class MapArenaText;

class KeyString {
public:
  KeyString();
  KeyString(const char *s); // a null pointer gives the empty key
  KeyString(const KeyString &other);
  // A key over a text that a MapT keeps in its arena (see classlib/mapt.h):
  // it does not own the text, and the map never destroys it.
  explicit KeyString(const MapArenaText &t);
  ~KeyString();

  KeyString &operator=(const KeyString &other);

  // Byte-for-byte equality: case matters.
  int operator==(const KeyString &other) const;

  // The first four bytes of the text as a little-endian 32-bit number; the
  // bytes after the terminating NUL count as 0, so "abc" gives 0x00636261.
  unsigned int hashValue() const { return hashOf(text); }
  static unsigned int hashOf(const char *s) {
    unsigned int h = 0;
    for (int i = 0; i < 4 && s[i] != '\0'; i++)
      h |= static_cast<unsigned int>(static_cast<unsigned char>(s[i])) << (8 * i);
    return h;
  }

  operator const char *() const { return text; }

  // MapT's index hook (see classlib/mapt.h): equal keys have equal texts. The
  // view points into this key's own copy of the text.
  std::string_view canonicalKey() const { return text; }

private:
  char *text; // never null
};

// A MapT probe for KeyString keys (see classlib/mapt.h): the hash and the
// canonical form of a KeyString of the same text, so that finding a key, or
// adding one that is already there, copies nothing. The text must outlive the
// probe; a null pointer stands for the empty key. The form's hash is computed
// once, here, for however many maps and calls the probe serves.
class KeyProbe {
public:
  explicit KeyProbe(const char *s)
      : text(s == nullptr ? "" : s), hash(std::hash<std::string_view>()(text)) {}

  unsigned int hashValue() const { return KeyString::hashOf(text.data()); }
  std::string_view canonicalKey() const { return text; }
  std::size_t formHash() const { return hash; }
  bool matches(const KeyString &key) const { return std::strcmp(key, text.data()) == 0; }
  operator const char *() const { return text.data(); }

private:
  std::string_view text;
  std::size_t hash;
};
