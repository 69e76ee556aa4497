// The status line: key hints on the last screen row, with "~" switching
// between the normal and the highlighted colour; and the notices that report
// on that row what a command did, until the next key.
#pragma once

#include <string>

#include "core/settings.h"  // messageOn: whether the status line is used
#include "ui/window.h"

class MessageLine : public NormalWindow {
 public:
  // One row as wide as the screen on its last row, no frame; not shown.
  MessageLine();
  ~MessageLine() override;

  // Writes the text at the cursor starting in slot 5; each "~" switches
  // between slots 5 and 7 and is not shown.
  void putString(const char *text);

  // The left text after one blank, the rest of the row cleared, and the right
  // text ending in the next-to-last column (the last cell of the screen is
  // never written). Nothing at all when messageOn is 0.
  void showMsg(const char *left, const char *right);

  // The text as it is (a "~" included) after one blank, cut before the last
  // column, the rest of the row cleared. The hints stay for redraw().
  void showPlain(const char *text);
  // The texts of the last showMsg again.
  void redraw();

  void hide() override;
  // After a resize: the hints, or the notice over them, on the new last row.
  void repaint(const Cell *old, int oldWidth, int oldHeight) override;

  // The status line shown last of those still shown, or null.
  static MessageLine *shownLast();

 private:
  // The texts of the last showMsg, for the redraw after a notice.
  std::string leftText;
  std::string rightText;
};

// The screen rows the status line takes: 1 when it is used, else 0.
int statusLineRows();

// Reports what a command did ("Saved to /home/ann/news/x") on the status
// line: the text is drawn over the hints of the status line shown last and
// stays until the next key is read, moving to the line shown last then when
// its own line goes first. Nothing when messageOn is 0 or no screen shows a
// status line.
void showNotice(const char *text);
// Takes a notice away again: the status line's own texts come back. kbread
// calls it after every key; without a notice it does nothing.
void endNotice();
