// The backend under the console: the one place that knows how cells reach a
// real (or fake) screen and how keys arrive from it.
#pragma once

#include <cstdint>
#include <string>

// One screen cell: a Unicode code point and a PC text attribute
// (background * 16 + foreground), with up to two combining marks drawn
// over the character. A wide character takes two cells: the second holds
// CELL_CONTINUATION.
struct Cell {
  uint32_t ch;
  unsigned char attr;
  uint32_t marks[2] = {0, 0};
};

// The ch of the second cell of a wide character (beyond Unicode).
constexpr uint32_t CELL_CONTINUATION = 0x110000;

inline bool operator==(const Cell &a, const Cell &b) {
  return a.ch == b.ch && a.attr == b.attr && a.marks[0] == b.marks[0] &&
         a.marks[1] == b.marks[1];
}

// The smallest screen the windows are laid out for.
enum { TERMINAL_MIN_WIDTH = 80, TERMINAL_MIN_HEIGHT = 24 };

// Results of Terminal::readKey besides a key code.
enum { TERMINAL_NO_KEY = -1, TERMINAL_END_OF_INPUT = -2, TERMINAL_RESIZED = -3 };

// A screen and a keyboard. Key codes are the program's: character codes
// (code page 850) and 256 plus the PC scan code for extended keys.
//
// Life cycle: probe() may be called any time and must not disturb the
// terminal; start() takes the screen over; suspend()/resume() hand it back to
// the user for a while (external programs); stop() hands it back for good.
class Terminal {
 public:
  virtual ~Terminal() = default;

  // Size and kind of the display, learned without taking the screen over.
  virtual void probe(int &width, int &height, int &monochrome) = 0;

  // Takes the screen over. Returns 1, or 0 with a message for the user when
  // this terminal cannot be driven (the console then ends the program).
  virtual int start(std::string &message) = 0;

  // Shows the whole grid (width * height cells, row by row) with the cursor
  // at the 0-based absolute position (x, y), visible when cursorVisible.
  virtual void present(const Cell *cells, int width, int height, int x,
                       int y, int cursorVisible) = 0;

  // Waits up to timeoutMs milliseconds (forever when negative) for a key.
  // Returns the key code, TERMINAL_NO_KEY when the time ran out,
  // TERMINAL_END_OF_INPUT when no key can come any more, or TERMINAL_RESIZED
  // when the terminal's size changed (size() tells the new one).
  virtual int readKey(int timeoutMs) = 0;

  // The size of the screen now, which may be smaller than the 80 by 24 that
  // start() demands once the user has resized the terminal. Here: the size
  // probe() gives, for backends whose size never changes.
  virtual void size(int &width, int &height) {
    int monochrome = 0;
    probe(width, height, monochrome);
  }

  // The next present() draws every cell afresh, whatever the terminal is
  // believed to show (the user asked for a clean screen).
  virtual void redrawAll() {}

  virtual void beep() = 0;
  virtual void suspend() = 0;
  virtual void resume() = 0;
  virtual void stop() = 0;
};
