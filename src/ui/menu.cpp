// Menus with hot keys and the framed pop-up menu.
#include "ui/menu.h"

#include <cctype>
#include <cstring>

#include "ui/keyboard.h"

// ---- MenuEntry

MenuEntry::~MenuEntry() { delete[] name; }

void MenuEntry::set(const MenuItem &item) {
  // An entry may be set again: the old label is freed first, and rest, which pointed into it, is
  // set anew below.
  delete[] name;
  const char *label = item.label ? item.label : "";
  std::size_t n = std::strlen(label);
  name = new char[n + 1];
  std::memcpy(name, label, n + 1);
  action = item.action;
  spare = item.spare;
  submenu = item.submenu;
  // "E~xit" becomes name "E", rest "xit" and hotKey 'x'. Without a tilde rest points at the final
  // NUL, so hotKey is 0. Both parts share one allocation, which name owns.
  char *tilde = std::strchr(name, '~');
  if (tilde) {
    *tilde = '\0';
    rest = tilde + 1;
  } else {
    rest = name + n;
  }
  hotKey = *rest;
}

int MenuEntry::visibleLength() const {
  return static_cast<int>(std::strlen(name) + std::strlen(rest));
}

// ---- Menu

Menu::Menu(Window &parentWindow, int itemCount, MenuItem *items)
    : NormalWindow(parentWindow, 0, 0, 1, 1, nullptr),
      entries(nullptr),
      count(itemCount > 0 ? itemCount : 0),
      selected(0),
      width(0),
      exitFlag(0) {
  entries = new MenuEntry[count > 0 ? count : 1];
  for (int i = 0; i < count; i++) {
    entries[i].set(items[i]);
    if (entries[i].visibleLength() > width) width = entries[i].visibleLength();
  }
}

Menu::~Menu() { delete[] entries; }

void Menu::selectPrev() {
  if (count == 0) return;
  selected = selected == 0 ? count - 1 : selected - 1;
  showSelect();
}

void Menu::selectNext() {
  if (count == 0) return;
  selected = selected == count - 1 ? 0 : selected + 1;
  showSelect();
}

void Menu::putName(MenuEntry &entry, int normalSlot, int hotSlot) {
  setAttribute(normalSlot);
  *this << entry.name;
  // Without a hot key rest is empty, and rest + 1 below would point past its NUL.
  if (!entry.hotKey) return;
  setAttribute(hotSlot);
  char hot[2] = {entry.hotKey, '\0'};
  *this << hot;
  setAttribute(normalSlot);
  *this << entry.rest + 1;
}

void Menu::defaultAction(Menu &) {}

void Menu::exit(Menu &menu) { menu.exitFlag = 1; }

// ---- PopUpMenu

PopUpMenu::PopUpMenu(Window &parentWindow, int x, int y, int itemCount,
                     MenuItem *items)
    : Menu(parentWindow, itemCount, items) {
  border = Border::singleLine;
  borderSlot = ATTR_MENU_BORDER;
  titleSlot = ATTR_MENU_BORDER;
  attribute = attributeTable[ATTR_MENU_TEXT];
  // The real size is set only now, because width is known once the base constructor has measured
  // the labels.
  place(x, y, width + 2, count > 0 ? count : 1);
}

void PopUpMenu::showSelect() {
  for (int i = 0; i < count; i++) {
    int slot = i == selected ? ATTR_MENU_SELECT : ATTR_MENU_TEXT;
    gotoxy(1, i + 1);
    setAttribute(slot);
    put(' ', 1);
    // The hot-key colour comes from the slot two after the text slot, for the selected row too.
    // putName leaves slot in force for the clreol that follows.
    putName(entries[i], slot, slot + 2);
    clreol();
  }
}

// Needs count above 0, since it reads entries[selected]: ask checks that, and select(int) has
// found an entry.
void PopUpMenu::select() {
  showSelect();
  setCursor(1);
  MenuEntry &entry = entries[selected];
  (entry.action ? entry.action : Menu::defaultAction)(*this);
  setCursor(0);
}

void PopUpMenu::select(int key) {
  // Keys reported with a prefix byte are 256 and up, so they cannot match a hot key here. Among
  // equal hot keys the first item wins.
  if (key < 0 || key > 127) return;
  int wanted = std::toupper(key);
  for (int i = 0; i < count; i++) {
    unsigned char hot = static_cast<unsigned char>(entries[i].hotKey);
    if (hot && std::toupper(hot) == wanted) {
      selected = i;
      select();
      return;
    }
  }
}

void PopUpMenu::ask() {
  setCursor(0);
  show();
  showSelect();
  // Cleared here so that a menu ended once can be run again.
  exitFlag = 0;
  while (!exitFlag) {
    int key = kbread();
    switch (key) {
      case KB_UP:
      case KB_BACKSPACE:
        selectPrev();
        break;
      case KB_DOWN:
      case KB_SPACE:
        selectNext();
        break;
      case KB_ENTER:
        if (count > 0) select();
        break;
      case KB_ESC:
        exitFlag = 1;
        break;
      default:
        select(key);
        break;
    }
  }
  hide();
  setCursor(1);
}
