// The real terminal over ncursesw.
//
// The program's own locale stays "C" (its text is code page 850 bytes, and
// the character classes and regular expressions must treat them as bytes).
// Curses needs the user's locale to read and write the terminal's encoding,
// so every call into curses runs with that locale set for this thread only.
#include "platform/curses_terminal.h"

#include <curses.h>
#include <langinfo.h>
#include <locale.h>
#include <sys/ioctl.h>
#include <term.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include "platform/keydecode.h"
#include "platform/keys.h"
#include "platform/screentext.h"
#include "platform/stderr_keeper.h"

// term.h defines these as macros over cur_term; they would break the code
// below.
#undef columns
#undef lines

namespace {

// Curses waits this long after an Esc for the rest of a key's sequence
// (ESCDELAY). That is the one wait for an Alt key too: the Esc curses then
// hands over has either a character waiting behind it or none coming, so
// the decoder holds it no longer than it takes to read what is waiting.
const int escDelayMs = 25;
const int minWidth = TERMINAL_MIN_WIDTH;
const int minHeight = TERMINAL_MIN_HEIGHT;

long nowMs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1000L + ts.tv_nsec / 1000000L;
}

// PC colour numbers 0 to 7 as curses colours.
const short pcToCurses[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,
                             COLOR_CYAN,  COLOR_RED,     COLOR_MAGENTA,
                             COLOR_YELLOW, COLOR_WHITE};

// Sets this thread's locale for the lifetime of the object.
class LocaleScope {
 public:
  explicit LocaleScope(locale_t l) : old_(l ? uselocale(l) : nullptr) {}
  ~LocaleScope() {
    if (old_) uselocale(old_);
  }

 private:
  locale_t old_;
};

// Modified keys without a fixed curses code: their terminfo names, the
// sequence xterm-like terminals send when terminfo has none, and the key.
struct ModifiedKey {
  const char *capability;
  const char *fallback;
  int code;
};
const ModifiedKey modifiedKeys[] = {
    {"kEND5", "\033[1;5F", KB_CTRL_END},   {"kHOM5", "\033[1;5H", KB_CTRL_HOME},
    {"kLFT5", "\033[1;5D", KB_CTRL_LEFT},  {"kRIT5", "\033[1;5C", KB_CTRL_RIGHT},
    {"kNXT5", "\033[6;5~", KB_CTRL_PGDN},  {"kPRV5", "\033[5;5~", KB_CTRL_PGUP},
};

// Home and End: terminals disagree on them, so the usual sequences are all
// made known (those terminfo already binds to something are left alone).
struct HomeEndSequence {
  const char *sequence;
  int cursesKey;
};
const HomeEndSequence homeEndSequences[] = {
    {"\033[H", KEY_HOME},  {"\033[F", KEY_END},  {"\033OH", KEY_HOME},
    {"\033OF", KEY_END},   {"\033[1~", KEY_HOME}, {"\033[4~", KEY_END},
    {"\033[7~", KEY_HOME}, {"\033[8~", KEY_END},
};

int pcKeyOfCursesKey(int k) {
  if (k >= KEY_F(1) && k <= KEY_F(10)) return KB_F1 + (k - KEY_F(1));
  if (k == KEY_F(11)) return KB_F11;
  if (k == KEY_F(12)) return KB_F12;
  switch (k) {
    case KEY_UP: return KB_UP;
    case KEY_DOWN: return KB_DOWN;
    case KEY_LEFT: return KB_LEFT;
    case KEY_RIGHT: return KB_RIGHT;
    case KEY_HOME: case KEY_A1: case KEY_FIND: return KB_HOME;
    case KEY_END: case KEY_C1: case KEY_SELECT: return KB_END;
    case KEY_PPAGE: case KEY_A3: return KB_PGUP;
    case KEY_NPAGE: case KEY_C3: return KB_PGDN;
    case KEY_IC: return KB_INS;
    case KEY_DC: return KB_DEL;
    case KEY_BTAB: return KB_SHIFT_TAB;
    case KEY_BACKSPACE: return KB_BACKSPACE;
    case KEY_ENTER: return KB_ENTER;
    default: return -1;
  }
}

// A terminfo string capability, or null when the terminal has none.
const char *stringCapability(const char *name) {
  char *s = tigetstr(const_cast<char *>(name));
  if (s == nullptr || s == reinterpret_cast<char *>(-1)) return nullptr;
  return s;
}

// The user's character type locale. When the one named is not installed but
// asks for UTF-8, the built-in UTF-8 locale stands in; failing that, "C".
locale_t terminalLocale() {
  locale_t l = newlocale(LC_CTYPE_MASK, "", nullptr);
  if (l) return l;
  const char *name = std::getenv("LC_ALL");
  if (!name || !*name) name = std::getenv("LC_CTYPE");
  if (!name || !*name) name = std::getenv("LANG");
  if (name && (strcasestr(name, "utf-8") || strcasestr(name, "utf8"))) {
    l = newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
    if (l) return l;
  }
  return newlocale(LC_CTYPE_MASK, "C", nullptr);
}

bool noColorRequested() {
  const char *v = std::getenv("NO_COLOR");
  return v != nullptr && *v != '\0';
}

class CursesTerminal : public Terminal {
 public:
  CursesTerminal(const char *termType, FILE *out, FILE *in)
      : termType_(termType ? termType : ""), out_(out), in_(in),
        decoder_(0) {}

  ~CursesTerminal() override {
    stop();
    if (locale_) freelocale(locale_);
  }

  void probe(int &width, int &height, int &monochrome) override {
    if (!probed_) probeOnce();
    width = width_;
    height = height_;
    monochrome = monochrome_;
  }

  int start(std::string &message) override;
  void present(const Cell *cells, int width, int height, int x, int y,
               int cursorVisible) override;
  int readKey(int timeoutMs) override;
  // Reads one input from curses (with the timeout set) into the decoder; 0
  // when there was none (errno tells why).
  int feedInput();

  void size(int &width, int &height) override {
    if (screen_) {
      LocaleScope scope(locale_);
      width = COLS;
      height = LINES;
    }
    measure(width, height);
  }

  void redrawAll() override {
    if (!screen_ || suspended_) return;
    LocaleScope scope(locale_);
    clearok(curscr, TRUE);
  }

  void beep() override {
    if (!screen_) return;
    LocaleScope scope(locale_);
    ::beep();
  }

  void suspend() override {
    if (!screen_ || suspended_) return;
    {
      LocaleScope scope(locale_);
      endwin();
    }
    keeper_.release();
    suspended_ = true;
  }

  void resume() override {
    if (!screen_ || !suspended_) return;
    keeper_.keep();
    LocaleScope scope(locale_);
    clearok(curscr, TRUE);
    refresh();
    suspended_ = false;
  }

  void stop() override {
    if (!screen_) return;
    {
      LocaleScope scope(locale_);
      if (!suspended_) endwin();
      delscreen(screen_);
    }
    screen_ = nullptr;
    suspended_ = false;
    keeper_.release();
  }

 private:
  const char *termName() const {
    return termType_.empty() ? nullptr : termType_.c_str();
  }

  void probeOnce();
  void measure(int &width, int &height) const;
  void defineKeys();
  short pairFor(short fg, short bg);
  void setCell(cchar_t &out, const Cell &cell);

  std::string termType_;
  FILE *out_;
  FILE *in_;
  bool probed_ = false;
  bool usable_ = false;  // setupterm knew the terminal type
  std::string problem_;
  int width_ = 80;
  int height_ = 25;
  int monochrome_ = 0;
  locale_t locale_ = nullptr;
  bool utf8_ = false;
  SCREEN *screen_ = nullptr;
  bool suspended_ = false;
  bool colours16_ = false;
  short pairs_[16][16] = {};
  short nextPair_ = 1;
  int cursorShown_ = -1;
  std::vector<std::pair<int, int>> extraKeys_;  // curses code, key code
  KeyDecoder decoder_;
  bool resized_ = false;  // a resize came in with the input
  StderrKeeper keeper_;
};

void CursesTerminal::measure(int &width, int &height) const {
  winsize ws;
  if (out_ && ioctl(fileno(out_), TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 &&
      ws.ws_row > 0) {
    width = ws.ws_col;
    height = ws.ws_row;
  }
}

void CursesTerminal::probeOnce() {
  probed_ = true;
  int err = 0;
  const char *type = termName() ? termName() : std::getenv("TERM");
  if (!type || !*type) {
    problem_ = "pelk: TERM is not set, so the terminal cannot be used";
    return;
  }
  TERMINAL *saved = cur_term;
  if (setupterm(const_cast<char *>(type), out_ ? fileno(out_) : 1, &err) !=
      OK) {
    set_curterm(saved);
    problem_ = std::string("pelk: unknown terminal type \"") + type + "\"";
    return;
  }
  usable_ = true;
  int cols = tigetnum(const_cast<char *>("cols"));
  int rows = tigetnum(const_cast<char *>("lines"));
  if (cols > 0 && rows > 0) {
    width_ = cols;
    height_ = rows;
  }
  measure(width_, height_);
  int colours = tigetnum(const_cast<char *>("colors"));
  monochrome_ = noColorRequested() || colours < 8;
  if (!stringCapability("cup"))
    problem_ = std::string("pelk: the terminal \"") + type +
               "\" cannot position the cursor";
  del_curterm(cur_term);
  set_curterm(saved);
}

int CursesTerminal::start(std::string &message) {
  if (screen_) return 1;
  if (!probed_) probeOnce();
  if (!usable_ || !problem_.empty()) {
    message = problem_;
    return 0;
  }
  int w = width_, h = height_;
  measure(w, h);
  if (w < minWidth || h < minHeight) {
    message = "pelk: the terminal has " + std::to_string(w) + " columns and " +
              std::to_string(h) + " rows; it needs at least " +
              std::to_string(minWidth) + " by " + std::to_string(minHeight);
    return 0;
  }
  if (!locale_) locale_ = terminalLocale();
  utf8_ = locale_ && std::strcmp(nl_langinfo_l(CODESET, locale_), "UTF-8") == 0;

  LocaleScope scope(locale_);
  screen_ = newterm(termName(), out_, in_);
  if (!screen_) {
    message = "pelk: cannot start the terminal";
    return 0;
  }
  set_term(screen_);
  raw();
  noecho();
  nonl();
  keypad(stdscr, TRUE);
  meta(stdscr, TRUE);
  set_escdelay(escDelayMs);
  if (!monochrome_ && has_colors()) {
    start_color();
    colours16_ = COLORS >= 16;
  } else {
    monochrome_ = 1;
  }
  defineKeys();
  cursorShown_ = -1;
  keeper_.keep();
  return 1;
}

void CursesTerminal::defineKeys() {
  for (const HomeEndSequence &s : homeEndSequences)
    if (key_defined(s.sequence) == 0) define_key(s.sequence, s.cursesKey);
  int nextCode = KEY_MAX + 1;
  for (const ModifiedKey &m : modifiedKeys) {
    const char *seq = stringCapability(m.capability);
    if (!seq) seq = m.fallback;
    int code = key_defined(seq);
    if (code == 0) {
      // Find a code curses does not use yet.
      while (keyname(nextCode) != nullptr && nextCode < KEY_MAX + 512)
        nextCode++;
      code = nextCode++;
      define_key(seq, code);
    }
    if (code > 0) extraKeys_.emplace_back(code, m.code);
  }
}

short CursesTerminal::pairFor(short fg, short bg) {
  short &pair = pairs_[fg][bg];
  if (pair) return pair;
  if (nextPair_ >= COLOR_PAIRS) return 0;
  init_pair(nextPair_, fg, bg);
  pair = nextPair_++;
  return pair;
}

void CursesTerminal::setCell(cchar_t &out, const Cell &cell) {
  const int fg = cell.attr & 0x0F;
  const int bg = (cell.attr >> 4) & 0x0F;
  attr_t attrs = A_NORMAL;
  short pair = 0;
  if (monochrome_) {
    // The monochrome table's attributes: normal, bright (0x0F), reverse (0x70).
    if (bg != 0) attrs |= A_REVERSE;
    if (fg & 8) attrs |= A_BOLD;
  } else if (colours16_) {
    pair = pairFor(static_cast<short>(pcToCurses[fg & 7] + (fg & 8)),
                   static_cast<short>(pcToCurses[bg & 7] + (bg & 8)));
  } else {
    pair = pairFor(pcToCurses[fg & 7], pcToCurses[bg & 7]);
    if (fg & 8) attrs |= A_BOLD;
  }
  wchar_t text[4] = {static_cast<wchar_t>(cell.ch), static_cast<wchar_t>(cell.marks[0]),
                     static_cast<wchar_t>(cell.marks[1]), L'\0'};
  if (!cell.marks[0]) text[1] = L'\0';
  if (!utf8_) {
    text[1] = L'\0';  // combining marks need a terminal that has them
    // Line drawing through the terminal's alternate character set; other
    // characters the locale cannot show become '?'.
    chtype acs = 0;
    switch (cell.ch) {
      case 0x2500: case 0x2550: acs = ACS_HLINE; break;
      case 0x2502: case 0x2551: acs = ACS_VLINE; break;
      case 0x250C: case 0x2554: acs = ACS_ULCORNER; break;
      case 0x2510: case 0x2557: acs = ACS_URCORNER; break;
      case 0x2514: case 0x255A: acs = ACS_LLCORNER; break;
      case 0x2518: case 0x255D: acs = ACS_LRCORNER; break;
      case 0x2591: case 0x2592: case 0x2593: acs = ACS_CKBOARD; break;
      case 0x2588: acs = ACS_BLOCK; break;
      default: break;
    }
    if (acs) {
      text[0] = static_cast<wchar_t>(acs & A_CHARTEXT);
      attrs |= (acs & A_ATTRIBUTES);
    } else {
      char mb[MB_LEN_MAX];
      std::mbstate_t st{};
      if (std::wcrtomb(mb, text[0], &st) == static_cast<size_t>(-1))
        text[0] = L'?';
    }
  }
  setcchar(&out, text, attrs, pair, nullptr);
}

void CursesTerminal::present(const Cell *cells, int width, int height, int x,
                             int y, int cursorVisible) {
  if (!screen_ || suspended_) return;
  LocaleScope scope(locale_);
  const int rows = height < LINES ? height : LINES;
  const int cols = width < COLS ? width : COLS;
  // A grid smaller than the screen (the notice of a terminal that is too
  // small) leaves nothing of the last frame beside it.
  if (rows < LINES || cols < COLS) erase();
  std::vector<cchar_t> line(static_cast<size_t>(cols) + 1);
  for (int r = 0; r < rows; r++) {
    const Cell *row = cells + static_cast<size_t>(r) * width;
    int n = 0;
    for (int c = 0; c < cols; c++) {
      const Cell &cell = row[c];
      // A wide character is one entry, and curses fills its second column.
      // Halves left over after one was written over show as blanks, and so
      // does a wide character on a terminal that cannot show it whole.
      if (cell.ch == CELL_CONTINUATION) {
        setCell(line[n++], Cell{' ', cell.attr});
        continue;
      }
      if (utf8_ && charColumns(cell.ch) == 2) {
        if (c + 1 < cols && row[c + 1].ch == CELL_CONTINUATION) {
          setCell(line[n++], cell);
          c++;
        } else {
          setCell(line[n++], Cell{' ', cell.attr});
        }
        continue;
      }
      setCell(line[n++], cell);
    }
    // Writes the row without moving the cursor, so the last cell of the
    // screen does not scroll it.
    mvadd_wchnstr(r, 0, line.data(), n);
  }
  if (cursorVisible != cursorShown_) {
    curs_set(cursorVisible ? 1 : 0);
    cursorShown_ = cursorVisible;
  }
  if (x >= 0 && y >= 0 && x < cols && y < rows) move(y, x);
  refresh();
}

int CursesTerminal::feedInput() {
  wint_t wc = 0;
  errno = 0;
  int r = get_wch(&wc);
  if (r == ERR) return 0;
  if (r == KEY_CODE_YES) {
    // Curses' own SIGWINCH handler only sets its flag; the key wait sees it
    // here, after curses has taken the new size.
    if (static_cast<int>(wc) == KEY_RESIZE) {
      resized_ = true;
      return 1;
    }
    int code = pcKeyOfCursesKey(static_cast<int>(wc));
    for (const auto &extra : extraKeys_)
      if (extra.first == static_cast<int>(wc)) code = extra.second;
    if (code >= 0) decoder_.feedKey(code, nowMs());
    return 1;
  }
  decoder_.feedChar(static_cast<char32_t>(wc), nowMs());
  return 1;
}

int CursesTerminal::readKey(int timeoutMs) {
  if (!screen_ || suspended_) return TERMINAL_END_OF_INPUT;
  LocaleScope scope(locale_);
  const long deadline = timeoutMs >= 0 ? nowMs() + timeoutMs : -1;
  for (;;) {
    long now = nowMs();
    int key = decoder_.next(now);
    if (key >= 0) return key;
    // After the keys typed before it.
    if (resized_) {
      resized_ = false;
      return TERMINAL_RESIZED;
    }
    // Wait for the deadline, or less while an Esc is held.
    int left = deadline < 0 ? -1 : (deadline > now ? int(deadline - now) : 0);
    int held = decoder_.waitMs(now);
    int t = left;
    if (held >= 0 && (left < 0 || held < left)) t = held;
    timeout(t);
    if (feedInput()) {
      // What is already waiting behind it (the letter of an Alt key) goes
      // to the decoder before it decides.
      timeout(0);
      while (feedInput()) {
      }
      continue;
    }
    if (t < 0) {
      if (errno == EINTR) continue;
      return TERMINAL_END_OF_INPUT;
    }
    now = nowMs();
    key = decoder_.next(now);
    if (key >= 0) return key;
    if (deadline >= 0 && now >= deadline) return TERMINAL_NO_KEY;
  }
}

}  // namespace

Terminal *newCursesTerminal() { return new CursesTerminal(nullptr, stdout, stdin); }

Terminal *newCursesTerminal(const char *termType, FILE *out, FILE *in) {
  return new CursesTerminal(termType, out, in);
}
