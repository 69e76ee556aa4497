// The article list and its pager loop.
#include "news/artpick.h"
#include "news/partpick.h"

#include "classlib/array.h"
#include "compose/post.h"
#include "compose/shell.h"
#include "core/settings.h"
#include "mail/copyart.h"
#include "mail/folder.h"
#include "mail/mailscr.h"
#include "news/artref.h"
#include "news/artsrch.h"
#include "newsdb/article.h"
#include "platform/cp850.h"
#include "state/usrgroup.h"
#include "ui/askyesno.h"
#include "ui/form.h"
#include "ui/help.h"
#include "ui/keyboard.h"
#include "ui/miscio.h"
#include "ui/msgline.h"

#include <cassert>
#include <cstdio>
#include <cstring>

// Runs a newsgroup's article list and, on top of it, the reader that pages one article. ask is the
// outer loop: it sets curArticle from the list position before each key, and Enter or Space enters
// readArticle, an inner loop that owns the keys until its reading flag drops. The commands of both
// loops move the same list position, through moveTo when a search or a thread command does it, and
// selectArticle then loads the article found there into pager. Marks go through curGroup, which
// may be null, so marking is skipped without a group. Setting leaveList ends the outer loop;
// leaving the reader for the group list needs both flags changed.
char ArticlePickBox::threadFileName[80] = "";
// Both names are class-wide and outlive the forms that fill them, so an answer is kept from one
// command to the next. The forms are given limits of 79 and 12, one less than the buffer sizes.
char ArticlePickBox::threadFolderName[13] = "";

// Polls the keyboard only on every ESC_POLL_STEPS-th step, so that a long walk isn't slowed by
// each article. Step 0 never polls, so a walk always tests its first article.
int walkInterrupted(int steps) { return steps > 0 && steps % ESC_POLL_STEPS == 0 && escPressed(); }

int isUnread(const Article &a) { return a.status == ' '; }

int isThreadFirst(const Article &a) { return (a.threadFlags & Article::threadFirst) != 0; }

// The list leaves a one-cell border for its frame, while the frameless pager covers the root
// window from its corner; both stop above the status line. articles() casts the collection without
// a check, which is why its type is asserted here.
ArticlePickBox::ArticlePickBox(Collection &list)
    : PickBox(rootWindow, 1, 1, rootWindow.width() - 2, rootWindow.height() - 2 - statusLineRows(),
              list),
      pager(rootWindow, 0, 0, rootWindow.width(), rootWindow.height() - statusLineRows()),
      leaveList(0) {
  assert(list.isA(Array::aRunTimeClass) && "the article list shows an Array");
  setOption(FOLLOW_WIDTH | FOLLOW_HEIGHT, 1);
  pager.setOption(FOLLOW_WIDTH | FOLLOW_HEIGHT, 1);
  setColumns();
}

ArticlePickBox::~ArticlePickBox() = default;

// extraColumns is class-wide, so the new width applies to every row of the list as well as to this
// title. An interior of 98 columns gives 20 extra, one of 78 gives 0.
void ArticlePickBox::setColumns() {
  // The interior of the 80-column layout is 78 columns wide.
  ArticleRef::extraColumns = width() - 78;
  char text[FORMAT_BUFFER_SIZE];
  std::snprintf(text, sizeof text, " %-*s %-*s ", ArticleRef::subjectWidth(), "Subject",
                ArticleRef::authorWidth() + 2, "From");
  setTitle(text);
}

void ArticlePickBox::layout() {
  PickBox::layout();
  setColumns();
}

// The group name sits on the frame row below the interior, so it is written again once the base
// class has redrawn the box.
void ArticlePickBox::repaint(const Cell *old, int oldWidth, int oldHeight) {
  PickBox::repaint(old, oldWidth, oldHeight);
  if (curGroup)
    showBottomTitle(curGroup->name());
}

const Array &ArticlePickBox::articles() const { return static_cast<const Array &>(collection); }

// i counts from 0 whatever the array's lower bound is. An empty slot is recognised by the address
// of the NOOBJECT sentinel and becomes null.
Article *ArticlePickBox::articleAt(int i) const {
  const Array &a = articles();
  Object &o = a[a.lowerBound() + i];
  if (&o == &NOOBJECT)
    return nullptr;
  return static_cast<ArticleRef &>(o).article;
}

Article *ArticlePickBox::currentArticle() const {
  Object &o = iterator->current();
  if (&o == &NOOBJECT)
    return nullptr;
  return static_cast<ArticleRef &>(o).article;
}

