// Mail folders at the size of a large archive: scanning every message's
// header into the list, and the rewrite that closes the folder after one
// status letter changed.
#include "classlib/array.h"
#include "core/misc.h"
#include "mail/folder.h"
#include "newsdb/article.h"
#include "state/newsuser.h"
#include "support/folders.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>

namespace {

// A letter whose From and Subject came as RFC 2047 encoded words.
std::string encodedLetter(int n, const char *status) {
  std::string text = folders::letter(n, status, 2048);
  const std::string id = std::to_string(n);
  auto replaceLine = [&text](const std::string &start, const std::string &line) {
    const std::size_t at = text.find(start);
    text.replace(at, text.find('\n', at) - at, line);
  };
  replaceLine("From: ", "From: =?ISO-8859-1?Q?Sender_N=FCmmer_" + id + "?= <sender" + id + "@example.org>");
  replaceLine("Subject: ", "Subject: =?UTF-8?Q?Re=3A_St=C3=A4tus_r=C3=A9port_" + id + "?=");
  return text;
}

// One folder of n letters with 2 KB bodies, written once per size, with
// ASCII headers or encoded ones.
struct BenchFolder {
  BenchFolder(int n, bool encoded) {
    replaceText(user.mailDir, dir.path().c_str());
    std::FILE *f = std::fopen(dir.file("archive").c_str(), "wb");
    const char *statuses[] = {"R", "", "O", "A", "R", "D"};
    for (int i = 0; i < n; ++i) {
      std::string text = folders::record(encoded ? encodedLetter(i, statuses[i % 6])
                                                 : folders::letter(i, statuses[i % 6], 2048));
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

void scanFolderBench(benchmark::State &state, bool encoded) {
  BenchFolder &bf = folderOf(static_cast<int>(state.range(0)), encoded);
  for (auto _ : state) {
    Folder folder(user.mailDir, "archive");
    curFolder = &folder;
    Array messages(32, 0, 0);
    scanFolder(messages);
    benchmark::DoNotOptimize(messages.count());
  }
  (void)bf;
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_ScanFolder(benchmark::State &state) { scanFolderBench(state, false); }
BENCHMARK(BM_ScanFolder)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// The same folder with From and Subject as encoded words, decoded by the
// scan: within 1.3 times the ASCII scan.
void BM_ScanFolderEncoded(benchmark::State &state) { scanFolderBench(state, true); }
BENCHMARK(BM_ScanFolderEncoded)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// Opening the folder, marking the middle message deleted (or undeleting it
// again, so every run changes one letter) and closing it with the rewrite.
void BM_ScanAndRewriteFolder(benchmark::State &state) {
  BenchFolder &bf = folderOf(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    Folder folder(user.mailDir, "archive");
    curFolder = &folder;
    Array messages(32, 0, 0);
    scanFolder(messages);
    Article &middle = *static_cast<Message &>(messages[messages.count() / 2]).article;
    middle.status = middle.status == 'D' ? ' ' : 'D';
    curFolderChanged = 1;
    if (!rewriteFolder(folder, messages, 0))
      state.SkipWithError("rewrite failed");
  }
  (void)bf;
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ScanAndRewriteFolder)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace
