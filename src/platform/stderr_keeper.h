// Keeps what the program writes to its error output while the full screen
// is up (where it would be overwritten or vanish with the alternate screen)
// and writes it out once the user's screen is back.
#pragma once

#include <cstdio>

class StderrKeeper {
 public:
  StderrKeeper() = default;
  StderrKeeper(const StderrKeeper &) = delete;
  StderrKeeper &operator=(const StderrKeeper &) = delete;
  ~StderrKeeper();

  // From now on file descriptor 2 writes into a temporary file. When no
  // temporary file can be made, the error output is left alone.
  void keep();
  // Gives descriptor 2 back and copies what was kept to it.
  void release();

 private:
  int savedFd_ = -1;
  FILE *kept_ = nullptr;
};
