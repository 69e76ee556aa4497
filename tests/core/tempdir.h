// A temporary directory for one test, removed with its contents at the end.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

class TempDir {
public:
  TempDir() {
    char pattern[] = "/tmp/pelk-core-XXXXXX";
    const char *made = mkdtemp(pattern);
    EXPECT_NE(nullptr, made);
    path_ = made ? made : "/tmp";
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path_, ec);
    if (ec)
      ADD_FAILURE() << "could not remove " << path_ << ": " << ec.message();
  }
  TempDir(const TempDir &) = delete;
  TempDir &operator=(const TempDir &) = delete;

  const std::string &path() const { return path_; }
  std::string file(const std::string &name) const { return path_ + "/" + name; }

  // Writes text (any bytes) to the named file and returns its path.
  std::string write(const std::string &name, const std::string &text) const {
    std::string p = file(name);
    std::FILE *f = std::fopen(p.c_str(), "wb");
    EXPECT_NE(nullptr, f) << p;
    if (f) {
      EXPECT_EQ(text.size(), std::fwrite(text.data(), 1, text.size(), f));
      EXPECT_EQ(0, std::fclose(f));
    }
    return p;
  }

private:
  std::string path_;
};
