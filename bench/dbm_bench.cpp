// Speed of the key/value store with Message-ID keys and 4-byte expiry
// values, as the read-article store uses it.
#include "state/dbmiter.h"
#include "state/dbmpp.h"

#include "support/dbmfiles.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

std::vector<std::string> messageIds(size_t n) {
  std::mt19937 rng(42);
  std::vector<std::string> out;
  out.reserve(n);
  char buf[80];
  for (size_t i = 0; i < n; ++i) {
    std::snprintf(buf, sizeof buf, "<%u.%08x@news%u.example.org>", static_cast<unsigned>(i),
                  static_cast<unsigned>(rng()), static_cast<unsigned>(rng() % 50));
    out.push_back(buf);
  }
  return out;
}

Datum D(const std::string &s) { return Datum(s.data(), static_cast<unsigned char>(s.size())); }

void fill(Dbm &db, const std::vector<std::string> &keys) {
  unsigned expiry = 1000000000u;
  for (const std::string &k : keys) {
    db.store(D(k), Datum(&expiry, 4));
    ++expiry;
  }
}

// Storing N keys into a new store, including the close that writes the
// cached blocks and the ".dir" file.
void BM_DbmStore(benchmark::State &state) {
  std::vector<std::string> keys = messageIds(static_cast<size_t>(state.range(0)));
  dbmfiles::TempDir tmp;
  std::string base = tmp.file("readart");
  for (auto _ : state) {
    Dbm db;
    db.create(base.c_str());
    fill(db, keys);
    db.close();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_DbmStore)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// Fetching every key of a store of N keys, in random order.
void BM_DbmFetch(benchmark::State &state) {
  std::vector<std::string> keys = messageIds(static_cast<size_t>(state.range(0)));
  dbmfiles::TempDir tmp;
  std::string base = tmp.file("readart");
  Dbm db;
  db.create(base.c_str());
  fill(db, keys);
  db.close();
  db.open(base.c_str());
  std::shuffle(keys.begin(), keys.end(), std::mt19937(7));
  for (auto _ : state) {
    int found = 0;
    for (const std::string &k : keys) {
      Datum v;
      found += db.fetch(D(k), v);
    }
    benchmark::DoNotOptimize(found);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_DbmFetch)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// Fetching the first M keys (second argument), in random order, from a
// store of N keys (first argument): the cost of a fetch itself, apart from
// how the store's size moves its blocks and tree out of the processor caches.
void BM_DbmFetchFromStore(benchmark::State &state) {
  std::vector<std::string> keys = messageIds(static_cast<size_t>(state.range(0)));
  dbmfiles::TempDir tmp;
  std::string base = tmp.file("readart");
  Dbm db;
  db.create(base.c_str());
  fill(db, keys);
  db.close();
  db.open(base.c_str());
  std::shuffle(keys.begin(), keys.end(), std::mt19937(7));
  keys.resize(static_cast<size_t>(state.range(1)));
  for (auto _ : state) {
    int found = 0;
    for (const std::string &k : keys) {
      Datum v;
      found += db.fetch(D(k), v);
    }
    benchmark::DoNotOptimize(found);
  }
  state.SetItemsProcessed(state.iterations() * state.range(1));
}
BENCHMARK(BM_DbmFetchFromStore)
    ->Args({100000, 10000})
    ->Args({100000, 100000})
    ->Unit(benchmark::kMillisecond);

// Walking a store of N keys, as the pruning at the end of a run does.
void BM_DbmIterate(benchmark::State &state) {
  std::vector<std::string> keys = messageIds(static_cast<size_t>(state.range(0)));
  dbmfiles::TempDir tmp;
  std::string base = tmp.file("readart");
  Dbm db;
  db.create(base.c_str());
  fill(db, keys);
  for (auto _ : state) {
    size_t bytes = 0;
    for (DbmIterator it(db); it.more(); ++it)
      bytes += it.current()[0].size;
    benchmark::DoNotOptimize(bytes);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_DbmIterate)->Arg(100000)->Unit(benchmark::kMillisecond);

// Opening and closing a store of N keys: reading the tree and checking the
// free list, then writing the tree back.
void BM_DbmOpenClose(benchmark::State &state) {
  std::vector<std::string> keys = messageIds(static_cast<size_t>(state.range(0)));
  dbmfiles::TempDir tmp;
  std::string base = tmp.file("readart");
  {
    Dbm db;
    db.create(base.c_str());
    fill(db, keys);
    for (size_t i = 0; i < keys.size(); i += 2)
      db.remove(D(keys[i]));
  }
  for (auto _ : state) {
    Dbm db;
    benchmark::DoNotOptimize(db.open(base.c_str()));
  }
}
BENCHMARK(BM_DbmOpenClose)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace
