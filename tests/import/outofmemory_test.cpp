// pelk-import running out of memory: a message, status 1, and nothing left
// behind. This program replaces the allocation functions, so that a large
// allocation can be made to fail where the importer really makes it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "core/startup.h"
#include "import/cli.h"
#include "import/fixtures.h"
#include "import/packet.h"

namespace {

// Allocations of this many bytes or more fail while it is not 0.
std::size_t failFrom = 0;

void *allocate(std::size_t n) {
  if (failFrom && n >= failFrom)
    return nullptr;
  return std::malloc(n ? n : 1);
}

} // namespace

void *operator new(std::size_t n) {
  if (void *p = allocate(n))
    return p;
  throw std::bad_alloc();
}
void *operator new[](std::size_t n) { return operator new(n); }
void *operator new(std::size_t n, const std::nothrow_t &) noexcept { return allocate(n); }
void *operator new[](std::size_t n, const std::nothrow_t &) noexcept { return allocate(n); }
void operator delete(void *p) noexcept { std::free(p); }
void operator delete[](void *p) noexcept { std::free(p); }
void operator delete(void *p, std::size_t) noexcept { std::free(p); }
void operator delete[](void *p, std::size_t) noexcept { std::free(p); }
void operator delete(void *p, const std::nothrow_t &) noexcept { std::free(p); }
void operator delete[](void *p, const std::nothrow_t &) noexcept { std::free(p); }

namespace {

TEST(OutOfMemory, TheImportEndsWithAMessageAndRemovesItsTemporaryFiles) {
  TempDir dir;
  std::string db = dir.path() + "/db", home = dir.path() + "/home", tmp = dir.path() + "/tmp",
              pkt = dir.path() + "/pkt";
  for (const std::string &d : {home, tmp})
    ::mkdir(d.c_str(), 0777);
  writePacket(pkt, {{"A", "comp.a", "un", {makeArticle("small@e", "comp.a", "Small")}},
                    {"B",
                     "comp.b",
                     "un",
                     {makeArticle("big@e", "comp.b", "Big", "a@b", std::string(4 << 20, 'x'))}}});
  ::setenv("PELK", db.c_str(), 1);
  ::setenv("HOME", home.c_str(), 1);
  ::setenv("TMPDIR", tmp.c_str(), 1);
  ::unsetenv("PELKRC");
  std::vector<std::string> words = {"pelk-import", "-q", pkt};
  std::vector<char *> argv;
  for (std::string &w : words)
    argv.push_back(&w[0]);
  argv.push_back(nullptr);
  testing::internal::CaptureStderr();
  failFrom = 1 << 20; // the big article's text cannot be held
  int status =
      runMain(pelkImportMain, int(words.size()), argv.data(), "pelk-import: out of memory\n");
  failFrom = 0;
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(status, 1);
  EXPECT_NE(err.find("pelk-import: out of memory\n"), std::string::npos) << err;
  EXPECT_TRUE(listDirectory(tmp).empty());          // the run's temporary directory is gone
  EXPECT_TRUE(listDirectory(db + "/news").empty()); // the small article's day file too
}

} // namespace
