// Crash safety: each operation that rewrites the user's files is killed
// (SIGKILL) before every file-changing system call it makes, and in the
// middle of every write; after each kill the files are the old or the new
// version, never a mix, and what the next run makes of them loses nothing.
#include "classlib/array.h"
#include "compose/reply.h"
#include "compose/runprog.h"
#include "mail/folder.h"
#include "newsdb/article.h"
#include "safety/home.h"
#include "state/dbmiter.h"
#include "import/packet.h"
#include "platform/conio.h"
#include "platform/keys.h"
#include "support/folders.h"

#include <gtest/gtest.h>

#include <set>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <vector>

extern char **environ;

namespace {

using folders::letter;
using folders::record;
using safety::SafetyHome;

// The Message-ID lines of a message file's texts, in file order.
std::vector<std::string> messageIds(const std::string &bytes) {
  std::vector<std::string> ids;
  for (const std::string &t : folders::texts(bytes)) {
    std::size_t at = t.find("\nMessage-ID: <");
    std::size_t end = at == std::string::npos ? at : t.find('>', at);
    ids.push_back(end == std::string::npos ? "(none)" : t.substr(at + 14, end - at - 14));
  }
  return ids;
}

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
  std::string dbRoot;
};

// The rewrite that closes a folder: statuses changed, messages deleted,
// and one delivered while the folder was open, which must be carried over.
TEST_F(CrashSafety, AFolderRewriteLeavesTheOldOrTheNewFolder) {
  std::string bytes;
  for (int i = 1; i <= 40; ++i)
    bytes += record(letter(i, i % 3 ? "N" : "R", 200 + 150 * static_cast<std::size_t>(i)));
  const std::string path = file("home/mail/work");
  folders::writeFile(path, bytes);
  Folder folder(user.mailDir, "work");
  curFolder = &folder;
  Array messages(32, 0, 0);
  scanFolder(messages);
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
          out[name].push_back((at == std::string::npos ? "?" : t.substr(at, t.find('\n', at) - at)) +
                              " (" + std::to_string(t.size()) + " bytes)");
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

// What Pelk sees of a news database: the active file, and for each group
// its records in index order ("number Message-ID"), or "(no index)". A
// record whose offset does not lead to its article in the day file shows
// as "(torn)".
struct NewsView {
  std::string active;
  std::map<std::string, std::vector<std::string>> groups;
  bool operator==(const NewsView &o) const { return active == o.active && groups == o.groups; }
};

std::uint32_t little32(const std::string &b, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i)
    v = v << 8 | static_cast<unsigned char>(b[at + static_cast<std::size_t>(i)]);
  return v;
}

NewsView viewOf(const std::string &db) {
  NewsView v;
  v.active = folders::readFile(db + "/active");
  std::size_t pos = 0;
  while (pos < v.active.size()) {
    std::size_t eol = v.active.find('\n', pos);
    std::string line = v.active.substr(pos, eol - pos);
    pos = eol == std::string::npos ? v.active.size() : eol + 1;
    std::string name = line.substr(0, line.find(' '));
    std::string rest = line.substr(name.size() + 1);
    std::string indexName = rest.substr(0, rest.find(' '));
    std::vector<std::string> &records = v.groups[name];
    struct stat st;
    if (stat((db + "/index/" + indexName).c_str(), &st) != 0) {
      records.push_back("(no index)");
      continue;
    }
    const std::string index = folders::readFile(db + "/index/" + indexName);
    std::size_t at = 8;
    while (at + 13 <= index.size()) {
      std::uint32_t number = little32(index, at);
      std::uint32_t offset = little32(index, at + 4);
      std::uint32_t expires = little32(index, at + 8);
      at += 13;
      std::string lines[4];
      for (std::string &l : lines) {
        std::size_t end = index.find('\n', at);
        if (end == std::string::npos)
          end = index.size();
        l = index.substr(at, end - at);
        at = end + 1;
      }
      const std::string day = folders::readFile(db + "/news/" + std::to_string(expires / 86400));
      std::string text;
      if (offset + 4ull <= day.size() && offset + 4ull + little32(day, offset) <= day.size())
        text = day.substr(offset + 4, little32(day, offset));
      bool found = text.find("Message-ID: <" + lines[2] + ">") != std::string::npos;
      records.push_back(std::to_string(number) + " " + lines[2] + (found ? "" : " (torn)"));
    }
  }
  return v;
}

std::ostream &operator<<(std::ostream &out, const NewsView &v) {
  out << v.active;
  for (const auto &g : v.groups) {
    out << g.first << ":";
    for (const std::string &r : g.second)
      out << " [" << r << "]";
    out << "\n";
  }
  return out;
}

