// The message list, the mail pager and the message's list line.
#include "mail/mailpick.h"

#include "compose/post.h"
#include "compose/shell.h"
#include "core/settings.h"
#include "mail/copyart.h"
#include "mail/folder.h"
#include "mail/mailscr.h"
#include "mail/mailui.h"
#include "news/artref.h"
#include "news/charset.h"
#include "newsdb/article.h"
#include "platform/screentext.h"
#include "state/newsuser.h"
#include "ui/help.h"
#include "ui/keyboard.h"
#include "ui/msgline.h"

#include <cstdio>
#include <cstring>
#include <strings.h>
#include <vector>

// Lists the messages of the open folder and pages through one of them, turning keys into status
// letters on the records. The list's key loop takes curArticle from the cursor before each key,
// the reading loop through selectArticle, and mark writes to whatever curArticle then points at.
// mark also sets curFolderChanged, which makes updateFolder rewrite the folder once the list is
// left. The constructor picks the shared messageFormat from curFolder, and the lines and the title
// both follow it, so curFolder must be set before the box is made.
int MailPickBox::messageFormat = 0;

namespace {

// Widths of the outgoing format's two columns.
constexpr int OUT_SUBJECT_COLUMN = 49;
constexpr int RECIPIENT_COLUMN = 24;

bool configured(const char *name) { return name && *name; }

} // namespace

const char *Message::format(char *buf) const {
  if (MailPickBox::messageFormat == 0)
    return ArticleRef::format(buf);
  // setColumns works out the title from the same sums, so a change to either width here must be
  // made there too.
  const int subjectWidth = OUT_SUBJECT_COLUMN + subjectShare(ArticleRef::extraColumns);
  const int recipientWidth = RECIPIENT_COLUMN + authorShare(ArticleRef::extraColumns);
  const std::string text = listText(article->subject.text(), mapCharSet);
  std::vector<char> fitted(text.size() + FIT_SLACK);
  const std::string subject =
      fitColumns(fitSubject(fitted.data(), text.c_str(), subjectWidth), subjectWidth);
  // A record without a recipient shows its newsgroups instead, and one with neither gets a blank
  // column.
  const char *to = configured(article->to)           ? article->to
                   : configured(article->newsgroups) ? article->newsgroups
                                                     : "";
  const std::string recipient = fitColumns(listText(to, mapCharSet).c_str(), recipientWidth);
  std::snprintf(buf, FORMAT_BUFFER_SIZE, "%s%c%s%c%c", subject.c_str(), columnSep,
                recipient.c_str(), columnSep, article->status);
  return buf;
}

// The rewrite stores N as O, so O must count as unread too, or new mail would be skipped once the
// folder had been closed. D and A do not count, so the moves to unread messages pass over them.
int MailPickBox::isUnread(const Article &a) {
  return a.status == ' ' || a.status == 'N' || a.status == 'O';
}

// Every file of the reply directory counts, by exact directory name; the two sent folders match by
// file name alone, ignoring case. A setting that is null or empty matches nothing.
int MailPickBox::isOutgoingFolder(const Folder *folder) {
  if (!folder)
    return 0;
  if (folder->dir && configured(user.replyDir) && std::strcmp(folder->dir, user.replyDir) == 0)
    return 1;
  if (configured(user.sentMail) && strcasecmp(folder->fileName, user.sentMail) == 0)
    return 1;
  return configured(user.sentNews) && strcasecmp(folder->fileName, user.sentNews) == 0;
}

MailPickBox::MailPickBox(Collection &messages) : ArticlePickBox(messages) {
  // Must come before setColumns, which leaves the base class's title in place while the format is
  // 0.
  messageFormat = isOutgoingFolder(curFolder);
  setColumns();
}

void MailPickBox::setColumns() {
  ArticlePickBox::setColumns();
  if (!messageFormat)
    return;
  const int extra = ArticleRef::extraColumns;
  char text[FORMAT_BUFFER_SIZE];
  // The 2 added columns cover the second separator and the status letter. With no extra columns a
  // line takes 49 + 1 + 24 + 1 + 1 = 76, and so does the title between its outer blanks: 49 + 1 +
  // 26.
  std::snprintf(text, sizeof text, " %-*s %-*s ", OUT_SUBJECT_COLUMN + subjectShare(extra),
                "Subject", RECIPIENT_COLUMN + authorShare(extra) + 2, "To");
  setTitle(text);
}

void MailPickBox::repaint(const Cell *old, int oldWidth, int oldHeight) {
  ArticlePickBox::repaint(old, oldWidth, oldHeight);
  writeFolderName();
}

MailPickBox::~MailPickBox() = default;

// Changes only the record in memory; the file follows when the folder closes. Until then a D can
// be taken back by marking the message with a blank, which the rewrite stores as U.
void MailPickBox::mark(char status) {
  if (!curArticle)
    return;
  curArticle->status = status;
  curFolderChanged = 1;
}

