// The article pager: drawing a message page by page from its file through
// the index of display rows, and the class-wide hidden-header list and
// header colours.
//
// The line index. A display row is one screen row of the message: a whole
// file line, or one piece of a line that wraps at the window's right edge.
// Rows of hidden headers (and their continuation lines) get no row at all.
// Between operations, once first() has run on an open message:
//  1. 0 <= topLine <= nextLine <= maxLine < lineIndexSize.
//  2. lineIndex[i] is where row i starts, for i <= maxLine: lineIndex[0] is
//     start, or past it when the message opens with hidden headers; the
//     offsets rise strictly (every row takes at least one
//     byte of the text) and never pass end. lineIndex[nextLine] is where the
//     row after the page starts (or where the text ran out).
//  3. The page shows rows topLine .. nextLine - 1: rowCount == nextLine -
//     topLine <= pageRows, and a page holds fewer than pageRows rows only
//     when atEnd is set.
//  4. bodyLine is -1 until the empty line after the header has been drawn,
//     then that line's row (< maxLine). Rows after it are body rows.
//  5. recordOffset is the file offset of the character at segmentStart while
//     a row is built; filePosition is the offset of the next byte to read,
//     and no byte at or past end is ever read.
//  6. The display columns of the characters in rowBuffer never exceed
//     width - column: a row is written as soon as its display column reaches
//     width. The text is UTF-8 and a character's bytes always go into one
//     row together, so rowBuffer holds up to four bytes a column.
// invariantsHold() checks 1 to 4; debug builds check them after every page
// (the offsets from the page's first row on).
#include "news/artbox.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "core/settings.h"
#include "mail/folder.h"
#include "mime/mime.h"
#include "mime/utf8.h"
#include "news/search.h"
#include "newsdb/article.h"
#include "state/usrgroup.h"
#include "ui/miscio.h"

int ArticleBox::pageContextLines = 0;
unsigned char ArticleBox::headerAttr = 0x03;
unsigned char ArticleBox::bodyAttr = 0x02;
unsigned char ArticleBox::quotedAttr = 0x06;
unsigned char ArticleBox::moreAttr = 0x20;
std::string ArticleBox::htmlDump;
std::vector<std::string> ArticleBox::shownHeaders;

