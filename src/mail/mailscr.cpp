// The new-mail notice, the inbox and the folder list, and the save and
// follow-up actions of the message list and the mail pager.
#include "mail/mailscr.h"

#include "classlib/array.h"
#include "compose/post.h"
#include "core/misc.h"
#include "mail/copyart.h"
#include "mail/copymsg.h"
#include "mail/folder.h"
#include "mail/folderpick.h"
#include "mail/mailui.h"
#include "mail/readmail.h"
#include "mail/summary.h"
#include "newsdb/article.h"
#include "state/newsuser.h"
#include "ui/form.h"
#include "ui/miscio.h"
#include "ui/window.h"

#include <cstdint>
#include <cstring>
#include <dirent.h>
#include <string>
#include <strings.h>
#include <sys/stat.h>

char saveFolderName[13] = "";

namespace {

// Every path that names a Folder's directory must outlive the folder; the
// user's mail directory does. Null while it is not known.
const char *mailDir() { return user.mailDir && *user.mailDir ? user.mailDir : nullptr; }

// A folder destroyed here must not stay the open folder.
void forgetFolder(const Folder &folder) {
  if (curFolder == &folder)
    curFolder = nullptr;
}

// Whether the entry is a file that can be listed as a folder: a regular
// file (directories and devices are not folders, as on the system this
// program first ran on, where a directory listing of files left them out).
bool isFolderFile(const char *dir, const char *name) {
  std::string path = std::string(dir) + "/" + name;
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

void forgetFolders(Array &folders) {
  for (int i = 0; i < folders.count(); i++)
    forgetFolder(static_cast<Folder &>(folders[i]));
}

} // namespace

int mailState(std::FILE *folder, int *headersParsed) {
  int parsed = 0;
  int result = 0;
  // The same walk as the folder scan: a length that is 0, negative or
  // beyond the end of the file ends it.
  MessageWalk walk(folder, openFileSize(folder));
  while (walk.next()) {
    Article *record = readSpool(folder, walk.length());
    if (!record)
      break;
    ++parsed;
    const char status = record->status;
    delete record;
    if (status == 'N') {
      result = 2;
      break;
    }
    result = 1;
  }
  if (headersParsed)
    *headersParsed = parsed;
  return result;
}

int haveMail() {
  const char *dir = mailDir();
  if (!dir)
    return 0;
  char path[PATH_BUFFER_SIZE];
  if (!makeFilePath(path, sizeof path, dir, "INBOX"))
    return 0;
  // The inbox's summary answers without reading the headers again, and the
  // scan made when it does not leaves one for the inbox's own open.
  unsigned long messages = 0, newOnes = 0;
  if (!folderStatusCounts(path, messages, newOnes))
    return 0;
  return newOnes > 0 ? 2 : messages > 0 ? 1 : 0;
}

void showHaveMail() {
  const int mail = haveMail();
  rootWindow.setAttribute(ATTR_WINDOW_TEXT);
  rootWindow.gotoxy(45, 8);
  if (mail > 0)
    rootWindow << "You have ";
  if (mail == 2)
    rootWindow << "new ";
  if (mail > 0)
    rootWindow << "mail";
  rootWindow.clreol();
}

void readMail() {
  const char *dir = mailDir();
  if (!dir)
    return;
  Folder inbox(dir, "INBOX");
  inbox.read();
  forgetFolder(inbox);
}

int compareMboxName(const Object &a, const Object &b) {
  const char *x = static_cast<const Folder &>(a).fileName;
  const char *y = static_cast<const Folder &>(b).fileName;
  const int folded = strcasecmp(x, y);
  return folded != 0 ? folded : std::strcmp(x, y);
}

void listFolders() {
  Array folders(8, 0, 0);
  const char *dir = mailDir();
  DIR *d = dir ? opendir(dir) : nullptr;
  if (!d) {
    std::fputs("Cannot open directory\n", stderr);
  } else {
    while (dirent *e = readdir(d)) {
      if (e->d_name[0] == '.' || !isFolderFile(dir, e->d_name))
        continue;
      folders.add(*new Folder(dir, e->d_name));
    }
    closedir(d);
  }
  if (folders.count() == 0) {
    waitMessage("No folders available");
    return;
  }
  folders.sort(compareMboxName);
  {
    FolderPickBox box(folders);
    box.ask();
  }
  forgetFolders(folders);
}

int saveToFolder() {
  CenterForm form(40, 3);
  form.show();
  form.gotoxy(2, 2);
  form << "Save to folder: ";
  form.getToRightEdge(saveFolderName, 12);
  if (!form.ask(0) || !saveFolderName[0] || !curArticle)
    return 0;
  return saveToFolder(saveFolderName, *curArticle);
}

void followupFolder(int quote) {
  if (curArticle && curArticle->newsgroups && curArticle->newsgroups[0]) {
    postFollowup(quote);
    return;
  }
  waitMessage("You may only followup to an article.");
}
