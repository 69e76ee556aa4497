// Copying one message with its status header: the status cases, copies that
// never read into the next message, and read and write failures.
#include "mail/copymsg.h"

#include "mail/fileio.h"
#include "support/folders.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using folders::lengthField;
using folders::record;

// Copies the first message of a file holding first and then next; returns
// the bytes written and checks that the source is left at the end of first.
struct Copy {
  // The record behind the first one is there to catch a copy that reads too far: its bytes would
  // show up in the output or move the end position.
  Copy(const std::string &first, char status, const std::string &next = record("N: x\n\nn\n")) {
    folders::writeFile(dir.file("in"), record(first) + next);
    std::FILE *in = std::fopen(dir.file("in").c_str(), "rb");
    std::FILE *out = std::fopen(dir.file("out").c_str(), "wb");
    // Copying starts at the text, so the 4-byte length field is skipped first. copyMessage writes
    // a new one, since a status line can change the length.
    std::fseek(in, 4, SEEK_SET);
    result = copyMessage(out, in, static_cast<long>(first.size()), status);
    endPosition = std::ftell(in);
    std::fclose(in);
    // Closing writes out what is still buffered, so it has to come before the file is read.
    std::fclose(out);
    bytes = folders::readFile(dir.file("out"));
  }
  folders::ScratchDir dir;
  int result;
  long endPosition;
  std::string bytes;
};

