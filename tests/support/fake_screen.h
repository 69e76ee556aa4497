// The fake terminal under the windows: the console, the root window, the
// error window and the slot tables set up afresh for one test.
//
//   FakeScreen screen;                       // 80 by 25, colour
//   FakeScreen mono(80, 25, 1);              // a monochrome display
//   screen.terminal.pushKeys({KB_ENTER});
#pragma once

#include "support/fake_terminal.h"
#include "ui/errorwin.h"
#include "ui/msgline.h"
#include "ui/window.h"

struct FakeScreen : FakeConsole {
  explicit FakeScreen(int width = 80, int height = 25, int monochrome = 0)
      : FakeConsole(width, height, monochrome) {
    resetAttributeTables();
    rootWindow.setup();
    errorWindow.attributeTable = defaultPhyAttr;
    errorWindow.attribute = defaultPhyAttr[ATTR_ERROR_TEXT];
    messageOn = 1;
  }
  ~FakeScreen() {
    resetAttributeTables();
    defaultPhyAttr = clr;
    errorWindow.attributeTable = clr;
    messageOn = 1;
  }
};
