// Copying one message with its status header: the status cases, copies that
// never read into the next message, and read and write failures.
#include "mail/copymsg.h"

#include "mail/fileio.h"
#include "support/folders.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using folders::lengthField;
using folders::record;

// Copies the first message of a file holding first and then next; returns
// the bytes written and checks that the source is left at the end of first.
struct Copy {
  Copy(const std::string &first, char status, const std::string &next = record("N: x\n\nn\n")) {
    folders::writeFile(dir.file("in"), record(first) + next);
    std::FILE *in = std::fopen(dir.file("in").c_str(), "rb");
    std::FILE *out = std::fopen(dir.file("out").c_str(), "wb");
    std::fseek(in, 4, SEEK_SET);
    result = copyMessage(out, in, static_cast<long>(first.size()), status);
    endPosition = std::ftell(in);
    std::fclose(in);
    std::fclose(out);
    bytes = folders::readFile(dir.file("out"));
  }
  folders::ScratchDir dir;
  int result;
  long endPosition;
  std::string bytes;
};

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
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Copy copy(c.in, c.status);
    EXPECT_EQ(1, copy.result);
    EXPECT_EQ(record(c.out), copy.bytes);
    EXPECT_EQ(static_cast<long>(4 + c.in.size()), copy.endPosition);
  }
}

TEST(CopyMessage, LengthGrowsByTwelveForANewStatusLine) {
  const std::string text = folders::letter(1);
  Copy copy(text, ' ');
  ASSERT_EQ(1, copy.result);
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
  Copy second(tricky, 'D');
  EXPECT_EQ(record("X-Long: " + std::string(4095 - 8, 'l') + "X-Status: R\nX-Status: D\n\nb\n"),
            second.bytes);
}

TEST(CopyMessage, BodiesLargerThanTheBufferAreCopiedWhole) {
  const std::string text = folders::letter(7, "R", 20000);
  Copy copy(text, 'D');
  ASSERT_EQ(1, copy.result);
  std::string expected = text;
  expected.replace(expected.find("X-Status: R"), 11, "X-Status: D");
  EXPECT_EQ(record(expected), copy.bytes);
}

TEST(CopyMessage, ATextCutShortByTheEndOfTheFileIsAReadError) {
  folders::ScratchDir dir;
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
  ASSERT_EQ(1, writeLength(f, -2));
  std::rewind(f);
  std::int32_t a = 0, b = 0, c = 0;
  EXPECT_EQ(1, readLength(f, a));
  EXPECT_EQ(1, readLength(f, b));
  EXPECT_EQ(0, readLength(f, c));
  EXPECT_EQ(0x01020304, a);
  EXPECT_EQ(-2, b);
  std::fclose(f);
  EXPECT_EQ(std::string("\x04\x03\x02\x01\xFE\xFF\xFF\xFF", 8), folders::readFile(dir.file("len")));
}

} // namespace
