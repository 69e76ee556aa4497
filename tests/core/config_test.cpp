// The configuration file format: keys, values, colours, files, aliases.
#include "core/config.h"

#include "core/tempdir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <sys/stat.h>
#include <utility>
#include <vector>

// Every place a configuration line can set, owned by the test.
struct Settings {
  User user;
  // Heap copies, not literals, because readConfigLine frees the old text when it stores a new one,
  // and the destructor frees whatever is left with delete[].
  char *compress = copyText("zip");
  char *uncompress = copyText("unzip");
  char *quote = copyText("> ");
  char *aliases = copyText("aliases");
  unsigned char attributes[ATTRIBUTE_TABLE_SIZE];
  PagerSettings pager;
  unsigned char messageOn = 1;
  unsigned char mapCharSet = 0;
  std::string charsetName;

  // Gives all slots the same known value, so that a write to a wrong slot shows up in the colour
  // tests.
  Settings() {
    for (int i = 0; i < ATTRIBUTE_TABLE_SIZE; ++i)
      attributes[i] = 0x07;
  }
  ~Settings() {
    delete[] compress;
    delete[] uncompress;
    delete[] quote;
    delete[] aliases;
  }

  // The result holds addresses inside this object, including those of the text pointers
  // themselves, so that a line can replace a text. It must not be used after the Settings is gone.
  ConfigTarget target() {
    ConfigTarget t;
    t.user = &user;
    t.compressCmd = &compress;
    t.uncompressCmd = &uncompress;
    t.quote = &quote;
    t.aliasesFile = &aliases;
    t.attributes = attributes;
    t.pager = &pager;
    t.messageOn = &messageOn;
    t.mapCharSet = &mapCharSet;
    t.charsetName = &charsetName;
    return t;
  }

  // Passes a writable, null-terminated copy, since readConfigLine takes a char pointer and
  // literals must not be modified. For text and colour keys the result is 1 when the line set
  // something and 0 when it did not.
  int apply(const std::string &text) {
    std::vector<char> line(text.begin(), text.end());
    line.push_back('\0');
    return readConfigLine(line.data(), target());
  }
};

// Keeps null apart from an empty text in comparisons, and avoids building a std::string from null.
static std::string show(const char *s) { return s ? std::string("\"") + s + "\"" : "null"; }

// Names match in any case, and numbers are plain decimals from 0 to 15: "015" is 15 and not octal
// 13, a sign is refused, and a number too big for an int must not wrap round into the range.
TEST(FindColor, NamesAndNumbers) {
  struct Case {
    const char *word;
    int want; // -1: not a colour
  } cases[] = {
      {"BLACK", 0},      {"blue", 1},          {"Green", 2},     {"CYAN", 3},
      {"red", 4},        {"MAGENTA", 5},       {"brown", 6},     {"LIGHTGRAY", 7},
      {"lightgray", 7},  {"7", 7},             {"DARKGRAY", 8},  {"LightBlue", 9},
      {"LIGHTGREEN", 10}, {"LIGHTCYAN", 11},   {"LIGHTRED", 12}, {"LIGHTMAGENTA", 13},
      {"YELLOW", 14},    {"WHITE", 15},        {"0", 0},         {"15", 15},
      {"015", 15},       {"16", -1},           {"99", -1},       {"99999999999999999999", -1},
      {"-1", -1},        {"+3", -1},           {"GREY", -1},     {"LIGHTGREY", -1},
      {"", -1},          {"BLUEX", -1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.word);
    // 77 is no colour, so finding it afterwards proves that a failed lookup left the output alone.
    unsigned char colour = 77;
    EXPECT_EQ(c.want >= 0, findColor(c.word, colour) == 1);
    EXPECT_EQ(c.want >= 0 ? c.want : 77, colour);
  }
}

