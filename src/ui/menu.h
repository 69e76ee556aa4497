// Menus: a short list of commands, each with a hot-key letter and an action.
// A caller describes the items in a static table of MenuItem, runs the
// menu's modal loop with ask(), and reads whatever its actions recorded.
#pragma once

#include <cstdint>

#include "ui/window.h"

class Menu;

// One item as the caller writes it. The character after the first "~" of
// the label is the hot key; the "~" itself is not shown.
struct MenuItem {
  const char *label;
  void (*action)(Menu &);  // null: Menu::defaultAction
  std::uint32_t spare;     // copied into the entry, not interpreted
  Menu *submenu;           // belongs to the item; not used by the toolkit
};

// The menu's own form of an item.
class MenuEntry {
 public:
  MenuEntry() = default;
  ~MenuEntry();
  MenuEntry(const MenuEntry &) = delete;
  MenuEntry &operator=(const MenuEntry &) = delete;

  // Builds the entry from an item (replacing what it held).
  void set(const MenuItem &item);
  // Characters shown: the label without its "~".
  int visibleLength() const;

  char *name = nullptr;  // heap copy of the label, cut at the "~"
  void (*action)(Menu &) = nullptr;
  std::uint32_t spare = 0;
  Menu *submenu = nullptr;
  const char *rest = nullptr;  // from the hot-key character on (or "")
  char hotKey = 0;             // 0: no hot key
};

// The abstract menu. It stays a 1 by 1 window without frame at the parent's
// origin until a subclass gives it its real place.
class Menu : public NormalWindow {
 public:
  Menu(Window &parent, int count, MenuItem *items);
  ~Menu() override;

  virtual void showSelect() = 0;
  // Runs the selected item's action.
  virtual void select() = 0;
  // Runs the item whose hot key is key, if any.
  virtual void select(int key) = 0;
  virtual void selectPrev();
  virtual void selectNext();
  virtual void ask() = 0;

  // Writes an entry's label at the cursor: the hot key in hotSlot, the rest
  // in normalSlot (which is the attribute in force afterwards).
  void putName(MenuEntry &entry, int normalSlot, int hotSlot);

  // Ready-made actions: nothing, and ending the menu's loop.
  static void defaultAction(Menu &menu);
  static void exit(Menu &menu);

  MenuEntry *entries;
  int count;
  int selected;
  int width;  // the longest visible label
  int exitFlag;
};

// A framed vertical menu, the one the composition screens use.
class PopUpMenu : public Menu {
 public:
  // The interior's top-left cell is (x, y) of the parent's interior; it is
  // one blank wider than the labels on each side and count rows high, and
  // is moved back inside the parent when it would stick out.
  PopUpMenu(Window &parent, int x, int y, int count, MenuItem *items);

  void showSelect() override;
  void select() override;
  void select(int key) override;
  // Shows the menu and reads keys until an action calls Menu::exit or the
  // user presses Esc; then hides it. Up and Backspace move up, Down and
  // Space down, Enter runs the selected item, a hot key runs its item.
  void ask() override;
};
