// LinkedListT<T>: an intrusive singly linked list of objects that it owns.
// T carries the link as a public member `T *next`, written by add(). The list
// gives an element up through its Dispose policy: by default it deletes it;
// a list of objects that own nothing and live in an Arena keeps them.
#pragma once

#include <type_traits>

template <class T> struct DeleteElement {
  void operator()(T *e) const { delete e; }
};

// For objects that are never destroyed one by one (their arena goes).
template <class T> struct KeepElement {
  void operator()(T *) const {}
};

template <class T> class LinkedListIteratorT;

template <class T, class Dispose = DeleteElement<T>> class LinkedListT {
public:
  LinkedListT() = default;
  ~LinkedListT() { clear(); }

  LinkedListT(const LinkedListT &) = delete;
  LinkedListT &operator=(const LinkedListT &) = delete;

  // Appends e, which the list then owns; e's own next link is cleared.
  void add(T *e) {
    e->next = nullptr;
    if (head == nullptr)
      head = e;
    else
      tail->next = e;
    tail = e;
  }

  // Gives up every element, first to last; the list is then empty.
  void clear() {
    T *e = head;
    head = nullptr;
    if constexpr (std::is_same_v<Dispose, KeepElement<T>>)
      return; // nothing to visit
    while (e != nullptr) {
      T *next = e->next;
      Dispose()(e);
      e = next;
    }
  }

  int count() const {
    int n = 0;
    for (T *e = head; e != nullptr; e = e->next)
      n++;
    return n;
  }

  int isEmpty() const { return head == nullptr; }

protected:
  friend class LinkedListIteratorT<T>;
  T *head = nullptr;
  T *tail = nullptr; // meaningful only when head is not null
};

template <class T> class LinkedListIteratorT {
public:
  template <class Dispose>
  explicit LinkedListIteratorT(LinkedListT<T, Dispose> &l) : head(l.head), cur(l.head) {}

  T *first() { return cur = head; }
  int more() const { return cur != nullptr; }
  T *current() const { return cur; }
  T *operator++() { return cur = cur == nullptr ? nullptr : cur->next; }
  T *operator++(int) {
    T *old = cur;
    ++*this;
    return old;
  }

private:
  T *const &head; // the list's own head, so that first() sees later adds
  T *cur;         // null past the end
};
