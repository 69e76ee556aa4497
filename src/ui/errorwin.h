// The error window: a modal box titled " Error " that shows one message
// until a key is pressed.
#pragma once

#include "ui/window.h"

class ErrorWindow : public NormalWindow {
 public:
  // 50 by 3 at column 15, row 10 of the root window, framed; hidden. On a
  // larger screen it moves by half the growth, staying near the middle.
  ErrorWindow();

  // Formats the message (printf style; cut at 79 characters), shows it at
  // column 2 of row 2, waits for a key (consumed) and restores the screen.
  void error(const char *format, ...) __attribute__((format(printf, 2, 3)));
};

extern ErrorWindow errorWindow;
