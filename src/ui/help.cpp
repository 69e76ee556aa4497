// Help screens.
#include "ui/help.h"

#include "core/misc.h"
#include "newsdb/news.h"
#include "ui/textfbox.h"

// Shows a help file from a given directory in a full-screen viewer and tells whether it could be
// opened.
int showHelpFile(const char *dir, const char *file) {
  if (!dir || !file) return 0;
  char path[PATH_BUFFER_SIZE];
  if (!makeFilePath(path, dir, file)) return 0;
  // The frame takes the outermost cells: an 80 by 25 screen leaves 78 by 23 inside.
  TextFileBox box(rootWindow, 1, 1, rootWindow.width() - 2,
                  rootWindow.height() - 2);
  box.setOption(NormalWindow::FOLLOW_WIDTH | NormalWindow::FOLLOW_HEIGHT, 1);
  if (!box.open(path)) return 0;
  box.ask();
  return 1;
}

void showHelp() { showHelpFile(news.rootDir, "pelk.hlp"); }

void showMailHelp() { showHelpFile(news.rootDir, "mail.hlp"); }
