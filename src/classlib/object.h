// Object: the root of the reference-counted polymorphic classes, with the
// run-time class tag and the sentinel NOOBJECT that stands for "no object".
#pragma once

class Collection;

// An empty tag: a class is identified by the address of its one static
// instance `aRunTimeClass`.
class RunTimeClass {};

// The size of the buffer Object::format writes a display line into.
constexpr int FORMAT_BUFFER_SIZE = 4096;

class Object {
public:
  Object() = default;
  // A copy is a new object that no collection holds yet.
  Object(const Object &) : refCount(0) {}
  Object &operator=(const Object &) { return *this; }

  // The virtual operations in their slot order; subclasses append theirs.
  virtual ~Object();
  // An exact-class test: true only for the class's own aRunTimeClass.
  virtual int isA(const RunTimeClass &) const = 0;
  virtual const RunTimeClass &runTimeClass() const = 0;
  virtual unsigned int hashValue() const;
  // Identity unless a subclass compares by value.
  virtual int isEqual(const Object &) const;
  // This object when the test is non-zero, else NOOBJECT.
  virtual Object &firstThat(int (*test)(const Object &, void *), void *arg) const;
  virtual void forEach(void (*action)(Object &, void *), void *arg);
  // The display line, in a buffer of FORMAT_BUFFER_SIZE bytes (at most 79
  // characters in the 80-column layout; the lists of a wider screen make
  // longer ones): the empty string here. Returns the buffer (or a text valid
  // until the next call).
  virtual const char *format(char *buf) const;

  // Number of collections that hold this object.
  int references() const { return refCount; }

private:
  friend class Collection; // incRef and decRef
  int refCount = 0;
};

class ErrorObject : public Object {
public:
  int isA(const RunTimeClass &c) const override;
  const RunTimeClass &runTimeClass() const override;

  static const RunTimeClass aRunTimeClass;
};

// The one ErrorObject. It is never put into a collection; test for it by
// address or with Collection::isMatch(obj, NOOBJECT).
extern ErrorObject NOOBJECT;
