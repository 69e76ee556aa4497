// Windows on the text console: rectangles with their own colour and cursor,
// the whole-screen root window, framed windows that save and restore the
// cells they cover, and the table of 21 attribute slots all colours come from.
#pragma once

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
  // Writes count bytes of s at the cursor, each as its character cell, the
  // ones the console would act on (bell, backspace, line feed, carriage
  // return) too: a text from a message can neither move the cursor nor ring
  // the bell. In the last cell of the window the cursor stays there.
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

extern RootWindow rootWindow;

// A window in a parent, optionally framed and titled, that saves the cells
// it covers when shown and puts them back when hidden.
class NormalWindow : public Window {
 public:
  enum Options { SAVE_UNDER = 1, SHOWN = 8 };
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
  virtual void show();
  virtual void hide();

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
};
