// The SOUP parsers on arbitrary bytes: AREAS lines and the four message-file
// layouts. Spans must lie inside the file, in order and without overlap;
// damage must be reported at an offset inside the file, after the last
// whole message; every stored text must end its header and has lost the CR
// of each CRLF.
#include "fuzz_support.h"

#include "import/soup.h"

#include <cstring>
#include <string>

namespace {

void checkArea(const std::string &line) {
  SoupArea area;
  SoupAreaResult r = parseAreasLine(line, area);
  switch (r) {
  case SOUP_AREA_OK:
    FUZZ_CHECK(std::strchr("umMbB", area.format) && area.format != '\0');
    FUZZ_CHECK(area.kind == 'm' || area.kind == 'n');
    FUZZ_CHECK(!area.prefix.empty() && area.prefix.size() <= 64);
    for (char c : area.prefix)
      FUZZ_CHECK(c != '/' && c != '.' && c != '\\' && c != '\0');
    break;
  case SOUP_AREA_EMPTY:
    break;
  default:
    FUZZ_CHECK(soupAreaProblem(r)[0] != '\0');
    break;
  }
}

void checkSplit(char format, const std::string &file) {
  SoupSplit split = splitMessages(format, file.data(), file.size());
  std::size_t end = 0;
  for (const SoupSpan &m : split.messages) {
    FUZZ_CHECK(m.length > 0);
    FUZZ_CHECK(m.start >= end);
    FUZZ_CHECK(m.start <= file.size() && m.length <= file.size() - m.start);
    end = m.start + m.length;
    std::string text = messageText(format, file.data(), m);
    FUZZ_CHECK(!text.empty());
    FUZZ_CHECK(text[0] == '\n' || text.find("\n\n") != std::string::npos);
    if (format != 'm') {
      // The message's bytes, less the CR of each CRLF.
      std::string bytes;
      for (std::size_t i = m.start; i < m.start + m.length; i++)
        if (file[i] != '\r' || i + 1 == m.start + m.length || file[i + 1] != '\n')
          bytes += file[i];
      FUZZ_CHECK(text.compare(0, bytes.size(), bytes) == 0);
    } else
      FUZZ_CHECK(text.size() <= m.length + 2);
  }
  if (split.damaged) {
    FUZZ_CHECK(!split.problem.empty());
    FUZZ_CHECK(split.damageOffset <= file.size());
    if (format != 'M')
      FUZZ_CHECK(split.damageOffset >= end);
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  std::string file(reinterpret_cast<const char *>(data), size);
  for (char format : {'u', 'm', 'M', 'b', 'B', 'x'})
    checkSplit(format, file);

  std::size_t start = 0;
  int lines = 0;
  while (start < file.size() && lines++ < 128) {
    std::size_t nl = file.find('\n', start);
    checkArea(file.substr(start, nl == std::string::npos ? std::string::npos : nl - start));
    if (nl == std::string::npos)
      break;
    start = nl + 1;
  }
  return 0;
}
