// The group list and readNews.
#include "news/grppick.h"

#include "classlib/array.h"
#include "classlib/linklist.h"
#include "classlib/list.h"
#include "compose/post.h"
#include "compose/replist.h"
#include "compose/shell.h"
#include "core/settings.h"
#include "mail/folder.h"
#include "mail/mailscr.h"
#include "news/artpick.h"
#include "news/artref.h"
#include "news/search.h"
#include "newsdb/article.h"
#include "newsdb/group.h"
#include "newsdb/news.h"
#include "platform/screentext.h"
#include "newsdb/thread.h"
#include "state/newsuser.h"
#include "state/usrgroup.h"
#include "ui/askyesno.h"
#include "ui/form.h"
#include "ui/help.h"
#include "ui/keyboard.h"
#include "ui/miscio.h"
#include "ui/msgline.h"

#include <strings.h>

#include <cassert>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <unordered_map>

// Shows the subscribed newsgroups as a pick list, counts their unread articles and runs the key
// loop from which groups are read, caught up, searched, subscribed and unsubscribed. Each list
// line is a UserGroupRef to an entry of user.groups, so the entry holds the state and the line can
// go without it. Reading a group threads its articles, flags and lists them, and hands that list
// to an ArticlePickBox. The cursor is an iterator with a matching index and row; code that inserts
// or removes lines keeps these and the scroll bar range in step. Commands that act on a group
// first put it in curGroup.
const RunTimeClass GroupRef::aRunTimeClass{};

char groupSearch[80] = "";

namespace {

// The casts are unchecked, so member must be a UserGroupRef. Callers rule out NOOBJECT first, by
// testing more() or comparing with it.
UserGroup &groupOf(Object &member) { return *static_cast<UserGroupRef &>(member).userGroup; }

} // namespace

GroupRef::~GroupRef() = default;

int GroupRef::isA(const RunTimeClass &c) const { return &c == &aRunTimeClass; }

const RunTimeClass &GroupRef::runTimeClass() const { return aRunTimeClass; }

int GroupRef::isEqual(const Object &o) const {
  return strcasecmp(group->name, static_cast<const GroupRef &>(o).group->name) == 0;
}

const char *GroupRef::format(char *buf) const {
  // 34 columns is two fewer than the 36-column picker that subscribe opens for these references.
  std::snprintf(buf, FORMAT_BUFFER_SIZE, "%s", fitColumns(group->name, 34).c_str());
  return buf;
}

int compareGroupName(const Object &a, const Object &b) {
  return strcasecmp(static_cast<const GroupRef &>(a).group->name,
                    static_cast<const GroupRef &>(b).group->name);
}

int hasUnread(const UserGroup &g) { return g.unreadCount != 0; }

// The form edits groupSearch in place, so the pattern stays there for the repeat keys. The 79
// characters leave room for the terminating NUL. A cancelled form or an empty pattern gives 0.
int askGroupSearch() {
  CenterForm form(60, 3);
  form.show();
  form.gotoxy(2, 2);
  form << "Search for: ";
  form.getToRightEdge(groupSearch, 79);
  return form.ask(0) && groupSearch[0];
}

// Returns the subscribed newsrc entry for group, placed before the entry of position's group, or
// at the end when position is null or exhausted. A group that already has an entry is copied from
// it instead of being started afresh from the Group.
UserGroup *addToNewsrc(const Group &group, CollectionIterator *position) {
  UserGroups &groups = user.groups;
  UserGroup *entry;
  Object &old = groups.findByName(group.name);
  if (&old != &NOOBJECT) {
    entry = new UserGroup(static_cast<UserGroup &>(old));
    // Exactly that entry: removal by value would take the first one whose
    // name matches ignoring case, which may be another group.
    ListIterator it(groups);
    while (it.more() && &it.current() != &old)
      ++it;
    it.remove();
  } else {
    entry = new UserGroup(group);
  }
  entry->subscribed = 1;

  if (position && position->more()) {
    const char *before = groupOf(position->current()).name();
    // The newsrc also holds unsubscribed groups that the list leaves out, so the place is found by
    // name and not by the list index.
    ListIterator it(groups);
    while (it.more() && std::strcmp(static_cast<UserGroup &>(it.current()).name(), before) != 0)
      ++it;
    // Not found, the iterator is at the end, where insert appends.
    it.insert(*entry);
  } else {
    groups.add(*entry);
  }
  return entry;
}

