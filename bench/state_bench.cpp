// Reading state at the size of a large group and of a large newsrc:
// counting unread articles through the index and the read-article store,
// and loading and saving newsrc.
#include "core/misc.h"
#include "newsdb/news.h"
#include "state/newsuser.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace {

std::string le32(std::uint32_t v) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i)
    s[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
  return s;
}

void writeFile(const std::string &path, const std::string &data) {
  std::FILE *f = std::fopen(path.c_str(), "wb");
  if (f == nullptr || std::fwrite(data.data(), 1, data.size(), f) != data.size())
    std::abort();
  std::fclose(f);
}

std::string messageId(int group, int n) {
  return "<" + std::to_string(n) + "." + std::to_string(group) + "@news.example.org>";
}

// Every fifth article is cross-posted, and keyed by its number alone so
// that the same article appears in every group.
std::string articleId(int group, int n) {
  return n % 5 == 0 ? "<" + std::to_string(n) + ".cross@news.example.org>" : messageId(group, n);
}

// A news database with `groups` groups of `articles` articles each in a
// fresh temporary directory, loaded into news and user. The read-article
// store holds half of the cross-posted articles (read elsewhere).
class Database {
public:
  Database(int groups, int articles) {
    char pattern[] = "/tmp/pelk-bench-XXXXXX";
    if (mkdtemp(pattern) == nullptr)
      std::abort();
    root = pattern;
    std::filesystem::create_directory(root + "/index");
    std::filesystem::create_directory(root + "/news");
    std::filesystem::create_directory(root + "/pelk");
    std::string active;
    for (int g = 0; g < groups; g++) {
      std::string name = "bench.group" + std::to_string(g);
      std::string index = le32(1) + le32(static_cast<std::uint32_t>(articles));
      for (int n = 1; n <= articles; n++) {
        index += le32(static_cast<std::uint32_t>(n)) + le32(0) + le32(2000000000u);
        index += static_cast<char>(n % 5 == 0 ? 1 : 0);
        index += n == 1 ? " A subject line of usual length\n Some Author <someone@example.org>\n"
                        : "0\n0\n";
        index += articleId(g, n).substr(1, articleId(g, n).size() - 2) + "\n\n";
      }
      writeFile(root + "/index/" + name, index);
      active += name + " " + name + " 14 0\n";
    }
    writeFile(root + "/active", active);
    if (!news.loadFrom(root.c_str()))
      std::abort();
    replaceText(user.pelkDir, (root + "/pelk").c_str());
    user.readArticles.create((root + "/pelk/readart").c_str());
    unsigned char expires[4] = {0x00, 0x94, 0x35, 0x77};
    for (int n = 10; n <= articles; n += 10) {
      std::string id = articleId(0, n).substr(1, articleId(0, n).size() - 2);
      user.readArticles.store(Datum(id.data(), static_cast<unsigned char>(id.size())),
                              Datum(expires, 4));
    }
  }
  ~Database() {
    user.readArticles.close();
    user.groups.clear();
    news.activeGroups.clear();
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }

  std::string root;
};

// Half of the articles are read by their own marks (the odd numbers).
std::unique_ptr<UserGroup> groupWithMarks(Group &g, int articles) {
  std::unique_ptr<UserGroup> ug(new UserGroup(g));
  for (int n = 1; n <= articles; n += 2)
    ug->mark(static_cast<unsigned long>(n), 1);
  return ug;
}

// One large group, as the group list counts it at start: the marks from
// newsrc, then the whole index read with a store lookup for every article
// not marked.
void BM_CountUnread(benchmark::State &state) {
  const int articles = static_cast<int>(state.range(0));
  Database db(1, articles);
  Group *g = news.activeGroups.findByName("bench.group0");
  long unread = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::unique_ptr<UserGroup> ug = groupWithMarks(*g, articles);
    state.ResumeTiming();
    unread = ug->countUnread();
  }
  state.counters["unread"] = static_cast<double>(unread);
  state.SetItemsProcessed(state.iterations() * articles);
}
BENCHMARK(BM_CountUnread)->Arg(100000)->Unit(benchmark::kMillisecond);

// Many groups of usual size, 20% of their articles cross-posted.
void BM_CountUnreadGroups(benchmark::State &state) {
  const int groups = static_cast<int>(state.range(0));
  const int articles = 1000;
  Database db(groups, articles);
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<std::unique_ptr<UserGroup>> all;
    for (int i = 0; i < groups; i++)
      all.push_back(groupWithMarks(
          *news.activeGroups.findByName(("bench.group" + std::to_string(i)).c_str()), articles));
    state.ResumeTiming();
    long unread = 0;
    for (auto &ug : all)
      unread += ug->countUnread();
    benchmark::DoNotOptimize(unread);
  }
  state.SetItemsProcessed(state.iterations() * groups * articles);
}
BENCHMARK(BM_CountUnreadGroups)->Arg(500)->Unit(benchmark::kMillisecond);

// newsrc with one group of n articles whose read marks come in short runs
// and single numbers (about 28,600 items for 100,000 articles).
void BM_NewsrcLoadSave(benchmark::State &state) {
  const int articles = static_cast<int>(state.range(0));
  Database db(1, articles);
  std::string line = "bench.group0:";
  char separator = ' ';
  for (int n = 1; n <= articles; n += 7) {
    line += separator + std::to_string(n) + "-" + std::to_string(n + 3);
    separator = ',';
    if (n + 5 <= articles)
      line += "," + std::to_string(n + 5);
  }
  writeFile(db.root + "/pelk/newsrc", line + "\n");
  for (auto _ : state) {
    if (user.groups.load() != 1 || user.groups.save() != 1)
      state.SkipWithError("newsrc load or save failed");
  }
  state.SetItemsProcessed(state.iterations() * articles);
  state.SetBytesProcessed(state.iterations() * static_cast<long>(line.size()) * 2);
}
BENCHMARK(BM_NewsrcLoadSave)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace
