// Limits: inputs at and beyond the sizes the formats were made for. Each
// works, or is refused with its message, within memory bounded by the work
// (measured in a child process: the growth of its resident set while the
// operation runs).
#include "classlib/array.h"
#include "mail/folder.h"
#include "news/artbox.h"
#include "newsdb/article.h"
#include "newsdb/thread.h"
#include "safety/home.h"
#include "safety/importdb.h"
#include "state/dbmiter.h"
#include "state/usrgroup.h"
#include "support/folders.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// Sizes at which the sanitizer build (which every test run uses) still runs
// in seconds: the record counts are cut, the limits themselves are not.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool SANITIZED = true;
#else
constexpr bool SANITIZED = false;
#endif
constexpr std::uint32_t HUGE_GROUP_SPAN = 600000;               // article numbers 1 to this
constexpr std::uint32_t HUGE_GROUP_STRIDE = SANITIZED ? 20 : 1; // a record every n numbers
constexpr int FOLDER_MESSAGES = SANITIZED ? 50000 : 200000;
constexpr int NEWSRC_GROUPS = 10000;
constexpr long BIG_MESSAGE_BYTES = 50L * 1024 * 1024;
// Pages of it the pager turns (each page drawn in full): to its end, or
// about its first 5 MB in the sanitizer build.
constexpr long BIG_MESSAGE_PAGES = SANITIZED ? 3000 : 1000000;
constexpr std::size_t LONG_HEADER = 100000;

std::string le32(std::uint32_t v) { return folders::lengthField(static_cast<std::int32_t>(v)); }

// A field of /proc/self/status in kB ("VmHWM", "VmRSS").
long statusKb(const char *field) {
  std::string status = folders::readFile("/proc/self/status");
  std::size_t at = status.find(std::string(field) + ":");
  return at == std::string::npos
             ? -1
             : std::strtol(status.c_str() + at + std::strlen(field) + 1, nullptr, 10);
}

struct Measured {
  int status = -1;    // what body returned
  long baseKb = 0;    // resident set before body
  long growthKb = -1; // peak resident set during body, less baseKb
};

// Runs body in a child process with the peak of its resident set reset
// first, so that the growth is what body itself took.
Measured measured(const std::function<int()> &body) {
  int fds[2];
  Measured m;
  if (pipe(fds) != 0)
    return m;
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    FILE *clear = std::fopen("/proc/self/clear_refs", "w");
    if (clear) {
      std::fputs("5", clear); // resets the peak to the present size
      std::fclose(clear);
    }
    Measured r;
    r.baseKb = statusKb("VmRSS");
    r.status = body();
    r.growthKb = statusKb("VmHWM") - r.baseKb;
    if (write(fds[1], &r, sizeof r) != static_cast<ssize_t>(sizeof r))
      _exit(2);
    _exit(0);
  }
  close(fds[1]);
  if (read(fds[0], &m, sizeof m) != static_cast<ssize_t>(sizeof m))
    m.status = -1;
  close(fds[0]);
  int st;
  waitpid(pid, &st, 0);
  return m;
}

void reportMemory(const char *what, const Measured &m) {
  std::printf("[  SAFETY  ] %s: resident set grew by %ld kB (from %ld kB)\n", what, m.growthKb,
              m.baseKb);
  ::testing::Test::RecordProperty("peakGrowthKb", static_cast<int>(m.growthKb));
}

class Limits : public safety::Home {
protected:
  // The active file for the groups, each "name name 14 0", and news loaded.
  void writeActive(const std::vector<std::string> &names) {
    std::string active;
    for (const std::string &n : names)
      active += n + " " + n + " 14 0\n";
    folders::writeFile(file("db/active"), active);
    dbRoot = file("db");
    ASSERT_EQ(1, news.loadFrom(dbRoot.c_str()));
  }
  std::string dbRoot;
};

