// Writing MIME: header fields encoded and folded, the character set of an
// outgoing text, the type of an attached file, and outgoing bodies; what is
// encoded is decoded again with the reading side and compared.
#include "mime/compose.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "core/tempdir.h"
#include "mime/mime.h"
#include "support/parsed_mime.h"

namespace {

// Splits at newlines. A final newline adds no empty entry, so "a\n" gives one line and an empty
// text none, which lets the size be compared with a counted number of lines.
std::vector<std::string> lines(const std::string &text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    out.push_back(line);
  return out;
}

// The value of a field, unfolded and decoded as a reader decodes it.
std::string decodedValue(const std::string &field) {
  // The field must read "Name: value"; the 2 steps over the colon and the one blank behind it.
  std::string value = field.substr(field.find(':') + 2);
  std::string unfolded;
  // Only the newlines go. The blank that begins a continuation line stays, so "a\n b" becomes "a
  // b", and a blank left between two encoded words is for decodeHeaderText to drop.
  for (char c : value)
    if (c != '\n')
      unfolded += c;
  return decodeHeaderText(unfolded);
}

} // namespace

TEST(EncodeHeaderField, NamesAndTextAreEncodedAddressesNever) {
  // 1113 characters in one line, over the 997 its row allows. Folding at the blank between the two
  // words leaves lines of 512 and 601.
  const std::string longAscii =
      "References: " + std::string(500, 'r') + " " + std::string(600, 's');
  // Too long for one line once encoded. Its row gives no exact output, so it is held to the line
  // length, to ASCII and to the text that comes back.
  const std::string longText =
      "Grüße aus München, wo der Föhn die Berge näher rückt und jeder Biergarten voll ist";
  struct Case {
    const char *name;
    std::string in;
    std::string out;     // exact; empty: only the checks below
    std::string decoded; // the value a reader gets back; empty: not checked
    bool ascii;          // every line of the result is ASCII
    std::size_t longest; // the longest line it may have
  } cases[] = {
      {"ASCII stays as it is", "Subject: plain\n\tcontinued\n", "Subject: plain\n\tcontinued\n", "",
       true, 997},
      {"a comment name", "From: jdoe@pelk.example (Jörg Müller)\n",
       "From: jdoe@pelk.example (=?UTF-8?B?SsO2cmcgTcO8bGxlcg==?=)\n",
       "jdoe@pelk.example (Jörg Müller)", true, 78},
      {"a display name", "To: Jörg Müller <joerg@example.org>\n",
       "To: =?UTF-8?b?SsO2cmcgTcO8bGxlcg==?= <joerg@example.org>\n",
       "Jörg Müller <joerg@example.org>", true, 78},
      // The name is one phrase in front of its address, its comma inside
      // the encoded word: the list still names two addresses.
      {"a quoted name with a comma", "Cc: \"Döe, Jane\" <jd@example.org>, ann@example.org\n",
       "Cc: =?UTF-8?b?RMO2ZSw=?= Jane <jd@example.org>, ann@example.org\n", "", true, 78},
      {"an address is never encoded", "To: jörg@müller.example\n", "To: jörg@müller.example\n", "",
       false, 78},
      {"a long text", "Subject: " + longText + "\n", "", longText, true, 78},
      {"a long ASCII line is folded at its blank", longAscii + "\n",
       "References: " + std::string(500, 'r') + "\n " + std::string(600, 's') + "\n", "", true,
       997},
      // A word longer than a line is split into encoded words too, each
      // one on a line of its own.
      {"a text with a long word", "Subject: café " + std::string(90, 'x') + "\n", "",
       "café " + std::string(90, 'x'), true, 80},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string out = encodeHeaderField(c.in);
    if (!c.out.empty()) {
      EXPECT_EQ(c.out, out);
    }
    // Stops the test here on an empty result, since back() on an empty string is undefined.
    ASSERT_FALSE(out.empty());
    EXPECT_EQ('\n', out.back());
    for (const std::string &l : lines(out)) {
      EXPECT_LE(l.size(), c.longest) << l;
      // Compared line by line, so a row with ascii false needs a non-ASCII character in each line
      // of its result; the one such row has a single line.
      EXPECT_EQ(c.ascii, isAscii(l) == 1) << l;
    }
    if (!c.decoded.empty()) {
      EXPECT_EQ(c.decoded, decodedValue(out));
    }
  }
  // The quoted-name row leaves decoded empty, and its result is read back here. decodeAddressText
  // must put the quotes back, or the decoded comma would split the name into two addresses.
  EXPECT_EQ("\"Döe, Jane\" <jd@example.org>, ann@example.org",
            decodeAddressText("=?UTF-8?b?RMO2ZSw=?= Jane <jd@example.org>, ann@example.org"));
}

// The choice is made for the whole text: the é of "café 5 €" fits ISO-8859-1, but the € does not,
// so all of it goes out as UTF-8. An empty or unknown preferred set gives UTF-8 too.
TEST(OutgoingCharset, TheSettingsSetWhenTheTextFitsElseUtf8) {
  struct Case {
    const char *text;
    const char *preferred;
    const char *charset;
    const char *bytes;
  } cases[] = {
      {"café", "iso-8859-1", "ISO-8859-1", "caf\xE9"},
      {"café 5 €", "iso-8859-1", "UTF-8", "café 5 €"},
      {"5 €", "ISO-8859-15", "ISO-8859-15", "5 \xA4"},
      {"café", "", "UTF-8", "café"},
      {"café", "utf-8", "UTF-8", "café"},
      {"café", "no-such-set", "UTF-8", "café"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.text) + " in " + c.preferred);
    std::string converted;
    // This call fills converted, so the bytes can be compared only after it.
    EXPECT_EQ(c.charset, outgoingCharset(c.text, c.preferred, converted));
    EXPECT_EQ(c.bytes, converted);
  }
}

