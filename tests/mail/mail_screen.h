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
#include "support/fake_terminal.h"
#include "support/folders.h"
#include "ui/errorwin.h"
#include "ui/window.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace mailscreen {

// The screen at one key the program asked for: each row one character per
// cell (characters beyond ASCII, such as frame lines, as "#"), and the
// attribute of every cell.
struct Frame {
  std::vector<std::string> rows;
  std::vector<std::vector<unsigned char>> attrs;

  // Cells x to x + n - 1 of row y.
  std::string text(int x, int y, int n) const {
    return rows[static_cast<size_t>(y)].substr(static_cast<size_t>(x), static_cast<size_t>(n));
  }
  // Row y without its trailing blanks.
  std::string row(int y) const {
    std::string r = rows[static_cast<size_t>(y)];
    while (!r.empty() && r.back() == ' ')
      r.pop_back();
    return r;
  }
  unsigned char attr(int x, int y) const {
    return attrs[static_cast<size_t>(y)][static_cast<size_t>(x)];
  }
  bool contains(const std::string &s) const {
    for (const std::string &r : rows)
      if (r.find(s) != std::string::npos)
        return true;
    return false;
  }
};

inline Frame grab() {
  Frame f;
  for (int y = 0; y < consoleHeight(); y++) {
    std::string row;
    std::vector<unsigned char> attrs;
    for (int x = 0; x < consoleWidth(); x++) {
      const Cell c = consoleCell(x, y);
      row += c.ch < 128 ? static_cast<char>(c.ch) : '#';
      attrs.push_back(c.attr);
    }
    f.rows.push_back(row);
    f.attrs.push_back(attrs);
  }
  return f;
}

// Keeps a Frame at every key the program waits for.
class RecordingTerminal : public FakeTerminal {
public:
  int readKey(int timeoutMs) override {
    if (timeoutMs < 0 && keysLeft() > 0)
      frames.push_back(grab());
    return FakeTerminal::readKey(timeoutMs);
  }
  std::vector<Frame> frames;
};

// The console, the root window and the error window on a recording
// terminal of 80 by 25, with the status line on.
struct MailConsole {
  MailConsole() {
    consoleAttach(&terminal);
    resetAttributeTables();
    rootWindow.setup();
    errorWindow.attributeTable = defaultPhyAttr;
    errorWindow.attribute = defaultPhyAttr[ATTR_ERROR_TEXT];
    messageOn = 1;
  }
  ~MailConsole() {
    consoleAttach(nullptr);
    resetAttributeTables();
    defaultPhyAttr = clr;
    errorWindow.attributeTable = clr;
    messageOn = 1;
  }
  MailConsole(const MailConsole &) = delete;
  MailConsole &operator=(const MailConsole &) = delete;

  RecordingTerminal terminal;
};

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
    static const Frame none{
        std::vector<std::string>(25, std::string(80, ' ')),
        std::vector<std::vector<unsigned char>>(25, std::vector<unsigned char>(80))};
    return at >= 0 && at < static_cast<int>(f.size()) ? f[static_cast<size_t>(at)] : none;
  }
  size_t frameCount() const { return console.terminal.frames.size(); }

  static unsigned char slot(int s) { return rootWindow.attributeTable[s]; }

  folders::ScratchDir home;
  std::string mailDir;
  MailConsole console;
  char oldSeparator = '|';
};

} // namespace mailscreen
