// The files of the user's home that belong to the run rather than to one
// subsystem: the lock that keeps one Pelk per home, the check that every
// path the program builds in the home fits a path buffer, and the removal
// of the temporary files that a run killed in the middle of a save left
// behind.
#pragma once

#include "core/user.h"

#include <ctime>
#include <string>

// The lock file's name in the pelk directory.
extern const char HOME_LOCK_NAME[];

// Checks that every file name the program joins to the pelk, mail and
// reply directories of u (the saves' new and old copies among them) fits
// a path buffer. Returns 1, or 0 after "Path too long: PATH" on the error
// output for the first one that does not.
int checkHomePaths(const User &u);

// The lock that keeps a second Pelk off a home while one runs: two sessions
// would share the composition files and overwrite each other's newsrc and
// folders. The lock file in the pelk directory holds the process id of the
// holder; the lock itself is the kernel's (an open file description lock),
// so a lock left by a process that is gone is free and is taken over.
class HomeLock {
public:
  HomeLock() = default;
  ~HomeLock() { release(); }
  HomeLock(const HomeLock &) = delete;
  HomeLock &operator=(const HomeLock &) = delete;

  // Takes the lock of the home whose pelk directory is pelkDir and writes
  // this process's id into the lock file. Returns 0 after "Pelk is already
  // running for this home (process N)" on the error output when another
  // holds it. A lock file that cannot be made (a home that cannot be
  // written) is reported and the run goes on without the lock: it can
  // change nothing there either. Returns 1 otherwise.
  int take(const char *pelkDir);

  // Removes the lock file and lets the lock go; nothing when not held. A
  // child process of the holder leaves the file alone.
  void release();

  bool held() const { return fd_ >= 0; }

private:
  int fd_ = -1;
  long owner_ = 0; // the process that took the lock
  std::string path_;
};

// Removes the temporary files of the program's own naming that are older
// than start from the pelk, mail, news and reply directories of u: the new
// copies of newsrc, of the compositions and of the read-article store's
// tree, the hidden copies of folders, of saved message parts and of the
// reply files, and the staging directories of the packet's unpack and
// pack. A file some process still has open (a delivery under way) stays.
// Call it with the home lock held, so that no other session's saves are
// taken for leftovers.
void removeStaleFiles(const User &u, std::time_t start);
