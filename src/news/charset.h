// Translation between the ISO 8859-1 text of messages and the console's code
// page 850, one 128-entry table per direction for the codes 128 to 255.
#pragma once

#include <string>

// A character map over a table of 128 bytes that gives the translation of the
// codes 128 to 255; codes 0 to 127 are never changed. The map does not own
// its table.
class CharMap {
public:
  explicit CharMap(const char *table) : map(table) {}

  // c itself when its code is below 128, else the table's entry for it.
  char fold(char c) const {
    unsigned char u = static_cast<unsigned char>(c);
    return u < 128 ? c : map[u - 128];
  }

  // Translates the NUL-terminated text in place and returns it.
  char *fold(char *s) const;

private:
  const char *map;
};

// 1 when the configuration asks for ISO 8859-1 ("charset iso-8859-1"); every
// translation of the screens and the editor hand-over happens only then.
extern unsigned char mapCharSet;

// ISO 8859-1 to code page 850, used for display.
extern const CharMap toCodePage850;
// Code page 850 to ISO 8859-1, used on text that comes back from the editor.
extern const CharMap toIsoLatin1;

// A stored text (Subject, author, recipient) as a list line draws it, in
// UTF-8: UTF-8 text as it is; other text (an index filed before its texts
// were decoded) byte by byte through code page 850, after toCodePage850
// when translate is set.
std::string listText(const char *text, int translate);
