// The text file viewer on a file of many lines: End, then page up to the
// top, and the page-down walk, which read only what the pages need.
#include "ui/textfbox.h"

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "bench_support.h"
#include "platform/conio.h"
#include "platform/terminal.h"

namespace {

using bench::NullTerminal;

// A file of n numbered lines of about 60 characters, removed at the end.
class LinesFile {
 public:
  // mkstemp fills in the name and opens the file; the stream then owns the descriptor, so fclose
  // closes both. The destructor deletes the file, so the object is declared before the boxes that
  // read it.
  explicit LinesFile(long n) {
    char pattern[] = "/tmp/pelk-bench-XXXXXX";
    int fd = mkstemp(pattern);
    path_ = pattern;
    std::FILE *f = fdopen(fd, "w");
    for (long i = 1; i <= n; i++)
      std::fprintf(f, "%7ld: the quick brown fox jumps over the lazy dog\t%ld\n",
                   i, i * 7);
    std::fclose(f);
  }
  ~LinesFile() { std::remove(path_.c_str()); }
  const char *path() const { return path_.c_str(); }

 private:
  std::string path_;
};

// Shared by the benchmarks below, which attach it and never detach it, so it has to outlive each
// of them.
NullTerminal nullTerminal;

// Writing the file stays outside the timed loop; building the box, opening the file and jumping to
// the end are inside it.
void BM_ViewerEndThenPageUpToTop(benchmark::State &state) {
  consoleAttach(&nullTerminal);
  LinesFile file(state.range(0));
  long pages = 0;
  for (auto _ : state) {
    TextFileBox box(rootWindow, 1, 1, 78, 23);
    box.open(file.path());
    box.show();
    box.last();
    // Ends only at offset 0, so each pageUp has to move the top closer to the start.
    while (box.topOffset > 0) {
      box.pageUp();
      pages++;
    }
    benchmark::DoNotOptimize(box.bytesRead);
  }
  // The sum over all iterations is divided by their number: 12,000 pages in 3 iterations show as
  // 4,000.
  state.counters["pages"] = benchmark::Counter(
      static_cast<double>(pages), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_ViewerEndThenPageUpToTop)->Arg(100000)->Unit(benchmark::kMillisecond);

// The same steps as above without the walk back, so the difference between the two is the cost of
// paging up.
void BM_ViewerOpenAndEnd(benchmark::State &state) {
  consoleAttach(&nullTerminal);
  LinesFile file(state.range(0));
  for (auto _ : state) {
    TextFileBox box(rootWindow, 1, 1, 78, 23);
    box.open(file.path());
    box.show();
    box.last();
    benchmark::DoNotOptimize(box.bytesRead);
  }
}
BENCHMARK(BM_ViewerOpenAndEnd)->Arg(100000)->Unit(benchmark::kMicrosecond);

void BM_ViewerPageDownToEnd(benchmark::State &state) {
  consoleAttach(&nullTerminal);
  LinesFile file(state.range(0));
  for (auto _ : state) {
    TextFileBox box(rootWindow, 1, 1, 78, 23);
    box.open(file.path());
    box.show();
    box.showPage();
    long before;
    // The end is recognised by a pageDown that leaves the top where it was, so one call that moves
    // nothing is timed too.
    do {
      before = box.topOffset;
      box.pageDown();
    } while (box.topOffset != before);
    benchmark::DoNotOptimize(box.bytesRead);
  }
}
BENCHMARK(BM_ViewerPageDownToEnd)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