// A group whose index spans 600,000 article numbers, more than the read
// marks can hold (MAX_ARTNUM_RANGE): its name is reported on the error
// output, it keeps marks for its newest 524,248 numbers, and reading,
// counting, catching up and saving all work with a table of 64 kB.
TEST_F(Limits, AGroupOfMoreNumbersThanTheMarksHoldKeepsItsNewest) {
  std::string index = le32(1) + le32(HUGE_GROUP_SPAN);
  std::uint32_t records = 0;
  for (std::uint32_t n = HUGE_GROUP_STRIDE; n <= HUGE_GROUP_SPAN; n += HUGE_GROUP_STRIDE) {
    index += le32(n) + le32(0) + le32(4000000000u) + '\0';
    index += records == 0 ? " A subject\n Ann\n" : "0\n0\n";
    index += std::to_string(n) + "@huge.example\n\n";
    ++records;
  }
  folders::writeFile(file("db/index/huge.group"), index);
  ASSERT_NO_FATAL_FAILURE(writeActive({"huge.group"}));
  folders::writeFile(file("home/pelk/newsrc"), "huge.group: 1-100000\n");
  const std::uint32_t lowest = HUGE_GROUP_SPAN - (MAX_ARTNUM_RANGE - 1);

  testing::internal::CaptureStderr();
  Measured m = measured([&] {
    user.loadNewsrc();
    UserGroup &g = static_cast<UserGroup &>(user.groups.findByName("huge.group"));
    if (g.minArticleNum != lowest || g.maxArticleNum != HUGE_GROUP_SPAN)
      return 1;
    // Marks below the span are dropped; those from its lowest number to
    // 100,000 are kept.
    int read = 0;
    for (std::uint32_t n = HUGE_GROUP_STRIDE; n <= 100000; n += HUGE_GROUP_STRIDE)
      read += n >= lowest ? 1 : 0;
    if (g.countUnread() != static_cast<int>(records) - read)
      return 2;
    Threads threads;
    threads.createByReferences(*g.group);
    if (threads.articleCount != static_cast<int>(records))
      return 3;
    g.catchUp();
    g.mark(static_cast<unsigned long>(lowest - 1), 1); // outside: nothing
    if (g.read(static_cast<unsigned long>(lowest - 1)) || !g.read(HUGE_GROUP_SPAN))
      return 4;
    return user.saveNewsrc() == 1 ? 0 : 5;
  });
  std::string said = testing::internal::GetCapturedStderr();
  EXPECT_EQ(0, m.status);
  EXPECT_EQ("huge.group\n", said);
  // The kept marks of newsrc, and every article after them caught up.
  std::string line = "huge.group: " + std::to_string(lowest) + "-100000";
  for (std::uint32_t n = 100000 + HUGE_GROUP_STRIDE; n <= HUGE_GROUP_SPAN; n += HUGE_GROUP_STRIDE)
    line += "," + std::to_string(n);
  if (HUGE_GROUP_STRIDE == 1)
    line = "huge.group: " + std::to_string(lowest) + "-" + std::to_string(HUGE_GROUP_SPAN);
  EXPECT_EQ(line + "\n", folders::readFile(file("home/pelk/newsrc")));
  reportMemory(
      ("a group of 600,000 article numbers, " + std::to_string(records) + " records").c_str(), m);
}

