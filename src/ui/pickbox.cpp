// The pick box.
#include "ui/pickbox.h"

#include <strings.h>

#include <cstring>

#include "ui/keyboard.h"

// Lets the user pick one member of a collection from a scrolling list, by cursor keys or by typing
// the start of its text. Three values describe the selection and must agree: iterator stands on
// the selected member, index is its number in the collection and row its line on the page.
// previous and next step them by one member, search and select jump, and showPage redraws from
// them. ask runs the key loop and leaves all keys but Enter and Esc to handleEvent.
PickBox::PickBox(Window &parentWindow, int x, int y, int width, int height,
                 Collection &members)
    : NormalWindow(parentWindow, x, y, width, height, Border::singleLine),
      collection(members),
      iterator(members.newIterator()),
      prefixLength(0),
      row(0),
      index(0) {
  borderSlot = ATTR_LIST_BORDER;
  titleSlot = ATTR_LIST_TITLE;
  scrollBars[SCROLL_BAR_1] = {0, collection.count() - 1, 0};
  lineBuffer[0] = '\0';
  prefix[0] = '\0';
}

PickBox::~PickBox() { delete iterator; }

Object &PickBox::ask() {
  show();
  first();
  Object *chosen = &NOOBJECT;
  for (;;) {
    int key = kbread();
    if (key == KB_ENTER) {
      chosen = &iterator->current();
      break;
    }
    if (key == KB_ESC) break;
    handleEvent(key);
  }
  hide();
  return *chosen;
}

void PickBox::handleEvent(int key) {
  switch (key) {
    case KB_UP: up(); return;
    case KB_DOWN: down(); return;
    case KB_PGUP: pageUp(); return;
    case KB_PGDN: pageDown(); return;
    case KB_HOME: first(); return;
    case KB_END: last(); return;
    case KB_BACKSPACE:
      if (prefixLength == 0) return;
      prefix[--prefixLength] = '\0';
      // An emptied prefix is not searched for, as it would match the first member and move the
      // selection there.
      if (prefixLength > 0 && search()) row = 0;
      showPage();
      return;
    default:
      break;
  }
  if (key < 32 || key > 126 || prefixLength > 78) return;
  prefix[prefixLength++] = static_cast<char>(key);
  prefix[prefixLength] = '\0';
  if (search()) {
    row = 0;
    showPage();
    return;
  }
  // Nothing matches the longer prefix, so the key is taken back and the page stays as it is.
  prefix[--prefixLength] = '\0';
}

// One member's line: a blank and its text, the rest of the row cleared. The
// texts come from messages, so control characters in them show as symbols
// like every other character. The text goes on the row as cells, so that
// one reaching the last column neither wraps into the next row nor scrolls
// the page when it is the last row; a text wider than the row is cut there
// (never inside a character).
void PickBox::drawMember(int line) {
  gotoxy(1, line + 1);
  putch(' ');
  ::clreol();
  const char *text = iterator->current().format(lineBuffer);
  putTextCells(left + 1, top + line, text, std::strlen(text), width() - 1, attribute);
}

// The indicator and the cursor just after the typed prefix.
void PickBox::finishDrawing() {
  setThumb(SCROLL_BAR_1, index);
  // The text starts in column 2: after 3 typed characters the cursor is at column 5, on the
  // fourth.
  gotoxy(prefixLength + 2, row + 1);
  setCursor(1);
}

void PickBox::showPage() {
  // Steps back from the selection to the page's top member, which needs row <= index.
  for (int i = 0; i < row; i++) --*iterator;
  setAttribute(ATTR_LIST_TEXT);
  setCursor(0);
  const int pageHeight = height();
  int drawn = 0;
  if (iterator->more()) {
    for (int i = 0;; i++) {
      if (i == row) setAttribute(ATTR_LIST_SELECT);
      drawMember(i);
      if (i == row) setAttribute(ATTR_LIST_TEXT);
      drawn = i + 1;
      if (i == pageHeight - 1) break;
      ++*iterator;
      if (!iterator->more()) {
        // Back onto the last member, since the loop at the end counts its steps from the last one
        // drawn.
        iterator->last();
        break;
      }
    }
  }
  for (int i = drawn; i < pageHeight; i++) {
    gotoxy(1, i + 1);
    ::clreol();
  }
  finishDrawing();
  // Returns iterator to the selection: with 4 members, all shown, and row 1, drawing ends on
  // member 3 and two steps lead back to member 1.
  for (int i = drawn - 1; i > row; i--) --*iterator;
}

