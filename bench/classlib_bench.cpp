// Keyed containers at the size of a large group: Message-IDs that all share
// their first four characters fall into one bucket of MapT.
#include "classlib/keystr.h"
#include "classlib/mapt.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

static std::vector<KeyString> messageIds(int n) {
  std::vector<KeyString> ids;
  ids.reserve(n);
  char buf[64];
  for (int i = 0; i < n; i++) {
    std::snprintf(buf, sizeof buf, "<1994Oct%d.%d@news.example.org>", i % 31, i);
    ids.emplace_back(buf);
  }
  return ids;
}

static void BM_MapInsertFind(benchmark::State &state) {
  std::vector<KeyString> ids = messageIds(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    MapT<KeyString, int> byId(97);
    int n = 0;
    for (const KeyString &id : ids)
      byId.add(id, n++);
    long sum = 0;
    for (const KeyString &id : ids) {
      int v = 0;
      byId.find(id, v);
      sum += v;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_MapInsertFind)->Arg(1000)->Arg(100000);
