// The console's grid, its active text window and cursor, and the hand-over
// to the terminal backend when the program waits for a key.
#include "platform/conio.h"

#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/cp850.h"
#include "platform/curses_terminal.h"
#include "platform/keys.h"
#include "platform/screentext.h"

namespace {

// After this many consecutive reports that no key can come any more (the
// terminal hung up), waiting for a key ends the program instead of spinning.
const int maxEndOfInput = 100;
// While output goes on without key waits, the grid is drawn this often.
const long presentIntervalMs = 100;

long nowMs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1000L + ts.tv_nsec / 1000000L;
}

// Invariants: cells.size() == width * height; 1 <= winLeft <= winRight <=
// width and 1 <= winTop <= winBottom <= height; the cursor (curX, curY) is
// 1-based within the window.
struct Console {
  int width = 80;
  int height = 25;
  int monochrome = 0;
  std::vector<Cell> cells;
  int winLeft = 1, winTop = 1, winRight = 80, winBottom = 25;
  int curX = 1, curY = 1;
  unsigned char attr = 0x07;
  int cursorType = _NORMALCURSOR;
  int pendingScan = -1;  // scan code still owed by getch after a 0
  int lookahead = -1;    // key read by _conio_kbhit, not yet consumed
  int endOfInputCount = 0;

  Terminal *terminal = nullptr;  // null until chosen
  Terminal *owned = nullptr;     // the real terminal, created here
  bool started = false;
  bool suspended = false;
  bool finished = false;  // gppconio_exit ran: never start again
  long lastPresent = 0;
  bool dirty = false;
  // The terminal is smaller than the windows can be laid out for: it shows
  // only a notice, and keys are dropped until it grows again.
  bool tooSmall = false;
  int terminalWidth = 0, terminalHeight = 0;
  // The terminal may have changed its size while it was handed over.
  bool sizeUnknown = false;
  void (*resizeHook)(int, int) = nullptr;

  ~Console() {
    finish();
    delete owned;
  }

  Terminal *backend() {
    if (!terminal) {
      if (!owned) owned = newCursesTerminal();
      terminal = owned;
    }
    return terminal;
  }

  void reset() {
    backend()->probe(width, height, monochrome);
    if (width < 1) width = 1;
    if (height < 1) height = 1;
    cells.assign(static_cast<size_t>(width) * height, Cell{' ', 0x07});
    winLeft = winTop = 1;
    winRight = width;
    winBottom = height;
    curX = curY = 1;
    attr = 0x07;
    cursorType = _NORMALCURSOR;
    pendingScan = lookahead = -1;
    endOfInputCount = 0;
    dirty = true;
  }

  // Starts the backend when it is not yet; a terminal that cannot be driven
  // ends the program with its message.
  bool ensureStarted() {
    if (finished || suspended) return false;
    if (started) return true;
    std::string message;
    if (!backend()->start(message)) {
      finished = true;
      std::fprintf(stderr, "%s\n", message.c_str());
      std::exit(1);
    }
    started = true;
    return true;
  }

  void present() {
    if (!ensureStarted()) return;
    if (tooSmall) {
      presentNotice();
      return;
    }
    int x = winLeft - 1 + curX - 1;
    int y = winTop - 1 + curY - 1;
    terminal->present(cells.data(), width, height, x, y,
                      cursorType != _NOCURSOR);
    lastPresent = nowMs();
    dirty = false;
  }

  // One centred line on a terminal too small for the windows; the grid
  // stays as it was, to be shown again when the terminal grows.
  void presentNotice() {
    const int w = terminalWidth, h = terminalHeight;
    std::vector<Cell> notice(static_cast<size_t>(w) * h, Cell{' ', 0x07});
    const std::string text = "Pelk needs at least " + std::to_string(TERMINAL_MIN_WIDTH) +
                             "x" + std::to_string(TERMINAL_MIN_HEIGHT) +
                             "; this terminal is " + std::to_string(w) + "x" +
                             std::to_string(h);
    const int n = static_cast<int>(text.size()) < w ? static_cast<int>(text.size()) : w;
    const int x0 = (w - n) / 2, y0 = (h - 1) / 2;
    for (int i = 0; i < n && y0 >= 0; i++)
      notice[static_cast<size_t>(y0) * w + x0 + i] = Cell{static_cast<unsigned char>(text[i]), 0x07};
    terminal->present(notice.data(), w, h, 0, y0 > 0 ? y0 : 0, 0);
    lastPresent = nowMs();
    dirty = false;
  }

