// The article pager on long messages: paging down from the first page to the
// end line, and the walk back up, which reads only what each page needs
// through the line index. A page costs the same wherever it lies, so the
// time per page should not grow with the message.
#include "news/artbox.h"

#include <benchmark/benchmark.h>

#include <sys/stat.h>
#include <unistd.h>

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

// From the first page to the end line, page by page, once an iteration.
void pageToTheEnd(benchmark::State &state, ArticleBox &box) {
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

void BM_PageDownToTheEnd(benchmark::State &state) {
  MessagePager pager(state.range(0));
  pageToTheEnd(state, pager.box);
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

// A MIME message of a short text and an attachment of about megabytes MB
// in base64, written once to a file of its own; its path.
// Removed at the end of the run.
struct ScratchFile {
  ~ScratchFile() {
    if (!path.empty())
      std::remove(path.c_str());
  }
  std::string path;
};

const std::string &attachmentMessage(long megabytes) {
  static ScratchFile file;
  static long made = 0;
  std::string &path = file.path;
  if (made == megabytes)
    return path;
  path = "/tmp/pelk-bench-attachment-" + std::to_string(getpid());
  std::FILE *f = std::fopen(path.c_str(), "wb");
  std::string head = "From: someone@example.org\nSubject: the photos\nMIME-Version: 1.0\n"
                     "Content-Type: multipart/mixed; boundary=\"b\"\n\n--b\n"
                     "Content-Type: text/plain; charset=utf-8\n\nThe photos of the trip.\n--b\n"
                     "Content-Type: application/zip; name=\"photos.zip\"\n"
                     "Content-Transfer-Encoding: base64\n\n";
  std::fwrite(head.data(), 1, head.size(), f);
  std::string line;
  for (int i = 0; i < 76; i++)
    line += "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"[(i * 7) % 64];
  line += "\n";
  for (long written = 0; written < megabytes * 1024 * 1024; written += static_cast<long>(line.size()))
    std::fwrite(line.data(), 1, line.size(), f);
  std::fputs("--b--\n", f);
  std::fclose(f);
  made = megabytes;
  return path;
}

// The first page of a 50 MB message whose attachment is base64: the
// rendition shows the text and one line for the attachment, which is never
// decoded or held in memory. Under 50 ms; "peak_growth_MB" is how far the
// process's peak resident size rose over the run (under 16 MB).
void BM_FirstPageOfALargeAttachment(benchmark::State &state) {
  const std::string &path = attachmentMessage(state.range(0));
  NullScreen screen;
  ArticleBox box{rootWindow, 0, 0, 80, 25};
  box.show();
  struct stat st;
  stat(path.c_str(), &st);
  const long before = bench::resetPeakResidentKb();
  for (auto _ : state) {
    std::FILE *f = std::fopen(path.c_str(), "rb");
    box.open(f, 0, static_cast<long>(st.st_size), 0);
    box.first();
    benchmark::DoNotOptimize(box.nextLine);
    box.close();
  }
  box.hide();
  state.counters["peak_growth_MB"] =
      static_cast<double>(bench::statusKb("VmHWM") - before) / 1024.0;
}
BENCHMARK(BM_FirstPageOfALargeAttachment)->Arg(50)->Unit(benchmark::kMillisecond);

// Paging a base64 text of n lines to its end through its rendition: the
// time per page stays the same as the message grows.
void BM_PageARenditionToTheEnd(benchmark::State &state) {
  std::string body;
  for (long i = 0; i < state.range(0); i++)
    body += "body line " + std::to_string(i) + " of the message, with a few words\n";
  std::string text = "Subject: encoded\nContent-Type: text/plain; charset=utf-8\n"
                     "Content-Transfer-Encoding: quoted-printable\n\n";
  for (std::size_t i = 0; i < body.size(); i++)
    text += body[i] == 'o' ? std::string("=C3=B6") : std::string(1, body[i]);
  NullScreen screen;
  ArticleBox box{rootWindow, 0, 0, 80, 25};
  box.show();
  std::FILE *f = std::tmpfile();
  std::fwrite(text.data(), 1, text.size(), f);
  box.open(f, 0, static_cast<long>(text.size()), 0);
  pageToTheEnd(state, box);
  box.close();
  box.hide();
}
BENCHMARK(BM_PageARenditionToTheEnd)->Arg(1000)->Arg(100000);

} // namespace
