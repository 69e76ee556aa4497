// The files of the user's home that belong to the run: the home lock, the
// path check of start-up and the removal of stale temporary files.
#include "core/homefiles.h"

#include "core/misc.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <initializer_list>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

const char HOME_LOCK_NAME[] = "lock";

namespace {

// The names that the program joins to each directory of the home in path
// buffers (the files that are only named when they are saved among them):
// with a home too long for any of them a save would fail at the end of the
// run, so start-up checks them all.
const char *const PELK_NAMES[] = {
    "aliases", "config",  "newsrc",      "newsrc.old",  "readart", "readtmp",     "letter",
    "article", "message", "message.tmp", "dead.letter", ".unpack", HOME_LOCK_NAME};
const char *const MAIL_NAMES[] = {"INBOX"};
const char *const REPLY_NAMES[] = {"mail",          "news",          "MAIL.MSG",    "NEWS.MSG",
                                   "REPLIES",       ".pack",         ".mail.tmp",   ".news.tmp",
                                   ".MAIL.MSG.tmp", ".NEWS.MSG.tmp", ".REPLIES.tmp"};

template <std::size_t N> int namesFit(const char *dir, const char *const (&names)[N]) {
  char path[PATH_BUFFER_SIZE];
  for (const char *name : names) {
    if (!makeFilePath(path, dir, name)) {
      reportLongPath(dir, name);
      return 0;
    }
  }
  return 1;
}

} // namespace

int checkHomePaths(const User &u) {
  return namesFit(u.pelkDir, PELK_NAMES) && namesFit(u.mailDir, MAIL_NAMES) &&
         namesFit(u.replyDir, REPLY_NAMES);
}

// ---- The home lock

namespace {

// The process id written in the lock file open at fd; 0 when it holds
// none (yet).
long lockHolder(int fd) {
  char text[32];
  ssize_t n = pread(fd, text, sizeof text - 1, 0);
  if (n <= 0)
    return 0;
  text[n] = '\0';
  char *end = nullptr;
  long pid = std::strtol(text, &end, 10);
  return end != text && pid > 0 ? pid : 0;
}

// The holder writes its id right after it took the lock: a second session
// that comes in between waits for it a little.
long waitForHolder(int fd) {
  for (int tries = 0; tries < 100; tries++) {
    if (long pid = lockHolder(fd))
      return pid;
    usleep(10000);
  }
  return 0;
}

bool sameFile(int fd, const char *path) {
  struct stat open, named;
  return fstat(fd, &open) == 0 && stat(path, &named) == 0 && open.st_dev == named.st_dev &&
         open.st_ino == named.st_ino;
}

} // namespace

