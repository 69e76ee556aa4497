// The user's mail and reply directories in a scratch directory for one
// test of the folder code, with curFolder reset around it.
#pragma once

#include "classlib/array.h"
#include "core/misc.h"
#include "mail/fileio.h"
#include "mail/folder.h"
#include "newsdb/article.h"
#include "state/newsuser.h"
#include "support/fake_screen.h"
#include "support/folders.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <vector>

class MailDir : public testing::Test {
protected:
  void SetUp() override {
    replaceText(user.mailDir, dir.path().c_str());
    replaceText(user.replyDir, (dir.path() + "/replies").c_str());
    mkdir(user.replyDir, 0777);
    curFolder = nullptr;
    curFolderChanged = 0;
  }
  void TearDown() override {
    fileio::failAt(0);
    replaceText(user.mailDir, nullptr);
    replaceText(user.replyDir, nullptr);
    curFolder = nullptr;
  }
  std::string path(const std::string &name) const { return dir.file(name); }
  // Writes the folder file from the texts, each stored as one message.
  void write(const std::string &name, const std::vector<std::string> &texts,
             const std::string &after = "") {
    std::string bytes;
    for (const std::string &t : texts)
      bytes += folders::record(t);
    folders::writeFile(path(name), bytes + after);
  }
  Article &article(Array &a, int i) { return *static_cast<Message &>(a[i]).article; }

  folders::ScratchDir dir;
  FakeScreen screen;
};
