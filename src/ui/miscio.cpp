// Message boxes, the Esc poll and the banner.
#include "ui/miscio.h"

#include "core/version.h"
#include "platform/screentext.h"
#include "ui/keyboard.h"
#include "ui/window.h"

// Puts small modal messages and the start-up banner on the root window, and lets long loops poll
// for Esc.
void waitMessage(const char *message) {
  const int width = textColumns(message) + 4;
  NormalWindow box(rootWindow, -1, -1, width, 4, Border::singleLine);
  box.borderSlot = ATTR_FORM_BORDER;
  box.attribute = box.attributeTable[ATTR_FORM_TEXT];
  box.show();
  box.gotoxy(3, 2);
  box << message;
  box.setAttribute(ATTR_FORM_ACTIVE);
  // For "No match found" width is 18, so " OK " fills columns 8 to 11, the middle.
  box.gotoxy(width / 2 - 1, 4);
  box << " OK ";
  kbread();
}

void showNotFound() { waitMessage("No match found"); }

int escPressed() {
  // kbread would block if no key were waiting.
  if (!_conio_kbhit()) return 0;
  return kbread() == KB_ESC;
}

void drawBanner() {
  rootWindow.setAttribute(ATTR_WINDOW_TEXT);
  rootWindow.clrscr();
  rootWindow.gotoxy(45, 2);
  rootWindow << pelkVersion;
  rootWindow.gotoxy(45, 5);
  rootWindow << "Press F1 for help";
}
