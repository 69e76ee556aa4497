// Mail folders: counting, scanning and the rewrite that closes a folder.
#include "mail/folder.h"

#include "classlib/array.h"
#include "core/misc.h"
#include "mail/copyart.h"
#include "mail/copymsg.h"
#include "mail/deliver.h"
#include "mail/fileio.h"
#include "mail/mailui.h"
#include "mail/readmail.h"
#include "mail/summary.h"
#include "newsdb/article.h"
#include "newsdb/news.h"
#include "platform/screentext.h"

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <string>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

Folder *curFolder = nullptr;
unsigned char curFolderChanged = 0;
Article *curArticle = nullptr;
UserGroup *curGroup = nullptr;

const RunTimeClass Folder::aRunTimeClass{};

namespace {

// FNV-1a over a message's length, for the record of a scan.
std::uint64_t mixLength(std::uint64_t print, std::int32_t length) {
  std::uint32_t u = static_cast<std::uint32_t>(length);
  for (int i = 0; i < 4; ++i)
    print = (print ^ ((u >> (8 * i)) & 0xFF)) * 1099511628211ull;
  return print;
}

const std::uint64_t PRINT_START = 14695981039346656037ull;

bool sameTime(const struct timespec &a, const struct timespec &b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// Whether the folder is a file of the reply directory, whose messages carry
// no status header.
bool inReplyDirectory(const Folder &folder) {
  const char *reply = replyDirectory();
  return folder.dir && *reply && std::strcmp(folder.dir, reply) == 0;
}

} // namespace

Folder::Folder(const char *directory, const char *name) : dir(directory) {
  std::snprintf(fileName, sizeof fileName, "%s", name);
  countMessages();
}

Folder::~Folder() = default;

int Folder::isA(const RunTimeClass &c) const { return &c == &aRunTimeClass; }

const RunTimeClass &Folder::runTimeClass() const { return aRunTimeClass; }

int Folder::isEqual(const Object &obj) const {
  return strcasecmp(fileName, static_cast<const Folder &>(obj).fileName) == 0;
}

const char *Folder::format(char *buf) const {
  const std::string name = fitColumns(fileName, 34);
  if (messageCount != 0)
    std::snprintf(buf, FORMAT_BUFFER_SIZE, "%s%4u", name.c_str(), messageCount);
  else
    std::snprintf(buf, FORMAT_BUFFER_SIZE, "%s", name.c_str());
  return buf;
}

void Folder::list(Collection &messages) { listMessages(messages); }

char *Folder::path(char *buf, unsigned long size) const {
  return makeFilePath(buf, size, dir ? dir : "", fileName);
}

unsigned Folder::countMessages() {
  messageCount = 0;
  char p[PATH_BUFFER_SIZE];
  if (!path(p, sizeof p))
    return 0;
  // A summary that matches the folder knows the count; otherwise the
  // length fields are walked, which is cheaper than the scan that would
  // make one.
  unsigned long listed = 0, newOnes = 0;
  if (!inReplyDirectory(*this) && summaryCounts(p, listed, newOnes)) {
    messageCount = static_cast<unsigned>(listed);
    return messageCount;
  }
  FileCloser f{std::fopen(p, "rb")};
  if (!f.f)
    return 0;
  MessageWalk walk(f.f, openFileSize(f.f));
  while (walk.next())
    ++messageCount;
  return messageCount;
}

long Folder::size() const {
  char p[PATH_BUFFER_SIZE];
  if (!path(p, sizeof p))
    return 0;
  FileCloser f{std::fopen(p, "rb")};
  return f.f ? openFileSize(f.f) : 0;
}

void Folder::startScan() {
  scanEnd = 0;
  scanPrint = PRINT_START;
  fileState.known = false;
}

void Folder::noteFileState(const struct stat *st) {
  fileState.known = st != nullptr;
  if (!st)
    return;
  fileState.device = st->st_dev;
  fileState.inode = st->st_ino;
  fileState.size = st->st_size;
  fileState.modified = st->st_mtim;
  fileState.changed = st->st_ctim;
}

void Folder::addScanned(long offset, std::int32_t length) {
  assert(offset == scanEnd && "a listed message that does not follow the scanned ones");
  scanPrint = mixLength(scanPrint, length);
  scanEnd = offset + 4 + length;
}

bool Folder::scannedMessagesKept(std::FILE *f, long size) const {
  // The change time is set by every write and cannot be set back, so a file
  // whose state is the one noted has not been written since.
  struct stat st;
  if (fileState.known && fstat(fileno(f), &st) == 0 && st.st_dev == fileState.device &&
      st.st_ino == fileState.inode && st.st_size == fileState.size && st.st_size == size &&
      sameTime(st.st_mtim, fileState.modified) && sameTime(st.st_ctim, fileState.changed))
    return scanEnd <= size;
  MessageWalk walk(f, size);
  walk.fieldsOnly();
  std::uint64_t print = PRINT_START;
  while (walk.end() < scanEnd && walk.next())
    print = mixLength(print, walk.length());
  return walk.end() == scanEnd && print == scanPrint;
}

void Folder::read() {
  curFolder = this;
  Array messages(32, 0, 0);
  scanFolder(messages);
  if (messages.count() > 0) {
    curGroup = nullptr;
    list(messages);
    updateFolder(messages);
    if (strcasecmp(fileName, "INBOX") == 0)
      refreshHaveMail();
  } else if (strcasecmp(fileName, "INBOX") == 0) {
    startNewMail();
  } else {
    showFolderEmpty();
  }
}

ReplyFolder::~ReplyFolder() = default;

void ReplyFolder::list(Collection &messages) { showReplyList(messages); }

Message::~Message() { delete article; }

int Message::isEqual(const Object &obj) const {
  return article->offset == static_cast<const ArticleRef &>(obj).article->offset;
}

void scanFolder(Collection &list) {
  curFolderChanged = 0;
  if (!curFolder)
    return;
  curFolder->startScan();
  char p[PATH_BUFFER_SIZE];
  if (!curFolder->path(p, sizeof p))
    return;
  // The file's state is taken before the scan reads it: a change made
  // meanwhile makes the state differ from the file's later on.
  struct stat st;
  const bool stated = stat(p, &st) == 0;
  // The reply directory's files go into the reply packet with everything
  // beside them, so they get no summary.
  std::vector<ScannedMessage> scanned;
  if (!scanMessages(p, !inReplyDirectory(*curFolder), scanned))
    return;
  for (const ScannedMessage &m : scanned) {
    Article *record = m.record;
    record->threadFlags = static_cast<std::uint8_t>(
        (record->threadFlags | Article::threadFirst | Article::firstSubject) &
        ~Article::sameSubject);
    Message *message = new Message(record);
    message->length = m.length;
    message->spot = m.spot;
    list.add(*message);
    if (record->status == 'N')
      curFolderChanged = 1;
    curFolder->addScanned(record->offset, m.length);
  }
  curFolder->noteFileState(stated ? &st : nullptr);
}

void updateFolder(Collection &list) {
  if (!curFolder)
    return;
  bool marked = false;
  CollectionIterator *it = list.newIterator();
  for (; it->more() && !marked; ++*it) {
    const Message &m = static_cast<Message &>(it->current());
    marked = m.article->status == 'D' && !m.replaced;
  }
  delete it;
  int purge = marked ? askPurge() : 0;
  if (!curFolderChanged && !purge)
    return;
  rewriteFolder(*curFolder, list, purge);
}

namespace {

// Copies the bytes of in from its position to the end onto out.
int copyTail(std::FILE *out, std::FILE *in) {
  char chunk[4096];
  std::size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, in)) > 0)
    if (!fileio::write(out, chunk, got))
      return 0;
  return !std::ferror(in);
}

