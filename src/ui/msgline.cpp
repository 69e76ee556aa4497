// The status line and its notices.
#include "ui/msgline.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// The status lines that are shown, in the order they were shown: a notice
// goes over the last one's hints.
std::vector<MessageLine *> shownLines;

// A notice is on the screen.
bool noticeShown = false;

}  // namespace

MessageLine::MessageLine()
    : NormalWindow(rootWindow, 0, rootWindow.height() - 1, rootWindow.width(),
                   1, nullptr) {}

// NormalWindow's destructor calls its own hide, not this one.
MessageLine::~MessageLine() { MessageLine::hide(); }

MessageLine *MessageLine::shownLast() {
  return shownLines.empty() ? nullptr : shownLines.back();
}

void MessageLine::hide() {
  shownLines.erase(std::remove(shownLines.begin(), shownLines.end(), this),
                   shownLines.end());
  NormalWindow::hide();
}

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

void MessageLine::showMsg(const char *leftHint, const char *rightHint) {
  if (!messageOn) return;
  leftText = leftHint ? leftHint : "";
  rightText = rightHint ? rightHint : "";
  show();  // nothing when shown already
  if (std::find(shownLines.begin(), shownLines.end(), this) == shownLines.end())
    shownLines.push_back(this);
  gotoxy(1, 1);
  setAttribute(ATTR_MENU_TEXT);
  putch(' ');
  if (!leftText.empty()) putString(leftText.c_str());
  ::clreol();
  if (rightText.empty()) return;
  int visible = 0;
  for (char c : rightText)
    if (c != '~') visible++;
  gotoxy(width() - visible, 1);
  putString(rightText.c_str());
}

void MessageLine::showPlain(const char *text) {
  gotoxy(1, 1);
  setAttribute(ATTR_MENU_TEXT);
  putch(' ');
  const int room = width() - 2;  // the last cell stays blank
  for (int i = 0; text[i] && i < room; i++)
    putch(static_cast<unsigned char>(text[i]));
  ::clreol();
}

void MessageLine::redraw() {
  const std::string l = leftText, r = rightText;  // showMsg replaces them
  showMsg(l.c_str(), r.c_str());
}

int statusLineRows() { return messageOn ? 1 : 0; }

void showNotice(const char *text) {
  if (!messageOn) return;
  MessageLine *line = MessageLine::shownLast();
  if (!line) return;
  line->showPlain(text);  // a path may hold a "~"
  noticeShown = true;
}

void endNotice() {
  if (!noticeShown) return;
  noticeShown = false;
  // The line shown last now: the one under the notice, or one that a screen
  // opened since.
  if (MessageLine *line = MessageLine::shownLast()) line->redraw();
}