void PickBox::drawLine(int selected) {
  setAttribute(selected ? ATTR_LIST_SELECT : ATTR_LIST_TEXT);
  if (iterator->more()) drawMember(row);
  finishDrawing();
}

int PickBox::previous() {
  --*iterator;
  if (!iterator->more()) {
    iterator->first();
    return 0;
  }
  if (row > 0) row--;
  index--;
  return 1;
}

int PickBox::next() {
  ++*iterator;
  if (!iterator->more()) {
    iterator->last();
    return 0;
  }
  if (row < height() - 1) row++;
  index++;
  return 1;
}

void PickBox::up() {
  const int oldRow = row;
  drawLine(0);
  // A move that left row unchanged happened at the page's edge: the members shift, so the whole
  // page is redrawn. Otherwise redrawing the two lines is enough.
  if (previous() && row == oldRow) {
    showPage();
    return;
  }
  drawLine(1);
}

void PickBox::down() {
  const int oldRow = row;
  drawLine(0);
  if (next() && row == oldRow) {
    showPage();
    return;
  }
  drawLine(1);
}

void PickBox::pageUp() {
  // The first press goes to the top row, the next a full page up: with height 10, row 3 and index
  // 25, index becomes 22, then 12.
  const int n = row ? row : height();
  for (int i = 0; i < n; i++)
    if (!previous()) break;
  showPage();
}

void PickBox::pageDown() {
  const int pageHeight = height();
  const int n = row == pageHeight - 1 ? pageHeight : pageHeight - 1 - row;
  for (int i = 0; i < n; i++)
    if (!next()) break;
  showPage();
}

void PickBox::first() {
  iterator->first();
  row = 0;
  index = 0;
  showPage();
}

void PickBox::last() {
  const int c = collection.count();
  const int pageHeight = height();
  row = c >= pageHeight ? pageHeight - 1 : (c > 0 ? c - 1 : 0);
  iterator->last();
  index = c - 1;
  showPage();
}

// Takes ownership of it, which must stand on member n, and draws nothing. With index 12 and row 2
// the page starts at 10; at height 5, n = 13 gives row 3, n = 15 row 4 and n = 4 row 0.
void PickBox::select(CollectionIterator *it, int n) {
  if (it != iterator) {
    delete iterator;
    iterator = it;
  }
  const int firstShown = index - row;
  if (n < firstShown)
    row = 0;
  else if (n >= firstShown + height())
    row = height() - 1;
  else
    row = n - firstShown;
  index = n;
}

void PickBox::layout() {
  NormalWindow::layout();
  // In a lower window the selection could lie below the last line; row moves up while index and
  // iterator stay.
  if (row > height() - 1) row = height() - 1;
}

void PickBox::repaint(const Cell *, int, int) {
  drawFrame();
  showPage();
}

int PickBox::search() {
  CollectionIterator *it = collection.newIterator();
  for (int i = 0; it->more(); i++, ++*it) {
    if (strncasecmp(it->current().format(lineBuffer), prefix,
                    static_cast<size_t>(prefixLength)) == 0) {
      select(it, i);
      return 1;
    }
  }
  delete it;
  return 0;
}

// Walks a fresh iterator up to index and compares addresses, to check that iterator and index name
// the same member.
int PickBox::invariantsHold() const {
  if (prefixLength < 0 || prefixLength > 79 || prefix[prefixLength] != '\0')
    return 0;
  const int c = collection.count();
  if (c == 0) return row == 0;
  if (row < 0 || row > height() - 1 || row > index || index > c - 1) return 0;
  CollectionIterator *walk = collection.newIterator();
  for (int i = 0; i < index && walk->more(); i++) ++*walk;
  const int same = &walk->current() == &iterator->current();
  delete walk;
  return same;
}
