// Keys as integer codes, from the console's byte-wise getch.
#include "ui/keyboard.h"

#include "platform/conio.h"
#include "ui/msgline.h"

void initKeyboard() {}

int kbread() {
  int c = getkey();
  if (c == 0 || c == 224) c = 256 + getkey();
  endNotice();  // a notice stays until the next key
  return c;
}

int kbshift() { return 0; }
