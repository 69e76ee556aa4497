// Opening a group from the group list: read and thread the index, ask the
// read marks, build the list array, draw the article list's first page and
// leave it at once (Esc), then free it all; for groups of 10,000 and 100,000
// realistic synthetic articles, 60% of them read.
#include "newsgen.h"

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
class EscTerminal : public Terminal {
public:
  void probe(int &width, int &height, int &monochrome) override {
    width = 80;
    height = 25;
    monochrome = 0;
  }
  int start(std::string &) override { return 1; }
  void present(const Cell *cells, int width, int height, int, int, int) override {
    frame.assign(cells, cells + width * height);
    presents++;
  }
  int readKey(int timeoutMs) override {
    return timeoutMs < 0 ? static_cast<int>(KB_ESC) : static_cast<int>(TERMINAL_NO_KEY);
  }
  void beep() override {}
  void suspend() override {}
  void resume() override {}
  void stop() override {}

  std::vector<Cell> frame;
  long presents = 0;
};

EscTerminal terminal;

// One database for the run, one group per size.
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

void openGroup(benchmark::State &state, int all) {
  consoleAttach(&terminal);
  rootWindow.setup();
  const int n = static_cast<int>(state.range(0));
  UserGroup g(benchDb().group(n));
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

// Enter: every article is listed.
void BM_OpenGroupAll(benchmark::State &state) { openGroup(state, 1); }
BENCHMARK(BM_OpenGroupAll)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace
