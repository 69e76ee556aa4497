// Reading the active file into the list of groups.
#include "newsdb/groups.h"

#include "core/misc.h"
#include "newsdb/news.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

bool isSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// A cursor over one line that reads the way the C library's scanner does.
struct Scanner {
  std::string_view s;
  std::size_t pos = 0;

  void skipSpace() {
    while (pos < s.size() && isSpace(s[pos]))
      pos++;
  }

  bool word(std::string_view &out) {
    skipSpace();
    std::size_t start = pos;
    while (pos < s.size() && !isSpace(s[pos]))
      pos++;
    out = s.substr(start, pos - start);
    return pos > start;
  }

  // Unsigned decimal with an optional sign. Too large a value saturates and a
  // negative one wraps, then the result is cut to 32 bits, as scanf's %u does.
  bool number(unsigned int &out) {
    skipSpace();
    std::size_t p = pos;
    bool negative = false;
    if (p < s.size() && (s[p] == '+' || s[p] == '-'))
      negative = s[p++] == '-';
    if (p >= s.size() || !isDigit(s[p]))
      return false;
    unsigned long long value = 0;
    const unsigned long long limit = ~0ull;
    for (; p < s.size() && isDigit(s[p]); p++) {
      unsigned digit = static_cast<unsigned>(s[p] - '0');
      value = value > (limit - digit) / 10 ? limit : value * 10 + digit;
    }
    if (negative)
      value = 0ull - value;
    out = static_cast<unsigned int>(value);
    pos = p;
    return true;
  }
};

bool fitsName(std::string_view name) {
  return name.size() <= MAX_GROUP_NAME && name.find('\0') == std::string_view::npos;
}

bool onlySpace(const std::string &line) {
  for (char c : line)
    if (!isSpace(c))
      return false;
  return true;
}

// The next physical line without its newline; false at end of file when
// nothing was read.
bool readLine(FILE *f, std::string &line) {
  line.clear();
  int c;
  bool got = false;
  while ((c = getc_unlocked(f)) != EOF) {
    got = true;
    if (c == '\n')
      break;
    line.push_back(static_cast<char>(c));
  }
  return got;
}

} // namespace

int parseActiveLine(std::string_view line, ActiveLine &out) {
  out = ActiveLine{{}, {}, 0, 0};
  Scanner sc{line};
  if (!sc.word(out.name))
    return 0;
  if (!sc.word(out.indexName))
    return 1;
  if (!sc.number(out.days))
    return 2;
  if (!sc.number(out.maxDays))
    return 3;
  return 4;
}

int ActiveGroups::load() {
  char path[PATH_BUFFER_SIZE];
  if (!news.rootDir || !makeFilePath(path, news.rootDir, "active")) {
    clear();
    return 0;
  }
  return loadFile(path);
}

int ActiveGroups::loadFile(const char *path) {
  clear();
  FILE *f = fopen(path, "r");
  if (!f)
    return 0;
  std::string line;
  while (readLine(f, line)) {
    if (onlySpace(line))
      continue;
    ActiveLine fields;
    if (parseActiveLine(line, fields) < 3)
      break;
    if (!fitsName(fields.name) || !fitsName(fields.indexName))
      continue;
    std::string name(fields.name);
    std::string indexName(fields.indexName);
    add(new Group(name.c_str(), indexName.c_str(), fields.days, fields.maxDays));
  }
  fclose(f);
  return 1;
}

void ActiveGroups::add(Group *g) {
  LinkedListT<Group>::add(g);
  byName.emplace(g->name, g); // an earlier group of the name stays the one found
}

Group *ActiveGroups::findByName(const char *name) const {
  auto found = byName.find(name);
  return found == byName.end() ? nullptr : found->second;
}

void ActiveGroups::clear() {
  LinkedListT<Group>::clear();
  byName.clear();
}
