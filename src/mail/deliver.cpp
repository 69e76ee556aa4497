// The folder lock and the delivery of new mail under it.
#include "mail/deliver.h"

#include "mail/copymsg.h"
#include "mail/fileio.h"
#include "mail/msgfile.h"

#include <cassert>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <set>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The folders this process has locked: a second lock on one of them would
// wait for ever, since flock locks of two descriptors exclude each other
// even in one process.
std::set<std::string> &lockedHere() {
  static std::set<std::string> paths;
  return paths;
}

std::string directoryOf(const std::string &path) {
  std::size_t slash = path.rfind('/');
  // "mail/INBOX" gives "mail", "/INBOX" gives "/" and a bare "INBOX" gives ".".
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

std::string baseNameOf(const std::string &path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

FolderLockWait lockWait;

} // namespace

void setFolderLockWait(const FolderLockWait &wait) { lockWait = wait; }

std::string besideFolder(const std::string &folderPath, const char *suffix) {
  return directoryOf(folderPath) + "/." + baseNameOf(folderPath) + suffix;
}

std::string folderLockPath(const std::string &folderPath) {
  return besideFolder(folderPath, ".lock");
}

FolderLock::FolderLock(const std::string &folderPath) : path_(folderPath) {
  assert(!lockedHere().count(path_) && "a folder locked twice by one process");
  const std::string lockPath = folderLockPath(folderPath);
  // Close-on-exec keeps the descriptor out of programs started meanwhile: an inherited copy would
  // hold the lock after this process closed its own.
  int fd = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0)
    return;
  // The first try does not wait, so begin and end are called only when another holder is in the
  // way.
  int r = flock(fd, LOCK_EX | LOCK_NB);
  if (r != 0 && errno == EWOULDBLOCK) {
    if (lockWait.begin)
      lockWait.begin(folderPath);
    while ((r = flock(fd, LOCK_EX)) != 0 && errno == EINTR) {
    }
    // end may change errno, which the caller reads when held() is false.
    const int saved = errno;
    if (lockWait.end)
      lockWait.end();
    errno = saved;
  }
  if (r != 0) {
    int saved = errno;
    close(fd);
    errno = saved;
    return;
  }
  // Set only once the lock is held: held() tests it, and the destructor leaves lockedHere alone
  // while it is negative.
  fd_ = fd;
  lockedHere().insert(path_);
}

FolderLock::~FolderLock() {
  if (fd_ < 0)
    return;
  lockedHere().erase(path_);
  close(fd_); // releases the lock
}

namespace {

// Copies the first keep bytes of in (all of them when keep is LONG_MAX) to
// out; 1 when every byte that was there was copied.
int copyStart(std::FILE *in, std::FILE *out, long keep) {
  char buf[65536];
  while (keep > 0) {
    std::size_t want = keep < static_cast<long>(sizeof buf) ? static_cast<std::size_t>(keep)
                                                             : sizeof buf;
    std::size_t n = std::fread(buf, 1, want, in);
    // Nothing read means the end of the file or an error; ferror below tells them apart.
    if (n == 0)
      break;
    if (!fileio::write(out, buf, n))
      return 0;
    keep -= static_cast<long>(n);
  }
  return !std::ferror(in);
}

} // namespace

// The new folder is built in full beside the old one and takes its place in a single rename, so a
// failure before that costs only the temporary file. lock is a local, so it is held until the
// function returns, past the rename.
int deliverToFolder(const std::string &path, const std::function<int(std::string &text)> &next,
                    char status, Delivery &result) {
  result = Delivery();
  const std::string dir = directoryOf(path);
  FolderLock lock(path);
  if (!lock.held()) {
    result.error = "cannot lock " + path + ": " + std::strerror(errno);
    return 0;
  }
  // Nothing to deliver (every message was there already): the folder is not
  // copied at all.
  std::string text;
  // This first message is kept in text, and the loop below starts with it.
  if (!next(text))
    return 1;
  // In the folder's own directory, since a rename cannot cross file systems.
  std::string temp = besideFolder(path, ".XXXXXX");
  int fd = mkstemp(&temp[0]);
  std::FILE *out = fd >= 0 ? fdopen(fd, "wb") : nullptr;
  if (!out) {
    result.error = "cannot create a temporary file in " + dir + ": " + std::strerror(errno);
    if (fd >= 0) {
      close(fd);
      unlink(temp.c_str());
    }
    return 0;
  }

  bool ok = true;
  bool cutTail = false;
  if (std::FILE *in = std::fopen(path.c_str(), "rb")) {
    struct stat st;
    long keep = LONG_MAX;
    if (fstat(fileno(in), &st) == 0) {
      // mkstemp creates the file as 0600; an existing folder passes on its own mode.
      fchmod(fd, st.st_mode & 07777);
      int cutShort = 0;
      long end = st.st_size > 0 ? wholeMessagesEnd(in, static_cast<long>(st.st_size), 0, cutShort)
                                : 0;
      if (cutShort) {
        // With 1000 bytes whose last whole message ends at 900, only the first 900 are copied.
        keep = end;
        cutTail = true;
      }
    }
    ok = std::fseek(in, 0, SEEK_SET) == 0 && copyStart(in, out, keep);
    // A folder that does not exist yet is simply new. With another error going on would replace
    // the old messages by the new ones alone.
    std::fclose(in);
  } else if (errno != ENOENT) {
    ok = false;
  }

  unsigned long delivered = 0;
  // next runs after each copy: with two messages it is asked twice here, and the second answer of
  // 0 ends the loop.
  for (bool more = true; ok && more; more = next(text) != 0) {
    // The stream reads text's own buffer, so it is closed before next refills the string. An empty
    // text fails the whole delivery, as copyMessage refuses a length of 0.
    std::FILE *in = fmemopen(&text[0], text.size(), "rb");
    ok = in && copyMessage(out, in, static_cast<long>(text.size()), status);
    if (in)
      std::fclose(in);
    if (ok)
      ++delivered;
  }
  // Closing also syncs, so the data is on disk before the rename makes it the folder. It runs
  // after a failure too, to release the stream.
  if (!fileio::close(out))
    ok = false;
  if (ok)
    ok = fileio::rename(temp.c_str(), path.c_str());
  if (!ok)
    unlink(temp.c_str());
  if (!ok) {
    result.error = "cannot write " + path;
    return 0;
  }
  // Filled in only after the rename, so a failed delivery reports 0 messages.
  result.delivered = delivered;
  result.cutShortLeftOut = cutTail;
  return 1;
}
