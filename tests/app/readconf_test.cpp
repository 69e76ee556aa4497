// Reading both configuration files and the aliases file into the
// process-wide user, news database, root window and pager settings.
#include "core/pelk.h"

#include "core/config.h"
#include "core/settings.h"
#include "core/tempdir.h"
#include "news/charset.h"
#include "newsdb/news.h"
#include "state/newsuser.h"
#include "ui/window.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/stat.h>

namespace {

const char COMPLETE[] = "editor vi\nhost h\nname n\nuser u\nreply r\n";

// Points PELK and HOME at a fresh database and home, loads the user's
// directories and puts the process-wide settings back to their defaults.
class ReadConfigFiles : public testing::Test {
protected:
  // The variables are saved before the first change so that TearDown can restore them. PELK and
  // HOME are set before the two loads, which work on the temporary directories, and PELKRC and
  // EDITOR are removed because either would override what a test writes to its files.
  void SetUp() override {
    saveVariable("PELK");
    saveVariable("HOME");
    saveVariable("PELKRC");
    saveVariable("EDITOR");
    ASSERT_EQ(0, mkdir(dir.file("db").c_str(), 0777));
    ASSERT_EQ(0, mkdir(dir.file("home").c_str(), 0777));
    setenv("PELK", dir.file("db").c_str(), 1);
    setenv("HOME", dir.file("home").c_str(), 1);
    unsetenv("PELKRC");
    unsetenv("EDITOR");
    clearSettings();
    news.load();
    ASSERT_EQ(1, user.load());
  }
  void TearDown() override {
    clearSettings();
    // The flag in v.second.first keeps a variable that was unset apart from one that was set to an
    // empty string; the first is removed again, the second set back to empty.
    for (auto &v : saved) {
      if (v.second.first)
        setenv(v.first.c_str(), v.second.second.c_str(), 1);
      else
        unsetenv(v.first.c_str());
    }
  }
  // Copies the value at once, since the pointer from getenv may not survive a later setenv, and a
  // null pointer must not reach the std::string constructor.
  void saveVariable(const char *name) {
    const char *v = std::getenv(name);
    saved.emplace_back(name, std::make_pair(v != nullptr, std::string(v ? v : "")));
  }
  // Runs before and after a test because these settings belong to the process and would leak into
  // the next test. The colour tables are included, as the configuration recolours them in place.
  static void clearSettings() {
    char **fields[] = {&user.userName,  &user.fullName, &user.hostName, &user.organization,
                       &user.replyTo,   &user.cc,       &user.bcc,      &user.signature,
                       &user.editor,    &user.spell,    &user.replyFile, &user.sentMail,
                       &user.sentNews};
    for (char **f : fields)
      replaceText(*f, nullptr);
    replaceText(quote.text(), "> ");
    pagerSettings = PagerSettings();
    messageOn = 1;
    mapCharSet = 0;
    resetAttributeTables();
  }
  void writeSystem(const std::string &text) { dir.write("db/config", text); }
  void writePersonal(const std::string &text) { dir.write("home/pelk/config", text); }

