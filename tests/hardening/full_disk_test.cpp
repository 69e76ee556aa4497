// The operations that rewrite the user's files, on a small file system
// filled to every level from no free space up to enough: a folder rewrite,
// saving newsrc, saving the read-article store, closing the reply packet
// and importing a packet. At each level the operation either completes or
// reports the failure (on the screen or the error output), and the files
// are then exactly the old ones or exactly what the operation makes with
// room to spare: never a mix, never a leftover temporary file, and nothing
// queued or imported is lost once there is room again.
#include "small_disk.h"

#include "classlib/array.h"
#include "compose/reply.h"
#include "core/misc.h"
#include "import/importer.h"
#include "mail/folder.h"
#include "newsdb/article.h"
#include "newsdb/artindex.h"
#include "newsdb/group.h"
#include "newsdb/groups.h"
#include "newsdb/news.h"
#include "platform/keys.h"
#include "state/dbmiter.h"
#include "state/newsuser.h"
#include "state/subgroup.h"
#include "state/usrgroup.h"
#include "support/fake_screen.h"
#include "support/folders.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using smalldisk::fillTo;
using smalldisk::StderrCapture;

namespace fs = std::filesystem;

// Free-space levels tried: every 4 KB page from none to `upTo` bytes.
std::vector<long long> levels(long long upTo) {
  // The last level is the largest multiple of 4096 not above upTo: 10000 gives 0, 4096 and 8192.
  // Callers therefore add slack to the size they need, so that at least one level lies above it.
  std::vector<long long> out;
  for (long long f = 0; f <= upTo; f += 4096)
    out.push_back(f);
  return out;
}

std::string readAll(const std::string &path) { return folders::readFile(path); }

void writeAll(const std::string &path, const std::string &bytes) {
  folders::writeFile(path, bytes);
}

// The names in dir, sorted.
std::vector<std::string> names(const std::string &dir) {
  std::vector<std::string> out;
  std::error_code ec;
  // Given an error_code, the iterator of a directory that cannot be opened equals the end
  // iterator, so the result is an empty list and not an exception.
  for (const fs::directory_entry &e : fs::directory_iterator(dir, ec))
    out.push_back(e.path().filename().string());
  // Directory order is unspecified; the tests compare the joined names with fixed texts, which
  // works only on a sorted list.
  std::sort(out.begin(), out.end());
  return out;
}

std::string joined(const std::vector<std::string> &v) {
  std::string s;
  for (const std::string &x : v)
    s += (s.empty() ? "" : " ") + x;
  return s;
}

// Every regular file under dir, by path relative to it.
std::map<std::string, std::string> snapshot(const std::string &dir) {
  std::map<std::string, std::string> files;
  std::error_code ec;
  // Keys are relative paths so that restore can write the same tree again. Directories are not
  // recorded, so an empty one does not come back.
  for (const fs::directory_entry &e : fs::recursive_directory_iterator(dir, ec))
    if (e.is_regular_file())
      files[fs::relative(e.path(), dir).string()] = readAll(e.path().string());
  return files;
}

// Empties dir before writing, so files that an earlier level added do not survive into the next.
// Parent directories are made from each file's path. Call it while there is room, since the
// results of the writes are not looked at.
void restore(const std::string &dir, const std::map<std::string, std::string> &files) {
  std::error_code ec;
  fs::remove_all(dir, ec);
  fs::create_directories(dir, ec);
  for (const auto &f : files) {
    fs::create_directories(fs::path(dir + "/" + f.first).parent_path(), ec);
    writeAll(dir + "/" + f.first, f.second);
  }
}

// Whether the screen showed text anywhere on its last frame.
bool screenShows(const FakeScreen &screen, const std::string &text) {
  // Each of the 25 rows is searched by itself, so a text broken over two rows is not found.
  for (int y = 0; y < 25; ++y)
    if (screen.terminal.shownText(0, y, 80).find(text) != std::string::npos)
      return true;
  return false;
}

// Fixture with a fresh work directory in /tmp and the small file system's mount point inside it.
// Whatever must keep working while the disk is full, such as captured error output and the packets
// to import, goes in work; the files under test go in mount. A test body reports by the text it
// returns, empty when nothing is wrong.
class FullDisk : public testing::Test {
protected:
  void SetUp() override {
    mount = work + "/disk";
    ASSERT_TRUE(fs::create_directories(mount));
  }

  // Runs body on the small file system; skips the test when one cannot be
  // made here.
  void run(int sizeKb, const std::function<std::string()> &body) {
    // Holds the reason when no file system could be made, and otherwise what is to be empty after
    // the body has run. GTEST_SKIP returns from this function only, so a test must have nothing
    // after its call of run.
    std::string problems;
    if (!smalldisk::onSmallDisk(mount, sizeKb, body, problems))
      GTEST_SKIP() << "no small file system: " << problems;
    EXPECT_EQ("", problems);
  }

  std::string work = [] {
    // mkdtemp writes the chosen name over the X characters, so the pattern has to be a writable
    // array and not a string literal.
    char pattern[] = "/tmp/pelk-fulldisk-XXXXXX";
    return std::string(mkdtemp(pattern));
  }();
  std::string mount;
  ~FullDisk() override {
    // The error_code form keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    fs::remove_all(work, ec);
  }
};

// ---- A folder rewrite

std::string folderBytes(int messages, int bodyLines) {
  std::string bytes;
  for (int i = 0; i < messages; ++i) {
    std::string body;
    for (int l = 0; l < bodyLines; ++l)
      body += "Line " + std::to_string(l) + " of message " + std::to_string(i) + ".\n";
    // The last message has no status line of its own, so that the rewrite
    // adds one and is a copy of the folder, not letters written in place.
    std::vector<std::string> header = {"From: ann@example.org",
                                       "Subject: message " + std::to_string(i)};
    if (i + 1 < messages)
      header.push_back("X-Status: N");
    bytes += folders::record(folders::message(header, body));
  }
  return bytes;
}

// Scans box, marks every third message read, and rewrites it.
int rewriteBox(const std::string &dir) {
  Folder folder(dir.c_str(), "box");
  // The global must point at the folder before the scan and the rewrite. The folder is a local
  // object, so the pointer is cleared again before returning, or it would dangle.
  curFolder = &folder;
  Array list(32, 0, 0);
  scanFolder(list);
  // With the 12 messages of the test this marks indexes 0, 3, 6 and 9, so the rewritten folder has
  // changed and unchanged messages mixed.
  for (int i = 0; i < list.count(); i += 3)
    static_cast<Message &>(list[i]).article->status = 'R';
  int r = rewriteFolder(folder, list, 0);
  curFolder = nullptr;
  return r;
}

TEST_F(FullDisk, FolderRewriteKeepsTheOldFolderOrWritesTheWholeNewOne) {
  run(256, [this] {
    std::ostringstream problems;
    // The filler lies beside dir and not in it, so it does not turn up in the listing that looks
    // for leftovers.
    const std::string dir = mount + "/mail", box = dir + "/box", filler = mount + "/filler";
    fs::create_directories(dir);
    const std::string old = folderBytes(12, 60); // about 30 KB
    writeAll(box, old);
    {
      FakeScreen screen;
      if (rewriteBox(dir) != 1)
        return std::string("the rewrite fails with room to spare\n");
    }
    // The result of a rewrite with room to spare is the reference: at each level a success must
    // equal made, and a failure must equal old, byte for byte.
    const std::string made = readAll(box);
    int failures = 0, successes = 0;
    // The rewrite makes a copy while the old folder is still there, so it can need the whole new
    // size free. The highest level is more than made.size() + 4096 bytes.
    for (long long level : levels(static_cast<long long>(made.size()) + 8192)) {
      // The old folder has to be written before the disk is filled, or this write itself would run
      // out of room.
      writeAll(box, old);
      fillTo(filler, level);
      // A new screen for each level, so that an error shown at an earlier one cannot pass for this
      // one's. On success the queued key is simply left unread.
      FakeScreen screen;
      screen.terminal.pushKey(KB_ENTER); // for the error box
      int r = rewriteBox(dir);
      // Makes room again for the next level's copy of the old folder.
      fs::remove(filler);
      const std::string now = readAll(box);
      if (r == 1) {
        ++successes;
        if (now != made)
          problems << level << " bytes free: the rewrite said it succeeded but the folder differs\n";
      } else {
        ++failures;
        if (now != old)
          problems << level << " bytes free: a failed rewrite changed the folder\n";
        if (!screenShows(screen, "Cannot write file"))
          problems << level << " bytes free: the failure was not shown\n";
      }
      if (joined(names(dir)) != ".box.lock box") // the folder and its lock file
        problems << level << " bytes free: left behind: " << joined(names(dir)) << "\n";
    }
    // Without both outcomes the loop would prove nothing about one of them, for instance if the
    // range of levels no longer reached the size needed.
    if (failures == 0 || successes == 0)
      problems << "the levels tried did not cover failure and success (" << failures << " failed, "
               << successes << " succeeded)\n";
    return problems.str();
  });
}

