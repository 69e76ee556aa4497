// The text file viewer.
#include "ui/textfbox.h"

#include <climits>
#include <vector>

#include "platform/cp850.h"
#include "ui/keyboard.h"

namespace {

// The scroll bar whose thumb is the percentage indicator.
const NormalWindow::ScrollBarId TEXT_BAR = NormalWindow::SCROLL_BAR_1;

int clampToInt(long v) { return v > INT_MAX ? INT_MAX : static_cast<int>(v); }

}  // namespace

TextFileBox::TextFileBox(Window &parentWindow, int x, int y, int width,
                         int height)
    : NormalWindow(parentWindow, x, y, width, height, Border::singleLine),
      file(nullptr),
      lineStarts(new long[BLOCK_SIZE]),
      fileSize(0),
      topOffset(0),
      column(0),
      bytesRead(0) {}

TextFileBox::~TextFileBox() {
  close();
  delete[] lineStarts;
}

int TextFileBox::open(const char *path) {
  close();
  if (!path) return 0;
  // Binary mode keeps offsets equal to byte counts, which the line moves rely on. Carriage returns
  // therefore arrive, and showPage() drops them.
  file = std::fopen(path, "rb");
  if (!file) return 0;
  if (std::fseek(file, 0, SEEK_END) != 0 || (fileSize = std::ftell(file)) < 0)
    fileSize = 0;
  topOffset = 0;
  column = 0;
  bytesRead = 0;
  scrollBars[TEXT_BAR].lowest = 0;
  // The last byte's offset. An empty file gives -1, which makes the range 0, and setThumb() then
  // shows blanks instead of a percentage.
  scrollBars[TEXT_BAR].highest = clampToInt(fileSize - 1);
  scrollBars[TEXT_BAR].current = 0;
  return 1;
}

void TextFileBox::close() {
  if (!file) return;
  std::fclose(file);
  file = nullptr;
}

// An empty line gives 0 with hadNewline set, so it differs from the end of the file. A last line
// without a line feed gives its bytes first and -1 on the next call.
int TextFileBox::readChunk(unsigned char *buf, int &hadNewline) {
  hadNewline = 0;
  int n = 0;
  while (n < BLOCK_SIZE) {
    int c = std::getc(file);
    if (c == EOF) break;
    bytesRead++;
    if (c == '\n') {
      hadNewline = 1;
      return n;
    }
    buf[n++] = static_cast<unsigned char>(c);
  }
  if (n == 0) return -1;
  return n;
}

void TextFileBox::skipRestOfLine() {
  int c;
  while ((c = std::getc(file)) != EOF) {
    bytesRead++;
    if (c == '\n') return;
  }
}

void TextFileBox::showPage() {
  const int H = height();
  const int W = width();
  const unsigned char attr = attribute;
  std::vector<Cell> row(static_cast<std::size_t>(W));
  std::vector<unsigned char> buf(BLOCK_SIZE);
  long reached = topOffset;
  int r = 0;

  if (file && std::fseek(file, topOffset, SEEK_SET) == 0) {
    for (; r < H; r++) {
      int hadNewline;
      int n = readChunk(buf.data(), hadNewline);
      if (n < 0) break;
      if (hadNewline && n > 0 && buf[n - 1] == '\r') n--;

      // Skip the display columns left of the scroll column.
      int i = 0;
      // Tabs jump to the next multiple of 8 (from 3 to 8) and control characters take no column.
      // As column is a multiple of 8 too, a tab never straddles the left edge.
      for (int col = 0; i < n && col < column; i++) {
        unsigned char c = buf[i];
        if (c == '\t')
          col = (col / 8 + 1) * 8;
        else if (c >= 32)
          col++;
      }
      // Build the row's cells from there.
      int cells = 0;
      for (; i < n && cells < W; i++) {
        unsigned char c = buf[i];
        if (c == '\t') {
          // Stops counted from the window's edge match the file's, because column is a multiple of
          // 8. The first blank comes before the test, so a tab at cell 8 fills 8 to 15.
          do {
            row[cells++] = Cell{' ', attr};
          } while (cells % 8 != 0 && cells < W);
        } else if (c >= 32) {
          row[cells++] = Cell{cp850ToUnicode(c), attr};
        }
      }
      for (; cells < W; cells++) row[cells] = Cell{' ', attr};
      puttext(left + 1, top + 1 + r, right + 1, top + 1 + r, row.data());

      // After a full block without a line feed the rest of the line, or just its line feed, may
      // still be unread; left there, it would show as a row of its own.
      if (!hadNewline && n == BLOCK_SIZE) skipRestOfLine();
      long pos = std::ftell(file);
      if (pos >= 0) reached = pos;
    }
  }

  for (int c = 0; c < W; c++) row[c] = Cell{' ', attr};
  for (; r < H; r++)
    puttext(left + 1, top + 1 + r, right + 1, top + 1 + r, row.data());

  // The indicator tells how much of the file lies above the window's
  // bottom. A file shown to its end passes the bar's range by one, which
  // the indicator shows as 100%.
  setThumb(TEXT_BAR, clampToInt(reached));
}

