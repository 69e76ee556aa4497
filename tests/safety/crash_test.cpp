// Crash safety: each operation that rewrites the user's files is killed
// (SIGKILL) before every file-changing system call it makes, and in the
// middle of every write; after each kill the files are the old or the new
// version, never a mix, and what the next run makes of them loses nothing.
#include "classlib/array.h"
#include "compose/post.h"
#include "compose/reply.h"
#include "compose/runprog.h"
#include "mail/copyart.h"
#include "mail/folder.h"
#include "newsdb/article.h"
#include "platform/conio.h"
#include "platform/keys.h"
#include "safety/home.h"
#include "safety/importdb.h"
#include "state/dbmiter.h"
#include "support/folders.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace {

using folders::letter;
using folders::record;
using safety::SafetyHome;

using safety::messageIds;

std::string le32(std::uint32_t v) { return folders::lengthField(static_cast<std::int32_t>(v)); }

// Every entry of the read-article store as the next run sees it: opened by
// loadNewsrc (which also finishes a save that was cut short), key to value.
std::map<std::string, std::string> storeAtNextStart() {
  std::map<std::string, std::string> all;
  user.loadNewsrc();
  for (DbmIterator it(user.readArticles); it.more(); ++it) {
    const Datum *e = it.current();
    all[std::string(e[0].data, e[0].size)] = std::string(e[1].data, e[1].size);
  }
  user.readArticles.close();
  user.groups.clear();
  return all;
}

class CrashSafety : public SafetyHome {
protected:
  // Groups named group.N with index files whose span is 1 to 1000.
  void addGroups(int count) {
    std::string active;
    for (int i = 0; i < count; ++i) {
      std::string name = "group.number." + std::to_string(i);
      folders::writeFile(file("db/index/" + name), le32(1) + le32(1000));
      active += name + " " + name + " 14 0\n";
    }
    folders::writeFile(file("db/active"), active);
    dbRoot = file("db");
    ASSERT_EQ(1, news.loadFrom(dbRoot.c_str()));
  }
  // Writes the folder's file and opens it: scanned into messages.
  void openFolder(const std::string &bytes, Folder &folder, Array &messages) {
    char path[PATH_BUFFER_SIZE];
    ASSERT_TRUE(folder.path(path, sizeof path));
    folders::writeFile(path, bytes);
    curFolder = &folder;
    scanFolder(messages);
  }
  std::string dbRoot;
};

// The rewrite that closes a folder: statuses changed, messages deleted,
// and one delivered while the folder was open, which must be carried over.
TEST_F(CrashSafety, AFolderRewriteLeavesTheOldOrTheNewFolder) {
  std::string bytes;
  for (int i = 1; i <= 40; ++i)
    bytes += record(letter(i, i % 3 ? "N" : "R", 200 + 150 * static_cast<std::size_t>(i)));
  const std::string path = file("home/mail/work");
  Folder folder(user.mailDir, "work");
  Array messages(32, 0, 0);
  openFolder(bytes, folder, messages);
  ASSERT_EQ(40, messages.count());
  std::set<std::string> kept;
  for (int i = 0; i < 40; ++i) {
    Article &a = *static_cast<Message &>(messages[i]).article;
    a.status = i % 4 == 0 ? 'D' : i % 5 == 0 ? 'A' : a.status;
    if (a.status != 'D')
      kept.insert(a.messageId);
  }
  const std::string late = letter(99, "N");
  kept.insert("99.msg@example.org");
  const std::string old = bytes + record(late);
  folders::writeFile(path, old);
  const auto oldFiles = safety::filesUnder(file("home/mail"));

  std::string next;
  safety::SweepCount c = safety::killEverywhere(
      rootDir, [&] { safety::restoreFiles(file("home/mail"), oldFiles); },
      [&] {
        screen.terminal.pushKeys({'Y'}); // "Delete mail messages?"
        curFolderChanged = 1;
        updateFolder(messages);
        return 0;
      },
      [&] {
        next = folders::readFile(path);
        std::vector<std::string> ids = messageIds(next);
        EXPECT_EQ(kept, std::set<std::string>(ids.begin(), ids.end()));
        EXPECT_EQ(kept.size(), ids.size());
      },
      [&](const std::string &what) {
        const std::string now = folders::readFile(path);
        EXPECT_TRUE(now == old || now == next)
            << what << ": a folder of " << now.size() << " bytes, neither old nor new";
      });
  safety::report("folder rewrite", c);
}

// Closing a folder whose only changes are status letters of messages that
// carry their own: the letters are written in place, one each, then the
// summary beside the folder. After a kill every message is whole and each
// letter is the old or the new one.
TEST_F(CrashSafety, LettersWrittenInPlaceAreEachOldOrNew) {
  const char *before[] = {"N", "R", "O", "A"};
  const char *after[] = {"O", "A", "R", "D"};
  std::string bytes, done;
  for (int i = 1; i <= 40; ++i) {
    bytes += record(letter(i, before[i % 4], 300));
    done += record(letter(i, after[i % 4], 300));
  }
  const std::string path = file("home/mail/work");
  Folder folder(user.mailDir, "work");
  Array messages(32, 0, 0);
  openFolder(bytes, folder, messages);
  ASSERT_EQ(40, messages.count());
  for (int i = 0; i < 40; ++i) {
    Article &a = *static_cast<Message &>(messages[i]).article;
    a.status = after[(i + 1) % 4][0];
  }
  const auto oldFiles = safety::filesUnder(file("home/mail"));

  safety::SweepCount c = safety::killEverywhere(
      rootDir, [&] { safety::restoreFiles(file("home/mail"), oldFiles); },
      [&] { return rewriteFolder(folder, messages, 0) == 1 ? 0 : 1; },
      [&] { EXPECT_EQ(done, folders::readFile(path)); },
      [&](const std::string &what) {
        const std::string now = folders::readFile(path);
        ASSERT_EQ(bytes.size(), now.size()) << what;
        for (std::size_t at = 0; at < now.size(); ++at) {
          if (now[at] != bytes[at]) {
            ASSERT_EQ(done[at], now[at]) << what << ": byte " << at << " is neither old nor new";
          }
        }
      });
  safety::report("status letters in place", c);
}

// Saving newsrc at the end of a run: the subscriptions and read marks of
// 300 groups, more than one buffer of output.
TEST_F(CrashSafety, SavingNewsrcLeavesTheOldOrTheNewFile) {
  addGroups(300);
  std::string old;
  for (int i = 0; i < 300; ++i)
    old += "group.number." + std::to_string(i) + (i % 7 ? ":" : "!") + " 1-" +
           std::to_string(10 + i) + ",200,300-310\n";
  const std::string path = file("home/pelk/newsrc");
  folders::writeFile(path, old);
  ASSERT_EQ(1, user.groups.load());
  const auto oldFiles = safety::filesUnder(file("home/pelk"));

  std::string next;
  safety::SweepCount c = safety::killEverywhere(
      rootDir, [&] { safety::restoreFiles(file("home/pelk"), oldFiles); },
      [&] {
        ListIterator it(user.groups);
        int i = 0;
        for (Object *o = &it.first(); it.more(); o = &++it, ++i)
          static_cast<UserGroup *>(o)->mark(static_cast<unsigned long>(500 + i), 1);
        return user.saveNewsrc() == 1 ? 0 : 1;
      },
      [&] {
        next = folders::readFile(path);
        EXPECT_EQ(0u, next.find("group.number.0! 1-10,200,300-310,500\n"));
        EXPECT_NE(std::string::npos, next.find("\ngroup.number.299: 1-310,799\n"));
        EXPECT_EQ(old, folders::readFile(file("home/pelk/newsrc.old")));
      },
      [&](const std::string &what) {
        const std::string now = folders::readFile(path);
        EXPECT_TRUE(now == old || now == next)
            << what << ": a newsrc of " << now.size() << " bytes, neither old nor new";
      });
  safety::report("newsrc save", c);
}

