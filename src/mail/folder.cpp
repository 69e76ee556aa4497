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
#include "newsdb/article.h"
#include "newsdb/news.h"
#include "platform/screentext.h"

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
}

void Folder::addScanned(long offset, std::int32_t length) {
  assert(offset == scanEnd && "a listed message that does not follow the scanned ones");
  scanPrint = mixLength(scanPrint, length);
  scanEnd = offset + 4 + length;
}

bool Folder::scannedMessagesKept(std::FILE *f, long size) const {
  MessageWalk walk(f, size);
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
  FileCloser f{std::fopen(p, "rb")};
  if (!f.f)
    return;
  // Only the headers are read and every body is skipped by a move, so a
  // small buffer keeps the scan from reading most of each body as well.
  std::setvbuf(f.f, nullptr, _IOFBF, 1024);
  struct stat st;
  if (fstat(fileno(f.f), &st) != 0)
    return;
  const std::uint32_t fileTime = static_cast<std::uint32_t>(st.st_mtime);
  MessageWalk walk(f.f, static_cast<long>(st.st_size));
  // A record's offset is a signed 32-bit number: messages that start beyond
  // it are not listed, and the rewrite carries them over unchanged.
  while (walk.end() <= INT32_MAX && walk.next()) {
    Article *record = readSpool(f.f, walk.length(), fileTime, news.activeGroups);
    if (!record)
      break;
    record->offset = static_cast<std::int32_t>(walk.offset());
    record->threadFlags = static_cast<std::uint8_t>(
        (record->threadFlags | Article::threadFirst | Article::firstSubject) &
        ~Article::sameSubject);
    list.add(*new Message(record));
    if (record->status == 'N')
      curFolderChanged = 1;
    curFolder->addScanned(walk.offset(), walk.length());
  }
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

// Whether the folder is a file of the reply directory, whose messages carry
// no status header.
bool inReplyDirectory(const Folder &folder) {
  const char *reply = replyDirectory();
  return folder.dir && *reply && std::strcmp(folder.dir, reply) == 0;
}

} // namespace

namespace {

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
    // Removed while it was open: it is not made again (nor its lock file).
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
    if (!lock || lock->held())
      done = replaceFolder(folder, list, purge, p, problem);
  }
  if (!done) {
    mailError("%s", problem.c_str());
    return 0;
  }
  folder.countMessages();
  return 1;
}