// ---- Saving newsrc

TEST_F(FullDisk, NewsrcSaveKeepsTheOldFileOrWritesTheWholeNewOne) {
  run(256, [this] {
    std::ostringstream problems;
    const std::string dir = mount + "/pelk", filler = mount + "/filler";
    const std::string path = dir + "/newsrc", oldPath = dir + "/newsrc.old";
    fs::create_directories(dir);
    // 60 groups with scattered marks: a file of about 20 KB.
    std::vector<std::unique_ptr<Group>> groups;
    // Declared after groups, so it is destroyed before them, while the Group objects its entries
    // were made from still exist.
    UserGroups list;
    for (int i = 0; i < 60; ++i) {
      std::string name = "comp.group." + std::to_string(i);
      groups.emplace_back(new Group(name.c_str(), name.c_str(), 14, 0));
      UserGroup *g = new UserGroup(*groups.back(), 1, 600);
      g->subscribed = i % 2;
      // The step and the length of the ranges vary with the group: group 0 marks 1, 3, 5 and so
      // on; group 2 marks 1-3, 5-7, 9-11; group 17 marks 1-3, 3-5, which overlap. The lines
      // written thus range from long lists of single numbers to merged ranges.
      for (unsigned n = 1; n < 600; n += 2 + static_cast<unsigned>(i % 17))
        g->markRange(n, n + static_cast<unsigned>(i % 3));
      list.add(*g);
    }
    // Names groups of the list but with other marks, so the old content cannot be mistaken for the
    // saved one.
    const std::string old = "comp.group.0: 1-5\ncomp.group.1! 7\n";
    writeAll(path, old);
    fs::remove(oldPath);
    if (list.saveTo(path.c_str(), oldPath.c_str()) != 1)
      return std::string("saving fails with room to spare\n");
    const std::string made = readAll(path);
    int failures = 0, successes = 0;
    // The capture file is in work, outside the small file system, so a full disk does not swallow
    // the message being looked for.
    StderrCapture err(work + "/stderr");
    for (long long level : levels(static_cast<long long>(made.size()) + 8192)) {
      writeAll(path, old);
      // Removes the newsrc.old of the previous save; otherwise a success that made no backup would
      // still find one with the right content.
      fs::remove(oldPath);
      fillTo(filler, level);
      err.start();
      int r = list.saveTo(path.c_str(), oldPath.c_str());
      std::string said = err.stop();
      fs::remove(filler);
      const std::string now = readAll(path);
      if (r == 1) {
        ++successes;
        if (now != made)
          problems << level << " bytes free: saved, but newsrc differs\n";
        if (readAll(oldPath) != old)
          problems << level << " bytes free: saved, but newsrc.old is not the previous file\n";
      } else {
        ++failures;
        if (now != old)
          problems << level << " bytes free: a failed save changed newsrc\n";
        if (said.find("cannot write") == std::string::npos)
          problems << level << " bytes free: the failure was not reported\n";
      }
      // After a failure newsrc.old may or may not exist, and both are accepted; another name in
      // the directory counts as a leftover.
      std::string left = joined(names(dir));
      if (left != "newsrc" && left != "newsrc newsrc.old")
        problems << level << " bytes free: left behind: " << left << "\n";
    }
    if (failures == 0 || successes == 0)
      problems << "the levels tried did not cover failure and success\n";
    list.clear();
    return problems.str();
  });
}

// ---- Saving the read-article store

std::string le32(std::uint32_t v) {
  // Lowest byte first: 0x01020304 becomes the bytes 04 03 02 01. The result is always 4 bytes
  // long, zero bytes included.
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i)
    s[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
  return s;
}

// The entries of the store at base, read with a fresh Dbm; "unopenable"
// when it does not open.
std::map<std::string, std::string> storeEntries(const std::string &base) {
  std::map<std::string, std::string> out;
  Dbm db;
  if (!db.open(base.c_str())) {
    // The keys the tests store begin with "<", so this entry matches none of them, and a store
    // that does not open can never compare equal to the expected entries.
    out["unopenable"] = "";
    return out;
  }
  // Keys and values are taken by their size, not as C strings, so zero bytes in them are kept.
  for (DbmIterator it(db); it.more(); ++it)
    out[std::string(it.current()[0].data, it.current()[0].size)] =
        std::string(it.current()[1].data, it.current()[1].size);
  db.close();
  return out;
}

