/*
 * Checks how header text and whole messages become readable UTF-8, and how single parts are
 * listed, named and written out. Tables drive the larger tests, with a trace per row so that a
 * failure names its case. Message texts pass through messageFile and rendition, which put the
 * bytes in a temporary file, run renderMessage over it and read the output back. The state that
 * could leak from one test to another is the fallback charset, which is why FallbackScope wraps
 * its use.
 */
#include "mime/mime.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "mime/render.h"

namespace {

// Keeps a fallback charset in force for one block. The destructor sets it again even when a failed
// ASSERT leaves the test early. The value from before is not saved, so scopes must not be nested.
struct FallbackScope {
  explicit FallbackScope(const char *name) { setFallbackCharset(name); }
  ~FallbackScope() { setFallbackCharset(""); }
};

// Ends after the Subject line, without the blank line that closes a header, so a row can append
// more fields. A row that adds none has to begin with a line break of its own.
const char header[] = "From: a@example.org\nSubject: s\n";

} // namespace

// Neighbouring words of one charset must be joined as bytes before they are converted. In the
// split row w6k= gives C3 A9, then =C3 and =A9 arrive in two words; converted one by one, each
// half would be an invalid character.
TEST(DecodeHeaderText, Table) {
  struct Case {
    const char *name;
    std::string in;
    // Literals are broken after some bytes because a hex escape takes every hex digit that
    // follows: "\x9Fe" would be read as the single value 9FE, not as 9F and the letter e.
    std::string out;
  } cases[] = {
      {"plain ASCII", "Re: lunch", "Re: lunch"},
      {"Q word in ISO 8859-1", "=?ISO-8859-1?Q?J=F6rg?=", "J\xC3\xB6rg"},
      {"B word in UTF-8", "=?UTF-8?B?R3LDvMOfZQ==?=",
       "Gr\xC3\xBC\xC3\x9F"
       "e"},
      {"words around text", "Re: =?utf-8?q?Gr=C3=BC=C3=9Fe?= aus Bern",
       "Re: Gr\xC3\xBC\xC3\x9F"
       "e aus Bern"},
      {"adjacent words join", "=?UTF-8?Q?Cr=C3=AA?= =?UTF-8?Q?pes?=", "Cr\xC3\xAApes"},
      {"name and address", "=?ISO-8859-1?Q?Andr=E9?= <andre@example.org>",
       "Andr\xC3\xA9 <andre@example.org>"},
      {"windows-1252 quotes", "=?windows-1252?Q?=93hi=94?=", "\xE2\x80\x9Chi\xE2\x80\x9D"},
      {"KOI8-R", "=?KOI8-R?B?8NLJ18XU?=", "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82"},
      {"undeclared UTF-8",
       "Gr\xC3\xBC\xC3\x9F"
       "e",
       "Gr\xC3\xBC\xC3\x9F"
       "e"},
      {"undeclared Latin-1",
       "Gr\xFC\xDF"
       "e",
       "Gr\xC3\xBC\xC3\x9F"
       "e"},
      {"a decoded line break is a blank", "=?UTF-8?Q?a=0Ab?=", "a b"},
      {"a decoded escape is a blank", "=?UTF-8?Q?a=1B[2Jb?=", "a [2Jb"},
      {"malformed word stays", "=?UTF-8?Q?broken", "=?UTF-8?Q?broken"},
      {"unknown charset stays readable", "=?x-unknown?Q?abc?=", "abc"},
      {"text after a NUL is dropped", std::string("ab\0=?", 5), "ab"},
      {"B word in ISO 8859-1", "=?iso-8859-1?b?SvZyZw==?=", "J\xC3\xB6rg"},
      {"a character split between two words",
       "=?UTF-8?B?w6k=?= =?UTF-8?Q?=C3?= =?UTF-8?Q?=A9?=", "\xC3\xA9\xC3\xA9"},
      {"words of two character sets",
       "=?ISO-8859-1?Q?=E9?= =?UTF-8?Q?=C3=A9?=", "\xC3\xA9\xC3\xA9"},
      {"text between words stays", "=?UTF-8?Q?a?= und =?UTF-8?Q?b?=", "a und b"},
      {"a language after the charset", "=?UTF-8*de?Q?Stra=C3=9Fe?=",
       "Stra\xC3\x9F"
       "e"},
      {"US-ASCII", "=?us-ascii?q?plain_text?=", "plain text"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.out, decodeHeaderText(c.in));
  }
}

