// Forms, the text fields and the form's loop over its fields.
#include "ui/form.h"

#include <cstring>
#include <string>
#include <vector>

#include "platform/keys.h"
#include "platform/screentext.h"
#include "ui/boolfld.h"
#include "ui/keyboard.h"

namespace {

// Writes text as cells at the 1-based position (column, row) of the window's
// interior, `columns` of them, in the window's current attribute, without
// moving the cursor. Cells are placed directly so that a field reaching the
// window's last cell cannot scroll the window; control characters show as
// blanks.
void putFieldText(Window &w, int column, int row, std::string text, int columns) {
  // Bytes of multi-byte characters are 128 and up; where char is signed they would be negative and
  // be blanked without the cast.
  for (char &c : text)
    if (static_cast<unsigned char>(c) < 32) c = ' ';
  text = fitColumns(text.c_str(), columns);
  putTextCells(w.left + column - 1, w.top + row - 1, text.data(), text.size(), columns,
               w.attribute);
}

}  // namespace

// The text's characters, as UTF-8 (a byte that begins none is one of its
// own): where the one before and the one after the byte position i start.
int EditField::previousChar(int i) const {
  // Decodes forward from the start of the text, remembering where each character began. With "aé"
  // and i = 3, start is 0, then 1; with i = 0 it stays 0. i must lie on a character's edge.
  int start = 0;
  for (const char *p = text, *end = text + i; p < end;) {
    start = static_cast<int>(p - text);
    nextScreenChar(p, end);
  }
  return start;
}

int EditField::nextChar(int i) const {
  if (i >= length) return length;
  const char *p = text + i;
  nextScreenChar(p, text + length);
  return static_cast<int>(p - text);
}

// ---- FormField

const RunTimeClass FormField::aRunTimeClass;

FormField::FormField(int column, int row)
    : x(static_cast<unsigned char>(column)),
      y(static_cast<unsigned char>(row)),
      replace(0) {}

int FormField::isA(const RunTimeClass &c) const { return &c == &aRunTimeClass; }

const RunTimeClass &FormField::runTimeClass() const { return aRunTimeClass; }

int FormField::validate() { return 1; }

// ---- EditField

EditField::EditField(int column, int row, int fieldWidth, int maxLen)
    : FormField(column, row),
      width(fieldWidth > 0 ? fieldWidth : 1),
      length(0),
      maxLength(maxLen > 0 ? maxLen : width),
      scroll(0),
      cursor(0),
      text(new char[maxLength + 1]) {
  // The initialisers run in the class's order of declaration: width before maxLength, which may
  // take its value, and maxLength before text, which is sized by it.
  text[0] = '\0';
}

EditField::~EditField() { delete[] text; }

void EditField::copyString(const char *s) {
  std::size_t n = s ? std::strlen(s) : 0;
  if (n > static_cast<std::size_t>(maxLength)) {
    // No character is cut in half.
    const char *p = s, *end = s + n;
    // Lengths are bytes: with maxLength 4, "abcé" has 5, the last character would end at byte 5,
    // and so n becomes 3.
    while (p < end) {
      const char *next = p;
      nextScreenChar(next, end);
      if (next - s > maxLength) break;
      p = next;
    }
    n = static_cast<std::size_t>(p - s);
  }
  if (n) std::memcpy(text, s, n);
  text[n] = '\0';
  length = static_cast<int>(n);
  if (cursor > length) cursor = length;
}

// Needs scroll <= cursor, as a negative difference would turn into a huge size_t; showField sees
// to that first.
int EditField::cursorColumn() const {
  return textColumns(text + scroll, static_cast<std::size_t>(cursor - scroll));
}

void EditField::showField(Window &form) {
  // The cursor's column must stay below width, which leaves a cell for the cursor after the last
  // character. With width 5 and the cursor after 7 plain letters, scroll moves from 0 to 3 and the
  // cursor lands in column 4.
  if (scroll > cursor) scroll = cursor;
  while (scroll < cursor && cursorColumn() >= width) scroll = nextChar(scroll);
  std::string visible;
  if (scroll < length) visible.assign(text + scroll, length - scroll);
  putFieldText(form, x + 1, y + 1, visible, width);
}

void EditField::show(Window &form) {
  form.setAttribute(ATTR_FORM_INACTIVE);
  showField(form);
}

