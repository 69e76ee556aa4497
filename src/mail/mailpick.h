// The message list of an open folder and its pager: the article list and
// the article pager of the news screens, with the mail keys. Status changes
// (deleted, undeleted, answered, moved) are made on the records in memory
// and flag the folder changed; the folder's closing rewrite writes them.
#pragma once

#include "news/artpick.h"

class Article;
class Folder;

class MailPickBox : public ArticlePickBox {
public:
  // The article list's window, pager and title on the messages (an Array
  // of Message), then the line format for curFolder: the outgoing format
  // (subject and recipient, titled "Subject" and "To") for a folder of the
  // reply directory or the configured sent-mail or sent-news folder,
  // compared ignoring case; the article list's format otherwise.
  explicit MailPickBox(Collection &messages);
  ~MailPickBox() override;

  // The list's key loop, until leaveList is set (Esc here or in the pager).
  // Returns 1.
  int ask();
  // The mail pager over this list; returns to the list with "=" or q, or
  // when a move finds no message to go to, and with leaveList set on Esc.
  // Returns 1.
  int readArticle();
  // Shows the message under the cursor from its top; when its file cannot
  // be opened (the error is shown) the pager stays empty.
  void selectArticle() override;
  // The cursor to the next (previous) message that isUnread accepts; 0
  // when there is none.
  int nextUnreadArticle();
  int prevUnreadArticle();

  // The record's status is blank, N or O: not yet read. (The article list's
  // own test counts only a blank.)
  static int isUnread(const Article &a);

  // 1 when the folder holds outgoing messages and its lines show subject
  // and recipient: it lies in the reply directory, or its name is the
  // configured sent-mail or sent-news folder's, ignoring case.
  static int isOutgoingFolder(const Folder *folder);

  // The line format of Message::format for every message while the list
  // lives: 0 the article list's line, 1 subject and recipient. Set by each
  // constructor and not restored afterwards.
  static int messageFormat;

protected:
  // Shows the message a move went to; 0 when the move found none.
  int showMoved(int moved);
  // The mail pagers' moves to another message: n and p the next and
  // previous unread one, N and P the next and previous. 1 when key was one
  // of them (reading cleared when there was none to go to); 0 leaves it to
  // the caller.
  int handleMoveKey(int key, int &reading);
  // " name " of curFolder on the bottom frame line, from its second column.
  void writeFolderName();
  // The columns for the window's width, and the outgoing format's title.
  void setColumns() override;
  void repaint(const Cell *old, int oldWidth, int oldHeight) override;

private:
  // Gives curArticle the status letter and flags the folder changed.
  void mark(char status);
};
