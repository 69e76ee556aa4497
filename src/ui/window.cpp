// Windows, frames and the attribute slot tables.
#include "ui/window.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "initorder.h"
#include "platform/cp850.h"
#include "platform/screentext.h"
#include "ui/keyboard.h"

namespace {

// clr and bw are writable; these copies keep the starting values for resetAttributeTables().
const unsigned char clrDefault[ATTRIBUTE_SLOTS] = {
    0x07, 0x07, 0x07, 0x70, 0x70, 0x70, 0x20, 0x74, 0x24, 0x13, 0x13,
    0x17, 0x30, 0x1B, 0x4F, 0x4F, 0x4F, 0x13, 0x17, 0x02, 0x20};
const unsigned char bwDefault[ATTRIBUTE_SLOTS] = {
    0x07, 0x07, 0x07, 0x70, 0x70, 0x70, 0x07, 0x0F, 0x0F, 0x07, 0x07,
    0x07, 0x70, 0x07, 0x07, 0x07, 0x07, 0x07, 0x07, 0x07, 0x70};

// Every NormalWindow that exists, in the order they were made (a parent
// before the windows in it), and those shown, in the order they were shown.
// Never freed: windows of static lifetime leave them at exit.
std::vector<NormalWindow *> &allWindows() {
  // Made on the first call, so a window constructed before this file's own statics can still
  // register itself.
  static std::vector<NormalWindow *> *windows = new std::vector<NormalWindow *>;
  return *windows;
}
std::vector<NormalWindow *> &shownWindows() {
  static std::vector<NormalWindow *> *windows = new std::vector<NormalWindow *>;
  return *windows;
}

void forget(std::vector<NormalWindow *> &list, NormalWindow *w) {
  list.erase(std::remove(list.begin(), list.end(), w), list.end());
}

}  // namespace

unsigned char clr[ATTRIBUTE_SLOTS] = {
    0x07, 0x07, 0x07, 0x70, 0x70, 0x70, 0x20, 0x74, 0x24, 0x13, 0x13,
    0x17, 0x30, 0x1B, 0x4F, 0x4F, 0x4F, 0x13, 0x17, 0x02, 0x20};
unsigned char bw[ATTRIBUTE_SLOTS] = {
    0x07, 0x07, 0x07, 0x70, 0x70, 0x70, 0x07, 0x0F, 0x0F, 0x07, 0x07,
    0x07, 0x70, 0x07, 0x07, 0x07, 0x07, 0x07, 0x07, 0x07, 0x70};
unsigned char *defaultPhyAttr = clr;

const char *const attributeSlotNames[ATTRIBUTE_SLOTS] = {
    "window-border", "window-title",  "window-text",   "menu-border",
    nullptr,         "menu-text",     "menu-select",   "menu-hotkey",
    "menu-select-hotkey", "form-border", "form-title", "form-text",
    "form-active",   "form-inactive", nullptr,         nullptr,
    nullptr,         "list-border",   "list-title",    "list-text",
    "list-select"};

void resetAttributeTables() {
  // The values are copied in place because windows keep pointers to these arrays. A window's
  // stored attribute changes only at its next setAttribute().
  std::memcpy(clr, clrDefault, sizeof clr);
  std::memcpy(bw, bwDefault, sizeof bw);
}

Border sln = {0xC4, 0xC4, 0xB3, 0xB3, 0xDA, 0xBF, 0xC0, 0xD9};
Border dln = {0xCD, 0xCD, 0xBA, 0xBA, 0xC9, 0xBB, 0xC8, 0xBC};
Border *Border::singleLine = &sln;
Border *Border::doubleLine = &dln;

Window *Window::curWindow = nullptr;

// The priority constructs it ahead of ordinary static objects, so windows of static lifetime find
// a parent with a known size.
RootWindow rootWindow __attribute__((init_priority(PELK_INIT_ROOT_WINDOW)));

// ---- Window

Window::Window()
    : left(0),
      top(0),
      right(0),
      bottom(0),
      cursorX(0),
      cursorY(0),
      attribute(0x07),
      cursorVisible(1),
      attributeTable(defaultPhyAttr) {}

// Cleared whichever window was active, so no pointer to a destroyed one remains; the next output
// makes setWindow() set the console up afresh.
Window::~Window() { curWindow = nullptr; }

