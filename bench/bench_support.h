// What the benchmark programs set up alike: screens that show nothing, and
// one news database of synthetic groups for the whole run.
#pragma once

#include "newsgen.h"

#include "newsdb/group.h"
#include "newsdb/news.h"
#include "platform/keys.h"
#include "platform/terminal.h"
#include "support/newsdb_writer.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <map>
#include <memory>
#include <string>

namespace bench {

// A screen of 80 by 25 that shows nothing and has no keys: the console's
// grid is all that is drawn on.
class NullTerminal : public Terminal {
public:
  void probe(int &width, int &height, int &monochrome) override {
    width = 80;
    height = 25;
    monochrome = 0;
  }
  int start(std::string &) override { return 1; }
  void present(const Cell *, int, int, int, int, int) override {}
  int readKey(int) override { return TERMINAL_END_OF_INPUT; }
  void beep() override {}
  void suspend() override {}
  void resume() override {}
  void stop() override {}
};

// The same screen where every key is Esc, and no key is waiting.
class EscTerminal : public NullTerminal {
public:
  int readKey(int timeoutMs) override {
    return timeoutMs < 0 ? static_cast<int>(KB_ESC) : static_cast<int>(TERMINAL_NO_KEY);
  }
};

// The text a subject or author of ASCII letters has once it came as RFC
// 2047 encoded words and was stored decoded: some of its vowels accented
// (two UTF-8 bytes each).
inline std::string accented(const std::string &text) {
  std::string out;
  for (char c : text) {
    switch (c) {
    case 'a': out += "\xC3\xA4"; break; // a with diaeresis
    case 'e': out += "\xC3\xA9"; break; // e acute
    case 'o': out += "\xC3\xB6"; break; // o with diaeresis
    default: out += c; break;
    }
  }
  return out;
}

// One database for the whole run, with one group of n realistic synthetic
// articles per size n, written the first time it is asked for. With
// accents, the same group with every subject and author as accented()
// makes it.
class BenchDb {
public:
  BenchDb() { news.loadFrom(db.root.c_str()); }

  const Group &group(int n, bool accents = false) {
    const int key = accents ? -n : n;
    auto found = groups.find(key);
    if (found != groups.end())
      return *found->second;
    std::string indexName = "g" + std::to_string(n) + (accents ? "u" : "");
    newsgen::GroupGenerator gen;
    newsdb::IndexWriter w(1, static_cast<std::uint32_t>(n));
    std::int32_t offset = 0;
    for (const newsdb::Post &p : gen.group(n)) {
      w.record(p.number, offset, p.expires, p.crossPosted, accents ? accented(p.subject) : p.subject,
               accents ? accented(p.author) : p.author, p.messageId, p.references);
      offset += 600;
    }
    w.writeTo(db.indexPath(indexName));
    auto g = std::make_unique<Group>("bench.group", indexName.c_str(), 14, 0);
    const Group &ref = *g;
    groups.emplace(key, std::move(g));
    return ref;
  }

private:
  newsdb::TempNewsDb db;
  std::map<int, std::unique_ptr<Group>> groups;
};

inline BenchDb &benchDb() {
  static BenchDb db;
  return db;
}

// A field of /proc/self/status in kB ("VmHWM", "VmRSS"); -1 when not there.
inline long statusKb(const char *field) {
  std::FILE *f = std::fopen("/proc/self/status", "r");
  long kb = -1;
  char line[256];
  const std::size_t n = std::strlen(field);
  while (f && std::fgets(line, sizeof line, f))
    if (std::strncmp(line, field, n) == 0 && line[n] == ':')
      kb = std::strtol(line + n + 1, nullptr, 10);
  if (f)
    std::fclose(f);
  return kb;
}

// Sets the process's peak resident size back to its present size and
// returns that size in kB, so that what "VmHWM" shows above it later is the
// growth since, whatever ran before. Memory freed earlier would serve what
// follows without growing the resident set: it goes back to the system first.
inline long resetPeakResidentKb() {
  malloc_trim(0);
  if (std::FILE *clear = std::fopen("/proc/self/clear_refs", "w")) {
    std::fputs("5", clear); // the peak becomes the present size
    std::fclose(clear);
  }
  return statusKb("VmRSS");
}

} // namespace bench
