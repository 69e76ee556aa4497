// The pick box: a framed, scrolling list of a collection's members, one line
// each, with one member selected, paging, and type-ahead search over the
// lines. Every list screen is built on it.
//
// Invariants between operations, with H the page (interior) height and the
// collection not empty:
//   1. 0 <= row <= H - 1 and row <= index <= count - 1;
//   2. the member at index - row is the one on the first line;
//   3. iterator stands on the member at index;
//   4. 0 <= prefixLength <= 79 and prefix[prefixLength] == '\0'.
// On an empty collection row is 0 and nothing is drawn. invariantsHold()
// checks them (it walks the collection: for tests and debugging).
#pragma once

#include "classlib/collect.h"
#include "ui/window.h"

// The group and folder lists' width inside their frames: the left half of
// an 80-column screen, whatever the screen's width, so that the banner
// beside them always shows.
constexpr int GROUP_LIST_WIDTH = 40;

class PickBox : public NormalWindow {
 public:
  // Framed (slot 17, title slot 18), scroll bar 1 over 0 to count - 1; not
  // shown, and nothing selected until first().
  PickBox(Window &parent, int x, int y, int width, int height,
          Collection &members);
  ~PickBox() override;

  // Slot 3: selects the first member, in iteration order, whose line begins
  // with prefix, ignoring letter case. 1 when found, else 0.
  virtual int search();

  // The base loop: shows the box, selects the first member, and handles keys
  // until Enter (the selected member) or Esc (NOOBJECT); hides the box.
  Object &ask();
  // Moves, Home/End, and the type-ahead keys; other keys are ignored.
  void handleEvent(int key);

  void showPage();
  void drawLine(int selected);
  void up();
  void down();
  void pageUp();
  void pageDown();
  void first();
  void last();
  // One member back or on, without drawing; 0 at the first or last member.
  int previous();
  int next();
  // Takes it as the selection iterator (deleting the old one when it is
  // another) standing on member n, keeping the page as still as it can. Does
  // not draw.
  void select(CollectionIterator *it, int n);

  int invariantsHold() const;

  // After a resize: the selected line stays on its row when the page still
  // has it, else on the last row; the page is drawn again.
  void layout() override;
  void repaint(const Cell *old, int oldWidth, int oldHeight) override;

  Collection &collection;
  CollectionIterator *iterator;
  char lineBuffer[FORMAT_BUFFER_SIZE];
  char prefix[80];
  int prefixLength;
  int row;
  int index;

 private:
  void drawMember(int line);
  void finishDrawing();
};
