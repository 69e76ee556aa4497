// Runs the pelk program with a chosen environment and collects its exit
// status and output.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <map>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

struct PelkRun {
  int status = -1; // exit status, or -1 when it did not exit normally
  std::string out, err;
};

inline std::string readWholeFile(const std::string &path) {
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

// Runs the program at PELK_BINARY with exactly env (plus PATH and the
// sanitizer options) and the arguments, standard input from /dev/null;
// outDir receives the captured output files.
inline PelkRun runPelk(const std::map<std::string, std::string> &env,
                       const std::vector<std::string> &args, const std::string &outDir) {
  std::vector<std::string> envText;
  for (const auto &e : env)
    envText.push_back(e.first + "=" + e.second);
  for (const char *pass : {"PATH", "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
    if (const char *v = getenv(pass))
      if (!env.count(pass))
        envText.push_back(std::string(pass) + "=" + v);
  std::vector<std::string> argText{PELK_BINARY};
  argText.insert(argText.end(), args.begin(), args.end());
  std::vector<char *> envp, argv;
  for (std::string &s : envText)
    envp.push_back(&s[0]);
  envp.push_back(nullptr);
  for (std::string &s : argText)
    argv.push_back(&s[0]);
  argv.push_back(nullptr);

  std::string outPath = outDir + "/stdout", errPath = outDir + "/stderr";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  PelkRun run;
  pid_t pid;
  int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  EXPECT_EQ(0, rc) << "cannot start " << argv[0];
  if (rc != 0)
    return run;
  int wstatus = 0;
  EXPECT_EQ(pid, waitpid(pid, &wstatus, 0));
  if (WIFEXITED(wstatus))
    run.status = WEXITSTATUS(wstatus);
  run.out = readWholeFile(outPath);
  run.err = readWholeFile(errPath);
  return run;
}
