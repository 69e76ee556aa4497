// Keys as integer codes, from the console's byte-wise getch.
#include "ui/keyboard.h"

#include "platform/conio.h"

void initKeyboard() {}

int kbread() {
  int c = getch();
  if (c == 0 || c == 224) return 256 + getch();
  return c;
}

int kbshift() { return 0; }
