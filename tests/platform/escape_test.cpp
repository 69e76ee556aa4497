// Escaping control characters for the terminal, and the kept error output
// that goes out escaped.
#include "platform/escape.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "platform/stderr_keeper.h"

namespace {

TEST(EscapeControls, Table) {
  struct Case {
    const char *what;
    std::string text, escaped, keepingLines;
  } cases[] = {
      {"plain", "comp.lang.c++ <a@b>", "comp.lang.c++ <a@b>", "comp.lang.c++ <a@b>"},
      {"title", "\x1b]0;owned\x07", "\\x1b]0;owned\\x07", "\\x1b]0;owned\\x07"},
      {"clear screen", "a\x1b[2Jb", "a\\x1b[2Jb", "a\\x1b[2Jb"},
      {"line ends", "one\r\ntwo\n", "one\\x0d\\x0atwo\\x0a", "one\\x0d\ntwo\n"},
      {"NUL, tab, DEL", std::string("a\0b\tc\x7f", 6), "a\\x00b\\x09c\\x7f", "a\\x00b\\x09c\\x7f"},
      {"UTF-8 passes", "Gr\xc3\xbc\xc3\x9f \xe2\x82\xac \xf0\x9f\x98\x80",
       "Gr\xc3\xbc\xc3\x9f \xe2\x82\xac \xf0\x9f\x98\x80",
       "Gr\xc3\xbc\xc3\x9f \xe2\x82\xac \xf0\x9f\x98\x80"},
      {"C1 CSI in UTF-8",
       "x\xc2\x9b"
       "2J",
       "x\\xc2\\x9b2J", "x\\xc2\\x9b2J"},
      {"lone 8-bit bytes", "\x9b\xe9", "\\x9b\\xe9", "\\x9b\\xe9"},
      {"cut sequence", "\xe2\x82", "\\xe2\\x82", "\\xe2\\x82"},
      {"overlong and surrogate", "\xc0\xaf\xed\xa0\x80", "\\xc0\\xaf\\xed\\xa0\\x80",
       "\\xc0\\xaf\\xed\\xa0\\x80"},
      {"backslash kept", "a\\x1b", "a\\x1b", "a\\x1b"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(escapeControls(c.text), c.escaped);
    EXPECT_EQ(escapeControls(c.text, true), c.keepingLines);
  }
}

// What was written while the screen was up comes out escaped, line feeds
// kept, also when it is longer than one read of the kept file.
TEST(StderrKeeper, ReplaysWhatWasKeptEscaped) {
  std::string line = "<\x1b]52;c;QUFB\x07@evil> \xc3\xa9\n";
  std::string many;
  for (int i = 0; i < 400; ++i)
    many += line;
  testing::internal::CaptureStderr();
  {
    StderrKeeper keeper;
    keeper.keep();
    std::fputs(many.c_str(), stderr);
    keeper.release();
  }
  std::string out = testing::internal::GetCapturedStderr();
  std::string expected;
  for (int i = 0; i < 400; ++i)
    expected += "<\\x1b]52;c;QUFB\\x07@evil> \xc3\xa9\n";
  EXPECT_EQ(out, expected);
}

} // namespace
