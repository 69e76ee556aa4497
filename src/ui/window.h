// Windows on the text console: rectangles with their own colour and cursor,
// the whole-screen root window, framed windows that save and restore the
// cells they cover, and the table of 21 attribute slots all colours come from.
#pragma once

#include <cstddef>

#include "platform/conio.h"

// Attribute slots: every colour a screen uses is one of these indexes into a
// window's attribute table. An attribute is background * 16 + foreground.
enum {
  ATTR_WINDOW_BORDER = 0,
  ATTR_WINDOW_TITLE = 1,
  ATTR_WINDOW_TEXT = 2,
  ATTR_MENU_BORDER = 3,
  ATTR_MENU_UNUSED = 4,
  ATTR_MENU_TEXT = 5,
  ATTR_MENU_SELECT = 6,
  ATTR_MENU_HOTKEY = 7,
  ATTR_MENU_SELECT_HOTKEY = 8,
  ATTR_FORM_BORDER = 9,
  ATTR_FORM_TITLE = 10,
  ATTR_FORM_TEXT = 11,
  ATTR_FORM_ACTIVE = 12,
  ATTR_FORM_INACTIVE = 13,
  ATTR_ERROR_BORDER = 14,
  ATTR_ERROR_TITLE = 15,
  ATTR_ERROR_TEXT = 16,
  ATTR_LIST_BORDER = 17,
  ATTR_LIST_TITLE = 18,
  ATTR_LIST_TEXT = 19,
  ATTR_LIST_SELECT = 20,
  ATTRIBUTE_SLOTS = 21
};

// The slot tables for colour and monochrome displays. The configuration
// recolours a display's table in place (through rootWindow.attributeTable),
// so every window sharing the table sees the change.
extern unsigned char clr[ATTRIBUTE_SLOTS];
extern unsigned char bw[ATTRIBUTE_SLOTS];
// The table new windows take: clr, or bw once the root window found a
// monochrome display.
extern unsigned char *defaultPhyAttr;

// The configuration's name of each slot ("window-border" ...), or null for the
// four slots the configuration cannot set (4, 14, 15, 16).
extern const char *const attributeSlotNames[ATTRIBUTE_SLOTS];

// Puts clr and bw back to their built-in colours (for tests, which share the
// process-wide tables).
void resetAttributeTables();

// Frame characters (code page 850 bytes) in this order.
struct Border {
  unsigned char top, bottom, left, right;
  unsigned char topLeft, topRight, bottomLeft, bottomRight;

  static Border *singleLine;
  static Border *doubleLine;
};

extern Border sln;
extern Border dln;

// Writes the n bytes of text at s (UTF-8, as cputs takes it) as cells from
// the 0-based absolute position (x, y), at most maxColumns of them, without
// going through a text window: nothing wraps or scrolls and the active
// window and its cursor stay as they are. Control characters show as
// symbols. Returns the cells written.
int putTextCells(int x, int y, const char *s, std::size_t n, int maxColumns,
                 unsigned char attr);

// A rectangle of the screen with its own attribute and remembered cursor.
// Every output operation first makes its window the console's active one,
// so output to different windows can be interleaved and each keeps its own
// cursor position.
class Window {
 public:
  Window();
  ~Window();

  // Makes this the console's active window (restoring its attribute and
  // cursor, remembering the cursor of the one that was active).
  void setWindow();
  // Takes the attribute from slot `slot` of this window's table and applies
  // it to the following output.
  void setAttribute(int slot);
  // Converts (x, y), relative to other's interior, to this window's interior.
  void translate(int &column, int &row, Window &other, int x, int y);
  // 1 shows the console cursor, 0 hides it; at once, and for every window.
  void setCursor(int visible);
  void put(char c, unsigned int count);
  // Writes count bytes of UTF-8 text at the cursor as cputs does, the
  // characters the console would act on (bell, backspace, line feed,
  // carriage return) as their symbols too: a text from a message can
  // neither move the cursor nor ring the bell. In the last cell of the
  // window the cursor stays there.
  void writeText(const char *s, int count);
  Window &operator<<(const char *s);
  // Formatted output; longer results than 127 characters are cut there.
  void printf(const char *format, ...) __attribute__((format(printf, 2, 3)));

  // The console operations, applied to this window (1-based, relative).
  void gotoxy(int x, int y);
  void clreol();
  void clrscr();
  int width() const { return right - left + 1; }
  int height() const { return bottom - top + 1; }