// Compares addresses without following w, so it can be asked about a window that may already be
// destroyed.
int Window::exists(const Window *w) {
  if (w == &rootWindow) return 1;
  const std::vector<NormalWindow *> &all = allWindows();
  return std::find(all.begin(), all.end(), w) != all.end();
}

// Switches the console to this window only when another is active. The live cursor belongs to the
// active window, so it is saved into the outgoing one first. Edges are 0-based and the console's
// 1-based: left 10 becomes column 11. gotoxy() must follow window(), which moves the cursor home
// and sets what its coordinates are relative to.
void Window::setWindow() {
  if (curWindow == this) return;
  if (curWindow) {
    curWindow->cursorX = static_cast<unsigned char>(wherex());
    curWindow->cursorY = static_cast<unsigned char>(wherey());
  }
  curWindow = this;
  ::window(left + 1, top + 1, right + 1, bottom + 1);
  textattr(attribute);
  ::gotoxy(cursorX, cursorY);
}

void Window::setAttribute(int slot) {
  setWindow();
  attribute = attributeTable[slot];
  textattr(attribute);
}

void Window::translate(int &column, int &row, Window &other, int x, int y) {
  // Goes through screen coordinates: with other at left 10 and this window at 4, x = 3 gives
  // column 9.
  column = other.left + x - left;
  row = other.top + y - top;
}

void Window::setCursor(int visible) {
  cursorVisible = static_cast<unsigned char>(visible);
  _setcursortype(visible ? _NORMALCURSOR : _NOCURSOR);
}

void Window::put(char c, unsigned int count) {
  setWindow();
  for (unsigned int i = 0; i < count; i++) putch(static_cast<unsigned char>(c));
}

void Window::writeText(const char *s, int count) {
  setWindow();
  for (const char *p = s, *end = s + count; p < end;) {
    const char32_t c = nextScreenChar(p, end);
    // Passed to the console, these four would sound or move the cursor instead of showing a
    // symbol.
    if (c != '\a' && c != '\b' && c != '\n' && c != '\r') {
      putwch(c);
      continue;
    }
    // Put the symbol's cell straight on the screen and step past it.
    int x = wherex(), y = wherey();
    Cell cell{screenChar(c), attribute};
    // wherex() is 1-based and left 0-based, so left + x is already the 1-based screen column.
    // After the bottom right cell the cursor stays put, so nothing scrolls.
    puttext(left + x, top + y, left + x, top + y, &cell);
    if (x < width())
      ::gotoxy(x + 1, y);
    else if (y < height())
      ::gotoxy(1, y + 1);
  }
}

Window &Window::operator<<(const char *s) {
  setWindow();
  cputs(s);
  return *this;
}

void Window::printf(const char *format, ...) {
  char buffer[128];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  *this << buffer;
}

void Window::gotoxy(int x, int y) {
  setWindow();
  ::gotoxy(x, y);
}

void Window::clreol() {
  setWindow();
  ::clreol();
}

void Window::clrscr() {
  setWindow();
  ::clrscr();
}

// ---- RootWindow

RootWindow::RootWindow() {
  gppconio_init();
  setup();
  initKeyboard();
}

void RootWindow::setup() {
  text_info info;
  gettextinfo(&info);
  left = 0;
  top = 0;
  right = info.screenwidth - 1;
  bottom = info.screenheight - 1;
  cursorX = 1;
  cursorY = 1;
  defaultPhyAttr = info.currmode == BW80 ? bw : clr;
  attributeTable = defaultPhyAttr;
  attribute = attributeTable[ATTR_WINDOW_TEXT];
  curWindow = nullptr;
  consoleOnResize(layoutScreen);
}

RootWindow::~RootWindow() {
  setWindow();
  ::gotoxy(1, height());
  setCursor(1);
  gppconio_exit();
}

// ---- NormalWindow

namespace {

// Writes code page 850 text as cells at a 0-based absolute position without
// going through a text window, so nothing scrolls and the active window and
// its cursor stay as they are. Cells off the screen are skipped.
void putCells(int x, int y, const unsigned char *chars, int count,
              unsigned char attr) {
  for (int i = 0; i < count; i++) {
    Cell cell{cp850ToUnicode(chars[i]), attr};
    puttext(x + i + 1, y + 1, x + i + 1, y + 1, &cell);
  }
}

void putRepeated(int x, int y, unsigned char c, int count, unsigned char attr) {
  for (int i = 0; i < count; i++) putCells(x + i, y, &c, 1, attr);
}

}  // namespace

