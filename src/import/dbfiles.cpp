// Writing the news database: group index files, article day files, the
// active file, and the lock that keeps two importers apart.
#include "import/dbfiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <string_view>
#include <thread>

#include "core/misc.h"
#include "newsdb/header.h"

namespace {

// The test countdown of failWriteAfter(); index files are written on several
// threads.
std::atomic<int> writeCountdown{0};

// Whether this write is the one the countdown makes fail.
bool countdownFails() {
  int n = writeCountdown.load();
  while (n > 0 && !writeCountdown.compare_exchange_weak(n, n - 1)) {
  }
  return n == 1;
}

// What a day file gathers before it is written.
const size_t PENDING_BYTES = size_t(256) << 10;

// One checked write of the whole of head and then body (which may be
// null); honours the test countdown.
bool writeAll(int fd, const char *head, size_t headSize, const char *body = nullptr,
              size_t bodySize = 0) {
  if (countdownFails()) {
    errno = EIO;
    return false;
  }
  struct iovec parts[2] = {{const_cast<char *>(head), headSize},
                           {const_cast<char *>(body), body ? bodySize : 0}};
  struct iovec *at = parts;
  int count = 2;
  while (count > 0) {
    if (at->iov_len == 0) {
      ++at;
      --count;
      continue;
    }
    ssize_t n = ::writev(fd, at, count);
    if (n < 0) {
      if (errno == EINTR)
        continue;
      return false;
    }
    for (size_t left = size_t(n); left > 0;) {
      size_t step = std::min(left, at->iov_len);
      at->iov_base = static_cast<char *>(at->iov_base) + step;
      at->iov_len -= step;
      left -= step;
      if (at->iov_len == 0 && left > 0) {
        ++at;
        --count;
      }
    }
  }
  return true;
}

void putWord(std::string &out, uint32_t v) {
  char b[4] = {char(v & 0xFF), char((v >> 8) & 0xFF), char((v >> 16) & 0xFF),
               char((v >> 24) & 0xFF)};
  out.append(b, 4);
}

// Appends s cut at limit bytes with each line feed made a blank.
void putClean(std::string &out, std::string_view s, size_t limit) {
  s = s.substr(0, limit);
  size_t at = out.size();
  out += s;
  if (s.find('\n') == std::string_view::npos)
    return;
  for (size_t i = at; i < out.size(); ++i)
    if (out[i] == '\n')
      out[i] = ' ';
}

std::string dirOf(const std::string &path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos)
    return ".";
  if (slash == 0)
    return "/";
  return path.substr(0, slash);
}

std::string baseOf(const std::string &path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string sysError(const std::string &what, const std::string &path) {
  return what + " " + path + ": " + std::strerror(errno);
}

char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

bool sameIgnoringCase(const std::string &a, const std::string &b) {
  if (a.size() != b.size())
    return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (lowerAscii(a[i]) != lowerAscii(b[i]))
      return false;
  return true;
}

} // namespace

void failWriteAfter(int n) { writeCountdown = n; }

int openRegularFile(const std::string &path, int flags, const char *what, std::string &error,
                    unsigned mode) {
  auto refuse = [&] {
    error = std::string(what) + " " + path + " is not a regular file; it is left alone";
    errno = EINVAL;
    return -1;
  };
  int fd = ::open(path.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, mode_t(mode));
  struct stat st;
  if (fd < 0) {
    // A symbolic link fails with ELOOP, a FIFO without a reader with ENXIO:
    // both are better told as what they are.
    int saved = errno;
    if (::lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
      return refuse();
    errno = saved;
    error = sysError(std::string("cannot open ") + what, path);
    return -1;
  }
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return refuse();
  }
  int fl = ::fcntl(fd, F_GETFL);
  if (fl >= 0)
    ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
  return fd;
}

// Subject or author texts numbered in order of first appearance, keyed by
// the cleaned text: the interning set index files are read with.
class IndexEncoder::TextNumbers {
public:
  void put(std::string &out, std::string_view raw) {
    std::string_view text = raw.substr(0, MAX_INDEX_TEXT);
    std::string clean;
    if (text.find('\n') != std::string_view::npos) {
      putClean(clean, text, MAX_INDEX_TEXT);
      text = clean;
    }
    const int known = texts_.count();
    const int n = texts_.intern(text.data(), text.size());
    if (n < known) {
      char digits[16];
      const auto end = std::to_chars(digits, digits + sizeof digits, n).ptr;
      out.append(digits, size_t(end - digits));
    } else {
      out += ' ';
      out += text;
    }
    out += '\n';
  }

private:
  HeaderSet texts_{64};
};

