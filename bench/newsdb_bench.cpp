// Reading and threading group index files of realistic synthetic groups.
#include "newsgen.h"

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

// One database for the whole run, with one group per size.
class BenchDb {
public:
  BenchDb() { news.loadFrom(db.root.c_str()); }

  const Group &group(int n) {
    auto found = groups.find(n);
    if (found != groups.end())
      return *found->second;
    std::string indexName = "g" + std::to_string(n);
    newsgen::GroupGenerator gen;
    newsdb::IndexWriter w(1, static_cast<std::uint32_t>(n));
    std::int32_t offset = 0;
    for (const newsdb::Post &p : gen.group(n)) {
      w.record(p.number, offset, p.expires, p.crossPosted, p.subject, p.author, p.messageId,
               p.references);
      offset += 600;
    }
    w.writeTo(db.indexPath(indexName));
    auto g = std::make_unique<Group>("bench.group", indexName.c_str(), 14, 0);
    const Group &ref = *g;
    groups.emplace(n, std::move(g));
    return ref;
  }

private:
  newsdb::TempNewsDb db;
  std::map<int, std::unique_ptr<Group>> groups;
};

BenchDb &benchDb() {
  static BenchDb db;
  return db;
}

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