// Importing a packet: articles into the day files and indexes of several
// groups (one of them new, one article cross-posted), mail into the inbox.
// After a kill each index, the active file and the inbox are the old or
// the new version, every record leads to its article, and importing the
// packet again gives exactly what one whole import gives.
TEST_F(CrashSafety, ImportingAPacketLeavesEachFileOldOrNew) {
  const std::string db = file("db"), tmp = file("tmp");
  ASSERT_EQ(0, mkdir(tmp.c_str(), 0777));
  safety::ScratchRoot outside; // the importer's output goes here, uncounted
  const std::string first = outside.path() + "/first", second = outside.path() + "/second";
  writePacket(first, {{"A", "comp.a", "un", {makeArticle("a1@x", "comp.a", "One"),
                                              makeArticle("a2@x", "comp.a,comp.b", "Two")}},
                      {"B", "comp.b", "un", {makeArticle("b1@x", "comp.b", "Three")}},
                      {"M", "Email", "mn", {makeArticle("m1@x", "", "Mail one"),
                                            makeArticle("m2@x", "", "Mail two")}}});
  std::string body;
  for (int i = 0; i < 120; ++i)
    body += "Line " + std::to_string(i) + " of an article body that takes a few writes.\n";
  std::vector<std::string> news, mail;
  for (int i = 0; i < 6; ++i)
    news.push_back(makeArticle("new" + std::to_string(i) + "@x",
                               i == 2 ? "comp.a,comp.c" : "comp.a", "New " + std::to_string(i),
                               "Ann <ann@example.org>", body));
  for (int i = 0; i < 3; ++i)
    mail.push_back(makeArticle("mail" + std::to_string(i) + "@x", "", "Letter", "Bob <b@x>", body));
  mail.push_back(makeArticle("m1@x", "", "Mail one")); // already delivered
  writePacket(second, {{"A", "comp.a", "un", news},
                       {"C", "comp.c", "un", {makeArticle("c1@x", "comp.c", "Sea", "C <c@x>", body)}},
                       {"M", "Email", "mn", mail}});

  std::vector<std::string> env = {"PELK=" + db, "HOME=" + file("home"), "TMPDIR=" + tmp,
                                  "PATH=/usr/bin:/bin",
                                  "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1"};
  // An untraced run may check for leaks; under the tracer the leak checker
  // cannot work, so traced runs go without it.
  auto import = [&](const std::string &packet, bool traced) {
    std::vector<std::string> e = env;
    e.push_back(traced ? "ASAN_OPTIONS=detect_leaks=0" : "ASAN_OPTIONS=detect_leaks=1");
    std::vector<char *> envp, argv;
    for (std::string &x : e)
      envp.push_back(&x[0]);
    envp.push_back(nullptr);
    std::string prog = PELK_IMPORT_BINARY, quiet = "-q", pkt = packet;
    argv = {&prog[0], &quiet[0], &pkt[0], nullptr};
    if (traced) {
      int null = open("/dev/null", O_WRONLY);
      int err = open((outside.path() + "/traced-stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                     0600);
      dup2(null, 1);
      dup2(err, 2);
      execve(argv[0], argv.data(), envp.data());
      _exit(127);
    }
    pid_t pid;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, (outside.path() + "/stderr").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int status = -1;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) == 0)
      waitpid(pid, &status, 0);
    posix_spawn_file_actions_destroy(&actions);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  ASSERT_EQ(0, import(first, false)) << folders::readFile(outside.path() + "/stderr");
  const auto oldFiles = safety::filesUnder(rootDir);
  const NewsView oldView = viewOf(db);
  const std::string oldInbox = folders::readFile(file("home/mail/INBOX"));
  ASSERT_EQ(2u, folders::texts(oldInbox).size());

  NewsView newView;
  std::string newInbox;
  safety::SweepCount c = safety::killEverywhere(
      rootDir,
      [&] {
        safety::restoreFiles(rootDir, oldFiles);
        mkdir(tmp.c_str(), 0777);
      },
      [&] { return import(second, true); },
      [&] {
        EXPECT_EQ("", folders::readFile(outside.path() + "/traced-stderr"));
        newView = viewOf(db);
        newInbox = folders::readFile(file("home/mail/INBOX"));
        EXPECT_EQ(8u, newView.groups["comp.a"].size()) << newView;
        EXPECT_EQ(2u, newView.groups["comp.c"].size()) << newView;
        EXPECT_EQ(5u, folders::texts(newInbox).size());
      },
      [&](const std::string &what) {
        NewsView now = viewOf(db);
        EXPECT_TRUE(now.active == oldView.active || now.active == newView.active) << what;
        for (const auto &g : now.groups) {
          bool asOld = oldView.groups.count(g.first) ? oldView.groups.at(g.first) == g.second
                                                     : g.second == std::vector<std::string>{
                                                                       "(no index)"};
          bool asNew = newView.groups.at(g.first) == g.second;
          EXPECT_TRUE(asOld || asNew) << what << ": group " << g.first << " is neither\n" << now;
        }
        const std::string inbox = folders::readFile(file("home/mail/INBOX"));
        EXPECT_TRUE(inbox == oldInbox || inbox == newInbox) << what << ": a torn inbox";
        // The same packet again, as the user would after the crash.
        EXPECT_EQ(0, import(second, false)) << what << ": "
                                            << folders::readFile(outside.path() + "/stderr");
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
