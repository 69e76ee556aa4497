// The news database description and the process-wide `news`.
#include "newsdb/news.h"

#include "core/misc.h"
#include "core/xgetenv.h"
#include "initorder.h"
#include "newsdb/article.h"

#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

const char DEFAULT_COMPRESS_CMD[] = "zip -jmqr %f %d";
const char DEFAULT_UNCOMPRESS_CMD[] = "unzip -oq %f -d %d";

NewsSystem news __attribute__((init_priority(PELK_INIT_NEWS)));

namespace {

// The largest day number a 32-bit expiry time can name (4294967295 / 86400).
const char LONGEST_DAY[] = "49710";

void makeDirectory(const char *path) {
  if (access(path, F_OK) != 0)
    mkdir(path, 0777);
}

} // namespace

NewsSystem::NewsSystem()
    : rootDir(nullptr), indexDir(nullptr), articleDir(nullptr),
      compressCmd(copyText(DEFAULT_COMPRESS_CMD)), uncompressCmd(copyText(DEFAULT_UNCOMPRESS_CMD)) {
}

NewsSystem::~NewsSystem() {
  delete[] indexDir;
  delete[] articleDir;
  delete[] compressCmd;
  delete[] uncompressCmd;
}

void NewsSystem::load() {
  const char *root = xgetenv("PELK");
  if (!loadFrom(root))
    std::exit(1);
}

int NewsSystem::loadFrom(const char *root) {
  // Every path the database hands out must fit, so check the longest ones
  // (the active file, a day file) before anything is kept.
  char index[PATH_BUFFER_SIZE];
  char articles[PATH_BUFFER_SIZE];
  char active[PATH_BUFFER_SIZE];
  char probe[PATH_BUFFER_SIZE];
  if (!makeFilePath(index, root, "index")) {
    reportLongPath(root, "index");
    return 0;
  }
  if (!makeFilePath(articles, root, "news")) {
    reportLongPath(root, "news");
    return 0;
  }
  if (!makeFilePath(probe, articles, LONGEST_DAY)) {
    reportLongPath(articles, LONGEST_DAY);
    return 0;
  }
  if (!makeFilePath(active, root, "active")) {
    reportLongPath(root, "active");
    return 0;
  }

  rootDir = root;
  makeDirectory(rootDir);
  replaceText(indexDir, index);
  makeDirectory(indexDir);
  replaceText(articleDir, articles);
  makeDirectory(articleDir);
  activeGroups.loadFile(active);
  return 1;
}

char *NewsSystem::articlePath(char *buf, const Article &a) const {
  unsigned long day = a.expires / 86400u;
  int n = std::snprintf(buf, PATH_BUFFER_SIZE, "%s/%lu", articleDir ? articleDir : "", day);
  if (n < 0 || static_cast<std::size_t>(n) >= PATH_BUFFER_SIZE)
    buf[0] = '\0';
  return buf;
}
