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

class RecordingTerminal : public FakeTerminal {
public:
  int readKey(int timeoutMs) override {
    if (timeoutMs >= 0) {
      polls++;
      if (!watched.empty() && onScreen(watched))
        pollsShowingWatched++;
    } else {
      std::vector<std::string> rows;
      for (int y = 0; y < consoleHeight(); y++)
        rows.push_back(row(y));
      frames.push_back(rows);
    }
    return FakeTerminal::readKey(timeoutMs);
  }

  // Some row of frame k holds text.
  bool shows(std::size_t k, const std::string &text) const {
    if (k >= frames.size())
      return false;
    for (const std::string &r : frames[k])
      if (r.find(text) != std::string::npos)
        return true;
    return false;
  }
  bool lastShows(const std::string &text) const {
    return !frames.empty() && shows(frames.size() - 1, text);
  }
  // Row y of the last frame ("" when there is none).
  std::string lastRow(int y) const {
    return frames.empty() ? std::string() : frames.back()[static_cast<std::size_t>(y)];
  }

  // Each frame: the rows of the screen as row() gives them.
  std::vector<std::vector<std::string>> frames;
  int polls = 0;
  // The polls made while watched (when not empty) was on the screen.
  std::string watched;
  int pollsShowingWatched = 0;

  // Row y of the console now: one character per cell, "#" for the cells
  // beyond ASCII (frame lines among them), blanks at the end removed.
  static std::string row(int y) {
    std::string r;
    for (int x = 0; x < consoleWidth(); x++) {
      const uint32_t c = consoleCell(x, y).ch;
      r += c < 128 ? static_cast<char>(c) : '#';
    }
    while (!r.empty() && r.back() == ' ')
      r.pop_back();
    return r;
  }

private:
  static bool onScreen(const std::string &text) {
    for (int y = 0; y < consoleHeight(); y++)
      if (row(y).find(text) != std::string::npos)
        return true;
    return false;
  }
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
