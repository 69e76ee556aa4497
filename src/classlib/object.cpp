// Object's default operations, ErrorObject and NOOBJECT.
#include "classlib/object.h"

#include "initorder.h"

Object::~Object() = default;

// One value for all objects means that equal objects hash alike, even where a subclass overrides
// only isEqual.
unsigned int Object::hashValue() const { return 0; }

int Object::isEqual(const Object &other) const { return &other == this; }

Object &Object::firstThat(int (*test)(const Object &, void *), void *arg) const {
  if (test(*this, arg) != 0)
    return const_cast<Object &>(*this);
  return NOOBJECT;
}

void Object::forEach(void (*action)(Object &, void *), void *arg) { action(*this, arg); }

const char *Object::format(char *buf) const {
  buf[0] = '\0';
  return buf;
}

const RunTimeClass ErrorObject::aRunTimeClass{};

// Compares addresses, since a RunTimeClass holds no data to tell two tags apart.
int ErrorObject::isA(const RunTimeClass &c) const { return &c == &aRunTimeClass; }

const RunTimeClass &ErrorObject::runTimeClass() const { return aRunTimeClass; }

// The priority constructs it before static objects without one, in whatever source file, so their
// constructors can already use it.
ErrorObject NOOBJECT __attribute__((init_priority(PELK_INIT_NOOBJECT)));
