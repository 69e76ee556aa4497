// Windows, frames and the attribute slot tables.
#include "ui/window.h"

#include <gtest/gtest.h>

TEST(AttributeTable, BuiltInColoursOfTheSlots) {
  resetAttributeTables();
  struct Case {
    int slot;
    unsigned char colour, mono;
  } cases[] = {{ATTR_WINDOW_TEXT, 0x07, 0x07}, {ATTR_MENU_SELECT, 0x20, 0x07},
               {ATTR_MENU_HOTKEY, 0x74, 0x0F}, {ATTR_FORM_ACTIVE, 0x30, 0x70},
               {ATTR_ERROR_TEXT, 0x4F, 0x07},  {ATTR_LIST_TEXT, 0x02, 0x07},
               {ATTR_LIST_SELECT, 0x20, 0x70}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.slot);
    EXPECT_EQ(clr[c.slot], c.colour);
    EXPECT_EQ(bw[c.slot], c.mono);
  }
}

TEST(AttributeTable, RootTableChangesReachWindowsSharingIt) {
  resetAttributeTables();
  NormalWindow w(rootWindow, 0, 0, 10, 2, nullptr);
  ASSERT_EQ(w.attributeTable, rootWindow.attributeTable);
  rootWindow.attributeTable[ATTR_LIST_SELECT] = 0x1E;
  EXPECT_EQ(w.attributeTable[ATTR_LIST_SELECT], 0x1E);
  resetAttributeTables();
}
