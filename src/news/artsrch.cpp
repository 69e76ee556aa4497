// The article screens' searches: forms, shared state, the list walk's test,
// the search of an article's stored text, and the pager's search command.
#include "news/artsrch.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "initorder.h"
#include "mail/copyart.h"
#include "mime/mime.h"
#include "news/artbox.h"
#include "news/artpick.h"
#include "newsdb/article.h"
#include "ui/form.h"
#include "ui/miscio.h"
#include "ui/radiogrp.h"
#include "ui/window.h"

int searchOption = 0;
char matchCase = 0;
char searchText[80] = "";
RegExp searchExp __attribute__((init_priority(PELK_INIT_ARTICLE_SEARCH)));

namespace {

char subjectLabel[] = "Subject";
char fromLabel[] = "From";
char headersLabel[] = "Headers";
char articleLabel[] = "Article";
char *optionLabels[] = {subjectLabel, fromLabel, headersLabel, articleLabel};

// The "Searching..." box, made on first use and kept for the run.
NormalWindow *msgWin = nullptr;

// The options that read every article's file.
int slowSearch() { return searchOption == 2 || searchOption == 3; }

// The text of the article searched last: one buffer kept between articles,
// so that a walk over a group does not allocate for every article.
std::vector<char> &articleText() {
  static std::vector<char> text;
  return text;
}

// Reads up to length bytes of f into text, in pieces, so that a damaged
// length larger than the file costs no more memory than the file holds.
// With headerOnly 1 reading stops once the empty line after the header is
// in. Returns the offset of that empty line in text, or -1 when there is
// none.
long readArticleText(std::FILE *f, long length, int headerOnly, std::vector<char> &text) {
  const long PIECE = 65536;
  text.clear();
  long emptyLine = -1;
  std::size_t scanned = 0; // the text before this has been looked at
  for (long left = length; left > 0;) {
    const std::size_t old = text.size();
    const std::size_t want = static_cast<std::size_t>(left < PIECE ? left : PIECE);
    text.resize(old + want);
    const std::size_t got = std::fread(text.data() + old, 1, want, f);
    text.resize(old + got);
    left -= static_cast<long>(got);
    // The empty line may end in CR LF.
    for (; emptyLine < 0 && scanned < text.size(); scanned++)
      if (text[scanned] == '\n' &&
          (scanned == 0 || text[scanned - 1] == '\n' ||
           (scanned >= 2 && text[scanned - 1] == '\r' && text[scanned - 2] == '\n')))
        emptyLine = static_cast<long>(scanned);
    if (got == 0 || (headerOnly && emptyLine >= 0))
      break;
  }
  return emptyLine;
}

// The text of the article at f's position as the pager shows it: a message
// that needs decoding is read through its rendition, and with headerOnly
// its header lines alone are decoded. As readArticleText otherwise.
long readSearchedText(std::FILE *f, long length, int headerOnly, std::vector<char> &text) {
  const long start = std::ftell(f);
  if (!headerOnly && start >= 0 && messageNeedsRendition(f, start, length)) {
    std::FILE *shown = std::tmpfile();
    if (shown && renderMessage(f, start, length, shown, RenderOptions(), nullptr) &&
        std::fseek(shown, 0, SEEK_END) == 0) {
      const long size = std::ftell(shown);
      std::rewind(shown);
      const long emptyLine = readArticleText(shown, size, 0, text);
      std::fclose(shown);
      return emptyLine;
    }
    if (shown)
      std::fclose(shown);
  }
  if (start < 0 || std::fseek(f, start, SEEK_SET) != 0)
    return readArticleText(f, length, headerOnly, text);
  const long emptyLine = readArticleText(f, length, headerOnly, text);
  const std::size_t headerSize = emptyLine < 0 ? text.size() : static_cast<std::size_t>(emptyLine);
  const std::string header = decodeHeaderLines(text.data(), headerSize);
  if (header.size() == headerSize && std::equal(header.begin(), header.end(), text.begin()))
    return emptyLine;
  text.erase(text.begin(), text.begin() + static_cast<long>(headerSize));
  text.insert(text.begin(), header.begin(), header.end());
  return emptyLine < 0 ? -1 : static_cast<long>(header.size());
}

} // namespace

int askSearch() {
  CenterForm form(60, 8);
  form.show();
  form.gotoxy(3, 2);
  form << "Search in:";
  form.get(*new RadioButtonGroup(searchOption, 13, 1, 4, optionLabels));
  form.gotoxy(31, 2);
  form << "Match lower/uppercase: ";
  form.get(matchCase);
  form.gotoxy(2, 7);
  form << "Search for: ";
  form.getToRightEdge(searchText, 79);
  return form.ask(2) && searchText[0];
}

int articleBoxSearch() {
  CenterForm form(60, 4);
  form.show();
  form.gotoxy(2, 2);
  form << "Match lower/uppercase: ";
  form.get(matchCase);
  form.gotoxy(2, 3);
  form << "Search for: ";
  form.getToRightEdge(searchText, 79);
  return form.ask(1) && searchText[0];
}

int matchRegExp(const Article &article) {
  switch (searchOption) {
  case 0:
    return searchExp.search(article.subject.text(), article.subject.length());
  case 1:
    return searchExp.search(article.author.text(), article.author.length());
  case 2:
    return searchArticle(article, searchExp, 0);
  case 3:
    return searchArticle(article, searchExp, 1);
  default:
    return 0;
  }
}

int searchArticle(const Article &article, RegExp &re, int wholeText) {
  long length = 0;
  std::FILE *f = openArticleFile(article, length);
  if (!f)
    return 0;
  std::vector<char> &text = articleText();
  const long emptyLine = readSearchedText(f, length, !wholeText, text);
  std::fclose(f);

  // The header lines end before the empty line (the line itself is not
  // tested); the body follows it.
  const char *data = text.data();
  const unsigned long size = text.size();
  const unsigned long headerSize = emptyLine < 0 ? size : static_cast<unsigned long>(emptyLine);
  int found = re.searchLines(data, headerSize);
  if (!found && wholeText && emptyLine >= 0)
    found = re.searchLines(data + headerSize + 1, size - headerSize - 1);
  // A very long message does not keep its room for the rest of the run.
  if (text.capacity() > 1024 * 1024)
    std::vector<char>().swap(text);
  return found;
}

void showSearching() {
  if (!slowSearch())
    return;
  if (!msgWin) {
    msgWin = new NormalWindow(rootWindow, -1, -1, 14, 3, Border::singleLine);
    msgWin->borderSlot = ATTR_FORM_BORDER;
    msgWin->attribute = msgWin->attributeTable[ATTR_FORM_TEXT];
  }
  msgWin->show();
  msgWin->gotoxy(2, 2);
  *msgWin << "Searching...";
}

void hideSearching() {
  if (msgWin && (msgWin->options & NormalWindow::SHOWN))
    msgWin->hide();
}

int articleListSearch(ArticlePickBox &box, int forward, int again) {
  int testCurrent = 0;
  if (!again || !searchText[0]) {
    if (!askSearch())
      return 0;
    testCurrent = 1;
  }
  if (const char *error = searchExp.compile(searchText, matchCase)) {
    waitMessage(error);
    return 0;
  }
  showSearching();
  const int found = forward ? box.searchForward(matchRegExp, testCurrent)
                            : box.searchBackward(matchRegExp, testCurrent);
  hideSearching();
  if (!found)
    showNotFound();
  return found;
}

void ArticleBox::search(int again) {
  if (!file)
    return;
  int fromTop = 1;
  if (again && searchText[0])
    fromTop = 0;
  else if (!articleBoxSearch())
    return;
  if (const char *error = searchExp.compile(searchText, matchCase)) {
    waitMessage(error);
    return;
  }
  if (!search(searchExp, fromTop))
    showNotFound();
  showPage();
}