// groups must be a List: subscribe and unsubscribe cast the cursor to ListIterator without a
// check.
GroupPickBox::GroupPickBox(Collection &groups)
    : PickBox(rootWindow, 1, 1, GROUP_LIST_WIDTH, rootWindow.height() - 2 - statusLineRows(),
              groups) {
  setOption(FOLLOW_HEIGHT, 1);
  char text[80];
  // The padded "Unread" makes the title exactly width() characters: 10 for " Newsgroup", width() -
  // 11 for the field and 1 for the last blank. At a width of 40 that is 10 + 29 + 1.
  std::snprintf(text, sizeof text, " Newsgroup%*s ", width() - 11, "Unread");
  setTitle(text);
}

GroupPickBox::~GroupPickBox() = default;

UserGroup *GroupPickBox::currentGroup() const {
  Object &o = iterator->current();
  return &o == &NOOBJECT ? nullptr : &groupOf(o);
}

// Builds a fresh iterator and steps it index times, so a search can walk without moving the real
// cursor. The caller must delete it or hand it to select.
CollectionIterator *GroupPickBox::cursorCopy() const {
  CollectionIterator *it = collection.newIterator();
  for (int i = 0; i < index && it->more(); i++)
    ++*it;
  return it;
}

// Must follow each change in the number of lines. An empty list gives a highest value of -1.
void GroupPickBox::resetRange() {
  scrollBars[SCROLL_BAR_1].lowest = 0;
  scrollBars[SCROLL_BAR_1].highest = collection.count() - 1;
}

