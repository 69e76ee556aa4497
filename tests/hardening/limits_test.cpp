// Inputs at and past the sizes the formats were made for: a group spanning
// 600,000 article numbers, a 50 MB message, a header line of 100,000
// characters, a folder of 200,000 messages, a newsrc of 10,000 groups and a
// read-article store given more entries than its 32,767 blocks hold. Each
// works, or is refused in the documented way, and the memory the big
// message takes does not grow with its size.
#include "classlib/array.h"
#include "core/misc.h"
#include "mail/copymsg.h"
#include "mail/folder.h"
#include "news/artbox.h"
#include "newsdb/article.h"
#include "newsdb/artindex.h"
#include "newsdb/group.h"
#include "newsdb/groups.h"
#include "newsdb/news.h"
#include "newsdb/thread.h"
#include "mail/readmail.h"
#include "state/dbmpp.h"
#include "state/newsuser.h"
#include "state/subgroup.h"
#include "state/usrgroup.h"
#include "support/fake_screen.h"
#include "support/folders.h"
#include "support/newsdb_writer.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

using folders::record;

// Peak resident memory since the last reset, from /proc (VmHWM); reset
// with clear_refs mode 5. In KB; -1 where /proc does not tell.
long statusKb(const char *field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.compare(0, std::strlen(field), field) == 0)
      return std::strtol(line.c_str() + std::strlen(field), nullptr, 10);
  return -1;
}

// Measures how far the resident memory rises above where it stood while
// work runs. -1 when the peak cannot be reset here.
template <class F> long peakGrowthKb(F work) {
  std::FILE *f = std::fopen("/proc/self/clear_refs", "w");
  if (!f)
    return -1;
  bool reset = std::fputs("5", f) >= 0;
  reset = std::fclose(f) == 0 && reset;
  long before = statusKb("VmRSS:");
  work();
  long peak = statusKb("VmHWM:");
  if (!reset || before < 0 || peak < 0)
    return -1;
  return peak - before;
}

// ---- A group of 600,000 article numbers

TEST(Limits, GroupWiderThanTheMarkTableKeepsItsNewestNumbers) {
  newsdb::TempNewsDb db;
  ASSERT_EQ(1, news.loadFrom(db.root.c_str()));
  // Records at both ends of the span only: the span is what counts.
  newsdb::IndexWriter w(1, 600000);
  w.record(1, 0, 788918400, false, "oldest", "Ann", "old@x", "");
  w.record(599999, 100, 788918400, false, "newer", "Ann", "newer@x", "");
  w.record(600000, 200, 788918400, false, "newest", "Ann", "newest@x", "");
  db.writeFile("index/big", w.str());
  Group g("comp.big", "big", 14, 0);

  testing::internal::CaptureStderr();
  UserGroup ug(g);
  std::string said = testing::internal::GetCapturedStderr();
  EXPECT_EQ("comp.big\n", said); // the group is named on a line of its own
  EXPECT_EQ(600000u, ug.maxArticleNum);
  EXPECT_EQ(600000u - (MAX_ARTNUM_RANGE - 1), ug.minArticleNum);
  EXPECT_LE(ug.markBytes(), 65532u);
  ug.subscribed = 1;
  ug.markRange(1, 600000);
  EXPECT_FALSE(ug.read(1)); // below the table: not held
  EXPECT_TRUE(ug.read(600000));
  EXPECT_TRUE(ug.read(ug.minArticleNum));
  std::string line;
  UserGroups::formatLine(line, ug);
  EXPECT_EQ("comp.big: " + std::to_string(ug.minArticleNum) + "-600000\n", line);
  // The group reads and threads whole.
  Threads threads;
  threads.createByReferences(g);
  EXPECT_EQ(3, threads.articleCount);
}

// ---- A 50 MB message

class BigMessage : public testing::Test {
protected:
  static constexpr long SIZE = 50L * 1024 * 1024;

  void SetUp() override {
    replaceText(user.mailDir, dir.path().c_str());
    // Lines of 1,000 characters: the pager's row index stays small, so the
    // memory measured is what the text itself would take.
    std::string head = "From: ann@example.org\nSubject: the big one\nX-Status: N\n\n";
    std::string line(999, 'x');
    line += '\n';
    std::string text = head;
    text.reserve(static_cast<std::size_t>(SIZE) + line.size());
    while (static_cast<long>(text.size()) < SIZE)
      text += line;
    length = static_cast<long>(text.size());
    std::FILE *f = std::fopen(dir.file("big").c_str(), "wb");
    ASSERT_NE(nullptr, f);
    std::string small = folders::message({"Subject: small"}, "after\n");
    ASSERT_EQ(1, writeLength(f, static_cast<std::int32_t>(length)));
    ASSERT_EQ(text.size(), std::fwrite(text.data(), 1, text.size(), f));
    std::string tail = record(small);
    ASSERT_EQ(tail.size(), std::fwrite(tail.data(), 1, tail.size(), f));
    ASSERT_EQ(0, std::fclose(f));
  }
  void TearDown() override {
    replaceText(user.mailDir, nullptr);
    curFolder = nullptr;
  }

  folders::ScratchDir dir;
  long length = 0;
};

TEST_F(BigMessage, ScanRewriteAndPagerTakeMemoryBoundedByAPageNotTheMessage) {
  FakeScreen screen;
  Folder folder(dir.path().c_str(), "big");
  EXPECT_EQ(2u, folder.messageCount);

  Array list(32, 0, 0);
  long scanKb = peakGrowthKb([&] {
    curFolder = &folder;
    scanFolder(list);
  });
  ASSERT_EQ(2, list.count());
  EXPECT_STREQ("the big one", static_cast<Message &>(list[0]).article->subject.text());

  long rewriteKb = peakGrowthKb([&] { EXPECT_EQ(1, rewriteFolder(folder, list, 0)); });
  EXPECT_EQ(2u, folder.messageCount);

  int pages = 0;
  long pagerKb = peakGrowthKb([&] {
    ArticleBox box(rootWindow, 0, 0, 80, 25);
    box.show();
    std::FILE *f = std::fopen(dir.file("big").c_str(), "rb");
    ASSERT_NE(nullptr, f);
    curArticle = static_cast<Message &>(list[0]).article;
    box.open(f, 4, length, 0);
    box.first();
    // A thousand pages, then back to the top: the pager reads as it goes.
    for (; pages < 1000 && !box.atEnd; ++pages)
      box.pageDown();
    for (int i = 0; i < 1000; ++i)
      box.pageUp();
    EXPECT_TRUE(box.invariantsHold());
    box.close();
    box.hide();
    curArticle = nullptr;
  });
  EXPECT_EQ(1000, pages);
  RecordProperty("scan_peak_kb", static_cast<int>(scanKb));
  RecordProperty("rewrite_peak_kb", static_cast<int>(rewriteKb));
  RecordProperty("pager_peak_kb", static_cast<int>(pagerKb));
  std::printf("50 MB message, peak memory growth: scan %ld KB, rewrite %ld KB, pager %ld KB\n",
              scanKb, rewriteKb, pagerKb);
  if (scanKb < 0)
    GTEST_SKIP() << "peak memory cannot be measured here";
  const long bound = 8 * 1024; // a fraction of the 51,200 KB message
  EXPECT_LT(scanKb, bound);
  EXPECT_LT(rewriteKb, bound);
  EXPECT_LT(pagerKb, bound);
}

// ---- A header line of 100,000 characters

