// A home and a news database for runs of the pelk-sync program, with the
// configuration, newsrc and reply packet a test gives them.
#pragma once

#include <sys/stat.h>

#include <map>
#include <string>
#include <vector>

#include "app/run_pelk.h"
#include "core/tempdir.h"

namespace synctest {

class SyncHome {
public:
  SyncHome() {
    ::mkdir(dir.file("home").c_str(), 0700);
    ::mkdir(home("pelk").c_str(), 0700);
    ::mkdir(dir.file("db").c_str(), 0700);
  }
  std::string home(const std::string &name = "") const {
    return dir.file("home") + (name.empty() ? "" : "/" + name);
  }
  std::string db(const std::string &name = "") const {
    return dir.file("db") + (name.empty() ? "" : "/" + name);
  }
  void write(const std::string &path, const std::string &text) const {
    std::FILE *f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(nullptr, f) << path;
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
  }
  // The configuration: the reply packet in the home, and the lines given.
  void config(const std::string &lines) const {
    write(home("pelk/config"), "reply " + home("reply.zip") + "\n" + lines);
  }
  PelkRun run(const std::vector<std::string> &args = {}) const {
    return runPelk({{"HOME", home()}, {"PELK", db()}, {"TZ", "UTC"}}, args, dir.path());
  }
  // How many times text occurs in the database's day files.
  int inDayFiles(const std::string &text) const {
    int n = 0;
    for (const auto &e : std::filesystem::directory_iterator(db("news"))) {
      std::string data = readWholeFile(e.path().string());
      for (size_t at = data.find(text); at != std::string::npos; at = data.find(text, at + 1))
        ++n;
    }
    return n;
  }

  TempDir dir;
};

inline int occurrences(const std::string &data, const std::string &text) {
  int n = 0;
  for (size_t at = data.find(text); at != std::string::npos; at = data.find(text, at + 1))
    ++n;
  return n;
}

} // namespace synctest