// One letter to write in place: where in the file, and the letter.
using LetterWrite = std::pair<long, char>;

// The letter a message's status is written as.
char statusLetter(char status) { return status == ' ' ? 'U' : status == 'N' ? 'O' : status; }

// Whether the rewrite of list (purging when purge is 1) changes nothing but
// letters that can be written in place; writes receives them, in file
// order (see writeLetters). The list must hold every message the scan of
// folder listed, since the copy would leave out any that it lacks.
bool lettersOnly(const Folder &folder, Collection &list, int purge,
                 std::vector<LetterWrite> &writes) {
  bool only = true;
  long listed = 0;
  CollectionIterator *it = list.newIterator();
  for (; only && it->more(); ++*it) {
    const Message &message = static_cast<Message &>(it->current());
    const Article &record = *message.article;
    // A message that goes, or one whose copy would get an X-Status line
    // (or a letter in an empty value), needs the copy.
    if (message.length == 0 || message.spot.at < 0 ||
        (record.status == 'D' && (purge || message.replaced))) {
      only = false;
    } else if (statusLetter(record.status) != message.spot.letter) {
      writes.emplace_back(static_cast<long>(record.offset) + 4 + message.spot.at,
                          statusLetter(record.status));
    }
    listed += 4 + static_cast<long>(message.length);
  }
  delete it;
  if (!std::is_sorted(writes.begin(), writes.end()))
    std::sort(writes.begin(), writes.end());
  return only && listed == folder.scanEnd;
}

// The messages of list as the summary takes them, in file order.
std::vector<ScannedMessage> scannedOf(Collection &list) {
  std::vector<ScannedMessage> all;
  CollectionIterator *it = list.newIterator();
  for (; it->more(); ++*it) {
    const Message &message = static_cast<Message &>(it->current());
    all.push_back(ScannedMessage{message.article, message.length, message.spot});
  }
  delete it;
  // Lists of a folder are mostly in file order already.
  auto inFileOrder = [](const ScannedMessage &a, const ScannedMessage &b) {
    return a.record->offset < b.record->offset;
  };
  if (!std::is_sorted(all.begin(), all.end(), inFileOrder))
    std::sort(all.begin(), all.end(), inFileOrder);
  return all;
}

// Writes the letters into the folder at path, made while the folder's lock
// is held, then its summary. Returns 1 when all were written and synced;
// otherwise problem says why, as for replaceFolder.
int writeLetters(Folder &folder, Collection &list, const std::vector<LetterWrite> &writes,
                 const char *p, std::string &problem) {
  FileCloser f{std::fopen(p, "r+b")};
  if (!f.f)
    return 0;
  const long size = openFileSize(f.f);
  if (!folder.scannedMessagesKept(f.f, size)) {
    problem = std::string(p) + " was changed by another program; it was left as it is";
    return 0;
  }
  const int fd = fileno(f.f);
  // Each letter dirties a page of its own: the pages written so far are
  // sent to the disk every few megabytes while the rest are written, so
  // that the sync at the end has less to wait for.
  long flushedTo = 0;
  for (std::size_t i = 0; i < writes.size(); ++i) {
    if (!fileio::writeAt(fd, &writes[i].second, 1, writes[i].first))
      return 0;
    if (i % 2048 == 2047) {
      sync_file_range(fd, flushedTo, writes[i].first + 1 - flushedTo, SYNC_FILE_RANGE_WRITE);
      flushedTo = writes[i].first + 1;
    }
  }
  if (!fileio::sync(f.f))
    return 0;
  struct stat st;
  folder.noteFileState(fstat(fd, &st) == 0 ? &st : nullptr);
  // The records keep their statuses; the letters now in the file are noted
  // for the summary (and for another write of the same list).
  CollectionIterator *it = list.newIterator();
  for (; it->more(); ++*it) {
    Message &message = static_cast<Message &>(it->current());
    if (message.spot.at >= 0)
      message.spot.letter = statusLetter(message.article->status);
  }
  delete it;
  writeSummary(p, fd, scannedOf(list));
  return 1;
}

