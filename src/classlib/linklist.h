// LinkedListT<T>: an intrusive singly linked list of heap objects that owns its
// elements. T carries the link as a public member `T *next`, written by add().
#pragma once

template <class T> class LinkedListIteratorT;

template <class T> class LinkedListT {
public:
  LinkedListT() = default;
  ~LinkedListT() {
    T *e = head;
    while (e != nullptr) {
      T *next = e->next;
      delete e;
      e = next;
    }
  }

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
  explicit LinkedListIteratorT(LinkedListT<T> &l) : list(l), cur(l.head) {}

  T *first() { return cur = list.head; }
  int more() const { return cur != nullptr; }
  T *current() const { return cur; }
  T *operator++() { return cur = cur == nullptr ? nullptr : cur->next; }
  T *operator++(int) {
    T *old = cur;
    ++*this;
    return old;
  }

private:
  LinkedListT<T> &list;
  T *cur; // null past the end
};