IndexEncoder::IndexEncoder()
    : bytes_(8, '\0'), subjects_(new TextNumbers), authors_(new TextNumbers) {}

IndexEncoder::~IndexEncoder() = default;

std::string IndexEncoder::header(uint32_t minArticleNum, uint32_t maxArticleNum) {
  std::string out;
  putWord(out, minArticleNum);
  putWord(out, maxArticleNum);
  return out;
}

void IndexEncoder::put(const IndexRecord &r) {
  std::string &out = bytes_;
  putWord(out, r.number);
  putWord(out, static_cast<uint32_t>(r.offset));
  putWord(out, r.expires);
  out += static_cast<char>(r.crossPosted);
  subjects_->put(out, r.subject);
  authors_->put(out, r.author);
  putClean(out, r.messageId, MAX_INDEX_TEXT);
  out += '\n';
  putClean(out, r.references, std::string_view::npos);
  out += '\n';
}

std::string encodeIndex(uint32_t minArticleNum, uint32_t maxArticleNum,
                        const std::vector<IndexRecord> &records) {
  IndexEncoder encoder;
  encoder.bytes().reserve(8 + records.size() * 80);
  for (const IndexRecord &r : records)
    encoder.put(r);
  std::string out = std::move(encoder.bytes());
  out.replace(0, 8, IndexEncoder::header(minArticleNum, maxArticleNum));
  return out;
}

void syncDirectory(const std::string &dir) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd < 0)
    return;
  ::fsync(fd);
  ::close(fd);
}

unsigned databaseFileMode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

namespace {

// The temporary file that will replace path: ".NAME.XXXXXX" beside it, with
// the permissions mode (mkstemp makes it private; the database is meant to
// be readable like any file the user creates). Its descriptor, or -1 with
// error set.
int makeTemporaryFor(const std::string &path, unsigned mode, std::string &temp,
                     std::string &error) {
  temp = dirOf(path) + "/." + baseOf(path) + ".XXXXXX";
  int fd = ::mkstemp(&temp[0]);
  if (fd < 0) {
    error = sysError("cannot create a temporary file for", path);
    temp.clear();
    return -1;
  }
  ::fchmod(fd, mode_t(mode));
  return fd;
}

// Whether name is one makeTemporaryFor makes.
bool temporaryName(const std::string &name) {
  return name.size() >= 9 && name[0] == '.' && name[name.size() - 7] == '.';
}

} // namespace

void removeTemporaries(const std::string &dir) {
  DIR *d = ::opendir(dir.c_str());
  if (!d)
    return;
  std::vector<std::string> names;
  while (struct dirent *e = ::readdir(d))
    if (temporaryName(e->d_name))
      names.push_back(e->d_name);
  ::closedir(d);
  for (const std::string &n : names) {
    const std::string path = dir + "/" + n;
    struct stat st;
    if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode))
      ::unlink(path.c_str());
  }
}

int writeFileAtomically(const std::string &path, const std::string &data, std::string &error) {
  std::string temp;
  int fd = makeTemporaryFor(path, databaseFileMode(), temp, error);
  if (fd < 0)
    return 0;
  bool ok = writeAll(fd, data.data(), data.size());
  if (!ok)
    error = sysError("cannot write", temp);
  if (ok && ::fsync(fd) != 0) {
    ok = false;
    error = sysError("cannot sync", temp);
  }
  if (::close(fd) != 0 && ok) {
    ok = false;
    error = sysError("cannot close", temp);
  }
  if (ok && ::rename(temp.c_str(), path.c_str()) != 0) {
    ok = false;
    error = sysError("cannot rename a temporary file to", path);
  }
  if (!ok) {
    ::unlink(temp.c_str());
    return 0;
  }
  syncDirectory(dirOf(path));
  return 1;
}

IndexFileWriter::IndexFileWriter(const std::string &path, unsigned mode)
    : path_(path), mode_(mode) {}

IndexFileWriter::~IndexFileWriter() {
  if (!temp_.empty() && !installed_)
    ::unlink(temp_.c_str());
}

int IndexFileWriter::openTemp(std::string &error) {
  if (!temp_.empty()) {
    int fd = openRegularFile(temp_, O_WRONLY, "index file", error);
    if (fd >= 0 && ::lseek(fd, 0, SEEK_END) < 0) {
      error = sysError("cannot write", temp_);
      ::close(fd);
      return -1;
    }
    return fd;
  }
  return makeTemporaryFor(path_, mode_, temp_, error);
}

