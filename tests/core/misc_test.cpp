// Path building, line reading, header recognition and the text setter.
#include "core/misc.h"

#include "core/tempdir.h"
#include "support/file_modes.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

TEST(MakeFilePath, JoinsWithOneSlash) {
  struct Case {
    const char *dir, *name, *want;
  } cases[] = {
      {"/home/u", "pelk", "/home/u/pelk"},
      {"/home/u/", "pelk", "/home/u//pelk"}, // no separator is merged
      {"", "x", "/x"},
      {"d", "", "d/"},
      {"news", "comp/lang/c", "news/comp/lang/c"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.dir) + " + " + c.name);
    char buf[PATH_BUFFER_SIZE];
    // The call returns the buffer it was given, so a caller can test the result and use it as the
    // path. ASSERT_EQ compares the pointers here; the text is compared on the next line.
    ASSERT_EQ(buf, makeFilePath(buf, c.dir, c.name));
    EXPECT_STREQ(c.want, buf);
  }
}

// The size passed counts the terminator. "1234567" + "/" + "1234567" is 7 + 1 + 7 = 15 characters,
// which fills the 16 bytes exactly; one more character makes 17 bytes and is refused. The two
// cases with 20 characters overflow in the directory alone and in the name alone, so both parts
// must be measured.
TEST(MakeFilePath, RefusesWhatDoesNotFitAndNeverWritesPast) {
  // A 16-byte area inside a larger one filled with a marker: the bytes
  // after the area must survive every call.
  struct Case {
    const char *dir, *name;
    bool fits;
  } cases[] = {
      {"1234567", "1234567", true},   // 15 characters and the terminator
      {"1234567", "12345678", false}, // one too many
      {"12345678901234567890", "a", false},
      {"a", "12345678901234567890", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.dir) + " + " + c.name);
    char area[32];
    std::memset(area, '#', sizeof area);
    char *got = makeFilePath(area, 16, c.dir, c.name);
    if (c.fits) {
      EXPECT_EQ(area, got);
      EXPECT_EQ(std::string(c.dir) + "/" + c.name, area);
    } else {
      EXPECT_EQ(nullptr, got);
      // A refusal leaves an empty string, never a cut path that might name some other file.
      EXPECT_STREQ("", area);
    }
    for (std::size_t i = 16; i < sizeof area; ++i)
      ASSERT_EQ('#', area[i]) << "byte " << i;
  }
}

TEST(MakeFilePath, LongPathsFitTheDefaultBuffer) {
  // 900 + 7 characters and the terminator need 908 bytes, so this holds only while
  // PATH_BUFFER_SIZE is at least that.
  std::string dir(900, 'd');
  char buf[PATH_BUFFER_SIZE];
  ASSERT_NE(nullptr, makeFilePath(buf, dir.c_str(), "config"));
  EXPECT_EQ(dir + "/config", buf);
  // The directory alone has as many characters as the buffer has bytes, leaving no room even for
  // its own terminator.
  std::string tooLong(PATH_BUFFER_SIZE, 'd');
  EXPECT_EQ(nullptr, makeFilePath(buf, tooLong.c_str(), "config"));
}

TEST(XMakeFilePath, ExitsNamingThePath) {
  std::string dir(PATH_BUFFER_SIZE, 'h');
  char buf[PATH_BUFFER_SIZE];
  // EXPECT_EXIT runs the call in a child process, so the exit does not end the test program. The
  // text is a regular expression matched against stderr: "h+" stands for the long directory, and
  // "/pelk" must follow it although the joined path never fitted the buffer.
  EXPECT_EXIT(xmakeFilePath(buf, dir.c_str(), "pelk"), testing::ExitedWithCode(1),
              "Path too long: h+/pelk\n");
  EXPECT_STREQ("/a/b", xmakeFilePath(buf, "/a", "b"));
}

TEST(FixPath, TurnsSlashesIntoBackslashes) {
  // One character replaces one character, so the length stays the same: the double slash comes out
  // as two backslashes and is not merged.
  char path[] = "/home/u//replies/x";
  EXPECT_STREQ("\\home\\u\\\\replies\\x", fixPath(path));
  char none[] = "plain";
  EXPECT_STREQ("plain", fixPath(none));
}

TEST(TrimNewLine, CutsAtTheFirstNewline) {
  struct Case {
    const char *in, *want;
  } cases[] = {
      {"abc\n", "abc"}, {"abc", "abc"}, {"a\nb\n", "a"}, {"\n", ""}, {"", ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.in);
    std::string s = c.in;
    // The text is copied into a writable array, as a string literal must not be modified. The
    // terminator is added by hand, which also gives the empty case one valid byte to point at.
    std::vector<char> buf(s.begin(), s.end());
    buf.push_back('\0');
    EXPECT_STREQ(c.want, trimNewLine(buf.data()));
  }
}

// Every logical line getLine returns for the file text.
static std::vector<std::string> allLines(const std::string &text) {
  TempDir dir;
  std::string path = dir.write("f", text);
  std::FILE *f = std::fopen(path.c_str(), "rb");
  // An ASSERT macro returns without a value and so cannot be used in a function that returns one;
  // the failure is recorded here and the early return below keeps getLine from being called with a
  // null stream.
  EXPECT_NE(nullptr, f);
  std::vector<std::string> lines;
  if (!f)
    return lines;
  while (char *line = getLine(f)) {
    // push_back copies up to the first NUL byte. The array itself belongs to the caller and has to
    // be released with delete[].
    lines.push_back(line);
    delete[] line;
  }
  EXPECT_EQ(nullptr, getLine(f)); // stays at end of file
  std::fclose(f);
  return lines;
}

// A backslash directly before a newline is dropped together with that newline, and the next line
// is joined on. In the double backslash case only the second one goes, giving "a\b". At end of
// file there is nothing to join, so "a" comes back without a newline.
TEST(GetLine, LogicalLines) {
  using V = std::vector<std::string>;
  struct Case {
    const char *what;
    std::string text;
    V want;
  } cases[] = {
      {"empty file", "", V{}},
      {"only a newline", "\n", V{"\n"}},
      {"lines keep their newline", "a\nb\n", V{"a\n", "b\n"}},
      {"last line without newline", "a\nb", V{"a\n", "b"}},
      {"continuation", "a\\\nb\n", V{"ab\n"}},
      {"two continuations", "a\\\nb\\\nc\nd\n", V{"abc\n", "d\n"}},
      {"line of only backslash-newline", "\\\nx\n", V{"x\n"}},
      {"continuation at end of file", "a\\\n", V{"a"}},
      {"backslash not before newline", "a\\b\n", V{"a\\b\n"}},
      {"backslash at end of file", "a\\", V{"a\\"}},
      {"empty lines", "\n\n", V{"\n", "\n"}},
      {"double backslash still continues", "a\\\\\nb\n", V{"a\\b\n"}},
      {"carriage return is kept", "a\r\n", V{"a\r\n"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.want, allLines(c.text));
  }
}

TEST(GetLine, LinesOfAnyLength) {
  std::string big(10000, 'x');
  EXPECT_EQ(std::vector<std::string>{big + "\n"}, allLines(big + "\n"));
  std::string huge(100000, 'y');
  // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
  EXPECT_EQ((std::vector<std::string>{huge + "z\n", "end"}),
            allLines(huge + "\\\nz\nend"));
}

TEST(GetLine, ContinuationAtEveryChunkBoundary) {
  // The backslash falls on either side of the old 4095-byte read size; the
  // lines are joined wherever it falls.
  for (std::size_t n : {4093u, 4094u, 4095u, 4096u, 8189u, 8190u}) {
    SCOPED_TRACE(n);
    // With n = 4094 the backslash is byte 4095, the last of a first read of that size, and its
    // newline starts the next; with n = 4095 the backslash itself starts the next. 8189 and 8190
    // do the same at the second boundary, 2 * 4095 = 8190.
    std::string first(n, 'a');
    EXPECT_EQ(std::vector<std::string>{first + "b\n"}, allLines(first + "\\\nb\n"));
  }
}

TEST(GetLine, BinaryBytesDoNotBreakIt) {
  // The length 9 is given because the constructor would otherwise stop at the NUL. The byte 0xff
  // is there because, held in a signed char, it equals an EOF of -1 and could be taken for the end
  // of the file.
  std::string text("ab\0cd\n\xff\xfe\n", 9);
  std::vector<std::string> lines = allLines(text);
  // The NUL does not end the line: "cd" and its newline are consumed with the first line and do
  // not turn up as a line of their own.
  ASSERT_EQ(2u, lines.size());
  EXPECT_EQ("ab", lines[0]); // the C string ends at the NUL byte
  EXPECT_EQ("\xff\xfe\n", lines[1]);
}

TEST(ReadLogicalLine, KeepsEveryByte) {
  TempDir dir;
  std::string path = dir.write("f", std::string("ab\0c\\\nd\n", 8));
  std::FILE *f = std::fopen(path.c_str(), "rb");
  ASSERT_NE(nullptr, f);
  std::string line;
  ASSERT_EQ(1, readLogicalLine(f, line));
  // Of the 8 bytes written, the backslash and its newline go and 6 remain. A std::string carries
  // its length, so the bytes after the NUL can be compared too.
  EXPECT_EQ(std::string("ab\0cd\n", 6), line);
  EXPECT_EQ(0, readLogicalLine(f, line));
  std::fclose(f);
}

// The name must match in full, ignoring case, and be followed at once by a colon and then a blank
// or tab. A newline after the colon does not count as a blank, so a header with no value is not
// recognized. len is the length of name, not of line, and a line shorter than that must simply
// fail to match.
TEST(IsHeader, NameColonBlank) {
  struct Case {
    const char *line, *name;
    unsigned long len;
    bool want;
  } cases[] = {
      {"Subject: hello", "Subject", 7, true},
      {"subject:\thello", "Subject", 7, true},
      {"SUBJECT: x", "subject", 7, true},
      {"Subject:hello", "Subject", 7, false},
      {"Subject:", "Subject", 7, false},
      {"Subject:\n", "Subject", 7, false},
      {"Subjects: x", "Subject", 7, false},
      {"Subject : x", "Subject", 7, false},
      {"Subj", "Subject", 7, false},
      {"", "Subject", 7, false},
      {"From: a", "From", 4, true},
      {"X-Status: N", "X-Status", 8, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(c.want, isHeader(c.line, c.name, c.len) != 0);
  }
}

TEST(CopyText, OwnsACopy) {
  EXPECT_EQ(nullptr, copyText(nullptr));
  char src[] = "abc";
  char *c = copyText(src);
  src[0] = 'x';
  EXPECT_STREQ("abc", c);
  replaceText(c, "longer text");
  EXPECT_STREQ("longer text", c);
  replaceText(c, nullptr);
  // c is null at this point, so no delete[] is needed.
  EXPECT_EQ(nullptr, c);
}

// Splits line as the configuration reader does and applies setConfig for
// name. Returns setConfig's result; value holds the setting afterwards.
static int applySetConfig(const char *text, const char *name, char *&value) {
  // strtok_r writes into the text it splits, hence the copy; the + 1 takes the terminator along.
  // The copy is gone when this function returns, while the callers still read value, so value must
  // not point into it.
  std::vector<char> line(text, text + std::strlen(text) + 1);
  char *tokens = nullptr;
  // strtok_r ends the key by overwriting just one separator and leaves tokens behind it. For
  // "editor  vi" the rest is " vi", and for "editor = vi" it is "= vi".
  char *key = strtok_r(line.data(), " \t\n=", &tokens);
  if (!key)
    return 0;
  return setConfig(key, name, value, tokens);
}

TEST(SetConfig, TextValues) {
  struct Case {
    const char *line;
    int want;
    const char *value; // null: unchanged from "old"
  } cases[] = {
      {"editor vi -n\n", 1, "vi -n"},
      {"editor=vi\n", 1, "vi"},
      {"EDITOR vi\n", 1, "vi"},
      {"editor  vi\n", 1, " vi"},       // the second blank stays
      {"editor = vi\n", 1, "= vi"},     // "=" after a blank is text
      {"editor\tvi = x # y\n", 1, "vi = x # y"},
      {"editor\n", 0, nullptr},         // nothing after the key
      {"editor \n", 0, nullptr},        // only the newline after the blank
      {"editor", 0, nullptr},
      {"editor\n\nvi", 1, "vi"},        // leading newlines are skipped
      {"editors vi\n", 0, nullptr},
      {"spell vi\n", 0, nullptr},
      {"editor vi", 1, "vi"},           // last line without newline
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.line);
    // Each case starts from its own "old", so a line that is refused can be seen to leave the
    // setting as it was.
    char *value = copyText("old");
    EXPECT_EQ(c.want, applySetConfig(c.line, "editor", value));
    EXPECT_STREQ(c.value ? c.value : "old", value);
    delete[] value;
  }
}

TEST(SetConfig, FillsAnEmptySetting) {
  // A setting that was never given is a null pointer, and setConfig must accept it as well as one
  // that holds text.
  char *value = nullptr;
  EXPECT_EQ(1, applySetConfig("host news.example.org\n", "host", value));
  EXPECT_STREQ("news.example.org", value);
  delete[] value;
}

// The user's files are made readable by the user alone, whatever the umask
// lets through, and a file that is there keeps the mode the user gave it.
TEST(UserFiles, NewFilesAreTheUsersAloneAndOldOnesKeepTheirMode) {
  using filemodes::modeOf;
  // With this umask a plain fopen would create files with mode 0644, so the 0600 expected below
  // has to come from openUserFile.
  filemodes::Umask mask(022);
  TempDir dir;
  struct Case {
    const char *what;
    int before;       // the file's mode before, -1 for no file
    const char *mode; // fopen's
    int after;
  } cases[] = {
      {"new, written", -1, "w", 0600},       {"new, appended", -1, "ab", 0600},
      {"new, updated", -1, "w+b", 0600},     {"old, written", 0644, "w", 0644},
      {"old, appended", 0640, "a", 0640},    {"old, read", 0604, "r", 0604},
      {"old, read and written", 0660, "r+b", 0660},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir.file("f");
    std::remove(path.c_str());
    if (c.before >= 0) {
      dir.write("f", "old\n");
      // chmod is not subject to the umask, so the file gets exactly the mode of the table.
      ASSERT_EQ(0, chmod(path.c_str(), static_cast<mode_t>(c.before)));
    }
    std::FILE *f = openUserFile(path.c_str(), c.mode);
    ASSERT_NE(nullptr, f);
    EXPECT_EQ(0, std::fclose(f));
    EXPECT_EQ(c.after, modeOf(path));
  }
  EXPECT_EQ(nullptr, openUserFile(dir.file("nothing").c_str(), "r"));
  // "q" is no mode of fopen, and the answer is null as for a file that cannot be opened.
  EXPECT_EQ(nullptr, openUserFile(dir.file("x").c_str(), "q"));
}

TEST(UserFiles, AReplacementTakesTheModeOfTheFileItReplaces) {
  using filemodes::modeOf;
  filemodes::Umask mask(022);
  TempDir dir;
  struct Case {
    const char *what;
    int original; // -1 for none
    int leftover; // a temporary file of an earlier run, -1 for none
    int want;
  } cases[] = {
      {"first save", -1, -1, 0600},
      {"over a private file", 0600, -1, 0600},
      {"over a file the user opened up", 0644, -1, 0644},
      {"over a file the user closed", 0400, -1, 0400},
      {"over a leftover open to all", -1, 0666, 0600},
      {"over a leftover, keeping the original's", 0640, 0666, 0640},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const std::string original = dir.file("newsrc"), temp = dir.file("newsrc.tmp");
    // Both files of the previous case must go. The fifth case has no original, but would otherwise
    // find the one with mode 0400 from the case before it.
    std::remove(original.c_str());
    std::remove(temp.c_str());
    if (c.original >= 0) {
      dir.write("newsrc", "old\n");
      ASSERT_EQ(0, chmod(original.c_str(), static_cast<mode_t>(c.original)));
    }
    if (c.leftover >= 0) {
      dir.write("newsrc.tmp", "half");
      ASSERT_EQ(0, chmod(temp.c_str(), static_cast<mode_t>(c.leftover)));
    }
    // The mode comes from the original, or is 0600 if there is none; the leftover's own mode never
    // counts. With original 0640 and leftover 0666 the result is 0640. An original of 0400 still
    // gives a stream to write to, since permissions are checked at opening and not at each write.
    std::FILE *f = openReplacement(temp.c_str(), "w", original.c_str());
    ASSERT_NE(nullptr, f);
    EXPECT_EQ(0, std::fclose(f));
    EXPECT_EQ(c.want, modeOf(temp));
    struct stat st;
    ASSERT_EQ(0, stat(temp.c_str(), &st));
    EXPECT_EQ(0, st.st_size); // a leftover's text is gone

    // The same for a file made another way, by its descriptor and by name.
    ASSERT_EQ(0, chmod(temp.c_str(), 0600));
    // Reading is enough here: changing a file's mode through a descriptor depends on owning the
    // file, not on write access.
    int fd = open(temp.c_str(), O_RDONLY);
    ASSERT_LE(0, fd);
    keepMode(fd, original.c_str());
    EXPECT_EQ(0, close(fd));
    // Without an original, keepMode leaves the file's mode as it was, here the 0600 set above.
    EXPECT_EQ(c.original >= 0 ? c.original : 0600, modeOf(temp));
    // The mode is set back so that the call by name cannot pass on what the call by descriptor
    // did.
    ASSERT_EQ(0, chmod(temp.c_str(), 0600));
    keepMode(temp.c_str(), original.c_str());
    EXPECT_EQ(c.original >= 0 ? c.original : 0600, modeOf(temp));
  }
}