  // The grid takes the size w by h: what fits keeps its place from the top
  // left corner, new cells are blank, and the active window and its cursor
  // are pulled inside the new screen.
  void resizeGrid(int w, int h) {
    std::vector<Cell> grown(static_cast<size_t>(w) * h, Cell{' ', 0x07});
    for (int y = 0; y < h && y < height; y++)
      for (int x = 0; x < w && x < width; x++)
        grown[static_cast<size_t>(y) * w + x] = cells[static_cast<size_t>(y) * width + x];
    cells.swap(grown);
    width = w;
    height = h;
    if (winRight > width) winRight = width;
    if (winBottom > height) winBottom = height;
    if (winLeft > winRight) winLeft = 1;
    if (winTop > winBottom) winTop = 1;
    if (curX > winRight - winLeft + 1) curX = winRight - winLeft + 1;
    if (curY > winBottom - winTop + 1) curY = winBottom - winTop + 1;
    dirty = true;
  }

  // The terminal reported a new size: below the minimum only the notice is
  // shown; otherwise the grid (through the windows' hook, which lays them
  // out again) takes the new size and everything is drawn afresh.
  void resized() {
    sizeUnknown = false;
    int w = width, h = height;
    terminal->size(w, h);
    terminalWidth = w;
    terminalHeight = h;
    tooSmall = w < TERMINAL_MIN_WIDTH || h < TERMINAL_MIN_HEIGHT;
    if (tooSmall) return;
    terminal->redrawAll();
    if (w == width && h == height) return;
    if (resizeHook)
      resizeHook(w, h);
    else
      resizeGrid(w, h);
  }

  // Called after output: draws now and then so that progress shows.
  void touched() {
    dirty = true;
    if (finished || suspended) return;
    long now = nowMs();
    if (now - lastPresent >= presentIntervalMs) present();
  }

  void finish() {
    if (finished) return;
    finished = true;
    if (!started) return;
    if (!suspended) {
      int x = winLeft - 1 + curX - 1;
      int y = winTop - 1 + curY - 1;
      terminal->present(cells.data(), width, height, x, y,
                        cursorType != _NOCURSOR);
    }
    terminal->stop();
    started = false;
  }

  Cell &at(int x, int y) {  // 1-based absolute
    return cells[static_cast<size_t>(y - 1) * width + (x - 1)];
  }

  void scrollUp() {
    for (int y = winTop; y < winBottom; y++)
      for (int x = winLeft; x <= winRight; x++) at(x, y) = at(x, y + 1);
    for (int x = winLeft; x <= winRight; x++) at(x, winBottom) = Cell{' ', attr};
  }

  void lineFeed() {
    if (winTop + curY - 1 < winBottom) {
      curY++;
      return;
    }
    scrollUp();
  }

  void put(unsigned char c) {
    switch (c) {
      case '\r':
        curX = 1;
        return;
      case '\n':
        lineFeed();
        return;
      case '\b':
        if (curX > 1) curX--;
        return;
      case '\a':
        if (ensureStarted()) terminal->beep();
        return;
      default:
        break;
    }
    putChar(cp850ToUnicode(c));
  }

  // A character of a text: ASCII as its byte (the console acts on the
  // control characters among them), the rest in their display columns.
  void write(char32_t u) {
    if (u < 0x80)
      put(static_cast<unsigned char>(u));
    else
      putChar(u);
  }

