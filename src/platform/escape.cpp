// Escaping control characters in text bound for the terminal.
#include "platform/escape.h"

#include "platform/screentext.h"

namespace {

// The high half of the byte comes first and both digits are always written, so 0x1B becomes the
// four characters \x1b.
void putEscaped(std::string &out, unsigned char c) {
  static const char hex[] = "0123456789abcdef";
  out += "\\x";
  out += hex[c >> 4];
  out += hex[c & 15];
}

} // namespace

std::string escapeControls(std::string_view text, bool keepLineFeeds) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      // Tab and carriage return are escaped too; a line feed passes only with keepLineFeeds.
      if ((c < 0x20 && !(c == '\n' && keepLineFeeds)) || c == 0x7F)
        putEscaped(out, c);
      else
        out += char(c);
      ++i;
      continue;
    }
    char32_t u;
    size_t n = size_t(decodeUtf8(text.data() + i, text.data() + text.size(), u));
    // U+0080 to U+009F are encoded as C2 80 to C2 9F, while C2 A0 and above are copied as text.
    // Testing n == 2 first keeps text[i + 1] inside the view.
    bool c1 = n == 2 && c == 0xC2 && static_cast<unsigned char>(text[i + 1]) <= 0x9F;
    if (n == 0 || c1) {
      // An invalid byte alone; a C1 control as both its bytes.
      size_t bytes = c1 ? 2 : 1;
      for (size_t k = 0; k < bytes; ++k)
        putEscaped(out, static_cast<unsigned char>(text[i + k]));
      i += bytes;
      continue;
    }
    out.append(text, i, n);
    i += n;
  }
  return out;
}
