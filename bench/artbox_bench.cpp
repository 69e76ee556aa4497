// The article pager on long messages: paging down from the first page to the
// end line, and the walk back up, which reads only what each page needs
// through the line index. A page costs the same wherever it lies, so the
// time per page should not grow with the message.
#include "news/artbox.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "bench_support.h"
#include "mail/folder.h"
#include "platform/conio.h"
#include "platform/terminal.h"
#include "ui/window.h"

namespace {

using bench::NullTerminal;

NullTerminal nullTerminal;

// A mail message of n body lines: some quoted, some with tabs, every tenth
// one 200 characters long (three rows).
std::FILE *messageFile(long n, long &length) {
  std::FILE *f = std::tmpfile();
  std::string text = "From: someone@example.org\nSubject: a long message\n"
                     "Newsgroups: comp.lang.c\nReferences: <1@x> <2@x>\n\n";
  for (long i = 0; i < n; i++) {
    if (i % 10 == 9)
      text += std::string(200, static_cast<char>('a' + i % 26)) + "\n";
    else if (i % 4 == 1)
      text += "> quoted line " + std::to_string(i) + "\tafter a tab\n";
    else
      text += "body line " + std::to_string(i) + " of the message, with a few words\n";
  }
  std::fwrite(text.data(), 1, text.size(), f);
  length = static_cast<long>(text.size());
  return f;
}

// The null screen set up for the pager; left when the pager is gone.
struct NullScreen {
  NullScreen() {
    consoleAttach(&nullTerminal);
    rootWindow.setup();
    curGroup = nullptr;
    curArticle = nullptr;
  }
  ~NullScreen() { consoleAttach(nullptr); }
};

// A full-screen pager shown on a message of n body lines; closed and
// hidden at the end.
struct MessagePager {
  explicit MessagePager(long n) {
    box.show();
    long length = 0;
    std::FILE *f = messageFile(n, length);
    box.open(f, 0, length, 0);
  }
  ~MessagePager() {
    box.close();
    box.hide();
  }

  NullScreen screen; // made before the pager, left after it
  ArticleBox box{rootWindow, 0, 0, 80, 25};
};

void BM_PageDownToTheEnd(benchmark::State &state) {
  MessagePager pager(state.range(0));
  ArticleBox &box = pager.box;
  long pages = 0;
  for (auto _ : state) {
    box.first();
    pages++;
    while (!box.atEnd) {
      box.pageDown();
      pages++;
    }
  }
  state.counters["pages"] =
      benchmark::Counter(static_cast<double>(pages), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PageDownToTheEnd)->Arg(1000)->Arg(100000);

void BM_PageUpFromTheEnd(benchmark::State &state) {
  MessagePager pager(state.range(0));
  ArticleBox &box = pager.box;
  box.first();
  while (!box.atEnd)
    box.pageDown();
  const int last = box.topLine;
  long pages = 0;
  for (auto _ : state) {
    box.topLine = last;
    box.showPage();
    pages++;
    while (box.topLine > 0) {
      box.pageUp();
      pages++;
    }
  }
  state.counters["pages"] =
      benchmark::Counter(static_cast<double>(pages), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PageUpFromTheEnd)->Arg(1000)->Arg(100000);

} // namespace
