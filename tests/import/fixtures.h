// Small helpers for the importer's tests: a scratch directory that removes
// itself, and whole-file reads and writes.
#pragma once

#include "core/misc.h"

#include <dirent.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

// Gives tests a scratch directory and file access that reports no errors: a file that cannot be
// opened reads as empty and a missing directory lists as empty, so a test that must tell the
// difference asks fileExists. TempDir lists itself through listDirectory and removes its tree when
// it goes out of scope.
inline void writeTextFile(const std::string &path, const std::string &data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << data;
}

inline std::string readTextFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline bool fileExists(const std::string &path) {
  struct stat st;
  // Follows links, so a dangling one counts as missing.
  return ::stat(path.c_str(), &st) == 0;
}

inline std::vector<std::string> listDirectory(const std::string &path) {
  std::vector<std::string> names;
  if (DIR *d = ::opendir(path.c_str())) {
    while (struct dirent *e = ::readdir(d)) {
      std::string n = e->d_name;
      if (n != "." && n != "..")
        names.push_back(n);
    }
    ::closedir(d);
  }
  // readdir promises no order; sorting lets tests compare whole lists.
  std::sort(names.begin(), names.end());
  return names;
}

class TempDir {
public:
  TempDir() {
    const char *tmp = std::getenv("TMPDIR");
    std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/pelk-import-test.XXXXXX";
    // mkdtemp writes the final name over the X's, so it needs a writable, terminated copy.
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back('\0');
    if (::mkdtemp(buf.data()))
      path_ = buf.data();
  }
  ~TempDir() {
    // Empty when mkdtemp failed: nothing to remove.
    if (!path_.empty())
      removeTree(path_);
  }
  // A copy would delete the directory while the other still uses it.
  TempDir(const TempDir &) = delete;
  TempDir &operator=(const TempDir &) = delete;
  const std::string &path() const { return path_; }
  std::vector<std::string> names() const { return listDirectory(path_); }

private:
  std::string path_;
};