  // A character with its display width: a wide one takes two cells (on the
  // next row when only one is left on this one, which gets a blank), a
  // combining mark joins the cell before the cursor.
  void putChar(char32_t u) {
    const int w = charColumns(u);
    int x = winLeft + curX - 1, y = winTop + curY - 1;
    if (w == 0) {
      if (x <= winLeft) return;
      Cell &before = at(x - 1, y).ch == CELL_CONTINUATION && x - 2 >= winLeft ? at(x - 2, y)
                                                                             : at(x - 1, y);
      if (!before.marks[0])
        before.marks[0] = u;
      else if (!before.marks[1])
        before.marks[1] = u;
      return;
    }
    if (w == 2 && x == winRight) {
      at(x, y) = Cell{' ', attr};
      if (winLeft == winRight) return;  // never fits
      curX = 1;
      lineFeed();
      x = winLeft;
      y = winTop + curY - 1;
    }
    at(x, y) = Cell{screenChar(u), attr};
    if (w == 2) at(x + 1, y) = Cell{CELL_CONTINUATION, attr};
    if (x + w - 1 < winRight) {
      curX += w;
      return;
    }
    curX = 1;
    lineFeed();
  }

  // A key for the program, TERMINAL_NO_KEY or TERMINAL_END_OF_INPUT. Resizes
  // and Ctrl-L are dealt with here and never reach the screens, and so are
  // the keys typed while the terminal is too small.
  int readKey(int timeoutMs) {
    if (!ensureStarted()) return TERMINAL_END_OF_INPUT;
    for (;;) {
      if (sizeUnknown) {
        resized();
        present();
      }
      int key = terminal->readKey(timeoutMs);
      if (key == TERMINAL_RESIZED) {
        resized();
        present();
        continue;
      }
      if (key == TERMINAL_END_OF_INPUT) {
        if (++endOfInputCount >= maxEndOfInput) {
          finish();
          std::fprintf(stderr, "pelk: the terminal is gone\n");
          std::exit(1);
        }
        return key;
      }
      endOfInputCount = 0;
      if (key < 0) return key;
      if (tooSmall) continue;
      if (key == KB_CTRL_L) {
        terminal->redrawAll();
        present();
        continue;
      }
      return key;
    }
  }
};

Console &console() {
  static Console c;
  return c;
}

bool inScreen(const Console &c, int left, int top, int right, int bottom) {
  return left >= 1 && top >= 1 && right <= c.width && bottom <= c.height &&
         left <= right && top <= bottom;
}

}  // namespace

void gppconio_init() { console().reset(); }

void gettextinfo(text_info *info) {
  Console &c = console();
  info->winleft = static_cast<unsigned char>(c.winLeft);
  info->wintop = static_cast<unsigned char>(c.winTop);
  info->winright = static_cast<unsigned char>(c.winRight);
  info->winbottom = static_cast<unsigned char>(c.winBottom);
  info->attribute = c.attr;
  info->normattr = 0x07;
  info->currmode = c.monochrome ? BW80 : C80;
  info->screenheight = c.height;
  info->screenwidth = c.width;
  info->curx = static_cast<unsigned char>(c.curX);
  info->cury = static_cast<unsigned char>(c.curY);
}

void window(int left, int top, int right, int bottom) {
  Console &c = console();
  if (!inScreen(c, left, top, right, bottom)) return;
  c.winLeft = left;
  c.winTop = top;
  c.winRight = right;
  c.winBottom = bottom;
  c.curX = c.curY = 1;
}

void gotoxy(int x, int y) {
  Console &c = console();
  if (x < 1 || y < 1 || x > c.winRight - c.winLeft + 1 ||
      y > c.winBottom - c.winTop + 1)
    return;
  c.curX = x;
  c.curY = y;
}

int wherex() { return console().curX; }
int wherey() { return console().curY; }

void textattr(int attribute) {
  console().attr = static_cast<unsigned char>(attribute);
}

void putch(int ch) {
  Console &c = console();
  c.put(static_cast<unsigned char>(ch));
  c.touched();
}

void cputs(const char *s) {
  Console &c = console();
  for (const char *end = s + std::strlen(s); s < end;) c.write(nextScreenChar(s, end));
  c.touched();
}

void putwch(char32_t u) {
  Console &c = console();
  c.write(u);
  c.touched();
}

void clreol() {
  Console &c = console();
  int y = c.winTop + c.curY - 1;
  for (int x = c.winLeft + c.curX - 1; x <= c.winRight; x++)
    c.at(x, y) = Cell{' ', c.attr};
  c.touched();
}