// Raw text names no charset, so UTF-8 is tried first and the setting applies when that fails. C3
// A9 is legal in windows-1251 too, as two characters, and so shows which of the two wins.
TEST(DecodeHeaderText, UndeclaredTextUsesTheCharsetSetting) {
  // Must be a named object: an unnamed temporary would be destroyed at the end of this statement,
  // before the text below is decoded.
  FallbackScope scope("windows-1251");
  // "Привет" in windows-1251 is not valid UTF-8.
  EXPECT_EQ("\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82",
            decodeHeaderText(std::string("\xCF\xF0\xE8\xE2\xE5\xF2")));
  // Valid UTF-8 stays UTF-8 whatever the setting says.
  EXPECT_EQ("\xC3\xA9", decodeHeaderText(std::string("\xC3\xA9")));
}

// Compares the whole rendition, header included, so a row also pins what is left alone:
// Content-Transfer-Encoding keeps its value although the body is decoded. In the quoted-printable
// row a "=" at the line's end joins two lines, while "=ZZ", not being hex, stays as typed. In the
// attachment row two lines of 76 base64 digits make 152 / 4 * 3 = 114 bytes, so the size shown is
// that of the decoded data.
TEST(Rendition, KindsOfMessage) {
  struct Case {
    const char *name;
    std::string message;
    // A flowed line ending in a blank is joined with the next, but the signature mark "-- " is
    // exempt although it ends in a blank too.
    std::string shown;
  } cases[] = {
      {"Latin-1 body",
       std::string(header) + "Content-Type: text/plain; charset=iso-8859-1\n\nGr\xFC\xDF"
                             "e\n",
       "From: a@example.org\nSubject: s\nContent-Type: text/plain; "
       "charset=iso-8859-1\n\nGr\xC3\xBC\xC3\x9F"
       "e\n"},
      {"quoted-printable",
       std::string(header) + "Content-Type: text/plain; charset=utf-8\n"
                             "Content-Transfer-Encoding: quoted-printable\n\n"
                             "Cr=C3=AApes =\nfor all=\n\nbroken =ZZ end\n",
       "From: a@example.org\nSubject: s\nContent-Type: text/plain; charset=utf-8\n"
       "Content-Transfer-Encoding: quoted-printable\n\nCr\xC3\xAApes for all\nbroken =ZZ end\n"},
      {"base64",
       std::string(header) +
           "Content-Type: text/plain; charset=utf-8\nContent-Transfer-Encoding: base64\n\n"
           "R3LDvMOfZQpzZWNvbmQgbGluZQo=\n",
       "From: a@example.org\nSubject: s\nContent-Type: text/plain; charset=utf-8\n"
       "Content-Transfer-Encoding: base64\n\nGr\xC3\xBC\xC3\x9F"
       "e\nsecond line\n"},
      {"broken base64 shows what decodes",
       std::string(header) + "Content-Transfer-Encoding: base64\n\naGVsbG8K!!!!\x01\n",
       "From: a@example.org\nSubject: s\nContent-Transfer-Encoding: base64\n\nhello\n"},
      {"encoded words in the header",
       "From: =?ISO-8859-1?Q?J=F6rg?= <j@example.org>\n"
       "Subject: =?UTF-8?B?R3LDvMOfZQ==?=\n\nbody\n",
       "From: J\xC3\xB6rg <j@example.org>\nSubject: Gr\xC3\xBC\xC3\x9F"
       "e\n\nbody\n"},
      {"RFC 2231 parameters",
       "Content-Type: application/pdf; name*=UTF-8''r%C3%A9sum%C3%A9.pdf\n"
       "Content-Disposition: attachment;\n filename*0*=UTF-8''r%C3%A9s;\n filename*1=um.pdf\n\n%PDF\n",
       "Content-Type: application/pdf; name=\"r\xC3\xA9sum\xC3\xA9.pdf\"\n"
       "Content-Disposition: attachment; filename=\"r\xC3\xA9sum.pdf\"\n\n"
       "[-- 1: application/pdf, \"r\xC3\xA9sum.pdf\", 5 bytes --]\n"},
      {"folded header is one line", "Subject: =?UTF-8?Q?one?=\n =?UTF-8?Q?_two?=\n\nx\n",
       "Subject: one two\n\nx\n"},
      {"unknown charset",
       std::string(header) + "Content-Type: text/plain; charset=x-martian\n\ncaf\xE9\n",
       "From: a@example.org\nSubject: s\nContent-Type: text/plain; charset=x-martian\n\n"
       "[-- Unknown character set \"x-martian\": shown as ISO 8859-1 --]\ncaf\xC3\xA9\n"},
      {"CRLF line ends", "Subject: s\r\nX-Status: R\r\n\r\nline one\r\nline two\r\n",
       "Subject: s\nX-Status: R\n\nline one\nline two\n"},
      {"multipart with attachment",
       std::string(header) +
           "MIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=\"b1\"\n\n"
           "preamble\n--b1\nContent-Type: text/plain; charset=utf-8\n\nSee the photo.\n"
           "--b1\nContent-Type: image/png\nContent-Disposition: attachment; "
           "filename=\"photo.png\"\n"
           "Content-Transfer-Encoding: base64\n\n" +
           std::string(76, 'A') + "\n" + std::string(76, 'A') + "\n--b1--\n",
       "From: a@example.org\nSubject: s\nMIME-Version: 1.0\n"
       "Content-Type: multipart/mixed; boundary=\"b1\"\n\nSee the photo.\n"
       "[-- 2: image/png, \"photo.png\", 114 bytes --]\n"},
      {"alternative shows its plain part",
       std::string(header) + "Content-Type: multipart/alternative; boundary=b2\n\n--b2\n"
                             "Content-Type: text/html\n\n<p>rich</p>\n--b2\nContent-Type: "
                             "text/plain\n\nplain\n--b2--\n",
       "From: a@example.org\nSubject: s\nContent-Type: multipart/alternative; "
       "boundary=b2\n\nplain\n"},
      {"HTML only",
       std::string(header) +
           "Content-Type: text/html; charset=utf-8\n\n<html><head><title>t</title>"
           "<style>p{}</style></head><body><p>Fish &amp; chips</p>"
           "<p>caf&eacute; &#8364;5 &nbsp;<b>now</b></p></body></html>\n",
       "From: a@example.org\nSubject: s\nContent-Type: text/html; charset=utf-8\n\n"
       "Fish & chips\ncaf\xC3\xA9 \xE2\x82\xAC"
       "5  now\n"},
      {"enclosed message",
       std::string(header) +
           "Content-Type: multipart/mixed; boundary=b3\n\n--b3\nContent-Type: text/plain\n\n"
           "Forwarded:\n--b3\nContent-Type: message/rfc822\n\n"
           "From: =?UTF-8?Q?Ren=C3=A9?= <r@example.org>\nSubject: inner\n\ninner body\n--b3--\n",
       "From: a@example.org\nSubject: s\nContent-Type: multipart/mixed; "
       "boundary=b3\n\nForwarded:\n\n"
       "From: Ren\xC3\xA9 <r@example.org>\nSubject: inner\n\ninner body\n"},
      {"flowed",
       std::string(header) + "Content-Type: text/plain; format=flowed\n\nThis is one \nparagraph.\n"
                             "> quoted \n> too\n-- \nsig\n",
       "From: a@example.org\nSubject: s\nContent-Type: text/plain; format=flowed\n\n"
       "This is one paragraph.\n> quoted too\n-- \nsig\n"},
      {"ISO-2022-JP",
       std::string(header) +
           "Content-Type: text/plain; charset=ISO-2022-JP\n\n\x1b$B$3$s$K$A$O\x1b(B\n",
       "From: a@example.org\nSubject: s\nContent-Type: text/plain; charset=ISO-2022-JP\n\n"
       "\xE3\x81\x93\xE3\x82\x93\xE3\x81\xAB\xE3\x81\xA1\xE3\x81\xAF\n"},
      {"NUL bytes go", std::string(header) + "\n" + std::string("a\0b\n", 4),
       "From: a@example.org\nSubject: s\n\nab\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // rendition itself expects renderMessage to return 1, so damaged input such as the broken
    // base64 row must still count as rendered.
    EXPECT_EQ(c.shown, rendition(c.message));
  }
}

// Takes each word along two routes, as a message body and as a Q-encoded word in header text. Both
// must know the charset name and give the same UTF-8.
TEST(Rendition, TheCharacterSetsOfTodaysMail) {
  struct Case {
    const char *charset;
    std::string bytes; // a word in that character set
    std::string utf8;  // the same word in UTF-8
  } cases[] = {
      {"ISO-8859-2",
       "\xA3\xF3"
       "d\xBC",
       "\xC5\x81\xC3\xB3"
       "d\xC5\xBA"},
      {"ISO-8859-3",
       "\xA1"
       "al",
       "\xC4\xA6"
       "al"},
      {"ISO-8859-4", "\xA6oti", "\xC4\xBBoti"},
      {"ISO-8859-5", "\xBF\xE0\xD8\xD2\xD5\xE2",
       "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82"},
      {"ISO-8859-6", "\xE5\xD1\xCD\xC8\xC7", "\xD9\x85\xD8\xB1\xD8\xAD\xD8\xA8\xD8\xA7"},
      {"ISO-8859-7", "\xCA\xE1\xEB\xE7\xEC\xDD\xF1\xE1",
       "\xCE\x9A\xCE\xB1\xCE\xBB\xCE\xB7\xCE\xBC\xCE\xAD\xCF\x81\xCE\xB1"},
      {"ISO-8859-8", "\xF9\xEC\xE5\xED", "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D"},
      {"ISO-8859-9", "\xDEi\xFEli", "\xC5\x9Ei\xC5\x9Fli"},
      {"ISO-8859-10",
       "\xAF"
       "aa",
       "\xC5\x8A"
       "aa"},
      {"ISO-8859-11", "\xCA\xC7\xD1\xCA\xB4\xD5",
       "\xE0\xB8\xAA\xE0\xB8\xA7\xE0\xB8\xB1\xE0\xB8\xAA\xE0\xB8\x94\xE0\xB8\xB5"},
      {"ISO-8859-13", "\xC0\xFEuolas", "\xC4\x84\xC5\xBEuolas"},
      {"ISO-8859-14", "\xD0yn", "\xC5\xB4yn"},
      {"ISO-8859-15", "5 \xA4", "5 \xE2\x82\xAC"},
      {"ISO-8859-16", "\xAAtiri", "\xC8\x98tiri"},
      {"windows-1250",
       "\xA3\xF3"
       "d\x9F",
       "\xC5\x81\xC3\xB3"
       "d\xC5\xBA"},
      {"windows-1251", "\xCF\xF0\xE8\xE2\xE5\xF2",
       "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82"},
      {"windows-1253", "\xCA\xE1\xEB\xE7\xEC\xDD\xF1\xE1",
       "\xCE\x9A\xCE\xB1\xCE\xBB\xCE\xB7\xCE\xBC\xCE\xAD\xCF\x81\xCE\xB1"},
      {"windows-1254", "\xDEi\xFEli", "\xC5\x9Ei\xC5\x9Fli"},
      {"windows-1255", "\xF9\xEC\xE5\xED", "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D"},
      {"windows-1256", "\xE3\xD1\xCD\xC8\xC7", "\xD9\x85\xD8\xB1\xD8\xAD\xD8\xA8\xD8\xA7"},
      {"windows-1257", "\xC0\xFEuolas", "\xC4\x84\xC5\xBEuolas"},
      {"windows-1258", "Vi\xEAt", "Vi\xC3\xAAt"},
      {"KOI8-U", "\xEB\xC9\xA7\xD7", "\xD0\x9A\xD0\xB8\xD1\x97\xD0\xB2"},
      {"GB2312", "\xD6\xD0\xCE\xC4", "\xE4\xB8\xAD\xE6\x96\x87"},
      {"GBK", "\xD6\xD0\xCE\xC4", "\xE4\xB8\xAD\xE6\x96\x87"},
      {"GB18030", "\xD6\xD0\xCE\xC4", "\xE4\xB8\xAD\xE6\x96\x87"},
      {"Big5", "\xA4\xA4\xA4\xE5", "\xE4\xB8\xAD\xE6\x96\x87"},
      {"Shift_JIS", "\x93\xFA\x96{\x8C\xEA", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E"},
      {"EUC-JP", "\xC6\xFC\xCB\xDC\xB8\xEC", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E"},
      {"EUC-KR", "\xC7\xD1\xB1\xB9\xBE\xEE", "\xED\x95\x9C\xEA\xB5\xAD\xEC\x96\xB4"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.charset);
    const std::string type = std::string("Content-Type: text/plain; charset=") + c.charset + "\n";
    EXPECT_EQ(type + "\n" + c.utf8 + "\n", rendition(type + "\n" + c.bytes + "\n"));
    // Each byte is written as =XX, ASCII ones too, so none can be taken for Q syntax. The
    // ISO-8859-9 word DE 69 FE 6C 69 becomes =DE=69=FE=6C=69.
    std::string word = std::string("=?") + c.charset + "?Q?";
    // unsigned matters: where plain char is signed, A3 would reach %02X as FFFFFFA3 and be cut to
    // "=FF" by the buffer size.
    for (unsigned char b : c.bytes) {
      char hex[4];
      std::snprintf(hex, sizeof hex, "=%02X", b);
      word += hex;
    }
    EXPECT_EQ(c.utf8, decodeHeaderText(word + "?="));
  }
}

// The soft break after "four " is removed first, and the joined paragraph is then filled anew.
// "one two three four" is 18 columns and would be 23 with "five", so it breaks there; "five six
// seven eight" is exactly 20 and still fits.
TEST(Rendition, FlowedParagraphsWrapAtTheWidth) {
  RenderOptions options;
  options.width = 20;
  const std::string message = "Content-Type: text/plain; format=flowed\n\n"
                              "one two three four \nfive six seven eight nine\n";
  // The Content-Type line is 39 characters long and stays whole: the width applies to the flowed
  // body, not to the header.
  EXPECT_EQ(
      "Content-Type: text/plain; format=flowed\n\none two three four\nfive six seven eight\nnine\n",
      rendition(message, options));
}

// Only the leaves get numbers. The two multipart containers are passed over and the count runs on
// across levels: 1 and 2 inside the alternative, 3 after it. The HTML part is listed although an
// alternative displays its plain part.
TEST(Rendition, PartsAreListedInOrder) {
  const std::string message =
      "Content-Type: multipart/mixed; boundary=o\n\n--o\nContent-Type: multipart/alternative; "
      "boundary=i\n\n"
      "--i\nContent-Type: text/plain\n\nhi\n--i\nContent-Type: text/html\n\n<b>hi</b>\n--i--\n"
      "--o\nContent-Type: application/pdf; "
      "name=\"=?UTF-8?Q?r=C3=A9sum=C3=A9.pdf?=\"\n\n%PDF\n--o--\n";
  std::vector<MessagePart> parts;
  rendition(message, RenderOptions(), &parts);
  // Has to stop the test on a wrong count, since the lines below index up to parts[2].
  ASSERT_EQ(3u, parts.size());
  // "hi" counts 2 bytes, not 3, because the line break before a boundary belongs to the boundary
  // and not to the part.
  EXPECT_EQ("[-- 1: text/plain, 2 bytes --]", partLine(parts[0]));
  EXPECT_EQ("[-- 2: text/html, 9 bytes --]", partLine(parts[1]));
  EXPECT_EQ("[-- 3: application/pdf, \"r\xC3\xA9sum\xC3\xA9.pdf\", 4 bytes --]",
            partLine(parts[2]));
  EXPECT_EQ(1, parts[1].isText);
  EXPECT_EQ(0, parts[2].isText);
}

TEST(Rendition, LimitsEachGetALine) {
  RenderOptions options;
  options.maxDepth = 4;
  options.maxParts = 2;
  options.maxTextBytes = 200;
  std::string deep;
  // Opens ten multiparts, d0 to d9, each inside the one before and none closed, so the limit of 4
  // is passed well before the innermost text.
  for (int i = 0; i < 10; i++)
    deep += "Content-Type: multipart/mixed; boundary=d" + std::to_string(i) + "\n\n--d" +
            std::to_string(i) + "\n";
  deep += "Content-Type: text/plain\n\ninnermost\n";
  EXPECT_NE(std::string::npos,
            rendition(deep, options).find("[-- Parts nested more than 4 deep are not shown --]"));

  std::string many = "Content-Type: multipart/mixed; boundary=m\n\n";
  // Five parts against a limit of 2: the second must still be listed and the third must not, which
  // makes the limit inclusive.
  for (int i = 0; i < 5; i++)
    many += "--m\nContent-Type: image/gif\n\nGIF\n";
  many += "--m--\n";
  const std::string shown = rendition(many, options);
  EXPECT_NE(std::string::npos, shown.find("[-- 2: image/gif, 3 bytes --]"));
  EXPECT_EQ(std::string::npos, shown.find("[-- 3:"));
  EXPECT_NE(std::string::npos, shown.find("[-- More than 2 parts: the rest are not shown --]"));

  // One line of 300 bytes against a limit of 200. None of its characters are expected, so a line
  // that does not fit is dropped whole rather than cut at byte 200.
  const std::string big = "Subject: s\n\n" + std::string(300, 'x') + "\n";
  EXPECT_EQ("Subject: s\n\n[-- The text stops here: the message shows at most 200 bytes --]\n",
            rendition(big, options));
}

// The command gets the part's text alone: tr would otherwise have put the Content-Type line in
// capitals too. Its output is taken as it is, tags included.
TEST(Rendition, HtmlDumpCommandReadsThePartOnItsInput) {
  RenderOptions options;
  options.htmlDump = "tr a-z A-Z";
  EXPECT_EQ("Content-Type: text/html\n\n<P>LOUD</P>\n",
            rendition("Content-Type: text/html\n\n<p>loud</p>\n", options));
  // A command that cannot be started must not lose the text: a notice is shown and the tags are
  // stripped without it.
  options.htmlDump = "/nonexistent/dump";
  EXPECT_EQ("Content-Type: text/html\n\n[-- The html-dump command did not run: shown without its "
            "tags --]\nquiet\n",
            rendition("Content-Type: text/html\n\n<p>quiet</p>\n", options));
}

TEST(Rendition, WhichMessagesNeedOne) {
  struct Case {
    const char *name;
    std::string message;
    // 1 if the raw bytes cannot be shown as they stand. The last row puts C3 and A9 at body
    // offsets 65535 and 65536, either side of a 64 KiB mark, so a check that judged the pieces
    // separately would wrongly call the text invalid.
    int needs;
  } cases[] = {
      {"7-bit", "Subject: s\n\nplain\n", 0},
      {"UTF-8 body", "Subject: s\n\ncr\xC3\xAApes\n", 0},
      {"declared UTF-8 8bit",
       "Content-Type: text/plain; charset=\"UTF-8\"\nContent-Transfer-Encoding: 8bit\n\n\xC3\xA9\n",
       0},
      {"Latin-1 body", "Subject: s\n\ncaf\xE9\n", 1},
      {"encoded word", "Subject: =?UTF-8?Q?a?=\n\nx\n", 1},
      {"quoted-printable", "Content-Transfer-Encoding: quoted-printable\n\nx\n", 1},
      {"declared Latin-1", "Content-Type: text/plain; charset=iso-8859-1\n\nx\n", 1},
      {"multipart", "Content-Type: multipart/mixed; boundary=x\n\n--x--\n", 1},
      {"folded flowed", "Content-Type: text/plain;\n format=flowed\n\nx\n", 1},
      {"UTF-8 cut by the scan's chunks", "Subject: s\n\n" + std::string(65535, 'a') + "\xC3\xA9\n",
       0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::FILE *f = messageFile(c.message);
    ASSERT_NE(nullptr, f);
    EXPECT_EQ(c.needs, messageNeedsRendition(f, 0, static_cast<long>(c.message.size())));
    std::fclose(f);
  }
}

// Part numbers are those of the listing, starting at 1. The argument after the number selects the
// decoded bytes with 1 and the readable text with 0.
TEST(WritePart, DecodesOrRendersOnePart) {
  const std::string message = "Content-Type: multipart/mixed; boundary=w\n\n--w\nContent-Type: "
                              "text/plain; charset=iso-8859-1\n\n"
                              "caf\xE9\n--w\nContent-Type: application/octet-stream; name=x.bin\n"
                              "Content-Transfer-Encoding: base64\n\nAAEC/w==\n--w--\n";
  std::FILE *in = messageFile(message);
  ASSERT_NE(nullptr, in);
  const long n = static_cast<long>(message.size());
  std::FILE *out = std::tmpfile();
  EXPECT_EQ(1, writePart(in, 0, n, 2, 1, out, RenderOptions()));
  // AAEC/w== decodes to 00 01 02 FF. The length must be given because the first byte is a NUL,
  // which would otherwise leave the expected string empty.
  EXPECT_EQ(std::string("\x00\x01\x02\xFF", 4), fileText(out));
  std::fclose(out);
  out = std::tmpfile();
  EXPECT_EQ(1, writePart(in, 0, n, 1, 0, out, RenderOptions()));
  // The stored part ends at E9, as its line break is the boundary's, so the final line end comes
  // from the rendering.
  EXPECT_EQ("caf\xC3\xA9\n", fileText(out));
  std::fclose(out);
  out = std::tmpfile();
  EXPECT_EQ(0, writePart(in, 0, n, 3, 1, out, RenderOptions()));
  std::fclose(out);
  std::fclose(in);
}

// Only what follows the last slash or backslash is kept, and leading dots and line breaks go.
// "../../.bashrc" becomes ".bashrc" and then "bashrc", so a message cannot choose a directory or a
// hidden file. When nothing is left, as with "..", the number makes the name: part-5.
TEST(SafePartFileName, Table) {
  struct Case {
    const char *name;
    int number;
    const char *safe;
  } cases[] = {
      {"photo.png", 2, "photo.png"},
      {"../../.bashrc", 3, "bashrc"},
      {"/etc/passwd", 4, "passwd"},
      {"..", 5, "part-5"},
      {"", 6, "part-6"},
      {"a\nb", 7, "ab"},
      {"C:\\temp\\x.doc", 8, "x.doc"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    MessagePart part;
    part.number = c.number;
    part.name = c.name;
    EXPECT_EQ(c.safe, safePartFileName(part));
  }
}

TEST(Rendition, TheCheckReadsNothingPastTheMessage) {
  // A NUL in the header and Latin-1 past the message's end: only the
  // message's own bytes count.
  const std::string message = std::string("Subject: a\0b\n\nplain\n", 20);
  std::FILE *f = messageFile(message + "caf\xE9\n");
  ASSERT_NE(nullptr, f);
  EXPECT_EQ(0, messageNeedsRendition(f, 0, static_cast<long>(message.size())));
  // Five more bytes take in the E9 and the answer changes, so the 0 above is due to the range and
  // not to the NUL stopping the scan.
  EXPECT_EQ(1, messageNeedsRendition(f, 0, static_cast<long>(message.size()) + 5));
  std::fclose(f);
}
