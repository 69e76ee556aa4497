// File and line helpers used by every subsystem.
#include "core/misc.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/mman.h>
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

namespace {

// The open flags of an fopen mode; -1 for a mode that is not one.
int openFlags(const char *mode) {
  int flags;
  switch (mode[0]) {
  case 'r':
    flags = 0;
    break;
  case 'w':
    flags = O_CREAT | O_TRUNC;
    break;
  case 'a':
    flags = O_CREAT | O_APPEND;
    break;
  default:
    return -1;
  }
  const bool update = std::strchr(mode, '+') != nullptr;
  return flags | O_CLOEXEC | (update ? O_RDWR : mode[0] == 'r' ? O_RDONLY : O_WRONLY);
}

// The permission bits of the file at path into bits; false when it does
// not exist.
bool modeOf(const char *path, mode_t &bits) {
  struct stat st;
  if (!path || stat(path, &st) != 0)
    return false;
  bits = st.st_mode & 07777;
  return true;
}

// The bits of USER_FILE_MODE that the umask lets through.
mode_t newFileMode() {
  mode_t mask = umask(0);
  umask(mask);
  return USER_FILE_MODE & ~mask;
}

} // namespace

std::FILE *openUserFile(const char *path, const char *mode) {
  int flags = openFlags(mode);
  if (flags < 0) {
    errno = EINVAL;
    return nullptr;
  }
  int fd = open(path, flags, USER_FILE_MODE);
  if (fd < 0)
    return nullptr;
  std::FILE *f = fdopen(fd, mode);
  if (!f)
    close(fd);
  return f;
}

// A failed fchmod or chmod below leaves the file with the mode it was made
// with; the save itself goes on.

std::FILE *openReplacement(const char *path, const char *mode, const char *original) {
  std::FILE *f = openUserFile(path, mode);
  if (!f)
    return nullptr;
  mode_t bits;
  if (!modeOf(original, bits))
    bits = newFileMode();
  fchmod(fileno(f), bits);
  return f;
}

void keepMode(int fd, const char *original) {
  mode_t bits;
  if (modeOf(original, bits))
    fchmod(fd, bits);
}

void keepMode(const char *path, const char *original) {
  mode_t bits;
  if (modeOf(original, bits))
    chmod(path, bits);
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
    // Most names come spelt as the caller spells them: equal bytes spare
    // the two locale look-ups.
    if (line[i] != name[i] && std::tolower(static_cast<unsigned char>(line[i])) !=
                                  std::tolower(static_cast<unsigned char>(name[i])))
      return 0;
  }
  return line[len] == ':' && (line[len + 1] == ' ' || line[len + 1] == '\t');
}

std::uint64_t hashBytes(std::string_view text) {
  std::uint64_t h = 1469598103934665603ull;
  for (unsigned char c : text)
    h = (h ^ c) * 1099511628211ull;
  return h;
}

std::uint32_t quickHash(const char *text, std::size_t length) {
  std::uint64_t h = 0x9E3779B97F4A7C15ull ^ length;
  while (length >= 8) {
    std::uint64_t w;
    std::memcpy(&w, text, 8);
    h = (h ^ w) * 0xFF51AFD7ED558CCDull;
    h ^= h >> 32;
    text += 8;
    length -= 8;
  }
  std::uint64_t w = 0;
  if (length > 0) // an empty text may have no address
    std::memcpy(&w, text, length);
  h = (h ^ w) * 0xC4CEB9FE1A85EC53ull;
  h ^= h >> 29;
  return static_cast<std::uint32_t>(h ^ (h >> 32));
}

bool readWholeFile(const std::string &path, std::string &text) {
  std::FILE *f = std::fopen(path.c_str(), "rb");
  if (!f)
    return false;
  text.clear();
  char buf[65536];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
    text.append(buf, n);
  bool ok = !std::ferror(f);
  std::fclose(f);
  return ok;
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

MappedFile::~MappedFile() {
  if (data_ && size_ > 0)
    munmap(const_cast<char *>(data_), size_);
}

int MappedFile::open(const std::string &path, bool noFollow) {
  const int fd =
      ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | (noFollow ? O_NOFOLLOW : 0));
  if (fd < 0)
    return 0;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return 0;
  }
  size_ = static_cast<std::size_t>(st.st_size);
  if (size_ > 0) {
    void *p = mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd, 0);
    if (p == MAP_FAILED) {
      close(fd);
      size_ = 0;
      return 0;
    }
    data_ = static_cast<const char *>(p);
  } else {
    data_ = "";
  }
  close(fd);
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
