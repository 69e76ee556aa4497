// The reply list screens: the reply files, and the queued messages of one.
#include "compose/replist.h"

#include <sys/stat.h>

#include <cstdio>

#include "classlib/array.h"
#include "compose/post.h"
#include "compose/reply.h"
#include "compose/shell.h"
#include "core/misc.h"
#include "mail/copyart.h"
#include "mail/copymsg.h"
#include "mail/folder.h"
#include "mail/mailscr.h"
#include "mail/readmail.h"
#include "newsdb/article.h"
#include "state/newsuser.h"
#include "ui/help.h"
#include "ui/keyboard.h"
#include "ui/miscio.h"
#include "ui/msgline.h"

namespace {

// The working file name of the reply directory is there.
bool replyFileExists(const char *name) {
  char path[PATH_BUFFER_SIZE];
  struct stat st;
  return user.replyDir && makeFilePath(path, sizeof path, user.replyDir, name) &&
         stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

} // namespace

void listReplies() {
  openReplies();
  Array files(2, 0, 0);
  for (const char *name : {"mail", "news"})
    if (replyFileExists(name))
      files.add(*new ReplyFolder(user.replyDir, name));
  if (files.count() == 0) {
    waitMessage("No folders available");
    return;
  }
  {
    ReplyFolderPickBox box(files);
    box.ask();
  }
  // The files go with the array: none of them may stay the open folder.
  for (int i = 0; i < files.count(); i++)
    if (curFolder == &files[i])
      curFolder = nullptr;
}

// ---- The reply files

ReplyFolderPickBox::ReplyFolderPickBox(Collection &replyFiles) : FolderPickBox(replyFiles) {
  char text[160];
  std::snprintf(text, sizeof text, " Reply%*s ", right - left - 6, "Messages");
  setTitle(text);
}

ReplyFolderPickBox::~ReplyFolderPickBox() = default;

int ReplyFolderPickBox::ask() {
  MessageLine hints;
  hints.showMsg("~Space~-List messages", "~Esc~-Exit");
  show();
  first();
  for (;;) {
    const int key = kbread();
    switch (key) {
    case KB_ENTER:
    case KB_SPACE: {
      Object &o = iterator->current();
      if (&o != &NOOBJECT) {
        static_cast<Folder &>(o).read();
        showPage();
      }
      break;
    }
    case KB_DEL:
      removeFolder();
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

// ---- The queued messages

ReplyPickBox::ReplyPickBox(Collection &messages) : MailPickBox(messages) {}

ReplyPickBox::~ReplyPickBox() = default;

void ReplyPickBox::markCurrent(char status) {
  Article *a = currentArticle();
  if (!a)
    return;
  a->status = status;
  curFolderChanged = 1;
}

int ReplyPickBox::reEdit(int leavePager) {
  curArticle = currentArticle();
  if (!curArticle || !curFolder)
    return 0;
  // The new version goes to the end of the file: where it starts is the
  // file's size now.
  const long offset = curFolder->size();
  if (!editReply())
    return 0;
  if (leavePager)
    pager.hide();
  addReply(offset);
  return 1;
}

void ReplyPickBox::addReply(long offset) {
  // The old version goes when the list closes, whatever the answer to
  // "Delete mail messages?": the user asked for the new one to be sent.
  Object &old = iterator->current();
  if (&old != &NOOBJECT)
    static_cast<Message &>(old).replaced = true;
  markCurrent('D');
  if (!curFolder)
    return;
  char path[PATH_BUFFER_SIZE];
  if (!curFolder->path(path, sizeof path))
    return;
  std::FILE *f = std::fopen(path, "rb");
  if (!f)
    return;
  MessageWalk walk(f, openFileSize(f), offset);
  Article *record = walk.next() ? readSpool(f, walk.length()) : nullptr;
  std::fclose(f);
  if (!record)
    return;
  // The rewrite when the list closes writes the listed messages and then
  // what the scan did not reach. The new version is listed now, so the
  // scan's end moves past it, or it would be written twice. Should it not
  // follow the scanned messages directly (something unscanned lies
  // between), it is left to that copy and shows the next time.
  if (offset != curFolder->scanEnd) {
    delete record;
    return;
  }
  curFolder->addScanned(offset, walk.length());
  record->offset = static_cast<std::int32_t>(offset);
  record->threadFlags = Article::threadFirst | Article::firstSubject;
  collection.add(*new Message(record));
  scrollBars[SCROLL_BAR_1].highest = collection.count() - 1;
  last();
}

int ReplyPickBox::ask() {
  MessageLine hints;
  hints.showMsg("~Space~-Read  ~Del~-Delete  ~Alt-E~-Edit", "~F1~-Help  ~Esc~-Folder list");
  show();
  writeFolderName();
  first();
  leaveList = 0;
  while (!leaveList) {
    curArticle = currentArticle();
    const int key = kbread();
    switch (key) {
    case KB_ENTER:
    case KB_SPACE:
      readArticle();
      showPage();
      break;
    case KB_ESC:
      leaveList = 1;
      break;
    case KB_ALT_E:
      reEdit(0);
      showPage();
      break;
    case KB_DEL:
      markCurrent('D');
      nextArticle();
      showPage();
      break;
    case KB_INS:
      markCurrent(' ');
      nextArticle();
      showPage();
      break;
    case KB_ALT_O:
      if (saveToFolder()) {
        markCurrent('D');
        showPage();
      }
      break;
    case KB_F1:
      showMailHelp();
      break;
    case KB_ALT_R:
      break;
    default:
      ArticlePickBox::handleEvent(key);
      break;
    }
  }
  hide();
  return 1;
}

int ReplyPickBox::readArticle() {
  MessageLine hints;
  hints.showMsg("~Space~-Next page  ~d~-Delete  ~e~-Edit", "~=~-Message list  ~Esc~-Folder list");
  pager.show();
  selectArticle();
  int reading = 1;
  while (reading) {
    const int key = kbread();
    // A move to another message leaves the pager when there is none.
    if (handlePagerKey(key, reading) || handleMoveKey(key, reading))
      continue;
    switch (key) {
    case KB_SPACE:
      if (!hasArticle() || pager.atEnd)
        reading = showMoved(nextUnreadArticle());
      else
        pager.pageDown();
      break;
    case 'd':
    case KB_DEL:
      markCurrent('D');
      reading = showMoved(nextArticle());
      break;
    case 'u':
    case KB_INS:
      markCurrent(' ');
      break;
    case 'o':
      if (saveToFolder())
        markCurrent('D');
      break;
    case 'e':
      // The new version is listed at the end of the list, under the pager.
      if (reEdit(1))
        reading = 0;
      break;
    case KB_F1:
      showMailHelp();
      break;
    default:
      break;
    }
  }
  pager.hide();
  return 1;
}
