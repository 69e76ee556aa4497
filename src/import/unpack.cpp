// Running the unpack command of a packet.
#include "import/unpack.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

// Runs one command to its end and turns the outcome into one number; no shell is involved, so each
// word reaches the program as it stands.
extern char **environ;

int runQuietly(const std::vector<std::string> &argv) {
  if (argv.empty()) return -1;
  std::vector<char *> words;
  for (const std::string &w : argv) words.push_back(const_cast<char *>(w.c_str()));
  // The spawned program finds the end of its arguments by this null pointer.
  words.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0) return -1;
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid;
  int rc = posix_spawnp(&pid, words[0], &actions, nullptr, words.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  // A signal can interrupt the wait while the child still runs, so only other errors give up.
  while (waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return -1;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return -1;
}