// A message of 50 MB in the pager, read from its first page on (to its end
// line outside the sanitizer build): the pager reads the file a line at a
// time, so what it holds grows with the rows it has passed (the line
// index), not with the bytes.
TEST_F(Limits, AFiftyMegabyteMessageIsPagedWithoutLoadingIt) {
  const std::string path = file("home/mail/big");
  {
    std::string header = "From: Big Sender <big@example.org>\nSubject: the attachment\n"
                         "Message-ID: <big@example.org>\n\n";
    std::string line(76, 'Q');
    line += '\n';
    std::FILE *f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(nullptr, f);
    std::fwrite(le32(static_cast<std::uint32_t>(BIG_MESSAGE_BYTES)).data(), 1, 4, f);
    std::fwrite(header.data(), 1, header.size(), f);
    long left = BIG_MESSAGE_BYTES - static_cast<long>(header.size());
    std::string chunk;
    while (chunk.size() < 65536)
      chunk += line;
    while (left > 0) {
      std::size_t n = std::min<std::size_t>(chunk.size(), static_cast<std::size_t>(left));
      std::fwrite(chunk.data(), 1, n, f);
      left -= static_cast<long>(n);
    }
    ASSERT_EQ(0, std::fclose(f));
  }
  Article record;
  record.status = 'O';
  Measured m = measured([&] {
    curGroup = nullptr;
    curArticle = &record;
    ArticleBox box(rootWindow, 0, 0, 80, 25);
    box.show();
    std::FILE *f = std::fopen(path.c_str(), "rb");
    if (!f)
      return 1;
    box.open(f, 4, BIG_MESSAGE_BYTES, 0);
    box.first();
    long pages = 0;
    while (!box.atEnd && pages < BIG_MESSAGE_PAGES) {
      box.pageDown();
      ++pages;
    }
    if (!box.invariantsHold())
      return 3;
    if (pages < BIG_MESSAGE_PAGES)
      return box.atEnd && record.status == 'R' ? 0 : 2;
    return !box.atEnd && record.status == 'O' ? 0 : 2;
  });
  EXPECT_EQ(0, m.status);
  // The whole message would take at least its size; the line index takes
  // 8 bytes a row (about 700,000 rows), grown by half each time.
  EXPECT_LT(m.growthKb, BIG_MESSAGE_BYTES / 1024 / 2) << "half of the message's size";
  reportMemory(
      SANITIZED ? "a 50 MB message, its first 3,000 pages" : "a 50 MB message paged to its end", m);
}

// A message whose Subject, References and one more header line are each
// 100,000 characters long: the folder scan reads it (the subject cut to
// what the record keeps), the pager shows its first page, and the rewrite
// copies it byte for byte.
TEST_F(Limits, HeaderLinesOf100000CharactersAreReadShownAndKept) {
  std::string subject(LONG_HEADER, 's'), refs, other(LONG_HEADER, 'x');
  while (refs.size() < LONG_HEADER)
    refs += "<" + std::to_string(refs.size()) + "@long.example> ";
  const std::string text = "From: Long <long@example.org>\nSubject: " + subject +
                           "\nReferences: " + refs + "\nX-Long: " + other +
                           "\nMessage-ID: <long@example.org>\n\nBody.\n";
  folders::writeFile(file("home/mail/long"),
                     folders::record(text) + folders::record(folders::letter(2)));
  Folder folder(user.mailDir, "long");
  ASSERT_EQ(2u, folder.messageCount);
  curFolder = &folder;
  Array messages(32, 0, 0);
  scanFolder(messages);
  ASSERT_EQ(2, messages.count());
  Article &a = *static_cast<Message &>(messages[0]).article;
  EXPECT_STREQ("long@example.org", a.messageId);
  EXPECT_EQ(0, std::strncmp(a.subject.text(), "sss", 3));

  curArticle = &a;
  curGroup = nullptr;
  {
    ArticleBox box(rootWindow, 0, 0, 80, 25);
    box.show();
    long length = 0;
    std::FILE *f = std::fopen(file("home/mail/long").c_str(), "rb");
    ASSERT_NE(nullptr, f);
    box.open(f, 4, static_cast<long>(text.size()), 0);
    box.first();
    box.pageDown();
    box.pageUp();
    EXPECT_TRUE(box.invariantsHold());
    (void)length;
    box.hide();
  }
  a.status = 'R';
  ASSERT_EQ(1, rewriteFolder(folder, messages, 0));
  std::vector<std::string> texts = folders::texts(folders::readFile(file("home/mail/long")));
  ASSERT_EQ(2u, texts.size());
  EXPECT_EQ(text.substr(0, text.find("\n\n")) + "\nX-Status: R\n\nBody.\n", texts[0]);
}

// A folder of 200,000 messages (fewer in the sanitizer build): counted,
// scanned and rewritten whole, the records taking memory in proportion to
// the messages.
TEST_F(Limits, AFolderOfManyMessagesIsScannedAndRewritten) {
  {
    std::string bytes;
    for (int i = 0; i < FOLDER_MESSAGES; ++i)
      bytes += folders::record(folders::letter(i, "N", 60));
    folders::writeFile(file("home/mail/many"), bytes);
  }
  Measured m = measured([&] {
    Folder folder(user.mailDir, "many");
    if (folder.messageCount != static_cast<unsigned>(FOLDER_MESSAGES))
      return 1;
    curFolder = &folder;
    Array messages(32, 0, 0);
    scanFolder(messages);
    if (messages.count() != FOLDER_MESSAGES || !curFolderChanged)
      return 2;
    static_cast<Message &>(messages[FOLDER_MESSAGES / 2]).article->status = 'D';
    return rewriteFolder(folder, messages, 1) == 1 &&
                   folder.messageCount == static_cast<unsigned>(FOLDER_MESSAGES - 1)
               ? 0
               : 3;
  });
  EXPECT_EQ(0, m.status);
  reportMemory(("a folder of " + std::to_string(FOLDER_MESSAGES) + " messages").c_str(), m);
}

// A newsrc of 10,000 groups: loaded against an active file of as many,
// and saved again unchanged.
TEST_F(Limits, ANewsrcOfTenThousandGroupsIsLoadedAndSaved) {
  std::vector<std::string> names;
  std::string newsrc;
  for (int i = 0; i < NEWSRC_GROUPS; ++i) {
    names.push_back("alt.group" + std::to_string(i) + ".discussion");
    folders::writeFile(file("db/index/" + names.back()), le32(1) + le32(500));
    newsrc += names.back() + (i % 3 ? ":" : "!") + " 1-" + std::to_string(2 + i % 400) + "\n";
  }
  ASSERT_NO_FATAL_FAILURE(writeActive(names));
  folders::writeFile(file("home/pelk/newsrc"), newsrc);
  Measured m = measured([&] {
    if (user.groups.load() != 1 || user.groups.count() != NEWSRC_GROUPS)
      return 1;
    return user.saveNewsrc() == 1 ? 0 : 2;
  });
  EXPECT_EQ(0, m.status);
  EXPECT_EQ(newsrc, folders::readFile(file("home/pelk/newsrc")));
  reportMemory("a newsrc of 10,000 groups", m);
}

// A read-article store with every one of its 32,767 blocks (the most the
// format numbers) nearly full, written directly: the key bits 0 to 14 route
// to the blocks. Returns the keys stored, 46 a block and one more that
// fills it to 2,046 bytes.
struct FullStore {
  std::vector<std::string> keys; // those of block 0, then one in 1,000
  std::uint32_t blocks = 0;
  long entries = 0;
};

// The two bytes that give a key bits 0 to 14 of path.
std::string key2(std::uint32_t path) {
  std::string key;
  key += static_cast<char>(path & 0xFF);
  key += static_cast<char>((path >> 8) & 0x7F);
  return key;
}

