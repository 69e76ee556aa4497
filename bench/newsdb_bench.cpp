// Reading and threading group index files of realistic synthetic groups.
#include "bench_support.h"

#include "newsdb/artindex.h"
#include "newsdb/group.h"
#include "newsdb/news.h"
#include "newsdb/thread.h"
#include "support/newsdb_writer.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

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

// How threading scales: 100,000 articles against ten times 10,000, timed in
// turns so that both sizes see the same load on the machine (on a shared
// host it drifts from one second to the next, and the sizes above are timed
// seconds apart). "ratio" is the median of the turns' quotients: 10 when a
// large group costs per article exactly what a small one does.
double secondsToThread(const Group &g) {
  auto start = std::chrono::steady_clock::now();
  {
    Threads threads;
    threads.createByReferences(g);
    benchmark::DoNotOptimize(threads.articleCount);
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_ThreadingScale(benchmark::State &state) {
  const Group &small = benchDb().group(10000);
  const Group &large = benchDb().group(100000);
  std::vector<double> ratios;
  for (auto _ : state) {
    double smallTime = 0;
    for (int i = 0; i < 10; i++)
      smallTime += secondsToThread(small);
    ratios.push_back(secondsToThread(large) / (smallTime / 10));
  }
  std::nth_element(ratios.begin(), ratios.begin() + ratios.size() / 2, ratios.end());
  state.counters["ratio"] = ratios[ratios.size() / 2];
}
BENCHMARK(BM_ThreadingScale)->MinTime(3)->Unit(benchmark::kMillisecond);

} // namespace
