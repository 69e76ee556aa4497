// The yes/no field.
#include "ui/boolfld.h"

#include "ui/keyboard.h"

// Edits a yes/no choice in value, a copy of the caller's variable: getData loads it, ask changes
// and redraws it, and putData writes it back as 0 or 1.
BooleanField::BooleanField(char &var, int column, int row)
    : FormField(column, row), variable(&var), value(var != 0) {}

void BooleanField::showField(Window &form, int active) {
  form.setAttribute(active ? ATTR_FORM_ACTIVE : ATTR_FORM_INACTIVE);
  form.gotoxy(x + 1, y + 1);
  // "No " has a trailing blank so that it covers all three cells of an earlier "Yes".
  form << (value ? "Yes" : "No ");
  form.gotoxy(x + 1, y + 1);
}

void BooleanField::show(Window &form) { showField(form, 0); }

int BooleanField::ask(Window &form) {
  showField(form, 1);
  int key;
  for (;;) {
    key = kbread();
    if (key == KB_SPACE) {
      value = !value;
      showField(form, 1);
      continue;
    }
    if (key == 'y' || key == 'Y') {
      value = 1;
      // Form::ask sees Enter, so it moves on or, on the last field, accepts the form.
      key = KB_ENTER;
      break;
    }
    if (key == 'n' || key == 'N') {
      value = 0;
      key = KB_ENTER;
      break;
    }
    if (key == KB_TAB || key == KB_ENTER || key == KB_ESC ||
        key == KB_SHIFT_TAB || key == KB_UP || key == KB_DOWN)
      break;
  }
  showField(form, 0);
  return key;
}

void BooleanField::getData() { value = *variable != 0; }

void BooleanField::putData() { *variable = static_cast<char>(value); }
