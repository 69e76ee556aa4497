// Shared pieces of the fuzz targets: a scratch directory per process, file
// writing, a check that stops the run with a message, a console backend that
// refuses to wait for keys, and a reader that takes the input apart.
//
// The targets are built twice: with libFuzzer (build-fuzz/, `make fuzz`) and
// as plain code in the test build, where tests/hardening replays the saved
// inputs through the same LLVMFuzzerTestOneInput.
#pragma once

#include "platform/conio.h"
#include "platform/terminal.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <unistd.h>

// For the targets' own checking code: its comparisons would otherwise be
// taken as coverage of the code under test and slow every run.
#if defined(__clang__)
#define FUZZ_NO_COVERAGE __attribute__((no_sanitize("coverage")))
#else
#define FUZZ_NO_COVERAGE
#endif

namespace fuzz {

// Stops the run: a broken promise of the code under test is a finding, the
// same as a crash.
[[noreturn]] inline void fail(const char *file, int line, const char *what) {
  std::fprintf(stderr, "%s:%d: fuzz check failed: %s\n", file, line, what);
  std::fflush(stderr);
  std::abort();
}

#define FUZZ_CHECK(cond)                                                                         \
  do {                                                                                           \
    if (!(cond))                                                                                 \
      ::fuzz::fail(__FILE__, __LINE__, #cond);                                                   \
  } while (0)

// A directory of this process's own, made on first use (in /dev/shm when it
// is there, for speed) and removed when the process ends normally.
class ScratchDir {
public:
  static const std::string &path() {
    static ScratchDir dir;
    return dir.path_;
  }

  ~ScratchDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }

private:
  ScratchDir() {
    const char *base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : std::getenv("TMPDIR");
    if (!base || !*base)
      base = "/tmp";
    std::string templ = std::string(base) + "/pelk-fuzz-XXXXXX";
    if (!mkdtemp(&templ[0]))
      fail(__FILE__, __LINE__, "cannot make a scratch directory");
    path_ = templ;
  }

  std::string path_;
};

// path inside the scratch directory.
inline std::string scratchFile(const std::string &name) { return ScratchDir::path() + "/" + name; }

inline void writeFile(const std::string &path, const void *data, std::size_t size) {
  std::FILE *f = std::fopen(path.c_str(), "wb");
  if (!f)
    fail(__FILE__, __LINE__, ("cannot write " + path).c_str());
  if (size > 0 && std::fwrite(data, 1, size, f) != size)
    fail(__FILE__, __LINE__, ("cannot write " + path).c_str());
  if (std::fclose(f) != 0)
    fail(__FILE__, __LINE__, ("cannot close " + path).c_str());
}

inline void writeFile(const std::string &path, const std::string &bytes) {
  writeFile(path, bytes.data(), bytes.size());
}

inline std::string readFile(const std::string &path) {
  std::string out;
  std::FILE *f = std::fopen(path.c_str(), "rb");
  if (!f)
    return out;
  char chunk[8192];
  std::size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, f)) > 0)
    out.append(chunk, got);
  std::fclose(f);
  return out;
}

// A console backend for targets that must never show a box and wait: the
// first wait for a key stops the run.
class NoKeysTerminal : public Terminal {
public:
  void probe(int &width, int &height, int &monochrome) override {
    width = 80;
    height = 25;
    monochrome = 0;
  }
  int start(std::string &) override { return 1; }
  void present(const Cell *, int, int, int, int, int) override {}
  int readKey(int timeoutMs) override {
    if (timeoutMs >= 0)
      return TERMINAL_NO_KEY;
    fail(__FILE__, __LINE__, "the code waited for a key (an error box?)");
  }
  void beep() override {}
  void suspend() override {}
  void resume() override {}
  void stop() override {}
};

// Puts a NoKeysTerminal under the console, once. It is never freed: the
// root window, a process-wide object, still uses the console when it is
// destroyed at exit, after any object of a target would be.
inline void attachNoKeysTerminal() {
  static Terminal *terminal = nullptr;
  if (terminal)
    return;
  terminal = new NoKeysTerminal;
  consoleAttach(terminal);
}

// Takes the input apart from the front: control bytes and length-prefixed
// pieces, then whatever is left. Reads past the end give zeros and empty
// pieces, so every input means something.
class Input {
public:
  Input(const std::uint8_t *data, std::size_t size) : p(data), left(size) {}

  std::uint8_t byte() {
    if (left == 0)
      return 0;
    --left;
    return *p++;
  }
  std::uint16_t u16() { return static_cast<std::uint16_t>(byte() | byte() << 8); }
  std::string bytes(std::size_t n) {
    if (n > left)
      n = left;
    std::string s(reinterpret_cast<const char *>(p), n);
    p += n;
    left -= n;
    return s;
  }
  // A piece whose length is the next byte.
  std::string piece() { return bytes(byte()); }
  std::string rest() { return bytes(left); }
  bool empty() const { return left == 0; }
  std::size_t remaining() const { return left; }

private:
  const std::uint8_t *p;
  std::size_t left;
};

} // namespace fuzz
