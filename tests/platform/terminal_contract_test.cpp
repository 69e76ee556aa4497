// What every terminal backend promises the console, checked on the fake
// terminal and on the real one (ncursesw driving a pseudo-terminal).
#include <fcntl.h>
#include <poll.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "platform/curses_terminal.h"
#include "platform/keys.h"
#include "support/fake_terminal.h"

namespace {

// A key as a terminal of type xterm sends it, and the code it must become.
struct TypedKey {
  const char *name;
  const char *bytes;
  int code;
};

const TypedKey typedKeys[] = {
    {"letter", "x", 'x'},
    {"Enter", "\r", KB_ENTER},
    {"Backspace", "\177", KB_BACKSPACE},
    {"Tab", "\t", KB_TAB},
    {"Shift+Tab", "\033[Z", KB_SHIFT_TAB},
    {"F1", "\033OP", KB_F1},
    {"Up", "\033OA", KB_UP},
    {"Down", "\033OB", KB_DOWN},
    {"Right", "\033OC", KB_RIGHT},
    {"Left", "\033OD", KB_LEFT},
    {"Home", "\033OH", KB_HOME},
    {"End", "\033OF", KB_END},
    {"Home, vt form", "\033[1~", KB_HOME},
    {"End, vt form", "\033[4~", KB_END},
    {"Home, ANSI form", "\033[H", KB_HOME},
    {"End, ANSI form", "\033[F", KB_END},
    {"PgUp", "\033[5~", KB_PGUP},
    {"PgDn", "\033[6~", KB_PGDN},
    {"Ins", "\033[2~", KB_INS},
    {"Del", "\033[3~", KB_DEL},
    {"Ctrl+End", "\033[1;5F", KB_CTRL_END},
    {"Alt+K", "\033k", KB_ALT_K},
    {"e acute in UTF-8", "\xC3\xA9", KB_CHARACTER + 0xE9},
    {"the euro sign in UTF-8", "\xE2\x82\xAC", KB_CHARACTER + 0x20AC},
};

// One backend under test, with a way to type at it and to see what it drew.
class Backend {
 public:
  virtual ~Backend() = default;
  virtual Terminal &terminal() = 0;
  virtual void type(const TypedKey &key) = 0;
  // Whether text (UTF-8) has reached the screen.
  virtual bool shows(const std::string &text) = 0;
};

class FakeBackend : public Backend {
 public:
  FakeBackend(int width, int height) : fake_(width, height) {}
  Terminal &terminal() override { return fake_; }
  void type(const TypedKey &key) override { fake_.pushKey(key.code); }
  bool shows(const std::string &text) override {
    std::string all;
    for (const Cell &c : fake_.presented) appendUtf8(all, c.ch);
    return all.find(text) != std::string::npos;
  }

 private:
  FakeTerminal fake_;
};

// ncursesw on a pseudo-terminal of the given size, as TERM=xterm.
class CursesBackend : public Backend {
 public:
  CursesBackend(int width, int height) {
    setenv("LC_ALL", "C.UTF-8", 1);
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
    int slave = open(ptsname(master_), O_RDWR | O_NOCTTY);
    if (slave < 0) return;
    winsize ws{};
    ws.ws_col = static_cast<unsigned short>(width);
    ws.ws_row = static_cast<unsigned short>(height);
    ioctl(slave, TIOCSWINSZ, &ws);
    fcntl(master_, F_SETFL, O_NONBLOCK);
    out_ = fdopen(dup(slave), "w");
    in_ = fdopen(slave, "r");
    terminal_.reset(newCursesTerminal("xterm", out_, in_));
  }
  ~CursesBackend() override {
    terminal_.reset();
    if (out_) std::fclose(out_);
    if (in_) std::fclose(in_);
    if (master_ >= 0) close(master_);
  }
  Terminal &terminal() override { return *terminal_; }
  void type(const TypedKey &key) override {
    drain();
    ssize_t n = write(master_, key.bytes, std::strlen(key.bytes));
    ASSERT_EQ(n, static_cast<ssize_t>(std::strlen(key.bytes)));
  }
  bool shows(const std::string &text) override {
    drain();
    return output_.find(text) != std::string::npos;
  }
  // Blocks until what was typed can be read on the terminal's side.
  void awaitInput() {
    pollfd p{fileno(in_), POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, -1), 1);
  }

 private:
  // What curses wrote; read off so that it never blocks on a full buffer.
  void drain() {
    char buffer[4096];
    for (ssize_t n; (n = read(master_, buffer, sizeof buffer)) > 0;)
      output_.append(buffer, static_cast<size_t>(n));
  }

  int master_ = -1;
  FILE *out_ = nullptr;
  FILE *in_ = nullptr;
  std::unique_ptr<Terminal> terminal_;
  std::string output_;
};

using Factory = Backend *(*)(int width, int height);

Backend *makeFake(int w, int h) { return new FakeBackend(w, h); }
Backend *makeCurses(int w, int h) { return new CursesBackend(w, h); }

class TerminalContract : public ::testing::TestWithParam<Factory> {
 protected:
  std::unique_ptr<Backend> make(int w, int h) {
    return std::unique_ptr<Backend>(GetParam()(w, h));
  }
};

}  // namespace

TEST_P(TerminalContract, ProbeTellsTheSizeWithoutStarting) {
  auto b = make(80, 25);
  int w = 0, h = 0, mono = -1;
  b->terminal().probe(w, h, mono);
  EXPECT_EQ(w, 80);
  EXPECT_EQ(h, 25);
  EXPECT_TRUE(mono == 0 || mono == 1);
}

