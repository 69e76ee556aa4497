// pelk-import --init: a new, empty news database with its help files.
#include "import/install.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/misc.h"
#include "import/dbfiles.h"

namespace {

// Makes the database directories, stopping at the first failure, then copies in each help file
// whose name is not taken yet; a failed copy is reported and turns the result to 0, but the next
// file is still tried.
bool exists(const std::string &path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

// A path that already exists counts as success, so that --init can be run again.
bool makeDirectory(const std::string &path) {
  if (::mkdir(path.c_str(), 0777) == 0 || errno == EEXIST)
    return true;
  std::fprintf(stderr, "pelk-import: cannot create %s: %s\n", path.c_str(), std::strerror(errno));
  return false;
}

} // namespace

int initDatabase(const char *root, const char *dataDir, const char *fallbackDataDir) {
  std::string r = root;
  int ok = 1;
  // Parents come first, since mkdir makes one level only: without root the other two would fail.
  for (const std::string &dir : {r, r + "/index", r + "/news"})
    if (!makeDirectory(dir))
      return 0;
  for (const char *name : {"pelk.hlp", "mail.hlp"}) {
    std::string target = r + "/" + name;
    if (exists(target))
      continue;
    std::string data;
    bool found = false;
    for (const char *dir : {dataDir, fallbackDataDir})
      if (dir && *dir && readWholeFile(std::string(dir) + "/" + name, data)) {
        found = true;
        break;
      }
    if (!found) {
      std::fprintf(stderr, "pelk-import: %s not found in %s\n", name, dataDir);
      ok = 0;
      continue;
    }
    std::string error;
    if (!writeFileAtomically(target, data, error)) {
      std::fprintf(stderr, "pelk-import: %s\n", error.c_str());
      ok = 0;
    }
  }
  return ok;
}
