// Permission bits of the files a test looks at, and a umask set for the
// length of one test (the creation modes are checked under a umask that
// lets every bit of the mode through).
#pragma once

#include <string>
#include <sys/stat.h>

namespace filemodes {

// The permission bits of the file at path, -1 when there is none.
inline int modeOf(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
}

// Sets the umask for its lifetime.
class Umask {
public:
  explicit Umask(mode_t mask) : old_(umask(mask)) {}
  ~Umask() { umask(old_); }
  Umask(const Umask &) = delete;
  Umask &operator=(const Umask &) = delete;

private:
  mode_t old_;
};

} // namespace filemodes