TEST_F(FullDisk, StoreSaveKeepsTheOldStoreOrWritesTheWholePrunedOne) {
  run(1024, [this] {
    std::ostringstream problems;
    const std::string dir = mount + "/pelk", filler = mount + "/filler";
    const std::string base = dir + "/readart";
    fs::create_directories(dir);
    const std::uint32_t now = 800000000;
    {
      Dbm db;
      if (!db.create(base.c_str()))
        return std::string("cannot create the store\n");
      for (int i = 0; i < 1500; ++i) {
        std::string key = "<article." + std::to_string(i) + "@news.example.org>";
        // A value is the article's expiry time. Indexes 0, 4, 8 up to 1496 lie 100 seconds before
        // now, which makes 375 entries to prune and 1125 to keep.
        std::string value = le32(i % 4 == 0 ? now - 100 : now + 100000); // a quarter expired
        // The key size is narrowed to one byte, so a key must stay below 256 bytes. The longest
        // here, for article 1499, has 31.
        if (!db.store(Datum(key.data(), static_cast<unsigned char>(key.size())),
                      Datum(value.data(), 4)))
          return std::string("cannot fill the store\n");
      }
      db.close();
    }
    const std::map<std::string, std::string> oldFiles = snapshot(dir);
    const std::map<std::string, std::string> oldEntries = storeEntries(base);
    // What a completed save must leave: the old entries without those whose value is the expired
    // time. oldFiles is kept beside it as raw bytes, both for starting each level afresh and for
    // proving that a failed save touched nothing.
    std::map<std::string, std::string> pruned;
    for (const auto &e : oldEntries)
      if (e.second != le32(now - 100))
        pruned.insert(e);

    replaceText(user.pelkDir, dir.c_str());
    // The sum of the store's files serves as the upper bound, as the pruned store holds fewer
    // entries than the old one.
    long long biggest = 0;
    for (const auto &f : oldFiles)
      biggest += static_cast<long long>(f.second.size());
    int failures = 0, successes = 0;
    StderrCapture err(work + "/stderr");
    for (long long level : levels(biggest + 8192)) {
      // Each level starts from the unpruned files, and the store is opened while there is still
      // room; only the save meets the full disk.
      restore(dir, oldFiles);
      if (!user.readArticles.open(base.c_str()))
        return std::string("the store does not open\n");
      fillTo(filler, level);
      err.start();
      user.save(now);
      std::string said = err.stop();
      fs::remove(filler);
      // The outcome is judged by the entries found on disk, not by a result of save. Anything but
      // the exact pruned set counts as a failure, and then the files must be the old ones byte for
      // byte, so a half-pruned store is caught.
      std::map<std::string, std::string> entries = storeEntries(base);
      if (entries == pruned) {
        ++successes;
      } else {
        ++failures;
        if (snapshot(dir) != oldFiles)
          problems << level << " bytes free: a save that did not prune changed the store's files\n";
        if (said.empty())
          problems << level << " bytes free: the failure was not reported\n";
      }
      std::string left = joined(names(dir));
      if (left != "readart.dir readart.pag")
        problems << level << " bytes free: left behind: " << left << "\n";
    }
    replaceText(user.pelkDir, nullptr);
    if (failures == 0 || successes == 0)
      problems << "the levels tried did not cover failure and success\n";
    return problems.str();
  });
}

