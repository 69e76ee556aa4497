// Start-up steps of the pelk program that need nothing beyond this library.
#include "core/startup.h"

#include "core/version.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <getopt.h>
#include <new>
#include <unistd.h>

void myNewHandler() {
  // Nothing here may allocate: write the message straight to the error
  // output and leave.
  // The exit handlers give the terminal back; should one of them run out
  // of memory too, leave at once instead of running them again.
  static const char message[] = "Out of memory\n";
  static int inHandler = 0;
  if (inHandler)
    _exit(1);
  inHandler = 1;
  ssize_t ignored = write(2, message, sizeof message - 1);
  (void)ignored;
  std::exit(1);
}

int runMain(int (*body)(int, char **), int argc, char **argv, const char *outOfMemory) {
  try {
    return body(argc, argv);
  } catch (const std::bad_alloc &) {
    std::fflush(stdout);
    std::fputs(outOfMemory, stderr);
    return 1;
  }
}

std::string normalTimeZone(const char *tz) {
  std::string value = tz;
  if (value.size() <= 3)
    return value;
  const char *start = value.c_str() + 3;
  char *end = nullptr;
  std::strtol(start, &end, 10);
  if (end == start)
    return value;
  value.resize(static_cast<std::size_t>(end - value.c_str()));
  return value;
}

void setTimeZone() {
  if (const char *tz = std::getenv("TZ"))
    setenv("TZ", normalTimeZone(tz).c_str(), 1);
  tzset();
}

const char pelkUsage[] = "usage: pelk [-f | -m | -r] [-c char]\n";

int parseOptions(int argc, char **argv, StartMode &mode, int &exitStatus) {
  enum { HELP = 256, VERSION };
  static const struct option longOptions[] = {
      {"help", no_argument, nullptr, HELP},
      {"version", no_argument, nullptr, VERSION},
      {nullptr, 0, nullptr, 0},
  };
  mode = NEWS_MODE;
  optind = 0; // start over, so the parser can run more than once
  opterr = 1;
  int c;
  // "+": stop at the first operand instead of looking for options after it.
  while ((c = getopt_long(argc, argv, "+c:fmr", longOptions, nullptr)) != -1) {
    switch (c) {
    case 'c':
      // An empty argument has no first character; keep the separator.
      if (optarg[0] != '\0')
        columnSep = optarg[0];
      break;
    case 'f':
      mode = FOLDER_MODE;
      break;
    case 'm':
      mode = MAIL_MODE;
      break;
    case 'r':
      mode = REPLY_MODE;
      break;
    case HELP:
      std::fputs(pelkUsage, stdout);
      exitStatus = 0;
      return 0;
    case VERSION:
      std::printf("%s\n", pelkVersion);
      exitStatus = 0;
      return 0;
    default:
      std::fputs(pelkUsage, stderr);
      exitStatus = 1;
      return 0;
    }
  }
  return 1;
}
