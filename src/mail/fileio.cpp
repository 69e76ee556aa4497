// Checked file output with a countdown failure hook.
#include "mail/fileio.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace fileio {

namespace {

long countdown = 0; // operations until the injected failure; 0: none
bool failing = false;

// True when this operation is to fail. Once the countdown has reached its
// operation, every later one fails too, as on a disk that has filled up.
bool injectedFailure() {
  if (failing)
    return true;
  if (countdown == 0)
    return false;
  if (--countdown > 0)
    return false;
  failing = true;
  errno = ENOSPC;
  return true;
}

} // namespace

void failAt(long n) {
  countdown = n > 0 ? n : 0;
  failing = false;
}

bool failureHappened() { return failing; }

int write(std::FILE *f, const void *p, std::size_t n) {
  if (n == 0)
    return 1;
  if (injectedFailure())
    return 0;
  return std::fwrite(p, 1, n, f) == n ? 1 : 0;
}

int writeAt(int fd, const void *p, std::size_t n, long offset) {
  if (n == 0)
    return 1;
  if (injectedFailure())
    return 0;
  const char *bytes = static_cast<const char *>(p);
  while (n > 0) {
    ssize_t put = pwrite(fd, bytes, n, offset);
    if (put < 0 && errno == EINTR)
      continue;
    if (put <= 0)
      return 0;
    bytes += put;
    n -= static_cast<std::size_t>(put);
    offset += put;
  }
  return 1;
}

int sync(std::FILE *f) {
  if (injectedFailure())
    return 0;
  if (std::fflush(f) != 0 || std::ferror(f))
    return 0;
  return fsync(fileno(f)) == 0 || errno == EINVAL ? 1 : 0;
}

int close(std::FILE *f) {
  int ok = sync(f);
  if (std::fclose(f) != 0)
    ok = 0;
  return ok;
}

int rename(const char *from, const char *to) {
  if (injectedFailure())
    return 0;
  if (std::rename(from, to) != 0)
    return 0;
  std::string dir = to;
  std::size_t slash = dir.rfind('/');
  dir = slash == std::string::npos ? "." : slash == 0 ? "/" : dir.substr(0, slash);
  int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd >= 0) {
    fsync(fd); // the rename has happened; a failing directory sync changes nothing
    ::close(fd);
  }
  return 1;
}

} // namespace fileio
