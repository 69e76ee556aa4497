// The article list's element: a reference to one Article that the threads
// own, shown as one line with a compressed subject column (the thread
// structure made visible), the author and the read mark.
#pragma once

#include "classlib/object.h"

#include <string>

class Article;

// Widths of the article list's columns in the 80-column layout.
constexpr int SUBJECT_COLUMN = 55;
constexpr int AUTHOR_COLUMN = 18;

// The columns a list window wider than 80 columns has to spare, and the
// lists' share of them: two thirds to the subject, the rest to the author
// (or recipient) column.
int subjectShare(int extraColumns);
int authorShare(int extraColumns);

// Shortens subject to exactly width display columns by cutting from its
// middle and putting "..." there, keeping the last two words whole when they
// fit in the back half; a subject of at most width columns is copied
// unchanged. Never cuts inside a character: half of a wide character at a
// cut is a blank. dst holds at least strlen(subject) + FIT_SLACK bytes (the
// result is pieces of the subject, the dots and at most two blanks; width
// + 1 are enough for ASCII). A width of 0 or less gives the empty text.
// Returns dst.
constexpr int FIT_SLACK = 6;
char *fitSubject(char *dst, const char *subject, int width);

// The subject column of a's list line, chosen by its thread bits, the
// subject as listText gives it:
//   firstSubject and threadFirst   the subject, fitted to 55
//   firstSubject only              "."
//   sameSubject clear              ">" and the subject fitted to 54
//   sameSubject set                ">."
// each padded with blanks to 55 display columns (the widths grow with
// ArticleRef::extraColumns).
std::string formatSubjectColumn(const Article &a, int translate = 0);

// The whole list line of a into buf (FORMAT_BUFFER_SIZE bytes): subject
// column, separator, author cut or padded to 18 display columns (and its
// share of the extra columns), separator, status character; with translate
// non-zero both text columns go through toCodePage850.
char *formatArticleLine(char *buf, const Article &a, char separator, int translate);

class ArticleRef : public Object {
public:
  explicit ArticleRef(Article &a) : article(&a) {}
  ~ArticleRef() override;

  int isA(const RunTimeClass &c) const override;
  const RunTimeClass &runTimeClass() const override;
  // The two articles have the same number.
  int isEqual(const Object &o) const override;
  // formatArticleLine with columnSep, translated when mapCharSet is on.
  const char *format(char *buf) const override;

  Article *article;

  // The columns the article and message lists have beyond the 80-column
  // layout (their windows set it when laid out); 0 at 80 columns.
  static int extraColumns;
  static int subjectWidth() { return SUBJECT_COLUMN + subjectShare(extraColumns); }
  static int authorWidth() { return AUTHOR_COLUMN + authorShare(extraColumns); }

  static const RunTimeClass aRunTimeClass;
};
