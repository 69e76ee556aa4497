// Importing a packet of N articles spread over 50 groups into an empty
// database: unpacked packet directory in, active file, index files and day
// files out.
#if __has_include("mail/readmail.h") && __has_include("newsdb/artindex.h")

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench_support.h"
#include "import/fixtures.h"
#include "import/importer.h"
#include "import/packet.h"

namespace {

const int GROUPS = 50;

// Threads of about eight articles, each reply quoting its parent's id; one
// article in twenty is cross-posted to a second group. padding lines of 64
// bytes lengthen every body.
void makePacket(const std::string &dir, int articles, bool encoded = false, int padding = 0) {
  std::vector<std::vector<std::string>> byGroup(GROUPS);
  for (int i = 0; i < articles; ++i) {
    int group = i % GROUPS;
    int thread = i / (GROUPS * 8);
    std::string name = "bench.group" + std::to_string(group);
    std::string groups = name;
    if (i % 20 == 0)
      groups += ",bench.group" + std::to_string((group + 1) % GROUPS);
    std::string id = "a" + std::to_string(i) + "@bench.example";
    bool first = (i / GROUPS) % 8 == 0;
    std::string subject = (first ? "" : "Re: ") + std::string("Topic ") + std::to_string(thread);
    if (encoded)
      subject = (first ? "" : "Re: ") + std::string("=?UTF-8?Q?T=C3=B6pic_") +
                std::to_string(thread) + "?=";
    std::string refs =
        first ? "" : "References: <a" + std::to_string(i - GROUPS) + "@bench.example>\n";
    std::string author = (encoded ? "=?ISO-8859-1?Q?Aut=F6r_" + std::to_string(i % 97) + "?="
                                  : "Author " + std::to_string(i % 97)) +
                         " <u" + std::to_string(i % 97) + "@bench.example>";
    std::string body = "> quoted line of the parent article\n\nA few lines of text for article " +
                       std::to_string(i) + ",\nwritten to give the day file a realistic size.\n";
    for (int p = 0; p < padding; ++p)
      body += std::string(63, char('a' + p % 26)) + "\n";
    byGroup[group].push_back(makeArticle(id, groups, subject, author, body, refs));
  }
  std::vector<PacketArea> areas;
  for (int g = 0; g < GROUPS; ++g) {
    char prefix[16];
    std::snprintf(prefix, sizeof prefix, "%07d", g + 1);
    areas.push_back(PacketArea{prefix, "bench.group" + std::to_string(g), "un", byGroup[g]});
  }
  writePacket(dir, areas);
}

// The settings of a run over the database in dir, at a fixed time.
ImportSettings settingsFor(const std::string &dir) {
  ImportSettings settings;
  settings.now = 9131u * 86400u;
  settings.tempDir = dir;
  return settings;
}

// An importer of the database and home in dir.
struct BenchImporter : Importer {
  explicit BenchImporter(const std::string &dir)
      : Importer(dir + "/db", dir + "/mail", settingsFor(dir)) {}
};

// Times run(importer) over a fresh database each time; making and removing
// the database is not part of the import. run returns whether the import
// went as it should.
template <class Run> void timeImports(benchmark::State &state, const char *failure, Run run) {
  for (auto _ : state) {
    state.PauseTiming();
    auto db = std::make_unique<TempDir>();
    state.ResumeTiming();
    bool ok;
    {
      BenchImporter importer(db->path());
      ok = run(importer);
    }
    if (!ok) {
      state.SkipWithError(failure);
      break;
    }
    state.PauseTiming();
    db.reset();
    state.ResumeTiming();
  }
}

// How far the resident set of a process grows over one import of the
// packet at dir into a fresh database, in kB: the import runs in a child
// whose peak is reset first. -1 when it cannot be told.
long importGrowthKb(const std::string &dir) {
  int fds[2];
  if (::pipe(fds) != 0)
    return -1;
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    long growth = -1;
    {
      // Gone before _exit, which runs no destructor.
      TempDir db;
      const long base = bench::resetPeakResidentKb();
      BenchImporter importer(db.path());
      if (importer.open() && importer.importPacket(dir) && importer.finish())
        growth = bench::statusKb("VmHWM") - base;
    }
    if (::write(fds[1], &growth, sizeof growth) != static_cast<ssize_t>(sizeof growth))
      ::_exit(2);
    ::_exit(0);
  }
  ::close(fds[1]);
  long growth = -1;
  if (pid < 0 || ::read(fds[0], &growth, sizeof growth) != static_cast<ssize_t>(sizeof growth))
    growth = -1;
  ::close(fds[0]);
  int status;
  if (pid > 0)
    ::waitpid(pid, &status, 0);
  return growth;
}