// The slot numbers have gaps: 4 and 14 to 16 have no name here, so a slot cannot be found by
// counting names. Case is ignored, but a mere prefix such as "list" does not match.
TEST(FindAttributeSlot, TheSeventeenNames) {
  struct Case {
    const char *name;
    int slot;
  } cases[] = {
      {"window-border", 0},      {"window-title", 1}, {"window-text", 2},
      {"menu-border", 3},        {"menu-text", 5},    {"menu-select", 6},
      {"menu-hotkey", 7},        {"menu-select-hotkey", 8}, {"form-border", 9},
      {"form-title", 10},        {"form-text", 11},   {"form-active", 12},
      {"form-inactive", 13},     {"list-border", 17}, {"list-title", 18},
      {"list-text", 19},         {"LIST-SELECT", 20}, {"error-border", -1},
      {"list", -1},              {"header", -1},      {"", -1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.slot, findAttributeSlot(c.name));
  }
}

// Each text key and the setting it fills.
TEST(ReadConfigLine, TextKeys) {
  // Exactly one separator, a blank, a tab or "=", ends the key, and the rest up to the newline is
  // the value as it stands. So "editor  vi" gives " vi", "editor = vi" gives "= vi", and "quote :
  // " keeps its last blank.
  struct Case {
    const char *line;
    // Each row sets one of the two member pointers and leaves the other null; User fields need
    // their own pointer type because they sit one level deeper.
    char *Settings::*global; // a setting outside User, or null
    char *User::*field;      // a User field, or null
    const char *want;
  } cases[] = {
      {"aliases /x/aliases\n", &Settings::aliases, nullptr, "/x/aliases"},
      {"Bcc me@here\n", nullptr, &User::bcc, "me@here"},
      {"cc you@there, him\n", nullptr, &User::cc, "you@there, him"},
      {"compress zip -q %f %d\n", &Settings::compress, nullptr, "zip -q %f %d"},
      {"editor vi -n\n", nullptr, &User::editor, "vi -n"},
      {"editor=vi\n", nullptr, &User::editor, "vi"},
      {"editor = vi\n", nullptr, &User::editor, "= vi"},
      {"editor  vi\n", nullptr, &User::editor, " vi"},
      {"host news.example.org\n", nullptr, &User::hostName, "news.example.org"},
      {"name Ann Example\n", nullptr, &User::fullName, "Ann Example"},
      {"Organization The Club # not a comment\n", nullptr, &User::organization,
       "The Club # not a comment"},
      {"ORGANIZATION loud\n", nullptr, &User::organization, "loud"},
      {"organization quiet\n", nullptr, &User::organization, "quiet"},
      {"reply /home/ann/reply.zip\n", nullptr, &User::replyFile, "/home/ann/reply.zip"},
      {"Reply-To ann@example.org\n", nullptr, &User::replyTo, "ann@example.org"},
      {"quote : \n", &Settings::quote, nullptr, ": "},
      {"sent-mail sent\n", nullptr, &User::sentMail, "sent"},
      {"sent-news posted\n", nullptr, &User::sentNews, "posted"},
      {"spell ispell\n", nullptr, &User::spell, "ispell"},
      {"signature .sig\n", nullptr, &User::signature, ".sig"},
      {"uncompress unzip %f\n", &Settings::uncompress, nullptr, "unzip %f"},
      {"user ann\n", nullptr, &User::userName, "ann"},
      {"  user\tann\n", nullptr, &User::userName, "ann"}, // leading blanks
      {"= user ann\n", nullptr, &User::userName, "ann"},   // and a leading "="
      {"user ann", nullptr, &User::userName, "ann"},       // no final newline
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.line);
    // A new object for each row, so that a value set by one line cannot satisfy the next.
    Settings s;
    EXPECT_EQ(1, s.apply(c.line));
    const char *got = c.global ? s.*c.global : s.user.*c.field;
    EXPECT_EQ(show(c.want), show(got));
  }
}

// For a text key, a line with nothing after the separator reports 0 and keeps the old value
// instead of storing an empty one.
TEST(ReadConfigLine, TextKeyWithoutValueLeavesTheSetting) {
  for (const char *line : {"quote\n", "quote \n", "quote=\n", "quote", "quote\t\n"}) {
    SCOPED_TRACE(line);
    Settings s;
    EXPECT_EQ(0, s.apply(line));
    EXPECT_STREQ("> ", s.quote);
  }
}

// A "#" starts a comment even after leading blanks, and keys must match whole: "editors" is not
// taken for "editor".
TEST(ReadConfigLine, IgnoredLines) {
  for (const char *line : {"", "\n", "   \n", "# editor vi\n", "  #editor vi\n", "#\n",
                           "nosuchkey value\n", "editors vi\n"}) {
    SCOPED_TRACE(line);
    Settings s;
    EXPECT_EQ(0, s.apply(line));
    EXPECT_EQ(nullptr, s.user.editor);
  }
}

