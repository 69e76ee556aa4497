// Opening a record's text, and copying it into folders and files.
#include "mail/copyart.h"

#include "core/misc.h"
#include "mail/copymsg.h"
#include "mail/deliver.h"
#include "mail/fileio.h"
#include "mail/folder.h"
#include "mail/mailui.h"
#include "news/save.h"
#include "newsdb/article.h"
#include "newsdb/news.h"
#include "state/newsuser.h"
#include "ui/msgline.h"

#include <cstring>
#include <string>
#include <fcntl.h>
#include <stdio_ext.h>
#include <unistd.h>

namespace {

const char *orEmpty(const char *s) { return s ? s : ""; }

} // namespace

const char *mailDirectory() { return orEmpty(user.mailDir); }
const char *newsDirectory() { return orEmpty(user.newsDir); }
const char *replyDirectory() { return orEmpty(user.replyDir); }

std::FILE *openArticleFile(const Article &record, long &length) {
  char path[PATH_BUFFER_SIZE] = "";
  if (curGroup)
    news.articlePath(path, record);
  else if (curFolder)
    curFolder->path(path, sizeof path);
  std::FILE *f = path[0] ? std::fopen(path, "rb") : nullptr;
  if (!f) {
    mailError("%s: not found", path);
    return nullptr;
  }
  if (record.offset < 0 || std::fseek(f, record.offset, SEEK_SET) != 0) {
    mailError("%s: seek error", path);
    std::fclose(f);
    return nullptr;
  }
  MessageWalk walk(f, openFileSize(f), record.offset);
  if (!walk.next()) {
    mailError("%s: read error", path);
    std::fclose(f);
    return nullptr;
  }
  length = walk.length();
  return f;
}

namespace {

// Folder names are plain file names of the mail directory; the names that
// begin with "." are the directory's own and the rewrite's temporary files.
bool plainFolderName(const char *name) {
  return name[0] != '\0' && name[0] != '.' && std::strchr(name, '/') == nullptr;
}

} // namespace

int appendFolder(const char *name, std::FILE *in, long length, char status) {
  char path[PATH_BUFFER_SIZE];
  if (!plainFolderName(name) || !makeFilePath(path, mailDirectory(), name)) {
    std::fprintf(stderr, "Cannot create %s/%s\n", mailDirectory(), name);
    return 0;
  }
  // The folder is opened under its lock, so the append goes to the file
  // that every other writer sees, never to one a delivery is replacing.
  FolderLock lock(path);
  int fd = lock.held() ? open(path, O_RDWR | O_CREAT, USER_FILE_MODE) : -1;
  std::FILE *out = fd >= 0 ? fdopen(fd, "r+b") : nullptr;
  if (!out) {
    if (fd >= 0)
      close(fd);
    std::fprintf(stderr, "Cannot create %s\n", path);
    return 0;
  }
  if (std::fseek(out, 0, SEEK_END) != 0) {
    std::fclose(out);
    std::fputs("Error writing message\n", stderr);
    return 0;
  }
  // An append stopped part-way (the program killed in the middle of one)
  // left a last message cut short by the end of the file; a message
  // appended after it would lie inside its length, where no scan finds it.
  // The piece goes first, as a failed append's would have.
  int cutShort = 0;
  const long size = std::ftell(out);
  const long end = size > 0 ? wholeMessagesEnd(out, size, 0, cutShort) : 0;
  if (cutShort) {
    if (ftruncate(fileno(out), end) != 0 || std::fseek(out, 0, SEEK_END) != 0) {
      std::fclose(out);
      std::fputs("Error writing message\n", stderr);
      return 0;
    }
    std::fprintf(stderr, "%s: removed a message cut short at its end\n", path);
  } else if (std::fseek(out, 0, SEEK_END) != 0) {
    std::fclose(out);
    std::fputs("Error writing message\n", stderr);
    return 0;
  }
  const long oldSize = std::ftell(out);
  int ok = copyMessage(out, in, length, status);
  if (ok && !fileio::sync(out)) {
    std::fputs("Error writing message\n", stderr);
    ok = 0;
  }
  if (!ok) {
    // The folder keeps exactly its earlier messages: a torn copy at its end
    // would hide every message appended after it.
    __fpurge(out);
    if (ftruncate(fileno(out), oldSize) != 0) {
      // Nothing more can be done; the error has been reported.
    }
  }
  if (std::fclose(out) != 0 && ok) {
    std::fputs("Error writing message\n", stderr);
    if (truncate(path, oldSize) != 0) {
      // As above.
    }
    ok = 0;
  }
  return ok;
}

namespace {

// Tells the user where a save went, until the next key.
void showSaved(const char *path) {
  std::string notice = std::string("Saved to ") + path;
  showNotice(notice.c_str());
}

} // namespace

int saveToFolder(const char *name, const Article &record) {
  long length;
  std::FILE *in = openArticleFile(record, length);
  if (!in)
    return 0;
  int ok = appendFolder(name, in, length, record.status);
  std::fclose(in);
  char path[PATH_BUFFER_SIZE];
  if (ok && makeFilePath(path, mailDirectory(), name))
    showSaved(path);
  return ok;
}

int saveToFile(int withHeader) {
  if (!curArticle || !askSaveFileName(withHeader))
    return 0;
  return saveToFile(saveFileName, *curArticle, withHeader);
}

int saveToFile(const char *name, const Article &record, int withHeader) {
  char path[PATH_BUFFER_SIZE];
  if (!saveFilePath(path, sizeof path, newsDirectory(), name, user.homeDir)) {
    mailError("Cannot write file %s", name);
    return 0;
  }
  long oldSize = 0;
  std::FILE *out = openSaveFile(path, oldSize);
  if (!out)
    return 0;
  long length;
  std::FILE *in = openArticleFile(record, length);
  if (!in) {
    closeSaveFile(out, path, oldSize, 1); // nothing was written
    return 0;
  }
  MessageText text(in, length);
  int copied = copyArticleText(out, text, withHeader);
  std::fclose(in);
  if (!closeSaveFile(out, path, oldSize, copied))
    return 0;
  showSaved(path);
  return 1;
}

int saveToFile(std::FILE *out, const Article &record, int withHeader) {
  long length;
  std::FILE *in = openArticleFile(record, length);
  if (!in)
    return 0;
  MessageText text(in, length);
  int ok = copyArticleText(out, text, withHeader);
  std::fclose(in);
  return ok;
}
