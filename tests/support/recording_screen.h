// The fake terminal under the windows, keeping the screen as it was each
// time the program waited for a key: for screens whose intermediate states
// (a form, a message box, a list between two keys) a test checks after the
// run.
//
//   screens::RecordingScreen screen;   // 80 by 25, colour, slots reset
//   screen.terminal.pushKeys({KB_DOWN, KB_ESC});
//   ... run the screen ...
//   EXPECT_TRUE(screen.terminal.shows(1, "No match found"));
//
// It also counts the keyboard polls of long loops (escPressed) and those
// made while a watched text was on the screen.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "support/fake_terminal.h"
#include "ui/errorwin.h"
#include "ui/msgline.h"
#include "ui/window.h"

namespace screens {

// The screen as it was when the program asked for one key: each row as
// text, one character per cell (frame lines and other characters beyond
// ASCII as "#", trailing blanks removed), and each row's attributes, one
// per cell.
struct Frame {
  std::vector<std::string> rows;
  std::vector<std::string> attrs;

  const std::string &operator[](std::size_t y) const { return rows[y]; }
  // The cells x to x + n - 1 of row y, blanks included.
  std::string text(int x, int y, int n) const {
    std::string r = rows[static_cast<std::size_t>(y)];
    r.resize(static_cast<std::size_t>(x + n), ' ');
    return r.substr(static_cast<std::size_t>(x), static_cast<std::size_t>(n));
  }
  // Row y without its trailing blanks.
  const std::string &row(int y) const { return rows[static_cast<std::size_t>(y)]; }
  unsigned char attr(int x, int y) const {
    return static_cast<unsigned char>(
        attrs[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)]);
  }
  // The first row from `from` whose cell at column x has the attribute, or -1.
  int rowWithAttr(int x, unsigned char a, int from = 0) const {
    for (std::size_t y = static_cast<std::size_t>(from); y < rows.size(); y++)
      if (attr(x, static_cast<int>(y)) == a)
        return static_cast<int>(y);
    return -1;
  }
  bool contains(const std::string &s) const {
    for (const std::string &r : rows)
      if (r.find(s) != std::string::npos)
        return true;
    return false;
  }
};

class RecordingTerminal : public FakeTerminal {
public:
  int readKey(int timeoutMs) override {
    if (timeoutMs >= 0) {
      polls++;
      if (!watched.empty() && onScreen(watched))
        pollsShowingWatched++;
    } else {
      frames.push_back(grab());
      shown.push_back(shownRows());
    }
    return FakeTerminal::readKey(timeoutMs);
  }

  // Some row of frame k holds text.
  bool shows(std::size_t k, const std::string &text) const {
    return k < frames.size() && frames[k].contains(text);
  }
  bool lastShows(const std::string &text) const {
    return !frames.empty() && shows(frames.size() - 1, text);
  }
  // Row y of the last frame ("" when there is none).
  std::string lastRow(int y) const {
    return frames.empty() ? std::string() : frames.back().row(y);
  }

  // The console now, as a Frame.
  static Frame grab() {
    Frame f;
    for (int y = 0; y < consoleHeight(); y++) {
      std::string r, a;
      for (int x = 0; x < consoleWidth(); x++) {
        const Cell c = consoleCell(x, y);
        r += c.ch < 128 ? static_cast<char>(c.ch) : '#';
        a += static_cast<char>(c.attr);
      }
      while (!r.empty() && r.back() == ' ')
        r.pop_back();
      f.rows.push_back(r);
      f.attrs.push_back(a);
    }
    return f;
  }

  // One frame for every key the program waited for.
  std::vector<Frame> frames;
  // For each frame, the rows the terminal was last given to show then (the
  // grid, or the notice of a terminal too small for it).
  std::vector<std::vector<std::string>> shown;
  int polls = 0;
  // The polls made while watched (when not empty) was on the screen.
  std::string watched;
  int pollsShowingWatched = 0;

private:
  static bool onScreen(const std::string &text) { return grab().contains(text); }
};

struct RecordingScreen {
  RecordingScreen() {
    consoleAttach(&terminal);
    resetAttributeTables();
    rootWindow.setup();
    errorWindow.attributeTable = defaultPhyAttr;
    errorWindow.attribute = defaultPhyAttr[ATTR_ERROR_TEXT];
    messageOn = 1;
  }
  ~RecordingScreen() {
    resetAttributeTables();
    defaultPhyAttr = clr;
    errorWindow.attributeTable = clr;
    messageOn = 1;
    consoleAttach(nullptr);
  }
  RecordingScreen(const RecordingScreen &) = delete;
  RecordingScreen &operator=(const RecordingScreen &) = delete;

  RecordingTerminal terminal;
};

} // namespace screens
