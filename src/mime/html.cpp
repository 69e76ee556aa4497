// HTML reduced to its visible text, for HTML mail when no html-dump command
// is set.
#include "mime/mime.h"

#include "mime/utf8.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace {

// One row of the table that entityCode searches. The name has no "&" or ";" and its case counts:
// "auml" and "Auml" are separate rows.
struct Entity {
  const char *name;
  char32_t code;
};

// The named entities mail generators use; others stay as they are written.
const Entity entities[] = {
    {"amp", '&'},      {"lt", '<'},       {"gt", '>'},        {"quot", '"'},     {"apos", '\''},
    {"nbsp", 0xA0},    {"copy", 0xA9},    {"reg", 0xAE},      {"euro", 0x20AC},  {"pound", 0xA3},
    {"mdash", 0x2014}, {"ndash", 0x2013}, {"hellip", 0x2026}, {"laquo", 0xAB},   {"raquo", 0xBB},
    {"lsquo", 0x2018}, {"rsquo", 0x2019}, {"ldquo", 0x201C},  {"rdquo", 0x201D}, {"bull", 0x2022},
    {"middot", 0xB7},  {"deg", 0xB0},     {"times", 0xD7},    {"shy", 0xAD},     {"auml", 0xE4},
    {"ouml", 0xF6},    {"uuml", 0xFC},    {"Auml", 0xC4},     {"Ouml", 0xD6},    {"Uuml", 0xDC},
    {"szlig", 0xDF},   {"eacute", 0xE9},  {"egrave", 0xE8},   {"ecirc", 0xEA},   {"aacute", 0xE1},
    {"agrave", 0xE0},  {"acirc", 0xE2},   {"ccedil", 0xE7},   {"Eacute", 0xC9},  {"oacute", 0xF3},
    {"iacute", 0xED},  {"uacute", 0xFA},  {"ntilde", 0xF1},   {"aring", 0xE5},   {"oslash", 0xF8},
};

// Tags after which the text goes on on a new line.
bool breaksLine(const std::string &tag) {
  // Kept in lower case because htmlToText lowers a tag before asking. Opening and closing tags
  // both get here, so "p" breaks the line before and after its text.
  static const char *const names[] = {"br", "p",  "div",        "tr",  "li", "h1",
                                      "h2", "h3", "h4",         "h5",  "h6", "table",
                                      "ul", "ol", "blockquote", "pre", "hr", "title"};
  for (const char *n : names)
    if (tag == n)
      return true;
  return false;
}

// The code point of the entity whose text (without "&" and ";") is name;
// 0 when it is none Pelk knows.
char32_t entityCode(const std::string &name) {
  if (name.size() > 1 && name[0] == '#') {
    const bool hex = name[1] == 'x' || name[1] == 'X';
    const char *digits = name.c_str() + (hex ? 2 : 1);
    if (!*digits)
      return 0;
    char *end = nullptr;
    const unsigned long v = std::strtoul(digits, &end, hex ? 16 : 10);
    // The digits must run to the end of the name, so "#12a" is refused, while "#x20AC" gives
    // 0x20AC. Zero is refused because it is the answer for "none".
    if (*end || v == 0 || v > 0x10FFFF)
      return 0;
    return static_cast<char32_t>(v);
  }
  for (const Entity &e : entities)
    if (name == e.name)
      return e.code;
  return 0;
}

} // namespace

// One pass over the bytes, with white space collapsed and repeated breaks merged: "a  b<br><br>c"
// gives "a b\nc\n". Bytes outside tags and entities are copied unchanged while entities are
// appended as UTF-8, so html should already be UTF-8.
std::string htmlToText(const char *html, std::size_t length) {
  std::string out;
  const char *p = html;
  const char *end = html + length;
  bool pendingBlank = false; // white space seen since the last character
  bool lineStart = true;
  std::string skipUntil; // the closing tag of a script or style element
  auto newline = [&]() {
    if (!lineStart)
      out += '\n';
    lineStart = true;
    pendingBlank = false;
  };
  while (p < end) {
    const char c = *p;
    if (c == '<') {
      const char *close =
          static_cast<const char *>(std::memchr(p, '>', static_cast<std::size_t>(end - p)));
      // A tag that is never closed ends the scan; the text gathered before it still gets its line
      // end below.
      if (!close)
        break;
      const char *q = p + 1;
      if (q < close && *q == '/')
        q++;
      std::string tag;
      // Stops at the first character that is no letter or digit, so "<BR/>" gives "br" and a
      // comment's "<!--" gives an empty name, which breaks no line.
      while (q < close && (std::isalnum(static_cast<unsigned char>(*q))))
        tag += static_cast<char>(std::tolower(static_cast<unsigned char>(*q++)));
      const bool closing = p[1] == '/';
      p = close + 1;
      // Only the matching closing tag ends the skipping: "</style>" inside a head leaves the head
      // skipped.
      if (!skipUntil.empty()) {
        if (closing && tag == skipUntil)
          skipUntil.clear();
        continue;
      }
      if (!closing && (tag == "script" || tag == "style" || tag == "head")) {
        skipUntil = tag;
        continue;
      }
      if (breaksLine(tag))
        newline();
      continue;
    }
    p++;
    if (!skipUntil.empty())
      continue;
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f') {
      pendingBlank = true;
      continue;
    }
    // The blank is written only once a character follows it, so collapsed white space never starts
    // or ends a line.
    if (pendingBlank && !lineStart)
      out += ' ';
    pendingBlank = false;
    lineStart = false;
    if (c != '&') {
      out += c;
      continue;
    }
    const char *semi = p;
    while (semi < end && semi - p < 10 && *semi != ';' && *semi != '&' && *semi != '<' &&
           *semi != ' ')
      semi++;
    char32_t code = semi < end && *semi == ';' ? entityCode(std::string(p, semi)) : 0;
    if (!code) {
      // Only the "&" is written and p stays just after it, so an unknown "&foo;" comes out whole
      // as ordinary text.
      out += '&';
      continue;
    }
    // A no-break space is written at once, not through pendingBlank, so several in a row all stay.
    appendUtf8(out, code == 0xA0 ? ' ' : code);
    p = semi + 1;
  }
  if (!lineStart)
    out += '\n';
  return out;
}
