// Mail folders: one file of length-prefixed messages each, listed as Folder
// objects; opening one scans its messages into Message records, and closing
// it rewrites the file with the changed status letters.
//
// The rewrite keeps these promises:
//  1. The new folder is written to a temporary file in the folder's own
//     directory (its name begins with "."), every write and the close are
//     checked, and it is renamed over the folder only when all of it was
//     written. On failure the folder is as it was, and the error is shown.
//  2. Whatever lies in the file after the messages the scan read (messages
//     appended while the folder was open, or bytes after a damaged length)
//     is carried over unchanged.
//  3. No scan or copy reads past a message's own length, and a length that
//     is 0, negative or beyond the end of the file ends a scan with the
//     messages before it.
//  4. The rewrite holds the folder's lock (mail/deliver.h) from reading the
//     folder to renaming the new one, so mail delivered meanwhile is either
//     in the file it reads, after the scanned messages, or waits for the
//     lock. Should the scanned messages themselves have changed (another
//     program rewrote the folder), the folder is left as it is.
#pragma once

#include "classlib/collect.h"
#include "mail/readmail.h"
#include "news/artref.h"

#include <cstdint>
#include <cstdio>
#include <sys/stat.h>

class Article;
class UserGroup;

class Folder : public Object {
public:
  // Stores dir (shared, never freed) and the name, then counts the messages.
  Folder(const char *directory, const char *name);
  ~Folder() override;

  int isA(const RunTimeClass &c) const override;
  const RunTimeClass &runTimeClass() const override;
  // The file names are equal ignoring case.
  int isEqual(const Object &obj) const override;
  // "%-34.34s%4u" with the name and the count, the name alone in 34 columns
  // when the folder is empty.
  const char *format(char *buf) const override;
  // Shows the messages in the mail message list; returns when the user
  // leaves it.
  virtual void list(Collection &messages);

  // Counts the messages from their length fields; 0 when the file cannot be
  // opened. Stores and returns the count.
  unsigned countMessages();
  // The file's size in bytes, 0 when it cannot be opened.
  long size() const;
  // Opens the folder: scan, list, rewrite.
  void read();
  // dir/fileName into path; null when it does not fit.
  char *path(char *buf, unsigned long size) const;

  static const RunTimeClass aRunTimeClass;

  const char *dir;
  // Long enough for any file name of the directory, so that the folder list
  // never offers a shortened name that would open another file.
  char fileName[256];
  unsigned messageCount = 0;
  // Where the last scan stopped: the end of the last message it listed;
  // -1 before the first scan.
  long scanEnd = -1;

  // Starts the record of a scan: nothing listed yet.
  void startScan();
  // Records that the message of length bytes at scanEnd is listed.
  void addScanned(long offset, std::int32_t length);
  // Records the folder file as stat described it just before the scan read
  // it, or just after this program wrote letters into it (null: unknown).
  void noteFileState(const struct stat *st);
  // Whether the messages of the open folder file f (size bytes) before
  // scanEnd are those the scan listed, as far as their lengths tell; f's
  // position is left as it is.
  bool scannedMessagesKept(std::FILE *f, long size) const;

private:
  std::uint64_t scanPrint = 0; // the lengths of the listed messages, hashed in order
  // The file as noteFileState last saw it. While the folder is still that
  // file, of that size and with those modification and change times, no
  // program has written it since, and its lengths need no walk.
  struct FileState {
    bool known = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    struct timespec modified = {}, changed = {};
  } fileState;
};

// A file of the reply directory shown as a folder: its messages carry no
// status header and are listed in the reply list.
class ReplyFolder : public Folder {
public:
  ReplyFolder(const char *directory, const char *name) : Folder(directory, name) {}
  ~ReplyFolder() override;
  void list(Collection &messages) override;
};

// The list element for one folder message: an article list line that owns
// its record (the destructor destroys it). It keeps ArticleRef's class
// identity, so the article list's code treats it as one of its own lines.
class Message : public ArticleRef {
public:
  explicit Message(Article *record) : ArticleRef(*record) {}
  ~Message() override;
  Message(const Message &) = delete;
  Message &operator=(const Message &) = delete;

  // The two records start at the same offset. ArticleRef compares article
  // numbers, which are 0 for every mail message, so that would make every
  // message of a folder equal to the first, and a lookup or removal in a
  // message list would always hit the first one.
  int isEqual(const Object &obj) const override;
  // The message list's line (mail/mailpick.cpp): the article list's line,
  // or subject and recipient in the folders of outgoing messages.
  const char *format(char *buf) const override;

  // An older version of a queued message that a re-edit replaced: while it
  // is marked D the rewrite drops it whatever the answer to "Delete mail
  // messages?", so that only the new version is sent.
  bool replaced = false;
  // What the scan found in the file: the message's length field (0 for a
  // message that no scan listed) and where its status letter lies.
  std::int32_t length = 0;
  StatusSpot spot;
};

// The folder that is open, set by Folder::read.
extern Folder *curFolder;
// Something in the open folder changed; it is rewritten when it closes.
extern unsigned char curFolderChanged;
// The message or news article the current screen acts on.
extern Article *curArticle;
// The news group being read; null while a folder is open.
extern UserGroup *curGroup;

// Adds one Message per message of curFolder to list, in file order, each
// shown as a thread of its own. A message with status N marks the folder
// changed.
void scanFolder(Collection &list);

// Rewrites curFolder from list when something changed or marked messages are
// to go. "Delete mail messages?" is asked only for messages that the user
// marked D; replaced versions marked D go without it.
void updateFolder(Collection &list);

// The rewrite itself: the messages of list in list order with their status
// letters (N written as O; unchanged in the reply directory), without those
// marked D when purge is 1 and without the replaced versions marked D, then
// whatever followed the scanned messages.
// When no message goes and every message has an X-Status value of its own
// whose first character the copy would replace (see StatusSpot), the
// letters that change are written in place instead, one byte each, and the file
// is synced: a copy would hold the same bytes. A kill part-way leaves each
// letter old or new. The folder's lock is held throughout either way.
// Returns 1 when the folder was replaced or written; 0 leaves it as it was
// (or, in place, with some letters written when a write failed).
int rewriteFolder(Folder &folder, Collection &list, int purge);
