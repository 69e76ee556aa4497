// Opening a group from the group list: read and thread the index, ask the
// read marks, build the list array, draw the article list's first page and
// leave it at once (Esc), then free it all; for groups of 10,000 and 100,000
// realistic synthetic articles, 60% of them read.
#include "bench_support.h"

#include "classlib/list.h"
#include "news/grppick.h"
#include "newsdb/group.h"
#include "newsdb/news.h"
#include "platform/conio.h"
#include "platform/keys.h"
#include "platform/terminal.h"
#include "state/usrgroup.h"
#include "support/newsdb_writer.h"
#include "ui/window.h"

#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// A terminal that keeps each frame it is shown, as the test terminal does,
// and answers every key with Esc.
class EscTerminal : public bench::EscTerminal {
public:
  void present(const Cell *cells, int width, int height, int, int, int) override {
    frame.assign(cells, cells + width * height);
    presents++;
  }

  std::vector<Cell> frame;
  long presents = 0;
};

EscTerminal terminal;

using bench::benchDb;

void openGroup(benchmark::State &state, int all, bool accents = false) {
  consoleAttach(&terminal);
  rootWindow.setup();
  const int n = static_cast<int>(state.range(0));
  UserGroup g(benchDb().group(n, accents));
  g.markRange(1, static_cast<std::uint64_t>(n) * 6 / 10);
  g.countUnread();
  List groups;
  groups.add(*new UserGroupRef(g));
  GroupPickBox box(groups);
  box.show();
  box.first();
  for (auto _ : state)
    box.readGroup(all);
  box.hide();
  state.counters["unread"] = g.unreadCount;
  state.SetItemsProcessed(state.iterations() * state.range(0));
  consoleAttach(nullptr);
}

// Space: only the unread articles are listed.
void BM_OpenGroupUnread(benchmark::State &state) { openGroup(state, 0); }
BENCHMARK(BM_OpenGroupUnread)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// The same group with subjects and authors that came as encoded words and
// were stored decoded (UTF-8 beyond ASCII): within 1.2 times the ASCII run.
void BM_OpenGroupUnreadEncoded(benchmark::State &state) { openGroup(state, 0, true); }
BENCHMARK(BM_OpenGroupUnreadEncoded)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// Enter: every article is listed.
void BM_OpenGroupAll(benchmark::State &state) { openGroup(state, 1); }
BENCHMARK(BM_OpenGroupAll)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace
