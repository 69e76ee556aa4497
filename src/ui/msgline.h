// The status line: key hints on the last screen row, with "~" switching
// between the normal and the highlighted colour.
#pragma once

#include "core/settings.h"  // messageOn: whether the status line is used
#include "ui/window.h"

class MessageLine : public NormalWindow {
 public:
  // One row as wide as the screen on its last row, no frame; not shown.
  MessageLine();

  // Writes the text at the cursor starting in slot 5; each "~" switches
  // between slots 5 and 7 and is not shown.
  void putString(const char *text);

  // The left text after one blank, the rest of the row cleared, and the right
  // text ending in the next-to-last column (the last cell of the screen is
  // never written). Nothing at all when messageOn is 0.
  void showMsg(const char *left, const char *right);
};
