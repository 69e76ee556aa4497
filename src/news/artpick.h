// The article list of one group: a pick box over the group's ArticleRefs in
// thread order, with the keys that move between unread articles and
// threads, mark and save whole threads and catch up; and its pager loop,
// which walks the same list while the user reads, so that the pager's
// next-article keys mean the next line of this list.
//
// The list's cursor and the pager share one iterator: every move the pager
// loop makes is a move of the list cursor, drawn only when the list is
// shown again.
#pragma once

#include "news/artbox.h"
#include "ui/pickbox.h"

class Array;
class Article;

// Long walks over a list (searches for the next unread article or group)
// give Esc a chance once every ESC_POLL_STEPS members: often enough to stop
// a walk over a large group at once, rarely enough that the keyboard test
// costs nothing and a short walk never swallows a key typed ahead.
constexpr int ESC_POLL_STEPS = 64;

// 1 when the walk should stop: after every ESC_POLL_STEPS steps the
// keyboard is polled with escPressed.
int walkInterrupted(int steps);

// The article's status is a blank.
int isUnread(const Article &a);
// The article is the first listed article of its thread.
int isThreadFirst(const Article &a);

class ArticlePickBox : public PickBox {
public:
  // The list window over the whole width (the last row left to the status
  // line when it is on) and the hidden full-screen pager. articles is an
  // Array of ArticleRef (or of its subclasses); it stays the caller's.
  explicit ArticlePickBox(Collection &articles);
  ~ArticlePickBox() override;

  // The list lines' columns for the window's width (the extra columns of a
  // screen wider than 80 go to subject and author) and the title over them.
  virtual void setColumns();
  void layout() override;
  // After a resize: the list and the group's name under it.
  void repaint(const Cell *old, int oldWidth, int oldHeight) override;

  // The list's key loop, until leaveList is set. Returns 1.
  int ask();
  // The keys the list shares with the mail screens' lists: Enter and Space
  // read, Esc leaves, "!" runs the shell, the four search keys; the rest go
  // to the pick box.
  void handleEvent(int key);
  // The pager loop over this list; returns when the user goes back to the
  // list or to the group list (leaveList then set). Returns 1.
  int readArticle();
  // Opens the article under the cursor in the pager from its first line;
  // when its file cannot be opened (the error is shown) the pager holds no
  // article. The mail lists open their messages their own way.
  virtual void selectArticle();

  // Cursor moves, without drawing; 0 when there is nowhere to go.
  int nextArticle();
  int prevArticle();
  int nextUnreadArticle();
  int prevUnreadArticle();
  int nextThread();
  int prevThread();
  // The cursor to the first article after (before) it that passes test;
  // with testCurrent 1 the article under the cursor is tested first. 0 when
  // none does, or Esc stopped the walk (the cursor then stays).
  int searchForward(int (*test)(const Article &), int testCurrent);
  int searchBackward(int (*test)(const Article &), int testCurrent);

  // List lines after the cursor up to the next thread's first.
  int threadCount();
  // Marks the article under the cursor and the rest of its thread read (1)
  // or unread (0). Marking read leaves the cursor on the thread's last
  // article, unread where it was.
  void killThread(int read);
  // Asks for a file and appends the thread from the cursor on (whole
  // articles with save 1, bodies with 0), marking each saved article read;
  // the cursor ends on the last article saved.
  void saveThread(int save);
  // The same into a mail folder.
  void saveThreadToFolder();
  // Asks, then marks the whole group read; 1 when done.
  int catchUp();

  // The regular-expression search over the list lines; 1 when the cursor
  // moved.
  int searchForwardRegExp(int again);
  int searchBackwardRegExp(int again);

  // Writes " name " on the bottom frame line from its second column, in
  // the list-title colour (the group's or folder's name); a name too long
  // for the frame is cut before the percentage.
  void showBottomTitle(const char *name);

  // The article under the cursor, null on an empty list.
  Article *currentArticle() const;
  // The article at position i of the list (0 is the first), or null.
  Article *articleAt(int i) const;
  // Moves the cursor to position i of the list, without drawing.
  void moveTo(int i);
  // The pager holds an article (the last selectArticle could open it).
  int hasArticle() const { return pager.file != nullptr; }

  ArticleBox pager;
  unsigned char leaveList;

  // The file and folder names the thread prompts offer again: the last ones
  // typed, kept for the whole run.
  static char threadFileName[80];
  static char threadFolderName[13];

protected:
  // The pager keys every pager loop over a list shares: the line and page
  // moves, v (all headers), s and w (save to a file), g and G (text
  // search), the four list searches (which open the article they land
  // on), "!" the shell, "=" and q back to the list, Esc back with
  // leaveList set. 1 when key was one of them (reading is cleared when the
  // pager is to end); 0 leaves it to the caller.
  int handlePagerKey(int key, int &reading);

private:
  const Array &articles() const;
  // The walk of searchForward (step 1) and searchBackward (step -1) from
  // position i.
  int searchFrom(int (*test)(const Article &), int i, int step);
  // Marks curArticle read or unread in curGroup.
  void markCurrent(int read);
  // The next unread article in the pager; 0 (leaveList set) when none is
  // left.
  int openNextUnread();
  // The pager's text search ("g" new, "G" repeated).
  void searchText(int again);
  // The walk of saveThread and saveThreadToFolder from the cursor: each
  // article of the thread is saved (to threadFolderName when toFolder is 1,
  // else to threadFileName, whole when save is 1) and marked read, until
  // the thread ends or a save fails.
  void saveThreadFrom(int toFolder, int save);
  int saveOne(int toFolder, int save, const Article &a);
};