// The store is changed while the program runs (blocks split and new ones
// are added while there is room); the disk then fills up before the run
// ends. Whatever the save manages, every entry of the store must still be
// found the next time it is opened.
TEST_F(FullDisk, StoreChangedInTheRunKeepsEveryEntryWhenTheDiskFillsBeforeTheSave) {
  run(1024, [this] {
    std::ostringstream problems;
    const std::string dir = mount + "/pelk", filler = mount + "/filler";
    const std::string base = dir + "/readart";
    fs::create_directories(dir);
    const std::uint32_t now = 800000000;
    auto key = [](int i) { return "<read." + std::to_string(i) + "@news.example.org>"; };
    // Stores keys from up to but not including to, and returns 0 at the first one that fails. The
    // values lie after now, so the save has nothing to expire and each missing entry is a loss.
    auto store = [&](Dbm &db, int from, int to) {
      for (int i = from; i < to; ++i) {
        std::string k = key(i), v = le32(now + 100000);
        if (!db.store(Datum(k.data(), static_cast<unsigned char>(k.size())), Datum(v.data(), 4)))
          return 0;
      }
      return 1;
    };
    {
      Dbm db;
      if (!db.create(base.c_str()) || !store(db, 0, 200))
        return std::string("cannot fill the store\n");
      db.close();
    }
    const std::map<std::string, std::string> oldFiles = snapshot(dir);
    replaceText(user.pelkDir, dir.c_str());
    // Starts again from the 200 stored entries and goes on numbering from 200, so no key is stored
    // twice: the largest round ends with 1700 entries, 0 to 1699.
    for (int extra : {50, 400, 1500}) {
      restore(dir, oldFiles);
      if (!user.readArticles.open(base.c_str()) || !store(user.readArticles, 200, 200 + extra))
        return std::string("cannot add to the store with room\n");
      // No free space at all, and only after the additions succeeded, so the store is already
      // changed when the save runs out of room.
      fillTo(filler, 0);
      StderrCapture err(work + "/stderr");
      err.start();
      user.save(now);
      // The captured text is dropped because the save may fail or succeed here; only the entries
      // found afterwards decide.
      err.stop();
      fs::remove(filler);
      std::map<std::string, std::string> entries = storeEntries(base);
      int missing = 0;
      for (int i = 0; i < 200 + extra; ++i)
        missing += entries.count(key(i)) == 0;
      if (missing)
        problems << extra << " entries added: " << missing << " of " << 200 + extra
                 << " entries are gone\n";
    }
    replaceText(user.pelkDir, nullptr);
    return problems.str();
  });
}

// ---- Closing the reply packet

std::string workingFile(const char *kind, int messages) {
  std::string bytes;
  for (int i = 0; i < messages; ++i) {
    std::string body;
    for (int l = 0; l < 40; ++l)
      body += std::string(kind) + " reply " + std::to_string(i) + ", line " + std::to_string(l) +
              ".\n";
    bytes += folders::record(folders::message(
        {"To: bob@example.org", "Subject: reply " + std::to_string(i)}, body));
  }
  return bytes;
}

TEST_F(FullDisk, ClosingTheReplyPacketLosesNothingQueued) {
  run(512, [this] {
    std::ostringstream problems;
    const std::string home = mount + "/home", filler = mount + "/filler";
    const std::string replies = home + "/replies", packet = home + "/reply.zip";
    fs::create_directories(replies);
    fs::create_directories(home + "/pelk");
    replaceText(user.pelkDir, (home + "/pelk").c_str());
    replaceText(user.replyDir, replies.c_str());
    replaceText(user.replyFile, packet.c_str());
    replaceText(news.compressCmd, DEFAULT_COMPRESS_CMD);
    replaceText(news.uncompressCmd, DEFAULT_UNCOMPRESS_CMD);
    const std::string mail = workingFile("mail", 20), newsText = workingFile("news", 20);

    // The queued messages as the next run sees them: the working files
    // after the packet (or whatever a failed pack left) is opened again.
    auto queued = [&] {
      // Forgets the state of the run before opening, so that openReplies has to work from the
      // files on disk as a new process would.
      resetReplyRun();
      openReplies();
      return readAll(replies + "/mail") + "|" + readAll(replies + "/news");
    };
    const std::string expected = mail + "|" + newsText;

    int failures = 0, successes = 0;
    StderrCapture err(work + "/stderr");
    // A fixed bound, as no pack with room to spare is made first to measure: 120 * 1024 is 30
    // pages, so 31 levels are tried, counting the one with nothing free.
    for (long long level : levels(120 * 1024)) {
      std::error_code ec;
      fs::remove_all(replies, ec);
      fs::remove(packet, ec);
      fs::create_directories(replies);
      writeAll(replies + "/mail", mail);
      writeAll(replies + "/news", newsText);
      // Drops the state that the previous level's check left behind, so that closeReplies acts on
      // the working files just written.
      resetReplyRun();
      fillTo(filler, level);
      FakeScreen screen;
      screen.terminal.pushKey(KB_ENTER);
      err.start();
      closeReplies();
      std::string said = err.stop();
      // The packet file alone is not enough, since a failed pack might leave one; the reply state
      // must also say that nothing is pending.
      bool packed = fs::exists(packet) && replyState() == REPLY_CLEAN;
      bool shown = screenShows(screen, "pack failed") || said.find("pack failed") != std::string::npos;
      fs::remove(filler);
      // A packet that exists although a failure was announced counts as a failure too. What fails
      // the test is the third case: no finished packet and no message.
      if (packed && !shown)
        ++successes;
      else {
        ++failures;
        if (!shown)
          problems << level << " bytes free: the packet was not made and nothing said so\n";
      }
      // Opening the replies may need a key for a box of its own, so it gets its own screen. By now
      // the filler is gone, and the queued messages must come back whole whether the pack
      // succeeded or not.
      FakeScreen again;
      again.terminal.pushKey(KB_ENTER);
      if (queued() != expected)
        problems << level << " bytes free: queued messages were lost or changed\n";
    }
    resetReplyRun();
    replaceText(user.pelkDir, nullptr);
    replaceText(user.replyDir, nullptr);
    replaceText(user.replyFile, nullptr);
    if (failures == 0 || successes == 0)
      problems << "the levels tried did not cover failure and success (" << failures << " failed, "
               << successes << " succeeded)\n";
    return problems.str();
  });
}

