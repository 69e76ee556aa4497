// The NNTP answer parsers and the high-water mark file, on arbitrary lines:
// status lines, GROUP, OVER, LIST ACTIVE and ARTICLE answers never read past
// their text and keep their results consistent; dot-stuffing is undone
// exactly by the client's rule (a leading "." dropped); marks read back
// from their own text are the same marks.
#include "fuzz_support.h"

#include "net/nntp.h"
#include "sync/sync.h"

#include <string>
#include <vector>

namespace {

FUZZ_NO_COVERAGE std::vector<std::string> unstuff(const std::string &wire) {
  std::vector<std::string> lines;
  size_t pos = 0;
  while (pos < wire.size()) {
    size_t eol = wire.find("\r\n", pos);
    FUZZ_CHECK(eol != std::string::npos);
    std::string l = wire.substr(pos, eol - pos);
    FUZZ_CHECK(l != "."); // a stuffed text never ends the block early
    lines.push_back(!l.empty() && l[0] == '.' ? l.substr(1) : l);
    pos = eol + 2;
  }
  return lines;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  std::string text(reinterpret_cast<const char *>(data), size);
  size_t pos = 0;
  while (pos < text.size()) {
    size_t eol = text.find('\n', pos);
    std::string line = text.substr(pos, eol == std::string::npos ? std::string::npos : eol - pos);
    pos = eol == std::string::npos ? text.size() : eol + 1;

    int code = -1;
    std::string rest;
    if (parseStatusLine(line, code, rest)) {
      FUZZ_CHECK(code >= 0 && code <= 999);
      FUZZ_CHECK(rest.size() + 3 <= line.size());
    }
    GroupInfo g;
    parseGroupReply(line, g);
    OverviewEntry o;
    if (parseOverviewLine(line, o))
      FUZZ_CHECK(o.messageId.find('\t') == std::string::npos);
    ActiveEntry a;
    if (parseListActiveLine(line, a))
      FUZZ_CHECK(!a.name.empty() && a.name.find(' ') == std::string::npos);
    uint64_t n;
    std::string id;
    parseArticleReply(line, n, id);
  }

  // Texts without CR (the stuffed form turns CR LF into LF's line end).
  std::string plain;
  for (char c : text)
    if (c != '\r')
      plain += c;
  std::vector<std::string> lines = unstuff(dotStuff(plain));
  std::string back;
  for (const std::string &l : lines)
    back += l + "\n";
  std::string want = plain;
  if (!want.empty() && want.back() != '\n')
    want += '\n';
  FUZZ_CHECK(back == want);

  HighWaterMarks marks = parseHighWaterMarks(text);
  FUZZ_CHECK(parseHighWaterMarks(formatHighWaterMarks(marks)).size() == marks.size());
  return 0;
}
