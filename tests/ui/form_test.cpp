// Forms: the editing keys of text fields, moving between fields, radio
// groups and yes/no fields, and that variables change only on acceptance.
#include "ui/form.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/fake_screen.h"
#include "ui/boolfld.h"
#include "ui/radiogrp.h"

namespace {

// Drives real forms through a fake terminal and reads back both the caller's variables and the
// drawn cells. Keys are queued before the ask that reads them, since ask takes its input from that
// queue until a key ends the form or field. Most tests then build a CenterForm on the stack, place
// fields with gotoxy and get, and compare what ask returns with what reached the variables. Two
// tests call a StringField's own ask instead, to look at its scroll offset, cursor and text
// between keys. The table tests use SCOPED_TRACE so that a failure names its case.
class FormTest : public ::testing::Test {
 protected:
  void push(const std::vector<int> &keys) {
    for (int k : keys) screen.terminal.pushKey(k);
  }
  FakeScreen screen;
};

// Widens each byte to one key code. Where char is signed, bytes past 127 would turn negative, so
// UTF-8 input goes through pushText instead.
std::vector<int> typed(const std::string &s) {
  return std::vector<int>(s.begin(), s.end());
}

// Takes the left list by value, so it can be extended and returned while the tables keep their own
// lists unchanged.
std::vector<int> operator+(std::vector<int> a, const std::vector<int> &b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// One text field of width 10 and up to 79 characters, holding "abc".
TEST_F(FormTest, EditingKeysOfATextField) {
  // A field comes up in replace mode with the cursor at 0: the first letter wipes "abc" unless a
  // key such as Right, End or Del came before it. With Right the cursor is at 1, so x goes between
  // a and b and gives "axbc". Home and Left have nowhere to go at 0 and leave the mode on.
  struct Case {
    const char *name;
    std::vector<int> keys;
    std::string result;
    int accepted;
  } cases[] = {
      {"a letter first replaces the text", {'x', KB_ENTER}, "x", 1},
      {"End keeps the text and appends", {KB_END, 'x', KB_ENTER}, "abcx", 1},
      {"Home keeps the replace mode", {KB_HOME, 'x', KB_ENTER}, "x", 1},
      {"Left keeps the replace mode", {KB_LEFT, 'x', KB_ENTER}, "x", 1},
      {"Right edits the old text", {KB_RIGHT, 'x', KB_ENTER}, "axbc", 1},
      {"End, Left, Left inserts inside",
       {KB_END, KB_LEFT, KB_LEFT, 'x', KB_ENTER},
       "axbc",
       1},
      {"Backspace at the end", {KB_END, KB_BACKSPACE, KB_ENTER}, "ab", 1},
      {"Backspace at the start does nothing and keeps replacing",
       {KB_BACKSPACE, 'x', KB_ENTER},
       "x",
       1},
      {"Del at the start", {KB_DEL, KB_ENTER}, "bc", 1},
      {"Del then typing inserts", {KB_DEL, 'x', KB_ENTER}, "xbc", 1},
      {"Del at the end does nothing", {KB_END, KB_DEL, 'x', KB_ENTER}, "abcx",
       1},
      {"Ctrl+End at 0 empties", {KB_CTRL_END, KB_ENTER}, "", 1},
      {"Ctrl+End in the middle", {KB_RIGHT, KB_CTRL_END, 'z', KB_ENTER}, "az",
       1},
      {"other keys are ignored", {KB_F1, KB_PGDN, 1, KB_END, 'x', KB_ENTER},
       "abcx", 1},
      {"Enter alone keeps the text", {KB_ENTER}, "abc", 1},
      {"Esc leaves the variable alone", {'x', 'y', KB_ESC}, "abc", 0},
      {"Tab on the only field comes back to it", {KB_TAB, 'q', KB_ENTER}, "q",
       1},
      {"typing stops at the maximum length",
       typed(std::string(85, 'm')) + std::vector<int>{KB_ENTER},
       std::string(79, 'm'), 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh buffer for each case, so no case sees the text another one accepted. Its 80 bytes
    // hold the 79 characters the field allows and the terminator.
    char buffer[80] = "abc";
    push(c.keys);
    CenterForm form(40, 3);
    form.show();
    // gotoxy counts from 1 inside the frame, so the label starts on the second column of the
    // middle row.
    form.gotoxy(2, 2);
    form << "Name: ";
    form.get(buffer, 10, 79);
    // ask returns 1 when the form was accepted and 0 after Esc. The text below must then still be
    // the "abc" the buffer started with.
    EXPECT_EQ(c.accepted, form.ask(0));
    EXPECT_EQ(c.result, buffer);
    // A form that ended too early would leave keys behind, and the next case would read them as
    // its own.
    EXPECT_EQ(0u, screen.terminal.keysLeft());
  }
}

TEST_F(FormTest, FieldScrollsToKeepTheCursorVisible) {
  char buffer[80] = "";
  CenterForm form(40, 3);  // interior at columns 20 to 59, rows 11 to 13
  form.show();
  form.gotoxy(2, 2);
  form << "Name: ";
  // Made by hand to keep a pointer to it. Its position counts from 0, unlike gotoxy: interior
  // column 20 + 7 is screen column 27, just behind the six characters of the label at 21.
  StringField *field = new StringField(buffer, 7, 1, 10, 79);
  form.get(*field);
  // The field's own ask is called below without the form's, so the test loads the text and turns
  // on replace mode itself.
  field->getData();
  field->replace = 1;

  // Twelve characters put the cursor at 12, and its cell must be among the ten visible ones. The
  // first visible character is therefore 12 - 9 = 3, and the window shows nine characters and the
  // blank under the cursor.
  push(typed("0123456789AB") + std::vector<int>{KB_TAB});
  EXPECT_EQ(KB_TAB, field->ask(form));
  EXPECT_EQ(3, field->scroll);
  EXPECT_EQ("3456789AB ", screenText(27, 12, 10));
  EXPECT_TRUE(screenAttrs(27, 12, 10, 0x1B));  // inactive again

  // Home takes the cursor to 0 and the scroll offset has to follow. The label is read again to
  // show that redrawing the field did not spill to its left.
  push({KB_HOME, KB_TAB});
  field->ask(form);
  EXPECT_EQ("0123456789", screenText(27, 12, 10));
  EXPECT_EQ("Name: ", screenText(21, 12, 6));

  // 79 characters: the cursor rests on the last one, more are ignored.
  field->copyString("");
  field->cursor = 0;
  // The b is the 79th character; c and d find the field full and must not overwrite it. With the
  // cursor on index 78 the window covers 69 to 78, which puts the cursor on column 27 + 9 = 36.
  push(typed(std::string(78, 'a')) + typed("bcd") + std::vector<int>{KB_TAB});
  field->ask(form);
  EXPECT_EQ(79, field->length);
  EXPECT_EQ(78, field->cursor);
  EXPECT_EQ('b', field->text[78]);
  EXPECT_EQ("aaaaaaaaab", screenText(27, 12, 10));
  // The cursor was shown on the last character, the field's last column.
  EXPECT_EQ(36, screen.terminal.cursorX);
  EXPECT_EQ(12, screen.terminal.cursorY);
}

// UTF-8 typed at the terminal: characters past ASCII are kept whole, and
// the editing keys step over whole characters.
TEST_F(FormTest, TextFieldsTakeUtf8ByCharacters) {
  // The text is typed first, then the keys and Enter. The first typed character replaces "old", so
  // after that the editing keys work on the new text alone.
  struct Case {
    const char *name;
    // Some literals are split after an escape because a hex escape runs on through hex digits: in
    // "\xBCber" the b and e would be taken as part of the number.
    const char *typed;
    std::vector<int> keys;
    std::string result;
  } cases[] = {
      {"accented letters and the euro sign", "Cr\xC3\xAApes \xC3\xBC" "ber alles \xE2\x82\xAC",
       {}, "Cr\xC3\xAApes \xC3\xBC" "ber alles \xE2\x82\xAC"},
      {"Backspace takes the whole euro sign", "5 \xE2\x82\xAC", {KB_BACKSPACE}, "5 "},
      {"Left steps over a character, typing inserts before it", "\xC3\xBC" "x",
       {KB_LEFT, KB_LEFT, 'a'}, "a\xC3\xBC" "x"},
      {"Del at a character takes it whole", "\xE4\xB8\xAD\xE6\x96\x87",
       {KB_HOME, KB_DEL}, "\xE6\x96\x87"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    char buffer[80] = "old";
    screen.terminal.pushText(c.typed);
    // In the Left case the cursor stands behind two characters, three bytes in all. Two steps must
    // bring it to the start, so that the a lands before the whole first character and not between
    // its bytes.
    push(c.keys + std::vector<int>{KB_ENTER});
    CenterForm form(40, 3);
    form.show();
    form.gotoxy(2, 2);
    form.get(buffer, 10, 79);
    EXPECT_EQ(1, form.ask(0));
    EXPECT_EQ(c.result, buffer);
  }
}

TEST_F(FormTest, AWideTextScrollsByColumns) {
  char buffer[80] = "";
  CenterForm form(40, 3);  // interior at columns 20 to 59, rows 11 to 13
  form.show();
  form.gotoxy(2, 2);
  StringField *field = new StringField(buffer, 1, 1, 5, 79);
  form.get(*field);
  field->getData();
  // Three CJK characters and an e: seven columns in a field of five; the
  // cursor after them needs one more.
  screen.terminal.pushText("\xE4\xB8\xAD\xE6\x96\x87\xE5\xAD\x97" "e");
  // Dropping one character would still need 2 + 2 + 1 + 1 = 6 columns with the cursor, so two are
  // scrolled off. The last wide character, the e and two blanks then fill the five columns.
  push({KB_TAB});
  field->ask(form);
  EXPECT_EQ("\xE5\xAD\x97" "e  ", screenText(21, 12, 5));
  push({KB_HOME, KB_TAB});
  field->ask(form);
  // The wide character cut at the field's edge is a blank.
  EXPECT_EQ("\xE4\xB8\xAD\xE6\x96\x87 ", screenText(21, 12, 5));
  // A byte limit of 2 has no room for a three-byte character.
  char small[3] = "";
  CenterForm other(40, 3);
  other.show();
  other.gotoxy(2, 2);
  other.get(small, 5, 2);
  // The euro sign is refused whole, and the refusal does not block what follows: the two-byte
  // letter still fits and, with the terminator, fills the three bytes of small.
  screen.terminal.pushText("\xE2\x82\xAC\xC3\xA9");
  push({KB_ENTER});
  EXPECT_EQ(1, other.ask(0));
  EXPECT_STREQ("\xC3\xA9", small);
}

TEST_F(FormTest, ActiveFieldUsesTheEditSlot) {
  char buffer[80] = "abc";
  CenterForm form(40, 3);
  form.show();
  form.gotoxy(2, 2);
  form.get(buffer, 10, 79);
  // Esc ends the form with the field still active, so the last frame presented shows the active
  // colours.
  push({KB_ESC});
  form.ask(0);
  // The frame shown while waiting for Esc.
  EXPECT_EQ("abc       ", screen.terminal.shownText(21, 12, 10));
  // The same cells read 0x1B when a field is inactive, as the scrolling test checks.
  EXPECT_EQ(0x30, screen.terminal.shownAttr(21, 12));
  EXPECT_EQ(0x13, screen.terminal.shownAttr(19, 10));  // frame
  EXPECT_EQ(0x17, screen.terminal.shownAttr(20, 11));  // text
  EXPECT_EQ(21, screen.terminal.cursorX);  // on the first character
}

TEST_F(FormTest, LongVariableIsCutWhenLoaded) {
  char buffer[80] = "0123456789";
  CenterForm form(40, 3);
  form.show();
  form.gotoxy(2, 2);
  form.get(buffer, 5, 4);
  // No key edits the text, yet Enter writes the field's four loaded characters back, and the other
  // six of the variable are lost.
  push({KB_END, KB_ENTER});
  EXPECT_EQ(1, form.ask(0));
  EXPECT_STREQ("0123", buffer);
}

// Three text fields holding "one", "two" and "six".
TEST_F(FormTest, MovingBetweenFields) {
  // Enter moves on from the first two fields and accepts on the third, which is why a case that
  // ends in the first field needs three of them. A start index with no field behind it, such as 5,
  // falls back to the first field.
  struct Case {
    const char *name;
    int first;
    // In the last case a replaces "one", and the b typed after leaving and coming back is added to
    // it. Replace mode is not switched on again for a field that was edited, so the result is "ab"
    // and not "b".
    std::vector<int> keys;
    const char *a, *b, *c;
    int accepted;
  } cases[] = {
      {"Enter walks to the last field and accepts", 0,
       {KB_ENTER, KB_ENTER, KB_ENTER}, "one", "two", "six", 1},
      {"Up on the first goes to the third", 0, {KB_UP, 'z', KB_ENTER}, "one",
       "two", "z", 1},
      {"Tab on the third goes to the first", 0,
       {KB_TAB, KB_TAB, KB_TAB, 'q', KB_ENTER, KB_ENTER, KB_ENTER}, "q", "two",
       "six", 1},
      {"Shift+Tab goes back", 0,
       {KB_DOWN, KB_SHIFT_TAB, 'p', KB_DOWN, KB_DOWN, KB_ENTER}, "p", "two",
       "six", 1},
      {"ask(2) starts in the third", 2, {'z', KB_ENTER}, "one", "two", "z", 1},
      {"ask(5) starts in the first", 5, {'z', KB_ENTER, KB_ENTER, KB_ENTER},
       "z", "two", "six", 1},
      {"Esc in any field changes nothing", 0,
       {'a', KB_TAB, 'b', KB_TAB, 'c', KB_ESC}, "one", "two", "six", 0},
      {"coming back to a field keeps its edits", 0,
       {'a', KB_TAB, KB_SHIFT_TAB, 'b', KB_ENTER, KB_ENTER, KB_ENTER}, "ab",
       "two", "six", 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // The third buffer is called d because c is the case. Each holds 12 characters and the
    // terminator.
    char a[13] = "one", b[13] = "two", d[13] = "six";
    push(c.keys);
    CenterForm form(30, 5);
    form.show();
    form.gotoxy(2, 2);
    form.get(a, 12, 12);
    form.gotoxy(2, 3);
    form.get(b, 12, 12);
    form.gotoxy(2, 4);
    form.get(d, 12, 12);
    EXPECT_EQ(c.accepted, form.ask(c.first));
    EXPECT_STREQ(c.a, a);
    EXPECT_STREQ(c.b, b);
    EXPECT_STREQ(c.c, d);
    EXPECT_EQ(0u, screen.terminal.keysLeft());
  }
}

TEST_F(FormTest, FormWithoutFieldsIsNotShown) {
  const std::vector<Cell> before = screenCells();
  CenterForm form(30, 5);
  // No key is queued here: a form without fields has to return 0 before it draws or waits for
  // input.
  EXPECT_EQ(0, form.ask(0));
  EXPECT_FALSE(form.options & NormalWindow::SHOWN);
  EXPECT_EQ(before, screenCells());
}

TEST_F(FormTest, AskRestoresTheScreen) {
  rootWindow.gotoxy(1, 12);
  rootWindow << "underneath the form";
  const std::vector<Cell> before = screenCells();
  char buffer[13] = "x";
  {
    // The inner block ends the form's life before the cells are compared, so the check covers the
    // screen after both ask and the destructor.
    CenterForm form(30, 3);
    form.show();
    form.gotoxy(2, 2);
    form.get(buffer, 12, 12);
    push({'y', KB_ENTER});
    form.ask(0);
  }
  EXPECT_EQ(before, screenCells());
  EXPECT_STREQ("y", buffer);
}

// Writable arrays and not literals, because the label table holds plain char pointers, to which a
// string literal does not convert.
char subject[] = "Subject";
char from[] = "From";
char headers[] = "Headers";
char article[] = "Article";
char *optionLabels[] = {subject, from, headers, article};

TEST_F(FormTest, RadioGroup) {
  // Arrows move the mark inside the group and wrap, so leaving it takes Tab, Shift+Tab or Enter.
  // Right, Right, Left from option 1 goes 2, 3, 2; the first Enter then moves to the text field
  // and the second accepts. A start of 9 counts as 0, so one Down gives 1.
  struct Case {
    const char *name;
    int start;
    std::vector<int> keys;
    int option;
    const char *text;
    int accepted;
  } cases[] = {
      {"Up on the first selects the fourth", 0, {KB_UP, KB_TAB, KB_ENTER}, 3,
       "abc", 1},
      {"Down on the fourth selects the first", 3, {KB_DOWN, KB_TAB, KB_ENTER},
       0, "abc", 1},
      {"Down does not leave the group", 0,
       {KB_DOWN, KB_DOWN, KB_ENTER, KB_ENTER}, 2, "abc", 1},
      {"Left and Right move too", 1, {KB_RIGHT, KB_RIGHT, KB_LEFT, KB_ENTER,
                                      KB_ENTER}, 2, "abc", 1},
      {"Home and End", 1, {KB_END, KB_HOME, KB_RIGHT, KB_TAB, KB_ENTER}, 1,
       "abc", 1},
      {"Shift+Tab leaves backwards to the text field", 0,
       {KB_DOWN, KB_SHIFT_TAB, 'x', KB_ENTER}, 1, "x", 1},
      {"Esc keeps the option", 0, {KB_DOWN, KB_ESC}, 0, "abc", 0},
      {"an option out of range starts on the first", 9,
       {KB_DOWN, KB_TAB, KB_ENTER}, 1, "abc", 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    int option = c.start;
    char text[20] = "abc";
    push(c.keys);
    CenterForm form(60, 8);
    form.show();
    form.gotoxy(3, 2);
    form << "Search in:";
    form.get(*new RadioButtonGroup(option, 13, 1, 4, optionLabels));
    form.gotoxy(2, 7);
    form << "Search for: ";
    form.get(text, 20, 19);
    EXPECT_EQ(c.accepted, form.ask(0));
    // After Esc the variable must still hold the start value, although the mark had already moved
    // on the screen.
    EXPECT_EQ(c.accepted ? c.option : c.start, option);
    EXPECT_STREQ(c.text, text);
    EXPECT_EQ(0u, screen.terminal.keysLeft());
  }
}

TEST_F(FormTest, RadioGroupLook) {
  int option = 1;
  char text[20] = "";
  CenterForm form(60, 8);  // interior at columns 10 to 69, rows 8 to 15
  form.show();
  // Position 13, 1 counted from 0 puts the first mark at column 10 + 13 = 23, row 8 + 1 = 9, with
  // one option on each row below. Down from option 1 selects option 2 on row 11; labels start four
  // columns right of the marks, at 27.
  RadioButtonGroup *group = new RadioButtonGroup(option, 13, 1, 4, optionLabels);
  form.get(*group);
  form.gotoxy(2, 7);
  form.get(text, 20, 19);
  push({KB_DOWN, KB_ESC});
  form.ask(0);
  const FakeTerminal &t = screen.terminal;
  EXPECT_EQ("( ) Subject", t.shownText(23, 9, 11));
  EXPECT_EQ("( ) From", t.shownText(23, 10, 8));
  EXPECT_EQ("(*) Headers", t.shownText(23, 11, 11));
  EXPECT_EQ("( ) Article", t.shownText(23, 12, 11));
  EXPECT_EQ(0x30, t.shownAttr(23, 11));  // the current mark, active
  EXPECT_EQ(0x1B, t.shownAttr(23, 9));   // the others
  EXPECT_EQ(0x17, t.shownAttr(27, 11));  // labels in the text slot
  EXPECT_EQ(24, t.cursorX);              // on the asterisk
  EXPECT_EQ(11, t.cursorY);
}

TEST_F(FormTest, YesNoField) {
  // y and n set the value and leave the field without Enter. As it is the only field, leaving it
  // forwards accepts the form, so a single key is enough.
  struct Case {
    const char *name;
    char start;
    std::vector<int> keys;
    char value;
    int accepted;
  } cases[] = {
      {"Space toggles and Enter accepts", 0, {KB_SPACE, KB_ENTER}, 1, 1},
      {"Space twice", 0, {KB_SPACE, KB_SPACE, KB_ENTER}, 0, 1},
      {"y sets and ends", 0, {'y'}, 1, 1},
      {"Y sets and ends", 0, {'Y'}, 1, 1},
      {"n clears and ends", 1, {'n'}, 0, 1},
      {"N clears and ends", 1, {'N'}, 0, 1},
      {"Esc after a toggle", 0, {KB_SPACE, KB_ESC}, 0, 0},
      {"other keys are ignored", 0, {'x', KB_LEFT, KB_HOME, 'y'}, 1, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    char value = c.start;
    push(c.keys);
    CenterForm form(30, 3);
    form.show();
    form.gotoxy(2, 2);
    form << "Match case: ";
    form.get(value);
    EXPECT_EQ(c.accepted, form.ask(0));
    EXPECT_EQ(c.value, value);
    EXPECT_EQ(0u, screen.terminal.keysLeft());
  }
}

TEST_F(FormTest, YesNoFieldLeavesWithMovementKeys) {
  char value = 0;
  char text[10] = "abc";
  // Space sets the flag, Down leaves for the text field where q replaces "abc", Up returns, and
  // the second Space clears the flag again. Tab then goes to the text field, the last one, where
  // Enter accepts.
  push({KB_SPACE, KB_DOWN, 'q', KB_UP, KB_SPACE, KB_TAB, KB_ENTER});
  CenterForm form(30, 4);
  form.show();
  form.gotoxy(2, 2);
  form.get(value);
  form.gotoxy(2, 3);
  form.get(text, 9, 9);
  EXPECT_EQ(1, form.ask(0));
  EXPECT_EQ(0, value);  // toggled twice
  EXPECT_STREQ("q", text);
}

TEST(FormField, EveryFieldIsOfTheFieldClass) {
  char buffer[10] = "";
  char flag = 0;
  int option = 0;
  StringField s(buffer, 0, 0, 5, 9);
  BooleanField b(flag, 0, 0);
  RadioButtonGroup r(option, 0, 0, 4, optionLabels);
  const FormField *fields[] = {&s, &b, &r};
  for (const FormField *f : fields) {
    EXPECT_TRUE(f->isA(FormField::aRunTimeClass));
    // The three field types have no run-time class of their own: each reports the very object that
    // belongs to FormField, so the addresses are equal.
    EXPECT_EQ(&FormField::aRunTimeClass, &f->runTimeClass());
  }
  EXPECT_EQ(1, s.validate());
  // A maximum length of 0 means that the field's width, here 5, is the limit.
  EXPECT_EQ(5, StringField(buffer, 0, 0, 5, 0).maxLength);
}

}  // namespace