FullStore writeFullStore(const std::string &base, std::uint32_t expires) {
  FullStore out;
  std::string dir(4, '\0'); // count and free list, filled below
  std::string pag(static_cast<std::size_t>(Dbm::MAX_BLOCKS) * Dbm::BLOCK_SIZE, '\0');
  const std::string value = le32(expires);
  // Pre-order: an internal node tests the key bit of its depth; a leaf at
  // depth 15 takes the keys whose bits 0 to 14 are its path. The path of
  // all ones stops at depth 14, so that the leaves are 2^15 - 1.
  std::function<void(int, std::uint32_t)> node = [&](int depth, std::uint32_t path) {
    if (depth == 15 || (depth == 14 && path == 0x3FFF)) {
      std::uint32_t block = out.blocks++;
      dir += static_cast<char>(block & 0xFF);
      dir += static_cast<char>(block >> 8);
      char *b = &pag[static_cast<std::size_t>(block) * Dbm::BLOCK_SIZE];
      std::size_t used = 0;
      auto add = [&](const std::string &key) {
        char *e = b + 2 + used;
        e[0] = static_cast<char>(key.size());
        std::memcpy(e + 1, key.data(), key.size());
        e[1 + key.size()] = 4;
        std::memcpy(e + 2 + key.size(), value.data(), 4);
        used += key.size() + 6;
        if (block == 0 || out.entries % 1000 == 0)
          out.keys.push_back(key);
        out.entries++;
      };
      for (int j = 0; j < 46; ++j) {
        char tail[40];
        std::snprintf(tail, sizeof tail, ".%05u.%02d@full-store.example.org>", block, j);
        add(key2(path) + tail);
      }
      // One more entry, as long as the room left allows, so that no new
      // key of ordinary length fits.
      std::string filler = key2(path) + ".filler@full-store.example.org>";
      filler.resize(Dbm::ENTRY_BYTES - used - 6, '-');
      add(filler);
      b[0] = static_cast<char>(used & 0xFF);
      b[1] = static_cast<char>(used >> 8);
      return;
    }
    dir += static_cast<char>(depth);
    dir += static_cast<char>(0x80);
    node(depth + 1, path);
    node(depth + 1, path | 1u << depth);
  };
  node(0, 0);
  dir[0] = static_cast<char>(out.blocks & 0xFF);
  dir[1] = static_cast<char>(out.blocks >> 8);
  dir[2] = dir[3] = static_cast<char>(0xFF);
  folders::writeFile(base + Dbm::dirExt, dir);
  folders::writeFile(base + Dbm::pagExt, pag);
  return out;
}

Datum datum(const std::string &s) { return Datum(s.data(), static_cast<unsigned char>(s.size())); }

// More entries than 32,767 blocks hold: a store that has every block in use
// refuses a key that would need a new one, and only that key: the others
// are all found, a value of the same length is replaced in place, and room
// made by a removal is used again. An article marked read in a group still
// counts as read there; only the other groups it was posted to do not learn
// of it, and the error output says so once.
TEST_F(Limits, AReadArticleStoreWithEveryBlockInUseRefusesOnlyWhatNeedsANewBlock) {
  const std::string base = file("home/pelk/readart");
  FullStore full = writeFullStore(base, 4000000000u);
  ASSERT_EQ(static_cast<std::uint32_t>(Dbm::MAX_BLOCKS), full.blocks);
  std::printf("[  SAFETY  ] read-article store: %ld entries in %u blocks\n", full.entries,
              full.blocks);
  folders::writeFile(file("db/index/a.group"), le32(1) + le32(10));
  ASSERT_NO_FATAL_FAILURE(writeActive({"a.group"}));
  testing::internal::CaptureStderr();
  Measured m = measured([&] {
    user.loadNewsrc();
    Dbm &d = user.readArticles;
    if (!d.isOpen())
      return 1;
    Datum value;
    for (const std::string &key : full.keys)
      if (!d.fetch(datum(key), value) || value.size != 4)
        return 2;
    const std::string more = "one.more@news.example.org";
    if (d.store(datum(more), datum(le32(4000000000u))) != 0)
      return 3; // its block is full and no block is left
    if (d.store(datum(full.keys[5]), datum(le32(4000000001u))) != 1)
      return 4;
    if (d.remove(datum(full.keys[0])) != 1)
      return 5;
    std::string sameBlock = full.keys[0];
    sameBlock.replace(2, 1, "X");
    if (d.store(datum(sameBlock), datum(le32(4000000000u))) != 1)
      return 6;
    // Through the user's reading: the group keeps its own mark.
    UserGroup &g = static_cast<UserGroup &>(user.groups.findByName("a.group"));
    Article a;
    a.number = 3;
    a.crossPosted = 1;
    a.expires = 4000000000u;
    a.messageId = copyText(more.c_str());
    g.mark(a, 1);
    g.mark(a, 0);
    g.mark(a, 1); // a second refusal, which is not reported again
    if (!g.read(3) || d.fetch(datum(more), value))
      return 7;
    // Closed and opened again, it holds what it held.
    user.readArticles.close();
    if (!d.open(base.c_str()) || !d.fetch(datum(sameBlock), value) ||
        d.fetch(datum(full.keys[0]), value) || !d.fetch(datum(full.keys.back()), value))
      return 8;
    d.close();
    return 0;
  });
  EXPECT_EQ(0, m.status);
  EXPECT_EQ("The read-article store is full or cannot be written: <" +
                std::string("one.more@news.example.org") +
                "> and the cross-posted articles read after it count as read only in the "
                "group they were read in\n",
            testing::internal::GetCapturedStderr());
  reportMemory("a read-article store of 32,767 full blocks", m);
}

