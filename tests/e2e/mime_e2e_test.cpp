// Today's messages end to end under LANG=C.UTF-8: pelk-import files a packet
// of a UTF-8 article and one whose Subject and From are RFC 2047 encoded
// words with a quoted-printable body; the real pelk in tmux lists both
// subjects decoded and shows each article as its writer meant it. Skipped
// when tmux is not installed.
#include "import/packet.h"
#include "support/tmux_session.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace e2e;

TEST(MimeE2e, AUtf8ArticleAndAnEncodedSubjectReadRight) {
  if (!haveTmux())
    GTEST_SKIP() << "tmux is not installed";
  TempDir dir;
  const std::string root = dir.path() + "/news", home = dir.path() + "/home";
  std::filesystem::create_directories(root);
  std::filesystem::create_directories(home + "/pelk");
  // Only From and Subject are shown, so they take rows 0 and 1 of an article, row 2 is blank and
  // the text starts in row 3.
  writeFile(home + "/pelk/config", "user tester\nname Test User\nhost example.org\neditor true\n"
                                   "reply " +
                                       home +
                                       "/replies.zip\n"
                                       "show-headers From Subject\n");
  // The subject is split before its last letter because a hex escape takes every hex digit that
  // follows: the e would otherwise become part of \x9F.
  const std::string utf8 = makeArticle(
      "u1@e2e", "rec.food",
      "Cr\xC3\xAApes und Gr\xC3\xBC\xC3\x9F"
      "e",
      "Ren\xC3\xA9 <rene@example.fr>", "Cr\xC3\xAApes f\xC3\xBCr alle, 5 \xE2\x82\xAC.\n",
      "MIME-Version: 1.0\nContent-Type: text/plain; charset=UTF-8\n");
  // In the Q form an underscore stands for a space and =F6 for one byte in the named charset, here
  // an o with two dots. In the body, the = at the line end joins "ist " and "reif." into one line.
  const std::string encoded =
      makeArticle("e2@e2e", "rec.food",
                  "=?ISO-8859-1?Q?J=F6rgs_K=E4se?=", "=?UTF-8?B?SsO2cmc=?= <j@example.de>",
                  "Der K=C3=A4se ist =\nreif.\n",
                  "MIME-Version: 1.0\nContent-Type: text/plain; charset=UTF-8\n"
                  "Content-Transfer-Encoding: quoted-printable\n");
  writePacket(dir.path() + "/packet", {{"0000001", "rec.food", "Bn", {utf8, encoded}}});
  // The import has to finish with status 0 before pelk starts, since pelk reads the database it
  // fills.
  ASSERT_EQ(0, std::system(("PELK='" + root + "' HOME='" + home +
                            "' '" PELK_IMPORT_BINARY "' -q --init '" + dir.path() + "/packet" +
                            "' >/dev/null")
                               .c_str()));
  const std::string script = dir.path() + "/run.sh";
  // LC_ALL and LC_CTYPE would take precedence over LANG, so they are unset first. The sleep keeps
  // the terminal open for a while after pelk ends, leaving its last screen to be captured.
  writeFile(script, "unset PELKRC EDITOR LC_ALL LC_CTYPE\nexport LANG=C.UTF-8\n"
                    "PELK='" +
                        root + "' HOME='" + home + "' '" PELK_BINARY "' 2>'" + dir.path() +
                        "/stderr" + "'\nsleep 30\n");

  Tmux t("sh " + script);
  ASSERT_TRUE(t.started);
  t.waitFor("Esc-Exit");
  t.keys("Enter");
  std::vector<std::string> scr = t.waitFor(" Subject ");
  // The widths given to pad count bytes, and each accented letter here takes two in UTF-8. Three
  // of them in the subject make 55 + 3, and the one in the name makes 18 + 1, which keeps the
  // columns 55 and 18 wide on the screen.
  EXPECT_EQ(0u, scr[1].find("\u2502 " + pad("Cr\u00EApes und Gr\u00FC\u00DFe", 55 + 3) + "\u2502" +
                            pad("Ren\u00E9 ", 18 + 1)))
      << Tmux::dump(scr);
  EXPECT_EQ(0u, scr[2].find("\u2502 " + pad("J\u00F6rgs K\u00E4se", 55 + 2) + "\u2502" +
                            pad("J\u00F6rg ", 18 + 1)))
      << Tmux::dump(scr);
  t.keys("Enter");
  scr = t.waitFor("--End of article--");
  EXPECT_EQ("From: Ren\u00E9 <rene@example.fr>", scr[0]) << Tmux::dump(scr);
  EXPECT_EQ("Subject: Cr\u00EApes und Gr\u00FC\u00DFe", scr[1]) << Tmux::dump(scr);
  EXPECT_EQ("Cr\u00EApes f\u00FCr alle, 5 \u20AC.", scr[3]) << Tmux::dump(scr);
  // At the end of the first article Space goes on to the next one.
  t.keys("Space");
  scr = t.waitFor("--End of article--");
  EXPECT_EQ("From: J\u00F6rg <j@example.de>", scr[0]) << Tmux::dump(scr);
  EXPECT_EQ("Subject: J\u00F6rgs K\u00E4se", scr[1]) << Tmux::dump(scr);
  EXPECT_EQ("Der K\u00E4se ist reif.", scr[3]) << Tmux::dump(scr);
}

} // namespace
