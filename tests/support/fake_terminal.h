// A terminal for tests: keys come from a script, and the console's grid is
// read back as text (UTF-8) and attributes.
//
//   FakeConsole screen;              // 80 by 25, colour; attached at once
//   screen.terminal.pushKeys({KB_DOWN, KB_ENTER});
//   ... run the code under test ...
//   EXPECT_EQ(screenText(0, 2, 17), "Pelk version 0.58");
//   screen.terminal.pushResize(120, 40);   // between two keys of the script
//
// A test that waits for a key after the script is used up fails (it does not
// hang): the first such read records a failure and returns Esc so that the
// screens unwind; if they keep asking, the test program ends.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "platform/conio.h"
#include "platform/keys.h"
#include "platform/screentext.h"

class FakeTerminal : public Terminal {
 public:
  explicit FakeTerminal(int width = 80, int height = 25, int monochrome = 0)
      : width_(width), height_(height), monochrome_(monochrome) {}

  void pushKey(int code) { keys_.push_back(code); }
  void pushKeys(std::initializer_list<int> codes) {
    for (int c : codes) keys_.push_back(c);
  }
  // Every character of the UTF-8 text as its key, as the real terminal
  // reads it (a byte past ASCII that begins no character: that byte).
  void pushText(const char *text) {
    for (const char *end = text + std::strlen(text); text < end;) {
      const char32_t c = nextScreenChar(text, end);
      keys_.push_back(c < 0x80 ? static_cast<int>(c) : characterKey(c));
    }
  }
  // The terminal takes the size width by height when the script reaches
  // this point, and reports the resize as the real one does.
  void pushResize(int width, int height) {
    keys_.push_back(TERMINAL_RESIZED);
    sizes_.push_back({width, height});
  }
  size_t keysLeft() const { return keys_.size(); }

  void probe(int &width, int &height, int &monochrome) override {
    width = width_;
    height = height_;
    monochrome = monochrome_;
  }

  // Refuses what the real terminal refuses: less than 80 by 24.
  int start(std::string &message) override {
    if (width_ < 80 || height_ < 24) {
      message = "fake terminal too small";
      return 0;
    }
    starts++;
    started = true;
    return 1;
  }

  void present(const Cell *cells, int width, int height, int x, int y,
               int cursorVisible) override {
    presented.assign(cells, cells + static_cast<size_t>(width) * height);
    presentedWidth = width;
    presentedHeight = height;
    cursorX = x;
    cursorY = y;
    cursorShown = cursorVisible;
    presents++;
  }

  int readKey(int timeoutMs) override {
    if (!keys_.empty()) {
      int k = keys_.front();
      keys_.pop_front();
      if (k == TERMINAL_RESIZED) {
        width_ = sizes_.front().first;
        height_ = sizes_.front().second;
        sizes_.pop_front();
      }
      return k;
    }
    if (timeoutMs >= 0) return TERMINAL_NO_KEY;
    if (extraReads_++ == 0)
      ADD_FAILURE() << "the fake terminal ran out of scripted keys";
    if (extraReads_ > 50) {
      std::fprintf(stderr, "still waiting for keys after the script ended\n");
      std::fflush(stdout);
      std::_Exit(1);
    }
    return KB_ESC;
  }

  void size(int &width, int &height) override {
    width = width_;
    height = height_;
  }
  void redrawAll() override { redraws++; }

  void beep() override { beeps++; }
  void suspend() override { suspends++; }
  void resume() override { resumes++; }
  void stop() override {
    stops++;
    started = false;
  }

  // The last frame the console handed over: what the user saw while the
  // program waited for a key (0-based absolute positions; text as UTF-8).
  std::string shownText(int x, int y, int count) const;
  // The rows of the last frame as UTF-8, trailing blanks removed.
  std::vector<std::string> shownRows() const;
  unsigned char shownAttr(int x, int y) const {
    return presented.empty() ? 0 : presented[cellIndex(x, y)].attr;
  }

  std::vector<Cell> presented;
  int cursorX = -1, cursorY = -1, cursorShown = -1;
  int presentedWidth = 0, presentedHeight = 0;
  int presents = 0, starts = 0, stops = 0, beeps = 0, suspends = 0,
      resumes = 0, redraws = 0;
  bool started = false;

 private:
  size_t cellIndex(int x, int y) const {
    return static_cast<size_t>(y) * presentedWidth + x;
  }

  int width_, height_, monochrome_;
  std::deque<int> keys_;
  std::deque<std::pair<int, int>> sizes_;
  int extraReads_ = 0;
};

// Puts a fake terminal under the console for the lifetime of the object.
struct FakeConsole {
  explicit FakeConsole(int width = 80, int height = 25, int monochrome = 0)
      : terminal(width, height, monochrome) {
    consoleAttach(&terminal);
  }
  ~FakeConsole() { consoleAttach(nullptr); }
  FakeConsole(const FakeConsole &) = delete;
  FakeConsole &operator=(const FakeConsole &) = delete;

  FakeTerminal terminal;
};

// ---- Reading the console's grid (0-based absolute positions)

// A cell's character and its combining marks as UTF-8; nothing for the
// second cell of a wide character.
inline void appendCell(std::string &out, const Cell &cell) {
  if (cell.ch == CELL_CONTINUATION) return;
  appendUtf8(out, cell.ch);
  for (uint32_t mark : cell.marks)
    if (mark) appendUtf8(out, mark);
}

// `count` cells of row y from column x, as UTF-8.
inline std::string screenText(int x, int y, int count) {
  std::string s;
  for (int i = 0; i < count; i++) appendCell(s, consoleCell(x + i, y));
  return s;
}

// A whole row, trailing blanks removed.
inline std::string screenRow(int y) {
  std::string s = screenText(0, y, consoleWidth());
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

inline std::string FakeTerminal::shownText(int x, int y, int count) const {
  std::string s;
  if (presented.empty()) return s;
  for (int i = 0; i < count; i++) appendCell(s, presented[cellIndex(x + i, y)]);
  return s;
}

inline std::vector<std::string> FakeTerminal::shownRows() const {
  std::vector<std::string> rows;
  for (int y = 0; y < presentedHeight; y++) {
    std::string row = shownText(0, y, presentedWidth);
    while (!row.empty() && row.back() == ' ')
      row.pop_back();
    rows.push_back(row);
  }
  return rows;
}

inline unsigned char screenAttr(int x, int y) { return consoleCell(x, y).attr; }

// True when all `count` cells of row y from column x have attribute attr.
inline bool screenAttrs(int x, int y, int count, unsigned char attr) {
  for (int i = 0; i < count; i++)
    if (consoleCell(x + i, y).attr != attr) return false;
  return true;
}

// The whole grid's characters and attributes, to compare before and after.
inline std::vector<Cell> screenCells() {
  std::vector<Cell> cells;
  for (int y = 0; y < consoleHeight(); y++)
    for (int x = 0; x < consoleWidth(); x++) cells.push_back(consoleCell(x, y));
  return cells;
}