  // Interior, 0-based absolute screen coordinates, inclusive.
  int left, top, right, bottom;
  // Cursor remembered while another window is active (1-based, relative).
  unsigned char cursorX, cursorY;
  unsigned char attribute;
  unsigned char cursorVisible;
  // The slot table this window takes its colours from (ATTRIBUTE_SLOTS
  // entries). The root window's is the one the configuration changes:
  //   rootWindow.attributeTable[slot] = background * 16 + foreground;
  unsigned char *attributeTable;

  // The window the console currently holds, or null (at start and after any
  // window is destroyed, so that the next activation sets it up afresh).
  static Window *curWindow;

  // 1 while w is a window that exists (the root window or one not yet
  // destroyed).
  static int exists(const Window *w);
};

// The whole screen. Its construction sizes it from the console and picks the
// monochrome table for a monochrome display; the terminal itself is not
// touched until something is drawn or a key is read.
class RootWindow : public Window {
 public:
  RootWindow();
  // Leaves the cursor at column 1 of the last row, shown, and gives the
  // terminal back to the user.
  ~RootWindow();

  // Sizes the window from the console and picks the slot table again (clr,
  // or bw for a monochrome display); the constructor's work, for tests that
  // have just put a fake terminal under the console.
  void setup();
};

// What a resize does to the windows (the console calls it when the terminal
// has a new size of at least 80 by 24): the shown windows are taken off the
// screen, last shown first, keeping what each showed; the screen takes the
// new size, the root window's own text staying in place from the top left;
// every window is laid out again (NormalWindow::layout); and the shown ones
// go back in the order they were shown, each saving the cells under its new
// place and drawn again (NormalWindow::repaint). The active window and the
// cursor are as they were.
void layoutScreen(int width, int height);

extern RootWindow rootWindow;

// A window in a parent, optionally framed and titled, that saves the cells
// it covers when shown and puts them back when hidden.
//
// A window follows a resize of its parent as its options say: FOLLOW_WIDTH
// and FOLLOW_HEIGHT keep its distances to the parent's edges (its size
// grows and shrinks with the parent), FOLLOW_RIGHT and FOLLOW_BOTTOM keep its
// distance to the right or bottom edge (it moves), FOLLOW_CENTRE moves it by
// half the parent's change; a window made centred (x or y of -1) is centred
// again. Without any it keeps its place and size.
class NormalWindow : public Window {
 public:
  enum Options {
    SAVE_UNDER = 1,
    SHOWN = 8,
    FOLLOW_WIDTH = 16,
    FOLLOW_HEIGHT = 32,
    FOLLOW_RIGHT = 64,
    FOLLOW_BOTTOM = 128,
    FOLLOW_CENTRE = 256
  };
  // The list and text viewers use bar 1.
  enum ScrollBarId { SCROLL_BAR_0 = 0, SCROLL_BAR_1 = 1 };
  struct ScrollBar {
    int lowest, highest, current;
  };

  // x, y relative to the parent's interior (0-based); -1 centres. Width and
  // height are the interior's. Not shown.
  NormalWindow(Window &parent, int x, int y, int width, int height,
               Border *border);
  virtual ~NormalWindow();
  // Showing saves the cells under the window and where the cursor was (the
  // active window, its cursor and whether it was shown); hiding puts both
  // back, so the screen under a dialog has its cursor again.
  virtual void show();
  virtual void hide();

  // Places the window anew as the constructor does (x, y relative to the
  // parent's interior, -1 centres), and remembers the placement for layout.
  void place(int x, int y, int width, int height);
  // The geometry for the parent's size now, from the placement and the
  // FOLLOW options. Subclasses that hang more on their size extend it.
  virtual void layout();
  // Draws the window again after a resize, in its new place: `old` holds
  // the cells it showed before, frame included (oldWidth by oldHeight).
  // Here: the old cells again when the size is the same, else the frame and
  // as much of the old interior as fits. Windows whose text depends on their
  // size draw themselves instead.
  virtual void repaint(const Cell *old, int oldWidth, int oldHeight);

  void adjust(int margin);
  void setOption(int bits, int on);
  void setTitle(const char *title);
  void setThumb(ScrollBarId bar, int value);
  void drawFrame();

  Window *parent;
  int options;
  Cell *savedCells;
  char *title;
  Border *border;
  unsigned char borderSlot;
  unsigned char titleSlot;
  ScrollBar scrollBars[2];

  // The placement: place()'s arguments and the parent's interior size then.
  int placeX, placeY, placeWidth, placeHeight;
  int placeParentWidth, placeParentHeight;

 private:
  // The console's state under the window while it is shown.
  Window *underWindow;
  int underCursorVisible;
};
