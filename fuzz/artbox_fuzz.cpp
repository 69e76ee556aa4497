// The article pager on arbitrary message bytes, in a window of any place and
// size, driven by a script of moves and toggles. After every step the line
// index keeps its invariants, nothing is drawn outside the window, and no
// byte of the file outside the message ever reaches the screen (checked for
// messages paged straight from their file).
#include "fuzz_support.h"

#include "core/settings.h"
#include "mail/folder.h"
#include "mime/mime.h"
#include "news/artbox.h"
#include "news/charset.h"
#include "newsdb/article.h"
#include "platform/conio.h"
#include "ui/window.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

void setUpScreen() {
  static bool done = false;
  if (done)
    return;
  done = true;
  fuzz::attachNoKeysTerminal();
  resetAttributeTables();
  rootWindow.setup();
}

FUZZ_NO_COVERAGE void grid(std::vector<Cell> &cells) {
  const int w = consoleWidth(), h = consoleHeight();
  cells.resize(static_cast<std::size_t>(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      cells[static_cast<std::size_t>(y) * w + x] = consoleCell(x, y);
}

// A byte that the message does not hold and that the pager never draws on
// its own (the status line has "%"): the file around the message is made of
// it, so that the pager showing it would have read outside the message. -1
// when the message holds them all.
FUZZ_NO_COVERAGE int markerFor(const std::string &message) {
  for (const char *m = "~`|^{}#$&@"; *m; ++m)
    if (message.find(*m) == std::string::npos)
      return static_cast<unsigned char>(*m);
  return -1;
}

struct Check {
  const ArticleBox &box;
  const std::vector<Cell> &outside; // the screen after show()
  int marker;                       // the fill character, or -1

  // The screen is compared on every call when full is set, else only the
  // line index is checked (the screen then at the next full check).
  FUZZ_NO_COVERAGE void operator()(bool full = true) const {
    FUZZ_CHECK(box.invariantsHold() == 1);
    if (!full)
      return;
    static std::vector<Cell> now;
    grid(now);
    FUZZ_CHECK(now.size() == outside.size());
    const int w = consoleWidth();
    for (std::size_t i = 0; i < now.size(); ++i) {
      int x = static_cast<int>(i) % w, y = static_cast<int>(i) / w;
      bool inside = x >= box.left && x <= box.right && y >= box.top && y <= box.bottom;
      if (!inside)
        FUZZ_CHECK(now[i] == outside[i]);
      else if (marker >= 0)
        FUZZ_CHECK(now[i].ch != static_cast<std::uint32_t>(marker));
    }
  }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  setUpScreen();
  fuzz::Input in(data, size);
  const int x = in.byte() % 80;
  const int y = in.byte() % 24;
  const int width = 1 + in.byte() % (80 - x);
  const int height = 2 + in.byte() % std::max(1, 25 - y - 1);
  const std::uint8_t flags = in.byte();
  const int context = static_cast<signed char>(in.byte());
  const bool isoLatin1 = in.byte() & 1;
  const std::string script = in.piece();
  const std::string message = in.rest();

  pagerSettings = PagerSettings();
  pagerSettings.pageContextLines = context;
  if (flags & 1)
    pagerSettings.setHide("Received:");
  if (flags & 2)
    pagerSettings.setHide("Newsgroups:");
  if (flags & 4)
    pagerSettings.setHeaderAttr("X-", 0x4E);
  mapCharSet = isoLatin1 ? 1 : 0;
  Article record;
  curArticle = &record;
  curGroup = nullptr;
  curFolderChanged = 0;

  // A message shown through its rendition may show any character (base64
  // decodes to anything); the marker is then only used as filler.
  const int markerByte = markerFor(message);
  const char fill = markerByte >= 0 ? static_cast<char>(markerByte) : 'x';
  const std::string before(1 + (flags >> 4) * 97, fill);
  const std::string file = before + message + std::string(5000, fill);

  {
    ArticleBox box(rootWindow, x, y, width, height);
    box.show();
    std::vector<Cell> shown;
    grid(shown);

    int marker = -1;
    auto openMessage = [&] {
      std::FILE *f = fmemopen(nullptr, file.size(), "w+b");
      FUZZ_CHECK(f != nullptr);
      FUZZ_CHECK(std::fwrite(file.data(), 1, file.size(), f) == file.size());
      std::fseek(f, 0, SEEK_SET);
      const bool raw = !messageNeedsRendition(f, static_cast<long>(before.size()),
                                              static_cast<long>(message.size()));
      marker = raw ? markerByte : -1;
      box.open(f, static_cast<long>(before.size()), static_cast<long>(message.size()),
               (flags >> 3) & 1);
    };
    openMessage();
    Check check{box, shown, marker};
    box.first();
    check();

    int steps = 0;
    for (unsigned char op : script) {
      if (++steps > 200)
        break;
      switch (op % 10) {
      case 0: box.down(); break;
      case 1: box.up(); break;
      case 2:
      case 3: box.pageDown(); break;
      case 4: box.pageUp(); break;
      case 5: box.showPage(); break;
      case 6: box.first(); break;
      case 7:
        box.showAllHeaders ^= 1;
        box.first();
        break;
      case 8:
        box.rot = box.rot ? 0 : 13;
        box.showPage();
        break;
      case 9:
        box.close();
        openMessage();
        box.first();
        break;
      }
      check(steps % 4 == 0 || steps == static_cast<int>(script.size()));
    }
    check();
    box.close();
    box.hide();
  }
  curArticle = nullptr;
  mapCharSet = 0;
  pagerSettings = PagerSettings();
  ArticleBox::applySettings(pagerSettings);
  return 0;
}
