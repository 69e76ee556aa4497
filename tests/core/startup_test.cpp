// Allocation-failure handler, time zone and command line.
#include "core/startup.h"

#include "core/version.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

// Everything up to the end of the first offset stays, its sign included, and the rest is cut:
// "MEZ-1MESZ" keeps "MEZ", reads -1 and drops "MESZ". A value without such a number comes back
// whole.
TEST(NormalTimeZone, DropsTheRuleAfterTheOffset) {
  struct Case {
    const char *tz, *want;
  } cases[] = {
      {"GMT", "GMT"},         // three characters: untouched
      {"UT", "UT"},
      {"", ""},
      {"EST5EDT", "EST5"},
      {"PST8PDT", "PST8"},
      {"MEZ-1MESZ", "MEZ-1"},
      {"CET+1CEST", "CET+1"},
      {"EST 5EDT", "EST 5"},  // leading blanks before the number are allowed
      {"UTC0", "UTC0"},
      {"EST5", "EST5"},
      {"EST10:30", "EST10"},  // the number stops at the colon
      {"Europe/Berlin", "Europe/Berlin"}, // no number: a zone name, kept
      {":Europe/Berlin", ":Europe/Berlin"},
      {"ESTX5", "ESTX5"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.tz);
    EXPECT_EQ(c.want, normalTimeZone(c.tz));
  }
}

TEST(SetTimeZone, StoresTheShortenedValue) {
  const char *old = std::getenv("TZ");
  // Copied because the setenv and unsetenv calls below may invalidate the pointer getenv returned.
  std::string saved = old ? old : "";
  setenv("TZ", "EST5EDT", 1);
  setTimeZone();
  EXPECT_STREQ("EST5", std::getenv("TZ"));
  // timezone counts seconds west of UTC, so EST5 gives 5 * 3600 = 18000.
  EXPECT_EQ(5 * 3600, timezone); // conversion initialised from the new value
  unsetenv("TZ");
  setTimeZone(); // unset stays unset
  EXPECT_EQ(nullptr, std::getenv("TZ"));
  // If TZ was not set at the start, the unsetenv above has already restored that state.
  if (old)
    setenv("TZ", saved.c_str(), 1);
  // Makes the C library read the restored TZ, or later tests would go on with the zone set here.
  tzset();
}

TEST(MyNewHandler, ReportsAndExits) {
  // The pattern is matched against what the handler writes to stderr, so the message has to be
  // there before the exit.
  EXPECT_EXIT(myNewHandler(), testing::ExitedWithCode(1), "^Out of memory\n$");
}

// Runs parseOptions over the words (argv[0] is added).
struct Parsed {
  // The return value of parseOptions: 1 to go on with the start, 0 to stop with status.
  int goOn;
  StartMode mode;
  // Compared only where goOn is 0; parse presets it to -1, so a stop that sets no status fails the
  // check.
  int status;
};

static Parsed parse(std::vector<std::string> words) {
  // The name goes in before any pointer is taken: inserting later would move the strings and leave
  // argv pointing at the wrong places.
  words.insert(words.begin(), "pelk");
  std::vector<char *> argv;
  for (std::string &w : words)
    argv.push_back(&w[0]);
  // As in main, argv ends with a null pointer that the count passed below leaves out.
  argv.push_back(nullptr);
  Parsed p{0, NEWS_MODE, -1};
  p.goOn = parseOptions(static_cast<int>(words.size()), argv.data(), p.mode, p.status);
  return p;
}

TEST(ParseOptions, Modes) {
  using W = std::vector<std::string>;
  struct Case {
    W words;
    StartMode mode;
  } cases[] = {
      {W{}, NEWS_MODE},
      {W{"-m"}, MAIL_MODE},
      {W{"-f"}, FOLDER_MODE},
      {W{"-r"}, REPLY_MODE},
      {W{"-m", "-f"}, FOLDER_MODE}, // the last one wins
      {W{"-fmr"}, REPLY_MODE},
      {W{"-rm"}, MAIL_MODE},
      {W{"operand", "-m"}, NEWS_MODE}, // options stop at the first operand
      {W{"-m", "operand", "-f"}, MAIL_MODE},
      {W{"--", "-m"}, NEWS_MODE},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.words));
    Parsed p = parse(c.words);
    EXPECT_EQ(1, p.goOn);
    EXPECT_EQ(c.mode, p.mode);
  }
}

// The separator is the global columnSep, not part of Parsed, so it is checked directly. In "-mc"
// the c ends a group of letters and takes the next word, "!".
TEST(ParseOptions, ColumnSeparator) {
  struct Case {
    std::vector<std::string> words;
    char want;
  } cases[] = {
      {{}, '\xB3'},
      {{"-c", "|"}, '|'},
      {{"-c|"}, '|'},
      {{"-c", "abc"}, 'a'}, // only the first character
      {{"-c", ""}, '\xB3'}, // nothing to take: the separator stays
      {{"-mc", "!"}, '!'},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.words));
    // Set anew for each row; otherwise the row with the empty argument could pass or fail on what
    // the row before it left.
    columnSep = '\xB3';
    EXPECT_EQ(1, parse(c.words).goOn);
    EXPECT_EQ(c.want, columnSep);
  }
  // Gives the tests that follow the separator they would have had without this one.
  columnSep = '\xB3';
}

TEST(ParseOptions, BadOptionsStopWithStatus1) {
  for (std::vector<std::string> words : {std::vector<std::string>{"-x"},
                                         {"-c"},
                                         {"-m", "-q"},
                                         {"--bogus"}}) {
    SCOPED_TRACE(testing::PrintToString(words));
    testing::internal::CaptureStderr();
    Parsed p = parse(words);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(0, p.goOn);
    EXPECT_EQ(1, p.status);
    // Searched for, not compared whole, so a message of its own may stand beside the usage text.
    EXPECT_NE(std::string::npos, err.find(pelkUsage)) << err;
  }
}

TEST(ParseOptions, HelpAndVersionStopWithStatus0) {
  struct Case {
    const char *option;
    std::string out;
  } cases[] = {
      {"--help", pelkUsage},
      {"--version", std::string(pelkVersion) + "\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.option);
    testing::internal::CaptureStdout();
    // The bad option -x comes second: had it been handled too, the run would stop with status 1
    // instead of 0.
    Parsed p = parse({c.option, "-x"});
    EXPECT_EQ(c.out, testing::internal::GetCapturedStdout());
    EXPECT_EQ(0, p.goOn);
    EXPECT_EQ(0, p.status);
  }
}
