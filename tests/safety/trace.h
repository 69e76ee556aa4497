// Runs an operation in a child process traced with ptrace and counts the
// system calls by which it changes files under one directory: writes,
// syncs, creations, renames, links and removals. The nth of them can be
// the point where the process is killed (SIGKILL, the call not made), where
// it is killed in the middle of a write (half the bytes written), or from
// where the disk is full (every later call that needs space fails with
// ENOSPC).
//
//   safety::Trace all = safety::runTraced(root, safety::Fault::none, 0, body);
//   for (long n = 1; n <= all.count(); ++n)
//     safety::runTraced(root, safety::Fault::kill, n, body);
//
// body runs in the child and its result is the child's exit status; it may
// also exec another program, which is then traced the same way. Programs
// the child starts (zip, unzip) run on, traced but not counted.
//
// The tracer knows the system calls and registers of x86-64 only; elsewhere
// tracingWorks() is false and the tests that need it are skipped.
#pragma once

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <string>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace safety {

enum class Fault {
  none,     // count only
  kill,     // SIGKILL before the nth call is made
  tornKill, // the nth call (a write) writes half its bytes, then SIGKILL
  diskFull, // the nth call and every later one that needs space fail
};

// One counted call: its number, what it changes, whether it writes at
// least 2 bytes (a write that can be torn) and whether a full disk makes it
// fail.
struct Call {
  long nr;
  std::string target; // the file or directory it changes
  bool tearable;
  bool needsSpace;
};

struct Trace {
  std::vector<Call> calls; // counted, in order (up to the kill)
  bool started = false;    // the child could be traced at all
  bool faulted = false;    // the fault was applied
  bool killed = false;     // the child died of SIGKILL
  int exitStatus = -1;     // its exit status when it exited

  long count() const { return static_cast<long>(calls.size()); }
  bool exited(int status) const { return !killed && exitStatus == status; }
};

#if defined(__x86_64__)

namespace detail {

inline std::string readLink(const std::string &path) {
  char buf[4096];
  ssize_t n = readlink(path.c_str(), buf, sizeof buf - 1);
  if (n < 0)
    return std::string();
  return std::string(buf, static_cast<std::size_t>(n));
}

// A NUL-terminated string of the tracee.
inline std::string readString(pid_t pid, unsigned long addr) {
  std::string out;
  char chunk[256];
  while (out.size() < 8192) {
    struct iovec local = {chunk, sizeof chunk};
    struct iovec remote = {reinterpret_cast<void *>(addr + out.size()), sizeof chunk};
    ssize_t got = process_vm_readv(pid, &local, 1, &remote, 1, 0);
    if (got <= 0) {
      // The chunk may cross into an unmapped page: fall back to words.
      errno = 0;
      long word = ptrace(PTRACE_PEEKDATA, pid, addr + out.size(), nullptr);
      if (errno != 0)
        break;
      std::memcpy(chunk, &word, sizeof word);
      got = sizeof word;
    }
    for (ssize_t i = 0; i < got; ++i) {
      if (chunk[i] == '\0')
        return out;
      out += chunk[i];
    }
  }
  return out;
}

// The absolute path that (dirfd, path) names for the tracee.
inline std::string resolve(pid_t pid, long dirfd, unsigned long addr) {
  std::string path = readString(pid, addr);
  if (!path.empty() && path[0] == '/')
    return path;
  std::string base =
      dirfd == AT_FDCWD ? readLink("/proc/" + std::to_string(pid) + "/cwd")
                        : readLink("/proc/" + std::to_string(pid) + "/fd/" + std::to_string(dirfd));
  return base + "/" + path;
}

inline std::string fdPath(pid_t pid, long fd) {
  return readLink("/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd));
}

inline bool under(const std::string &root, const std::string &path) {
  return path.compare(0, root.size(), root) == 0 &&
         (path.size() == root.size() || path[root.size()] == '/');
}

inline std::string readFile(const std::string &path) {
  std::string text;
  int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0)
    return text;
  char buf[4096];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0)
    text.append(buf, static_cast<std::size_t>(n));
  close(fd);
  return text;
}

inline bool exists(const std::string &path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// Whether the call changes something under root; needsSpace tells whether
// a full disk could make it fail.
inline bool classify(pid_t pid, const std::string &root, long nr, const std::uint64_t *a,
                     bool &needsSpace, std::string &target) {
  needsSpace = false;
  auto fdUnder = [&](std::uint64_t fd) {
    target = fdPath(pid, static_cast<long>(fd));
    return under(root, target);
  };
  auto pathUnder = [&](long dirfd, std::uint64_t addr) {
    std::string p = resolve(pid, dirfd, addr);
    target += target.empty() ? p : " " + p;
    return under(root, p);
  };
  // The destination of a rename: it needs room when it is a new name.
  auto newName = [&](long dirfd, std::uint64_t addr) {
    std::string p = resolve(pid, dirfd, addr);
    target += target.empty() ? p : " " + p;
    needsSpace = !exists(p);
    return under(root, p);
  };
  // A creating open only needs space when the file is not there yet.
  auto creates = [&](long dirfd, std::uint64_t addr, std::uint64_t flags) {
    if (!(flags & (O_CREAT | O_TRUNC)))
      return false;
    std::string p = resolve(pid, dirfd, addr);
    target = p;
    if (!under(root, p))
      return false;
    needsSpace = (flags & O_CREAT) && !exists(p);
    return true;
  };
  // A write needs room when it goes past the end of the file; one inside
  // it overwrites blocks the file has.
  auto extends = [&](std::uint64_t fd, std::uint64_t count, long long offset) {
    struct stat st;
    if (stat(("/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd)).c_str(), &st) != 0)
      return true;
    if (offset < 0) {
      std::string info = readFile("/proc/" + std::to_string(pid) + "/fdinfo/" + std::to_string(fd));
      std::size_t at = info.find("pos:");
      std::size_t flags = info.find("flags:");
      if (at == std::string::npos || flags == std::string::npos)
        return true;
      offset = std::strtoll(info.c_str() + at + 4, nullptr, 10);
      if (std::strtoul(info.c_str() + flags + 6, nullptr, 8) & O_APPEND)
        offset = st.st_size;
    }
    return offset + static_cast<long long>(count) > st.st_size;
  };
  switch (nr) {
  case SYS_write:
    needsSpace = extends(a[0], a[2], -1);
    return fdUnder(a[0]);
  case SYS_pwrite64:
    needsSpace = extends(a[0], a[2], static_cast<long long>(a[3]));
    return fdUnder(a[0]);
  case SYS_writev:
  case SYS_pwritev:
  case SYS_pwritev2:
  case SYS_fsync:
  case SYS_fdatasync:
  case SYS_fallocate:
    needsSpace = true;
    return fdUnder(a[0]);
  case SYS_ftruncate:
    return fdUnder(a[0]);
  case SYS_open:
    return creates(AT_FDCWD, a[0], a[1]);
  case SYS_creat:
    return creates(AT_FDCWD, a[0], O_CREAT | O_TRUNC);
  case SYS_openat:
    return creates(static_cast<int>(a[0]), a[1], a[2]);
  case SYS_mkdir:
    needsSpace = true;
    return pathUnder(AT_FDCWD, a[0]);
  case SYS_rename:
    // Replacing a name takes no room; only a new name may.
    return pathUnder(AT_FDCWD, a[0]) | newName(AT_FDCWD, a[1]);
  case SYS_link:
  case SYS_symlink:
    needsSpace = true;
    return pathUnder(AT_FDCWD, a[1]);
  case SYS_truncate:
  case SYS_rmdir:
  case SYS_unlink:
    return pathUnder(AT_FDCWD, a[0]);
  case SYS_mkdirat:
    needsSpace = true;
    return pathUnder(static_cast<int>(a[0]), a[1]);
  case SYS_unlinkat:
    return pathUnder(static_cast<int>(a[0]), a[1]);
  case SYS_renameat:
  case SYS_renameat2:
    return pathUnder(static_cast<int>(a[0]), a[1]) | newName(static_cast<int>(a[2]), a[3]);
  case SYS_linkat:
    needsSpace = true;
    return pathUnder(static_cast<int>(a[2]), a[3]);
  case SYS_symlinkat:
    needsSpace = true;
    return pathUnder(static_cast<int>(a[1]), a[2]);
  default:
    return false;
  }
}

// The system calls classify looks at: the seccomp filter of the child
// stops it only at these, so the tracer costs nothing on the others.
inline const std::vector<long> &watchedCalls() {
  static const std::vector<long> calls = {
      SYS_write,    SYS_pwrite64,  SYS_writev,    SYS_pwritev,   SYS_pwritev2,
      SYS_fsync,    SYS_fdatasync, SYS_fallocate, SYS_ftruncate, SYS_open,
      SYS_creat,    SYS_openat,    SYS_mkdir,     SYS_rename,    SYS_link,
      SYS_symlink,  SYS_truncate,  SYS_rmdir,     SYS_unlink,    SYS_mkdirat,
      SYS_unlinkat, SYS_renameat,  SYS_renameat2, SYS_linkat,    SYS_symlinkat};
  return calls;
}

// Sends the watched calls of this process and its children to the tracer.
inline int installFilter() {
  const std::vector<long> &calls = watchedCalls();
  const unsigned n = static_cast<unsigned>(calls.size());
  std::vector<struct sock_filter> f;
  f.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, arch)));
  f.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0));
  f.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
  f.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)));
  for (unsigned i = 0; i < n; ++i)
    f.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<unsigned>(calls[i]),
                         static_cast<unsigned char>(n - i), 0));
  f.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
  f.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_TRACE));
  struct sock_fprog prog = {static_cast<unsigned short>(f.size()), f.data()};
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
    return 0;
  return prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &prog) == 0;
}

