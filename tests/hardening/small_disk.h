// A small file system that fills up, for the tests of writes that fail for
// want of space: a tmpfs mounted in a child process's own mount namespace
// (nobody else sees it, and it goes away with the child), helpers that fill
// it to a given number of free bytes, and a capture of the error output.
//
//   std::string problems;
//   ASSERT_TRUE(onSmallDisk(dir, 512, [&] { ...; return problems; }, problems));
//   EXPECT_EQ("", problems);
//
// The body runs in the child: what it finds wrong it returns as text, which
// the parent gets through a pipe. Mounting needs the right to make mount
// namespaces (root, as on the project's machines); without it the tests
// are skipped with the reason.
#pragma once

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
// <sys/mount.h> defines BLOCK_SIZE, the name of a constant of the key/value
// store.
#undef BLOCK_SIZE
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

namespace smalldisk {

// Runs body in a child whose dir is a fresh tmpfs of sizeKb KB. Returns 0
// with the reason in problems when the file system cannot be made; else 1,
// with what the body returned (plus a note when the child died) in problems.
inline int onSmallDisk(const std::string &dir, int sizeKb, const std::function<std::string()> &body,
                       std::string &problems) {
  int fds[2];
  if (pipe(fds) != 0) {
    problems = "pipe failed";
    return 0;
  }
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid < 0) {
    problems = "fork failed";
    return 0;
  }
  if (pid == 0) {
    close(fds[0]);
    std::string out;
    std::string options = "size=" + std::to_string(sizeKb) + "k,mode=0777";
    if (unshare(CLONE_NEWNS) != 0)
      out = std::string("\001no mount namespace: ") + std::strerror(errno);
    else if (mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
      out = std::string("\001cannot make / private: ") + std::strerror(errno);
    else if (mount("tmpfs", dir.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0)
      out = std::string("\001cannot mount a tmpfs: ") + std::strerror(errno);
    else
      out = body();
    std::size_t done = 0;
    while (done < out.size()) {
      ssize_t n = write(fds[1], out.data() + done, out.size() - done);
      if (n <= 0)
        break;
      done += static_cast<std::size_t>(n);
    }
    close(fds[1]);
    std::fflush(nullptr);
    _exit(0);
  }
  close(fds[1]);
  std::string got;
  char buf[4096];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0)
    got.append(buf, static_cast<std::size_t>(n));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!got.empty() && got[0] == '\001') {
    problems = got.substr(1);
    return 0;
  }
  problems = got;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    problems += "the child died (status " + std::to_string(status) + ")\n";
  return 1;
}

// Bytes free for an ordinary user of the file system that holds path.
inline long long freeBytes(const std::string &path) {
  struct statvfs st;
  if (statvfs(path.c_str(), &st) != 0)
    return -1;
  return static_cast<long long>(st.f_bavail) * static_cast<long long>(st.f_frsize);
}

// Writes the file filler until only `leave` bytes stay free (or the file
// system is full); the data is really written, so that the space is taken.
inline void fillTo(const std::string &filler, long long leave) {
  std::string dir = filler.substr(0, filler.rfind('/'));
  int fd = open(filler.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  if (fd < 0)
    return;
  static const std::string zeros(65536, '\0');
  for (;;) {
    long long room = freeBytes(dir) - leave;
    if (room <= 0)
      break;
    std::size_t chunk = room < static_cast<long long>(zeros.size()) ? static_cast<std::size_t>(room)
                                                                      : zeros.size();
    if (write(fd, zeros.data(), chunk) <= 0)
      break;
  }
  close(fd);
}

// The error output written between start() and stop(), kept in a file
// outside the small file system.
class StderrCapture {
public:
  explicit StderrCapture(const std::string &file) : path(file) {}
  void start() {
    std::fflush(stderr);
    saved = dup(2);
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(fd, 2);
    close(fd);
  }
  std::string stop() {
    std::fflush(stderr);
    dup2(saved, 2);
    close(saved);
    std::string text;
    if (std::FILE *f = std::fopen(path.c_str(), "rb")) {
      char buf[4096];
      std::size_t n;
      while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        text.append(buf, n);
      std::fclose(f);
    }
    return text;
  }

private:
  std::string path;
  int saved = -1;
};

} // namespace smalldisk
