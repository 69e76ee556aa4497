// UserGroups: the subscription list and the newsrc file.
#include "state/subgroup.h"

#include "classlib/linklist.h"
#include "core/misc.h"
#include "newsdb/group.h"
#include "newsdb/groups.h"
#include "newsdb/news.h"
#include "state/newsuser.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace {

int isBlank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }
int isDigit(char c) { return c >= '0' && c <= '9'; }

// Skips blanks at pos, then reads a decimal number. Returns 0 (pos
// unchanged) when no digit follows.
int readNumber(std::string_view text, std::size_t &pos, std::uint64_t &n) {
  std::size_t i = pos;
  while (i < text.size() && isBlank(text[i]))
    i++;
  if (i == text.size() || !isDigit(text[i]))
    return 0;
  n = 0;
  for (; i < text.size() && isDigit(text[i]); i++) {
    unsigned digit = static_cast<unsigned>(text[i] - '0');
    if (n > (UINT64_MAX - digit) / 10)
      n = UINT64_MAX;
    else
      n = n * 10 + digit;
  }
  pos = i;
  return 1;
}

} // namespace

int splitNewsrcLine(std::string_view line, NewsrcLine &out) {
  std::size_t start = 0;
  while (start < line.size() && isBlank(line[start]))
    start++;
  std::size_t end = start;
  while (end < line.size() && !isBlank(line[end]))
    end++;
  if (end == start)
    return 0;
  out.name = line.substr(start, end - start - 1);
  out.flag = line[end - 1];
  out.numbers = line.substr(end);
  return 1;
}

void parseReadList(std::string_view text, std::vector<ReadRange> &out) {
  std::size_t pos = 0;
  std::uint64_t first, last;
  while (readNumber(text, pos, first)) {
    if (pos < text.size() && text[pos] == '-') {
      pos++;
      if (!readNumber(text, pos, last)) {
        out.push_back({first, first});
        return;
      }
      if (last >= first)
        out.push_back({first, last});
    } else {
      out.push_back({first, first});
    }
    if (pos == text.size())
      return;
    pos++; // the separator
  }
}

int UserGroups::load() {
  char path[PATH_BUFFER_SIZE];
  // A path too long to build names no file: the same as a missing newsrc.
  makeFilePath(path, user.pelkDir, "newsrc");
  return loadFrom(path, news.activeGroups);
}

int UserGroups::loadFrom(const char *path, ActiveGroups &active) {
  clear();
  std::FILE *f = path[0] != '\0' ? std::fopen(path, "r") : nullptr;
  if (f == nullptr) {
    LinkedListIteratorT<Group> it(active);
    for (Group *g = it.first(); g != nullptr; g = ++it) {
      UserGroup *ug = new UserGroup(*g);
      ug->subscribed = 1;
      add(*ug);
    }
    return 0;
  }

  std::string text;
  char chunk[8192];
  std::size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, f)) > 0)
    text.append(chunk, got);
  std::fclose(f);

  // Line by line: a line's number list never runs on into the next line,
  // so a line without numbers cannot take the leading digits of the next
  // group's name as its own.
  std::string_view rest(text);
  std::vector<ReadRange> ranges;
  std::string name;
  while (!rest.empty()) {
    std::size_t newline = rest.find('\n');
    std::string_view line = rest.substr(0, newline);
    rest = newline == std::string_view::npos ? std::string_view() : rest.substr(newline + 1);

    NewsrcLine parts;
    if (!splitNewsrcLine(line, parts) || parts.name.find('\0') != std::string_view::npos)
      continue;
    name.assign(parts.name);
    Group *g = active.findByName(name.c_str());
    if (g == nullptr)
      continue; // no longer active: dropped at the next save
    UserGroup *ug = new UserGroup(*g);
    ug->subscribed = parts.flag == ':';
    ranges.clear();
    parseReadList(parts.numbers, ranges);
    for (const ReadRange &r : ranges)
      ug->markRange(r.first, r.last);
    add(*ug);
  }
  return 1;
}

int UserGroups::save() {
  char path[PATH_BUFFER_SIZE];
  char oldPath[PATH_BUFFER_SIZE];
  if (!makeFilePath(path, user.pelkDir, "newsrc") ||
      !makeFilePath(oldPath, user.pelkDir, "newsrc.old")) {
    std::fprintf(stderr, "cannot write %s/newsrc\n", user.pelkDir);
    return 0;
  }
  return saveTo(path, oldPath);
}

namespace {

// Copies from to to, for file systems without hard links. Failures leave
// a partial or no copy; the old copy is a courtesy, not the user's data.
void copyFile(const char *from, const char *to) {
  std::FILE *in = std::fopen(from, "rb");
  if (in == nullptr)
    return;
  std::FILE *out = openReplacement(to, "wb", from);
  if (out != nullptr) {
    char chunk[8192];
    std::size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, in)) > 0)
      if (std::fwrite(chunk, 1, got, out) != got)
        break;
    std::fclose(out);
  }
  std::fclose(in);
}

// The previous file stays reachable as oldPath. A second name keeps it
// without a moment in which path does not exist.
void keepOldCopy(const char *path, const char *oldPath) {
  std::remove(oldPath);
  if (link(path, oldPath) != 0 && errno != ENOENT)
    copyFile(path, oldPath);
}

} // namespace

int UserGroups::saveTo(const char *path, const char *oldPath) {
  std::string tmp = std::string(path) + ".tmp";
  std::FILE *f = openReplacement(tmp.c_str(), "w", path);
  int ok = f != nullptr;
  if (f != nullptr) {
    std::string line;
    ListIterator it(*this);
    for (Object *o = &it.first(); ok && it.more(); o = &++it) {
      line.clear();
      formatLine(line, static_cast<const UserGroup &>(*o));
      if (std::fwrite(line.data(), 1, line.size(), f) != line.size())
        ok = 0;
    }
    if (std::fflush(f) != 0 || std::ferror(f))
      ok = 0;
    if (ok && fsync(fileno(f)) != 0)
      ok = 0;
    if (std::fclose(f) != 0)
      ok = 0;
  }
  if (ok) {
    keepOldCopy(path, oldPath);
    ok = std::rename(tmp.c_str(), path) == 0;
  }
  if (!ok) {
    std::remove(tmp.c_str());
    std::fprintf(stderr, "cannot write %s\n", path);
    return 0;
  }
  return 1;
}

void UserGroups::formatLine(std::string &out, const UserGroup &g) {
  out += g.name();
  out += g.subscribed ? ':' : '!';
  g.appendReadList(out);
  out += '\n';
}

void UserGroups::write(std::FILE *f, const UserGroup &g) const {
  std::string line;
  formatLine(line, g);
  std::fwrite(line.data(), 1, line.size(), f);
}

Object &UserGroups::findByName(const char *name) const {
  ListIterator it(const_cast<UserGroups &>(*this));
  for (Object *o = &it.first(); it.more(); o = &++it)
    if (std::strcmp(static_cast<UserGroup *>(o)->name(), name) == 0)
      return *o;
  return NOOBJECT;
}

int UserGroups::subscribed(const char *name) const {
  Object &o = findByName(name);
  if (&o == &NOOBJECT)
    return 0;
  return static_cast<UserGroup &>(o).subscribed;
}

void UserGroups::clear() {
  ListIterator it(*this);
  while (it.more())
    it.remove();
}