struct Registers {
  pid_t pid;
  struct user_regs_struct regs;
  explicit Registers(pid_t p) : pid(p) { ptrace(PTRACE_GETREGS, pid, nullptr, &regs); }
  void store() { ptrace(PTRACE_SETREGS, pid, nullptr, &regs); }
};

} // namespace detail

// Runs body in a traced child; the nth counted call (1 is the first) gets
// the fault. Blocks until the child and everything it started have ended.
inline Trace runTraced(const std::string &root, Fault fault, long n,
                       const std::function<int()> &body) {
  Trace t;
  // The tracer and the child take turns at every stop: on one processor
  // each hand-over is a switch, not a wake-up of another processor.
  cpu_set_t before, one;
  sched_getaffinity(0, sizeof before, &before);
  CPU_ZERO(&one);
  CPU_SET(sched_getcpu(), &one);
  sched_setaffinity(0, sizeof one, &one);
  struct Restore {
    cpu_set_t &set;
    ~Restore() { sched_setaffinity(0, sizeof set, &set); }
  } restore{before};
  pid_t pid = fork();
  if (pid < 0)
    return t;
  if (pid == 0) {
    if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0)
      _exit(126);
    raise(SIGSTOP);
    if (!detail::installFilter())
      _exit(126);
    _exit(body());
  }
  int st = 0;
  if (waitpid(pid, &st, __WALL) != pid || !WIFSTOPPED(st)) {
    kill(pid, SIGKILL);
    waitpid(pid, &st, __WALL);
    return t;
  }
  // Programs the child starts (zip, unzip) are traced too, since the filter
  // they inherit needs a tracer, but they run on uncounted.
  long options = PTRACE_O_TRACESECCOMP | PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL |
                 PTRACE_O_TRACEEXEC | PTRACE_O_TRACEFORK | PTRACE_O_TRACEVFORK |
                 PTRACE_O_TRACECLONE;
  if (ptrace(PTRACE_SETOPTIONS, pid, nullptr, options) != 0) {
    kill(pid, SIGKILL);
    waitpid(pid, &st, __WALL);
    return t;
  }
  t.started = true;
  enum { nothing, killAtExit } pending = nothing;
  pid_t stopped = pid;
  int deliver = 0;
  bool toExit = false; // stop the child again when the call returns
  for (;;) {
    if (stopped > 0)
      ptrace(toExit ? PTRACE_SYSCALL : PTRACE_CONT, stopped, nullptr, deliver);
    deliver = 0;
    toExit = false;
    stopped = 0;
    // Until every tracee is gone: the child and whatever it started.
    pid_t who = waitpid(-1, &st, __WALL);
    if (who < 0)
      break;
    if (WIFEXITED(st) || WIFSIGNALED(st)) {
      if (who == pid) {
        if (WIFEXITED(st))
          t.exitStatus = WEXITSTATUS(st);
        else
          t.killed = WTERMSIG(st) == SIGKILL;
      }
      continue;
    }
    stopped = who;
    const int sig = WSTOPSIG(st);
    const int event = st >> 16;
    if (sig == SIGTRAP && event != 0 && event != PTRACE_EVENT_SECCOMP)
      continue; // fork, vfork, clone, exec
    if (sig == (SIGTRAP | 0x80)) {
      // The end of a call that was stopped for a torn write.
      struct __ptrace_syscall_info info;
      bool atExit = ptrace(PTRACE_GET_SYSCALL_INFO, who, sizeof info, &info) > 0 &&
                    info.op == PTRACE_SYSCALL_INFO_EXIT;
      if (who == pid && pending == killAtExit && atExit) {
        kill(pid, SIGKILL);
        pending = nothing;
      }
      toExit = who == pid && pending == killAtExit;
      continue;
    }
    if (event != PTRACE_EVENT_SECCOMP) {
      // A new child's first stop is not a signal to pass on.
      deliver = sig == SIGSTOP && who != pid ? 0 : sig;
      continue;
    }
    if (who != pid)
      continue;
    struct __ptrace_syscall_info info;
    if (ptrace(PTRACE_GET_SYSCALL_INFO, pid, sizeof info, &info) <= 0 ||
        info.op != PTRACE_SYSCALL_INFO_SECCOMP)
      continue;
    const long nr = static_cast<long>(info.seccomp.nr);
    const std::uint64_t *args = info.seccomp.args;
    bool needsSpace = false;
    std::string target;
    if (!detail::classify(pid, root, nr, args, needsSpace, target))
      continue;
    const bool tearable = (nr == SYS_write || nr == SYS_pwrite64) && args[2] >= 2;
    t.calls.push_back(Call{nr, target, tearable, needsSpace});
    const long count = t.count();
    if (fault == Fault::kill && count == n) {
      t.faulted = true;
      kill(pid, SIGKILL);
      continue;
    }
    if (fault == Fault::tornKill && count == n && tearable) {
      detail::Registers r(pid);
      r.regs.rdx /= 2;
      r.store();
      t.faulted = true;
      pending = killAtExit;
      toExit = true;
      continue;
    }
    if (fault == Fault::diskFull && count >= n && needsSpace) {
      detail::Registers r(pid);
      r.regs.orig_rax = static_cast<unsigned long long>(-1); // the call is not made
      r.regs.rax = static_cast<unsigned long long>(-ENOSPC);
      r.store();
      t.faulted = true;
    }
  }
  return t;
}

#else

inline Trace runTraced(const std::string &, Fault, long, const std::function<int()> &) {
  return Trace();
}

#endif

// The calls worth a fault of their own: all of them, except that in a run
// of more than 32 consecutive calls of one kind on one file (the blocks of
// a long copy) only the first three, the last three and every eighth of the
// way between are taken; the others meet the same files in the same state.
inline std::vector<long> samplePoints(const std::vector<Call> &calls) {
  std::vector<long> points;
  std::size_t i = 0;
  while (i < calls.size()) {
    std::size_t end = i;
    while (end < calls.size() && calls[end].nr == calls[i].nr &&
           calls[end].target == calls[i].target)
      ++end;
    const std::size_t length = end - i;
    const std::size_t stride = (length + 7) / 8;
    for (std::size_t p = 0; p < length; ++p)
      if (length <= 32 || p < 3 || p + 3 >= length || p % stride == 0)
        points.push_back(static_cast<long>(i + p + 1));
    i = end;
  }
  return points;
}

// Whether this system lets a test trace its children (containers may not)
// and change their registers (the tracer knows x86-64 only).
inline bool tracingWorks() {
  static const int works = [] {
    Trace t = runTraced("/nonexistent-root", Fault::none, 0, [] { return 0; });
    return t.started && t.exited(0) ? 1 : 0;
  }();
  return works != 0;
}

} // namespace safety
