// RegExp over regcomp/regexec, and the group-name search.
#include "news/search.h"

#include <locale.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "initorder.h"
#include "mime/utf8.h"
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

RegExp::RegExp()
    : buffer(), compiled(0), lines(), linesCompiled(0), errorText(), plainFold(0), skip(),
      foldText(0) {}

namespace {

// The folding of REG_ICASE under the C locale: A to Z only.
inline unsigned char foldCase(unsigned char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c - 'A' + 'a') : c;
}

// A pattern that holds none of the operators (nor a newline, which the
// line search must never find) stands for its own text.
bool isPlainText(const char *pattern) {
  if (!*pattern)
    return false;
  for (const char *p = pattern; *p; p++)
    if (std::strchr(".[]()*+?{}|^$\\\n", *p))
      return false;
  return true;
}

} // namespace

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
  plain.clear();
  if (!pattern)
    pattern = "";
  // Letters past ASCII are folded by hand, in the pattern and in each
  // text searched: the library folds A to Z only.
  foldText = !matchCase && hasHighByte(pattern, std::strlen(pattern));
  if (foldText) {
    foldedPattern = foldCaseUtf8(pattern, std::strlen(pattern));
    pattern = foldedPattern.c_str();
  }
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
  if (isPlainText(pattern)) {
    plainFold = !matchCase;
    for (const char *p = pattern; *p; p++)
      plain += static_cast<char>(plainFold ? foldCase(static_cast<unsigned char>(*p)) : *p);
    const std::size_t m = plain.size();
    for (unsigned char &shift : skip)
      shift = static_cast<unsigned char>(m < 255 ? m : 255);
    for (std::size_t k = 0; k + 1 < m; k++)
      if (m - 1 - k < 255)
        skip[static_cast<unsigned char>(plain[k])] = static_cast<unsigned char>(m - 1 - k);
    return nullptr;
  }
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

int RegExp::findPlain(const char *text, unsigned long length) const {
  const std::size_t m = plain.size();
  if (length < m)
    return 0;
  if (!plainFold)
    return memmem(text, length, plain.data(), m) != nullptr;
  // Horspool's search over folded characters.
  const unsigned char *t = reinterpret_cast<const unsigned char *>(text);
  const unsigned char *p = reinterpret_cast<const unsigned char *>(plain.data());
  for (std::size_t i = 0; i + m <= length; i += skip[foldCase(t[i + m - 1])]) {
    std::size_t j = m;
    while (j > 0 && foldCase(t[i + j - 1]) == p[j - 1])
      j--;
    if (j == 0)
      return 1;
  }
  return 0;
}

void RegExp::foldInto(const char *&text, unsigned long &length) {
  if (!foldText || !hasHighByte(text, length))
    return;
  foldedText = foldCaseUtf8(text, length);
  text = foldedText.data();
  length = foldedText.size();
}

int RegExp::search(const char *text, unsigned long length) {
  if (!compiled)
    return 0;
  foldInto(text, length);
  if (!plain.empty())
    return findPlain(text, length);
  ByteLocale bytes;
  return find(buffer, terminated(text, length), length, nullptr);
}

int RegExp::searchLines(const char *text, unsigned long length) {
  if (!compiled)
    return 0;
  foldInto(text, length);
  // Plain text holds no newline: found in the text, it is found in a line.
  if (!plain.empty())
    return findPlain(text, length);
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
