// Mail folders at the size of a large archive: scanning every message's
// header into the list (without the folder's summary, and through it), the
// rewrite that closes the folder after one message was deleted, the letters
// written in place after every message was read, and the start of a run
// with a large inbox.
#include "bench_support.h"

#include "classlib/array.h"
#include "core/misc.h"
#include "core/pelk.h"
#include "mail/folder.h"
#include "mail/summary.h"
#include "newsdb/article.h"
#include "platform/conio.h"
#include "state/newsuser.h"
#include "support/folders.h"
#include "support/newsdb_writer.h"
#include "ui/window.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

// A letter whose From and Subject came as RFC 2047 encoded words.
std::string encodedLetter(int n, const char *status) {
  std::string text = folders::letter(n, status, 2048);
  const std::string id = std::to_string(n);
  auto replaceLine = [&text](const std::string &start, const std::string &line) {
    const std::size_t at = text.find(start);
    text.replace(at, text.find('\n', at) - at, line);
  };
  replaceLine("From: ",
              "From: =?ISO-8859-1?Q?Sender_N=FCmmer_" + id + "?= <sender" + id + "@example.org>");
  replaceLine("Subject: ", "Subject: =?UTF-8?Q?Re=3A_St=C3=A4tus_r=C3=A9port_" + id + "?=");
  return text;
}

// One folder of n letters with 2 KB bodies, written once per size, with
// ASCII headers or encoded ones, or as an inbox: every letter new.
struct BenchFolder {
  BenchFolder(int n, bool encoded, bool inbox = false) {
    replaceText(user.mailDir, dir.path().c_str());
    std::FILE *f = std::fopen(dir.file(inbox ? "INBOX" : "archive").c_str(), "wb");
    const char *statuses[] = {"R", "", "O", "A", "R", "D"};
    for (int i = 0; i < n; ++i) {
      const char *status = inbox ? "N" : statuses[i % 6];
      std::string text =
          folders::record(encoded ? encodedLetter(i, status) : folders::letter(i, status, 2048));
      std::fwrite(text.data(), 1, text.size(), f);
    }
    std::fclose(f);
  }
  folders::ScratchDir dir;
};

BenchFolder &folderOf(int n, bool encoded = false) {
  static std::map<int, std::unique_ptr<BenchFolder>> made;
  std::unique_ptr<BenchFolder> &f = made[encoded ? -n : n];
  if (!f)
    f.reset(new BenchFolder(n, encoded));
  replaceText(user.mailDir, f->dir.path().c_str());
  return *f;
}

BenchFolder &inboxOf(int n) {
  static std::map<int, std::unique_ptr<BenchFolder>> made;
  std::unique_ptr<BenchFolder> &f = made[n];
  if (!f)
    f.reset(new BenchFolder(n, false, true));
  replaceText(user.mailDir, f->dir.path().c_str());
  return *f;
}