// The key is matched without regard to case, so both lines fill the same field.
TEST(ReadConfigLine, LaterLinesReplaceEarlierOnes) {
  Settings s;
  s.apply("editor vi\n");
  s.apply("Editor emacs\n");
  EXPECT_STREQ("emacs", s.user.editor); // the old copy is freed (sanitizer build)
}

// Just the first word after the separator counts. For message, "on" gives 1 and any other word 0;
// for charset, iso-8859-1 gives 1 and any other name 0. Without a word the flag keeps its value.
TEST(ReadConfigLine, MessageAndCharset) {
  struct Case {
    const char *line;
    unsigned char messageOn, mapCharSet; // both start as 1 and 1
  } cases[] = {
      {"message on\n", 1, 1},
      {"message=on\n", 1, 1},
      {"MESSAGE ON\n", 1, 1},
      {"message off\n", 0, 1},
      {"message = on\n", 0, 1}, // the first word is "="
      {"message =on\n", 0, 1},
      {"message yes\n", 0, 1},
      {"message\n", 1, 1},      // no word: unchanged
      {"charset iso-8859-1\n", 1, 1},
      {"charset ISO-8859-1 extra\n", 1, 1},
      {"charset=iso-8859-1\n", 1, 1},
      {"charset cp850\n", 1, 0},
      {"charset = iso-8859-1\n", 1, 0},
      {"charset\n", 1, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.line);
    Settings s;
    s.messageOn = 1;
    // Settings starts this flag at 0; it is raised to 1 here so that a line that turns the mapping
    // off is visible.
    s.mapCharSet = 1;
    s.apply(c.line);
    EXPECT_EQ(c.messageOn, s.messageOn);
    EXPECT_EQ(c.mapCharSet, s.mapCharSet);
  }
}

// The number is read from the leading digits, so "4x" gives 4 and "two" gives 0. A value too large
// for an int stops at 2147483647, and a missing one keeps the 5 set below.
TEST(ReadConfigLine, ContextLines) {
  struct Case {
    const char *line;
    int want; // starts as 5
  } cases[] = {
      {"next-screen-context-lines 2\n", 2},
      {"next-screen-context-lines=3\n", 3},
      {"next-screen-context-lines two\n", 0},
      {"next-screen-context-lines 4x\n", 4},
      {"next-screen-context-lines\n", 5},
      {"NEXT-SCREEN-CONTEXT-LINES 1\n", 1},
      {"next-screen-context-lines 99999999999999999999\n", 2147483647},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.line);
    Settings s;
    s.pager.pageContextLines = 5;
    s.apply(c.line);
    EXPECT_EQ(c.want, s.pager.pageContextLines);
  }
}

// The three lines act on the same object in turn, so each check also shows that nothing of the
// earlier list is left. Unlike a text key, a bare "hide" does change the setting.
TEST(ReadConfigLine, HideReplacesTheWholeList) {
  using V = std::vector<std::string>;
  Settings s;
  s.apply("hide Path Message-ID\n");
  EXPECT_EQ((V{"Path", "Message-ID"}), s.pager.hideHeaders);
  s.apply("hide=X-Newsreader\tLines \n");
  // The blank before the newline must not add an empty name to the list.
  EXPECT_EQ((V{"X-Newsreader", "Lines"}), s.pager.hideHeaders);
  s.apply("hide\n"); // a bare hide line empties it
  EXPECT_EQ(V{}, s.pager.hideHeaders);
}

TEST(ReadConfigLine, MimeReadingSettings) {
  using V = std::vector<std::string>;
  Settings s;
  s.apply("show-headers From Subject\tDate\n");
  EXPECT_EQ((V{"From", "Subject", "Date"}), s.pager.showHeaders);
  s.apply("html-dump  w3m -dump\t-T text/html \n");
  // The command is rebuilt from its words with one blank between them, so the doubled blank and
  // the tab do not survive.
  EXPECT_EQ("w3m -dump -T text/html", s.pager.htmlDump);
  // The name is kept as well as the flag: charsetName takes the word, while mapCharSet is 0 for a
  // name other than iso-8859-1.
  s.apply("charset windows-1252\n");
  EXPECT_EQ("windows-1252", s.charsetName);
  EXPECT_EQ(0, s.mapCharSet);
  // An empty list is stored here too, as with a bare "hide".
  s.apply("show-headers\n");
  EXPECT_EQ(V{}, s.pager.showHeaders);
}

// The foreground comes first on the line and lands in the low four bits, the background in the
// high four: YELLOW is 14 and BLUE 1, so 1 * 16 + 14 = 30, or 0x1E. If any word is missing or
// unknown, the line changes nothing and returns 0.
TEST(ReadConfigLine, ColorLines) {
  struct Case {
    const char *line;
    int slot;            // slot expected to change, -1 for none
    unsigned char value; // its new value
  } cases[] = {
      {"color list-select YELLOW BLUE\n", 20, 0x1E},
      {"color=list-select yellow blue\n", 20, 0x1E},
      {"COLOR List-Select 14 1\n", 20, 0x1E},
      {"color window-border 7 0\n", 0, 0x07},
      {"color menu-select-hotkey RED GREEN\n", 8, 0x24},
      {"color form-active black cyan\n", 12, 0x30},
      {"color list-text white lightred\n", 19, 0xCF},
      {"color list-select 16 BLUE\n", -1, 0},   // 16 is not a colour
      {"color list-select YELLOW 99\n", -1, 0},
      {"color list-select YELLOW\n", -1, 0},    // a missing word
      {"color list-select\n", -1, 0},
      {"color\n", -1, 0},
      {"color error-text RED BLUE\n", -1, 0},   // no such name
      {"color = list-select RED BLUE\n", -1, 0}, // "=" is the name
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.line);
    Settings s;
    EXPECT_EQ(c.slot >= 0, s.apply(c.line) == 1);
    // Walks the whole table, not just the expected slot, so that a stray write elsewhere also
    // fails the test.
    for (int i = 0; i < ATTRIBUTE_TABLE_SIZE; ++i)
      EXPECT_EQ(i == c.slot ? c.value : 0x07, s.attributes[i]) << "slot " << i;
  }
}

// Both spellings of colour 7 on blue must give 1 * 16 + 7 = 0x17.
TEST(ReadConfigLine, ColorWordsSevenAndLightgrayAgree) {
  Settings a, b;
  a.apply("color list-text 7 1\n");
  b.apply("color list-text lightgray blue\n");
  EXPECT_EQ(a.attributes[19], b.attributes[19]);
  EXPECT_EQ(0x17, a.attributes[19]);
}

TEST(ReadConfigLine, PagerColors) {
  struct Case {
    const char *line;
    // All four are checked for each row; columns that the line does not name repeat the starting
    // values 0x03, 0x02, 0x06 and 0x20.
    unsigned char header, body, quoted, more;
  } cases[] = {
      {"color header WHITE BLACK\n", 0x0F, 0x02, 0x06, 0x20},
      {"color BODY 7 1\n", 0x03, 0x17, 0x06, 0x20},
      {"color quoted yellow black\n", 0x03, 0x02, 0x0E, 0x20},
      {"color more black white\n", 0x03, 0x02, 0x06, 0xF0},
      {"color more black\n", 0x03, 0x02, 0x06, 0x20},
      {"color header 16 0\n", 0x03, 0x02, 0x06, 0x20},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.line);
    Settings s;
    s.apply(c.line);
    EXPECT_EQ(c.header, s.pager.headerAttr);
    EXPECT_EQ(c.body, s.pager.bodyAttr);
    EXPECT_EQ(c.quoted, s.pager.quotedAttr);
    EXPECT_EQ(c.more, s.pager.moreAttr);
    // These names belong to the pager settings and must not touch the window attribute table.
    for (int i = 0; i < ATTRIBUTE_TABLE_SIZE; ++i)
      EXPECT_EQ(0x07, s.attributes[i]);
  }
}

// The "header-" prefix matches in any case, but the header name after it is stored as written. An
// entry is added when the name is not empty and both colours are valid.
TEST(ReadConfigLine, HeaderNameColors) {
  using V = std::vector<std::pair<std::string, unsigned char>>;
  struct Case {
    const char *line;
    V want;
  } cases[] = {
      {"color header-X-Mailer RED BLACK\n", V{{"X-Mailer", 0x04}}},
      {"color HEADER-From 9 0\n", V{{"From", 0x09}}},
      {"color header- RED BLACK\n", V{}}, // nothing after the hyphen
      {"color header-X RED\n", V{}},
      {"color header-X RED 16\n", V{}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.line);
    Settings s;
    s.apply(c.line);
    EXPECT_EQ(c.want, s.pager.headerAttrs);
  }
}

TEST(ReadConfigFile, ReadsEveryLogicalLine) {
  TempDir dir;
  // A backslash at the end of a line joins it to the next: both the backslash and the newline go
  // and the blanks stay, so "editor vi " and "-n" give "vi -n". The last line has no newline and
  // must still be read.
  std::string path = dir.write("config", "# personal settings\n"
                                         "editor vi \\\n"
                                         "-n\n"
                                         "\n"
                                         "host example.org\n"
                                         "hide Path \\\n"
                                         "  Lines\n"
                                         "name Ann");
  Settings s;
  EXPECT_EQ(1, readConfigFile(path.c_str(), s.target()));
  EXPECT_STREQ("vi -n", s.user.editor);
  EXPECT_STREQ("example.org", s.user.hostName);
  EXPECT_STREQ("Ann", s.user.fullName);
  EXPECT_EQ((std::vector<std::string>{"Path", "Lines"}), s.pager.hideHeaders);
}

TEST(ReadConfigFile, UnopenableFilesAreSkipped) {
  TempDir dir;
  // On Linux fopen can open a directory for reading and the failure comes with the first read, so
  // this case differs from a missing file.
  ASSERT_EQ(0, mkdir(dir.file("adir").c_str(), 0777));
  std::string locked = dir.write("locked", "editor vi\n");
  ASSERT_EQ(0, chmod(locked.c_str(), 0));
  struct Case {
    std::string path;
  } cases[] = {{dir.file("missing")}, {dir.file("adir")}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.path);
    Settings s;
    // Captured to show that such a file is skipped silently as well as with a result of 0.
    testing::internal::CaptureStderr();
    EXPECT_EQ(0, readConfigFile(c.path.c_str(), s.target()));
    EXPECT_EQ("", testing::internal::GetCapturedStderr());
    EXPECT_EQ(nullptr, s.user.editor);
  }
  // Root reads files whatever their permission bits; only check when the
  // file is really unreadable.
  if (std::FILE *probe = std::fopen(locked.c_str(), "r")) {
    std::fclose(probe);
  } else {
    Settings s;
    EXPECT_EQ(0, readConfigFile(locked.c_str(), s.target()));
    EXPECT_EQ(nullptr, s.user.editor);
  }
}

TEST(ReadConfigFile, BinaryGarbageDoesNoHarm) {
  TempDir dir;
  std::string garbage;
  // 7919 is odd, so the products run through all 256 byte values, null, newline and backslash
  // included, before they repeat.
  for (int i = 0; i < 20000; ++i)
    garbage.push_back(static_cast<char>((i * 7919) % 256));
  // The newline ends the last garbage line, whose final byte is 241 and not a backslash, so "user
  // ann" is a line of its own and must still be understood.
  std::string path = dir.write("config", garbage + "\nuser ann\n");
  Settings s;
  EXPECT_EQ(1, readConfigFile(path.c_str(), s.target()));
  EXPECT_STREQ("ann", s.user.userName);
}

// A setting that is present prints nothing, so the captured text holds the message for "host"
// alone.
TEST(CheckSet, ReportsTheMissingName) {
  testing::internal::CaptureStderr();
  EXPECT_EQ(1, checkSet("editor", "vi"));
  EXPECT_EQ(0, checkSet("host", nullptr));
  EXPECT_EQ("Must set host\n", testing::internal::GetCapturedStderr());
}

// The check stops at the first missing setting in the fixed order editor, host, name, user, reply.
// The order of the lines in the file plays no part, as the row without an editor shows.
TEST(CheckMandatorySettings, FirstMissingInOrder) {
  struct Case {
    std::vector<const char *> lines;
    const char *message;
  } cases[] = {
      {{}, "Must set editor\n"},
      {{"editor vi"}, "Must set host\n"},
      {{"editor vi", "host h"}, "Must set name\n"},
      {{"editor vi", "host h", "name n"}, "Must set user\n"},
      {{"editor vi", "host h", "name n", "user u"}, "Must set reply\n"},
      {{"reply r", "user u", "name n", "host h"}, "Must set editor\n"},
      {{"editor vi", "host h", "name n", "user u", "reply r"}, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.message);
    Settings s;
    for (const char *line : c.lines)
      s.apply(line);
    testing::internal::CaptureStderr();
    int ok = checkMandatorySettings(s.user);
    EXPECT_EQ(c.message, testing::internal::GetCapturedStderr());
    // An empty message stands for success, so the result must be 1 in exactly that row.
    EXPECT_EQ(c.message[0] == '\0', ok == 1);
  }
}

// The split follows the rule for configuration keys: one separator ends the name and the rest is
// the value, so two blanks after "bob" leave one in front of "Bob <bob@x>". A "#" starts a comment
// at the beginning of a line but is plain text inside a value.
TEST(ParseAliasLine, NameAndValue) {
  struct Case {
    const char *line;
    const char *name, *value; // null name: no alias
  } cases[] = {
      {"bob bob@example.org\n", "bob", "bob@example.org"},
      {"bob=bob@example.org\n", "bob", "bob@example.org"},
      {"team ann@x, bob@y\n", "team", "ann@x, bob@y"},
      {"  bob  Bob <bob@x>\n", "bob", " Bob <bob@x>"},
      {"bob # not a comment\n", "bob", "# not a comment"},
      {"bob\n", nullptr, nullptr},
      {"bob \n", nullptr, nullptr},
      {"# bob bob@x\n", nullptr, nullptr},
      {"\n", nullptr, nullptr},
      {"", nullptr, nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.line);
    // The + 1 copies the terminating null as well. The buffer lives until the comparisons are
    // done, since name and value may point into it.
    std::vector<char> line(c.line, c.line + std::strlen(c.line) + 1);
    // Both start as null, so a line that defines no alias must leave them that way to match the
    // null columns.
    const char *name = nullptr, *value = nullptr;
    EXPECT_EQ(c.name != nullptr, parseAliasLine(line.data(), name, value) == 1);
    EXPECT_EQ(show(c.name), show(name));
    EXPECT_EQ(show(c.value), show(value));
  }
}

TEST(ReadAliasesFile, LaterNamesWinAndBareNamesDefineNothing) {
  TempDir dir;
  // The joined "team" line keeps the blank before the backslash and the one that begins the next
  // line, which is why two blanks are expected before bob@y.
  std::string path = dir.write("aliases", "# my aliases\n"
                                          "bob bob@old.example\n"
                                          "lonely\n"
                                          "team ann@x, \\\n"
                                          " bob@y\n"
                                          "Bob Robert <r@z>\n"
                                          "bob bob@new.example\n");
  MapT<KeyString, KeyString> aliases(97);
  EXPECT_EQ(1, readAliasesFile(path.c_str(), aliases));
  struct Case {
    const char *name, *value; // null value: not defined
  } cases[] = {
      {"bob", "bob@new.example"},
      {"Bob", "Robert <r@z>"}, // names are case-sensitive
      {"team", "ann@x,  bob@y"},
      {"lonely", nullptr},
      {"#", nullptr},
      {"my", nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    KeyString value;
    // The names from the comment line and the bare "lonely" line must not be found; value is
    // compared just for names that are expected to exist.
    EXPECT_EQ(c.value != nullptr, aliases.find(KeyString(c.name), value) == 1);
    if (c.value) {
      EXPECT_STREQ(c.value, value);
    }
  }
}

// A directory counts as unreadable just as a missing file does, and both give 0.
TEST(ReadAliasesFile, MissingFileOrDirectoryIsSkipped) {
  TempDir dir;
  MapT<KeyString, KeyString> aliases(97);
  EXPECT_EQ(0, readAliasesFile(dir.file("none").c_str(), aliases));
  EXPECT_EQ(0, readAliasesFile(dir.path().c_str(), aliases));
}
