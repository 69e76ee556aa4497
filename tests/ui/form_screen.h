// The fake terminal under the root window with the colour tables set up
// afresh, for the tests of forms, menus and the viewer.
#pragma once

#include <string>

#include "support/fake_terminal.h"
#include "ui/window.h"

struct FormScreen : FakeConsole {
  FormScreen() {
    resetAttributeTables();
    rootWindow.setup();
  }
  ~FormScreen() {
    resetAttributeTables();
    defaultPhyAttr = clr;
  }
};

// The last frame the console handed to the terminal: what the user saw while
// the program waited for its last key (0-based absolute positions).
inline std::string shownText(const FakeTerminal &t, int x, int y, int count) {
  std::string s;
  if (t.presented.empty()) return s;
  for (int i = 0; i < count; i++)
    appendUtf8(s, t.presented[static_cast<size_t>(y) * consoleWidth() + x + i].ch);
  return s;
}

inline unsigned char shownAttr(const FakeTerminal &t, int x, int y) {
  if (t.presented.empty()) return 0;
  return t.presented[static_cast<size_t>(y) * consoleWidth() + x].attr;
}