int GroupPickBox::ask() {
  MessageLine hints;
  hints.showMsg("~Space~-Read  ~Enter~-Read all  ~Alt-M~-Mail  ~Alt-F~-Folders  ~Alt-R~-Replies",
                "~Esc~-Exit");
  show();
  first();
  for (;;) {
    const int key = kbread();
    switch (key) {
    case KB_ENTER:
      readGroup(1);
      break;
    case KB_SPACE:
      readNextGroup();
      break;
    case KB_TAB:
    case KB_ALT_N:
      nextUnreadGroup();
      break;
    case KB_SHIFT_TAB:
    case KB_ALT_P:
      prevUnreadGroup();
      break;
    case '/':
      searchForward(0);
      break;
    case ';':
      searchForward(1);
      break;
    case '?':
      searchBackward(0);
      break;
    case ':':
      searchBackward(1);
      break;
    case KB_INS:
    case KB_ALT_S:
      subscribe();
      break;
    case KB_DEL:
    case KB_ALT_U:
      unsubscribe();
      break;
    case KB_ALT_C:
      catchUpGroup();
      break;
    case KB_ALT_A:
      if (UserGroup *g = currentGroup()) {
        curGroup = g;
        postOriginal(*g->group);
      }
      break;
    case KB_ALT_M:
      readMail();
      break;
    case KB_ALT_F:
      listFolders();
      break;
    case KB_ALT_R:
      listReplies();
      break;
    case '!':
      runShell();
      break;
    case KB_F1:
      showHelp();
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

// On a group with nothing unread the cursor first moves on to one that has some. That search
// leaves the cursor in place when it finds none, hence the second test of unreadCount.
void GroupPickBox::readNextGroup() {
  UserGroup *g = currentGroup();
  if (!g)
    return;
  curGroup = g;
  if (g->unreadCount == 0) {
    nextUnreadGroup();
    g = currentGroup();
    curGroup = g;
    if (g->unreadCount == 0)
      return;
  }
  readGroup(0);
  nextUnreadGroup();
}

void GroupPickBox::catchUpGroup() {
  UserGroup *g = currentGroup();
  if (!g)
    return;
  curGroup = g;
  if (g->unreadCount == 0 || !askYesNo("Mark all articles as read?"))
    return;
  g->catchUp();
  // Drawn before the move, because nextUnreadGroup redraws nothing when no further group has
  // unread articles.
  showPage();
  nextUnreadGroup();
}

// Lists the whole group with all 1, otherwise its unread articles, and recounts unreadCount from
// the articles actually found.
void GroupPickBox::readGroup(int all) {
  UserGroup *g = currentGroup();
  if (!g)
    return;
  curGroup = g;
  {
    // Declared before the list and the box, so it is destroyed after them: the references in the
    // list point at articles the threads own.
    Threads threads;
    threads.createByReferences(*g->group);
    // The old unread count sizes the array, so it must be read before the reset below.
    Array list(all ? threads.articleCount : g->unreadCount);
    g->unreadCount = 0;
    for (Thread *t = threads.first(); t; t = t->next) {
      int firstInThread = 1;
      int firstSubject = 1;
      for (SubjectThread *s = t->first(); s; s = s->next) {
        int seenInSubject = 0;
        for (Article *a = s->first(); a; a = a->next) {
          const int read = g->read(*a);
          if (!all && read)
            continue;
          // The flags choose the subject column of the line. With everything listed, a thread of
          // two articles on subject A and then two on B shows as "A", ".", ">B", ">.". A skipped
          // article does not use up firstInThread, so when the first article is read and skipped,
          // the next one listed gets threadFirst.
          a->threadFlags = static_cast<std::uint8_t>((firstInThread ? Article::threadFirst : 0) |
                                                     (firstSubject ? Article::firstSubject : 0) |
                                                     (seenInSubject ? Article::sameSubject : 0));
          firstInThread = 0;
          seenInSubject = 1;
          list.add(*new ArticleRef(*a));
          if (read) {
            a->status = 'R';
          } else {
            a->status = ' ';
            g->unreadCount++;
          }
        }
        firstSubject = 0;
      }
    }
    if (list.count() > 0) {
      ArticlePickBox box(list);
      box.ask();
    }
    // The article records go with the threads: nothing may point at one.
    curArticle = nullptr;
  }
  showPage();
}

void GroupPickBox::subscribe() {
  // UserGroups::subscribed for every active group, from one walk of the
  // newsrc list (the first entry of a name counts, as there).
  std::unordered_map<std::string_view, int> subscribedByName;
  ListIterator entries(user.groups);
  for (Object *o = &entries.first(); entries.more(); o = &++entries) {
    const UserGroup &g = static_cast<UserGroup &>(*o);
    // emplace ignores a name already present, which keeps the first entry: for one name with
    // subscribed 1 and then 0, the 1 stands. The keys point into the entries' own names, so the
    // newsrc list must not change while the map is in use.
    subscribedByName.emplace(g.name(), g.subscribed);
  }
  Array candidates(0);
  for (LinkedListIteratorT<Group> it(news.activeGroups); it.more(); ++it) {
    auto found = subscribedByName.find(it.current()->name);
    // Groups with no newsrc entry are offered along with those unsubscribed earlier.
    if (found == subscribedByName.end() || !found->second)
      candidates.add(*new GroupRef(*it.current()));
  }
  if (candidates.count() == 0)
    return;
  candidates.sort(compareGroupName);

  const int w = rootWindow.width();
  PickBox picker(rootWindow, w - 37, 1, 36, rootWindow.height() - 2 - statusLineRows(), candidates);
  picker.setOption(FOLLOW_RIGHT | FOLLOW_HEIGHT, 1);
  picker.setTitle(" Subscribe to newsgroup ");
  Object &picked = picker.ask();
  if (&picked == &NOOBJECT)
    return;

  // Passing the cursor gives the newsrc entry the same neighbour as the new line gets in the list
  // below.
  UserGroup *entry = addToNewsrc(*static_cast<GroupRef &>(picked).group, iterator);
  UserGroupRef *ref = new UserGroupRef(*entry);
  curGroup = entry;
  entry->countUnread();
  if (iterator->more()) {
    // The new line goes in above the cursor's group, which keeps the
    // cursor: it moves down a line with it (the page scrolls instead when
    // the cursor is on the last line).
    static_cast<ListIterator *>(iterator)->insert(*ref);
    index++;
    if (row < height() - 1)
      row++;
    resetRange();
    assert(invariantsHold());
    showPage();
    return;
  }
  // Reached when the cursor is on no group, as in an empty list: the new line goes to the end and
  // becomes the current one.
  collection.add(*ref);
  resetRange();
  last();
}

// Removes the line but keeps the entry in user.groups, marked unsubscribed, where addToNewsrc
// finds it if the user subscribes again.
void GroupPickBox::unsubscribe() {
  UserGroup *g = currentGroup();
  if (!g)
    return;
  curGroup = g;
  g->subscribed = 0;
  // Worked out before the removal changes the count. With 5 groups, removing index 4 leaves 3 as
  // the highest, so the cursor must move to the new last line; removing index 2 lets the next
  // group take over that index.
  const int wasLast = index == collection.count() - 1;
  static_cast<ListIterator *>(iterator)->remove();
  resetRange();
  if (wasLast) {
    last();
    return;
  }
  assert(invariantsHold());
  showPage();
}

void GroupPickBox::nextUnreadGroup() {
  if (searchForward(hasUnread, 0))
    showPage();
}

void GroupPickBox::prevUnreadGroup() {
  if (searchBackward(hasUnread, 0))
    showPage();
}

// Walks a copy of the cursor with i counting along, so select receives an iterator and index that
// agree. At the end of the list, or when Esc stops the walk, the copy is deleted and the cursor
// stays.
int GroupPickBox::searchForward(int (*test)(const UserGroup &), int testCurrent) {
  CollectionIterator *it = cursorCopy();
  int i = index;
  if (!testCurrent) {
    ++*it;
    i++;
  }
  for (int steps = 0;; steps++, ++*it, i++) {
    if (!it->more() || walkInterrupted(steps)) {
      delete it;
      return 0;
    }
    if (test(groupOf(it->current()))) {
      select(it, i);
      return 1;
    }
  }
}

// The mirror of searchForward: stepping back from the first group makes more() false, which ends
// the walk.
int GroupPickBox::searchBackward(int (*test)(const UserGroup &), int testCurrent) {
  CollectionIterator *it = cursorCopy();
  int i = index;
  if (!testCurrent) {
    --*it;
    i--;
  }
  for (int steps = 0;; steps++, --*it, i--) {
    if (!it->more() || walkInterrupted(steps)) {
      delete it;
      return 0;
    }
    if (test(groupOf(it->current()))) {
      select(it, i);
      return 1;
    }
  }
}

// A repeat starts beside the cursor, or it would find the same group again; a newly typed pattern
// tries the cursor's group first. A repeat with no pattern yet asks for one.
void GroupPickBox::searchForward(int again) {
  if (again && groupSearch[0]) {
    searchGroups(1, 0);
    return;
  }
  if (askGroupSearch())
    searchGroups(1, 1);
}

void GroupPickBox::searchBackward(int again) {
  if (again && groupSearch[0]) {
    searchGroups(0, 0);
    return;
  }
  if (askGroupSearch())
    searchGroups(0, 1);
}

// The regular-expression matcher of the searching screens compiles
// groupSearch (always ignoring case) and walks the list with it here;
// until it is built no group matches.
void GroupPickBox::searchGroups(int forward, int fromCursor) {
  if (searchGroupNames(*this, forward, fromCursor))
    showPage();
}

void readNews() {
  // Declared before the box that shows it, so the list outlives the box.
  List groups;
  {
    // The inner block takes the loading window away before the group list opens.
    NormalWindow loading(rootWindow, -1, -1, 40, 3, Border::singleLine);
    loading.borderSlot = ATTR_FORM_BORDER;
    loading.titleSlot = ATTR_FORM_TITLE;
    loading.setTitle(" Loading ");
    loading.attribute = loading.attributeTable[ATTR_FORM_TEXT];
    loading.show();
    ListIterator it(user.groups);
    for (; it.more(); ++it) {
      UserGroup &g = static_cast<UserGroup &>(it.current());
      if (!g.subscribed)
        continue;
      // A name too long for the row is cut there: the window would scroll.
      loading.gotoxy(2, 2);
      loading.printf("%.*s", loading.width() - 2, g.name());
      // Wipes what a longer name before this one left on the row.
      loading.clreol();
      g.countUnread();
      groups.add(*new UserGroupRef(g));
    }
  }
  GroupPickBox box(groups);
  box.ask();
}