  TempDir dir;
  std::vector<std::pair<std::string, std::pair<bool, std::string>>> saved;
};

// A key in the personal file replaces the system value as a whole: hide ends as Xref alone, not
// Path, Lines and Xref. Keys it does not mention, such as Organization and message, keep the
// system value.
TEST_F(ReadConfigFiles, PersonalFileReplacesKeyByKey) {
  writeSystem(std::string(COMPLETE) + "Organization System Org\nhide Path Lines\n"
                                      "quote | \nmessage off\n");
  writePersonal("name Personal Name\nhide Xref\n");
  ASSERT_EQ(1, readConfigFiles());
  EXPECT_STREQ("Personal Name", user.fullName);
  EXPECT_STREQ("System Org", user.organization);
  EXPECT_STREQ("vi", user.editor);
  EXPECT_EQ(std::vector<std::string>{"Xref"}, pagerSettings.hideHeaders);
  // The blank after the bar in the system file is part of the value and must survive.
  EXPECT_STREQ("| ", quote);
  EXPECT_EQ(0, messageOn);
}

// The %f and %d marks are stored as written; reading the configuration does not fill them in.
TEST_F(ReadConfigFiles, PackCommandsGoToTheDatabase) {
  writeSystem(std::string(COMPLETE) + "compress zip -q %f %d\n");
  writePersonal("uncompress unzip -q %f -d %d\n");
  ASSERT_EQ(1, readConfigFiles());
  EXPECT_STREQ("zip -q %f %d", news.compressCmd);
  EXPECT_STREQ("unzip -q %f -d %d", news.uncompressCmd);
}

// Both personal files exist and set the user, so the result shows that PELKRC takes the place of
// the default file.
TEST_F(ReadConfigFiles, PelkrcNamesThePersonalFile) {
  writeSystem(COMPLETE);
  writePersonal("user fromPelkDir\n");
  std::string rc = dir.write("rc", "user fromPelkrc\n");
  setenv("PELKRC", rc.c_str(), 1);
  ASSERT_EQ(1, readConfigFiles());
  EXPECT_STREQ("fromPelkrc", user.userName);
}

TEST_F(ReadConfigFiles, EditorVariableWinsOverBothFiles) {
  writeSystem(COMPLETE);
  writePersonal("editor emacs\n");
  setenv("EDITOR", "nano -w", 1);
  ASSERT_EQ(1, readConfigFiles());
  EXPECT_STREQ("nano -w", user.editor);
}

// The reply setting is missing as well, but only the editor is reported: the check ends at the
// first gap and returns 0.
TEST_F(ReadConfigFiles, FirstMissingSettingStopsIt) {
  writeSystem("host h\nname n\nuser u\n");
  testing::internal::CaptureStderr();
  EXPECT_EQ(0, readConfigFiles());
  EXPECT_EQ("Must set editor\n", testing::internal::GetCapturedStderr());
}

TEST_F(ReadConfigFiles, ColoursGoToTheRootWindowsTable) {
  writeSystem(std::string(COMPLETE) + "color list-select YELLOW BLUE\n"
                                      "color header-X-Mailer red black\n");
  writePersonal("color form-text 15 4\ncolor quoted lightgray black\n");
  ASSERT_EQ(1, readConfigFiles());
  // Background * 16 + foreground: yellow (14) on blue (1) gives 0x1E, and 15 on 4 in the next line
  // gives 0x4F. Colour names work in either case, and numbers work too.
  EXPECT_EQ(0x1E, rootWindow.attributeTable[ATTR_LIST_SELECT]);
  EXPECT_EQ(0x4F, rootWindow.attributeTable[ATTR_FORM_TEXT]);
  EXPECT_EQ(0x07, pagerSettings.quotedAttr);
  ASSERT_EQ(1u, pagerSettings.headerAttrs.size());
  EXPECT_EQ("X-Mailer", pagerSettings.headerAttrs[0].first);
  EXPECT_EQ(0x04, pagerSettings.headerAttrs[0].second);
}

TEST_F(ReadConfigFiles, AliasesFromTheDefaultAndTheConfiguredFile) {
  writeSystem(COMPLETE);
  dir.write("home/pelk/aliases", "rcdefault one@x\n");
  ASSERT_EQ(1, readConfigFiles());
  EXPECT_EQ(dir.file("home/pelk/aliases"), aliasesFile);
  KeyString value;
  ASSERT_EQ(1, user.aliases.find(KeyString("rcdefault"), value));
  EXPECT_STREQ("one@x", value);

  // Reads the configuration a second time in the same process, now with an aliases line, which
  // must win over the default file that still exists.
  std::string other = dir.write("other-aliases", "rcother two@y\n");
  writePersonal("aliases " + other + "\n");
  ASSERT_EQ(1, readConfigFiles());
  EXPECT_EQ(other, aliasesFile);
  ASSERT_EQ(1, user.aliases.find(KeyString("rcother"), value));
  EXPECT_STREQ("two@y", value);
}

} // namespace