TEST_P(TerminalContract, RefusesLessThan80By24) {
  struct Case {
    int w, h, ok;
  } cases[] = {{80, 24, 1}, {79, 24, 0}, {80, 23, 0}, {132, 43, 1}};
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    auto b = make(c.w, c.h);
    std::string message;
    EXPECT_EQ(b->terminal().start(message), c.ok);
    EXPECT_EQ(message.empty(), c.ok == 1);
    b->terminal().stop();
  }
}

TEST_P(TerminalContract, NoKeyWhenNothingWasTyped) {
  auto b = make(80, 25);
  std::string message;
  ASSERT_EQ(b->terminal().start(message), 1) << message;
  EXPECT_EQ(b->terminal().readKey(0), TERMINAL_NO_KEY);
  EXPECT_EQ(b->terminal().readKey(30), TERMINAL_NO_KEY);
  b->terminal().stop();
}

TEST_P(TerminalContract, TypedKeysArriveAsKeyCodes) {
  auto b = make(80, 25);
  std::string message;
  ASSERT_EQ(b->terminal().start(message), 1) << message;
  for (const TypedKey &k : typedKeys) {
    SCOPED_TRACE(k.name);
    b->type(k);
    EXPECT_EQ(b->terminal().readKey(2000), k.code);
  }
  EXPECT_EQ(b->terminal().readKey(0), TERMINAL_NO_KEY);
  b->terminal().stop();
}

TEST_P(TerminalContract, PresentShowsTheCells) {
  auto b = make(80, 25);
  std::string message;
  ASSERT_EQ(b->terminal().start(message), 1) << message;
  std::vector<Cell> cells(80 * 25, Cell{' ', 0x07});
  const char32_t text[] = U"┌─ héllo ─┐";
  for (int i = 0; text[i]; i++) cells[3 * 80 + 10 + i] = Cell{text[i], 0x13};
  cells[80 * 25 - 1] = Cell{'Z', 0x70};  // the last cell, which must not scroll
  b->terminal().present(cells.data(), 80, 25, 5, 5, 1);
  EXPECT_TRUE(b->shows("┌─ héllo ─┐"));
  EXPECT_TRUE(b->shows("Z"));
  b->terminal().stop();
}

INSTANTIATE_TEST_SUITE_P(Fake, TerminalContract, ::testing::Values(&makeFake));
INSTANTIATE_TEST_SUITE_P(Curses, TerminalContract,
                         ::testing::Values(&makeCurses));

// ---- The real terminal only

TEST(CursesTerminal, ALoneEscIsEscAfterAShortWait) {
  CursesBackend b(80, 25);
  std::string message;
  ASSERT_EQ(b.terminal().start(message), 1) << message;
  b.type(TypedKey{"Esc", "\033", KB_ESC});
  EXPECT_EQ(b.terminal().readKey(-1), KB_ESC);
  b.type(TypedKey{"Esc Esc", "\033\033", KB_ESC});
  EXPECT_EQ(b.terminal().readKey(2000), KB_ESC);
  EXPECT_EQ(b.terminal().readKey(2000), KB_ESC);
  b.terminal().stop();
}

// Curses itself waits a moment after an Esc for the rest of a key's
// sequence; a lone Esc is not held any longer than that, so a look at the
// keyboard that does not wait (Esc polled in long loops) finds it.
TEST(CursesTerminal, APollFindsALoneEscOnceCursesHasIt) {
  CursesBackend b(80, 25);
  std::string message;
  ASSERT_EQ(b.terminal().start(message), 1) << message;
  b.type(TypedKey{"Esc", "\033", KB_ESC});
  b.awaitInput();
  EXPECT_EQ(b.terminal().readKey(0), KB_ESC);
  b.type(TypedKey{"Alt+K", "\033k", KB_ALT_K});
  b.awaitInput();
  EXPECT_EQ(b.terminal().readKey(0), KB_ALT_K);
  b.terminal().stop();
}

TEST(CursesTerminal, ErrorOutputIsKeptUntilTheScreenIsGivenBack) {
  char path[] = "/tmp/pelk-stderr-XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  unlink(path);
  std::fflush(stderr);
  int saved = dup(2);
  dup2(fd, 2);
  auto size = [fd] { return lseek(fd, 0, SEEK_END); };
  {
    CursesBackend b(80, 25);
    std::string message;
    ASSERT_EQ(b.terminal().start(message), 1) << message;
    std::fprintf(stderr, "Cannot open directory\n");
    std::fflush(stderr);
    EXPECT_EQ(size(), 0);
    b.terminal().suspend();  // an external program runs: it sees it
    EXPECT_EQ(size(), 22);
    b.terminal().resume();
    std::fprintf(stderr, "more\n");
    std::fflush(stderr);
    EXPECT_EQ(size(), 22);
    b.terminal().stop();
    EXPECT_EQ(size(), 27);
  }
  dup2(saved, 2);
  close(saved);
  char text[64] = {};
  ASSERT_EQ(pread(fd, text, sizeof text - 1, 0), 27);
  EXPECT_STREQ(text, "Cannot open directory\nmore\n");
  close(fd);
}

TEST(CursesTerminal, AnUnknownTerminalTypeIsRefusedWithAMessage) {
  FILE *out = std::tmpfile();
  FILE *in = std::tmpfile();
  std::unique_ptr<Terminal> t(newCursesTerminal("no-such-terminal", out, in));
  int w = 0, h = 0, mono = 0;
  t->probe(w, h, mono);
  EXPECT_EQ(w, 80);  // the size the grid is made with until the refusal
  std::string message;
  EXPECT_EQ(t->start(message), 0);
  EXPECT_NE(message.find("no-such-terminal"), std::string::npos);
  t.reset();
  std::fclose(out);
  std::fclose(in);
}
