// pelk-sync fetching and filing a group of 10,000 articles of 2 KB from INN
// on loopback into an empty database: the whole program, one run an
// iteration. Skipped when INN is not running (`make bench-sync` starts it).
#include <benchmark/benchmark.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "net/nntp.h"
#include "support/nntp_server.h"

namespace {

// Sets the size of the fed group, the fetch-max limit in the config and the article count in the
// throughput figures, so these stay in step.
const int ARTICLES = 10000;

// The group, fed once per machine (INN keeps it between runs).
std::string benchGroup() {
  // Filled only on success; after a failure it stays empty and the next call tries again.
  static std::string group;
  if (!group.empty())
    return group;
  std::string name = "pelk.bench.fetch10k";
  NntpSettings s;
  s.host = "127.0.0.1";
  s.tls = NntpSettings::TLS_NO;
  NntpClient c;
  GroupInfo info;
  if (!c.connect(s))
    return "";
  int r = c.group(name, info);
  c.quit();
  if (r != 1) {
    std::system(("/usr/lib/news/bin/ctlinnd -s newgroup " + name + " >/dev/null 2>&1").c_str());
    // Drops whatever the failed query left, so that the shortfall below is worked out from a fresh
    // count.
    info = GroupInfo();
  }
  // Only the shortfall is fed: with 9,400 articles present, 600 more go in. Testing the count
  // first also keeps the cast to int in range.
  if (info.count < uint64_t(ARTICLES) &&
      nntptest::feed(name, ARTICLES - int(info.count), 2048, "bench").empty())
    return "";
  group = name;
  return group;
}

void BM_SyncFetch(benchmark::State &state) {
  if (!nntptest::innRunning()) {
    state.SkipWithError("INN is not running on 127.0.0.1:119");
    return;
  }
  std::string group = benchGroup();
  if (group.empty()) {
    state.SkipWithError("cannot fill the benchmark group");
    return;
  }
  char pattern[] = "/tmp/pelk-sync-bench-XXXXXX";
  std::string dir = mkdtemp(pattern);
  for (auto _ : state) {
    // Untimed setup: database and home are rebuilt, so that no run finds articles the previous one
    // stored.
    state.PauseTiming();
    std::filesystem::remove_all(dir + "/db");
    std::filesystem::remove_all(dir + "/home");
    std::filesystem::create_directories(dir + "/home/pelk");
    std::filesystem::create_directories(dir + "/db");
    if (FILE *f = std::fopen((dir + "/home/pelk/config").c_str(), "w")) {
      std::fprintf(f, "nntp-server 127.0.0.1\nnntp-tls no\nfetch-max %d\nfetch-groups %s\n",
                   ARTICLES, group.c_str());
      std::fclose(f);
    }
    if (FILE *f = std::fopen((dir + "/home/pelk/newsrc").c_str(), "w")) {
      std::fprintf(f, "%s:\n", group.c_str());
      std::fclose(f);
    }
    // The shell sets HOME and PELK for the child alone. PELK_SYNC_BINARY must be a string literal,
    // as it is joined to its neighbours; with output discarded, the exit status is what reports
    // failure.
    std::string cmd = "HOME=" + dir + "/home PELK=" + dir + "/db " PELK_SYNC_BINARY
                      " --fetch-only >/dev/null 2>&1";
    state.ResumeTiming();
    int rc = std::system(cmd.c_str());
    if (rc != 0) {
      state.SkipWithError("pelk-sync failed");
      // Leaves the loop rather than the function, so that the temporary directory is still
      // removed.
      break;
    }
  }
  std::filesystem::remove_all(dir);
  state.SetItemsProcessed(state.iterations() * ARTICLES);
  state.counters["articles/s"] =
      benchmark::Counter(double(ARTICLES), benchmark::Counter::kIsIterationInvariantRate);
}
// Wall time is used because the work happens in a child process, outside this one's CPU time.
BENCHMARK(BM_SyncFetch)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace
