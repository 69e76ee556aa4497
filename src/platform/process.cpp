// fork, execvp and waitpid, with the child's set-up failures reported back
// to the parent through a close-on-exec pipe.
#include "platform/process.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <utility>

namespace {

// Between fork and exec only async-signal-safe calls are made. A failure is
// written to the pipe as one errno value; the parent sees bytes only when
// exec did not happen (a successful exec closes the pipe).
[[noreturn]] void startChild(const char *const *argv, const char *dir,
                             int discardOutput, int reportFd, int inputFd = -1,
                             int outputFd = -1, int errorFd = -1) {
  struct sigaction dfl;
  dfl.sa_handler = SIG_DFL;
  dfl.sa_flags = 0;
  sigemptyset(&dfl.sa_mask);
  sigaction(SIGINT, &dfl, nullptr);
  sigaction(SIGQUIT, &dfl, nullptr);

  int err = 0;
  if (inputFd >= 0 && inputFd != STDIN_FILENO) {
    if (dup2(inputFd, STDIN_FILENO) < 0) err = errno;
    close(inputFd);
  }
  // The error output first: it may share its descriptor with the output,
  // which is closed below.
  if (!err && errorFd >= 0 && errorFd != STDERR_FILENO &&
      dup2(errorFd, STDERR_FILENO) < 0)
    err = errno;
  if (!err && outputFd >= 0 && outputFd != STDOUT_FILENO) {
    if (dup2(outputFd, STDOUT_FILENO) < 0) err = errno;
    close(outputFd);
  }
  if (!err && dir && chdir(dir) != 0) err = errno;
  if (!err && discardOutput) {
    int null = open("/dev/null", O_WRONLY);
    if (null < 0) {
      err = errno;
    } else {
      if (dup2(null, STDOUT_FILENO) < 0) err = errno;
      if (null != STDOUT_FILENO) close(null);
    }
  }
  if (!err) {
    execvp(argv[0], const_cast<char *const *>(argv));
    err = errno;
  }
  ssize_t written;
  do {
    written = write(reportFd, &err, sizeof err);
  } while (written < 0 && errno == EINTR);
  _exit(127);
}

// Reads the child's report: 1 when it said that it could not start.
int childFailed(int reportFd) {
  int err = 0;
  ssize_t got;
  do {
    got = read(reportFd, &err, sizeof err);
  } while (got < 0 && errno == EINTR);
  return got > 0;
}

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// The keyboard's interrupts are ignored for as long as a child runs, the
// way system() does; the child resets them before it executes.
class InterruptsIgnored {
 public:
  InterruptsIgnored() {
    struct sigaction ignore;
    ignore.sa_handler = SIG_IGN;
    ignore.sa_flags = 0;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGINT, &ignore, &oldInt_);
    sigaction(SIGQUIT, &ignore, &oldQuit_);
  }
  ~InterruptsIgnored() {
    sigaction(SIGINT, &oldInt_, nullptr);
    sigaction(SIGQUIT, &oldQuit_, nullptr);
  }
  InterruptsIgnored(const InterruptsIgnored &) = delete;
  InterruptsIgnored &operator=(const InterruptsIgnored &) = delete;

 private:
  struct sigaction oldInt_, oldQuit_;
};

long long millisecondsNow() {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// Waits for the child and reads its report: its exit status, 128 plus the
// signal that ended it, or -1 when it did not start.
int waitForChild(pid_t pid, int reportFd) {
  const int failed = childFailed(reportFd);
  int status = 0;
  pid_t waited;
  do {
    waited = waitpid(pid, &status, 0);
  } while (waited < 0 && errno == EINTR);
  if (failed || waited != pid) return -1;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

}  // namespace

CommandWords commandWords(const char *templ, const char *file, const char *dir) {
  CommandWords result;
  if (!templ) return result;
  if (!file) file = "";
  if (!dir) dir = "";
  const char *p = templ;
  for (;;) {
    while (isBlank(*p)) ++p;
    if (!*p) break;
    std::string word;
    while (*p && !isBlank(*p)) {
      if (*p != '%') {
        word += *p++;
      } else if (p[1] == 'f') {
        word += file;
        p += 2;
      } else if (p[1] == 'd') {
        word += dir;
        result.namesDir = 1;
        p += 2;
      } else {
        ++p;  // the "%" is dropped; the next character is read as usual
      }
    }
    // A word that comes out empty (a lone "%", an empty name) is no word.
    if (word.empty()) continue;
    result.length += (result.words.empty() ? 0 : 1) + word.size();
    result.words.push_back(std::move(word));
  }
  return result;
}

int runProcess(const char *const *argv, const char *dir, int discardOutput) {
  if (!argv || !argv[0] || !argv[0][0]) return -1;

  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) return -1;

  InterruptsIgnored quiet;

  pid_t pid = fork();
  if (pid == 0) {
    close(report[0]);
    startChild(argv, dir, discardOutput, report[1]);
  }
  close(report[1]);

  int result = -1;
  if (pid > 0) {
    result = waitForChild(pid, report[0]);
  }
  close(report[0]);
  return result;
}

int runProcessWithInput(const char *const *argv, const char *input, std::size_t size) {
  if (!argv || !argv[0] || !argv[0][0]) return -1;
  int report[2], feed[2];
  if (pipe2(report, O_CLOEXEC) != 0) return -1;
  if (pipe2(feed, O_CLOEXEC) != 0) {
    close(report[0]);
    close(report[1]);
    return -1;
  }
  // A program that exits without reading all of its input must not end
  // the caller with SIGPIPE; its exit status tells what happened.
  struct sigaction ignore, oldPipe;
  ignore.sa_handler = SIG_IGN;
  ignore.sa_flags = 0;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, &oldPipe);

  pid_t pid = fork();
  if (pid == 0) {
    close(report[0]);
    close(feed[1]);
    sigaction(SIGPIPE, &oldPipe, nullptr);
    startChild(argv, nullptr, 0, report[1], feed[0]);
  }
  close(report[1]);
  close(feed[0]);

  int result = -1;
  if (pid > 0) {
    std::size_t done = 0;
    while (done < size) {
      ssize_t n = write(feed[1], input + done, size - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    close(feed[1]);
    result = waitForChild(pid, report[0]);
    // Input that did not all go in is a failure even when the program
    // says otherwise: it did not see the whole message.
    if (result == 0 && done < size) result = -1;
  } else {
    close(feed[1]);
  }
  close(report[0]);
  sigaction(SIGPIPE, &oldPipe, nullptr);
  return result;
}

int runFilterProcess(const char *const *argv, int inputFd, int outputFd) {
  if (!argv || !argv[0] || !argv[0][0] || inputFd < 0 || outputFd < 0) return -1;
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) return -1;
  pid_t pid = fork();
  if (pid == 0) {
    close(report[0]);
    startChild(argv, nullptr, 0, report[1], inputFd, outputFd);
  }
  close(report[1]);
  const int result = pid > 0 ? waitForChild(pid, report[0]) : -1;
  close(report[0]);
  return result;
}

CapturedRun runCaptured(const char *const *argv,
                        const std::function<bool()> &watch) {
  CapturedRun run;
  if (!argv || !argv[0] || !argv[0][0]) return run;
  int report[2], out[2];
  int null = open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (null < 0) return run;
  if (pipe2(report, O_CLOEXEC) != 0) {
    close(null);
    return run;
  }
  if (pipe2(out, O_CLOEXEC) != 0) {
    close(null);
    close(report[0]);
    close(report[1]);
    return run;
  }
  InterruptsIgnored quiet;

  pid_t pid = fork();
  if (pid == 0) {
    close(report[0]);
    close(out[0]);
    startChild(argv, nullptr, 0, report[1], null, out[1], out[1]);
  }
  close(report[1]);
  close(out[1]);
  close(null);
  // Read until the program (and whatever it started) closes the pipe; the
  // watch is asked between reads, at most every 100 ms.
  long long lastWatch = millisecondsNow();
  char buffer[4096];
  while (pid > 0) {
    struct pollfd p = {out[0], POLLIN, 0};
    int ready = poll(&p, 1, 100);
    if (ready < 0 && errno != EINTR) break;
    if (ready > 0) {
      ssize_t n = read(out[0], buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      std::size_t room = MAX_CAPTURED - run.output.size();
      run.output.append(buffer, std::min(room, static_cast<std::size_t>(n)));
      if (static_cast<std::size_t>(n) > room) run.cutShort = true;
    }
    if (watch && !run.stopped && millisecondsNow() - lastWatch >= 100) {
      lastWatch = millisecondsNow();
      if (!watch()) {
        kill(pid, SIGKILL);
        run.stopped = true;
      }
    }
  }
  close(out[0]);
  if (pid > 0) run.status = waitForChild(pid, report[0]);
  close(report[0]);
  return run;
}
