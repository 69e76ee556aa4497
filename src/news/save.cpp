// Saving article texts into ordinary files: path rule, bounded copy, and an
// append that is undone when it cannot be completed.
#include "news/save.h"

#include "core/misc.h"
#include "platform/conio.h"
#include "ui/errorwin.h"
#include "ui/form.h"

#include <cerrno>
#include <cstring>
#include <stdio_ext.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

void showSaveError(const char *path) { errorWindow.error("Cannot write file %s", path); }

} // namespace

std::size_t MessageText::read(char *buf, std::size_t size) {
  pieceStartedLine = atLineStart;
  std::size_t n = 0;
  if (size == 0)
    return 0;
  while (n + 1 < size && remaining > 0) {
    int c = getc_unlocked(in);
    if (c == EOF) {
      readFailed = true;
      break;
    }
    --remaining;
    buf[n++] = static_cast<char>(c);
    if (c == '\n')
      break;
  }
  buf[n] = '\0';
  if (n > 0)
    atLineStart = buf[n - 1] == '\n';
  return n;
}

int MessageText::copyRest(std::FILE *out) {
  char chunk[4096];
  while (remaining > 0) {
    std::size_t want = remaining < static_cast<long>(sizeof chunk) ? remaining : sizeof chunk;
    std::size_t got = std::fread(chunk, 1, want, in);
    if (got == 0) {
      readFailed = true;
      return 0;
    }
    remaining -= static_cast<long>(got);
    if (std::fwrite(chunk, 1, got, out) != got)
      return 0;
    atLineStart = chunk[got - 1] == '\n';
  }
  return 1;
}

char *saveFilePath(char *dst, std::size_t size, const char *dir, const char *name,
                   const char *home) {
  if (home && home[0] && name[0] == '~' && name[1] == '/')
    return makeFilePath(dst, size, home, name + 2);
  bool asGiven = name[0] == '/' || name[0] == '\\' || (name[0] != '\0' && name[1] == ':');
  if (!asGiven)
    return makeFilePath(dst, size, dir, name);
  if (std::strlen(name) >= size) {
    if (size > 0)
      dst[0] = '\0';
    return nullptr;
  }
  std::memcpy(dst, name, std::strlen(name) + 1);
  return dst;
}

int copyArticleText(std::FILE *out, MessageText &text, int withHeader) {
  char line[4096];
  while (std::size_t n = text.read(line, sizeof line)) {
    if (withHeader == 1 && std::fwrite(line, 1, n, out) != n)
      return 0;
    if (text.emptyLine(line, n))
      break;
  }
  if (text.failed())
    return 0;
  return text.copyRest(out);
}

std::FILE *openSaveFile(const char *path, long &oldSize) {
  std::FILE *out = openUserFile(path, "ab");
  if (!out) {
    showSaveError(path);
    return nullptr;
  }
  struct stat st;
  oldSize = fstat(fileno(out), &st) == 0 ? static_cast<long>(st.st_size) : 0;
  return out;
}

int closeSaveFile(std::FILE *out, const char *path, long oldSize, int copied) {
  // The error flag counts too: a flush of all streams made elsewhere may have
  // met the error first and dropped the buffer.
  bool ok = copied && std::fflush(out) == 0 && !std::ferror(out);
  if (!ok) {
    // Whatever of this copy reached the file goes again, and what is still
    // buffered is dropped so that the close cannot write it after the cut;
    // the earlier saves stay as they were.
    __fpurge(out);
    if (ftruncate(fileno(out), oldSize) != 0) {
      // Nothing more can be done; the error below still tells the user.
    }
  }
  if (std::fclose(out) != 0 && ok) {
    ok = false;
    if (truncate(path, oldSize) != 0) {
      // As above.
    }
  }
  if (!ok)
    showSaveError(path);
  return ok ? 1 : 0;
}

char saveFileName[80];

int askSaveFileName(int withHeader) {
  CenterForm form(60, 3);
  form.show();
  form.gotoxy(2, 2);
  form << (withHeader == 1 ? "Save" : "Write") << " to: ";
  form.getToRightEdge(saveFileName, static_cast<int>(sizeof saveFileName) - 1);
  int accepted = form.ask(0);
  form.hide();
  return accepted && saveFileName[0] != '\0';
}