// ---- Importing a packet

std::string article(int i, const std::string &groups) {
  std::string body;
  for (int l = 0; l < 30; ++l)
    body += "Text of article " + std::to_string(i) + ", line " + std::to_string(l) + ".\n";
  std::string head = "From: Ann Example <ann@example.org>\n";
  // An empty groups makes the text a mail message, with no Newsgroups line.
  if (!groups.empty())
    head += "Newsgroups: " + groups + "\n";
  return head + "Subject: article " + std::to_string(i) + "\nMessage-ID: <a" + std::to_string(i) +
         "@example.org>\n\n" + body;
}

// An rnews batch and a binary mail file of the messages first to last.
void writePacket(const std::string &dir, int first, int last) {
  fs::create_directories(dir);
  std::string batch, mail;
  for (int i = first; i <= last; ++i) {
    // Articles whose number is a multiple of 3 go to two groups: 6 of the articles 1 to 20 and 14
    // of 21 to 60. The import thus has to keep more than one group consistent.
    std::string a = article(i, i % 3 ? "comp.test" : "comp.test,alt.test");
    // The number in the rnews line is the article's size in bytes, which is how a reader finds the
    // next article; it must be taken after the text is complete.
    batch += "#! rnews " + std::to_string(a.size()) + "\n" + a;
    // The offset of 1000 keeps the Message-IDs of the mails apart from those of the articles in
    // the same packet.
    std::string m = article(1000 + i, "");
    // The length goes before the message with its highest byte first: 1300, or 0x0514, is written
    // as 00 00 05 14. The casts to char keep the low 8 bits of each shifted value.
    std::uint32_t n = static_cast<std::uint32_t>(m.size());
    mail += std::string{static_cast<char>(n >> 24), static_cast<char>(n >> 16),
                        static_cast<char>(n >> 8), static_cast<char>(n)} +
            m;
  }
  writeAll(dir + "/AREAS", "N1\tcomp.test\tun\nM1\tEmail\tbm\n");
  writeAll(dir + "/N1.MSG", batch);
  writeAll(dir + "/M1.MSG", mail);
}

