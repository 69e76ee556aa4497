// Command templates with %f and %d, and the run of the program they name.
#include "compose/runprog.h"

#include "platform/conio.h"
#include "platform/process.h"

namespace {

// Expands template text from p into line while the line is below limit
// (no limit when limit is 0). Returns where the expansion stopped.
const char *expandInto(const char *p, const char *file, const char *dir,
                       std::size_t limit, std::string &line,
                       int &namesDir) {
  while (*p && (limit == 0 || line.size() < limit)) {
    if (*p != '%') {
      line += *p++;
      continue;
    }
    if (p[1] == 'f') {
      line += file;
      p += 2;
    } else if (p[1] == 'd') {
      line += dir;
      namesDir = 1;
      p += 2;
    } else {
      ++p;  // the "%" is dropped; the next character is read as usual
    }
  }
  return p;
}

int isBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

CommandLine expandCommand(const char *command, const char *file,
                          const char *dir) {
  CommandLine result;
  if (!command) return result;
  if (!file) file = "";
  if (!dir) dir = "";
  const char *rest =
      expandInto(command, file, dir, MAX_COMMAND_LINE, result.text,
                 result.namesDir);
  // Text left over counts only when it would have added something: a
  // lone "%" at the end adds nothing.
  std::string tail;
  int tailNamesDir = 0;
  expandInto(rest, file, dir, 0, tail, tailNamesDir);
  result.complete = tail.empty();
  return result;
}

std::vector<std::string> splitWords(const std::string &line) {
  std::vector<std::string> words;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && isBlank(line[i])) ++i;
    std::size_t start = i;
    while (i < line.size() && !isBlank(line[i])) ++i;
    if (i > start) words.push_back(line.substr(start, i - start));
  }
  return words;
}

int runProgram(const char *command, const char *file, const char *dir,
               int quiet) {
  CommandLine line = expandCommand(command, file, dir);
  if (!line.complete) return -1;
  std::vector<std::string> words = splitWords(line.text);
  if (words.empty()) return -1;

  std::vector<const char *> argv;
  for (const std::string &w : words) argv.push_back(w.c_str());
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
