// ArticleRef and the pieces of its list line.
#include "news/artref.h"

#include "core/settings.h"
#include "news/charset.h"
#include "newsdb/article.h"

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

char *fitSubject(char *dst, const char *subject, int width) {
  if (width <= 0) {
    dst[0] = '\0';
    return dst;
  }
  const int n = static_cast<int>(std::strlen(subject));
  if (n <= width) {
    std::memcpy(dst, subject, static_cast<size_t>(n) + 1);
    return dst;
  }
  // Too narrow for "..." and anything beside it: the beginning alone.
  if (width < 4) {
    std::memcpy(dst, subject, static_cast<size_t>(width));
    dst[width] = '\0';
    return dst;
  }
  const int x = n - width;
  const int limit = n / 2 + (x + 3) / 2;
  int tail = limit;
  int blanks = 0;
  for (int i = n - 1; i >= limit; i--) {
    if (subject[i] != ' ' || ++blanks < 2)
      continue;
    if (i > limit)
      tail = i + 1;
    break;
  }
  int head = tail - x - 3;
  // Only widths below 5 can leave no room for a head; they keep the end.
  if (head < 0) {
    head = 0;
    tail = n - (width - 3);
  }
  std::memcpy(dst, subject, static_cast<size_t>(head));
  std::memcpy(dst + head, "...", 3);
  std::memcpy(dst + head + 3, subject + tail, static_cast<size_t>(n - tail) + 1);
  return dst;
}

char *formatSubjectColumn(char *dst, const Article &a, int translate) {
  const int width = ArticleRef::subjectWidth();
  std::vector<char> fitted(static_cast<size_t>(width) + 1);
  const size_t size = static_cast<size_t>(width) + 1;
  const std::string subject = listText(a.subject, translate);
  if (a.threadFlags & Article::firstSubject) {
    const char *text = (a.threadFlags & Article::threadFirst)
                           ? fitSubject(fitted.data(), subject.c_str(), width)
                           : ".";
    std::snprintf(dst, size, "%-*.*s", width, width, text);
    return dst;
  }
  const char *text = (a.threadFlags & Article::sameSubject)
                         ? "."
                         : fitSubject(fitted.data(), subject.c_str(), width - 1);
  std::snprintf(dst, size, ">%-*.*s", width - 1, width - 1, text);
  return dst;
}

char *formatArticleLine(char *buf, const Article &a, char separator, int translate) {
  const int authorWidth = ArticleRef::authorWidth();
  std::vector<char> subject(static_cast<size_t>(ArticleRef::subjectWidth()) + 1);
  std::vector<char> author(static_cast<size_t>(authorWidth) + 1);
  formatSubjectColumn(subject.data(), a, translate);
  std::snprintf(author.data(), author.size(), "%-*.*s", authorWidth, authorWidth,
                listText(a.author, translate).c_str());
  std::snprintf(buf, FORMAT_BUFFER_SIZE, "%s%c%s%c%c", subject.data(), separator, author.data(),
                separator, a.status);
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