// The rewrite proper, made while the folder's lock is held: writes the new
// folder beside the one at path and renames it into place. Returns 1 when
// the folder was replaced. Otherwise problem says why (it holds the write
// error when called): the caller shows it once the lock is released, since
// an error box waits for a key and a delivery must not wait for that.
int replaceFolder(Folder &folder, Collection &list, int purge, const char *p,
                  std::string &problem) {
  FileCloser in{std::fopen(p, "rb")};
  if (!in.f)
    return 0;
  struct stat st;
  if (fstat(fileno(in.f), &st) != 0)
    return 0;
  const long size = static_cast<long>(st.st_size);
  if (!folder.scannedMessagesKept(in.f, size)) {
    problem = std::string(p) + " was changed by another program; it was left as it is";
    return 0;
  }

  // The messages move: the next open scans the folder again.
  removeSummary(p);

  // The temporary file sits beside the folder, so that the rename cannot
  // cross file systems, and its name begins with "." so that the folder list
  // never offers it.
  std::string tmp = std::string(folder.dir) + "/." + folder.fileName + ".XXXXXX";
  int fd = mkstemp(&tmp[0]);
  if (fd < 0)
    return 0;
  fchmod(fd, st.st_mode & 07777);
  std::FILE *out = fdopen(fd, "wb");
  if (!out) {
    close(fd);
    unlink(tmp.c_str());
    return 0;
  }

  const bool keepStatus = inReplyDirectory(folder);
  bool ok = true;
  CollectionIterator *it = list.newIterator();
  for (; ok && it->more(); ++*it) {
    const Message &message = static_cast<Message &>(it->current());
    const Article &record = *message.article;
    if (record.status == 'D' && (purge || message.replaced))
      continue;
    char status = keepStatus ? 0 : record.status == 'N' ? 'O' : record.status;
    MessageWalk walk(in.f, size, record.offset);
    ok = walk.next() && copyMessage(out, in.f, walk.length(), status);
  }
  delete it;

  // Messages appended while the folder was open, and whatever followed a
  // damaged length, are carried over as they are.
  if (ok && folder.scanEnd < size)
    ok = std::fseek(in.f, folder.scanEnd, SEEK_SET) == 0 && copyTail(out, in.f);

  if (!fileio::close(out))
    ok = false;
  if (ok)
    ok = fileio::rename(tmp.c_str(), p);
  if (!ok) {
    unlink(tmp.c_str());
    return 0;
  }
  return 1;
}

} // namespace

int rewriteFolder(Folder &folder, Collection &list, int purge) {
  // The list must come from a scan of this folder: what lies after the scan
  // is carried over, so without one the whole file would be copied twice.
  assert(folder.scanEnd >= 0 && "rewriteFolder of a folder that was not scanned");
  char p[PATH_BUFFER_SIZE];
  if (folder.scanEnd < 0 || !folder.dir || !folder.path(p, sizeof p)) {
    mailError("Cannot write file %s", folder.fileName);
    return 0;
  }
  std::string problem = "Cannot write file " + std::string(p);
  struct stat st;
  if (stat(p, &st) != 0) {
    // Removed while it was open: it is not made again (nor its lock file),
    // and its summary goes too.
    removeSummary(p);
    mailError("%s", problem.c_str());
    return 0;
  }
  int done = 0;
  {
    // The reply directory's files are written by this program alone (and
    // everything in that directory goes into the reply packet), so they
    // take no lock.
    std::optional<FolderLock> lock;
    if (!inReplyDirectory(folder))
      lock.emplace(p);
    std::vector<LetterWrite> writes;
    if (lock && lock->held() && lettersOnly(folder, list, purge, writes))
      done = writeLetters(folder, list, writes, p, problem);
    else if (!lock || lock->held())
      done = replaceFolder(folder, list, purge, p, problem);
  }
  if (!done) {
    mailError("%s", problem.c_str());
    return 0;
  }
  folder.countMessages();
  return 1;
}
