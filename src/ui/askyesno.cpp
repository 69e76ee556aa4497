// The yes/no question.
#include "ui/askyesno.h"

#include "platform/screentext.h"
#include "ui/form.h"

// A null question is shown as empty. The answer comes from value, not from what ask(0) returns.
int askYesNo(const char *question) {
  if (!question) question = "";
  CenterForm form(textColumns(question) + 6, 3);
  form.show();
  form.gotoxy(2, 2);
  form << question << " ";
  char value = 0;
  form.get(value);
  form.ask(0);
  form.hide();
  return value;
}