int TextFileBox::nextLine(int n) {
  if (!file || n <= 0 || std::fseek(file, topOffset, SEEK_SET) != 0) return 0;
  long pos = topOffset;
  // Advances only past a line feed, so topOffset stays at a line start. With "a\nb" and n = 2, the
  // move ends at offset 2 and returns 1.
  long candidate = topOffset;
  int moved = 0;
  while (moved < n) {
    int c = std::getc(file);
    if (c == EOF) break;
    bytesRead++;
    pos++;
    if (c == '\n') {
      moved++;
      candidate = pos;
    }
  }
  topOffset = candidate;
  return moved;
}

int TextFileBox::prevLine(int n) {
  if (!file || n <= 0 || topOffset <= 0) return 0;
  std::vector<unsigned char> block(BLOCK_SIZE);
  // The line feed just before the top line ends the previous line: it is
  // no start.
  long end = topOffset - 1;
  int counted = 0;
  for (;;) {
    long begin = end > BLOCK_SIZE ? end - BLOCK_SIZE : 0;
    std::size_t size = static_cast<std::size_t>(end - begin);
    if (size > 0) {
      if (std::fseek(file, begin, SEEK_SET) != 0 ||
          std::fread(block.data(), 1, size, file) != size) {
        // An unreadable stretch ends the move where it got to.
        return counted;
      }
      bytesRead += static_cast<long>(size);
    }
    int found = 0;
    // Scanning backward puts the nearest line start first, so entry k - 1 is the k-th start back
    // in this block. A block has at most one start per byte, which BLOCK_SIZE entries can hold.
    for (long i = static_cast<long>(size) - 1; i >= 0; i--)
      if (block[static_cast<std::size_t>(i)] == '\n')
        lineStarts[found++] = begin + i + 1;
    if (found >= n - counted) {
      topOffset = lineStarts[n - counted - 1];
      return n;
    }
    counted += found;
    if (begin == 0) {
      topOffset = 0;
      // The start of the file is a line start with no line feed before it, hence the one more. The
      // sum cannot pass n, as found was less than n - counted.
      return counted + 1;
    }
    end = begin;
  }
}

void TextFileBox::up() {
  prevLine(1);
  showPage();
}

void TextFileBox::down() {
  nextLine(1);
  showPage();
}

void TextFileBox::pageUp() {
  prevLine(height());
  showPage();
}

void TextFileBox::pageDown() {
  nextLine(height());
  showPage();
}

void TextFileBox::first() {
  topOffset = 0;
  column = 0;
  showPage();
}

void TextFileBox::last() {
  // Going back a page from the end puts the last line on the bottom row, or shows the file from
  // its top when it is shorter than the page.
  topOffset = fileSize;
  prevLine(height());
  showPage();
}

void TextFileBox::scrollLeft() {
  if (column < 8) return;
  column -= 8;
  showPage();
}

void TextFileBox::scrollRight() {
  if (column > INT_MAX - 8) return;
  column += 8;
  showPage();
}

void TextFileBox::handleEvent(unsigned int key) {
  switch (key) {
    case KB_PGDN:
    case KB_SPACE:
    case KB_ENTER:
      pageDown();
      break;
    case KB_PGUP:
      pageUp();
      break;
    case KB_DOWN:
      down();
      break;
    case KB_UP:
      up();
      break;
    case KB_HOME:
      first();
      break;
    case KB_END:
      last();
      break;
    case KB_LEFT:
      scrollLeft();
      break;
    case KB_RIGHT:
      scrollRight();
      break;
    default:
      break;
  }
}

void TextFileBox::repaint(const Cell *, int, int) {
  // The old cells are not used: the page is read again, as a new size shows other text. The frame
  // comes first because it would wipe the percentage that showPage() writes on its bottom edge.
  drawFrame();
  showPage();
}

void TextFileBox::ask() {
  setCursor(0);
  show();
  showPage();
  int key;
  while ((key = kbread()) != KB_ESC) handleEvent(static_cast<unsigned int>(key));
  hide();
}
