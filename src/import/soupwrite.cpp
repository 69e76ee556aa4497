// Writing SOUP message files.
#include "import/soupwrite.h"

namespace {

// Builds message files in memory: each message gets the framing of its layout and goes to the end
// of one string, which the caller gets back whole.
void putBigEndian(std::string &out, size_t n) {
  // Four bytes go out, highest first: a size of 258 gives 0, 0, 1, 2.
  for (int shift = 24; shift >= 0; shift -= 8)
    out += char((n >> shift) & 0xFF);
}

} // namespace

std::string encodeMessages(char format, const std::vector<std::string> &messages) {
  std::string out;
  for (const std::string &m : messages) {
    switch (format) {
    case 'u':
      out += "#! rnews " + std::to_string(m.size()) + "\n" + m;
      break;
    case 'm': {
      out += "From pelk-import Sat Jan  1 00:00:00 2000\n";
      size_t pos = 0;
      while (pos < m.size()) {
        size_t eol = m.find('\n', pos);
        size_t next = eol == std::string::npos ? m.size() : eol + 1;
        // pos stands at the start of a line on every pass, so a "From " in mid-line is not quoted.
        if (m.compare(pos, 5, "From ") == 0)
          out += '>';
        out.append(m, pos, next - pos);
        pos = next;
      }
      // The blank line that parts this message from the next "From " line.
      out += "\n";
      break;
    }
    case 'M':
      out += "\1\1\1\1\n" + m + "\1\1\1\1\n";
      break;
    default:
      putBigEndian(out, m.size());
      out += m;
      break;
    }
  }
  return out;
}

std::string encodeFolder(const std::vector<std::string> &messages) {
  std::string out;
  for (const std::string &m : messages) {
    for (int shift = 0; shift < 32; shift += 8)
      out += char((m.size() >> shift) & 0xFF);
    out += m;
  }
  return out;
}
