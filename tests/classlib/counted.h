// A test element that counts its live instances, to check who deletes what.
#pragma once

struct Counted {
  static int alive;
  static int destroyed;
  static void reset() { alive = destroyed = 0; }

  explicit Counted(int i = 0) : id(i) { alive++; }
  virtual ~Counted() {
    alive--;
    destroyed++;
  }

  int id;
};

inline int Counted::alive = 0;
inline int Counted::destroyed = 0;
