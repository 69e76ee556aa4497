// UTF-8 checking and stepping.
#include "mime/utf8.h"

#include <locale.h>
#include <wctype.h>

#include "platform/screentext.h"

namespace {

// The top bits 10 mark a continuation byte, 0x80 to 0xBF.
bool continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

} // namespace

int utf8SequenceLength(unsigned char lead) {
  // 0xC0 and 0xC1 could only begin overlong forms, and bytes above 0xF4 would pass U+10FFFF, so
  // both get length 1 below.
  if (lead >= 0xC2 && lead <= 0xDF)
    return 2;
  if (lead >= 0xE0 && lead <= 0xEF)
    return 3;
  if (lead >= 0xF0 && lead <= 0xF4)
    return 4;
  return 1;
}

int validUtf8(const char *s, std::size_t n) {
  const unsigned char *p = reinterpret_cast<const unsigned char *>(s);
  const unsigned char *end = p + n;
  while (p < end) {
    // Runs of ASCII go eight bytes at a time.
    while (end - p >= 8) {
      unsigned long long word;
      // Copied because p need not be aligned for a 64-bit read; the mask then tests the top bit of
      // all eight bytes at once.
      __builtin_memcpy(&word, p, 8);
      if (word & 0x8080808080808080ULL)
        break;
      p += 8;
    }
    if (p >= end)
      break;
    if (*p < 0x80) {
      p++;
      continue;
    }
    char32_t u;
    const int len = decodeUtf8(reinterpret_cast<const char *>(p),
                               reinterpret_cast<const char *>(end), u);
    if (len == 0)
      return 0;
    p += len;
  }
  return 1;
}

char32_t nextCodePoint(const char *&p, const char *end) {
  char32_t u;
  const int len = decodeUtf8(p, end, u);
  if (len == 0) {
    // One byte is skipped even here, so callers looping until end always advance.
    p++;
    return 0xFFFD;
  }
  p += len;
  return u;
}

std::size_t utf8CutLength(const char *s, std::size_t n) {
  // At most three continuation bytes can belong to a sequence cut at n.
  std::size_t i = n;
  int back = 0;
  while (i > 0 && back < 3 && continuation(static_cast<unsigned char>(s[i - 1]))) {
    i--;
    back++;
  }
  if (i == 0)
    return n;
  // With "a" and the first two bytes of a euro sign (61 E2 82, n = 3), back is 1 and the lead E2
  // announces 3 bytes. As 3 > 2, the cut falls before E2 and the result is 1.
  const unsigned char lead = static_cast<unsigned char>(s[i - 1]);
  if (lead < 0xC0)
    return n;
  return utf8SequenceLength(lead) > back + 1 ? i - 1 : n;
}

std::size_t utf8PrefixLength(const char *s, std::size_t n, std::size_t chars) {
  const char *p = s;
  const char *end = s + n;
  for (std::size_t c = 0; c < chars && p < end; c++)
    nextCodePoint(p, end);
  return static_cast<std::size_t>(p - s);
}

int hasHighByte(const char *s, std::size_t n) {
  for (std::size_t i = 0; i < n; i++)
    if (static_cast<unsigned char>(s[i]) >= 0x80)
      return 1;
  return 0;
}

std::string foldCaseUtf8(const char *s, std::size_t n) {
  // Made once and kept for the run; without it only A to Z fold.
  static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
  std::string out;
  out.reserve(n);
  const char *end = s + n;
  for (const char *p = s; p < end;) {
    const unsigned char c = static_cast<unsigned char>(*p);
    if (c < 0x80) {
      out += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
      p++;
      continue;
    }
    const char *from = p;
    const char32_t u = nextCodePoint(p, end);
    // A U+FFFD really present in the text takes three bytes; one that consumed a single byte
    // stands for a malformed byte, which is copied unchanged.
    if (u == 0xFFFD && p - from == 1) {
      out += static_cast<char>(c);
      continue;
    }
    appendUtf8(out, utf8 ? static_cast<char32_t>(towlower_l(static_cast<wint_t>(u), utf8)) : u);
  }
  return out;
}
