// List: a doubly linked list of Objects, circular through a sentinel node
// whose member is NOOBJECT; ListIterator walks it and can insert and remove.
//
// Invariants: sentinel.next is the first node and sentinel.prev the last; in
// an empty list both are the sentinel itself. Following next links from the
// sentinel visits count() nodes and returns to it. Every member holds one
// reference from each node it sits in.
#pragma once

#include "classlib/collect.h"

struct ListNode {
  ListNode *next;
  ListNode *prev;
  Object *obj;
};

class List : public Collection {
public:
  List();
  ~List() override;
  List(const List &) = delete;
  List &operator=(const List &) = delete;

  int isA(const RunTimeClass &c) const override;
  const RunTimeClass &runTimeClass() const override;
  void add(Object &obj) override; // at the tail
  void remove(Object &obj) override; // from the head
  int count() const override;
  CollectionIterator *newIterator() const override;
  Object &findMember(const Object &obj) const override;

  void addAtHead(Object &obj);
  void addAtTail(Object &obj);
  // Take out the first (removeFromHead) or last (removeFromTail) member that
  // matches obj; nothing changes when none does.
  void removeFromHead(Object &obj);
  void removeFromTail(Object &obj);

  static const RunTimeClass aRunTimeClass;

private:
  friend class ListIterator;
  void linkBefore(ListNode *at, Object &obj);
  void unlink(ListNode *node);

  ListNode sentinel;
  int itemCount;
};

// Valid across insertions anywhere and removal of other nodes; its own node is
// removed safely only through remove().
class ListIterator : public CollectionIterator {
public:
  // On the last member when fromLast is non-zero, else on the first.
  explicit ListIterator(List &l, int fromLast = 0);

  Object &current() const override;
  // The chain is circular: forward from the last member is the sentinel
  // (NOOBJECT), and forward again is the first member.
  Object &operator--() override;
  Object &operator++() override;
  Object &first() override;
  Object &last() override;
  int more() const override;

  // Return the member at the old position, then move.
  Object &operator++(int);
  Object &operator--(int);
  // Links obj in before the current node, which stays current; at the end
  // this appends at the tail.
  void insert(Object &obj);
  // Takes out the current member and moves to the node after it; nothing at
  // the end.
  void remove();

private:
  List &list;
  ListNode *node; // the sentinel means beyond the ends
};
