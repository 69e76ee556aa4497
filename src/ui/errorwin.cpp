// The error window.
#include "ui/errorwin.h"

#include <cstdarg>
#include <cstdio>

#include "initorder.h"
#include "ui/keyboard.h"

// Shows one formatted message in a global window and blocks until a key arrives; the init priority
// orders its construction among the global objects, because the constructor already uses
// rootWindow.
ErrorWindow errorWindow __attribute__((init_priority(PELK_INIT_ERROR_WINDOW)));

ErrorWindow::ErrorWindow()
    : NormalWindow(rootWindow, 15, 10, 50, 3, Border::singleLine) {
  setOption(FOLLOW_CENTRE, 1);
  borderSlot = ATTR_ERROR_BORDER;
  titleSlot = ATTR_ERROR_TITLE;
  attribute = attributeTable[ATTR_ERROR_TEXT];
}

void ErrorWindow::error(const char *format, ...) {
  char message[80];
  va_list args;
  va_start(args, format);
  std::vsnprintf(message, sizeof message, format, args);
  va_end(args);
  setTitle(" Error ");
  show();
  gotoxy(2, 2);
  *this << message;
  ::clreol();
  // The wait has to come before hide, or the message would vanish at once.
  kbread();
  hide();
}
