// The status line.
#include "ui/msgline.h"

#include <cstring>

MessageLine::MessageLine()
    : NormalWindow(rootWindow, 0, rootWindow.height() - 1, rootWindow.width(),
                   1, nullptr) {}

void MessageLine::putString(const char *text) {
  int highlighted = 0;
  setAttribute(ATTR_MENU_TEXT);
  for (; *text; text++) {
    if (*text == '~') {
      highlighted = !highlighted;
      setAttribute(highlighted ? ATTR_MENU_HOTKEY : ATTR_MENU_TEXT);
      continue;
    }
    putch(static_cast<unsigned char>(*text));
  }
}

void MessageLine::showMsg(const char *leftText, const char *rightText) {
  if (!messageOn) return;
  show();
  gotoxy(1, 1);
  setAttribute(ATTR_MENU_TEXT);
  putch(' ');
  if (leftText && *leftText) putString(leftText);
  ::clreol();
  if (!rightText || !*rightText) return;
  int visible = 0;
  for (const char *p = rightText; *p; p++)
    if (*p != '~') visible++;
  gotoxy(width() - visible, 1);
  putString(rightText);
}
