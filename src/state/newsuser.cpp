// The process-wide user and its reading state.
#include "state/newsuser.h"

#include "core/misc.h"
#include "initorder.h"
#include "state/dbmiter.h"

#include <cstdio>
#include <ctime>
#include <string>
#include <sys/stat.h>

NewsUser::NewsUser() : aliases(97) {}

NewsUser::~NewsUser() = default;

namespace {

bool fileExists(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// The save puts the pruned copy in place with two renames, ".pag" first. A
// run that stopped between them left the new blocks under the store's name,
// the old tree beside them, and the new tree still under the copy's name
// (with no ".pag" of its own): the pair would open, but route keys to the
// wrong blocks. Finishing the second rename gives the new store whole; if
// that fails, the old tree goes, and the store is started afresh. A copy
// that still has its ".pag" never got into place: the old store is whole,
// and the next save removes the copy.
void finishInterruptedSave(const std::string &base, const std::string &tmpBase) {
  if (!fileExists(tmpBase + Dbm::dirExt) || fileExists(tmpBase + Dbm::pagExt))
    return;
  if (std::rename((tmpBase + Dbm::dirExt).c_str(), (base + Dbm::dirExt).c_str()) != 0)
    std::remove((base + Dbm::dirExt).c_str());
}

} // namespace

int NewsUser::loadNewsrc() {
  char base[PATH_BUFFER_SIZE];
  char tmp[PATH_BUFFER_SIZE];
  if (makeFilePath(base, pelkDir, "readart")) {
    if (makeFilePath(tmp, pelkDir, "readtmp"))
      finishInterruptedSave(base, tmp);
    if (!readArticles.open(base))
      readArticles.create(base);
  }
  return groups.load();
}

int NewsUser::saveNewsrc() { return groups.save(); }

void NewsUser::save() { save(static_cast<std::uint32_t>(std::time(nullptr))); }

namespace {

// An entry's value is its article's expiry time; one that is not 4 bytes
// long is damaged and counts as expired.
int expiredBefore(const Datum &value, std::uint32_t now) {
  if (value.size != 4)
    return 1;
  const unsigned char *b = reinterpret_cast<const unsigned char *>(value.data);
  std::uint32_t expires = static_cast<std::uint32_t>(b[0]) | static_cast<std::uint32_t>(b[1]) << 8 |
                          static_cast<std::uint32_t>(b[2]) << 16 |
                          static_cast<std::uint32_t>(b[3]) << 24;
  return expires < now;
}

// The ".dir" goes first: a ".dir" of "readtmp" without its ".pag" is what
// a save cut short between its renames leaves (see loadNewsrc).
void removeStore(const std::string &base) {
  std::remove((base + Dbm::dirExt).c_str());
  std::remove((base + Dbm::pagExt).c_str());
}

// Copies the entries of from that have not expired into a new store at
// base. Returns 1 when every kept entry was stored and the copy reads back
// as a sound store; dropped tells whether any entry expired.
int copyUnexpired(Dbm &from, const std::string &base, std::uint32_t now, int &dropped) {
  Dbm copy;
  if (!copy.create(base.c_str()))
    return 0;
  int ok = 1;
  for (DbmIterator it(from); it.more(); ++it) {
    const Datum *entry = it.current();
    if (expiredBefore(entry[1], now))
      dropped = 1;
    else if (!copy.store(entry[0], entry[1]))
      ok = 0;
  }
  copy.close();
  if (!ok || !copy.open(base.c_str()))
    return 0;
  copy.close();
  return 1;
}

} // namespace

void NewsUser::save(std::uint32_t now) {
  if (!readArticles.isOpen())
    return;
  char dir[PATH_BUFFER_SIZE];
  char tmp[PATH_BUFFER_SIZE];
  if (!makeFilePath(dir, pelkDir, "readart") || !makeFilePath(tmp, pelkDir, "readtmp")) {
    readArticles.close();
    return;
  }
  const std::string base(dir), tmpBase(tmp);
  removeStore(tmpBase); // a copy left by a run that stopped half-way
  int dropped = 0;
  int copied = copyUnexpired(readArticles, tmpBase, now, dropped);
  readArticles.close();

  // A copy that cannot be written (a full disk) leaves the store as it
  // was, unpruned; the user is told, as for newsrc.
  if (!copied) {
    std::fprintf(stderr, "cannot write %s\n", tmp);
    removeStore(tmpBase);
    return;
  }
  if (!dropped) {
    removeStore(tmpBase);
    return;
  }
  for (const char *ext : {Dbm::pagExt, Dbm::dirExt})
    keepMode((tmpBase + ext).c_str(), (base + ext).c_str());
  // The ".pag" file goes first. Should the ".dir" rename then fail, the old
  // ".dir" no longer matches the new blocks, so it is removed: the next run
  // starts with an empty store rather than a mismatched pair. Should the run
  // stop between the two, the next loadNewsrc does the second rename.
  if (std::rename((tmpBase + Dbm::pagExt).c_str(), (base + Dbm::pagExt).c_str()) != 0) {
    std::fprintf(stderr, "cannot write %s\n", dir);
    removeStore(tmpBase);
    return;
  }
  if (std::rename((tmpBase + Dbm::dirExt).c_str(), (base + Dbm::dirExt).c_str()) != 0) {
    std::fprintf(stderr, "cannot write %s\n", dir);
    std::remove((base + Dbm::dirExt).c_str());
    removeStore(tmpBase);
  }
}

NewsUser user __attribute__((init_priority(PELK_INIT_USER)));