// The importer with the same inputs: a 50 MB letter and an article whose
// Subject and References lines are 100,000 characters long. The letter
// reaches the inbox whole; the index keeps the article's texts cut below
// the readers' line limit, and Pelk's reader finds the record.
using ImportLimits = safety::ImportSafety;

TEST_F(ImportLimits, AFiftyMegabyteLetterAndLongHeaderLinesAreImported) {
  ASSERT_EQ(0, mkdir(tmp.c_str(), 0777));
  std::string body;
  std::string line(76, 'Q');
  line += '\n';
  while (body.size() < static_cast<std::size_t>(BIG_MESSAGE_BYTES))
    body += line;
  std::string refs;
  while (refs.size() < LONG_HEADER)
    refs += "<" + std::to_string(refs.size()) + "@long.example> ";
  std::string letter = makeArticle("big@x", "", "Attachment", "Big <big@x>", body);
  writePacket(first, {{"M", "Email", "mn", {letter}},
                      {"A",
                       "comp.long",
                       "un",
                       {makeArticle("long@x", "comp.long", std::string(LONG_HEADER, 's'),
                                    "Long <long@x>", "Body.\n", "References: " + refs + "\n")}}});
  const std::size_t letterSize = letter.size();
  std::string().swap(body);
  std::string().swap(letter);
  // The program's peak, as the system counts it, starts from this process's
  // own when it is started: bring that down to what this process holds now.
  if (FILE *clear = std::fopen("/proc/self/clear_refs", "w")) {
    std::fputs("5", clear);
    std::fclose(clear);
  }
  const long ownKb = statusKb("VmRSS");
  long peakKb = 0;
  ASSERT_EQ(0, import(first, false, &peakKb)) << errors();
  {
    std::vector<std::string> inbox = folders::texts(folders::readFile(file("home/mail/INBOX")));
    ASSERT_EQ(1u, inbox.size());
    EXPECT_EQ(letterSize + std::string("X-Status: N\n").size(), inbox[0].size());
  }
  safety::NewsView view = safety::viewOf(db);
  EXPECT_EQ(std::vector<std::string>{"1 long@x"}, view.groups["comp.long"]) << view;
  // The subject as the header parser keeps it (127 characters); the
  // reader skips what follows 4,095 bytes of the References line.
  const std::string index = folders::readFile(file("db/index/comp.long"));
  EXPECT_NE(std::string::npos, index.find(" " + std::string(127, 's') + "\n"));
  std::printf("[  SAFETY  ] pelk-import of a 50 MB letter: peak resident set %ld kB (the test "
              "itself held %ld kB)\n",
              peakKb, ownKb);
  ::testing::Test::RecordProperty("importPeakKb", static_cast<int>(peakKb));
}

} // namespace
