// A set of radio buttons, one row per option: "(*)" marks the chosen one.
#pragma once

#include "ui/form.h"

class RadioButtonGroup : public FormField {
 public:
  // labels: count texts, not owned; they must outlive the form.
  RadioButtonGroup(int &variable, int x, int y, int count, char **labels);

  // Draws every option, the current one in the active look when active,
  // and puts the cursor on the current option's mark.
  void showGroup(Window &form, int active);

  void show(Window &form) override;
  // Up and Left choose the previous option, Down and Right the next (both
  // wrap around), Home the first, End the last; Tab, Enter, Esc and
  // Shift+Tab end the field with that key.
  int ask(Window &form) override;
  // A variable outside 0 to count - 1 is taken as the first option.
  void getData() override;
  void putData() override;

  int *variable;
  int count;
  char **labels;
  int current;
};
