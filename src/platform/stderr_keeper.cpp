// Diverting the error output to a temporary file while the screen is up.
#include "platform/stderr_keeper.h"

#include <unistd.h>

void StderrKeeper::keep() {
  if (savedFd_ >= 0) return;
  if (!kept_) kept_ = std::tmpfile();
  if (!kept_) return;
  std::fflush(stderr);
  savedFd_ = dup(2);
  if (savedFd_ < 0) return;
  if (dup2(fileno(kept_), 2) < 0) {
    close(savedFd_);
    savedFd_ = -1;
  }
}

void StderrKeeper::release() {
  if (savedFd_ < 0) return;
  std::fflush(stderr);
  dup2(savedFd_, 2);
  close(savedFd_);
  savedFd_ = -1;
  // The file's offset is shared with the descriptor stderr used: read it
  // back from the start, then empty it for the next time.
  int fd = fileno(kept_);
  char buffer[4096];
  off_t at = 0;
  for (;;) {
    ssize_t n = pread(fd, buffer, sizeof buffer, at);
    if (n <= 0) break;
    at += n;
    for (ssize_t done = 0; done < n;) {
      ssize_t w = write(2, buffer + done, static_cast<size_t>(n - done));
      if (w <= 0) break;
      done += w;
    }
  }
  if (ftruncate(fd, 0) == 0) lseek(fd, 0, SEEK_SET);
}

StderrKeeper::~StderrKeeper() {
  release();
  if (kept_) std::fclose(kept_);
}