int putTextCells(int x, int y, const char *s, std::size_t n, int maxColumns,
                 unsigned char attr) {
  if (maxColumns <= 0) return 0;
  std::vector<Cell> cells(static_cast<std::size_t>(maxColumns));
  const int filled = textToCells(s, n, maxColumns, attr, cells.data());
  for (int i = 0; i < filled; i++)
    puttext(x + i + 1, y + 1, x + i + 1, y + 1, &cells[static_cast<std::size_t>(i)]);
  return filled;
}

NormalWindow::NormalWindow(Window &parentWindow, int x, int y, int width,
                           int height, Border *frame)
    : parent(&parentWindow),
      options(SAVE_UNDER),
      savedCells(nullptr),
      title(nullptr),
      border(frame),
      borderSlot(ATTR_WINDOW_BORDER),
      titleSlot(ATTR_WINDOW_TITLE),
      scrollBars{{0, 0, 0}, {0, 0, 0}},
      placeX(0),
      placeY(0),
      placeWidth(0),
      placeHeight(0),
      placeParentWidth(0),
      placeParentHeight(0),
      underWindow(nullptr),
      underCursorVisible(1) {
  allWindows().push_back(this);
  place(x, y, width, height);
  cursorX = 0;
  cursorY = 0;
  // Only stored: the window is not active, and applying it to the console
  // now would colour the output of whichever window is.
  attribute = attributeTable[ATTR_WINDOW_TEXT];
}

NormalWindow::~NormalWindow() {
  hide();
  delete[] title;
  forget(allWindows(), this);
}

void NormalWindow::place(int x, int y, int width, int height) {
  placeX = x;
  placeY = y;
  placeWidth = width;
  placeHeight = height;
  // The request and the parent's size at this moment are the base for each later layout(), so
  // repeated resizes do not add up rounding or clamping.
  placeParentWidth = parent->width();
  placeParentHeight = parent->height();
  // Named with its class so that an override, which may draw, is not run.
  NormalWindow::layout();
}

// Works out the edges from the stored request and how far the parent has grown since. With a
// parent going from 80 to 100 columns, dw is 20 and FOLLOW_CENTRE moves x by 10. A placeX or
// placeY of -1 centres the window instead, replacing the shifts: width 40 in 80 gives x = 20. The
// parent must already be laid out, since its edges are read here.
void NormalWindow::layout() {
  const int dw = parent->width() - placeParentWidth;
  const int dh = parent->height() - placeParentHeight;
  int x = placeX, y = placeY, w = placeWidth, h = placeHeight;
  if (options & FOLLOW_WIDTH) w += dw;
  if (options & FOLLOW_HEIGHT) h += dh;
  if (options & FOLLOW_RIGHT) x += dw;
  if (options & FOLLOW_BOTTOM) y += dh;
  if (options & FOLLOW_CENTRE) {
    x += dw / 2;
    y += dh / 2;
  }
  if (w < 1) w = 1;
  if (h < 1) h = 1;
  if (placeX == -1) x = (parent->width() - w) / 2;
  if (placeY == -1) y = (parent->height() - h) / 2;
  left = parent->left + x;
  top = parent->top + y;
  right = left + w - 1;
  bottom = top + h - 1;
  adjust(border ? 1 : 0);
}

