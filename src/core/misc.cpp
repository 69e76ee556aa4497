// File and line helpers used by every subsystem.
#include "core/misc.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

char *makeFilePath(char *dst, std::size_t size, const char *dir, const char *name) {
  std::size_t dirLen = std::strlen(dir);
  std::size_t nameLen = std::strlen(name);
  if (size == 0)
    return nullptr;
  if (dirLen + 1 + nameLen + 1 > size) {
    dst[0] = '\0';
    return nullptr;
  }
  std::memcpy(dst, dir, dirLen);
  dst[dirLen] = '/';
  std::memcpy(dst + dirLen + 1, name, nameLen);
  dst[dirLen + 1 + nameLen] = '\0';
  return dst;
}

void reportLongPath(const char *dir, const char *name) {
  std::fprintf(stderr, "Path too long: %s/%s\n", dir, name);
}

char *xmakeFilePath(char *dst, std::size_t size, const char *dir, const char *name) {
  if (makeFilePath(dst, size, dir, name))
    return dst;
  reportLongPath(dir, name);
  std::exit(1);
}

char *fixPath(char *path) {
  for (char *p = path; *p; ++p)
    if (*p == '/')
      *p = '\\';
  return path;
}

char *trimNewLine(char *s) {
  if (char *nl = std::strchr(s, '\n'))
    *nl = '\0';
  return s;
}

// Appends one physical line (up to and including its newline) to line.
// Returns 0 when nothing could be read.
static int readPhysicalLine(std::FILE *f, std::string &line) {
  int got = 0;
  int c;
  flockfile(f);
  while ((c = getc_unlocked(f)) != EOF) {
    got = 1;
    line.push_back(static_cast<char>(c));
    if (c == '\n')
      break;
  }
  funlockfile(f);
  return got;
}

int readLogicalLine(std::FILE *f, std::string &line) {
  line.clear();
  int readAny = 0;
  for (std::size_t start = 0; readPhysicalLine(f, line); start = line.size()) {
    readAny = 1;
    // Only the physical line just read can end in the pair: an empty line
    // after a joined one that ends in a backslash is not a continuation.
    std::size_t n = line.size();
    if (n >= start + 2 && line[n - 2] == '\\' && line[n - 1] == '\n') {
      line.resize(n - 2);
      continue;
    }
    break;
  }
  return readAny;
}

char *getLine(std::FILE *f) {
  std::string line;
  if (!readLogicalLine(f, line))
    return nullptr;
  char *result = new char[line.size() + 1];
  std::memcpy(result, line.data(), line.size());
  result[line.size()] = '\0';
  return result;
}

int isHeader(const char *line, const char *name, unsigned long len) {
  for (unsigned long i = 0; i < len; ++i) {
    if (line[i] == '\0' || name[i] == '\0')
      return 0;
    if (std::tolower(static_cast<unsigned char>(line[i])) !=
        std::tolower(static_cast<unsigned char>(name[i])))
      return 0;
  }
  return line[len] == ':' && (line[len + 1] == ' ' || line[len + 1] == '\t');
}

char *copyText(const char *s) {
  if (!s)
    return nullptr;
  std::size_t n = std::strlen(s) + 1;
  char *copy = new char[n];
  std::memcpy(copy, s, n);
  return copy;
}

void replaceText(char *&var, const char *s) {
  char *copy = copyText(s);
  delete[] var;
  var = copy;
}

int setConfig(const char *key, const char *name, char *&value, char *&tokens) {
  if (strcasecmp(key, name) != 0)
    return 0;
  char *rest = strtok_r(nullptr, "\n", &tokens);
  if (!rest)
    return 0;
  replaceText(value, rest);
  return 1;
}

void removeTree(const std::string &path) {
  struct stat st;
  if (path.empty() || lstat(path.c_str(), &st) != 0)
    return;
  if (!S_ISDIR(st.st_mode)) {
    unlink(path.c_str());
    return;
  }
  // The names are read first: removing entries while the directory is read
  // may make readdir skip some.
  std::vector<std::string> names;
  if (DIR *d = opendir(path.c_str())) {
    while (dirent *e = readdir(d))
      if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
        names.push_back(e->d_name);
    closedir(d);
  }
  for (const std::string &n : names)
    removeTree(path + "/" + n);
  rmdir(path.c_str());
}
