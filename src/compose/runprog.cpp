// Command templates with %f and %d, and the run of the program they name.
#include "compose/runprog.h"

#include "platform/conio.h"

int runProgram(const char *command, const char *file, const char *dir,
               int quiet) {
  CommandWords line = commandWords(command, file, dir);
  if (line.words.empty() || line.length > MAX_COMMAND_LINE) return -1;

  std::vector<const char *> argv;
  for (const std::string &w : line.words) argv.push_back(w.c_str());
  argv.push_back(nullptr);

  // A quiet command that does not name its directory runs inside it.
  const char *workDir = nullptr;
  if (quiet != RUN_ON_SCREEN && !line.namesDir) workDir = dir ? dir : "";

  // The program gets the user's own screen; ours is drawn again in full
  // at the next key wait.
  consoleSuspend();
  int status = runProcess(argv.data(), workDir, quiet == RUN_QUIET);
  consoleResume();
  return status;
}