TEST(Limits, HeaderLineOfAHundredThousandCharacters) {
  const std::string longValue(100000, 's');
  const std::string text = "Subject: " + longValue + "\nFrom: Ann <a@x>\nX-Status: R\n\nbody\n";

  // The header parser: the subject cut to its buffer, the lines after it
  // still seen.
  {
    std::string copy = text;
    std::FILE *f = fmemopen(&copy[0], copy.size(), "rb");
    ASSERT_NE(nullptr, f);
    ActiveGroups none;
    Article *a = readSpool(f, static_cast<long>(copy.size()), 0, none);
    std::fclose(f);
    ASSERT_NE(nullptr, a);
    EXPECT_EQ(std::string(127, 's'), a->subject.text());
    EXPECT_STREQ("Ann ", a->author.text());
    EXPECT_EQ('R', a->status);
    delete a;
  }

  // Copying into a folder: the status after the long line is set, and an
  // X-Status line that is itself 100,000 characters long keeps its length.
  for (const std::string &message :
       {text, "X-Status: O" + longValue + "\nSubject: s\n\nbody\n"}) {
    std::string in = message, out;
    std::FILE *src = fmemopen(&in[0], in.size(), "rb");
    char *buf = nullptr;
    std::size_t bufSize = 0;
    std::FILE *dst = open_memstream(&buf, &bufSize);
    ASSERT_EQ(1, copyMessage(dst, src, static_cast<long>(in.size()), 'A'));
    std::fclose(dst);
    std::fclose(src);
    out.assign(buf, bufSize);
    std::free(buf);
    EXPECT_EQ(in.size() + 4, out.size());
    std::string expect = in;
    expect[expect.find("X-Status: ") + 10] = 'A';
    EXPECT_EQ(expect, out.substr(4));
  }

  // The index reader keeps the first 4,095 bytes of a line and stays in step.
  newsdb::TempNewsDb db;
  ASSERT_EQ(1, news.loadFrom(db.root.c_str()));
  newsdb::IndexWriter w(1, 2);
  w.raw(1, 0, 788918400, 0, " " + longValue + "\n", " Ann\n", "one@x\n", "\n");
  w.record(2, 100, 788918400, false, "two", "Bob", "two@x", "");
  db.writeFile("index/g", w.str());
  Group g("comp.long", "g", 14, 0);
  ArticleIndex index(g);
  ASSERT_EQ(1, index.open());
  Article *a = index.read(ArticleIndex::withReferences);
  ASSERT_NE(nullptr, a);
  EXPECT_EQ(std::string(INDEX_LINE_KEEP - 1, 's'), a->subject.text());
  delete a;
  a = index.read(ArticleIndex::withReferences);
  ASSERT_NE(nullptr, a);
  EXPECT_STREQ("two@x", a->messageId);
  delete a;

  // The pager wraps the line over as many rows as it needs and reaches the end.
  FakeScreen screen;
  ArticleBox box(rootWindow, 0, 0, 80, 25);
  box.show();
  std::string file = text;
  std::FILE *f = fmemopen(&file[0], file.size(), "rb");
  Article record;
  curArticle = &record;
  box.open(f, 0, static_cast<long>(file.size()), 0);
  box.first();
  int pages = 0;
  while (!box.atEnd && pages++ < 2000)
    box.pageDown();
  EXPECT_TRUE(box.atEnd);
  EXPECT_GT(pages, 100000 / 80 / 24 - 2);
  EXPECT_TRUE(box.invariantsHold());
  box.close();
  box.hide();
  curArticle = nullptr;
}

// ---- A folder of 200,000 messages

