// The import's worker threads: as many as the processors it may use.
#include "import/parallel.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <vector>

namespace {

// Under taskset (or a container's CPU set) the pool takes one thread for
// each processor it may run on, not one for each the machine has.
TEST(WorkerPool, TakesAThreadForEachProcessorItMayRunOn) {
  cpu_set_t all;
  ASSERT_EQ(0, sched_getaffinity(0, sizeof all, &all));
  std::vector<int> usable;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
    if (CPU_ISSET(cpu, &all))
      usable.push_back(cpu);
  for (std::size_t processors = 1; processors <= 2 && processors <= usable.size(); ++processors) {
    cpu_set_t set;
    CPU_ZERO(&set);
    for (std::size_t i = 0; i < processors; ++i)
      CPU_SET(usable[i], &set);
    ASSERT_EQ(0, sched_setaffinity(0, sizeof set, &set));
    const unsigned threads = WorkerPool(0).threads();
    ASSERT_EQ(0, sched_setaffinity(0, sizeof all, &all));
    EXPECT_EQ(processors, threads);
  }
  EXPECT_EQ(3u, WorkerPool(3).threads()); // as many as asked for, whatever the processors
}

} // namespace