namespace {

// Programmer errors in the pager end the program with a message in debug
// builds; release builds go on.
#ifndef NDEBUG
void pagerAssertFailed(const char *file, int line, const char *cond, const char *msg) {
  std::fprintf(stderr, "%s:%d: pager invariant broken (%s): %s\n", file, line, cond, msg);
  std::abort();
}
#define PAGER_ASSERT(cond, msg)                                                                    \
  ((cond) ? (void)0 : pagerAssertFailed(__FILE__, __LINE__, #cond, msg))
#else
#define PAGER_ASSERT(cond, msg) ((void)0)
#endif

// The hidden-header list: names, each ended by a NUL, the block ended by an
// empty name. hideHeaderSize is the block's size with the final NUL.
std::string hideHeaders(1, '\0');
std::size_t hideHeaderSize = 1;

struct HeaderAttr {
  std::string name;
  unsigned char attr;
};

HeaderAttr header[ArticleBox::MAX_HEADER_ATTRS] = {{"From", 0x09}, {"Subject", 0x07}};
int numHeaders = 2;

// The length of the line's text up to its newline (or its end).
std::size_t lineLength(const char *line) { return std::strcspn(line, "\n"); }

unsigned char rot13(unsigned char c, int rot) {
  if (rot != 13)
    return c;
  if ((c >= 'A' && c <= 'M') || (c >= 'a' && c <= 'm'))
    return static_cast<unsigned char>(c + 13);
  if ((c >= 'N' && c <= 'Z') || (c >= 'n' && c <= 'z'))
    return static_cast<unsigned char>(c - 13);
  return c;
}

// How a byte of the text is shown: through rot-13 when rot is 13, a
// carriage return as a blank. The text is UTF-8 (a message that is not is
// shown through its rendition), so bytes past 127 stay as they are.
unsigned char shownByte(unsigned char c, int rot) {
  unsigned char shown = rot13(c, rot);
  if (shown == '\r')
    shown = ' ';
  return shown;
}

// A line end at p: a newline, or a carriage return just before one (the
// buffer is NUL-terminated, so p[1] can always be read when p[0] is CR).
bool atLineEnd(const char *p) { return p[0] == '\n' || (p[0] == '\r' && p[1] == '\n'); }

// The column a tab at col moves to: the next multiple of 8, but never past
// the row's width.
int tabStop(int col, int width) {
  const int stop = (col | 7) + 1;
  return stop > width ? width : stop;
}

// The display columns of the n bytes at s as a row takes them: a byte that
// starts a UTF-8 sequence takes one column with the continuation bytes after
// it (takeSequence), any other byte one column of its own.
int rowColumns(const char *s, int n) {
  int columns = 0;
  for (int i = 0; i < n; columns++) {
    const int more = utf8SequenceLength(static_cast<unsigned char>(s[i++])) - 1;
    for (int k = 0; k < more && i < n && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80; k++)
      i++;
  }
  return columns;
}

// Where the value of a header line starts on its row when its name (the
// first p bytes) is followed, within the buffer ending at end, by a blank
// (the next column) or a tab (the next tab stop); 0 when by neither.
int headerValueColumn(const char *line, const char *end, int p) {
  if (line + p >= end)
    return 0;
  const int columns = rowColumns(line, p);
  if (line[p] == ' ')
    return columns + 1;
  if (line[p] == '\t')
    return (columns | 7) + 1;
  return 0;
}

} // namespace

unsigned char isQuote(const char *line) {
  for (int i = 0; i < 8 && line[i] != '\0' && line[i] != '\n'; i++)
    if (line[i] == '>')
      return ArticleBox::quotedAttr;
  return ArticleBox::bodyAttr;
}

// ---- Class-wide settings

void ArticleBox::applySettings(const PagerSettings &s) {
  pageContextLines = s.pageContextLines;
  headerAttr = s.headerAttr;
  bodyAttr = s.bodyAttr;
  quotedAttr = s.quotedAttr;
  moreAttr = s.moreAttr;
  clearHide();
  for (const std::string &name : s.hideHeaders)
    setHide(name.c_str());
  shownHeaders = s.showHeaders;
  htmlDump = s.htmlDump;
  resetHeaderAttrs();
  for (const auto &pair : s.headerAttrs)
    setHeaderAttr(pair.first.c_str(), pair.second);
}

void ArticleBox::clearHide() {
  hideHeaders.assign(1, '\0');
  hideHeaderSize = 1;
}

void ArticleBox::setHide(const char *name) {
  // An empty name would read as the end of the block and hide the rest.
  if (!name || !*name || isHidden(name))
    return;
  std::string block(name);
  block += '\0';
  hideHeaders.insert(0, block);
  hideHeaderSize = hideHeaders.size();
}

int ArticleBox::isHidden(const char *line) {
  if (!shownHeaders.empty()) {
    const std::size_t nameLength = std::strcspn(line, ":\n");
    if (line[nameLength] != ':')
      return 1;
    for (const std::string &name : shownHeaders)
      if (name.size() == nameLength && strncasecmp(line, name.c_str(), nameLength) == 0)
        return 0;
    return 1;
  }
  static const char NEWSGROUPS[] = "Newsgroups: ";
  const std::size_t newsgroupsLength = sizeof NEWSGROUPS - 1;
  for (const char *name = hideHeaders.c_str(); *name; name += std::strlen(name) + 1) {
    if (strncasecmp(line, name, std::strlen(name)) != 0)
      continue;
    if (strncasecmp(line, NEWSGROUPS, newsgroupsLength) != 0)
      return 1;
    const char *rest = line + newsgroupsLength;
    return std::memchr(rest, ',', lineLength(rest)) == nullptr;
  }
  return 0;
}

void ArticleBox::setHeaderAttr(const char *name, unsigned char attr) {
  for (int i = 0; i < numHeaders; i++) {
    if (strcasecmp(header[i].name.c_str(), name) == 0) {
      header[i].attr = attr;
      return;
    }
  }
  if (numHeaders >= MAX_HEADER_ATTRS)
    return;
  header[numHeaders].name = name;
  header[numHeaders].attr = attr;
  numHeaders++;
}

unsigned char ArticleBox::getHeaderAttr(const char *line) {
  for (int i = 0; i < numHeaders; i++)
    if (strncasecmp(line, header[i].name.c_str(), header[i].name.size()) == 0)
      return header[i].attr;
  return headerAttr;
}

void ArticleBox::resetHeaderAttrs() {
  for (HeaderAttr &h : header)
    h.name.clear();
  header[0] = {"From", 0x09};
  header[1] = {"Subject", 0x07};
  numHeaders = 2;
}

// ---- Construction and the message

ArticleBox::ArticleBox(Window &parentWindow, int x, int y, int w, int h)
    : NormalWindow(parentWindow, x, y, w, h, nullptr), file(nullptr), start(0), end(0), length(0),
      moreInThread(0), recordOffset(0), lineIndex(new long[INITIAL_INDEX_SIZE]),
      lineIndexSize(INITIAL_INDEX_SIZE), maxLine(0), nextLine(0), topLine(0), bodyLine(-1),
      rowCount(0), pageRows(0), width(Window::width()), lineBuffer(new char[LINE_BUFFER_SIZE]),
      readPointer(nullptr), rowBuffer(new char[ROW_BYTES_PER_COLUMN * Window::width() + 1]),
      atEnd(0), showAllHeaders(0), rot(0), showingPart(0), source(nullptr), sourceStart(0),
      sourceLength(0), filePosition(0), bufferEnd(nullptr), segmentStart(nullptr),
      pageFullInLine(0) {
  PAGER_ASSERT(height() >= 2, "the pager needs a text row and the status row");
  applySettings(pagerSettings);
  attribute = bodyAttr;
  lineIndex[0] = 0;
  lineBuffer[0] = '\0';
  readPointer = bufferEnd = segmentStart = lineBuffer;
  pageRows = height() > 1 ? height() - 1 : 1;
}

ArticleBox::~ArticleBox() {
  close();
  delete[] lineIndex;
  delete[] lineBuffer;
  delete[] rowBuffer;
}

void ArticleBox::open(std::FILE *f, long startOffset, long textLength, int more) {
  close();
  source = f;
  sourceStart = startOffset;
  sourceLength = textLength > 0 ? textLength : 0;
  moreInThread = more;
  if (sourceLength > 0 && messageNeedsRendition(f, sourceStart, sourceLength))
    if (std::FILE *shown = render(-1)) {
      display(shown, 0, fileLength(shown));
      return;
    }
  display(f, startOffset, textLength);
}

void ArticleBox::display(std::FILE *f, long startOffset, long textLength) {
  if (file && file != source)
    std::fclose(file);
  showingPart = 0;
  file = f;
  start = startOffset;
  length = textLength > 0 ? textLength : 0;
  end = start + length;
  rot = 0;
  // The window keeps its size for its life, so rowBuffer (made for the
  // width at construction) still fits.
  width = Window::width();
  pageRows = height() > 1 ? height() - 1 : 1;
  maxLine = nextLine = topLine = rowCount = 0;
  bodyLine = -1;
  lineIndex[0] = start;
  atEnd = 0;
}

std::FILE *ArticleBox::render(int part) {
  std::FILE *out = std::tmpfile();
  if (!out)
    return nullptr;
  RenderOptions how;
  how.width = Window::width();
  how.htmlDump = htmlDump;
  how.hiddenHeader = isHidden;
  const int ok = part < 0 ? renderMessage(source, sourceStart, sourceLength, out, how, &parts)
                          : writePart(source, sourceStart, sourceLength, part, 0, out, how);
  if (!ok) {
    std::fclose(out);
    return nullptr;
  }
  return out;
}

long ArticleBox::fileLength(std::FILE *f) {
  if (std::fseek(f, 0, SEEK_END) != 0)
    return 0;
  const long n = std::ftell(f);
  return n > 0 ? n : 0;
}

int ArticleBox::showPart(int number) {
  if (!source)
    return 0;
  std::FILE *shown = render(number);
  if (!shown)
    return 0;
  display(shown, 0, fileLength(shown));
  // A part has no header of its own: its rows are all body rows.
  showingPart = 1;
  return 1;
}

int ArticleBox::showMessage() {
  if (!source || !showingPart)
    return 0;
  std::vector<MessagePart> listed;
  listed.swap(parts);
  if (std::FILE *shown = render(-1)) {
    display(shown, 0, fileLength(shown));
    return 1;
  }
  parts.swap(listed);
  return 0;
}

int ArticleBox::savePart(int number, std::FILE *out) {
  return source && writePart(source, sourceStart, sourceLength, number, 1, out, RenderOptions());
}

void ArticleBox::close() {
  if (file && file != source)
    std::fclose(file);
  if (source)
    std::fclose(source);
  file = source = nullptr;
  parts.clear();
}

void ArticleBox::setLine(int row, long offset) {
  PAGER_ASSERT(row >= 0, "a row number is never negative");
  if (row >= lineIndexSize) {
    int size = row + row / 2 + 1;
    long *grown = new long[size];
    std::memcpy(grown, lineIndex, sizeof(long) * static_cast<std::size_t>(lineIndexSize));
    delete[] lineIndex;
    lineIndex = grown;
    lineIndexSize = size;
  }
  lineIndex[row] = offset;
}

// ---- Reading the text

int ArticleBox::readPart() {
  readPointer = segmentStart = bufferEnd = lineBuffer;
  lineBuffer[0] = '\0';
  if (!file || filePosition >= end)
    return 0;
  long room = end - filePosition;
  if (room > LINE_BUFFER_SIZE - 1)
    room = LINE_BUFFER_SIZE - 1;
  long n = 0;
  while (n < room) {
    int c = std::getc(file);
    if (c == EOF)
      break;
    lineBuffer[n++] = static_cast<char>(c);
    if (c == '\n')
      break;
  }
  lineBuffer[n] = '\0';
  bufferEnd = lineBuffer + n;
  filePosition += n;
  return n > 0;
}

int ArticleBox::refill() {
  if (readPointer < bufferEnd)
    return 1;
  // A piece that ended in a newline is a whole line: there is no more.
  if (bufferEnd > lineBuffer && bufferEnd[-1] == '\n')
    return 0;
  recordOffset = filePosition;
  return readPart();
}

void ArticleBox::skipRestOfLine() {
  while (!(bufferEnd > lineBuffer && bufferEnd[-1] == '\n'))
    if (!readPart())
      return;
}

// ---- Drawing

void ArticleBox::useAttr(unsigned char attr) {
  setWindow();
  attribute = attr;
  textattr(attr);
}

void ArticleBox::writeUtf8(const char *s, int count) {
  const char *p = s;
  const char *stop = s + count;
  while (p < stop) {
    const char *ascii = p;
    while (p < stop && static_cast<unsigned char>(*p) < 0x80)
      p++;
    if (p > ascii)
      writeText(ascii, static_cast<int>(p - ascii));
    if (p >= stop)
      break;
    // A character past ASCII in its display columns (C1 control
    // characters, which have none, as U+FFFD: they never reach the
    // terminal).
    setWindow();
    putwch(nextCodePoint(p, stop));
  }
}

int ArticleBox::takeSequence(unsigned char lead, int n) {
  for (int more = utf8SequenceLength(lead) - 1; more > 0 && refill(); more--) {
    const unsigned char c = static_cast<unsigned char>(*readPointer);
    if ((c & 0xC0) != 0x80)
      break;
    rowBuffer[n++] = static_cast<char>(c);
    readPointer++;
  }
  return n;
}

void ArticleBox::layout() {
  NormalWindow::layout();
  width = Window::width();
  pageRows = height() > 1 ? height() - 1 : 1;
  delete[] rowBuffer;
  rowBuffer = new char[ROW_BYTES_PER_COLUMN * Window::width() + 1];
}

void ArticleBox::repaint(const Cell *, int, int) {
  if (!file) {
    setWindow();
    clrscr();
    return;
  }
  const long topOffset = lineIndex[topLine];
  first();
  // Rows before the page are only found by laying the text out from the
  // start: page on until the page holds the old top row's text.
  while (!atEnd && lineIndex[nextLine] <= topOffset) {
    topLine = nextLine;
    showPage();
  }
  int row = topLine;
  while (row + 1 < nextLine && lineIndex[row + 1] <= topOffset)
    row++;
  if (row == topLine)
    return;
  topLine = row;
  showPage();
}

void ArticleBox::first() {
  maxLine = 0;
  bodyLine = -1;
  topLine = 0;
  setLine(0, start);
  atEnd = 0;
  showPage();
}

int ArticleBox::seekRow(int row) {
  recordOffset = lineIndex[row];
  filePosition = std::fseek(file, recordOffset, SEEK_SET) == 0 ? recordOffset : end;
  int midHeaderLine = 0;
  if (row > 0 && !inBody(row) && filePosition > start) {
    if (std::fseek(file, filePosition - 1, SEEK_SET) == 0)
      midHeaderLine = std::getc(file) != '\n';
    if (std::fseek(file, filePosition, SEEK_SET) != 0)
      filePosition = end;
  }
  return midHeaderLine;
}

void ArticleBox::showPage() {
  if (!file)
    return;
  nextLine = topLine;
  rowCount = 0;
  pageFullInLine = 0;
  // A page that starts inside a wrapped header line draws the rest of the
  // line as a header line of its own.
  int midHeaderLine = seekRow(topLine);

  atEnd = 0;
  if (!readPart()) {
    atEnd = 1;
  } else {
    for (;;) {
      int stop = 0;
      for (;;) {
        if (rowCount >= pageRows) {
          stop = 1;
          break;
        }
        if (inBody(nextLine)) {
          unsigned char a = isQuote(readPointer);
          showRecord(a, a, 0, 0);
          break;
        }
        const unsigned char saveShowAll = showAllHeaders;
        if (midHeaderLine)
          showAllHeaders = 1;
        const int skipped = showHeader();
        showAllHeaders = saveShowAll;
        midHeaderLine = 0;
        if (!skipped)
          break;
        if (atEnd) {
          stop = 1;
          break;
        }
      }
      if (stop || pageFullInLine)
        break;
      recordOffset = filePosition;
      if (!readPart()) {
        atEnd = 1;
        break;
      }
    }
  }

  setLine(nextLine, recordOffset);
  if (maxLine < nextLine)
    maxLine = nextLine;
  // From the row before the page on: a check of the whole index after every
  // page would make paging through a long message quadratic.
  PAGER_ASSERT(invariantsHoldFrom(topLine), "after drawing a page");
  writeStatus();
}

int ArticleBox::showHeader() {
  if (atLineEnd(readPointer)) {
    bodyLine = nextLine;
    showRecord(bodyAttr, bodyAttr, 0, 0);
    return 0;
  }
  if (!showAllHeaders && isHidden(readPointer)) {
    for (;;) {
      skipRestOfLine();
      recordOffset = filePosition;
      if (!readPart()) {
        atEnd = 1;
        return 1;
      }
      if (*readPointer != ' ' && *readPointer != '\t')
        return 1;
    }
  }
  const char *line = readPointer;
  const int p = static_cast<int>(std::strcspn(line, " \t\n"));
  const int column = headerValueColumn(line, bufferEnd, p);
  // A name that leaves no room for its value on the row is drawn with the
  // rest of the line, wrapping like any long line.
  if (column == 0 || column >= width) {
    showRecord(headerAttr, headerAttr, 0, 0);
    return 0;
  }
  gotoxy(1, rowCount + 1);
  useAttr(headerAttr);
  writeUtf8(line, p);
  for (int c = rowColumns(line, p); c < column; c++)
    putch(' ');
  readPointer += p + 1;
  showRecord(getHeaderAttr(line), headerAttr, column, p + 1);
  return 0;
}

ArticleBox::RowEnd ArticleBox::cutRow(int col, int &raw, int &n) {
  n = 0;
  for (;;) {
    // The text may end inside the line (the message's last line has no
    // newline): what there is makes the last row.
    if (!refill())
      return ROW_LINE_END;
    const unsigned char c = static_cast<unsigned char>(*readPointer++);
    const bool asItStands = raw > 0;
    if (raw > 0)
      raw--;
    if (c == '\r' && *readPointer == '\n')
      continue;
    if (c == '\n')
      return ROW_LINE_END;
    if (c == '\t') {
      for (const int stop = tabStop(col, width); col < stop; col++)
        rowBuffer[n++] = ' ';
    } else {
      const int first = n;
      char *lead = readPointer - 1;
      rowBuffer[n++] = static_cast<char>(asItStands ? c : shownByte(c, rot));
      n = takeSequence(c, n);
      const char *p = rowBuffer + first;
      const int w = charColumns(nextCodePoint(p, rowBuffer + n));
      if (col + w > width) {
        // A wide character with one column left: a blank ends the row and
        // the character opens the next one (unless its bytes came with a
        // new piece of the line; then the blank stands for it).
        if (readPointer - lead == n - first)
          readPointer = lead;
        n = first;
        rowBuffer[n++] = ' ';
        col = width;
      } else {
        col += w;
      }
    }
    PAGER_ASSERT(col <= width, "the row buffer holds one row");
    if (col < width)
      continue;
    // The line ends exactly at the edge (or the text does): no empty row.
    return !refill() || atLineEnd(readPointer) ? ROW_FULL_LINE_END : ROW_FULL;
  }
}

void ArticleBox::showRecord(unsigned char attr, unsigned char attrAfter, int column, int skip) {
  PAGER_ASSERT(column >= 0 && column < width, "a row starts inside the window");
  setLine(nextLine++, recordOffset);
  recordOffset += skip;
  segmentStart = readPointer;
  rowCount++;
  gotoxy(column + 1, rowCount);
  useAttr(attr);
  int raw = 0;
  for (int col = column;; col = 0) {
    int n;
    const RowEnd ended = cutRow(col, raw, n);
    writeUtf8(rowBuffer, n);
    if (ended == ROW_LINE_END) {
      useAttr(attrAfter);
      clreol();
      return;
    }
    if (ended == ROW_FULL_LINE_END)
      return;
    recordOffset += readPointer - segmentStart;
    segmentStart = readPointer;
    if (rowCount >= pageRows) {
      // The rest of the line opens the next page, from recordOffset.
      pageFullInLine = 1;
      return;
    }
    setLine(nextLine++, recordOffset);
    rowCount++;
    gotoxy(1, rowCount);
    useAttr(attr);
  }
}

void ArticleBox::writeEndLine() {
  char text[128];
  if (curGroup) {
    if (curArticle)
      curGroup->mark(*curArticle, 1);
    int used = std::snprintf(text, sizeof text, "--End of article--(");
    if (moreInThread != 0)
      used += std::snprintf(text + used, sizeof text - used, "%d more in thread, ", moreInThread);
    std::snprintf(text + used, sizeof text - used, "%d unread)",
                  static_cast<int>(curGroup->unreadCount));
  } else {
    // Deleted and answered messages keep their letter. Only a real change
    // makes the folder worth rewriting.
    if (curArticle && curArticle->status != 'D' && curArticle->status != 'A' &&
        curArticle->status != 'R') {
      curArticle->status = 'R';
      curFolderChanged = 1;
    }
    std::snprintf(text, sizeof text, "--End of message--");
  }
  writeStatusText(text);
}

void ArticleBox::writeStatus() {
  gotoxy(1, rowCount + 1);
  useAttr(moreAttr);
  if (atEnd && nextLine == maxLine) {
    writeEndLine();
  } else {
    long percent = length > 0 ? (lineIndex[nextLine] - start) * 100 / length : 100;
    char text[32];
    std::snprintf(text, sizeof text, "--More--(%02ld%%)", percent);
    writeStatusText(text);
  }
  const int x = wherex();
  useAttr(bodyAttr);
  clreol();
  for (int row = rowCount + 2; row <= height(); row++) {
    gotoxy(1, row);
    clreol();
  }
  gotoxy(x, rowCount + 1);
}

// The status text stops short of the last column, so that writing it never
// moves the cursor off its row (which would scroll the window on the last
// row of a narrow one).
void ArticleBox::writeStatusText(const char *text) {
  int n = static_cast<int>(std::strlen(text));
  if (n > width - 1)
    n = width - 1;
  writeText(text, n);
}

// ---- Moving

int ArticleBox::pageStep() const {
  const int context = pageContextLines > 0 ? pageContextLines : 0;
  const int step = pageRows - context;
  return step >= 1 ? step : 1;
}

void ArticleBox::down() {
  if (!file)
    return;
  if (atEnd && topLine + pageRows >= maxLine)
    return;
  topLine++;
  showPage();
}

void ArticleBox::up() {
  if (!file || topLine <= 0)
    return;
  topLine--;
  showPage();
}

void ArticleBox::pageDown() {
  if (!file)
    return;
  const int step = pageStep();
  if (!atEnd || topLine + step < maxLine)
    topLine += step;
  showPage();
}

void ArticleBox::pageUp() {
  if (!file)
    return;
  const int step = pageStep();
  topLine = topLine > step ? topLine - step : 0;
  showPage();
}

// ---- In-message search

namespace {

// The search gives Esc a chance once every this many file lines: a long
// message is left at once, and the keyboard test costs nothing per line.
const int SEARCH_POLL_LINES = 64;

} // namespace

void ArticleBox::noteNextRow(long offset) {
  setLine(nextLine, offset);
  if (maxLine < nextLine)
    maxLine = nextLine;
}

int ArticleBox::search(RegExp &re, int fromTop) {
  if (!file)
    return 0;
  nextLine = topLine;
  if (!fromTop) {
    if (atEnd && maxLine <= topLine)
      return 0;
    nextLine = topLine + 1;
  }
  if (nextLine > maxLine)
    return 0;
  // As on a page that starts there: a row that begins inside a header line
  // is the rest of that line, never a hidden header of its own.
  int midHeaderLine = seekRow(nextLine);

  atEnd = 0;
  if (!readPart()) {
    atEnd = 1;
    return 0;
  }
  for (int lines = 1;; lines++) {
    if (lines % SEARCH_POLL_LINES == 0 && escPressed()) {
      noteNextRow(recordOffset);
      return 0;
    }
    const int inHeader = !inBody(nextLine);
    if (inHeader && atLineEnd(readPointer)) {
      bodyLine = nextLine;
    } else if (inHeader && !midHeaderLine && !showAllHeaders && isHidden(readPointer)) {
      // No row, as on the page: the line and its continuation lines go.
      int more;
      do {
        skipRestOfLine();
        recordOffset = filePosition;
        more = readPart();
      } while (more && (*readPointer == ' ' || *readPointer == '\t'));
      if (!more) {
        atEnd = 1;
        noteNextRow(recordOffset);
        return 0;
      }
      continue;
    }
    midHeaderLine = 0;
    if (scanRecord(re)) {
      topLine = nextLine - 1;
      return 1;
    }
    recordOffset = filePosition;
    if (!readPart()) {
      atEnd = 1;
      noteNextRow(recordOffset);
      return 0;
    }
  }
}

int ArticleBox::scanRecord(RegExp &re) {
  // A header line's name is drawn as it stands and its value through the
  // translation (showHeader); both give the same rows as the plain line.
  int rawCount = 0;
  if (!inBody(nextLine) && !atLineEnd(readPointer)) {
    const char *line = readPointer;
    const int p = static_cast<int>(std::strcspn(line, " \t\n"));
    const int column = headerValueColumn(line, bufferEnd, p);
    if (column > 0 && column < width)
      rawCount = p;
  }

  setLine(nextLine++, recordOffset);
  segmentStart = readPointer;
  for (;;) {
    int n;
    const RowEnd ended = cutRow(0, rawCount, n);
    const int matched = re.search(rowBuffer, static_cast<unsigned long>(n));
    if (ended != ROW_FULL) {
      noteNextRow(filePosition);
      return matched;
    }
    recordOffset += readPointer - segmentStart;
    segmentStart = readPointer;
    if (matched) {
      noteNextRow(recordOffset);
      return 1;
    }
    setLine(nextLine++, recordOffset);
  }
}

// ---- Checking

int ArticleBox::invariantsHold() const { return invariantsHoldFrom(0); }

int ArticleBox::invariantsHoldFrom(int row) const {
  if (!file)
    return 1;
  if (length < 0 || end != start + length)
    return 0;
  if (topLine < 0 || topLine > nextLine || nextLine > maxLine || maxLine >= lineIndexSize)
    return 0;
  if (lineIndex[0] < start)
    return 0;
  for (int i = row > 1 ? row : 1; i <= maxLine; i++)
    if (lineIndex[i] <= lineIndex[i - 1] || lineIndex[i] > end)
      return 0;
  if (rowCount != nextLine - topLine || rowCount > pageRows)
    return 0;
  if (!atEnd && rowCount != pageRows)
    return 0;
  if (bodyLine < -1 || bodyLine >= (maxLine > 0 ? maxLine : 1))
    return 0;
  return 1;
}