TEST(Limits, FolderOfTwoHundredThousandMessages) {
  folders::ScratchDir dir;
  FakeScreen screen;
  const int count = 200000;
  {
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(count) * 80);
    for (int i = 0; i < count; ++i)
      bytes += record("Subject: m" + std::to_string(i) + "\nX-Status: N\n\nx\n");
    folders::writeFile(dir.file("many"), bytes);
  }
  Folder folder(dir.path().c_str(), "many");
  EXPECT_EQ(static_cast<unsigned>(count), folder.messageCount);
  curFolder = &folder;
  Array list(32, 0, 0);
  scanFolder(list);
  ASSERT_EQ(count, list.count());
  EXPECT_STREQ("m199999", static_cast<Message &>(list[count - 1]).article->subject.text());
  EXPECT_EQ(1, curFolderChanged); // N becomes O
  for (int i = 0; i < count; i += 2)
    static_cast<Message &>(list[i]).article->status = 'D';
  ASSERT_EQ(1, rewriteFolder(folder, list, 1));
  EXPECT_EQ(static_cast<unsigned>(count / 2), folder.messageCount);
  curFolder = nullptr;
}

// ---- A newsrc of 10,000 groups

TEST(Limits, NewsrcOfTenThousandGroups) {
  newsdb::TempNewsDb db;
  ASSERT_EQ(1, news.loadFrom(db.root.c_str()));
  const int count = 10000;
  std::string active, newsrc;
  for (int i = 0; i < count; ++i) {
    std::string name = "group." + std::to_string(i);
    active += name + " i" + std::to_string(i) + " 14 0\n";
    newsrc += name + (i % 3 ? ": " : "! ") + "1-" + std::to_string(i % 50 + 1) + "\n";
  }
  db.writeFile("active", active);
  ASSERT_EQ(1, news.activeGroups.loadFile((db.root + "/active").c_str()));
  // The read numbers lie in each group's span only when its index says so;
  // without index files every span is 0 to 0, so only the flags and order
  // are kept. That is what 10,000 lines cost, which is the point here.
  db.writeFile("newsrc", newsrc);
  UserGroups list;
  ASSERT_EQ(1, list.loadFrom((db.root + "/newsrc").c_str(), news.activeGroups));
  EXPECT_EQ(count, list.count());
  EXPECT_EQ(0, list.subscribed("group.0"));
  EXPECT_EQ(1, list.subscribed("group.9998"));
  ASSERT_EQ(1, list.saveTo((db.root + "/newsrc.new").c_str(), (db.root + "/newsrc.keep").c_str()));
  UserGroups again;
  ASSERT_EQ(1, again.loadFrom((db.root + "/newsrc.new").c_str(), news.activeGroups));
  EXPECT_EQ(count, again.count());
  list.clear();
  again.clear();
  news.activeGroups.clear();
}

// ---- A read-article store given more than its 32,767 blocks hold

TEST(Limits, StoreRefusesEntriesPastItsLastBlockAndStaysSound) {
  folders::ScratchDir dir;
  const std::string base = dir.file("readart");
  Dbm db;
  ASSERT_EQ(1, db.create(base.c_str()));
  // Entries of 2 x 255 bytes: four to a block, so 40,000 blocks' worth is
  // 160,000 of them. The store stops at its last block.
  std::string value(255, 'v');
  int stored = 0, refused = 0;
  std::string key(255, 'k');
  for (int i = 0; i < 160000 && refused < 100; ++i) {
    std::snprintf(&key[0], 16, "%015d", i);
    if (db.store(Datum(key.data(), 255), Datum(value.data(), 255)))
      ++stored;
    else
      ++refused;
  }
  EXPECT_EQ(100, refused);
  EXPECT_GT(stored, 32767 * 2); // at least half full on average
  std::string why;
  EXPECT_TRUE(db.verify(why)) << why;
  // What was stored is still there, and removing makes room again.
  std::snprintf(&key[0], 16, "%015d", 0);
  Datum v;
  EXPECT_EQ(1, db.fetch(Datum(key.data(), 255), v));
  EXPECT_EQ(1, db.remove(Datum(key.data(), 255)));
  EXPECT_EQ(1, db.store(Datum(key.data(), 255), Datum(value.data(), 255)));
  db.close();
  ASSERT_EQ(1, db.open(base.c_str()));
  EXPECT_TRUE(db.verify(why)) << why;
  db.close();
}

} // namespace
