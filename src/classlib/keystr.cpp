// KeyString: copies and byte equality.
#include "classlib/keystr.h"

#include "classlib/mapt.h"

#include <cstring>

static char *copyText(const char *s) {
  if (s == nullptr)
    s = "";
  std::size_t n = std::strlen(s) + 1;
  char *p = new char[n];
  std::memcpy(p, s, n);
  return p;
}

KeyString::KeyString() : text(copyText("")) {}

KeyString::KeyString(const char *s) : text(copyText(s)) {}

KeyString::KeyString(const KeyString &other) : text(copyText(other.text)) {}

KeyString::KeyString(const MapArenaText &t) : text(t.text()) {}

KeyString::~KeyString() { delete[] text; }

KeyString &KeyString::operator=(const KeyString &other) {
  // Copy before freeing, so that assigning a key to itself keeps its text.
  char *fresh = copyText(other.text);
  delete[] text;
  text = fresh;
  return *this;
}

int KeyString::operator==(const KeyString &other) const {
  return std::strcmp(text, other.text) == 0;
}