// Opening the folder as the user does: without a summary (each run removes
// it first, and the scan writes it anew), or with the one the run before
// left.
void scanFolderBench(benchmark::State &state, bool encoded, bool cached = false) {
  BenchFolder &bf = folderOf(static_cast<int>(state.range(0)), encoded);
  const std::string summary = summaryPath(bf.dir.file("archive"));
  auto open = [] {
    Folder folder(user.mailDir, "archive");
    curFolder = &folder;
    Array messages(32, 0, 0);
    scanFolder(messages);
    curFolder = nullptr;
    return messages.count();
  };
  if (cached)
    open(); // leaves the summary
  for (auto _ : state) {
    if (!cached)
      unlink(summary.c_str());
    benchmark::DoNotOptimize(open());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_ScanFolder(benchmark::State &state) { scanFolderBench(state, false); }
BENCHMARK(BM_ScanFolder)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// The same folder with From and Subject as encoded words, decoded by the
// scan: within 1.3 times the ASCII scan.
void BM_ScanFolderEncoded(benchmark::State &state) { scanFolderBench(state, true); }
BENCHMARK(BM_ScanFolderEncoded)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// Through the summary: at most 0.1 s for 100,000 messages, and at most 12
// times the 10,000.
void BM_ScanFolderCached(benchmark::State &state) { scanFolderBench(state, false, true); }
BENCHMARK(BM_ScanFolderCached)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
void BM_ScanFolderEncodedCached(benchmark::State &state) { scanFolderBench(state, true, true); }
BENCHMARK(BM_ScanFolderEncodedCached)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// Leaving an inbox after reading every message: half of them read (R), the
// other half still new, written as O. Every run changes every letter (the
// runs alternate between two such sets), so each one writes all of them in
// place: at most 0.2 s for 100,000.
void BM_LeaveFolderAfterReadingAll(benchmark::State &state) {
  inboxOf(static_cast<int>(state.range(0)));
  Folder folder(user.mailDir, "INBOX");
  curFolder = &folder;
  Array messages(32, 0, 0);
  scanFolder(messages);
  bool odd = false;
  for (auto _ : state) {
    state.PauseTiming();
    for (int i = 0; i < messages.count(); ++i)
      static_cast<Message &>(messages[i]).article->status = (i % 2 == 0) == odd ? 'R' : 'N';
    odd = !odd;
    state.ResumeTiming();
    if (!rewriteFolder(folder, messages, 0))
      state.SkipWithError("rewrite failed");
  }
  curFolder = nullptr;
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_LeaveFolderAfterReadingAll)->Arg(100000)->Unit(benchmark::kMillisecond);

// What a news start does before its first screen, in process: the active
// file of 500 groups, newsrc and the read-article store, the banner with
// the new-mail notice. Without an inbox (0) and with one of 100,000
// messages, none new, whose summary an earlier run left: within 1.2 times.
struct StartDb {
  StartDb() {
    for (int i = 0; i < 500; ++i)
      db.active += "bench.group." + std::to_string(i) + " g" + std::to_string(i) + " 14 0\n";
    db.writeActive();
  }
  newsdb::TempNewsDb db;
};

void BM_StartNews(benchmark::State &state) {
  static StartDb start;
  const newsdb::TempNewsDb &db = start.db;
  static folders::ScratchDir noMail;
  static folders::ScratchDir pelkDir;
  const int n = static_cast<int>(state.range(0));
  if (n > 0) {
    inboxOf(n);
    Folder inbox(user.mailDir, "INBOX");
    curFolder = &inbox;
    Array messages(32, 0, 0);
    scanFolder(messages); // every new letter becomes O, and the summary is left
    updateFolder(messages);
    curFolder = nullptr;
  } else {
    replaceText(user.mailDir, noMail.path().c_str());
  }
  replaceText(user.pelkDir, pelkDir.path().c_str());
  bench::NullTerminal terminal;
  consoleAttach(&terminal);
  rootWindow.setup();
  for (auto _ : state) {
    news.loadFrom(db.root.c_str());
    user.loadNewsrc();
    showBanner();
    user.readArticles.close();
    user.groups.clear();
  }
  consoleAttach(nullptr);
}
BENCHMARK(BM_StartNews)->Arg(0)->Arg(100000)->Unit(benchmark::kMillisecond);

// Opening a fresh copy of the folder (made before the clock runs, without
// its summary), marking the middle message deleted and closing it: the
// copy of the folder, since a sixth of its messages have no status line of
// their own yet.
void BM_ScanAndRewriteFolder(benchmark::State &state) {
  BenchFolder &bf = folderOf(static_cast<int>(state.range(0)));
  const std::string opened = bf.dir.file("opened");
  for (auto _ : state) {
    state.PauseTiming();
    std::filesystem::copy_file(bf.dir.file("archive"), opened,
                               std::filesystem::copy_options::overwrite_existing);
    unlink(summaryPath(opened).c_str());
    state.ResumeTiming();
    Folder folder(user.mailDir, "opened");
    curFolder = &folder;
    Array messages(32, 0, 0);
    scanFolder(messages);
    static_cast<Message &>(messages[messages.count() / 2]).article->status = 'D';
    curFolderChanged = 1;
    if (!rewriteFolder(folder, messages, 0))
      state.SkipWithError("rewrite failed");
    curFolder = nullptr;
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ScanAndRewriteFolder)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace
