// Reading and threading group index files of realistic synthetic groups.
#include "bench_support.h"

#include "newsdb/artindex.h"
#include "newsdb/group.h"
#include "newsdb/news.h"
#include "newsdb/thread.h"
#include "support/newsdb_writer.h"

#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <string>

namespace {

using bench::benchDb;

void BM_ReadIndex(benchmark::State &state) {
  const Group &g = benchDb().group(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    ArticleIndex index(g);
    if (!index.open()) {
      state.SkipWithError("cannot open the index");
      return;
    }
    int count = 0;
    while (Article *a = index.read(ArticleIndex::withReferences)) {
      count++;
      delete a;
    }
    index.close();
    benchmark::DoNotOptimize(count);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ReadIndex)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// What opening a group costs: read every record, thread them, and free it all.
void BM_ReadAndThread(benchmark::State &state) {
  const Group &g = benchDb().group(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    Threads threads;
    threads.createByReferences(g);
    benchmark::DoNotOptimize(threads.articleCount);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ReadAndThread)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace
