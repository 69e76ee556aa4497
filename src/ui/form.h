// Data-entry forms: a framed window holding fields bound to the caller's
// variables. Each field edits a copy of its variable; only when the form is
// accepted are the copies written back, so Esc leaves every variable as it
// was.
//
// A caller shows the form, writes its labels, creates each field at the
// cursor right after its label (Form::get), and runs Form::ask:
//
//   CenterForm form(60, 3);
//   form.show();
//   form.gotoxy(2, 2);
//   form << "Search for: ";
//   form.get(pattern, 45, 79);
//   if (form.ask(0) && pattern[0]) ...
#pragma once

#include "classlib/list.h"
#include "classlib/object.h"
#include "ui/window.h"

// A field of a form, placed at a 0-based position of the form's interior.
class FormField : public Object {
 public:
  FormField(int x, int y);

  int isA(const RunTimeClass &c) const override;
  const RunTimeClass &runTimeClass() const override;

  // Draws the field in its inactive look.
  virtual void show(Window &form) = 0;
  // Lets the user edit the field; returns the key that ended the editing.
  virtual int ask(Window &form) = 0;
  // 1 for every field here; the form does not consult it.
  virtual int validate();
  // Variable to editing copy, and editing copy to variable.
  virtual void getData() = 0;
  virtual void putData() = 0;

  unsigned char x;
  unsigned char y;
  // While set, the next printable key typed into a text field first empties
  // it. The form sets it on every field when it starts.
  unsigned char replace;

  // The class of every field class.
  static const RunTimeClass aRunTimeClass;
};

// A one-line text editor that scrolls sideways when the text is wider than
// the field. The text is UTF-8 typed at the terminal; lengths and positions
// count bytes, the editing keys move by whole characters and the field's
// width counts display columns.
class EditField : public FormField {
 public:
  // maxLength 0 or less means the width.
  EditField(int x, int y, int width, int maxLength);
  ~EditField() override;
  EditField(const EditField &) = delete;
  EditField &operator=(const EditField &) = delete;

  // Takes at most maxLength characters of s as the text.
  void copyString(const char *s);
  // Draws the visible part at the field's place, in the form's current
  // attribute, after scrolling it so that the cursor is inside it.
  void showField(Window &form);

  void show(Window &form) override;
  int ask(Window &form) override;

  int width;
  int length;
  int maxLength;
  int scroll;  // byte index of the first character shown
  int cursor;  // insertion point, a byte index 0 to length
  char *text;  // maxLength + 1 bytes, NUL-terminated

 private:
  int previousChar(int i) const;
  int nextChar(int i) const;
  // The display column of the cursor in the field.
  int cursorColumn() const;
};

// A text field bound to a char buffer of at least maxLength + 1 characters.
class StringField : public EditField {
 public:
  StringField(char *variable, int x, int y, int width, int maxLength);

  void getData() override;
  void putData() override;

  char *variable;
};

// A framed window of fields. Fields are held by reference count: those the
// form was given from the heap are deleted with it.
class Form : public NormalWindow {
 public:
  // Single-line frame in the form slots; not shown.
  Form(Window &parent, int x, int y, int width, int height,
       const char *title);

  // Adds a field created on the heap.
  void get(FormField &field);
  // A text field at the cursor, bound to buffer.
  void get(char *buffer, int width, int maxLength);
  // A text field from the cursor to the form's right edge, bound to buffer.
  void getToRightEdge(char *buffer, int maxLength);
  // A yes/no field at the cursor, bound to value.
  void get(char &value);

  // Runs the form, starting on field number first (0-based; the first field
  // when there is no such field). Returns 1 when it was accepted (Enter on
  // the last field) and the variables were written, 0 when it was left with
  // Esc or has no fields. The form is hidden on return.
  int ask(int first);

  List fields;
};

// The form every screen uses: centred on the whole screen, without title.
class CenterForm : public Form {
 public:
  CenterForm(int width, int height);
};
