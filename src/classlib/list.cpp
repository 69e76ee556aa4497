// List and ListIterator.
#include "classlib/list.h"

// Keeps counted references to objects in a ring of nodes closed by a sentinel, so linking and
// unlinking need no special case for an empty list or an end. Additions go through linkBefore and
// single removals through unlink, which keep links, itemCount and reference counts in step; the
// iterator edits the list through the same two.
const RunTimeClass List::aRunTimeClass{};

List::List() : sentinel{&sentinel, &sentinel, &NOOBJECT}, itemCount(0) {}

List::~List() {
  ListNode *n = sentinel.next;
  while (n != &sentinel) {
    ListNode *next = n->next;
    decRef(*n->obj);
    delete n;
    n = next;
  }
}

int List::isA(const RunTimeClass &c) const { return &c == &aRunTimeClass; }

const RunTimeClass &List::runTimeClass() const { return aRunTimeClass; }

void List::linkBefore(ListNode *at, Object &obj) {
  incRef(obj);
  itemCount++;
  // Built while at->prev still names the old neighbour. With at the sentinel the node becomes the
  // last, with at the first node it becomes the new first.
  ListNode *n = new ListNode{at, at->prev, &obj};
  at->prev->next = n;
  at->prev = n;
}

void List::unlink(ListNode *node) {
  node->prev->next = node->next;
  node->next->prev = node->prev;
  Object *obj = node->obj;
  delete node;
  itemCount--;
  // Comes last because it may delete the object; by then the node is gone and the ring is whole
  // again.
  decRef(*obj);
}

void List::add(Object &obj) { addAtTail(obj); }

void List::addAtHead(Object &obj) { linkBefore(sentinel.next, obj); }

void List::addAtTail(Object &obj) { linkBefore(&sentinel, obj); }

void List::remove(Object &obj) { removeFromHead(obj); }

void List::removeFromHead(Object &obj) {
  for (ListNode *n = sentinel.next; n != &sentinel; n = n->next) {
    if (isMatch(*n->obj, obj)) {
      // This frees n, and may delete obj too when obj is the member itself, so neither is used
      // afterwards.
      unlink(n);
      return;
    }
  }
}

void List::removeFromTail(Object &obj) {
  for (ListNode *n = sentinel.prev; n != &sentinel; n = n->prev) {
    if (isMatch(*n->obj, obj)) {
      unlink(n);
      return;
    }
  }
}

int List::count() const { return itemCount; }

CollectionIterator *List::newIterator() const {
  return new ListIterator(const_cast<List &>(*this), 0);
}

Object &List::findMember(const Object &obj) const {
  for (const ListNode *n = sentinel.next; n != &sentinel; n = n->next)
    if (isMatch(*n->obj, obj))
      return *n->obj;
  return NOOBJECT;
}

ListIterator::ListIterator(List &l, int fromLast)
    : list(l), node(fromLast ? l.sentinel.prev : l.sentinel.next) {}

Object &ListIterator::current() const { return *node->obj; }

Object &ListIterator::operator--() {
  node = node->prev;
  return *node->obj;
}

Object &ListIterator::operator++() {
  node = node->next;
  return *node->obj;
}

Object &ListIterator::operator++(int) {
  Object &old = *node->obj;
  node = node->next;
  return old;
}

Object &ListIterator::operator--(int) {
  Object &old = *node->obj;
  node = node->prev;
  return old;
}

Object &ListIterator::first() {
  node = list.sentinel.next;
  return *node->obj;
}

Object &ListIterator::last() {
  node = list.sentinel.prev;
  return *node->obj;
}

int ListIterator::more() const { return node != &list.sentinel; }

void ListIterator::insert(Object &obj) { list.linkBefore(node, obj); }

void ListIterator::remove() {
  if (node == &list.sentinel)
    return;
  // Read before unlink frees the node; after the last member it is the sentinel, so more() then
  // gives 0.
  ListNode *next = node->next;
  list.unlink(node);
  node = next;
}
