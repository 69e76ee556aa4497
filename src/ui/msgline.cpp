// The status line and its notices.
#include "ui/msgline.h"

#include "platform/screentext.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// The status lines that are shown, in the order they were shown: a notice
// goes over the last one's hints.
std::vector<MessageLine *> shownLines;

// The line a notice is drawn on, null when there is none, and its text.
// When that line goes before the next key, the notice moves to the line
// shown last then (a re-edit in the pager that queued its message closes
// the pager, and the notice belongs to the list it returns to).
MessageLine *noticeLine = nullptr;
std::string noticeText;

}  // namespace

MessageLine::MessageLine()
    : NormalWindow(rootWindow, 0, rootWindow.height() - 1, rootWindow.width(),
                   1, nullptr) {
  setOption(FOLLOW_WIDTH | FOLLOW_BOTTOM, 1);
}

// NormalWindow's destructor calls its own hide, not this one.
MessageLine::~MessageLine() { MessageLine::hide(); }

MessageLine *MessageLine::shownLast() {
  return shownLines.empty() ? nullptr : shownLines.back();
}

void MessageLine::hide() {
  shownLines.erase(std::remove(shownLines.begin(), shownLines.end(), this),
                   shownLines.end());
  NormalWindow::hide();
  if (noticeLine != this) return;
  noticeLine = shownLast();
  if (noticeLine) noticeLine->showPlain(noticeText.c_str());
}

void MessageLine::putString(const char *text) {
  int highlighted = 0;
  setAttribute(ATTR_MENU_TEXT);
  for (const char *end = text + std::strlen(text); text < end;) {
    if (*text == '~') {
      text++;
      highlighted = !highlighted;
      setAttribute(highlighted ? ATTR_MENU_HOTKEY : ATTR_MENU_TEXT);
      continue;
    }
    putwch(nextScreenChar(text, end));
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
  std::string shown = rightText;
  shown.erase(std::remove(shown.begin(), shown.end(), '~'), shown.end());
  const int visible = textColumns(shown.c_str());
  gotoxy(width() - visible, 1);
  putString(rightText.c_str());
}

void MessageLine::showPlain(const char *text) {
  gotoxy(1, 1);
  setAttribute(ATTR_MENU_TEXT);
  putch(' ');
  const int room = width() - 2;  // the last cell stays blank
  const std::size_t n = std::strlen(text);
  writeText(text, static_cast<int>(prefixForColumns(text, n, room)));
  ::clreol();
}

void MessageLine::repaint(const Cell *, int, int) {
  if (noticeLine == this) {
    showPlain(noticeText.c_str());
    return;
  }
  redraw();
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
  noticeText = text;
  noticeLine = line;
  line->showPlain(text);  // a path may hold a "~"
}

void endNotice() {
  if (!noticeLine) return;
  noticeLine = nullptr;
  // The line shown last now: the one under the notice, or one that a screen
  // opened since (its hints are on the screen already).
  if (MessageLine *line = MessageLine::shownLast()) line->redraw();
}