// What Pelk reads from the database and the inbox: for each group its
// records (number, Message-ID, text), then the inbox messages' texts.
std::string readable(const std::string &root, const std::string &mailDir) {
  std::string out;
  if (!news.loadFrom(root.c_str()))
    return "cannot load the database";
  for (LinkedListIteratorT<Group> g(news.activeGroups); g.more(); ++g) {
    out += std::string("group ") + g.current()->name + "\n";
    ArticleIndex index(*g.current());
    // A group whose index does not open contributes only its heading, so the text differs from the
    // wanted one if records were expected there.
    if (!index.open())
      continue;
    while (Article *a = index.read(ArticleIndex::skipReferences)) {
      char path[PATH_BUFFER_SIZE];
      news.articlePath(path, *a);
      std::string day = readAll(path);
      std::string text = "<bad offset>";
      // The record at the offset is a 4-byte length, lowest byte first, and then the text; both
      // must lie within the day file. In a file of 1000 bytes, offset 900 with length 96 ends
      // exactly at 1000 and is good, while length 97 leaves the "<bad offset>" mark that the
      // import test searches for.
      if (a->offset >= 0 && static_cast<std::size_t>(a->offset) + 4 <= day.size()) {
        const unsigned char *b = reinterpret_cast<const unsigned char *>(day.data() + a->offset);
        // The last byte is widened before the shift, because a value of 128 or more shifted by 24
        // would not fit in an int.
        std::size_t n = b[0] | b[1] << 8 | b[2] << 16 | static_cast<std::size_t>(b[3]) << 24;
        if (static_cast<std::size_t>(a->offset) + 4 + n <= day.size())
          text = day.substr(static_cast<std::size_t>(a->offset) + 4, n);
      }
      out += std::to_string(a->number) + " " + (a->messageId ? a->messageId : "") + "\n" + text;
      // The article returned by read belongs to this loop, which has to delete it after its last
      // use.
      delete a;
    }
    index.close();
  }
  std::string inbox = readAll(mailDir + "/INBOX");
  // The inbox has the same little-endian lengths. A length reaching past the end is not marked:
  // substr cuts the text short and the loop stops, so such damage shows only in the comparison
  // with the wanted text.
  for (std::size_t pos = 0; pos + 4 <= inbox.size();) {
    const unsigned char *b = reinterpret_cast<const unsigned char *>(inbox.data() + pos);
    std::size_t n = b[0] | b[1] << 8 | b[2] << 16 | static_cast<std::size_t>(b[3]) << 24;
    out += "mail\n" + inbox.substr(pos + 4, n);
    pos += 4 + n;
  }
  return out;
}

TEST_F(FullDisk, ImportKeepsTheDatabaseReadableAndLosesNothingOnceThereIsRoom) {
  run(1024, [this] {
    std::ostringstream problems;
    // Only the database and the mail directory are on the small file system. The packets and the
    // importer's temporary directory are in work, so reading and unpacking them does not use up
    // the space being measured.
    const std::string base = mount + "/home", filler = mount + "/filler";
    const std::string root = base + "/db", mailDir = base + "/mail";
    const std::string first = work + "/first", second = work + "/second";
    writePacket(first, 1, 20);
    writePacket(second, 21, 60);
    ImportSettings settings;
    settings.now = 788918400;
    settings.tempDir = work;
    settings.waitForLock = false;
    auto import = [&](const std::string &packet) -> int {
      Importer importer(root, mailDir, settings);
      if (!importer.open())
        return 0;
      int ok = importer.importPacket(packet);
      // finish is called first on purpose: written the other way round, the && would skip it after
      // a packet that failed.
      return importer.finish() && ok ? 1 : 0;
    };
    fs::create_directories(mailDir);
    if (!import(first))
      return std::string("the first packet does not import\n");
    const std::map<std::string, std::string> before = snapshot(base);
    if (!import(second))
      return std::string("the second packet does not import with room to spare\n");
    const std::string wanted = readable(root, mailDir);
    // Adds up the files after both imports, not just their growth. That is more than the second
    // import adds, so the upper levels leave ample room.
    long long added = 0;
    for (const auto &f : snapshot(base))
      added += static_cast<long long>(f.second.size());

    int failures = 0, successes = 0;
    StderrCapture err(work + "/stderr");
    for (long long level : levels(added + 16384)) {
      restore(base, before);
      fillTo(filler, level);
      err.start();
      int ok = import(second);
      std::string said = err.stop();
      fs::remove(filler);
      if (ok) {
        ++successes;
      } else {
        ++failures;
        if (said.empty())
          problems << level << " bytes free: the failed import said nothing\n";
        // Pelk reads the database at any time: whatever is there must read
        // back as whole messages.
        if (readable(root, mailDir).find("<bad offset>") != std::string::npos)
          problems << level << " bytes free: a record points outside its day file\n";
        // The retry runs on whatever the failed import left, without a restore, and the text must
        // then equal the wanted one. Both a message lost and a message taken in twice would show.
        if (!import(second))
          problems << level << " bytes free: the import fails again with room\n";
      }
      if (readable(root, mailDir) != wanted)
        problems << level << " bytes free: the database does not hold what the import gives\n";
    }
    if (failures == 0 || successes == 0)
      problems << "the levels tried did not cover failure and success (" << failures << " failed, "
               << successes << " succeeded)\n";
    return problems.str();
  });
}

} // namespace