bool IndexFileWriter::writePending(int fd) {
  std::string &bytes = encoder_.bytes();
  const bool ok = writeAll(fd, bytes.data(), bytes.size());
  std::string().swap(bytes); // what the file holds no longer takes memory
  return ok;
}

int IndexFileWriter::finishWriting(int fd, bool ok, std::string &error) {
  if (!ok)
    error = sysError("cannot write", temp_);
  if (::close(fd) != 0 && ok) {
    ok = false;
    error = sysError("cannot close", temp_);
  }
  return ok ? 1 : 0;
}

int IndexFileWriter::write(std::string &error) {
  if (encoder_.bytes().empty())
    return 1;
  int fd = openTemp(error);
  return fd >= 0 && finishWriting(fd, writePending(fd), error);
}

int IndexFileWriter::close(uint32_t minArticleNum, uint32_t maxArticleNum, std::string &error) {
  int fd = openTemp(error);
  if (fd < 0)
    return 0;
  const std::string header = IndexEncoder::header(minArticleNum, maxArticleNum);
  const bool ok = writePending(fd) && ::lseek(fd, 0, SEEK_SET) == 0 &&
                  writeAll(fd, header.data(), header.size());
  if (ok)
    ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
  return finishWriting(fd, ok, error);
}

int IndexFileWriter::sync(std::string &error) {
  int fd = openRegularFile(temp_, O_WRONLY, "index file", error);
  if (fd < 0)
    return 0;
  bool ok = ::fsync(fd) == 0;
  if (!ok)
    error = sysError("cannot sync", temp_);
  ::close(fd);
  return ok ? 1 : 0;
}

int IndexFileWriter::install(std::string &error) {
  if (::rename(temp_.c_str(), path_.c_str()) != 0) {
    error = sysError("cannot rename a temporary file to", path_);
    return 0;
  }
  installed_ = true;
  return 1;
}

