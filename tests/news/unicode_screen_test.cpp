// Characters past ASCII on the list and pager screens (the list's column
// separator is "|" here): wide characters in
// two cells, combining marks on their letters, and every column fitted by
// display columns, never cutting a character in half.
#include "news/grppick.h"

#include "reading_fixture.h"

#include "platform/keys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using reading::ReadingFixture;

const std::uint32_t DAY = 788918400u;

std::string repeat(const std::string &s, int n) {
  std::string r;
  for (int i = 0; i < n; i++)
    r += s;
  return r;
}
std::string blanks(int n) { return std::string(static_cast<size_t>(n), ' '); }

const std::string ZHONG = "\xE4\xB8\xAD";  // a CJK character, two columns wide
const std::string WEN = "\xE6\x96\x87";
const std::string ACUTE = "\xCC\x81";      // a combining acute accent
const std::string V = "\xE2\x94\x82";      // the frame's vertical line

TEST(UnicodeScreens, ListLinesAndThePagerCountDisplayColumns) {
  ReadingFixture f;
  f.db.addGroup("misc.test", "mt", 1, 4,
                {{1, ZHONG + WEN, ZHONG + WEN + ZHONG + WEN, "u1@x", "", false, DAY,
                  "a" + repeat(ZHONG, 40) + "\nCafe" + ACUTE + "\n"},
                 {2, "Cafe" + ACUTE + " cre\xCC\x80me", "Zo\xC3\xAB", "u2@x", ""},
                 {3, repeat(ZHONG, 30), "x" + repeat(WEN, 9), "u3@x", ""}});
  f.start("misc.test:\n");
  f.terminal().pushKeys({KB_ENTER, KB_SPACE, KB_ESC, KB_ESC, KB_ESC});
  readNews();

  const std::vector<std::string> &list = f.terminal().shown[1];
  struct Case {
    const char *what;
    int row;
    std::string text;
  } cases[] = {
      {"wide subject and author", 1,
       V + " " + ZHONG + WEN + blanks(51) + "|" + ZHONG + WEN + ZHONG + WEN + blanks(10) + "|  " + V},
      {"combining marks take no column", 2,
       V + " Cafe" + ACUTE + " cre\xCC\x80me" + blanks(45) + "|Zo\xC3\xAB" + blanks(15) + "|  " + V},
      // 60 columns of subject fitted to 55 from the middle; an author of 19
      // columns cut to 18, the wide character that no longer fits a blank.
      {"fitted by columns, never cut in half", 3,
       V + " " + repeat(ZHONG, 13) + "..." + repeat(ZHONG, 13) + "|x" + repeat(WEN, 8) + " |  " + V},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.text, list[static_cast<size_t>(c.row)]);
  }

  // The pager: 1 + 39 * 2 columns, then a wide character with one column
  // left goes to the next row.
  const std::vector<std::string> &pager = f.terminal().shown[2];
  size_t body = 0;
  while (body < pager.size() && pager[body].rfind("a" + ZHONG, 0) != 0)
    body++;
  ASSERT_LT(body + 2, pager.size());
  EXPECT_EQ("a" + repeat(ZHONG, 39), pager[body]);
  EXPECT_EQ(ZHONG, pager[body + 1]);
  EXPECT_EQ("Cafe" + ACUTE, pager[body + 2]);
}

}  // namespace
