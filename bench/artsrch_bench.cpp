// The article list's slow search: option 3 (the whole text of every
// article) walks a group of n articles of about 2 KB in 14 day files,
// opening each article's day file in turn, for a pattern that no article
// holds (the walk goes to the end) and one only the last article holds.
//
// To compare with grep over the same files, set PELK_BENCH_DAYFILES to a
// directory: the day files are copied there, and
//   grep -c 'no such phrase' DIR/*
// (-ci for the searches that ignore case) reads the same bytes.
#include "bench_support.h"

#include "classlib/array.h"
#include "mail/folder.h"
#include "news/artpick.h"
#include "news/artref.h"
#include "news/artsrch.h"
#include "newsdb/article.h"
#include "newsdb/group.h"
#include "newsdb/news.h"
#include "platform/conio.h"
#include "platform/keys.h"
#include "platform/terminal.h"
#include "state/usrgroup.h"
#include "support/newsdb_writer.h"
#include "ui/window.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using bench::EscTerminal;

EscTerminal terminal;

// A body of about size bytes: lines of words, some of them quoted.
std::string body(std::mt19937 &random, std::size_t size) {
  static const char *const words[] = {
      "the",     "reader",  "offline", "packet", "group",   "thread", "article", "subject",
      "mail",    "folder",  "reply",   "quote",  "message", "index",  "server",  "modem",
      "archive", "compile", "header",  "line",   "expire",  "day",    "search",  "pattern"};
  std::string text;
  std::string line;
  while (text.size() < size) {
    if (line.empty() && random() % 4 == 0)
      line = "> ";
    line += words[random() % (sizeof words / sizeof *words)];
    if (line.size() > 64) {
      text += line + "\n";
      line.clear();
    } else {
      line += ' ';
    }
  }
  return text;
}

// The group's articles, their records and list, made once per size.
struct BenchGroup {
  explicit BenchGroup(int n) : group("bench.group", "bench", 14, 0), user(group), list(n) {
    std::filesystem::create_directories(db.root + "/news");
    news.loadFrom(db.root.c_str());
    newsgen::GroupGenerator gen;
    std::mt19937 random(1994);
    newsdb::DayFileWriter days;
    for (const newsdb::Post &p : gen.group(n)) {
      newsdb::Post post = p;
      post.body = body(random, 1800);
      if (post.number == static_cast<std::uint32_t>(n))
        post.body += "the last one\n";
      auto a = std::make_unique<Article>();
      a->number = post.number;
      a->expires = post.expires;
      a->offset = days.append(post.expires, newsdb::messageText("bench.group", post));
      a->subject = Header(post.subject.c_str());
      a->author = Header(post.author.c_str());
      a->status = ' ';
      records.push_back(std::move(a));
    }
    days.writeTo(db.root + "/news");
    for (auto &a : records)
      list.add(*new ArticleRef(*a));
    if (const char *copy = std::getenv("PELK_BENCH_DAYFILES")) {
      std::filesystem::create_directories(copy);
      for (const auto &entry : std::filesystem::directory_iterator(db.root + "/news"))
        std::filesystem::copy_file(entry.path(),
                                   std::filesystem::path(copy) / entry.path().filename(),
                                   std::filesystem::copy_options::overwrite_existing);
    }
  }

  newsdb::TempNewsDb db;
  Group group;
  UserGroup user;
  std::vector<std::unique_ptr<Article>> records;
  Array list;
};

BenchGroup &benchGroup(int n) {
  static std::map<int, std::unique_ptr<BenchGroup>> groups;
  auto &g = groups[n];
  if (!g)
    g = std::make_unique<BenchGroup>(n);
  return *g;
}

void searchWholeText(benchmark::State &state, const char *pattern, int caseMatters) {
  consoleAttach(&terminal);
  rootWindow.setup();
  const int n = static_cast<int>(state.range(0));
  BenchGroup &g = benchGroup(n);
  curGroup = &g.user;
  ArticlePickBox box(g.list);
  box.show();
  searchOption = 3;
  matchCase = static_cast<char>(caseMatters);
  std::snprintf(searchText, sizeof searchText, "%s", pattern);
  int found = 0;
  for (auto _ : state) {
    box.first();
    // Again: the stored pattern, from the line after the first.
    found = articleListSearch(box, 1, 1);
  }
  box.hide();
  curGroup = nullptr;
  state.counters["found"] = found;
  state.SetItemsProcessed(state.iterations() * state.range(0));
  consoleAttach(nullptr);
}

// No article holds it: every article's text is read to its end. Case
// ignored (the default), and case kept.
void BM_ArticleSearchNoMatch(benchmark::State &state) {
  searchWholeText(state, "no such phrase", 0);
}
BENCHMARK(BM_ArticleSearchNoMatch)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_ArticleSearchNoMatchCaseKept(benchmark::State &state) {
  searchWholeText(state, "no such phrase", 1);
}
BENCHMARK(BM_ArticleSearchNoMatchCaseKept)->Arg(10000)->Unit(benchmark::kMillisecond);

// Only the last article holds it; the pattern goes to the library's
// matcher.
void BM_ArticleSearchLastArticle(benchmark::State &state) {
  searchWholeText(state, "the LAST one$", 0);
}
BENCHMARK(BM_ArticleSearchLastArticle)->Arg(10000)->Unit(benchmark::kMillisecond);

} // namespace