// With the size unchanged the old picture, frame included, goes back whole. Otherwise the interior
// is cleared, the part that fits both sizes is copied and a new frame is drawn.
void NormalWindow::repaint(const Cell *old, int oldWidth, int oldHeight) {
  const int m = border ? 1 : 0;
  const int w = width() + 2 * m, h = height() + 2 * m;
  if (w == oldWidth && h == oldHeight) {
    puttext(left - m + 1, top - m + 1, right + m + 1, bottom + m + 1, old);
    return;
  }
  setWindow();
  textattr(attribute);
  ::clrscr();
  // old includes the frame, so its interior is 2 * m smaller and starts at row m, column m. An old
  // height of 10 with a frame yields rows 0 to 7.
  for (int y = 0; y < height() && y + 2 * m < oldHeight; y++)
    for (int x = 0; x < width() && x + 2 * m < oldWidth; x++)
      puttext(left + x + 1, top + y + 1, left + x + 1, top + y + 1,
              &old[static_cast<size_t>(y + m) * oldWidth + x + m]);
  drawFrame();
}
// Fits the window with its margin into the parent. Past the right or bottom edge it slides back,
// and shrinks only if it then sticks out on the other side: in a parent spanning 0 to 79, a framed
// window at 70 to 89 moves to 59 to 78. Past the left or top edge it is cut.
void NormalWindow::adjust(int m) {
  int l = left - m, t = top - m, r = right + m, b = bottom + m;
  const int pl = parent->left, pt = parent->top;
  const int pr = parent->right, pb = parent->bottom;
  if (l < pl) l = pl;
  if (r > pr) {
    l -= r - pr;
    r = pr;
    if (l < pl) l = pl;
  }
  if (t < pt) t = pt;
  if (b > pb) {
    t -= b - pb;
    b = pb;
    if (t < pt) t = pt;
  }
  left = l + m;
  top = t + m;
  right = r - m;
  bottom = b - m;
}

void NormalWindow::setOption(int bits, int on) {
  if (on)
    options |= bits;
  else
    options &= ~bits;
}

void NormalWindow::setTitle(const char *text) {
  delete[] title;
  title = nullptr;
  if (!text) return;
  // Cut by columns, not bytes, to the present width. The title shows at the next drawFrame().
  const size_t n = prefixForColumns(text, std::strlen(text), width() > 0 ? width() : 0);
  title = new char[n + 1];
  std::memcpy(title, text, n);
  title[n] = '\0';
}

void NormalWindow::setThumb(ScrollBarId bar, int value) {
  ScrollBar &sb = scrollBars[bar];
  sb.current = value;
  char text[16] = "    ";
  // Both ends count: 0 to 199 is a range of 200, and a value of 49 gives 50 * 100 / 200 = 25%. A
  // range of 0 or less leaves four blanks.
  long range = static_cast<long>(sb.highest) - sb.lowest + 1;
  if (range > 0) {
    long percent = (static_cast<long>(value) - sb.lowest + 1) * 100 / range;
    // A value past the range (the text viewer's position after the last
    // byte) still reads as the whole.
    if (percent > 100) percent = 100;
    std::snprintf(text, sizeof text, "%3ld%%", percent);
  }
  // The four cells ending at the last interior column.
  putCells(right - 3, bottom + 1, reinterpret_cast<unsigned char *>(text), 4,
           rootWindow.attributeTable[titleSlot]);
}

// Colours come from the root window's table, not this window's own. The title goes on after the
// top edge, which it overwrites. The bottom edge wipes the percentage, so setThumb() has to
// follow.
void NormalWindow::drawFrame() {
  if (!border) return;
  const unsigned char attr = rootWindow.attributeTable[borderSlot];
  const int w = width();
  putCells(left - 1, top - 1, &border->topLeft, 1, attr);
  putRepeated(left, top - 1, border->top, w, attr);
  putCells(right + 1, top - 1, &border->topRight, 1, attr);
  for (int y = top; y <= bottom; y++) {
    putCells(left - 1, y, &border->left, 1, attr);
    putCells(right + 1, y, &border->right, 1, attr);
  }
  putCells(left - 1, bottom + 1, &border->bottomLeft, 1, attr);
  putRepeated(left, bottom + 1, border->bottom, w, attr);
  putCells(right + 1, bottom + 1, &border->bottomRight, 1, attr);
  if (title)
    putTextCells(left, top - 1, title, std::strlen(title), w,
                 rootWindow.attributeTable[titleSlot]);
}

void NormalWindow::show() {
  if (options & SHOWN) return;
  // May be null, or this window itself if it was made active before being shown; hide() checks for
  // both.
  underWindow = curWindow;
  if (underWindow) {
    underWindow->cursorX = static_cast<unsigned char>(wherex());
    underWindow->cursorY = static_cast<unsigned char>(wherey());
  }
  underCursorVisible = consoleCursorVisible();
  shownWindows().push_back(this);
  // Has to precede any drawing, or the window would save its own picture. When gettext() fails
  // nothing is kept, and hide() leaves the screen as it is.
  if (options & SAVE_UNDER) {
    const int m = border ? 1 : 0;
    const int cells = (width() + 2 * m) * (height() + 2 * m);
    savedCells = new Cell[cells];
    if (!gettext(left - m + 1, top - m + 1, right + m + 1, bottom + m + 1,
                 savedCells)) {
      delete[] savedCells;
      savedCells = nullptr;
    }
  }
  drawFrame();
  setWindow();
  textattr(attribute);
  ::clrscr();
  options |= SHOWN;
}

