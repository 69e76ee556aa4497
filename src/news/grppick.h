// The group list, the reader's home screen for news: one line per
// subscribed group with its unread count, from which groups are read,
// subscribed, unsubscribed and caught up; and readNews, which builds the
// list and runs it.
#pragma once

#include "classlib/object.h"
#include "ui/pickbox.h"

class CollectionIterator;
class Group;
class UserGroup;

// The subscription picker's element: one group of the active file, which
// it does not own.
class GroupRef : public Object {
public:
  explicit GroupRef(Group &g) : group(&g) {}
  ~GroupRef() override;

  int isA(const RunTimeClass &c) const override;
  const RunTimeClass &runTimeClass() const override;
  // The two groups' names are equal ignoring case.
  int isEqual(const Object &o) const override;
  // The name cut or padded to 34 characters.
  const char *format(char *buf) const override;

  Group *group;

  static const RunTimeClass aRunTimeClass;
};

// Two GroupRefs by name, ignoring case (for Array::sort).
int compareGroupName(const Object &a, const Object &b);

// The group has unread articles.
int hasUnread(const UserGroup &g);

// The last group search pattern, kept for the whole run; empty at start.
extern char groupSearch[80];

// The pattern form: a centred 60 by 3 form with "Search for: " and a field
// over groupSearch. 1 when it was confirmed with a pattern that is not empty.
int askGroupSearch();

// Subscribes user.groups to group: an entry it had from an earlier
// subscription is replaced by a subscribed copy (its read marks carry
// over), else a new entry is made. The entry goes into user.groups just
// before the group that position stands on in the displayed list of
// UserGroupRefs (by exact name), or at the end when position stands on
// none. Returns the new entry, which user.groups owns.
UserGroup *addToNewsrc(const Group &group, CollectionIterator *position);

class GroupPickBox : public PickBox {
public:
  // The window over the left half of an 80-column screen, as high as the
  // screen; groups is a List of UserGroupRef that stays the caller's.
  explicit GroupPickBox(Collection &groups);
  ~GroupPickBox() override;

  // Runs the screen until Esc. Returns 1.
  int ask();
  // Threads the group under the cursor and shows its article list: every
  // article (all 1) or only the unread ones. The group's count is set from
  // what the threads hold, and the page redrawn.
  void readGroup(int all);
  // Picks a group of the active file that is not subscribed and subscribes
  // to it, showing it just above the cursor.
  void subscribe();
  // Unsubscribes the group under the cursor and takes it off the list.
  void unsubscribe();
  // Moves to the next (previous) group with unread articles and redraws;
  // nothing when there is none.
  void nextUnreadGroup();
  void prevUnreadGroup();
  // The group-name search: a new pattern is asked for unless again is 1 and
  // a pattern was given before.
  void searchForward(int again);
  void searchBackward(int again);
  // The cursor to the first group after (before) it that passes test; with
  // testCurrent 1 the group under the cursor is tested first. 1 when found;
  // 0 (cursor unchanged) when none passes or Esc stopped the walk.
  int searchForward(int (*test)(const UserGroup &), int testCurrent);
  int searchBackward(int (*test)(const UserGroup &), int testCurrent);

  // The group under the cursor, null on an empty list.
  UserGroup *currentGroup() const;

private:
  // Space: read the unread articles of the group under the cursor (or of
  // the next group that has any), then move on.
  void readNextGroup();
  // Alt+C.
  void catchUpGroup();
  // A new iterator standing where the cursor stands.
  CollectionIterator *cursorCopy() const;
  // Scroll bar 1 over the list's new count.
  void resetRange();
  // The group search itself, once the pattern is known.
  void searchGroups(int forward, int fromCursor);
};

// Builds the list of subscribed groups of user.groups (recounting each
// one's unread articles under a "Loading" window) and runs the group list.
void readNews();