// The prune at the end of a news run copies the live entries into a new
// store and puts it in place of the old one; the next run must find one of
// the two whole, never the blocks of one with the tree of the other.
TEST_F(CrashSafety, PruningTheReadArticleStoreLeavesTheOldOrTheNewStore) {
  const std::uint32_t NOW = 1000000000u;
  struct Case {
    const char *what;
    int entries;
    int expiredEvery; // every nth entry has expired; 0: none
  };
  const Case cases[] = {
      {"read-article store prune", 1200, 3},
      {"read-article store save, nothing expired", 700, 0},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    safety::restoreFiles(file("home/pelk"), {});
    std::map<std::string, std::string> all, live;
    {
      Dbm d;
      ASSERT_EQ(1, d.create(file("home/pelk/readart").c_str()));
      for (int i = 0; i < k.entries; ++i) {
        std::string key = "<" + std::to_string(i * 7919) + ".article@news.example.org>";
        bool expired = k.expiredEvery && i % k.expiredEvery == 0;
        std::string value = le32(expired ? NOW - 1 - static_cast<std::uint32_t>(i) : NOW + 86400);
        ASSERT_EQ(1, d.store(Datum(key.data(), static_cast<unsigned char>(key.size())),
                             Datum(value.data(), 4)));
        all[key] = value;
        if (!expired)
          live[key] = value;
      }
      d.close();
    }
    const auto oldFiles = safety::filesUnder(file("home/pelk"));
    safety::SweepCount c = safety::killEverywhere(
        rootDir, [&] { safety::restoreFiles(file("home/pelk"), oldFiles); },
        [&] {
          user.loadNewsrc();
          user.save(NOW);
          return 0;
        },
        [&] { EXPECT_EQ(live, storeAtNextStart()); },
        [&](const std::string &what) {
          std::map<std::string, std::string> now = storeAtNextStart();
          EXPECT_TRUE(now == all || now == live)
              << what << ": the next run finds " << now.size() << " entries; the old store held "
              << all.size() << " and the new one " << live.size();
        });
    safety::report(k.what, c);
  }
}

// The texts of a packed reply file (big-endian lengths); whole is cleared
// when bytes are left after the last whole message.
std::vector<std::string> bigEndianTexts(const std::string &bytes, bool &whole) {
  std::vector<std::string> out;
  std::size_t p = 0;
  while (p + 4 <= bytes.size()) {
    std::uint32_t n = 0;
    for (int i = 0; i < 4; ++i)
      n = n << 8 | static_cast<unsigned char>(bytes[p + static_cast<std::size_t>(i)]);
    if (n == 0 || n > INT32_MAX || p + 4 + n > bytes.size())
      break;
    out.push_back(bytes.substr(p + 4, n));
    p += 4 + n;
  }
  whole = p == bytes.size();
  return out;
}

// Whether a working file (little-endian lengths) holds whole messages only.
bool wholeMessages(const std::string &bytes) {
  std::size_t used = 0;
  for (const std::string &t : folders::texts(bytes))
    used += 4 + t.size();
  return used == bytes.size();
}

// Closing the reply packet at the end of a run: the replies queued in this
// run and those of the old packet, unpacked at the start of it, go into a
// new packet by the pack command, which moves or copies the files. After a
// kill, every file of the reply directory is whole, and the next run's
// close ends with a packet that holds every reply exactly once.
TEST_F(CrashSafety, ClosingTheReplyPacketLosesNoReply) {
  struct Case {
    const char *what;
    const char *compress;
  };
  const Case cases[] = {
      {"reply packet close, a pack command that moves the files", DEFAULT_COMPRESS_CMD},
      {"reply packet close, a pack command that copies them", "zip -jqr %f %d"},
  };
  auto queue = [&](const char *kind, const std::string &text) {
    folders::writeFile(file("home/pelk/letter"), text);
    ASSERT_EQ(1, appendReply(kind, file("home/pelk/letter").c_str()));
  };
  std::string body;
  for (int i = 0; i < 200; ++i)
    body += "A line of a reply long enough to need a few writes of its own, number " +
            std::to_string(i) + ".\n";
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    safety::restoreFiles(file("home"), {});
    mkdir(file("home/pelk").c_str(), 0777);
    replaceText(news.compressCmd, k.compress);
    replaceText(news.uncompressCmd, DEFAULT_UNCOMPRESS_CMD);
    resetReplyRun();
    queue("mail", "To: a@example.org\nSubject: first\n\n" + body);
    queue("news", "Newsgroups: comp.a\nSubject: second\n\n" + body);
    closeReplies();
    ASSERT_EQ(0, access(user.replyFile, F_OK)) << "no packet: is zip installed?";
    resetReplyRun(); // the next run, which unpacks the packet as it queues
    queue("mail", "To: c@example.org\nSubject: third\n\n" + body);
    queue("news", "Newsgroups: comp.d\nSubject: fourth\n\n" + body);
    ASSERT_EQ(REPLY_OPEN, replyState());
    const auto oldFiles = safety::filesUnder(file("home"));

    // The messages of the packet file, by packed file name.
    auto packet = [&](std::map<std::string, std::vector<std::string>> &out) {
      std::string check = file("check");
      safety::restoreFiles(check, {});
      mkdir(check.c_str(), 0777);
      if (runProgram("unzip -oq %f -d %d", user.replyFile, check.c_str(), RUN_QUIET) != 0)
        return false;
      bool whole = true;
      for (const char *name : {"MAIL.MSG", "NEWS.MSG"}) {
        bool w = true;
        // Each message by its subject and size, which keeps failures short.
        for (const std::string &t : bigEndianTexts(folders::readFile(check + "/" + name), w)) {
          std::size_t at = t.find("Subject: ");
          out[name].push_back(
              (at == std::string::npos ? "?" : t.substr(at, t.find('\n', at) - at)) + " (" +
              std::to_string(t.size()) + " bytes)");
        }
        whole = whole && w;
      }
      return whole;
    };
    std::map<std::string, std::vector<std::string>> expected;
    safety::SweepCount c = safety::killEverywhere(
        rootDir, [&] { safety::restoreFiles(file("home"), oldFiles); },
        [&] {
          screen.terminal.pushKeys({KB_ENTER, KB_ENTER});
          closeReplies();
          return screen.terminal.keysLeft() == 2 && replyState() == REPLY_CLEAN ? 0 : 1;
        },
        [&] {
          ASSERT_TRUE(packet(expected));
          EXPECT_EQ(2u, expected["MAIL.MSG"].size());
          EXPECT_EQ(2u, expected["NEWS.MSG"].size());
        },
        [&](const std::string &what) {
          for (const char *name : {"mail", "news"})
            EXPECT_TRUE(wholeMessages(folders::readFile(file("home/replies/") + name)))
                << what << ": working file " << name << " is torn";
          for (const char *name : {"MAIL.MSG", "NEWS.MSG"}) {
            bool whole = true;
            bigEndianTexts(folders::readFile(file("home/replies/") + name), whole);
            EXPECT_TRUE(whole) << what << ": packed file " << name << " is torn";
          }
          // The next run: it queues nothing, and its close packs again.
          resetReplyRun();
          screen.terminal.pushKeys({KB_ENTER, KB_ENTER});
          closeReplies();
          EXPECT_EQ(2u, screen.terminal.keysLeft()) << what << ": the next run could not pack";
          while (screen.terminal.keysLeft() > 0)
            getch();
          std::map<std::string, std::vector<std::string>> got;
          EXPECT_TRUE(packet(got)) << what << ": the next run's packet is torn or missing";
          EXPECT_EQ(expected, got) << what;
          EXPECT_EQ(REPLY_CLEAN, replyState()) << what;
        });
    safety::report(k.what, c);
  }
  replaceText(news.compressCmd, DEFAULT_COMPRESS_CMD);
}

