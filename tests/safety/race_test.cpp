// Two programs on one inbox: pelk-import delivers mail while Pelk rewrites
// the inbox it has open (a purge and changed status letters). Round after
// round, with the rewrite started before the delivery or in the middle of
// it, no delivered message may vanish and no purged one come back.
#include "classlib/array.h"
#include "mail/folder.h"
#include "newsdb/article.h"
#include "safety/home.h"
#include "safety/importdb.h"
#include "support/folders.h"

#include <gtest/gtest.h>

#include <atomic>
#include <dirent.h>
#include <set>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using InboxRace = safety::ImportSafety;

// Whether the mail directory holds a temporary copy of the inbox: the
// delivery has begun writing its new inbox.
bool deliveryUnderWay(const std::string &mailDir) {
  bool found = false;
  if (DIR *d = opendir(mailDir.c_str())) {
    while (dirent *e = readdir(d))
      if (std::string(e->d_name).rfind(".INBOX.", 0) == 0 &&
          std::string(e->d_name) != ".INBOX.lock")
        found = true;
    closedir(d);
  }
  return found;
}

TEST_F(InboxRace, MailDeliveredWhilePelkRewritesTheInboxIsKept) {
  ASSERT_NO_FATAL_FAILURE(importFirstPacket());
  // An inbox large enough that each program spends a while on it.
  std::string bytes;
  for (int i = 1; i <= 1500; ++i)
    bytes += folders::record(folders::letter(i, "N", 1500));
  const std::string inbox = file("home/mail/INBOX");
  folders::writeFile(inbox, bytes);
  std::vector<std::string> start = safety::messageIds(bytes);
  std::set<std::string> expected(start.begin(), start.end());

  const int rounds = 12;
  for (int round = 0; round < rounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const std::string packet = outside.path() + "/round" + std::to_string(round);
    std::vector<std::string> mail;
    for (int k = 0; k < 5; ++k) {
      std::string id = "r" + std::to_string(round) + "." + std::to_string(k) + "@x";
      mail.push_back(makeArticle(id, "", "Letter " + id, "Bob <b@x>", "Hello.\n"));
      expected.insert(id);
    }
    writePacket(packet, {{"M", "Email", "mn", mail}});

    Folder folder(user.mailDir, "INBOX");
    curFolder = &folder;
    Array messages(32, 0, 0);
    scanFolder(messages);
    ASSERT_GT(messages.count(), 0);
    for (int i = 0; i < messages.count(); ++i) {
      Article &a = *static_cast<Message &>(messages[i]).article;
      if ((i + round) % 17 == 0) {
        a.status = 'D';
        expected.erase(a.messageId);
      } else if (i % 3 == 0) {
        a.status = 'R';
      }
    }

    int status = -1;
    std::atomic<bool> finished{false};
    std::thread importer([&] {
      status = import(packet, false);
      finished = true;
    });
    // Even rounds rewrite while the importer is starting, odd rounds once
    // it has begun writing its new inbox (or has finished).
    if (round % 2 == 1) {
      while (!deliveryUnderWay(file("home/mail")) && !finished)
        usleep(100);
    }
    screen.terminal.pushKeys({'Y'}); // "Delete mail messages?"
    curFolderChanged = 1;
    updateFolder(messages);
    importer.join();
    curFolder = nullptr;

    ASSERT_EQ(0, status) << errors();
    std::vector<std::string> ids = safety::messageIds(folders::readFile(inbox));
    std::set<std::string> now(ids.begin(), ids.end());
    ASSERT_EQ(ids.size(), now.size()) << "a message is in the inbox twice";
    std::vector<std::string> lost, back;
    for (const std::string &id : expected)
      if (!now.count(id))
        lost.push_back(id);
    for (const std::string &id : now)
      if (!expected.count(id))
        back.push_back(id);
    ASSERT_TRUE(lost.empty() && back.empty())
        << lost.size() << " messages lost (first " << (lost.empty() ? "" : lost[0]) << "), "
        << back.size() << " purged ones back (first " << (back.empty() ? "" : back[0]) << ")";
  }
}

} // namespace