// A status letter replaces the value of the first X-Status line in the header, or a new line is
// added at the header's end. A blank status stands for U, and 0 means no change at all.
TEST(CopyMessage, StatusCases) {
  struct Case {
    const char *what;
    std::string in;
    char status;
    std::string out; // the text written after the length field
  } cases[] = {
      {"no X-Status line: U appended, 12 bytes more", "From: a\nSubject: s\n\nbody\n", ' ',
       "From: a\nSubject: s\nX-Status: U\n\nbody\n"},
      {"R becomes D in place", "From: a\nX-Status: R\nSubject: s\n\nbody\n", 'D',
       "From: a\nX-Status: D\nSubject: s\n\nbody\n"},
      {"empty value: the letter after the blank, 1 byte more", "From: a\nX-Status: \n\nbody\n", 'A',
       "From: a\nX-Status: A\n\nbody\n"},
      {"empty value after a tab", "X-Status:\t\n\nbody\n", 'R', "X-Status:\tR\n\nbody\n"},
      {"status 0 leaves the bytes alone", "From: a\nX-Status: N\n\nbody\n", 0,
       "From: a\nX-Status: N\n\nbody\n"},
      {"status 0 adds no status line", "From: a\n\nbody\n", 0, "From: a\n\nbody\n"},
      {"only the first X-Status line changes", "X-Status: R\nX-Status: N\n\nb\n", 'O',
       "X-Status: O\nX-Status: N\n\nb\n"},
      {"name ignoring case", "x-status: R\n\nb\n", 'D', "x-status: D\n\nb\n"},
      {"no blank after the colon is no status line", "X-Status:R\n\nb\n", 'D',
       "X-Status:R\nX-Status: D\n\nb\n"},
      {"status lines in the body are not touched", "From: a\n\nX-Status: R\n", 'D',
       "From: a\nX-Status: D\n\nX-Status: R\n"},
      {"a message that starts with its empty line", "\nbody\n", 'R', "X-Status: R\n\nbody\n"},
      {"no empty line: the status line ends the text", "From: a\nSubject: s\n", 'R',
       "From: a\nSubject: s\nX-Status: R\n"},
      {"no empty line and no final line feed", "From: a\nSubject: s", ' ',
       "From: a\nSubject: s\nX-Status: U\n"},
      {"no empty line, status 0", "From: a\nSubject: s", 0, "From: a\nSubject: s"},
      {"body without final line feed", "From: a\n\nbody", 'R', "From: a\nX-Status: R\n\nbody"},
      // A CR before the LF belongs to the line end: a CRLF header ends at
      // its empty line, and the status line goes into the header.
      {"a CRLF header gets its status line", "From: a\r\nSubject: s\r\n\r\nbody\r\n", 'R',
       "From: a\r\nSubject: s\r\nX-Status: R\n\nbody\r\n"},
      {"a CRLF status line changes in place", "X-Status: R\r\n\r\nX-Status: R\r\n", 'D',
       "X-Status: D\r\n\nX-Status: R\r\n"},
      {"an empty CRLF status value", "X-Status: \r\n\r\nb\r\n", 'A', "X-Status: A\n\nb\r\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Copy copy(c.in, c.status);
    EXPECT_EQ(1, copy.result);
    // Comparing with a whole record checks the length field too, which must match the text as
    // written and not as read.
    EXPECT_EQ(record(c.out), copy.bytes);
    // The source ends up behind the message as it was stored, whatever was added to the copy.
    EXPECT_EQ(static_cast<long>(4 + c.in.size()), copy.endPosition);
  }
}

TEST(CopyMessage, LengthGrowsByTwelveForANewStatusLine) {
  const std::string text = folders::letter(1);
  Copy copy(text, ' ');
  ASSERT_EQ(1, copy.result);
  // "X-Status: U" and its line feed make 12 bytes.
  EXPECT_EQ(lengthField(static_cast<std::int32_t>(text.size() + 12)), copy.bytes.substr(0, 4));
}

TEST(CopyMessage, LongHeaderLinesAreOneLine) {
  // A header line of exactly 4095 characters: its line feed, read alone,
  // is not the empty line, and an X-Status after it is still the header's.
  const std::string pad = "X-Pad: " + std::string(4095 - 7, 'p') + "\n";
  const std::string in = "From: a\n" + pad + "X-Status: R\n\nbody\n";
  Copy copy(in, 'D');
  ASSERT_EQ(1, copy.result);
  EXPECT_EQ(record("From: a\n" + pad + "X-Status: D\n\nbody\n"), copy.bytes);

  // A line longer than the buffer whose later part looks like a status line.
  const std::string tricky = "X-Long: " + std::string(4095 - 8, 'l') + "X-Status: R\n\nb\n";
  // "X-Long: " and 4087 letters fill 4095 characters, so the next piece read begins with
  // "X-Status: R". It is still part of the long line: it must stay, and a real status line is
  // added.
  Copy second(tricky, 'D');
  EXPECT_EQ(record("X-Long: " + std::string(4095 - 8, 'l') + "X-Status: R\nX-Status: D\n\nb\n"),
            second.bytes);
}

TEST(CopyMessage, BodiesLargerThanTheBufferAreCopiedWhole) {
  const std::string text = folders::letter(7, "R", 20000);
  Copy copy(text, 'D');
  ASSERT_EQ(1, copy.result);
  std::string expected = text;
  // Old and new text are both 11 characters, so the length of the message does not change.
  expected.replace(expected.find("X-Status: R"), 11, "X-Status: D");
  EXPECT_EQ(record(expected), copy.bytes);
}

TEST(CopyMessage, ATextCutShortByTheEndOfTheFileIsAReadError) {
  folders::ScratchDir dir;
  // The field promises 500 bytes, but only 20 follow.
  folders::writeFile(dir.file("in"), lengthField(500) + "From: a\n\nshort body\n");
  std::FILE *in = std::fopen(dir.file("in").c_str(), "rb");
  std::FILE *out = std::fopen(dir.file("out").c_str(), "wb");
  std::fseek(in, 4, SEEK_SET);
  testing::internal::CaptureStderr();
  EXPECT_EQ(0, copyMessage(out, in, 500, 'R'));
  EXPECT_EQ("Error reading message\n", testing::internal::GetCapturedStderr());
  std::fclose(in);
  std::fclose(out);
}

// The source is intact here, so each failure must be reported as a write error and not as a read
// error.
TEST(CopyMessage, AFailingWriteIsReported) {
  const std::string text = folders::letter(3, "", 9000);
  for (long n = 1; n <= 3; ++n) {
    SCOPED_TRACE(n);
    folders::ScratchDir dir;
    folders::writeFile(dir.file("in"), record(text));
    std::FILE *in = std::fopen(dir.file("in").c_str(), "rb");
    std::FILE *out = std::fopen(dir.file("out").c_str(), "wb");
    std::fseek(in, 4, SEEK_SET);
    fileio::failAt(n);
    testing::internal::CaptureStderr();
    EXPECT_EQ(0, copyMessage(out, in, static_cast<long>(text.size()), ' '));
    EXPECT_EQ("Error writing message\n", testing::internal::GetCapturedStderr());
    // Proves that the planned failure was reached; otherwise the round would say nothing about
    // error handling.
    EXPECT_TRUE(fileio::failureHappened());
    fileio::failAt(0);
    std::fclose(in);
    std::fclose(out);
  }
}

TEST(LengthField, LeastSignificantByteFirst) {
  folders::ScratchDir dir;
  std::FILE *f = std::fopen(dir.file("len").c_str(), "w+b");
  ASSERT_EQ(1, writeLength(f, 0x01020304));
  // A negative value has to survive the trip as well: -2 is stored as FE FF FF FF.
  ASSERT_EQ(1, writeLength(f, -2));
  // A stream open for both needs a reposition between writing and reading.
  std::rewind(f);
  std::int32_t a = 0, b = 0, c = 0;
  EXPECT_EQ(1, readLength(f, a));
  EXPECT_EQ(1, readLength(f, b));
  // Both fields are used up, so the third read meets the end of the file and returns 0.
  EXPECT_EQ(0, readLength(f, c));
  EXPECT_EQ(0x01020304, a);
  EXPECT_EQ(-2, b);
  std::fclose(f);
  EXPECT_EQ(std::string("\x04\x03\x02\x01\xFE\xFF\xFF\xFF", 8), folders::readFile(dir.file("len")));
  f = std::fopen(dir.file("len").c_str(), "wb");
  // The extra argument turns the byte order round, most significant byte first.
  ASSERT_EQ(1, writeLength(f, 0x01020304, true));
  std::fclose(f);
  EXPECT_EQ(std::string("\x01\x02\x03\x04", 4), folders::readFile(dir.file("len")));
}

// The walk hands out each whole message with its offset and length, and
// ends at the first field that does not lead to one, saying why.
TEST(MessageWalk, HandsOutWholeMessagesAndSaysWhyItEnded) {
  const std::string a = record("From: a\n\none\n"), b = record("From: b\n\ntwo, longer\n");
  // The text is 13 bytes, 0d in hex, so a record takes 17; two of them give the offsets 0 and 17
  // and the end 34.
  const std::string bigA = std::string("\0\0\0\x0d", 4) + "From: a\n\none\n";
  struct Case {
    const char *what;
    std::string bytes;
    long start;
    bool bigEndian;
    std::vector<long> offsets;
    MessageWalk::Stop stop;
    // The end of the last whole message, which is also where the field that stopped the walk
    // begins.
    long end;
    // The length that was refused, or 0 if there was none to report. With the last byte of b
    // missing it is b's own text length, 21. The bytes 0d 00 00 00 read in the wrong order give
    // 0x0d000000, far more than the file holds.
    std::int32_t bad;
  };
  const long ab = static_cast<long>((a + b).size()), la = static_cast<long>(a.size());
  const Case cases[] = {
      {"an empty file", "", 0, false, {}, MessageWalk::atEnd, 0, 0},
      {"whole messages", a + b, 0, false, {0, la}, MessageWalk::atEnd, ab, 0},
      {"from the second", a + b, la, false, {la}, MessageWalk::atEnd, ab, 0},
      {"big-endian lengths", bigA + bigA, 0, true, {0, 17}, MessageWalk::atEnd, 34, 0},
      {"a field cut short", a + std::string("\x20\x00", 2), 0, false, {0},
       MessageWalk::fieldCutShort, la, 0},
      {"a text cut short", a + b.substr(0, b.size() - 1), 0, false, {0},
       MessageWalk::textCutShort, la, static_cast<std::int32_t>(b.size() - 4)},
      {"a length of 0", a + lengthField(0) + "From: c\n", 0, false, {0}, MessageWalk::zeroLength,
       la, 0},
      {"a negative length", lengthField(-5) + a, 0, false, {}, MessageWalk::negativeLength, 0, -5},
      {"little-endian read as big", a, 0, true, {}, MessageWalk::textCutShort, 0, 0x0d000000},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    folders::ScratchDir dir;
    folders::writeFile(dir.file("f"), c.bytes);
    std::FILE *f = std::fopen(dir.file("f").c_str(), "rb");
    ASSERT_NE(nullptr, f);
    // The walk is given the file size at the start, which lets it tell a text that is cut short
    // from a whole one before handing it out.
    MessageWalk walk(f, openFileSize(f), c.start, c.bigEndian);
    std::vector<long> offsets;
    while (walk.next()) {
      offsets.push_back(walk.offset());
      EXPECT_EQ(walk.offset() + 4, std::ftell(f)); // at the text
      // During the walk the end belongs to the message just handed out; once the walk has stopped
      // it stays there.
      EXPECT_EQ(walk.end(), walk.offset() + 4 + walk.length());
      std::fseek(f, 0, SEEK_END); // wherever the caller leaves it
    }
    EXPECT_EQ(c.offsets, offsets);
    EXPECT_EQ(c.stop, walk.stop());
    EXPECT_EQ(c.end, walk.end());
    EXPECT_EQ(c.bad, walk.badLength());
    EXPECT_EQ(0, walk.next()); // and it stays ended
    std::fclose(f);
  }
}

} // namespace