// The iterator can only step, so it is walked to i one article at a time to keep it and index on
// the same entry. index itself is not changed by the loops; select receives both in agreement.
// When i equals index nothing is stepped. i must be a valid position.
void ArticlePickBox::moveTo(int i) {
  for (int at = index; at < i; at++)
    ++*iterator;
  for (int at = index; at > i; at--)
    --*iterator;
  select(iterator, i);
}

// Acts on curArticle, not on the list position, so curArticle must have been set since the last
// move; ask does it before every key and selectArticle on every load.
void ArticlePickBox::markCurrent(int read) {
  if (curGroup && curArticle)
    curGroup->mark(*curArticle, read);
}

void ArticlePickBox::showBottomTitle(const char *name) {
  const std::string text = std::string(" ") + name + " ";
  // Short of the percentage at the frame's right end.
  putTextCells(left, bottom + 1, text.data(), text.size(), width() - 4,
               rootWindow.attributeTable[ATTR_LIST_TITLE]);
}

int ArticlePickBox::ask() {
  MessageLine hints;
  hints.showMsg("~Space~-Read  ~Alt-K~-Kill thread  ~Alt-C~-Catch up",
                "~F1~-Help  ~Esc~-Group list");
  show();
  if (curGroup)
    showBottomTitle(curGroup->name());
  first();
  leaveList = 0;
  while (!leaveList) {
    curArticle = currentArticle();
    const int key = kbread();
    switch (key) {
    case KB_TAB:
      if (nextThread())
        showPage();
      break;
    case KB_SHIFT_TAB:
      if (prevThread())
        showPage();
      break;
    case KB_ALT_P:
      if (prevUnreadArticle())
        showPage();
      break;
    case KB_DEL:
      // The page is redrawn even when no unread article follows, because the mark on this one has
      // changed.
      markCurrent(1);
      nextUnreadArticle();
      showPage();
      break;
    case KB_INS:
      markCurrent(0);
      nextArticle();
      showPage();
      break;
    case KB_ALT_K:
      // killThread leaves the position on the thread's last article, so the search for unread
      // articles starts behind the thread. With nothing left unread the list is closed.
      killThread(1);
      if (nextUnreadArticle())
        showPage();
      else
        leaveList = 1;
      break;
    case KB_ALT_U:
      killThread(0);
      showPage();
      break;
    case KB_ALT_S:
      saveThread(1);
      nextArticle();
      showPage();
      break;
    case KB_ALT_W:
      saveThread(0);
      nextArticle();
      showPage();
      break;
    case KB_ALT_O:
      saveThreadToFolder();
      nextArticle();
      showPage();
      break;
    case KB_ALT_A:
      if (curGroup)
        postOriginal(*curGroup->group);
      break;
    case KB_ALT_C:
      leaveList = static_cast<unsigned char>(catchUp());
      break;
    case KB_F1:
      showHelp();
      break;
    default:
      handleEvent(key);
      break;
    }
  }
  hide();
  return 1;
}

void ArticlePickBox::handleEvent(int key) {
  switch (key) {
  case KB_ENTER:
  case KB_SPACE:
    readArticle();
    // Reading may have moved the selection far from the page that was showing, so the page is laid
    // out afresh from row 0.
    row = 0;
    showPage();
    return;
  case KB_ESC:
    leaveList = 1;
    return;
  case '!':
    runShell();
    return;
  case '/':
    if (searchForwardRegExp(0))
      showPage();
    return;
  case ';':
    if (searchForwardRegExp(1))
      showPage();
    return;
  case '?':
    if (searchBackwardRegExp(0))
      showPage();
    return;
  case ':':
    if (searchBackwardRegExp(1))
      showPage();
    return;
  default:
    PickBox::handleEvent(key);
    return;
  }
}

// The old message is closed first, so if there is no article or its file can't be opened the pager
// is left empty and its moves do nothing. curArticle must be set before first(): a short article
// shows its end line at once, and drawing that line marks curArticle read.
void ArticlePickBox::selectArticle() {
  pager.close();
  curArticle = currentArticle();
  if (!curArticle)
    return;
  long length = 0;
  std::FILE *f = openArticleFile(*curArticle, length);
  if (!f)
    return;
  pager.open(f, std::ftell(f), length, threadCount());
  pager.first();
}

// The result is meant for the reader's reading flag: 0 ends the reader, and leaveList, set along
// with it, ends the list too.
int ArticlePickBox::openNextUnread() {
  if (nextUnreadArticle()) {
    selectArticle();
    return 1;
  }
  leaveList = 1;
  return 0;
}