void NormalWindow::hide() {
  if (!(options & SHOWN)) return;
  // Whatever was drawn over this rectangle since show() is lost, so windows should be hidden in
  // the reverse order of showing.
  if (savedCells) {
    const int m = border ? 1 : 0;
    puttext(left - m + 1, top - m + 1, right + m + 1, bottom + m + 1,
            savedCells);
    delete[] savedCells;
    savedCells = nullptr;
  }
  options &= ~SHOWN;
  forget(shownWindows(), this);
  // The cursor goes back to the window that had it, as that window left it.
  if (underWindow && exists(underWindow) && underWindow != this) {
    // With curWindow null, setWindow() neither returns early nor stores the console's present
    // cursor over a saved one.
    curWindow = nullptr;
    underWindow->setWindow();
    _setcursortype(underCursorVisible ? _NORMALCURSOR : _NOCURSOR);
  }
  underWindow = nullptr;
}

// ---- Resizing

void layoutScreen(int width, int height) {
  std::vector<NormalWindow *> shown = shownWindows();
  Window *active = Window::curWindow;
  if (active) {
    active->cursorX = static_cast<unsigned char>(wherex());
    active->cursorY = static_cast<unsigned char>(wherey());
  }
  const int cursorVisible = consoleCursorVisible();

  // Off the screen, last shown first: what is left is the root window's.
  struct Look {
    std::vector<Cell> cells;
    int width, height;
  };
  std::vector<Look> looks(shown.size());
  // Peeling from the top down uncovers each window in full before its look is taken. The saved
  // cells are then dropped, as their size and place belong to the old layout.
  for (size_t i = shown.size(); i-- > 0;) {
    NormalWindow *w = shown[i];
    const int m = w->border ? 1 : 0;
    const int l = w->left - m + 1, t = w->top - m + 1;
    const int r = w->right + m + 1, b = w->bottom + m + 1;
    looks[i].width = r - l + 1;
    looks[i].height = b - t + 1;
    looks[i].cells.assign(static_cast<size_t>(looks[i].width) * looks[i].height,
                          Cell{' ', w->attribute});
    gettext(l, t, r, b, looks[i].cells.data());
    if (w->savedCells) puttext(l, t, r, b, w->savedCells);
    delete[] w->savedCells;
    w->savedCells = nullptr;
  }

  textattr(rootWindow.attribute);
  consoleResize(width, height);
  rootWindow.right = width - 1;
  rootWindow.bottom = height - 1;
  Window::curWindow = nullptr;
  // Hidden windows are laid out too. Creation order gives a parent its new edges before the
  // windows in it read them.
  for (NormalWindow *w : allWindows()) w->layout();

  // Back up in the order shown: each window saves the screen with the lower ones already
  // repainted, then draws itself, so hide() later uncovers the new picture.
  for (size_t i = 0; i < shown.size(); i++) {
    NormalWindow *w = shown[i];
    if (w->options & NormalWindow::SAVE_UNDER) {
      const int m = w->border ? 1 : 0;
      const int cells = (w->width() + 2 * m) * (w->height() + 2 * m);
      w->savedCells = new Cell[cells];
      if (!gettext(w->left - m + 1, w->top - m + 1, w->right + m + 1,
                   w->bottom + m + 1, w->savedCells)) {
        delete[] w->savedCells;
        w->savedCells = nullptr;
      }
    }
    w->repaint(looks[i].cells.data(), looks[i].width, looks[i].height);
  }

  // The active window's cursor: where its own drawing left it, or where it
  // was when it was put back as it looked.
  if (Window::curWindow) {
    Window::curWindow->cursorX = static_cast<unsigned char>(wherex());
    Window::curWindow->cursorY = static_cast<unsigned char>(wherey());
  }
  // Null again so that setWindow() applies the window's new edges even if it was the last one
  // repainted.
  Window::curWindow = nullptr;
  if (active) active->setWindow();
  _setcursortype(cursorVisible ? _NORMALCURSOR : _NOCURSOR);
}