TEST(MimeTypeOfName, ByExtensionFromTheTypesFile) {
  // The comment line of the types file names "comment" and "png" as well; "x.comment" shows that
  // its words are not taken as extensions. Case is ignored, and of "a.tar.gz" only the last
  // extension counts.
  TempDir dir;
  const std::string types = dir.write("mime.types", "# comment png\n"
                                                    "image/png\t\tpng\n"
                                                    "application/gzip gz tgz\n"
                                                    "text/plain txt text\n");
  struct Case {
    const char *name;
    const char *type;
  } cases[] = {
      {"photo.PNG", "image/png"},
      {"a.tar.gz", "application/gzip"},
      {"notes.text", "text/plain"},
      {"README", "application/octet-stream"},
      {"x.comment", "application/octet-stream"},
      {"dir.d/file", "application/octet-stream"},
      {"trailing.", "application/octet-stream"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.type, mimeTypeOfName(c.name, types.c_str()));
  }
  // Without a types file the name gets the default type, though the table above knows png.
  EXPECT_EQ("application/octet-stream", mimeTypeOfName("photo.png", dir.file("none").c_str()));
}

TEST(BuildOutgoingBody, AttachmentsNamesAndFailures) {
  TempDir dir;
  // The length 6 is given because the bytes hold a NUL, where a plain C string would end. Six
  // bytes make exactly eight base64 characters, without padding.
  const std::string file = dir.write("g.png", std::string("\x89PNG\0\xFF", 6));
  Attachment a;
  a.path = file;
  a.name = "Grüße.png";
  a.type = "image/png";
  OutgoingBody out;
  std::string error;
  // The text holds the boundary: a longer one is taken.
  ASSERT_EQ(1, buildOutgoingBody("Grüße\n--=_b\n", {a}, "", "=_b", out, error));
  EXPECT_EQ("MIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=\"=_b_\"\n"
            "Content-Transfer-Encoding: 8bit\n",
            out.mimeHeader);
  EXPECT_EQ("--=_b_\nContent-Type: text/plain; charset=UTF-8\nContent-Transfer-Encoding: 8bit\n\n"
            "Grüße\n--=_b\n\n"
            "--=_b_\nContent-Type: image/png; name*=UTF-8''Gr%C3%BC%C3%9Fe.png\n"
            "Content-Disposition: attachment; filename*=UTF-8''Gr%C3%BC%C3%9Fe.png\n"
            "Content-Transfer-Encoding: base64\n\niVBORwD/\n--=_b_--\n",
            out.body);
  // Counts the body alone, without mimeHeader: seven lines up to the empty one after the text, six
  // for the attachment and the closing boundary.
  EXPECT_EQ(14u, out.lines);

  // \xE9 opens a three-byte sequence in UTF-8, but a newline follows, so the text is refused.
  EXPECT_EQ(0, buildOutgoingBody("caf\xE9\n", {}, "", "=_b", out, error));
  a.path = dir.file("gone.png");
  EXPECT_EQ(0, buildOutgoingBody("text\n", {a}, "", "=_b", out, error));
  // For a file that cannot be read, error holds just its path.
  EXPECT_EQ(a.path, error);
}

TEST(BuildOutgoingBody, ALineTooLongFor8bitGoesQuotedPrintable) {
  // The second line has 1202 bytes, more than the 998 a mail line may have, so it cannot go out as
  // 8bit.
  const std::string text = "kurz\n" + std::string(1200, 'x') + "ä\n";
  OutgoingBody out;
  std::string error;
  ASSERT_EQ(1, buildOutgoingBody(text, {}, "", "=_b", out, error));
  EXPECT_EQ("MIME-Version: 1.0\nContent-Type: text/plain; charset=UTF-8\n"
            "Content-Transfer-Encoding: quoted-printable\n",
            out.mimeHeader);
  for (const std::string &l : lines(out.body))
    EXPECT_LE(l.size(), 76u);
  // mimeHeader ends with a newline already; the one added here makes the empty line between header
  // and body.
  ParsedMime parsed(out.mimeHeader + "\n" + out.body);
  EXPECT_EQ(text, parsed.text());
  // The lines counted are those of the encoded body, soft breaks included, not the two of the
  // text.
  EXPECT_EQ(lines(out.body).size(), out.lines);
}

// Lines count from 1, and 0 means that all is valid. A sequence cut off by the end of the text is
// invalid as well, even with no newline after it.
TEST(FirstInvalidUtf8Line, NumbersTheLine) {
  EXPECT_EQ(0, firstInvalidUtf8Line("Grüße\n€\n"));
  EXPECT_EQ(2, firstInvalidUtf8Line("ok\ncaf\xE9\nok\n"));
  EXPECT_EQ(1, firstInvalidUtf8Line("\xC3"));
}