// The appends made in place: a message saved to a folder (the sent-mail
// copy and the pager's o key go the same way) and a reply queued in the
// working file. A kill part-way leaves a message cut short at the end of
// the file; the next append must not go behind it, where no scan would
// ever find it: after the next append the folder (the working file) holds
// its old messages, perhaps the one that was being added, and the new one.
TEST_F(CrashSafety, AnAppendCutShortDoesNotHideTheNextOne) {
  struct Case {
    const char *what;
    std::string file;
    std::function<int(const std::string &)> append; // 1 when appended
  };
  std::string body;
  for (int i = 0; i < 300; ++i)
    body += "Line " + std::to_string(i) + " of a message long enough to need several writes.\n";
  folders::writeFile(file("home/mail/source"), folders::record(letter(7, "", 20000)));
  const Case cases[] = {
      {"saving to a folder", "home/mail/saved",
       [&](const std::string &) {
         std::FILE *in = std::fopen(file("home/mail/source").c_str(), "rb");
         std::fseek(in, 4, SEEK_SET);
         int ok = appendFolder("saved", in, static_cast<long>(letter(7, "", 20000).size()), 'O');
         std::fclose(in);
         return ok;
       }},
      {"queuing a reply", "home/replies/mail",
       [&](const std::string &subject) {
         folders::writeFile(file("home/pelk/letter"),
                            "To: a@example.org\nSubject: " + subject + "\n\n" + body);
         return appendReply("mail", file("home/pelk/letter").c_str());
       }},
  };
  replaceText(news.compressCmd, DEFAULT_COMPRESS_CMD);
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    safety::restoreFiles(file("home"), {});
    mkdir(file("home/pelk").c_str(), 0777);
    mkdir(file("home/mail").c_str(), 0777);
    mkdir(file("home/replies").c_str(), 0777);
    folders::writeFile(file("home/mail/source"), folders::record(letter(7, "", 20000)));
    resetReplyRun();
    ASSERT_EQ(1, k.append("first"));
    ASSERT_EQ(1, k.append("second"));
    const auto oldFiles = safety::filesUnder(file("home"));
    const std::size_t before = folders::texts(folders::readFile(file(k.file))).size();
    safety::SweepCount c = safety::killEverywhere(
        rootDir, [&] { safety::restoreFiles(file("home"), oldFiles); },
        [&] { return k.append("third") == 1 ? 0 : 1; }, [] {},
        [&](const std::string &what) {
          resetReplyRun();
          ASSERT_EQ(1, k.append("fourth")) << what;
          const std::string bytes = folders::readFile(file(k.file));
          std::vector<std::string> texts = folders::texts(bytes);
          std::size_t whole = 0;
          for (const std::string &t : texts)
            whole += 4 + t.size();
          EXPECT_EQ(bytes.size(), whole) << what << ": bytes left behind the messages";
          EXPECT_TRUE(texts.size() == before + 1 || texts.size() == before + 2)
              << what << ": " << texts.size() << " messages after the next append";
          if (!texts.empty() && k.file == "home/replies/mail") {
            EXPECT_NE(std::string::npos, texts.back().find("Subject: fourth")) << what;
          }
        });
    safety::report(k.what, c);
  }
}

