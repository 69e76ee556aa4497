// Screen text: decoding, display widths and cells.
#include "platform/screentext.h"

#include <locale.h>

#include <cstring>
#include <cwchar>

#include "platform/cp850.h"

namespace {

// wcwidth under a UTF-8 locale (the program's own locale stays "C"); -1 for
// a character without a width.
int localeWidth(char32_t c) {
  // Made on the first call and kept for the life of the process, so it is never freed.
  static locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
  // Without that locale every character asked about here counts as one column.
  if (!utf8) return 1;
  // uselocale changes the locale of the calling thread only, and the old one must be put back
  // before returning.
  locale_t old = uselocale(utf8);
  const int w = ::wcwidth(static_cast<wchar_t>(c));
  uselocale(old);
  return w;
}

// The width of c, -1 when it has none; remembered for the BMP.
int widthOf(char32_t c) {
  if (c >= 0x20 && c < 0x7F) return 1;
  if (c < 0x10000) {
    static signed char known[0x10000];  // 0: not asked yet; else width + 2
    signed char &k = known[c];
    // The offset keeps -1 apart from the zero of an unused entry: widths -1, 0, 1 and 2 are stored
    // as 1, 2, 3 and 4.
    if (k == 0) k = static_cast<signed char>(localeWidth(c) + 2);
    return k - 2;
  }
  return c <= 0x10FFFF ? localeWidth(c) : -1;
}

bool continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

}  // namespace

char32_t screenChar(char32_t c) {
  // Tested before the width, since a control character has none and would otherwise become U+FFFD.
  if (c < 0x20 || c == 0x7F) return cp850ToUnicode(static_cast<unsigned char>(c));
  return widthOf(c) < 0 ? 0xFFFD : c;
}

int charColumns(char32_t c) {
  if (c < 0x20 || c == 0x7F) return 1;  // drawn as symbols
  const int w = widthOf(c);
  return w < 0 ? 1 : w;
}

int decodeUtf8(const char *p, const char *end, char32_t &u) {
  const unsigned char c = static_cast<unsigned char>(p[0]);
  if (c < 0x80) {
    u = c;
    return 1;
  }
  // C0 and C1 could only begin overlong forms and F5 upwards only values past U+10FFFF, so they
  // get length 0, as does a stray continuation byte.
  const int length = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3
                     : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
  // This must precede the read of p[1]: a sequence cut off by end is refused, not read past.
  if (length == 0 || end - p < length)
    return 0;
  const unsigned char c1 = static_cast<unsigned char>(p[1]);
  // The second byte settles the remaining bad ranges: after E0 and F0 a low one means an overlong
  // form, after ED a high one a surrogate, after F4 a high one a value past U+10FFFF.
  bool ok = continuation(c1) && !(c == 0xE0 && c1 < 0xA0) && !(c == 0xED && c1 > 0x9F) &&
            !(c == 0xF0 && c1 < 0x90) && !(c == 0xF4 && c1 > 0x8F);
  for (int i = 2; ok && i < length; i++) ok = continuation(static_cast<unsigned char>(p[i]));
  if (!ok)
    return 0;
  // The shift leaves the lead byte's value bits: for length 3 the mask is 0x0F, so E2 82 AC gives
  // 0x2, then 0x82, then 0x20AC.
  u = c & (0x7F >> length);
  for (int i = 1; i < length; i++) u = (u << 6) | (static_cast<unsigned char>(p[i]) & 0x3F);
  return length;
}

char32_t nextScreenChar(const char *&p, const char *end) {
  char32_t c;
  if (const int length = decodeUtf8(p, end, c)) {
    p += length;
    return c;
  }
  // A failed decode uses up exactly one byte, so callers' loops always advance and the following
  // byte is tried afresh as a possible start.
  return cp850ToUnicode(static_cast<unsigned char>(*p++));
}

int textColumns(const char *s, std::size_t n) {
  int columns = 0;
  for (const char *p = s, *end = s + n; p < end;) columns += charColumns(nextScreenChar(p, end));
  return columns;
}

int textColumns(const char *s) { return textColumns(s, std::strlen(s)); }

std::size_t prefixForColumns(const char *s, std::size_t n, int maxColumns, int *used) {
  int taken = 0;
  const char *p = s, *end = s + n;
  while (p < end) {
    // A trial pointer: p moves on only once the character is known to fit, so the result never
    // ends inside a sequence.
    const char *next = p;
    const int w = charColumns(nextScreenChar(next, end));
    // A combining mark adds 0 and so still passes when taken has reached maxColumns.
    if (taken + w > maxColumns) break;
    taken += w;
    p = next;
  }
  if (used) *used = taken;
  return static_cast<std::size_t>(p - s);
}

std::string fitColumns(const char *s, int maxColumns) {
  if (maxColumns <= 0) return std::string();
  const std::size_t n = std::strlen(s);
  int used = 0;
  std::string out(s, prefixForColumns(s, n, maxColumns, &used));
  // Two wide characters in 3 columns: one fits, used is 2, and one blank fills the rest.
  out.append(static_cast<std::size_t>(maxColumns - used), ' ');
  return out;
}

int textToCells(const char *s, std::size_t n, int maxColumns, unsigned char attr, Cell *out) {
  int filled = 0;
  for (const char *p = s, *end = s + n; p < end;) {
    const char32_t c = nextScreenChar(p, end);
    const int w = charColumns(c);
    if (w == 0) {
      // A combining mark joins the character before it (a blank at the
      // start); marks past the second are left out.
      if (filled == 0) {
        if (maxColumns == 0) break;
        out[filled++] = Cell{' ', attr};
      }
      // After a wide character the last cell is its continuation, so the mark goes to the cell
      // before that, which holds the character.
      Cell &base = out[filled - 1].ch == CELL_CONTINUATION ? out[filled - 2] : out[filled - 1];
      if (!base.marks[0])
        base.marks[0] = c;
      else if (!base.marks[1])
        base.marks[1] = c;
      continue;
    }
    if (filled + w > maxColumns) {
      // Reached with a column left only by a wide character, which needs two.
      if (filled < maxColumns) out[filled++] = Cell{' ', attr};
      break;
    }
    out[filled++] = Cell{screenChar(c), attr};
    if (w == 2) out[filled++] = Cell{CELL_CONTINUATION, attr};
  }
  return filled;
}

void appendUtf8(std::string &out, char32_t u) {
  // Replaced first, so that the output is always well-formed and decodeUtf8 accepts it.
  if (u > 0x10FFFF || (u >= 0xD800 && u <= 0xDFFF))
    u = 0xFFFD;
  if (u < 0x80) {
    out += static_cast<char>(u);
  } else if (u < 0x800) {
    out += static_cast<char>(0xC0 | (u >> 6));
    out += static_cast<char>(0x80 | (u & 0x3F));
  } else if (u < 0x10000) {
    out += static_cast<char>(0xE0 | (u >> 12));
    out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (u & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (u >> 18));
    out += static_cast<char>(0x80 | ((u >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (u & 0x3F));
  }
}
