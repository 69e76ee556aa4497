// ArticleRef and the pieces of its list line.
#include "news/artref.h"

#include "core/settings.h"
#include "news/charset.h"
#include "newsdb/article.h"
#include "platform/screentext.h"

#include <cstdio>
#include <cstring>
#include <vector>

const RunTimeClass ArticleRef::aRunTimeClass{};
int ArticleRef::extraColumns = 0;

namespace {

// The widest a list line's columns grow, so that a line of any screen fits
// FORMAT_BUFFER_SIZE.
constexpr int MAX_EXTRA_COLUMNS = 900;

int usableExtra(int extra) {
  return extra < 0 ? 0 : extra > MAX_EXTRA_COLUMNS ? MAX_EXTRA_COLUMNS : extra;
}

} // namespace

int subjectShare(int extra) { return usableExtra(extra) * 2 / 3; }

int authorShare(int extra) { return usableExtra(extra) - subjectShare(extra); }

namespace {

// A character of a subject: where its bytes start, the display column it
// starts in and its columns.
struct Placed {
  size_t at;
  int column;
  int columns;
};

} // namespace

// Positions are display columns throughout: for ASCII every character is
// one, and the cut is where it always was.
char *fitSubject(char *dst, const char *subject, int width) {
  if (width <= 0) {
    dst[0] = '\0';
    return dst;
  }
  const size_t bytes = std::strlen(subject);
  std::vector<Placed> chars;
  int n = 0;
  for (const char *p = subject, *end = subject + bytes; p < end;) {
    const size_t at = static_cast<size_t>(p - subject);
    const int w = charColumns(nextScreenChar(p, end));
    chars.push_back(Placed{at, n, w});
    n += w;
  }
  if (n <= width) {
    std::memcpy(dst, subject, bytes + 1);
    return dst;
  }
  // The characters that lie wholly before column `column`, and a blank for
  // the half of a wide character the cut leaves.
  auto headTo = [&](char *out, int column) {
    int used = 0;
    size_t end = 0;
    for (const Placed &c : chars) {
      if (c.column + c.columns > column)
        break;
      used = c.column + c.columns;
      end = &c == &chars.back() ? bytes : (&c)[1].at;
    }
    std::memcpy(out, subject, end);
    out += end;
    for (; used < column; used++)
      *out++ = ' ';
    return out;
  };
  // Too narrow for "..." and anything beside it: the beginning alone.
  if (width < 4) {
    *headTo(dst, width) = '\0';
    return dst;
  }
  const int x = n - width;
  const int limit = n / 2 + (x + 3) / 2;
  int tail = limit;
  int blanks = 0;
  for (size_t k = chars.size(); k-- > 0 && chars[k].column >= limit;) {
    if (subject[chars[k].at] != ' ' || ++blanks < 2)
      continue;
    if (chars[k].column > limit)
      tail = chars[k].column + 1;
    break;
  }
  int head = tail - x - 3;
  // Only widths below 5 can leave no room for a head; they keep the end.
  if (head < 0) {
    head = 0;
    tail = n - (width - 3);
  }
  char *out = headTo(dst, head);
  std::memcpy(out, "...", 3);
  out += 3;
  // From the first character that starts at tail or after it; a wide
  // character cut by tail gives way to a blank.
  size_t k = 0;
  while (k < chars.size() && chars[k].column < tail)
    k++;
  for (int c = tail; k < chars.size() && c < chars[k].column; c++)
    *out++ = ' ';
  const size_t from = k < chars.size() ? chars[k].at : bytes;
  std::memcpy(out, subject + from, bytes - from + 1);
  return dst;
}

std::string formatSubjectColumn(const Article &a, int translate) {
  const int width = ArticleRef::subjectWidth();
  const std::string subject = listText(a.subject, translate);
  std::vector<char> fitted(subject.size() + FIT_SLACK);
  if (a.threadFlags & Article::firstSubject) {
    const char *text = (a.threadFlags & Article::threadFirst)
                           ? fitSubject(fitted.data(), subject.c_str(), width)
                           : ".";
    return fitColumns(text, width);
  }
  const char *text = (a.threadFlags & Article::sameSubject)
                         ? "."
                         : fitSubject(fitted.data(), subject.c_str(), width - 1);
  return ">" + fitColumns(text, width - 1);
}

char *formatArticleLine(char *buf, const Article &a, char separator, int translate) {
  const std::string subject = formatSubjectColumn(a, translate);
  const std::string author =
      fitColumns(listText(a.author, translate).c_str(), ArticleRef::authorWidth());
  std::snprintf(buf, FORMAT_BUFFER_SIZE, "%s%c%s%c%c", subject.c_str(), separator,
                author.c_str(), separator, a.status);
  return buf;
}

ArticleRef::~ArticleRef() = default;

int ArticleRef::isA(const RunTimeClass &c) const { return &c == &aRunTimeClass; }

const RunTimeClass &ArticleRef::runTimeClass() const { return aRunTimeClass; }

int ArticleRef::isEqual(const Object &o) const {
  return article->number == static_cast<const ArticleRef &>(o).article->number;
}

const char *ArticleRef::format(char *buf) const {
  return formatArticleLine(buf, *article, columnSep, mapCharSet);
}
