// Diverting the error output to a temporary file while the screen is up.
#include "platform/stderr_keeper.h"

#include <unistd.h>

#include <string>

#include "platform/escape.h"

namespace {

void writeAll(const std::string &text) {
  for (size_t done = 0; done < text.size();) {
    ssize_t w = write(2, text.data() + done, text.size() - done);
    if (w <= 0) return;
    done += static_cast<size_t>(w);
  }
}

}  // namespace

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
  // back from the start, then empty it for the next time. What was kept may
  // quote texts from outside (a Message-ID, a group name): it goes out with
  // its control characters escaped, a line at a time, so that no UTF-8
  // sequence is cut at the end of a read.
  int fd = fileno(kept_);
  char buffer[4096];
  std::string pending;
  off_t at = 0;
  for (;;) {
    ssize_t n = pread(fd, buffer, sizeof buffer, at);
    if (n <= 0) break;
    at += n;
    pending.append(buffer, static_cast<size_t>(n));
    size_t end = pending.rfind('\n');
    if (end == std::string::npos && pending.size() < 65536) continue;
    size_t whole = end == std::string::npos ? pending.size() : end + 1;
    writeAll(escapeControls(std::string_view(pending).substr(0, whole), true));
    pending.erase(0, whole);
  }
  writeAll(escapeControls(pending, true));
  if (ftruncate(fd, 0) == 0) lseek(fd, 0, SEEK_SET);
}

StderrKeeper::~StderrKeeper() {
  release();
  if (kept_) std::fclose(kept_);
}
