// The folder list: a pick box over the Folders of the mail directory, half
// the screen wide, from which a folder is opened or deleted.
#pragma once

#include "ui/pickbox.h"

class FolderPickBox : public PickBox {
public:
  // The box at column 1, row 1 of the root window, GROUP_LIST_WIDTH wide
  // inside and the screen's height less two rows (and the status line's)
  // high, titled " Folder" with "Messages" above the count column. folders
  // is an Array of Folder; it stays the caller's.
  explicit FolderPickBox(Collection &folders);
  ~FolderPickBox() override;

  // The list's key loop, until Esc. Returns 1.
  int ask();
  // After "Delete folder?": deletes the selected folder's file and takes it
  // out of the list. A file that cannot be deleted is reported, and the
  // folder stays listed.
  void removeFolder();

private:
  // The folder under the cursor, or null on an empty list.
  class Folder *selected() const;
};