void clrscr() {
  Console &c = console();
  for (int y = c.winTop; y <= c.winBottom; y++)
    for (int x = c.winLeft; x <= c.winRight; x++) c.at(x, y) = Cell{' ', c.attr};
  c.curX = c.curY = 1;
  c.touched();
}

int gettext(int left, int top, int right, int bottom, Cell *buffer) {
  Console &c = console();
  if (!inScreen(c, left, top, right, bottom)) return 0;
  for (int y = top; y <= bottom; y++)
    for (int x = left; x <= right; x++) *buffer++ = c.at(x, y);
  return 1;
}

int puttext(int left, int top, int right, int bottom, const Cell *buffer) {
  Console &c = console();
  if (!inScreen(c, left, top, right, bottom)) return 0;
  for (int y = top; y <= bottom; y++)
    for (int x = left; x <= right; x++) c.at(x, y) = *buffer++;
  c.touched();
  return 1;
}

void _setcursortype(int type) { console().cursorType = type; }

namespace {

// The next key code, waiting for it.
int nextKey(Console &c) {
  int key = c.lookahead;
  c.lookahead = -1;
  while (key < 0) {
    c.present();
    key = c.readKey(-1);
    if (key == TERMINAL_END_OF_INPUT) key = 27;  // let screens unwind
  }
  return key;
}

}  // namespace

int getch() {
  Console &c = console();
  if (c.pendingScan >= 0) {
    int scan = c.pendingScan;
    c.pendingScan = -1;
    return scan;
  }
  for (;;) {
    const int key = nextKey(c);
    if (const char32_t u = keyCharacter(key)) {
      // Bytes have room only for the characters of code page 850 (224, the
      // other prefix byte, excepted).
      const int b = unicodeToCp850(u);
      if (b < 0 || b == 224) continue;
      return b;
    }
    if (key >= 256) {
      c.pendingScan = key - 256;
      return 0;
    }
    return key;
  }
}

int getkey() {
  Console &c = console();
  if (c.pendingScan >= 0) {
    int scan = c.pendingScan;
    c.pendingScan = -1;
    return 256 + scan;
  }
  return nextKey(c);
}

int _conio_kbhit() {
  Console &c = console();
  if (c.pendingScan >= 0 || c.lookahead >= 0) return 1;
  c.present();
  int key = c.readKey(0);
  if (key < 0) return 0;
  c.lookahead = key;
  return 1;
}

void gppconio_exit() { console().finish(); }

void consolePresent() {
  Console &c = console();
  if (c.started && !c.suspended && !c.finished) c.present();
}

void consoleSuspend() {
  Console &c = console();
  if (!c.started || c.suspended) return;
  c.terminal->suspend();
  c.suspended = true;
}

void consoleResume() {
  Console &c = console();
  if (!c.suspended) return;
  c.suspended = false;
  c.terminal->resume();
  c.dirty = true;
  c.sizeUnknown = true;
}

void consoleAttach(Terminal *terminal) {
  Console &c = console();
  if (c.started && !c.finished) c.terminal->stop();
  c.started = c.suspended = c.finished = false;
  c.tooSmall = c.sizeUnknown = false;
  c.terminal = terminal;
  c.lastPresent = 0;
  c.reset();
}

void consoleResize(int width, int height) {
  if (width < 1 || height < 1) return;
  console().resizeGrid(width, height);
}

void consoleOnResize(void (*hook)(int width, int height)) { console().resizeHook = hook; }

int consoleWidth() { return console().width; }
int consoleHeight() { return console().height; }

Cell consoleCell(int x, int y) {
  Console &c = console();
  if (x < 0 || y < 0 || x >= c.width || y >= c.height) return Cell{0, 0};
  return c.at(x + 1, y + 1);
}

int consoleCursorX() {
  Console &c = console();
  return c.winLeft - 1 + c.curX - 1;
}

int consoleCursorY() {
  Console &c = console();
  return c.winTop - 1 + c.curY - 1;
}

int consoleCursorVisible() { return console().cursorType != _NOCURSOR; }
