// The lines of SOUP's list files, AREAS and REPLIES.
#include "core/soupline.h"

#include <cstring>

// Cuts list-file text into lines, then parses or builds REPLIES lines, with no state kept between
// calls. Both parsers reset their output first, so a failed call leaves nothing from an earlier
// line.
std::vector<std::string> soupLines(const char *data, std::size_t size) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] != '\n' && data[i] != '\r')
      continue;
    lines.emplace_back(data + start, i - start);
    // Steps over the LF of a CRLF: "a\r\nb" gives "a" and "b" with no empty line between.
    if (data[i] == '\r' && i + 1 < size && data[i + 1] == '\n')
      ++i;
    start = i + 1;
  }
  if (start < size)
    lines.emplace_back(data + start, size - start);
  return lines;
}

int parseSoupEncoding(const std::string &field, SoupEncoding &encoding) {
  encoding = SoupEncoding();
  if (field.empty())
    return 0;
  encoding.format = field[0];
  encoding.index = field.size() > 1 ? field[1] : 'n';
  char kind = field.size() > 2 ? field[2] : 0;
  // Any other third letter is ignored: "bnx" gets 'm' from its 'b'.
  if (kind != 'm' && kind != 'n') {
    // strchr also finds the terminator, so a NUL letter needs its own test.
    const char f = encoding.format;
    kind = f != '\0' && std::strchr("mMb", f) ? 'm' : 'n';
  }
  encoding.kind = kind;
  return 1;
}

int parseRepliesLine(const std::string &line, SoupReplyLine &reply) {
  reply = SoupReplyLine();
  std::size_t tab1 = line.find('\t');
  // Without a first tab the search is skipped, since npos + 1 would wrap to 0.
  std::size_t tab2 = tab1 == std::string::npos ? tab1 : line.find('\t', tab1 + 1);
  if (tab2 == std::string::npos)
    return 0;
  std::size_t end = line.find('\t', tab2 + 1);
  if (end == std::string::npos)
    end = line.size();
  reply.prefix = line.substr(0, tab1);
  reply.kind = line.substr(tab1 + 1, tab2 - tab1 - 1);
  if (reply.prefix.empty() || reply.kind.empty())
    return 0;
  return parseSoupEncoding(line.substr(tab2 + 1, end - tab2 - 1), reply.encoding);
}

std::string repliesLine(const std::string &prefix, const std::string &kind) {
  // No third letter is needed: parseSoupEncoding derives 'm' from "bn" and 'n' from "Bn".
  const char *encoding = !kind.empty() && kind[0] == 'm' ? "bn" : "Bn";
  return prefix + '\t' + kind + '\t' + encoding + '\n';
}