// Handles the keys that page, search or leave, returning 1 when key was one of them and 0 to let
// readArticle try its own. Clearing reading alone goes back to the article list; Esc also sets
// leaveList and so goes on to the group list.
int ArticlePickBox::handlePagerKey(int key, int &reading) {
  switch (key) {
  case KB_PGDN:
    if (hasArticle())
      pager.pageDown();
    return 1;
  case 'b':
  case KB_PGUP:
    if (hasArticle())
      pager.pageUp();
    return 1;
  case KB_ENTER:
  case KB_DOWN:
    if (hasArticle())
      pager.down();
    return 1;
  case KB_UP:
    if (hasArticle())
      pager.up();
    return 1;
  case KB_HOME:
    if (hasArticle())
      pager.first();
    return 1;
  case 'v':
    // Showing or hiding headers changes which rows exist, so the article restarts at its first
    // row, where the line index is rebuilt. The switch survives a change of article, since open
    // doesn't clear it.
    pager.showAllHeaders = !pager.showAllHeaders;
    if (hasArticle())
      pager.first();
    return 1;
  case 's':
    saveToFile(1);
    return 1;
  case 'V':
    if (hasArticle())
      showParts(pager);
    return 1;
  case 'w':
    saveToFile(0);
    return 1;
  case 'g':
    searchText(0);
    return 1;
  case 'G':
    searchText(1);
    return 1;
  case '/':
    if (searchForwardRegExp(0))
      selectArticle();
    return 1;
  case ';':
    if (searchForwardRegExp(1))
      selectArticle();
    return 1;
  case '?':
    if (searchBackwardRegExp(0))
      selectArticle();
    return 1;
  case ':':
    if (searchBackwardRegExp(1))
      selectArticle();
    return 1;
  case '!':
    runShell();
    return 1;
  case '=':
  case 'q':
    reading = 0;
    return 1;
  case KB_ESC:
    leaveList = 1;
    reading = 0;
    return 1;
  default:
    return 0;
  }
}

int ArticlePickBox::readArticle() {
  MessageLine hints;
  hints.showMsg("~Space~-Next page  ~n~-Next article  ~K~-Kill thread",
                "~=~-Article list  ~Esc~-Group list");
  pager.show();
  selectArticle();
  for (int reading = 1; reading;) {
    const int key = kbread();
    if (handlePagerKey(key, reading))
      continue;
    switch (key) {
    case KB_SPACE:
      // Without an article there is nothing to page: Space goes on.
      if (pager.atEnd || !hasArticle())
        reading = openNextUnread();
      else
        pager.pageDown();
      break;
    case 'x':
      // Rotation keeps the page where it is, so redrawing is enough. Opening another message
      // clears it.
      pager.rot = pager.rot ? 0 : 13;
      if (hasArticle())
        pager.showPage();
      break;
    case 'n':
      // Marks the article even if its end was never reached; the pager itself marks it only when
      // the end line is drawn.
      markCurrent(1);
      reading = openNextUnread();
      break;
    case 'N':
      if (nextArticle())
        selectArticle();
      else
        reading = 0;
      break;
    case 'P':
      if (prevArticle())
        selectArticle();
      else
        reading = 0;
      break;
    case 'p':
      if (prevUnreadArticle())
        selectArticle();
      else
        reading = 0;
      break;
    case 'k':
    case KB_DEL:
      markCurrent(1);
      break;
    case 'u':
    case KB_INS:
      markCurrent(0);
      break;
    case 'K':
    case KB_ALT_K:
      killThread(1);
      reading = openNextUnread();
      break;
    case 'U':
    case KB_ALT_U:
      killThread(0);
      break;
    case 'o':
      if (saveToFolder())
        markCurrent(1);
      break;
    case 'r':
      mailReply(0);
      break;
    case 'R':
      mailReply(1);
      break;
    case 'f':
      postFollowup(0);
      break;
    case 'F':
      postFollowup(1);
      break;
    case 'm':
      mailForward();
      break;
    case 'C':
      cancelArticle();
      break;
    case 'S':
      supersedeArticle();
      break;
    case 'a':
    case KB_ALT_A:
      if (curGroup)
        postOriginal(*curGroup->group);
      break;
    case KB_ALT_C:
      // Answering no to the question keeps the reader on the current article.
      if (catchUp()) {
        leaveList = 1;
        reading = 0;
      }
      break;
    case KB_F1:
      showHelp();
      break;
    default:
      break;
    }
  }
  pager.hide();
  return 1;
}

int ArticlePickBox::nextArticle() { return next(); }

int ArticlePickBox::prevArticle() { return previous(); }

int ArticlePickBox::nextUnreadArticle() { return searchForward(isUnread, 0); }

