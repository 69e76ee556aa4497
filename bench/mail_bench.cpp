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

// One folder of n letters with 2 KB bodies, written once per size.
struct BenchFolder {
  explicit BenchFolder(int n) {
    replaceText(user.mailDir, dir.path().c_str());
    std::FILE *f = std::fopen(dir.file("archive").c_str(), "wb");
    const char *statuses[] = {"R", "", "O", "A", "R", "D"};
    for (int i = 0; i < n; ++i) {
      std::string text = folders::record(folders::letter(i, statuses[i % 6], 2048));
      std::fwrite(text.data(), 1, text.size(), f);
    }
    std::fclose(f);
  }
  folders::ScratchDir dir;
};

BenchFolder &folderOf(int n) {
  static std::map<int, std::unique_ptr<BenchFolder>> made;
  std::unique_ptr<BenchFolder> &f = made[n];
  if (!f)
    f.reset(new BenchFolder(n));
  replaceText(user.mailDir, f->dir.path().c_str());
  return *f;
}

void BM_ScanFolder(benchmark::State &state) {
  BenchFolder &bf = folderOf(static_cast<int>(state.range(0)));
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
BENCHMARK(BM_ScanFolder)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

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
