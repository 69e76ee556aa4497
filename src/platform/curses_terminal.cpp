// The ncursesw backend (first cut: probing only).
#include "platform/curses_terminal.h"

#include <cstdlib>

namespace {

class CursesTerminal : public Terminal {
 public:
  void probe(int &width, int &height, int &monochrome) override {
    width = 80;
    height = 25;
    monochrome = std::getenv("NO_COLOR") != nullptr;
  }
  int start(std::string &message) override {
    message = "pelk: no terminal support yet";
    return 0;
  }
  void present(const Cell *, int, int, int, int, int) override {}
  int readKey(int) override { return TERMINAL_END_OF_INPUT; }
  void beep() override {}
  void suspend() override {}
  void resume() override {}
  void stop() override {}
};

}  // namespace

Terminal *newCursesTerminal() { return new CursesTerminal; }
Terminal *newCursesTerminal(const char *, FILE *, FILE *) {
  return new CursesTerminal;
}
