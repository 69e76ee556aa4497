// Reading SOUP packets: the AREAS list and the four message-file layouts.
#include "import/soup.h"

#include <cstring>

#include "core/soupline.h"

namespace {

// A prefix names files inside the unpacked packet, so it must stay a plain
// name: letters, digits, '_' and '-', nothing that could climb out of the
// packet directory.
bool plainPrefix(const std::string &prefix) {
  if (prefix.empty() || prefix.size() > 64)
    return false;
  for (char c : prefix) {
    bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
              c == '_' || c == '-';
    if (!ok)
      return false;
  }
  return true;
}

std::vector<std::string> splitTabs(const std::string &line) {
  std::vector<std::string> fields;
  size_t start = 0;
  for (;;) {
    size_t tab = line.find('\t', start);
    if (tab == std::string::npos) {
      fields.push_back(line.substr(start));
      return fields;
    }
    fields.push_back(line.substr(start, tab - start));
    start = tab + 1;
  }
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool startsWith(const char *data, size_t size, size_t pos, const char *text) {
  size_t n = std::strlen(text);
  return pos + n <= size && std::memcmp(data + pos, text, n) == 0;
}

size_t lineEnd(const char *data, size_t size, size_t pos) {
  const void *nl = std::memchr(data + pos, '\n', size - pos);
  return nl ? static_cast<const char *>(nl) - data : size;
}

void damage(SoupSplit &split, size_t offset, const char *problem, bool cutShort = false) {
  split.damaged = true;
  split.cutShort = cutShort;
  split.damageOffset = offset;
  split.problem = problem;
}

// Messages of more than 2 GB cannot be stored: length fields are signed
// 32-bit numbers.
const size_t MAX_MESSAGE = 0x7FFFFFF0u;

// "#! rnews N" batches. A blank line between messages is tolerated.
void splitRnews(const char *data, size_t size, SoupSplit &split) {
  size_t pos = 0;
  while (pos < size) {
    if (data[pos] == '\n') {
      ++pos;
      continue;
    }
    size_t eol = lineEnd(data, size, pos);
    // A header line that the end of the data cuts may be whole in the file.
    const bool cut = eol >= size;
    size_t p;
    if (startsWith(data, size, pos, "#! rnews "))
      p = pos + 9;
    else if (startsWith(data, size, pos, "#!rnews "))
      p = pos + 8;
    else
      return damage(split, pos, "not an rnews header line", cut);
    while (p < eol && (data[p] == ' ' || data[p] == '\t'))
      ++p;
    if (p >= eol || !isDigit(data[p]))
      return damage(split, pos, "rnews header without a count", cut);
    size_t count = 0;
    for (; p < eol && isDigit(data[p]); ++p) {
      count = count * 10 + static_cast<size_t>(data[p] - '0');
      if (count > MAX_MESSAGE)
        return damage(split, pos, "rnews count too large");
    }
    if (eol >= size)
      return damage(split, pos, "rnews count past the end of the file", true);
    size_t text = eol + 1;
    if (count > size - text)
      return damage(split, pos, "rnews count past the end of the file", true);
    if (count > 0)
      split.messages.push_back(SoupSpan{text, count});
    pos = text + count;
  }
}

// Unix mbox: each message starts at a line beginning "From ".
void splitMbox(const char *data, size_t size, SoupSplit &split) {
  size_t pos = 0;
  while (pos < size && data[pos] == '\n')
    ++pos;
  if (pos < size && !startsWith(data, size, pos, "From "))
    return damage(split, pos, "mbox file does not start with a From line", pos + 5 > size);
  while (pos < size) {
    size_t text = lineEnd(data, size, pos);
    text = text < size ? text + 1 : size;
    size_t next = text;
    for (;;) {
      if (next >= size)
        break;
      if (startsWith(data, size, next, "From "))
        break;
      next = lineEnd(data, size, next);
      if (next < size)
        ++next;
    }
    if (next - text > MAX_MESSAGE)
      return damage(split, pos, "message too large");
    if (next > text)
      split.messages.push_back(SoupSpan{text, next - text});
    pos = next;
  }
}

// MMDF: messages between runs of four or more Ctrl-A; the line feed after a
// run belongs to it. Empty pieces (a run at both ends of a message) are skipped.
void splitMmdf(const char *data, size_t size, SoupSplit &split) {
  size_t pos = 0;
  size_t start = 0;
  auto finish = [&](size_t end) {
    size_t s = start;
    while (s < end && data[s] == '\n')
      ++s;
    if (s < end)
      split.messages.push_back(SoupSpan{s, end - s});
  };
  while (pos < size) {
    if (data[pos] != '\x01') {
      ++pos;
      continue;
    }
    size_t run = pos;
    while (run < size && data[run] == '\x01')
      ++run;
    if (run - pos < 4) {
      pos = run;
      continue;
    }
    finish(pos);
    if (run < size && data[run] == '\n')
      ++run;
    pos = start = run;
  }
  finish(size);
  for (const SoupSpan &m : split.messages)
    if (m.length > MAX_MESSAGE) {
      damage(split, m.start, "message too large");
      split.messages.clear();
      return;
    }
}

// Binary: a 4-byte big-endian length before each message.
void splitBinary(const char *data, size_t size, SoupSplit &split) {
  size_t pos = 0;
  while (pos < size) {
    if (size - pos < 4)
      return damage(split, pos, "length field cut short at the end of the file", true);
    const unsigned char *b = reinterpret_cast<const unsigned char *>(data + pos);
    size_t length = (size_t(b[0]) << 24) | (size_t(b[1]) << 16) | (size_t(b[2]) << 8) | b[3];
    if (length > MAX_MESSAGE)
      return damage(split, pos, "message length too large");
    if (length > size - pos - 4)
      return damage(split, pos, "message length past the end of the file", true);
    if (length > 0)
      split.messages.push_back(SoupSpan{pos + 4, length});
    pos += 4 + length;
  }
}

} // namespace

SoupAreaResult parseAreasLine(const std::string &raw, SoupArea &area) {
  area = SoupArea();
  std::string line = raw;
  if (!line.empty() && line.back() == '\r')
    line.pop_back();
  if (line.find_first_not_of(" \t") == std::string::npos)
    return SOUP_AREA_EMPTY;
  std::vector<std::string> f = splitTabs(line);
  area.prefix = f[0];
  if (f.size() > 1)
    area.name = f[1];
  SoupEncoding enc;
  if (f.size() < 3 || !parseSoupEncoding(f[2], enc))
    return SOUP_AREA_TOO_FEW_FIELDS;
  if (!plainPrefix(area.prefix))
    return SOUP_AREA_BAD_PREFIX;
  if (f.size() > 3)
    area.description = f[3];
  if (f.size() > 4) {
    const std::string &n = f[4];
    for (size_t i = 0; i < n.size() && isDigit(n[i]) && area.count < 100000000ul; ++i)
      area.count = area.count * 10 + static_cast<unsigned long>(n[i] - '0');
  }
  char format = enc.format;
  if (format == 'n')
    format = 'u'; // old writers used n for rnews batches
  if (format == 'i')
    return SOUP_AREA_INDEX_ONLY;
  // strchr also finds the terminator, so a NUL letter needs its own test.
  if (format == '\0' || std::strchr("umMbB", format) == nullptr)
    return SOUP_AREA_UNKNOWN_FORMAT;
  area.format = format;
  area.kind = enc.kind;
  return SOUP_AREA_OK;
}

const char *soupAreaProblem(SoupAreaResult result) {
  switch (result) {
  case SOUP_AREA_OK:
  case SOUP_AREA_EMPTY:
    return "";
  case SOUP_AREA_TOO_FEW_FIELDS:
    return "AREAS line has too few fields";
  case SOUP_AREA_BAD_PREFIX:
    return "file prefix is not a plain name";
  case SOUP_AREA_INDEX_ONLY:
    return "index-only area (summaries are not supported), skipped";
  case SOUP_AREA_UNKNOWN_FORMAT:
    return "unknown message format, skipped";
  }
  return "";
}

SoupSplit splitMessages(char format, const char *data, size_t size) {
  SoupSplit split;
  switch (format) {
  case 'u':
    splitRnews(data, size, split);
    break;
  case 'm':
    splitMbox(data, size, split);
    break;
  case 'M':
    splitMmdf(data, size, split);
    break;
  case 'b':
  case 'B':
    splitBinary(data, size, split);
    break;
  default:
    damage(split, 0, "unknown message format");
    break;
  }
  return split;
}

std::string messageText(char format, const char *data, const SoupSpan &span) {
  std::string text;
  const char *p = data + span.start;
  size_t n = span.length;
  if (format == 'm') {
    text.reserve(n + 2);
    size_t pos = 0;
    while (pos < n) {
      size_t eol = lineEnd(p, n, pos);
      size_t next = eol < n ? eol + 1 : n;
      if (startsWith(p, n, pos, ">From "))
        text.append(p + pos + 1, next - pos - 1);
      else
        text.append(p + pos, next - pos);
      pos = next;
    }
    if (text.size() >= 2 && text.compare(text.size() - 2, 2, "\n\n") == 0)
      text.pop_back();
  } else {
    text.assign(p, n);
  }
  makeFileable(text);
  return text;
}

std::string_view messageView(char format, const char *data, const SoupSpan &span,
                             std::string &scratch) {
  // What makeFileable would change: a CRLF, or no empty line to end the header.
  const std::string_view text(data + span.start, span.length);
  if (format != 'm' && text.find("\r\n") == std::string_view::npos &&
      ((!text.empty() && text[0] == '\n') || text.find("\n\n") != std::string_view::npos))
    return text;
  scratch = messageText(format, data, span);
  return scratch;
}

void makeFileable(std::string &text) {
  // Mail often arrives with CRLF line ends: each CR before a LF goes, so
  // that the empty line after a CRLF header is found as an empty line.
  std::size_t to = text.find("\r\n");
  if (to != std::string::npos) {
    for (std::size_t from = to; from < text.size(); from++)
      if (text[from] != '\r' || from + 1 == text.size() || text[from + 1] != '\n')
        text[to++] = text[from];
    text.resize(to);
  }
  // The header ends at the first empty line; a message without one gets it
  // at its end, so the whole message counts as header.
  bool hasEnd = (!text.empty() && text[0] == '\n') || text.find("\n\n") != std::string::npos;
  if (!hasEnd) {
    if (text.empty() || text.back() != '\n')
      text += '\n';
    text += '\n';
  }
}
