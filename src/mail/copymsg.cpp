// One message copied from a message file into a folder, with its status.
#include "mail/copymsg.h"

#include "core/misc.h"
#include "mail/fileio.h"
#include "news/save.h"

#include <cstring>
#include <string>

namespace {

int readError() {
  std::fputs("Error reading message\n", stderr);
  return 0;
}

int writeError() {
  std::fputs("Error writing message\n", stderr);
  return 0;
}

} // namespace

int copyMessage(std::FILE *out, std::FILE *in, long length, char status) {
  if (length <= 0 || length > INT32_MAX)
    return readError();
  const char letter = status == ' ' ? 'U' : status;

  // The header is gathered first, so that the length field is written once,
  // already counting what the status header adds.
  MessageText text(in, length);
  std::string header;
  long headerRead = 0;
  bool statusSeen = false;
  bool ended = false; // the empty line after the header was read
  char line[4096];
  while (std::size_t n = text.read(line, sizeof line)) {
    headerRead += static_cast<long>(n);
    if (text.emptyLine(line, n)) {
      ended = true;
      break;
    }
    if (status != 0 && !statusSeen && text.startedLine() && isHeader(line, "X-Status", 8)) {
      statusSeen = true;
      if (n > 10 && line[10] != '\n') {
        line[10] = letter;
      } else {
        // An empty value: the letter goes in before the line feed, if any.
        header.append(line, 10);
        header += letter;
        header.append(line + 10, n - 10);
        continue;
      }
    }
    header.append(line, n);
  }
  if (text.failed())
    return readError();
  if (status != 0 && !statusSeen) {
    if (!header.empty() && header.back() != '\n')
      header += '\n'; // the text ended inside its last header line
    header += "X-Status: ";
    header += letter;
    header += '\n';
  }

  long newLength = length + static_cast<long>(header.size()) - headerRead + (ended ? 1 : 0);
  if (newLength > INT32_MAX)
    return writeError();
  if (!writeLength(out, static_cast<std::int32_t>(newLength)) ||
      !fileio::write(out, header.data(), header.size()) || (ended && !fileio::write(out, "\n", 1)))
    return writeError();

  char chunk[4096];
  long left = text.left();
  while (left > 0) {
    std::size_t want =
        left < static_cast<long>(sizeof chunk) ? static_cast<std::size_t>(left) : sizeof chunk;
    std::size_t got = std::fread(chunk, 1, want, in);
    if (got == 0)
      return readError();
    if (!fileio::write(out, chunk, got))
      return writeError();
    left -= static_cast<long>(got);
  }
  return 1;
}
