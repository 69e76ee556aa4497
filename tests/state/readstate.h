// A news database and a pelk directory in one temporary directory, loaded
// into the process-wide news and user, for the tests of the reading state.
//
//   ReadStateTest: addGroup("comp.a", 1, 10, {{1, "id1@x", true}, ...});
//                  loadNews();  // writes the active file, loads news
#pragma once

#include "core/misc.h"
#include "core/tempdir.h"
#include "newsdb/article.h"
#include "newsdb/news.h"
#include "state/newsuser.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace readstate {

inline std::string le32(std::uint32_t v) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i)
    s[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
  return s;
}

// One record of a fixture index.
struct Rec {
  std::uint32_t number;
  std::string messageId;
  bool crossPosted = false;
  std::uint32_t expires = 788918400;
};

// The bytes of an index file whose header words are minNum and maxNum.
inline std::string indexBytes(std::uint32_t minNum, std::uint32_t maxNum,
                              const std::vector<Rec> &records) {
  std::string data = le32(minNum) + le32(maxNum);
  for (const Rec &r : records) {
    data += le32(r.number) + le32(0) + le32(r.expires);
    data += static_cast<char>(r.crossPosted ? 1 : 0);
    data += " subject\n author\n" + r.messageId + "\n\n";
  }
  return data;
}

inline std::string readFile(const std::string &path) {
  std::string text;
  std::FILE *f = std::fopen(path.c_str(), "rb");
  if (f == nullptr)
    return "<missing>";
  char chunk[4096];
  std::size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, f)) > 0)
    text.append(chunk, got);
  std::fclose(f);
  return text;
}

inline bool exists(const std::string &path) { return std::filesystem::exists(path); }

// Resets the process-wide reading state around each test, so that no test
// sees another's groups, store or directories.
class ReadStateTest : public ::testing::Test {
protected:
  ReadStateTest() {
    std::filesystem::create_directory(dir.file("index"));
    std::filesystem::create_directory(dir.file("news"));
    std::filesystem::create_directory(dir.file("pelk"));
    pelkDir = dir.file("pelk");
    replaceText(user.pelkDir, pelkDir.c_str());
  }
  ~ReadStateTest() override {
    user.readArticles.close();
    user.groups.clear();
    news.activeGroups.clear();
  }

  void addGroup(const std::string &name, std::uint32_t minNum, std::uint32_t maxNum,
                const std::vector<Rec> &records) {
    dir.write("index/" + name, indexBytes(minNum, maxNum, records));
    active += name + " " + name + " 14 0\n";
  }

  // Writes the active file and loads it into news.
  void loadNews() {
    dir.write("active", active);
    ASSERT_EQ(1, news.loadFrom(dir.path().c_str()));
  }

  Group &group(const char *name) {
    Group *g = news.activeGroups.findByName(name);
    EXPECT_NE(nullptr, g) << name;
    return *g;
  }

  // Opens a new, empty read-article store in the pelk directory.
  void createStore() { ASSERT_EQ(1, user.readArticles.create((pelkDir + "/readart").c_str())); }

  std::string pelkFile(const std::string &name) const { return pelkDir + "/" + name; }

  TempDir dir;
  std::string pelkDir;
  std::string active;
};

// An Article as the index reader makes it, for marking by article.
inline std::unique_ptr<Article> article(std::uint32_t number, const std::string &messageId,
                                        bool crossPosted, std::uint32_t expires = 788918400) {
  std::unique_ptr<Article> a(new Article);
  a->number = number;
  a->messageId = copyText(messageId.c_str());
  a->crossPosted = crossPosted ? 1 : 0;
  a->expires = expires;
  a->status = ' ';
  return a;
}

} // namespace readstate
