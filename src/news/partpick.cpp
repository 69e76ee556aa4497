// The part list of the pager and the saving of one part.
#include "news/partpick.h"

#include "classlib/array.h"
#include "core/misc.h"
#include "mail/copyart.h"
#include "mail/fileio.h"
#include "mail/mailui.h"
#include "mime/mime.h"
#include "news/artbox.h"
#include "news/charset.h"
#include "news/save.h"
#include "platform/keys.h"
#include "state/newsuser.h"
#include "ui/askyesno.h"
#include "ui/form.h"
#include "ui/keyboard.h"
#include "ui/miscio.h"
#include "ui/msgline.h"
#include "ui/pickbox.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Shows the parts of the pager's message as lines of a pick box and writes a chosen one to disk.
// showParts copies pager.parts into PartLine objects and loops on keys: Esc, or Enter on a text
// part, hands the screen back to the pager. The s key goes through savePart, which settles name
// and path, to savePartAs, which writes the file; then the loop goes on. The pager does the
// writing of a part's bytes, found by part number.
const RunTimeClass partLineClass{};

// One line of the list; it keeps its part.
class PartLine : public Object {
public:
  explicit PartLine(const MessagePart &p) : part(p) {}
  int isA(const RunTimeClass &c) const override { return &c == &partLineClass; }
  const RunTimeClass &runTimeClass() const override { return partLineClass; }
  int isEqual(const Object &o) const override {
    // The cast is unchecked, so o must be another PartLine.
    return part.number == static_cast<const PartLine &>(o).part.number;
  }
  const char *format(char *buf) const override {
    const std::string line = partListLine(part);
    // buf must hold at least 80 bytes.
    std::snprintf(buf, 80, "%s", line.c_str());
    return buf;
  }

  MessagePart part;
};

// Asks for the file name, offering name; 1 with it in name.
int askPartFileName(char *name, int size) {
  CenterForm form(60, 3);
  form.show();
  form.gotoxy(2, 2);
  form << "Save part to: ";
  form.setWindow();
  const int width = form.width() - wherex() + 1;
  form.get(name, width, size - 1);
  const int accepted = form.ask(0);
  form.hide();
  return accepted && name[0] != '\0';
}

void savePart(ArticleBox &pager, const MessagePart &part) {
  char name[80];
  std::snprintf(name, sizeof name, "%s", safePartFileName(part).c_str());
  if (!askPartFileName(name, static_cast<int>(sizeof name)))
    return;
  char path[PATH_BUFFER_SIZE];
  if (!saveFilePath(path, sizeof path, newsDirectory(), name, user.homeDir)) {
    mailError("Cannot write file %s", name);
    return;
  }
  savePartAs(pager, part, path);
}

} // namespace

std::string partListLine(const MessagePart &part) {
  char line[128];
  // The precisions cut as well as pad, so the columns stay aligned: 3 + 2 + 24 + 1 + 28 + 1 + 10
  // makes 69 characters while number and size fit their widths.
  std::snprintf(line, sizeof line, "%3d  %-24.24s %-28.28s %10s", part.number, part.type.c_str(),
                listText(part.name.c_str(), 0).c_str(), sizeText(part.size).c_str());
  return line;
}

int savePartAs(ArticleBox &pager, const MessagePart &part, const char *path) {
  struct stat st;
  if (stat(path, &st) == 0 && !askYesNo("The file exists. Replace it?"))
    return 0;
  std::string temp = path;
  const std::size_t slash = temp.find_last_of('/');
  // The dot goes after the last slash: "/a/b.pdf" gives "/a/.b.pdf.XXXXXX". Staying in the
  // target's directory lets the rename work within one file system.
  temp.insert(slash == std::string::npos ? 0 : slash + 1, ".");
  temp += ".XXXXXX";
  const int fd = mkstemp(&temp[0]);
  std::FILE *out = fd >= 0 ? fdopen(fd, "wb") : nullptr;
  if (!out) {
    // When only fdopen failed, mkstemp's file exists and its descriptor is still ours to close.
    if (fd >= 0) {
      close(fd);
      unlink(temp.c_str());
    }
    mailError("Cannot write file %s", path);
    return 0;
  }
  // A part of a mail is as private as the mail: mkstemp made the file the
  // user's alone, and a file it replaces keeps its mode.
  keepMode(fd, path);
  const int written = pager.savePart(part.number, out);
  // Closed even after a failed write, and its result counts, since buffered bytes may fail only
  // here. The rename runs only when both succeeded, so until then an existing file at path is
  // untouched.
  const int closed = fileio::close(out);
  if (!written || !closed || !fileio::rename(temp.c_str(), path)) {
    unlink(temp.c_str());
    mailError("Cannot write file %s", path);
    return 0;
  }
  showNotice((std::string("Saved to ") + path).c_str());
  return 1;
}

void showParts(ArticleBox &pager) {
  if (pager.parts.empty()) {
    waitMessage("No parts to list");
    return;
  }
  Array lines(static_cast<int>(pager.parts.size()), 0, 0);
  for (const MessagePart &part : pager.parts)
    lines.add(*new PartLine(part));
  // Two rows more than parts, at most 16: 3 parts give 5, 14 or more give 16.
  const int rows = static_cast<int>(pager.parts.size()) + 2;
  PickBox box(rootWindow, 3, 3, 74, rows < 16 ? rows : 16, lines);
  box.setTitle(" Parts: Enter shows, s saves ");
  box.show();
  box.first();
  for (;;) {
    const int key = kbread();
    if (key == KB_ESC) {
      box.hide();
      if (pager.showMessage())
        pager.first();
      else
        pager.showPage();
      return;
    }
    // Fetched again for each key, because handleEvent may have moved the cursor.
    const MessagePart &part = static_cast<PartLine &>(box.iterator->current()).part;
    if (key == KB_ENTER) {
      if (!part.isText) {
        waitMessage("Not a text part: s saves it");
        continue;
      }
      box.hide();
      if (pager.showPart(part.number))
        pager.first();
      return;
    }
    if (key == 's') {
      savePart(pager, part);
      continue;
    }
    box.handleEvent(key);
  }
}
