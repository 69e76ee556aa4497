// Large blocks, in huge pages where the kernel offers them.
#include "classlib/bigblock.h"

#include <cstdlib>
#include <new>

#include <sys/mman.h>

namespace {

constexpr std::size_t HUGE_PAGE = std::size_t(2) << 20;

void *alignedOrNewHandler(std::size_t bytes) {
  for (;;) {
    if (void *p = std::aligned_alloc(HUGE_PAGE, bytes))
      return p;
    std::new_handler handler = std::get_new_handler();
    if (!handler)
      throw std::bad_alloc();
    handler();
  }
}

std::size_t roundUp(std::size_t bytes) { return (bytes + HUGE_PAGE - 1) / HUGE_PAGE * HUGE_PAGE; }

} // namespace

void *allocateBlock(std::size_t bytes) {
  if (bytes < HUGE_PAGE)
    return ::operator new(bytes);
  std::size_t size = roundUp(bytes);
  void *p = alignedOrNewHandler(size);
#ifdef MADV_HUGEPAGE
  // Advice only: without huge pages the block works the same.
  madvise(p, size, MADV_HUGEPAGE);
#endif
  return p;
}

void freeBlock(void *block, std::size_t bytes) {
  if (bytes < HUGE_PAGE)
    ::operator delete(block);
  else
    std::free(block);
}
