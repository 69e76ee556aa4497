// Replays the saved inputs of one fuzz target (fuzz/corpus/TARGET and
// fuzz/regressions/TARGET) through its LLVMFuzzerTestOneInput, built here
// without libFuzzer: every input that once found a fault, and the corpus
// that reached the code's corners, runs on every test build.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#if !defined(FUZZ_TARGET) || !defined(FUZZ_SUITE)
#error "FUZZ_TARGET names the target whose inputs are replayed, FUZZ_SUITE its test suite"
#endif

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size);

namespace {

namespace fs = std::filesystem;

std::vector<fs::path> inputs(const char *kind) {
  const char *source = std::getenv("PELK_SOURCE_DIR");
  std::vector<fs::path> files;
  if (!source)
    return files;
  fs::path dir = fs::path(source) / "fuzz" / kind / FUZZ_TARGET;
  std::error_code ec;
  for (const fs::directory_entry &e : fs::directory_iterator(dir, ec))
    if (e.is_regular_file())
      files.push_back(e.path());
  std::sort(files.begin(), files.end());
  return files;
}

void replay(const std::vector<fs::path> &files) {
  for (const fs::path &f : files) {
    SCOPED_TRACE(f.string());
    std::ifstream in(f, std::ios::binary);
    ASSERT_TRUE(in) << "cannot read " << f;
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Named first, so that a crash (which ends the program) says which file.
    std::fprintf(stderr, "replaying %s\n", f.c_str());
    LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t *>(bytes.data()), bytes.size());
  }
}

TEST(FUZZ_SUITE, Corpus) {
  ASSERT_NE(nullptr, std::getenv("PELK_SOURCE_DIR"));
  std::vector<fs::path> files = inputs("corpus");
  ASSERT_FALSE(files.empty()) << "no saved corpus for " FUZZ_TARGET;
  replay(files);
}

TEST(FUZZ_SUITE, Regressions) { replay(inputs("regressions")); }

} // namespace
