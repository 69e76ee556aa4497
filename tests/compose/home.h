// A user home for the composition and reply packet tests: the pelk, mail
// and reply directories in a temporary directory, the process-wide user
// aimed at them, the packet file "reply.zip", the default pack commands,
// and the fake screen for the error window. Everything is put back at the
// end of the test.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <string>

#include "compose/reply.h"
#include "core/misc.h"
#include "core/tempdir.h"
#include "mail/fileio.h"
#include "news/charset.h"
#include "newsdb/news.h"
#include "state/newsuser.h"
#include "support/fake_screen.h"
#include "support/folders.h"

class ReplyHome : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_EQ(0, mkdir(home.file("pelk").c_str(), 0777));
    ASSERT_EQ(0, mkdir(home.file("mail").c_str(), 0777));
    user.homeDir = home.path().c_str();
    replaceText(user.pelkDir, home.file("pelk").c_str());
    replaceText(user.mailDir, home.file("mail").c_str());
    replaceText(user.newsDir, home.file("news").c_str());
    replaceText(user.replyDir, home.file("replies").c_str());
    replaceText(user.replyFile, home.file("reply.zip").c_str());
    replaceText(news.compressCmd, DEFAULT_COMPRESS_CMD);
    replaceText(news.uncompressCmd, DEFAULT_UNCOMPRESS_CMD);
    mapCharSet = 0;
    resetReplyRun();
  }

  void TearDown() override {
    fileio::failAt(0);
    char **fields[] = {&user.pelkDir,   &user.mailDir,  &user.newsDir, &user.replyDir,
                       &user.replyFile, &user.sentMail, &user.sentNews};
    for (char **f : fields)
      replaceText(*f, nullptr);
    user.homeDir = nullptr;
    replaceText(news.compressCmd, DEFAULT_COMPRESS_CMD);
    replaceText(news.uncompressCmd, DEFAULT_UNCOMPRESS_CMD);
    mapCharSet = 0;
    resetReplyRun();
  }

  // The start of a new run of the program in the same home.
  void newRun() { resetReplyRun(); }

  std::string replyPath(const std::string &name) const { return home.file("replies/" + name); }
  std::string read(const std::string &path) const { return folders::readFile(path); }
  bool exists(const std::string &path) const {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
  }

  // The message of the error window as last shown (its two rows).
  std::string errorShown() const {
    std::string text =
        screen.terminal.shownText(15, 11, 50).substr(1) + screen.terminal.shownText(15, 12, 50);
    std::size_t end = text.find_last_not_of(' ');
    return end == std::string::npos ? std::string() : text.substr(0, end + 1);
  }

  TempDir home;
  FakeScreen screen;
};

// A length field, most significant byte first.
inline std::string bigLength(std::uint32_t n) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i)
    s[i] = static_cast<char>((n >> (8 * (3 - i))) & 0xFF);
  return s;
}

inline std::string bigRecord(const std::string &text) {
  return bigLength(static_cast<std::uint32_t>(text.size())) + text;
}
