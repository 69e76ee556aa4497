// A yes/no field: shown as "Yes" or "No ", toggled with Space and answered
// at once with Y or N.
#pragma once

#include "ui/form.h"

class BooleanField : public FormField {
 public:
  BooleanField(char &variable, int x, int y);

  // Draws "Yes" or "No " in the active or the inactive look and leaves the
  // cursor on the field.
  void showField(Window &form, int active);

  void show(Window &form) override;
  // Space toggles; Y and N set the value and end the field as Enter does;
  // Tab, Enter, Esc, Shift+Tab, Up and Down end it with that key.
  int ask(Window &form) override;
  void getData() override;
  void putData() override;

  char *variable;
  unsigned char value;
};