// Redraws before each key and returns only on a key that leaves the field, after drawing the
// inactive look. Edits touch the copy in text; the variable changes in putData.
int EditField::ask(Window &form) {
  form.setAttribute(ATTR_FORM_ACTIVE);
  for (;;) {
    // A full field keeps the cursor on its last character.
    if (cursor > 0 && cursor >= maxLength) cursor = previousChar(cursor);
    showField(form);
    form.gotoxy(x + cursorColumn() + 1, y + 1);
    int key = kbread();
    switch (key) {
      case KB_BACKSPACE:
        if (cursor > 0) {
          const int from = previousChar(cursor);
          // The + 1 moves the NUL along with the tail; the ranges can overlap, so memcpy would not
          // do.
          std::memmove(text + from, text + cursor, length - cursor + 1);
          length -= cursor - from;
          cursor = from;
          replace = 0;
        }
        break;
      case KB_DEL:
        if (cursor < length) {
          const int to = nextChar(cursor);
          std::memmove(text + cursor, text + to, length - to + 1);
          length -= to - cursor;
          replace = 0;
        }
        break;
      case KB_LEFT:
        // Left and Home keep replace set, so a character typed next still empties the text.
        cursor = previousChar(cursor);
        break;
      case KB_HOME:
        cursor = 0;
        break;
      case KB_RIGHT:
        cursor = nextChar(cursor);
        replace = 0;
        break;
      case KB_END:
        cursor = length;
        replace = 0;
        break;
      case KB_CTRL_END:
        length = cursor;
        text[length] = '\0';
        replace = 0;
        break;
      case KB_TAB:
      case KB_SHIFT_TAB:
      case KB_ENTER:
      case KB_ESC:
      case KB_UP:
      case KB_DOWN:
        show(form);
        return key;
      default: {
        // Plain ASCII keys are their own character; other codes go through keyCharacter, where 0
        // means that there is nothing to insert.
        const char32_t typed = key >= 32 && key <= 126 ? static_cast<char32_t>(key)
                                                       : keyCharacter(key);
        if (!typed) break;
        if (replace) {
          length = cursor = scroll = 0;
          text[0] = '\0';
          replace = 0;
        }
        std::string bytes;
        appendUtf8(bytes, typed);
        const int n = static_cast<int>(bytes.size());
        // A character that does not fit whole is ignored; no part of it is inserted.
        if (length + n <= maxLength) {
          std::memmove(text + cursor + n, text + cursor, length - cursor + 1);
          std::memcpy(text + cursor, bytes.data(), bytes.size());
          length += n;
          cursor += n;
        }
        break;
      }
    }
  }
}

// ---- StringField

StringField::StringField(char *var, int column, int row, int fieldWidth,
                         int maxLen)
    : EditField(column, row, fieldWidth, maxLen), variable(var) {}

void StringField::getData() { copyString(variable); }

void StringField::putData() { std::memcpy(variable, text, length + 1); }

// ---- Form

Form::Form(Window &parentWindow, int x, int y, int width, int height,
           const char *formTitle)
    : NormalWindow(parentWindow, x, y, width, height, Border::singleLine) {
  borderSlot = ATTR_FORM_BORDER;
  titleSlot = ATTR_FORM_TITLE;
  attribute = attributeTable[ATTR_FORM_TEXT];
  setTitle(formTitle);
}

void Form::get(FormField &field) { fields.add(field); }

void Form::get(char *buffer, int width, int maxLength) {
  // The cursor counts from 1, a field's place from 0: a cursor at column 14, row 2 gives a field
  // at (13, 1), which is drawn at column 14 again.
  setWindow();
  get(*new StringField(buffer, wherex() - 1, wherey() - 1, width, maxLength));
}

void Form::getToRightEdge(char *buffer, int maxLength) {
  // With an interior 60 wide and the cursor at column 14, the field gets 60 - 13 = 47 columns, 14
  // to 60.
  setWindow();
  get(buffer, width() - (wherex() - 1), maxLength);
}

void Form::get(char &value) {
  setWindow();
  get(*new BooleanField(value, wherex() - 1, wherey() - 1));
}

int Form::ask(int first) {
  // The loop below steps both ways and wraps, so the fields are put in a vector and addressed by
  // number. The cast relies on fields holding only FormField objects, which is what get adds.
  std::vector<FormField *> list;
  CollectionIterator *it = fields.newIterator();
  for (; it->more(); ++*it) list.push_back(static_cast<FormField *>(&it->current()));
  delete it;
  if (list.empty()) return 0;

  show();
  setAttribute(ATTR_FORM_INACTIVE);
  for (FormField *f : list) {
    f->getData();
    f->show(*this);
    // Lets typing replace the value just loaded; an edit, Right or End pressed first keeps it.
    f->replace = 1;
  }

  const int n = static_cast<int>(list.size());
  int current = first >= 0 && first < n ? first : 0;
  int accepted = 0;
  for (;;) {
    int key = list[current]->ask(*this);
    if (key == KB_TAB || key == KB_DOWN) {
      // With three fields, Down on field 2 goes to field 0, and Up on field 0 goes to field 2.
      current = current == n - 1 ? 0 : current + 1;
    } else if (key == KB_SHIFT_TAB || key == KB_UP) {
      current = current == 0 ? n - 1 : current - 1;
    } else if (key == KB_ENTER) {
      if (current == n - 1) {
        accepted = 1;
        break;
      }
      current++;
    } else if (key == KB_ESC) {
      break;
    }
  }
  if (accepted)
    for (FormField *f : list) f->putData();
  hide();
  return accepted;
}

// ---- CenterForm

CenterForm::CenterForm(int width, int height)
    : Form(rootWindow, -1, -1, width, height, nullptr) {}
