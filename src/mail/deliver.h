// The writers' lock on a folder, and delivery of new mail to a folder under
// it (pelk-import and pelk-sync deliver to INBOX this way).
//
// Every program that changes a folder (Pelk's rewrite when a folder closes
// and its appends, the deliveries) holds the folder's lock from the moment
// it reads the folder until its new version is in place, so no writer
// replaces a file that another has changed in the meantime. The folder
// itself cannot carry the lock, since a rewrite replaces it by a rename:
// the lock is an flock on a lock file beside it, ".NAME.lock" (hidden from
// the folder list like every name that begins with "."), which stays in
// place. Readers take no lock: a folder is either replaced whole by a
// rename or has whole messages appended to it.
#pragma once

#include <functional>
#include <string>

// The hidden file ".NAME" + suffix beside the folder NAME at folderPath.
std::string besideFolder(const std::string &folderPath, const char *suffix);

// The lock file of the folder at path: ".NAME.lock" in its directory.
std::string folderLockPath(const std::string &folderPath);

// What a FolderLock does when another program holds the lock: begin is
// called before it waits (with the folder's path), end once it has the lock
// or has given up. Pelk tells the user on the status line; without them the
// wait is silent.
struct FolderLockWait {
  void (*begin)(const std::string &folderPath) = nullptr;
  void (*end)() = nullptr;
};
void setFolderLockWait(const FolderLockWait &wait);

// Holds the lock of one folder for its lifetime; the constructor waits
// while another program holds it (see FolderLockWait). A process must not
// lock one folder twice: the second lock would wait for the first for ever.
class FolderLock {
public:
  explicit FolderLock(const std::string &folderPath);
  ~FolderLock();
  FolderLock(const FolderLock &) = delete;
  FolderLock &operator=(const FolderLock &) = delete;

  // False when the lock file could not be opened or locked (errno says
  // why); the caller must not write the folder then.
  bool held() const { return fd_ >= 0; }

private:
  int fd_ = -1;
  std::string path_;
};

// What a delivery did.
struct Delivery {
  unsigned long delivered = 0; // messages appended
  bool cutShortLeftOut = false; // a last message cut short at the folder's end was left out
  std::string error;            // why nothing was delivered, empty on success
};

// Delivers mail to the end of the folder at path, whose directory must
// exist, under the folder's lock. next puts the next message text into
// text and returns 1, or returns 0 when there are no more; each text is
// appended with the status letter status (see copyMessage). The folder is
// copied to a temporary file beside it, the new messages are written after
// its messages, and the copy is renamed over the folder, keeping its mode
// (a new folder is made 0600). A last message cut short by the end of the
// old folder (a writer stopped part-way) is left out, since the new mail
// would lie inside its length. Returns 1 on success; on failure the folder
// is as it was, nothing counts as delivered and result.error says why.
// When next hands out nothing the folder is left untouched.
int deliverToFolder(const std::string &path, const std::function<int(std::string &text)> &next,
                    char status, Delivery &result);