// Re-editing a queued reply: the Send queues the new version in place of
// the old one, which must not stay queued beside it until the reply list
// closes. After a kill at any step the working file holds the other
// messages and either the old version or the new one, never both, never
// neither.
TEST_F(CrashSafety, AReEditsSendQueuesTheOldOrTheNewVersion) {
  const char *src = std::getenv("PELK_SOURCE_DIR");
  ASSERT_NE(nullptr, src);
  replaceText(user.editor, (std::string("sh ") + src + "/tests/compose/edit.sh").c_str());
  replaceText(user.userName, "jdoe");
  replaceText(user.hostName, "pelk.example");
  std::string body;
  for (int i = 0; i < 200; ++i)
    body += "Line " + std::to_string(i) + " of a queued reply long enough for a few writes.\n";
  auto reply = [&](int n) {
    return "To: friend" + std::to_string(n) + "@example.org\nSubject: letter " +
           std::to_string(n) + "\nLines: 200\n\n" + body;
  };
  // The directories come back with the files in them at each reset.
  folders::writeFile(file("home/pelk/letter"), "an earlier composition\n");
  folders::writeFile(file("home/replies/REPLIES"), ""); // the packet is unpacked
  const std::string path = file("home/replies/mail");
  ReplyFolder folder(user.replyDir, "mail");
  Array messages(4, 0, 0);
  openFolder(record(reply(1)) + record(reply(2)) + record(reply(3)), folder, messages);
  ASSERT_EQ(3, messages.count());
  const std::vector<std::string> old = {reply(1), reply(2), reply(3)};
  const std::string edited = "To: friend2@example.org\nSubject: letter 2\nLines: 201\n\n" + body +
                             "Edited.\n";
  const std::vector<std::string> next = {reply(1), reply(3), edited};
  curArticle = static_cast<Message &>(messages[1]).article;
  const auto oldFiles = safety::filesUnder(file("home"));

  safety::SweepCount c = safety::killEverywhere(
      rootDir, [&] { safety::restoreFiles(file("home"), oldFiles); },
      [&] {
        screen.terminal.pushKeys({'s'}); // Send
        return editReply() == 1 ? 0 : 1;
      },
      [&] { EXPECT_TRUE(next == folders::texts(folders::readFile(path))); },
      [&](const std::string &what) {
        const std::string now = folders::readFile(path);
        const std::vector<std::string> texts = folders::texts(now);
        EXPECT_TRUE(texts == old || texts == next)
            << what << ": " << texts.size() << " messages queued, neither the old nor the new";
        EXPECT_TRUE(wholeMessages(now)) << what << ": the working file is torn";
      });
  safety::report("re-edit of a queued reply", c);
  curArticle = nullptr;
  curFolder = nullptr;
  replaceText(user.editor, nullptr);
  replaceText(user.userName, nullptr);
  replaceText(user.hostName, nullptr);
}

using safety::ImportSafety;
using safety::NewsView;
using safety::viewOf;

// Importing a packet: articles into the day files and indexes of several
// groups (one of them new, one article cross-posted), mail into the inbox.
// After a kill each index, the active file and the inbox are the old or
// the new version, every record leads to its article, and importing the
// packet again gives exactly what one whole import gives.
TEST_F(ImportSafety, ImportingAPacketLeavesEachFileOldOrNew) {
  ASSERT_NO_FATAL_FAILURE(importFirstPacket());
  NewsView newView;
  std::string newInbox;
  safety::SweepCount c = safety::killEverywhere(
      rootDir, [&] { reset(); }, [&] { return import(second, true); },
      [&] {
        EXPECT_EQ("", errors());
        newView = viewOf(db);
        newInbox = folders::readFile(file("home/mail/INBOX"));
        EXPECT_EQ(8u, newView.groups["comp.a"].size()) << newView;
        EXPECT_EQ(2u, newView.groups["comp.c"].size()) << newView;
        EXPECT_EQ(5u, folders::texts(newInbox).size());
      },
      [&](const std::string &what) {
        EXPECT_EQ("", mixedFiles(newView, newInbox)) << what;
        // The same packet again, as the user would after the crash.
        EXPECT_EQ(0, import(second, false)) << what << ": " << errors();
        EXPECT_EQ(newView, viewOf(db)) << what << ": the import again gives\n"
                                       << viewOf(db) << "instead of\n"
                                       << newView;
        EXPECT_EQ(newInbox, folders::readFile(file("home/mail/INBOX"))) << what;
      });
  safety::report("packet import (pelk-import)", c);
}

} // namespace

// Every kill point forks this process, and a fork costs in proportion to the
// memory it has touched: a small quarantine of freed blocks keeps that
// memory, and the sweeps, small.
extern "C" const char *__asan_default_options() { return "quarantine_size_mb=16"; }
