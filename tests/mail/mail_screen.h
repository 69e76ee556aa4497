// The mail screens under the fake terminal: a home with a mail and a reply
// directory, folders written by the fixture writers, and a terminal that
// keeps the screen as it was each time the program waited for a key.
//
//   class MyTest : public mailscreen::MailHome {};
//   write("INBOX", {folders::letter(1, "N")});
//   keys({KB_ENTER, KB_ESC});
//   readMail();
//   EXPECT_EQ(" Subject ...", frame(0).text(1, 0, 60));
#pragma once

#include "core/misc.h"
#include "core/settings.h"
#include "mail/folder.h"
#include "mail/mailscr.h"
#include "newsdb/article.h"
#include "platform/keys.h"
#include "state/newsuser.h"
#include "support/folders.h"
#include "support/recording_screen.h"
#include "ui/errorwin.h"
#include "ui/window.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace mailscreen {

using screens::Frame;

// The user's mail and reply directories in a scratch home, the mail
// globals cleared, and "|" as the column separator so that list lines read
// plainly.
class MailHome : public testing::Test {
protected:
  void SetUp() override {
    mailDir = home.file("mail");
    mkdir(mailDir.c_str(), 0777);
    mkdir(home.file("replies").c_str(), 0777);
    replaceText(user.mailDir, mailDir.c_str());
    replaceText(user.replyDir, home.file("replies").c_str());
    replaceText(user.sentMail, nullptr);
    replaceText(user.sentNews, nullptr);
    curFolder = nullptr;
    curFolderChanged = 0;
    curGroup = nullptr;
    curArticle = nullptr;
    saveFolderName[0] = '\0';
    oldSeparator = columnSep;
    columnSep = '|';
  }
  void TearDown() override {
    replaceText(user.mailDir, nullptr);
    replaceText(user.replyDir, nullptr);
    replaceText(user.sentMail, nullptr);
    replaceText(user.sentNews, nullptr);
    curFolder = nullptr;
    curArticle = nullptr;
    columnSep = oldSeparator;
  }

  std::string path(const std::string &name) const { return mailDir + "/" + name; }
  // The folder file from the texts, each stored as one message.
  void write(const std::string &name, const std::vector<std::string> &texts) {
    std::string bytes;
    for (const std::string &t : texts)
      bytes += folders::record(t);
    ASSERT_TRUE(folders::writeFile(path(name), bytes));
  }
  std::string read(const std::string &name) const { return folders::readFile(path(name)); }
  // The stored form of the texts.
  static std::string records(const std::vector<std::string> &texts) {
    std::string bytes;
    for (const std::string &t : texts)
      bytes += folders::record(t);
    return bytes;
  }

  void keys(std::initializer_list<int> codes) { console.terminal.pushKeys(codes); }
  void type(const char *text) { console.terminal.pushText(text); }
  size_t keysLeft() const { return console.terminal.keysLeft(); }
  // The screen at the n-th key read (0 the first); from the end with
  // n < 0 (-1 the last).
  const Frame &frame(int n) const {
    const std::vector<Frame> &f = console.terminal.frames;
    const int at = n < 0 ? static_cast<int>(f.size()) + n : n;
    EXPECT_TRUE(at >= 0 && at < static_cast<int>(f.size())) << "no frame " << n;
    static const Frame none{std::vector<std::string>(25),
                            std::vector<std::string>(25, std::string(80, '\0'))};
    return at >= 0 && at < static_cast<int>(f.size()) ? f[static_cast<size_t>(at)] : none;
  }
  size_t frameCount() const { return console.terminal.frames.size(); }

  static unsigned char slot(int s) { return rootWindow.attributeTable[s]; }

  folders::ScratchDir home;
  std::string mailDir;
  screens::RecordingScreen console;
  char oldSeparator = '|';
};

} // namespace mailscreen