// The import of N articles, padding lines longer each (see makePacket),
// and beside its time how much the resident set grew over it (counter
// peak_MB, flat in the packet's size) and the packet's size (packet_MB).
void importPacket(benchmark::State &state, bool encoded, int padding = 0) {
  int articles = int(state.range(0));
  TempDir packetDir;
  makePacket(packetDir.path() + "/pkt", articles, encoded, padding);
  state.counters["peak_MB"] = double(importGrowthKb(packetDir.path() + "/pkt")) / 1024;
  uintmax_t bytes = 0;
  for (const auto &e : std::filesystem::directory_iterator(packetDir.path() + "/pkt"))
    bytes += e.file_size();
  state.counters["packet_MB"] = double(bytes) / (1 << 20);
  timeImports(state, "import failed", [&](Importer &importer) {
    bool ok =
        importer.open() && importer.importPacket(packetDir.path() + "/pkt") && importer.finish();
    benchmark::DoNotOptimize(importer.summary().articles);
    return ok;
  });
  state.SetItemsProcessed(state.iterations() * articles);
}

void BM_ImportPacket(benchmark::State &state) { importPacket(state, false); }

// A packet of 400 MB: 200,000 articles of about 2 kB. What counts is
// peak_MB, the growth of the resident set over the import, which stays
// flat in the packet's size (at most 32 MB).
void BM_ImportLargePacket(benchmark::State &state) { importPacket(state, false, 28); }

// `cp -r` of the same packet directory, for the import to be measured
// against in the same run: the import takes at most 4 times as long.
void BM_CopyPacket(benchmark::State &state) {
  int articles = int(state.range(0));
  TempDir packetDir;
  const std::string from = packetDir.path() + "/pkt";
  makePacket(from, articles);
  for (auto _ : state) {
    state.PauseTiming();
    auto to = std::make_unique<TempDir>();
    const std::string copy = to->path() + "/copy";
    state.ResumeTiming();
    pid_t pid = ::fork();
    if (pid == 0) {
      ::execlp("cp", "cp", "-r", from.c_str(), copy.c_str(), static_cast<char *>(nullptr));
      ::_exit(127);
    }
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0) {
      state.SkipWithError("cp -r failed");
      break;
    }
    state.PauseTiming();
    to.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * articles);
}

// The same packet with subjects and authors as encoded words, decoded as
// they are filed: within 1.2 times the plain import.
void BM_ImportPacketEncoded(benchmark::State &state) { importPacket(state, true); }

// A packet of 50,000 files whose AREAS names N message files that are not
// there: each lookup must not read the directory again.
void BM_ImportMissingAreas(benchmark::State &state) {
  int missing = int(state.range(0));
  TempDir packetDir;
  std::string dir = packetDir.path() + "/pkt";
  ::mkdir(dir.c_str(), 0777);
  for (int i = 0; i < 50000; ++i)
    writeTextFile(dir + "/F" + std::to_string(i) + ".IDX", "");
  std::string areas;
  for (int i = 0; i < missing; ++i)
    areas += "M" + std::to_string(i) + "\tbench.missing" + std::to_string(i) + "\tun\n";
  writeTextFile(dir + "/AREAS", areas);
  timeImports(state, "the packet should fail, each of its areas missing",
              [&](Importer &importer) {
                // One line for each missing file goes to the error output: not here.
                std::fflush(stderr);
                int saved = ::dup(2), null = ::open("/dev/null", O_WRONLY);
                ::dup2(null, 2);
                bool failed = importer.open() && !importer.importPacket(dir);
                std::fflush(stderr);
                ::dup2(saved, 2);
                ::close(saved);
                ::close(null);
                return failed;
              });
  state.SetItemsProcessed(state.iterations() * missing);
}

// N groups that a server lists made active (pelk-sync's LIST ACTIVE), then
// the next run's open and finish over the active file that holds them.
void BM_AddGroupsThenReopen(benchmark::State &state) {
  int groups = int(state.range(0));
  std::vector<std::string> names;
  for (int i = 0; i < groups; ++i)
    names.push_back("bench.server.group" + std::to_string(i));
  for (auto _ : state) {
    state.PauseTiming();
    auto db = std::make_unique<TempDir>();
    state.ResumeTiming();
    bool ok;
    {
      BenchImporter importer(db->path());
      ok = importer.open();
      for (const std::string &n : names)
        ok = ok && importer.addGroup(n);
      ok = ok && importer.finish();
    }
    { // once the first has let the lock go
      BenchImporter again(db->path());
      ok = ok && again.open() && again.finish();
    }
    if (!ok) {
      state.SkipWithError("adding the groups failed");
      break;
    }
    state.PauseTiming();
    db.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * groups);
}

} // namespace

BENCHMARK(BM_AddGroupsThenReopen)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImportPacket)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopyPacket)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ImportLargePacket)
    ->Arg(200000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_ImportPacketEncoded)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImportMissingAreas)->Arg(5000)->Unit(benchmark::kMillisecond);

#endif
