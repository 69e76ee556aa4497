// RegExp over regcomp/regexec, and the group-name search.
#include "news/search.h"

#include <locale.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "initorder.h"
#include "news/grppick.h"
#include "state/usrgroup.h"
#include "ui/miscio.h"

RegExp groupRegExp __attribute__((init_priority(PELK_INIT_GROUP_SEARCH)));

namespace {

// The library reads patterns and texts as characters of the current
// locale: under a UTF-8 locale a Latin-1 byte would be an invalid sequence
// that "." cannot match, and case folding would reach beyond A to Z. Every
// call runs under the C locale instead, whatever the process has set.
class ByteLocale {
public:
  ByteLocale() : old(cLocale() ? uselocale(cLocale()) : nullptr) {}
  ~ByteLocale() {
    if (old)
      uselocale(old);
  }
  ByteLocale(const ByteLocale &) = delete;
  ByteLocale &operator=(const ByteLocale &) = delete;

private:
  static locale_t cLocale() {
    // Made once and kept for the whole run.
    static locale_t c = newlocale(LC_ALL_MASK, "C", nullptr);
    return c;
  }
  locale_t old;
};

} // namespace

RegExp::RegExp() : buffer(), compiled(0), lines(), linesCompiled(0), errorText() {}

RegExp::~RegExp() {
  if (compiled)
    regfree(&buffer);
  if (linesCompiled)
    regfree(&lines);
}

const char *RegExp::compile(const char *pattern, int matchCase) {
  if (compiled)
    regfree(&buffer);
  if (linesCompiled)
    regfree(&lines);
  compiled = linesCompiled = 0;
  if (!pattern)
    pattern = "";
  ByteLocale bytes;
  // REG_NOSUB: only whether there is a match counts; back references still
  // work. Without REG_NEWLINE a newline in the pattern is an ordinary
  // character.
  int flags = REG_EXTENDED;
  if (!matchCase)
    flags |= REG_ICASE;
  const int error = regcomp(&buffer, pattern, flags | REG_NOSUB);
  if (error != 0) {
    // A failed compile holds nothing to free.
    regerror(error, &buffer, errorText, sizeof errorText);
    return errorText;
  }
  compiled = 1;
  // \` and \' mean the start and end of the text: in a line alone they
  // hold at the line's ends, in the whole text only at its own, so the
  // first look could miss a line's match. Such patterns test every line.
  if (!std::strstr(pattern, "\\`") && !std::strstr(pattern, "\\'"))
    linesCompiled = regcomp(&lines, pattern, flags | REG_NEWLINE) == 0;
  return nullptr;
}

namespace {

// Whether re matches in the length characters from text, which a NUL
// follows somewhere after them; where the leftmost match starts goes to
// matchStart when asked for.
int find(const regex_t &re, const char *text, unsigned long length, regoff_t *matchStart) {
  regmatch_t range[1];
  int flags = 0;
#ifdef REG_STARTEND
  // The range keeps the library from stopping at a NUL inside the text.
  range[0].rm_so = 0;
  range[0].rm_eo = static_cast<regoff_t>(length);
  flags = REG_STARTEND;
  if (regexec(&re, text, 1, range, flags) != 0)
    return 0;
#else
  // Without ranges the library needs the text ended right after it.
  const std::string ended(text, length);
  if (regexec(&re, ended.c_str(), 1, range, flags) != 0)
    return 0;
#endif
  if (matchStart)
    *matchStart = range[0].rm_so;
  return 1;
}

} // namespace

// The text is copied with a NUL after it: the library (and the sanitizers'
// view of it) reads a string up to its NUL even when given a range.
const char *RegExp::terminated(const char *text, unsigned long length) {
  copy.assign(text, length);
  return copy.c_str();
}

int RegExp::search(const char *text, unsigned long length) {
  if (!compiled)
    return 0;
  ByteLocale bytes;
  return find(buffer, terminated(text, length), length, nullptr);
}

int RegExp::searchLines(const char *text, unsigned long length) {
  if (!compiled)
    return 0;
  ByteLocale bytes;
  text = terminated(text, length);
  const char *const textEnd = text + length;
  const char *from = text;
  while (from < textEnd) {
    // The leftmost match of the first look starts in the first line that
    // can hold one of its own: a line before it with a match would have
    // given an earlier match. When that line does not hold one after all
    // (the match spans lines), look again from the next line.
    const char *line = from;
    if (linesCompiled) {
      regoff_t at = 0;
      if (!find(lines, from, static_cast<unsigned long>(textEnd - from), &at))
        return 0;
      line = from + at;
      // An empty match after the text's last newline lies in no line.
      if (line >= textEnd)
        return 0;
      while (line > from && line[-1] != '\n')
        line--;
    }
    const void *newline = std::memchr(line, '\n', static_cast<std::size_t>(textEnd - line));
    const char *lineEnd = newline ? static_cast<const char *>(newline) : textEnd;
    if (find(buffer, line, static_cast<unsigned long>(lineEnd - line), nullptr))
      return 1;
    from = lineEnd + 1;
  }
  return 0;
}

int matchRegExp(const UserGroup &group) {
  const char *name = group.name();
  return groupRegExp.search(name, std::strlen(name));
}

int searchGroupNames(GroupPickBox &box, int forward, int fromCursor) {
  if (const char *error = groupRegExp.compile(groupSearch, 0)) {
    waitMessage(error);
    return 0;
  }
  const int found = forward ? box.searchForward(matchRegExp, fromCursor)
                            : box.searchBackward(matchRegExp, fromCursor);
  if (!found)
    showNotFound();
  return found;
}