int HomeLock::take(const char *pelkDir) {
  release();
  char path[PATH_BUFFER_SIZE];
  if (!makeFilePath(path, pelkDir, HOME_LOCK_NAME)) {
    reportLongPath(pelkDir, HOME_LOCK_NAME);
    return 0;
  }
  // A holder that ends removes the file before it lets the lock go; a lock
  // taken on the file it removed would be no lock at all, so the lock
  // counts only on the file that still has the name.
  for (;;) {
    int fd = open(path, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, USER_FILE_MODE);
    if (fd < 0) {
      std::fprintf(stderr, "Cannot lock %s: %s\n", path, std::strerror(errno));
      return 1;
    }
    struct flock whole = {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    if (fcntl(fd, F_OFD_SETLK, &whole) != 0) {
      const int error = errno;
      if (error == EAGAIN || error == EACCES) {
        long holder = waitForHolder(fd);
        close(fd);
        if (holder)
          std::fprintf(stderr, "Pelk is already running for this home (process %ld)\n", holder);
        else
          std::fputs("Pelk is already running for this home\n", stderr);
        return 0;
      }
      close(fd);
      std::fprintf(stderr, "Cannot lock %s: %s\n", path, std::strerror(error));
      return 1;
    }
    if (!sameFile(fd, path)) {
      close(fd);
      continue;
    }
    char pid[32];
    int n = std::snprintf(pid, sizeof pid, "%ld\n", static_cast<long>(getpid()));
    if (ftruncate(fd, 0) != 0 || pwrite(fd, pid, static_cast<std::size_t>(n), 0) != n) {
      // The lock holds all the same; a second session cannot name us.
    }
    fd_ = fd;
    owner_ = static_cast<long>(getpid());
    path_ = path;
    return 1;
  }
}

void HomeLock::release() {
  if (fd_ < 0)
    return;
  if (static_cast<long>(getpid()) == owner_)
    unlink(path_.c_str());
  close(fd_);
  fd_ = -1;
  path_.clear();
}

// ---- Stale temporary files

namespace {

// The six characters that mkstemp puts in place of its XXXXXX.
bool isMkstempSuffix(const std::string &s) {
  if (s.size() != 6)
    return false;
  for (char c : s)
    if (!std::isalnum(static_cast<unsigned char>(c)))
      return false;
  return true;
}

bool isOneOf(const std::string &name, std::initializer_list<const char *> names) {
  for (const char *n : names)
    if (name == n)
      return true;
  return false;
}

bool isRegularFile(const std::string &path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// ".NAME.XXXXXX", the copy that a folder's rewrite (or a delivery) writes
// beside the folder NAME, into name; "" for other names.
std::string copiedFolder(const std::string &file) {
  if (file.size() < 9 || file[0] != '.' || file[file.size() - 7] != '.' ||
      !isMkstempSuffix(file.substr(file.size() - 6)))
    return std::string();
  std::string folder = file.substr(1, file.size() - 8);
  return folder[0] == '.' ? std::string() : folder;
}

// The temporary files of the pelk directory: the new newsrc, the
// compositions' copies (the code page copy and the finished header), the
// new tree of the read-article store and of its pruned copy. "readtmp"
// itself is left to the store, which finishes or removes it.
bool isPelkTemporary(const std::string &name) {
  if (isOneOf(name, {"newsrc.tmp", "message.tmp", "letter.tmp", "article.tmp"}))
    return true;
  for (const char *store : {"readart.dir.", "readtmp.dir."}) {
    std::size_t n = std::strlen(store);
    if (name.compare(0, n, store) == 0 && isMkstempSuffix(name.substr(n)))
      return true;
  }
  return false;
}

// The hidden copies of the mail directory: the rewrite of a folder that is
// there, or a delivery to the inbox (which may be the first).
bool isMailTemporary(const std::string &dir, const std::string &name) {
  std::string folder = copiedFolder(name);
  return !folder.empty() && (folder == "INBOX" || isRegularFile(dir + "/" + folder));
}

// The hidden copy that a save of a message part over a file of the news
// directory writes beside it.
bool isNewsTemporary(const std::string &dir, const std::string &name) {
  std::string saved = copiedFolder(name);
  return !saved.empty() && isRegularFile(dir + "/" + saved);
}

// The new copies of the reply files, and the rewrite of a working file by
// the reply list.
bool isReplyTemporary(const std::string &name) {
  if (isOneOf(name, {".mail.tmp", ".news.tmp", ".MAIL.MSG.tmp", ".NEWS.MSG.tmp", ".REPLIES.tmp"}))
    return true;
  return isOneOf(copiedFolder(name), {"mail", "news"});
}

// Whether a process other than this one has the file open: a write lease
// can be had only on a file that nobody else has open. Where leases are
// not to be had (some file systems), the age of the file has to do.
bool openElsewhere(int fd) {
  if (fcntl(fd, F_SETLEASE, F_WRLCK) == 0) {
    fcntl(fd, F_SETLEASE, F_UNLCK);
    return false;
  }
  return errno == EAGAIN || errno == EBUSY;
}

// Removes the file at path when it is a regular file last changed before
// start that no other process has open.
void removeIfStale(const std::string &path, std::time_t start) {
  int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0)
    return;
  struct stat st;
  const bool stale =
      fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_mtime < start && !openElsewhere(fd);
  if (stale)
    unlink(path.c_str());
  close(fd);
}

// Removes the staging directory name of dir (an unpack's or a pack's) with
// what is in it when it was made before start. Only this program uses
// them, and only one runs per home.
void removeStaleStaging(const char *dir, const char *name, std::time_t start) {
  if (!dir)
    return;
  const std::string path = std::string(dir) + "/" + name;
  struct stat st;
  if (lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_mtime < start)
    removeTree(path);
}

template <class Test> void removeStaleIn(const char *dir, std::time_t start, Test isTemporary) {
  if (!dir)
    return;
  DIR *d = opendir(dir);
  if (!d)
    return;
  std::vector<std::string> stale;
  while (struct dirent *e = readdir(d))
    if (isTemporary(std::string(e->d_name)))
      stale.push_back(e->d_name);
  closedir(d);
  for (const std::string &name : stale)
    removeIfStale(std::string(dir) + "/" + name, start);
}

} // namespace

void removeStaleFiles(const User &u, std::time_t start) {
  removeStaleIn(u.pelkDir, start, isPelkTemporary);
  const std::string mail = u.mailDir ? u.mailDir : "";
  removeStaleIn(u.mailDir, start,
                [&mail](const std::string &name) { return isMailTemporary(mail, name); });
  const std::string saved = u.newsDir ? u.newsDir : "";
  removeStaleIn(u.newsDir, start,
                [&saved](const std::string &name) { return isNewsTemporary(saved, name); });
  removeStaleIn(u.replyDir, start, isReplyTemporary);
  removeStaleStaging(u.pelkDir, ".unpack", start);
  removeStaleStaging(u.replyDir, ".pack", start);
}
