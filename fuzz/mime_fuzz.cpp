// The MIME reader on arbitrary bytes: header texts, the header lines of a
// search, the test for a rendition, the rendition itself with small limits,
// and single parts. Every text that comes out must be valid UTF-8, a
// rendition must stay within its limit (plus its note lines), and nothing
// may read outside the message's bytes in its file.
#include "fuzz_support.h"

#include "mime/mime.h"
#include "mime/utf8.h"

#include <string>
#include <vector>

namespace {

FUZZ_NO_COVERAGE std::string fileText(std::FILE *f) {
  std::string text;
  std::rewind(f);
  char buf[8192];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
    text.append(buf, n);
  return text;
}

// Every text out of the reader is valid UTF-8.
#define CHECK_UTF8(text)                                                                           \
  do {                                                                                             \
    const std::string &checked = (text);                                                           \
    FUZZ_CHECK(validUtf8(checked.data(), checked.size()));                                         \
  } while (0)

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  fuzz::Input in(data, size);
  const std::uint8_t flags = in.byte();
  const int width = 10 + in.byte() % 120;
  const int part = in.byte() % 8;
  const std::string header = in.piece();
  const std::string message = in.rest();

  setFallbackCharset(flags & 1 ? "windows-1251" : flags & 2 ? "x-no-such-charset" : "");

  const std::string decoded = decodeHeaderText(header);
  CHECK_UTF8(decoded);
  FUZZ_CHECK(decoded.find('\n') == std::string::npos);
  CHECK_UTF8(decodeHeaderLines(header.data(), header.size()));
  if (validUtf8(header.data(), header.size()))
    CHECK_UTF8(htmlToText(header.data(), header.size()));

  // The message sits between bytes that are no part of it: a reader that
  // strayed past either end would show them as "@@@@" or "####".
  const std::string before(64, '@');
  const std::string file = before + message + std::string(64, '#');
  std::FILE *f = std::tmpfile();
  FUZZ_CHECK(f != nullptr);
  FUZZ_CHECK(std::fwrite(file.data(), 1, file.size(), f) == file.size());
  const long start = static_cast<long>(before.size());
  const long length = static_cast<long>(message.size());
  // Decoding can make any bytes: the marks are looked for only in
  // messages that have nothing to decode.
  std::string folded = message;
  for (char &c : folded)
    c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  const bool strayMarks =
      folded.find("@@@@") == std::string::npos && folded.find("####") == std::string::npos &&
      folded.find('=') == std::string::npos && folded.find("base64") == std::string::npos &&
      folded.find("uu") == std::string::npos && folded.find('&') == std::string::npos;

  messageNeedsRendition(f, start, length);

  RenderOptions options;
  options.width = width;
  options.maxDepth = 1 + (flags >> 2) % 40;
  options.maxParts = 1 + (flags >> 3) % 50;
  options.maxTextBytes = 4096L << ((flags >> 5) % 4);
  std::vector<MessagePart> parts;
  std::FILE *out = std::tmpfile();
  FUZZ_CHECK(out != nullptr);
  if (renderMessage(f, start, length, out, options, &parts)) {
    const std::string shown = fileText(out);
    CHECK_UTF8(shown);
    // The text limit, its note, and the notes of the other limits.
    FUZZ_CHECK(static_cast<long>(shown.size()) <= options.maxTextBytes + 400);
    FUZZ_CHECK(static_cast<int>(parts.size()) <= options.maxParts);
    if (strayMarks)
      FUZZ_CHECK(shown.find("@@@@") == std::string::npos &&
                 shown.find("####") == std::string::npos);
    for (const MessagePart &p : parts) {
      CHECK_UTF8(partLine(p));
      const std::string name = safePartFileName(p);
      FUZZ_CHECK(!name.empty() && name[0] != '.' && name.find('/') == std::string::npos);
    }
  }
  std::fclose(out);

  for (int decodeOnly = 0; decodeOnly < 2; decodeOnly++) {
    out = std::tmpfile();
    FUZZ_CHECK(out != nullptr);
    if (writePart(f, start, length, part, decodeOnly, out, options) && !decodeOnly)
      CHECK_UTF8(fileText(out));
    std::fclose(out);
  }
  std::fclose(f);
  setFallbackCharset("");
  return 0;
}
