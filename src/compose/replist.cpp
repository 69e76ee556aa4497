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
#include "mail/fileio.h"
#include "mail/folder.h"
#include "mail/mailscr.h"
#include "mail/readmail.h"
#include "newsdb/article.h"
#include "state/newsuser.h"
#include "ui/errorwin.h"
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
  if (status != 'D')
    takeBack();
}

const std::string *ReplyPickBox::keptText() const {
  Object &o = iterator->current();
  if (&o == &NOOBJECT)
    return nullptr;
  for (const auto &k : kept)
    if (k.first == &o)
      return &k.second;
  return nullptr;
}

void ReplyPickBox::takeBack() {
  const std::string *text = keptText();
  if (!text || !curFolder)
    return;
  Message &m = static_cast<Message &>(iterator->current());
  long start = 0;
  if (!appendQueued(curFolder->fileName, *text, start, false)) {
    m.article->status = 'D';
    char path[PATH_BUFFER_SIZE];
    errorWindow.error(writeErrorMsg, curFolder->path(path, sizeof path) ? path : "");
    return;
  }
  // The rewrite when the list closes puts it back in its place in the list.
  // Should something unscanned lie before it, that copy carries it instead:
  // the line stays marked D, as the version that leaves the list.
  if (start == curFolder->scanEnd) {
    curFolder->addScanned(start, static_cast<std::int32_t>(text->size()));
    m.article->offset = static_cast<std::int32_t>(start);
  } else {
    m.article->status = 'D';
  }
  for (auto k = kept.begin(); k != kept.end(); ++k)
    if (k->first == &m) {
      kept.erase(k);
      break;
    }
}

void ReplyPickBox::selectArticle() {
  const std::string *text = keptText();
  if (!text) {
    MailPickBox::selectArticle();
    return;
  }
  pager.close();
  curArticle = currentArticle();
  std::FILE *f = std::tmpfile();
  if (!f || !fileio::write(f, text->data(), text->size()) || std::fflush(f) != 0) {
    if (f)
      std::fclose(f);
    return;
  }
  pager.open(f, 0, static_cast<long>(text->size()), 0);
  pager.first();
}

int ReplyPickBox::reEdit(int leavePager) {
  curArticle = currentArticle();
  // A version that a re-edit took out of the file is taken back with Ins
  // before it is edited again.
  if (!curArticle || !curFolder || keptText())
    return 0;
  // The Send takes the old version out of the file; its text stays here, so
  // that Ins can still take it back.
  std::string text;
  {
    long length = 0;
    FileCloser f{openArticleFile(*curArticle, length)};
    if (!f.f)
      return 0;
    text.resize(static_cast<std::size_t>(length));
    if (std::fread(&text[0], 1, text.size(), f.f) != text.size())
      return 0;
  }
  const long offset = curArticle->offset;
  if (!editReply())
    return 0;
  if (leavePager)
    pager.hide();
  addReply(offset, std::move(text));
  return 1;
}

void ReplyPickBox::addReply(long offset, std::string old) {
  // The old version goes when the list closes, whatever the answer to
  // "Delete mail messages?": the user asked for the new one to be sent.
  Object &current = iterator->current();
  if (&current == &NOOBJECT || !curFolder)
    return;
  Message &replaced = static_cast<Message &>(current);
  replaced.replaced = true;
  markCurrent('D');

  // It left the file: the messages behind it moved up, and it takes an
  // offset that no message of the file has.
  const long gone = 4 + static_cast<long>(old.size());
  CollectionIterator *it = collection.newIterator();
  for (; it->more(); ++*it) {
    Article &a = *static_cast<Message &>(it->current()).article;
    if (a.offset > offset)
      a.offset = static_cast<std::int32_t>(a.offset - gone);
  }
  delete it;
  replaced.article->offset = --outOfFile;
  kept.emplace_back(&replaced, std::move(old));

  char path[PATH_BUFFER_SIZE];
  FileCloser f{curFolder->path(path, sizeof path) ? std::fopen(path, "rb") : nullptr};
  // The record of the scan follows: the scanned messages as they now lie.
  // Should the file not show them (another program changed it), a length no
  // walk hands out makes the rewrite find it changed and leave it.
  const long scanned = curFolder->scanEnd - gone;
  const long size = f.f ? openFileSize(f.f) : 0;
  MessageWalk walk(f.f, size);
  curFolder->startScan();
  while (f.f && walk.end() < scanned && walk.next())
    curFolder->addScanned(walk.offset(), walk.length());
  if (!f.f || walk.end() != scanned) {
    curFolder->addScanned(curFolder->scanEnd, -1);
    return;
  }

  // The new version is at the end of the file. The rewrite when the list
  // closes writes the listed messages and then what the scan did not reach:
  // listed now, the scan's end moves past it, or it would be written twice.
  // Should it not follow the scanned messages directly (something unscanned
  // lies between), it is left to that copy and shows the next time.
  Article *record = walk.next() && walk.end() == size ? readSpool(f.f, walk.length()) : nullptr;
  if (!record)
    return;
  curFolder->addScanned(scanned, walk.length());
  record->offset = static_cast<std::int32_t>(scanned);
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
      if (!keptText() && saveToFolder()) {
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
      if (!keptText() && saveToFolder())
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