void MailPickBox::writeFolderName() {
  if (!curFolder)
    return;
  // Short of the scroll percentage at the frame's right end.
  const int room = width() - 4;
  if (room <= 2)
    return;
  const char *name = curFolder->fileName;
  // The two blanks come out of the room: a width of 80 leaves 76, so 74 screen columns for the
  // name.
  const std::string text =
      " " + std::string(name, prefixForColumns(name, std::strlen(name), room - 2)) + " ";
  rootWindow.setAttribute(ATTR_LIST_TITLE);
  rootWindow.gotoxy(2, bottom - top + 3);
  rootWindow << text.c_str();
}

int MailPickBox::ask() {
  MessageLine hints;
  hints.showMsg("~Space~-Read  ~Del~-Delete  ~Alt-M~-Send mail", "~F1~-Help  ~Esc~-Folder list");
  show();
  writeFolderName();
  first();
  leaveList = 0;
  while (!leaveList) {
    // Taken again for each key, since the key before may have moved the cursor and mark acts on
    // curArticle.
    curArticle = currentArticle();
    const int key = kbread();
    switch (key) {
    case KB_ENTER:
    case KB_SPACE:
      readArticle();
      showPage();
      break;
    case KB_DEL:
      mark('D');
      nextArticle();
      showPage();
      break;
    case KB_INS:
      mark(' ');
      nextArticle();
      showPage();
      break;
    case KB_ALT_O:
      // D is set only after the save worked, so a failed one leaves the message's status alone.
      if (saveToFolder()) {
        mark('D');
        showPage();
      }
      break;
    case KB_ALT_M:
      startNewMail();
      break;
    case KB_F1:
      showMailHelp();
      break;
    case '!':
      runShell();
      break;
    default:
      handleEvent(key);
      break;
    }
  }
  hide();
  return 1;
}

void MailPickBox::selectArticle() {
  // Closed first, so that when there is no message or its file cannot be opened the pager does not
  // go on showing the previous one.
  pager.close();
  curArticle = currentArticle();
  if (!curArticle)
    return;
  long length = 0;
  std::FILE *f = openArticleFile(*curArticle, length);
  if (!f)
    return;
  // The file is handed over open, at the position where openArticleFile left it, which is passed
  // on as the start of the text.
  pager.open(f, std::ftell(f), length, 0);
  pager.first();
}

// Passes moved through as the new value of reading: when there is no message to move to, the 0
// ends the reading loop and the list is shown again.
int MailPickBox::showMoved(int moved) {
  if (moved)
    selectArticle();
  return moved;
}

// The result tells whether the key was used; whether reading goes on is reported apart from it,
// through reading.
int MailPickBox::handleMoveKey(int key, int &reading) {
  switch (key) {
  case 'n':
    reading = showMoved(nextUnreadArticle());
    return 1;
  case 'p':
    reading = showMoved(prevUnreadArticle());
    return 1;
  case 'N':
    reading = showMoved(nextArticle());
    return 1;
  case 'P':
    reading = showMoved(prevArticle());
    return 1;
  default:
    return 0;
  }
}

int MailPickBox::readArticle() {
  MessageLine hints;
  hints.showMsg("~Space~-Next page  ~n~-Next message  ~d~-Delete",
                "~=~-Message list  ~Esc~-Folder list");
  pager.show();
  selectArticle();
  for (int reading = 1; reading;) {
    const int key = kbread();
    if (handlePagerKey(key, reading) || handleMoveKey(key, reading))
      continue;
    switch (key) {
    case KB_SPACE:
      // A message that could not be opened has nothing to page: Space goes
      // on to the next one.
      if (!hasArticle() || pager.atEnd)
        reading = showMoved(nextUnreadArticle());
      else
        pager.pageDown();
      break;
    case 'x':
      pager.rot = pager.rot ? 0 : 13;
      if (hasArticle())
        pager.showPage();
      break;
    case 'd':
    case KB_DEL:
      // Marked before the move, because showMoved points curArticle at the next message.
      mark('D');
      reading = showMoved(nextArticle());
      break;
    case 'u':
    case KB_INS:
      mark(' ');
      break;
    case 'o':
      if (saveToFolder())
        mark('D');
      break;
    case 'r':
      // A replaces whatever letter was there, D included, so answering a message marked for
      // deletion keeps it in the folder.
      if (mailReply(0))
        mark('A');
      break;
    case 'R':
      if (mailReply(1))
        mark('A');
      break;
    case 'f':
      followupFolder(0);
      break;
    case 'F':
      followupFolder(1);
      break;
    case 'm':
      mailForward();
      break;
    case KB_ALT_M:
      startNewMail();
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

int MailPickBox::nextUnreadArticle() { return searchForward(isUnread, 0); }

int MailPickBox::prevUnreadArticle() { return searchBackward(isUnread, 0); }
