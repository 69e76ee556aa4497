// The help screens and the bundled help texts.
#include "ui/help.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/tempdir.h"
#include "support/fake_screen.h"

namespace {

// Checks the help viewer on the fake terminal, and then the bundled help texts themselves. The
// viewer tests queue the keys first, call showHelpFile, and compare the screen with the file read
// directly from disk. The text tests need no screen: they check line width and characters, and
// look up the keys listed for each screen in that screen's section. The data directory is found
// under PELK_SOURCE_DIR, or under the current directory when that variable is not set.
std::string dataDir() {
  const char *src = std::getenv("PELK_SOURCE_DIR");
  return std::string(src ? src : ".") + "/data";
}

// Binary mode keeps the bytes as they are on disk, so a stray carriage return stays visible to the
// character check. A file that cannot be opened gives an empty string, which the text tests assert
// against before going on.
std::string readFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

class HelpTest : public ::testing::Test {
 protected:
  FakeScreen screen;
};

TEST_F(HelpTest, ShowsTheFileAlongTheScreenEdges) {
  const std::vector<Cell> before = screenCells();
  // Home after PgDn brings the first page back, so the frame left when Esc is read starts with the
  // file's first line.
  screen.terminal.pushKeys({KB_PGDN, KB_HOME, KB_ESC});
  EXPECT_EQ(1, showHelpFile(dataDir().c_str(), "pelk.hlp"));
  EXPECT_EQ(before, screenCells());

  // The screen has already been restored here, so the help is read from the last frame handed to
  // the terminal and not from the current cells.
  const FakeTerminal &t = screen.terminal;
  EXPECT_EQ("┌", t.shownText(0, 0, 1));
  EXPECT_EQ("┐", t.shownText(79, 0, 1));
  EXPECT_EQ("└", t.shownText(0, 24, 1));
  EXPECT_EQ("┘", t.shownText(79, 24, 1));
  std::string first = readFile(dataDir() + "/pelk.hlp");
  // Cut to the first line. Its byte count serves as a column count because the bundled files are
  // plain ASCII, one cell for each byte.
  first = first.substr(0, first.find('\n'));
  EXPECT_EQ(first, t.shownText(1, 1, static_cast<int>(first.size())));
}

TEST_F(HelpTest, MissingFileShowsNothing) {
  TempDir dir;
  const std::vector<Cell> before = screenCells();
  // An existing directory without the file and a null directory both give 0. No keys are queued,
  // as nothing may open and wait for one.
  EXPECT_EQ(0, showHelpFile(dir.path().c_str(), "pelk.hlp"));
  EXPECT_EQ(0, showHelpFile(nullptr, "pelk.hlp"));
  EXPECT_EQ(before, screenCells());
  EXPECT_EQ(0u, screen.terminal.keysLeft());
}

TEST(HelpFiles, PlainTextOf78Columns) {
  for (const char *name : {"pelk.hlp", "mail.hlp"}) {
    SCOPED_TRACE(name);
    std::string text = readFile(dataDir() + "/" + name);
    ASSERT_FALSE(text.empty());
    EXPECT_EQ('\n', text.back());
    int lineNo = 1;
    std::size_t start = 0;
    // A text ends with a newline, so start = end + 1 lands exactly on text.size() after the last
    // line and the loop stops.
    while (start < text.size()) {
      std::size_t end = text.find('\n', start);
      std::string line = text.substr(start, end - start);
      SCOPED_TRACE(lineNo);
      // 78 is what the frame leaves of the 80 columns.
      EXPECT_LE(line.size(), 78u);
      // Tabs and carriage returns fail too. Bytes of UTF-8 fail whether char is signed, where they
      // are negative, or unsigned, where they are above 126. The cast prints the code and not the
      // character.
      for (char c : line) EXPECT_TRUE(c >= 32 && c < 127) << int(c);
      start = end + 1;
      lineNo++;
    }
  }
}

// The lines of a help section: from its heading to the next heading.
std::string section(const std::string &text, const std::string &heading) {
  // The newline and single blank tie the match to the start of a line, so a mention of the heading
  // within running text is not taken for it.
  std::size_t at = text.find("\n " + heading);
  if (at == std::string::npos) return "";
  std::size_t rule = text.find("\n====", at + 1);  // the rule under it
  // The first rule after the heading is its own, so the section stops at the second one or, when
  // there is none, at the end of the text. The test for npos matters because npos + 1 wraps to 0
  // and would search from the beginning.
  std::size_t next = rule == std::string::npos
                         ? std::string::npos
                         : text.find("\n====", rule + 1);
  return text.substr(at, next == std::string::npos ? std::string::npos
                                                   : next - at);
}

TEST(HelpFiles, EveryKeyOfEveryScreen) {
  // Each key of a screen begins a line of its section.
  struct Case {
    const char *file;
    const char *heading;
    std::vector<const char *> keys;
  } cases[] = {
      {"pelk.hlp", "GROUP LIST",
       {"Space", "Enter", "Tab, Alt+N", "Shift+Tab,", "/", ";", "?", ":",
        "Ins, Alt+S", "Del, Alt+U", "Alt+C", "Alt+A", "Alt+M", "Alt+F",
        "Alt+R", "!", "F1", "Esc", "Up, Down", "PgUp, PgDn", "Home, End",
        "Letters", "Backspace"}},
      {"pelk.hlp", "SUBSCRIBING",
       {"Enter", "Esc", "Up, Down", "PgUp, PgDn", "Home, End", "Letters",
        "Backspace"}},
      {"pelk.hlp", "ARTICLE LIST",
       {"Space, Enter", "Tab", "Shift+Tab", "Alt+P", "Del", "Ins", "Alt+K",
        "Alt+U", "Alt+S", "Alt+W", "Alt+O", "Alt+A", "Alt+C", "/", ";", "?",
        ":", "!", "F1", "Esc", "Up, Down", "PgUp, PgDn", "Home, End",
        "Letters", "Backspace"}},
      {"pelk.hlp", "ARTICLE PAGER",
       {"Space", "PgDn", "b, PgUp", "Enter, Down", "Up", "Home", "v", "x",
        "n", "N", "P", "p", "k, Del", "u, Ins", "K, Alt+K", "U, Alt+U", "s",
        "w", "o", "r", "R", "f", "F", "m", "C", "S", "a, Alt+A", "/", ";",
        "?", ":", "g", "G", "Alt+C", "!", "F1", "=, q", "Esc"}},
      {"mail.hlp", "FOLDER LIST",
       {"Enter, Space", "Del", "Alt+M", "Alt+R", "!", "F1", "Esc",
        "Up, Down", "PgUp, PgDn", "Home, End", "Letters", "Backspace"}},
      {"mail.hlp", "MESSAGE LIST",
       {"Enter, Space", "Del", "Ins", "Alt+O", "Alt+M", "/", ";", "?", ":",
        "!", "F1", "Esc", "Up, Down", "PgUp, PgDn", "Home, End", "Letters",
        "Backspace"}},
      {"mail.hlp", "MAIL PAGER",
       {"Space", "PgDn", "b, PgUp", "Enter, Down", "Up", "Home", "v", "x",
        "n", "p", "N", "P", "d, Del", "u, Ins", "o", "s", "w", "r", "R", "f",
        "F", "m", "Alt+M", "g", "G", "/", ";", "?", ":", "!", "F1", "=, q",
        "Esc"}},
      {"mail.hlp", "REPLY LIST",
       {"Enter, Space", "Del", "Alt+E", "Ins", "Alt+O", "/  ;  ?  :", "!",
        "F1", "Esc", "Up, Down, PgUp, PgDn, Home, End, Letters, Backspace:",
        "Space", "PgDn", "b, PgUp", "Enter, Down", "Up", "Home", "v", "n, p",
        "N, P", "d, Del", "u, Ins", "o", "e", "s", "w", "g, G", "/  ?",
        ";  :", "=, q"}},
      {"mail.hlp", "WRITING MAIL AND NEWS",
       {"A  Abort", "C  Check spelling", "E  Edit", "S  Send"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.file) + ": " + c.heading);
    std::string text = section(readFile(dataDir() + "/" + c.file), c.heading);
    // An unknown heading gives an empty section. Stopping here avoids a failure for each of its
    // keys.
    ASSERT_FALSE(text.empty());
    for (const char *key : c.keys) {
      SCOPED_TRACE(key);
      // The key must follow two blanks at the start of a line and have a blank after it. So "n" is
      // not satisfied by a line for "n, p", and a key merely mentioned in a description does not
      // count.
      EXPECT_NE(std::string::npos, text.find(std::string("\n  ") + key + " "));
    }
  }
}

}  // namespace
