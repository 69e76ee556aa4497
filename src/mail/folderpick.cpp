// The folder list.
#include "mail/folderpick.h"

#include "classlib/array.h"
#include "compose/shell.h"
#include "core/misc.h"
#include "core/settings.h"
#include "mail/folder.h"
#include "mail/mailui.h"
#include "mail/summary.h"
#include "ui/askyesno.h"
#include "ui/errorwin.h"
#include "ui/help.h"
#include "ui/keyboard.h"
#include "ui/msgline.h"

#include <cassert>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>
#include <vector>

namespace {

// Takes exactly this member out of the array (which destroys it unless
// another collection holds it). The array takes out the first member equal
// to the one given, and folder names are equal ignoring case, so "Work"
// listed before "work" would go instead. When an earlier member is equal,
// all members come out from the front (the front member is always the
// first one equal to itself) and all but this one go back in their order.
void removeExactly(Array &array, Object &member) {
  const int n = array.count();
  const int lower = array.lowerBound();
  int first = -1;
  int at = -1;
  for (int i = 0; i < n && at < 0; i++) {
    Object &o = array[lower + i];
    if (first < 0 && Collection::isMatch(o, member))
      first = i;
    if (&o == &member)
      at = i;
  }
  if (at < 0)
    return;
  if (first == at) {
    array.remove(member);
    return;
  }
  std::vector<Object *> all;
  for (int i = 0; i < n; i++) {
    Object &o = array[lower];
    all.push_back(&o);
    if (&o != &member)
      Collection::incRef(o); // kept alive while it is out of the array
    array.remove(o);
  }
  for (Object *o : all) {
    if (o == &member)
      continue;
    array.add(*o);
    Collection::decRef(*o);
  }
}

} // namespace

FolderPickBox::FolderPickBox(Collection &folders)
    : PickBox(rootWindow, 1, 1, GROUP_LIST_WIDTH, rootWindow.height() - 2 - statusLineRows(),
              folders) {
  setOption(FOLLOW_HEIGHT, 1);
  assert(folders.isA(Array::aRunTimeClass) && "the folder list shows an Array");
  char text[160];
  std::snprintf(text, sizeof text, " Folder%*s ", right - left - 7, "Messages");
  setTitle(text);
}

FolderPickBox::~FolderPickBox() = default;

Folder *FolderPickBox::selected() const {
  Object &o = iterator->current();
  return &o == &NOOBJECT ? nullptr : &static_cast<Folder &>(o);
}

int FolderPickBox::ask() {
  MessageLine hints;
  hints.showMsg("~Space~-List messages  ~Alt-M~-Send mail  ~Alt-R~-List replies", "~Esc~-Exit");
  show();
  first();
  for (;;) {
    const int key = kbread();
    switch (key) {
    case KB_ENTER:
    case KB_SPACE:
      if (Folder *f = selected()) {
        f->read();
        showPage();
      }
      break;
    case KB_DEL:
      removeFolder();
      break;
    case KB_ALT_M:
      startNewMail();
      break;
    case KB_ALT_R:
      startReplyList();
      break;
    case KB_F1:
      showHelp();
      break;
    case '!':
      runShell();
      break;
    case KB_ESC:
      hide();
      return 1;
    default:
      handleEvent(key);
      break;
    }
  }
}

void FolderPickBox::removeFolder() {
  Folder *f = selected();
  if (!f || !askYesNo("Delete folder?"))
    return;
  // A file that is already gone is as good as deleted; any other failure
  // keeps the folder listed, so the list never shows a folder as deleted
  // that is still there.
  char path[PATH_BUFFER_SIZE];
  if (!f->path(path, sizeof path)) {
    errorWindow.error("Cannot delete %s", f->fileName);
    return;
  }
  if (unlink(path) != 0 && errno != ENOENT) {
    errorWindow.error("Cannot delete %s", path);
    return;
  }
  removeSummary(path);
  if (curFolder == f)
    curFolder = nullptr;
  Array &folders = static_cast<Array &>(collection);
  removeExactly(folders, *f);
  const int n = folders.count();
  scrollBars[SCROLL_BAR_1].highest = n - 1;
  if (n == 0)
    first();
  else if (index >= n)
    last();
  else
    showPage();
}
