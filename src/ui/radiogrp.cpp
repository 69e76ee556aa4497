// Radio buttons.
#include "ui/radiogrp.h"

#include "ui/keyboard.h"

// Edits an option index held in a caller's int through a working copy: getData() loads current
// from the variable, ask() moves current as keys arrive, and putData() stores it back. Until
// putData() runs the variable keeps its old value, whichever key ended the field.
RadioButtonGroup::RadioButtonGroup(int &var, int column, int row, int n,
                                   char **texts)
    : FormField(column, row),
      variable(&var),
      count(n > 0 ? n : 0),
      labels(texts),
      current(0) {}

void RadioButtonGroup::showGroup(Window &form, int active) {
  for (int i = 0; i < count; i++) {
    form.gotoxy(x + 1, y + 1 + i);
    form.setAttribute(active && i == current ? ATTR_FORM_ACTIVE
                                             : ATTR_FORM_INACTIVE);
    form << (i == current ? "(*)" : "( )");
    form.setAttribute(ATTR_FORM_TEXT);
    form << " " << (labels && labels[i] ? labels[i] : "");
  }
  form.gotoxy(x + 2, y + 1 + current);
}

void RadioButtonGroup::show(Window &form) { showGroup(form, 0); }

int RadioButtonGroup::ask(Window &form) {
  showGroup(form, 1);
  int key;
  for (;;) {
    key = kbread();
    if (key == KB_TAB || key == KB_ENTER || key == KB_ESC ||
        key == KB_SHIFT_TAB)
      break;
    // With no options, moving up from 0 would make current -1, so only the keys that end the field
    // count.
    if (count == 0) continue;
    switch (key) {
      case KB_UP:
      case KB_LEFT:
        current = current == 0 ? count - 1 : current - 1;
        break;
      case KB_DOWN:
      case KB_RIGHT:
        current = current == count - 1 ? 0 : current + 1;
        break;
      case KB_HOME:
        current = 0;
        break;
      case KB_END:
        current = count - 1;
        break;
      default:
        continue;
    }
    showGroup(form, 1);
  }
  showGroup(form, 0);
  return key;
}

void RadioButtonGroup::getData() {
  // With three options a variable of 5 loads as 0, and putData() then writes that 0 over the 5.
  current = *variable >= 0 && *variable < count ? *variable : 0;
}

void RadioButtonGroup::putData() { *variable = current; }