// The thread that writes the gathered day-file bytes, in the order they
// were handed over. After a failed write it writes nothing more.
class DayFiles::Writer {
public:
  Writer() : thread_([this] { run(); }) {}
  ~Writer() {
    {
      std::lock_guard<std::mutex> hold(lock_);
      stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }
  // Queues bytes for fd, waiting while much is queued already: memory
  // stays bounded when the disk is slower than the filing.
  void write(int fd, const std::string &path, std::string &&bytes) {
    std::unique_lock<std::mutex> hold(lock_);
    changed_.wait(hold, [&] { return queuedBytes_ < MAX_QUEUED; });
    queuedBytes_ += bytes.size();
    jobs_.push_back(Job{fd, path, std::move(bytes)});
    changed_.notify_all();
  }
  // Waits for the queue to be written; the first failure, or empty.
  std::string drain() {
    std::unique_lock<std::mutex> hold(lock_);
    changed_.wait(hold, [&] { return jobs_.empty() && !busy_; });
    return error_;
  }
  bool failed() const { return failed_; }

private:
  static constexpr size_t MAX_QUEUED = size_t(1) << 20;
  struct Job {
    int fd;
    std::string path, bytes;
  };
  void run() {
    ::pthread_setname_np(::pthread_self(), "pelk-writer"); // as top and ps show it
    std::unique_lock<std::mutex> hold(lock_);
    for (;;) {
      changed_.wait(hold, [&] { return stopping_ || !jobs_.empty(); });
      if (jobs_.empty())
        return; // stopping, with nothing left
      Job job = std::move(jobs_.front());
      jobs_.pop_front();
      busy_ = true;
      hold.unlock();
      std::string error;
      if (!failed_) {
        if (!writeAll(job.fd, job.bytes.data(), job.bytes.size()))
          error = sysError("cannot write day file", job.path);
        else // started now, the final sync has little left to wait for
          ::sync_file_range(job.fd, 0, 0, SYNC_FILE_RANGE_WRITE);
      }
      hold.lock();
      busy_ = false;
      queuedBytes_ -= job.bytes.size();
      if (!error.empty() && error_.empty()) {
        error_ = error;
        failed_ = true;
      }
      changed_.notify_all();
    }
  }

  std::mutex lock_;
  std::condition_variable changed_;
  std::deque<Job> jobs_;
  size_t queuedBytes_ = 0;
  bool busy_ = false, stopping_ = false;
  std::string error_;
  std::atomic<bool> failed_{false};
  std::thread thread_; // last: it starts once the rest is made
};

DayFiles::DayFiles(const std::string &dir) : dir_(dir) {}

DayFiles::~DayFiles() {
  if (!committed_)
    rollback();
}

void DayFiles::drain() {
  if (!writer_)
    return;
  const std::string error = writer_->drain();
  if (!error.empty())
    fail(error);
}

bool DayFiles::failed() {
  if (!error_.empty())
    return true;
  if (writer_ && writer_->failed())
    drain();
  return !error_.empty();
}

const std::string &DayFiles::error() {
  failed(); // takes the writer's failure over
  return error_;
}

std::string DayFiles::pathOf(uint32_t day) const { return dir_ + "/" + std::to_string(day); }

void DayFiles::fail(const std::string &what) {
  if (error_.empty())
    error_ = what;
}

int DayFiles::openDay(uint32_t day, Day *&out) {
  auto it = days_.find(day);
  if (it != days_.end() && it->second.fd >= 0) {
    out = &it->second;
    return 1;
  }
  // Keep the number of open files small; a day closed here is synced now
  // and reopened if more articles come for it.
  size_t open = 0;
  for (auto &d : days_)
    if (d.second.fd >= 0)
      ++open;
  if (open >= 64)
    for (auto &d : days_)
      if (d.second.fd >= 0) {
        if (!closeDay(d.first, d.second))
          return 0;
        break;
      }
  std::string path = pathOf(day);
  bool known = it != days_.end();
  struct stat st;
  bool existed = ::lstat(path.c_str(), &st) == 0;
  std::string error;
  int fd = openRegularFile(path, O_WRONLY | O_CREAT | O_APPEND, "day file", error);
  if (fd < 0) {
    fail(error);
    return 0;
  }
  if (::fstat(fd, &st) != 0) {
    fail(sysError("cannot read the size of day file", path));
    ::close(fd);
    return 0;
  }
  Day &d = days_[day];
  d.fd = fd;
  d.size = st.st_size;
  if (!known)
    d.startSize = existed ? st.st_size : -1;
  out = &d;
  return 1;
}

int DayFiles::closeDay(uint32_t day, Day &d) {
  if (d.fd < 0)
    return 1;
  bool ok = flushDay(day, d) != 0;
  drain(); // the writer may still hold bytes for this descriptor
  ok = ok && !failed();
  if (ok && ::fsync(d.fd) != 0) {
    ok = false;
    fail(sysError("cannot sync day file", pathOf(day)));
  }
  if (::close(d.fd) != 0 && ok) {
    ok = false;
    fail(sysError("cannot close day file", pathOf(day)));
  }
  d.fd = -1;
  return ok ? 1 : 0;
}

int DayFiles::append(uint32_t day, std::string_view text, int32_t &offset) {
  if (failed())
    return 0;
  Day *d = nullptr;
  if (!openDay(day, d))
    return 0;
  // Offsets are signed 32-bit numbers in the index; a day file cannot grow
  // past what they can address.
  if (text.size() > 0x7FFFFFF0u || d->size + 4 + int64_t(text.size()) > 0x7FFFFFFF) {
    fail("day file " + pathOf(day) + " is full (2 GB)");
    return 0;
  }
  std::string length;
  putWord(length, static_cast<uint32_t>(text.size()));
  offset = static_cast<int32_t>(d->size);
  d->size += int64_t(length.size() + text.size());
  if (d->pending.size() + length.size() + text.size() > PENDING_BYTES && !flushDay(day, *d))
    return 0;
  if (length.size() + text.size() <= PENDING_BYTES) {
    d->pending += length;
    d->pending += text;
    return 1;
  }
  // A large text goes out at once with its length field, without a copy
  // (it may be as large as a packet may unpack to), after what is queued.
  drain();
  if (failed())
    return 0;
  if (!writeAll(d->fd, length.data(), length.size(), text.data(), text.size())) {
    fail(sysError("cannot write day file", pathOf(day)));
    return 0;
  }
  return 1;
}

int DayFiles::flushDay(uint32_t day, Day &d) {
  if (d.pending.empty())
    return 1;
  if (!writer_)
    writer_.reset(new Writer);
  writer_->write(d.fd, pathOf(day), std::move(d.pending));
  d.pending = std::string();
  d.pending.reserve(PENDING_BYTES);
  return failed() ? 0 : 1;
}

int DayFiles::commit() {
  for (auto &d : days_)
    closeDay(d.first, d.second);
  if (failed())
    return 0;
  syncDirectory(dir_);
  committed_ = true;
  return 1;
}

void DayFiles::rollback() {
  drain();
  for (auto &entry : days_) {
    Day &d = entry.second;
    if (d.fd >= 0)
      ::close(d.fd);
    d.fd = -1;
    d.pending.clear();
    std::string path = pathOf(entry.first);
    if (d.startSize < 0) {
      ::unlink(path.c_str());
      continue;
    }
    std::string error;
    int fd = openRegularFile(path, O_WRONLY, "day file", error);
    if (fd < 0 || ::ftruncate(fd, d.startSize) != 0)
      fail(fd < 0 ? error : sysError("cannot cut back day file", path));
    if (fd >= 0)
      ::close(fd);
  }
  days_.clear();
  committed_ = true;
}

ImportLock::~ImportLock() { release(); }

namespace {

// The holder of a lock file names itself in it, "PROGRAM PID", and empties
// it as it lets go, so that a program waiting for the lock can say whom it
// waits for (pelk-import and pelk-sync take the same lock). The text is for
// people only: the flock is the lock, and a lock file that cannot say who
// holds it still locks.
void nameHolder(int fd, bool holding) {
  if (::ftruncate(fd, 0) != 0 || !holding)
    return;
  const std::string me =
      std::string(program_invocation_short_name) + " " + std::to_string(::getpid()) + "\n";
  const ssize_t put = ::pwrite(fd, me.data(), me.size(), 0);
  (void)put;
}

// "PROGRAM (process PID)" as the holder wrote it into fd, or "another
// import" when the text is not one (an older holder, or one that has only
// just taken the lock).
std::string holderOf(int fd) {
  char text[64];
  const ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
  if (n <= 0)
    return "another import";
  text[n] = '\0';
  char name[32];
  unsigned long pid;
  char end;
  if (std::sscanf(text, "%31[A-Za-z0-9._-] %lu%c", name, &pid, &end) != 3 || end != '\n')
    return "another import";
  return std::string(name) + " (process " + std::to_string(pid) + ")";
}

} // namespace

int ImportLock::acquire(const std::string &root, bool wait, std::string &error) {
  release();
  std::string path = root + "/import.lock";
  fd_ = openRegularFile(path, O_RDWR | O_CREAT, "lock file", error);
  if (fd_ < 0)
    return 0;
  int r = ::flock(fd_, LOCK_EX | LOCK_NB);
  if (r != 0 && errno == EWOULDBLOCK && wait) {
    std::fprintf(stderr, "Waiting for %s to finish with %s\n", holderOf(fd_).c_str(),
                 root.c_str());
    do
      r = ::flock(fd_, LOCK_EX);
    while (r != 0 && errno == EINTR);
  }
  if (r == 0) {
    nameHolder(fd_, true);
    return 1;
  }
  if (errno == EWOULDBLOCK)
    error = holderOf(fd_) + " is using " + root;
  else
    error = sysError("cannot lock", path);
  ::close(fd_);
  fd_ = -1;
  return 0;
}

void ImportLock::release() {
  if (fd_ < 0)
    return;
  nameHolder(fd_, false);
  ::close(fd_); // closing the descriptor releases the flock
  fd_ = -1;
}

bool validGroupName(const std::string &name) {
  if (name.empty() || name.size() > 79)
    return false;
  for (unsigned char c : name)
    if (c <= 32 || c == 127)
      return false;
  return true;
}

bool safeIndexName(const std::string &name) {
  if (name.empty() || name.size() > 79 || name == "." || name == "..")
    return false;
  for (unsigned char c : name)
    if (c <= 32 || c == 127 || c == '/')
      return false;
  return true;
}

std::string indexNameFor(const std::string &group, const std::vector<std::string> &taken) {
  return indexNameFor(group, [&](const std::string &n) {
    for (const std::string &t : taken)
      if (sameIgnoringCase(t, n))
        return true;
    return false;
  });
}

std::string indexNameFor(const std::string &group,
                         const std::function<bool(const std::string &)> &isTaken) {
  std::string base;
  for (char c : group) {
    bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                 c == '.' || c == '_' || c == '+' || c == '-';
    base += plain ? c : '_';
  }
  if (base.empty() || base[0] == '.')
    base.insert(base.begin(), '_');
  if (base.size() > 79)
    base.resize(79);
  if (!isTaken(base))
    return base;
  for (unsigned long i = 2;; ++i) {
    std::string suffix = "~" + std::to_string(i);
    std::string n = base.substr(0, 79 - suffix.size()) + suffix;
    if (!isTaken(n))
      return n;
  }
}