int ArticlePickBox::prevUnreadArticle() { return searchBackward(isUnread, 0); }

int ArticlePickBox::nextThread() { return searchForward(isThreadFirst, 0); }

int ArticlePickBox::prevThread() { return searchBackward(isThreadFirst, 0); }

int ArticlePickBox::searchForward(int (*test)(const Article &), int testCurrent) {
  return searchFrom(test, testCurrent ? index : index + 1, 1);
}

int ArticlePickBox::searchBackward(int (*test)(const Article &), int testCurrent) {
  return searchFrom(test, testCurrent ? index : index - 1, -1);
}

// Walks from i towards either end of the list and moves the position only on a match. A start
// outside the list, such as index + 1 on the last article, ends at once with 0. Esc gives 0 as
// well, so callers can't tell it from finding nothing.
int ArticlePickBox::searchFrom(int (*test)(const Article &), int i, int step) {
  const int n = articles().count();
  int steps = 0;
  for (; step > 0 ? i < n : i >= 0; i += step, steps++) {
    if (walkInterrupted(steps))
      return 0;
    const Article *a = articleAt(i);
    if (a && test(*a)) {
      moveTo(i);
      return 1;
    }
  }
  return 0;
}

// Counts the articles after the current one up to the next thread's first. With threads starting
// at 3 and 7 and index 4, it counts 5 and 6 and returns 2; on 6 it returns 0.
int ArticlePickBox::threadCount() {
  const int n = articles().count();
  int count = 0;
  for (int i = index + 1; i < n && !isThreadFirst(*articleAt(i)); i++)
    count++;
  return count;
}

// Works from the current article onwards, so earlier articles of the thread keep their marks.
void ArticlePickBox::killThread(int read) {
  Article *a = currentArticle();
  if (!a || !curGroup)
    return;
  const int n = articles().count();
  curGroup->mark(*a, read);
  int i = index + 1;
  for (; i < n && !isThreadFirst(*articleAt(i)); i++)
    curGroup->mark(*articleAt(i), read);
  // i stands on the next thread's first article or on the count, so i - 1 is the last one marked.
  // With index 4 and the next thread at 7, the position becomes 6. Unmarking leaves the position
  // alone.
  if (read)
    moveTo(i - 1);
}

int ArticlePickBox::saveOne(int toFolder, int save, const Article &a) {
  return toFolder ? saveToFolder(threadFolderName, a) : saveToFile(threadFileName, a, save);
}

// Saves from the current article to the thread's end, marking each one only after it was saved. A
// failed save stops the walk with that article unmarked, and the position ends on the last one
// saved. If the first save fails nothing moves.
void ArticlePickBox::saveThreadFrom(int toFolder, int save) {
  Article *a = currentArticle();
  if (!a || !saveOne(toFolder, save, *a))
    return;
  const int n = articles().count();
  int i = index;
  for (;;) {
    if (curGroup)
      curGroup->mark(*a, 1);
    if (++i >= n)
      break;
    a = articleAt(i);
    if (isThreadFirst(*a) || !saveOne(toFolder, save, *a))
      break;
  }
  moveTo(i - 1);
}

void ArticlePickBox::saveThread(int save) {
  CenterForm form(60, 3);
  form.show();
  form.gotoxy(2, 2);
  form << (save ? "Save" : "Write") << " thread to: ";
  form.getToRightEdge(threadFileName, 79);
  if (!form.ask(0) || !threadFileName[0])
    return;
  saveThreadFrom(0, save);
}

void ArticlePickBox::saveThreadToFolder() {
  CenterForm form(40, 3);
  form.show();
  form.gotoxy(2, 2);
  form << "Save thread to folder: ";
  form.getToRightEdge(threadFolderName, 12);
  if (!form.ask(0) || !threadFolderName[0])
    return;
  saveThreadFrom(1, 0);
}

// Returns 1 once the question is answered yes, even with no group to mark, and the callers then
// leave the list.
int ArticlePickBox::catchUp() {
  if (!askYesNo("Mark all articles as read?"))
    return 0;
  if (!curGroup)
    return 1;
  const int n = articles().count();
  for (int i = 0; i < n; i++)
    curGroup->mark(*articleAt(i), 1);
  curGroup->catchUp();
  return 1;
}

// The list search of the searching screens replaces these two; until then
// a search finds nothing and shows nothing.
int ArticlePickBox::searchForwardRegExp(int again) { return articleListSearch(*this, 1, again); }

int ArticlePickBox::searchBackwardRegExp(int again) { return articleListSearch(*this, 0, again); }

void ArticlePickBox::searchText(int again) { pager.search(again); }
