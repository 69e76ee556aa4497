// Fetching mail: an mbox spool (locked as delivery agents lock it) or a
// Maildir, into the inbox; the spool is emptied only after the inbox is
// synced, and the inbox's Message-IDs keep a second delivery out.
#include "sync/sync.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "import/importer.h"
#include "import/soup.h"
#include "platform/process.h"

namespace {

bool isDir(const std::string &p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The dot-lock SPOOL.lock: made with O_EXCL; one older than five minutes
// was left by a crashed program and is taken over. Waits up to a minute.
// In a spool directory the user may not write to (/var/mail is the mail
// group's), the lock is made by the system's set-group-id dotlockfile, as
// mail readers do.
class DotLock {
public:
  ~DotLock() {
    if (!held_)
      return;
    if (helper_) {
      const char *argv[] = {DOTLOCKFILE, "-u", path_.c_str(), nullptr};
      runProcess(argv, nullptr, 1);
    } else {
      ::unlink(path_.c_str());
    }
  }
  int take(const std::string &spool, std::string &problem) {
    path_ = spool + ".lock";
    for (int tries = 0; tries < 60; ++tries) {
      int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
      if (fd >= 0) {
        ::close(fd);
        held_ = true;
        return 1;
      }
      if (errno == EACCES && ::access(DOTLOCKFILE, X_OK) == 0) {
        const char *argv[] = {DOTLOCKFILE, "-l", "-r", "60", path_.c_str(), nullptr};
        if (runProcess(argv, nullptr, 1) == 0) {
          held_ = helper_ = true;
          return 1;
        }
        problem = "dotlockfile could not lock " + path_;
        return 0;
      }
      if (errno != EEXIST) {
        problem = "cannot make " + path_ + ": " + std::strerror(errno);
        return 0;
      }
      struct stat st;
      if (::stat(path_.c_str(), &st) == 0 && st.st_mtime + 300 < std::time(nullptr))
        ::unlink(path_.c_str());
      else
        ::sleep(1);
    }
    problem = path_ + " is held by another program";
    return 0;
  }

private:
  static constexpr const char *DOTLOCKFILE = "/usr/bin/dotlockfile";
  std::string path_;
  bool held_ = false;
  bool helper_ = false;
};

int fetchMbox(const std::string &spool, Importer &importer, SyncLog &log, FetchCounts &counts) {
  // No spool yet (nothing was ever delivered): nothing to lock either, and
  // dotlockfile refuses to lock a mailbox that does not exist.
  struct stat found;
  if (::lstat(spool.c_str(), &found) != 0 && errno == ENOENT)
    return 1;
  std::string problem;
  DotLock dot;
  if (!dot.take(spool, problem)) {
    log.say(problem + "; the mail stays in " + spool);
    return 0;
  }
  int fd = ::open(spool.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    if (errno == ENOENT)
      return 1;
    log.say("cannot open " + spool + ": " + std::strerror(errno));
    return 0;
  }
  struct flock lk;
  std::memset(&lk, 0, sizeof lk);
  lk.l_type = F_WRLCK;
  lk.l_whence = SEEK_SET;
  int locked = -1;
  for (int tries = 0; tries < 60 && (locked = ::fcntl(fd, F_SETLK, &lk)) != 0; ++tries)
    ::sleep(1);
  struct stat st;
  if (locked != 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    log.say(spool + (locked != 0 ? " is locked by another program" : " is not a plain file") +
            "; the mail stays there");
    ::close(fd);
    return 0;
  }
  if (st.st_size == 0) {
    ::close(fd);
    return 1;
  }
  size_t size = size_t(st.st_size);
  void *map = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
  if (map == MAP_FAILED) {
    log.say("cannot read " + spool + ": " + std::strerror(errno));
    ::close(fd);
    return 0;
  }
  const char *data = static_cast<const char *>(map);
  SoupSplit split = splitMessages('m', data, size);
  unsigned long before = importer.summary().mail;
  int ok = 1;
  if (split.damaged) {
    log.say(spool + ": " + split.problem + " at byte " + std::to_string(split.damageOffset) +
            "; nothing is taken from it");
    ok = 0;
  } else {
    ok = importer.deliverMessages(spool, split.messages.size(), [&](size_t i) {
      return messageText('m', data, split.messages[i]);
    });
  }
  ::munmap(map, size);
  // The inbox is synced and in place: now the spool may be emptied.
  if (ok && (::ftruncate(fd, 0) != 0 || ::fsync(fd) != 0)) {
    log.say("cannot empty " + spool + ": " + std::strerror(errno) +
            " (its mail is in the inbox; a later run does not deliver it twice)");
    ok = 0;
  }
  counts.mails += importer.summary().mail - before;
  ::close(fd); // drops the fcntl lock
  return ok;
}

int fetchMaildir(const std::string &dir, Importer &importer, SyncLog &log, FetchCounts &counts) {
  std::vector<std::string> files;
  for (const char *sub : {"/new", "/cur"}) {
    std::string d = dir + sub;
    if (DIR *h = ::opendir(d.c_str())) {
      while (struct dirent *e = ::readdir(h))
        if (e->d_name[0] != '.')
          files.push_back(d + "/" + e->d_name);
      ::closedir(h);
    }
  }
  if (files.empty())
    return 1;
  std::vector<std::string> texts;
  std::vector<std::string> taken;
  for (const std::string &f : files) {
    int fd = ::open(f.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
      continue; // moved by another reader meanwhile
    std::string text;
    char buf[65536];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0)
      text.append(buf, size_t(n));
    ::close(fd);
    if (n < 0)
      continue;
    makeFileable(text);
    texts.push_back(std::move(text));
    taken.push_back(f);
  }
  unsigned long before = importer.summary().mail;
  if (!importer.deliverMessages(dir, texts.size(), [&](size_t i) { return texts[i]; }))
    return 0;
  counts.mails += importer.summary().mail - before;
  int ok = 1;
  for (const std::string &f : taken)
    if (::unlink(f.c_str()) != 0 && errno != ENOENT) {
      log.say("cannot remove " + f + ": " + std::strerror(errno));
      ok = 0;
    }
  return ok;
}

} // namespace

std::string defaultSpool(const std::string &setting) {
  if (!setting.empty())
    return setting;
  struct passwd *pw = ::getpwuid(::getuid());
  if (!pw || !pw->pw_name)
    return "";
  std::string path = std::string("/var/mail/") + pw->pw_name;
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? path : "";
}

int fetchMail(const std::string &spool, Importer &importer, SyncLog &log, FetchCounts &counts) {
  bool maildir = (!spool.empty() && spool.back() == '/') ||
                 (isDir(spool + "/cur") && isDir(spool + "/new"));
  int ok = maildir ? fetchMaildir(spool, importer, log, counts)
                   : fetchMbox(spool, importer, log, counts);
  if (!ok)
    log.failed = true;
  return ok;
}
