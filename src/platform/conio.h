// The text console the windows are built on: one active text window over an
// in-memory grid of cells, written with the classic PC console operations.
//
// All positions are 1-based. window() takes absolute screen coordinates; the
// cursor operations are relative to the active text window. Output never
// touches a cell outside the active text window except through puttext().
//
// Characters are stored as Unicode code points, one cell each (two for a
// wide character); putch() takes code page 850 bytes, cputs() UTF-8 text;
// gettext()/puttext() copy whole cells.
//
// The grid is shown on the terminal only when the program waits for a key
// (getch, _conio_kbhit), and, so that long loops without key polls still show
// their progress, at most every 100 ms while output goes on. The terminal
// itself is started the first time it must be drawn on or read from; until
// then nothing touches it.
#pragma once

#include "platform/terminal.h"

// Video modes reported by gettextinfo(): BW80 is the monochrome display.
enum { BW80 = 2, C80 = 3 };

// Cursor shapes for _setcursortype().
enum { _NOCURSOR = 0, _SOLIDCURSOR = 1, _NORMALCURSOR = 2 };

struct text_info {
  unsigned char winleft, wintop, winright, winbottom;
  unsigned char attribute, normattr;
  unsigned char currmode;
  int screenheight, screenwidth;
  unsigned char curx, cury;
};

void gppconio_init();
void gettextinfo(text_info *info);
void window(int left, int top, int right, int bottom);
void gotoxy(int x, int y);
int wherex();
int wherey();
void textattr(int attribute);
// A code page 850 byte's character.
void putch(int c);
// UTF-8 text (a byte that begins no UTF-8 sequence is its code page 850
// character), each character in its display columns: a wide character takes
// two cells (moving to the next row when one is left), a combining mark
// joins the cell before the cursor.
void cputs(const char *s);
// One character, as cputs writes it.
void putwch(char32_t c);
void clreol();
void clrscr();
// Rectangle copies of whole cells, (right-left+1)*(bottom-top+1) of them,
// row by row. Return 1, or 0 (copying nothing) for a rectangle that is not
// inside the screen.
int gettext(int left, int top, int right, int bottom, Cell *buffer);
int puttext(int left, int top, int right, int bottom, const Cell *buffer);
void _setcursortype(int type);
// A key's byte; an extended key returns 0 and its scan code on the next call.
// A typed character past ASCII is its code page 850 byte (one the code page
// lacks is passed over).
int getch();
// The whole key code (platform/keys.h): a character's code, 256 plus the
// scan code of an extended key, characterKey(c) past ASCII.
int getkey();
int _conio_kbhit();

// Beyond the PC console: the life cycle of the terminal under it.

// Ends the full screen for good (at exit): the last state is drawn, the
// terminal restored and the error output kept meanwhile is written out.
// Later output goes to the grid only; the terminal is not started again.
void gppconio_exit();
// Hands the terminal to an external program and takes it back; after
// consoleResume() the whole grid is drawn again at the next key wait.
void consoleSuspend();
void consoleResume();
// Draws the grid on the terminal now, for a wait that reads no key (output
// is otherwise drawn now and then, and whenever a key is waited for). Does
// nothing while the full screen is not on: it never starts it.
void consolePresent();

// Puts a backend under the console (not owned) and starts afresh: the grid
// takes the backend's size and is blanked in attribute 0x07, the whole
// screen is the active window, pending keys are dropped. Tests install the
// fake terminal with it; a null backend returns to the real terminal, which
// is what the console uses when nothing was installed.
void consoleAttach(Terminal *terminal);

// Resizing. When the terminal reports a new size of at least 80 by 24 while
// the program waits for a key, the console calls the hook (with the new
// size), which must call consoleResize and draw the windows again; without a
// hook the grid is resized on its own. A smaller terminal shows one centred
// line saying so, the grid is kept as it was, and keys are dropped until the
// terminal grows again. Ctrl-L draws the whole screen afresh; neither a
// resize nor Ctrl-L reaches the program as a key.
void consoleOnResize(void (*hook)(int width, int height));
// The grid takes the new size: cells that fit keep their places from the top
// left corner, the others are blank; the active window is cut to the screen.
void consoleResize(int width, int height);

// Read access to the grid, for tests: 0-based absolute cell positions.
int consoleWidth();
int consoleHeight();
Cell consoleCell(int x, int y);
// The 0-based absolute cursor position and whether the cursor is shown.
int consoleCursorX();
int consoleCursorY();
int consoleCursorVisible();
