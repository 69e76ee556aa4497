// The import's worker threads.
#include "import/parallel.h"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <system_error>

namespace {

// The processors this thread may run on: fewer than the machine has under
// taskset or in a container given a set of CPUs, where a thread for each of
// the machine's would only wait for its turn.
unsigned usableProcessors() {
  cpu_set_t set;
  if (::sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
    return unsigned(CPU_COUNT(&set));
  const unsigned n = std::thread::hardware_concurrency();
  return n == 0 ? 1 : n;
}

} // namespace

WorkerPool::WorkerPool(unsigned threads) : wanted_(threads) {
  if (wanted_ == 0)
    wanted_ = std::min(usableProcessors(), 8u);
}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (std::thread &t : threads_)
    t.join();
}

void WorkerPool::start() {
  started_ = true;
  try {
    while (threads_.size() + 1 < wanted_) {
      const unsigned slot = unsigned(threads_.size()) + 1; // the caller's is 0
      threads_.emplace_back([this, slot] { serve(slot); });
    }
  } catch (const std::system_error &) {
    // No more threads to be had: those started and the caller do the work.
  }
}

// The runs whose number leaves `slot` over when divided by the number of
// threads taking runs: the same indexes in every batch of a kind.
void WorkerPool::drain(unsigned slot) {
  // In order, the caller takes the first run alone (see forEachInOrder) and
  // the threads share the others.
  const size_t takers = inOrder_ ? threads_.size() : threads_.size() + 1;
  try {
    for (size_t start = slot * run_; start < count_ && !failed_; start += takers * run_) {
      for (size_t i = start; i < std::min(count_, start + run_); ++i)
        (*work_)(i);
      if (inOrder_)
        done_[start / run_].store(true, std::memory_order_release);
    }
  } catch (...) {
    std::lock_guard<std::mutex> hold(lock_);
    if (!failure_)
      failure_ = std::current_exception();
    failed_ = true; // the others stop after their current run
  }
}

void WorkerPool::serve(unsigned slot) {
  ::pthread_setname_np(::pthread_self(), "pelk-worker"); // as top and ps show it
  uint64_t seen = 0;
  for (;;) {
    {
      std::unique_lock<std::mutex> hold(lock_);
      wake_.wait(hold, [&] { return stopping_ || batch_ != seen; });
      if (stopping_)
        return;
      seen = batch_;
    }
    drain(slot);
    std::lock_guard<std::mutex> hold(lock_);
    if (--working_ == 0)
      idle_.notify_one();
  }
}

void WorkerPool::post(size_t count, const std::function<void(size_t)> &work, size_t run,
                      bool inOrder) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    work_ = &work;
    count_ = count;
    run_ = run;
    inOrder_ = inOrder;
    if (inOrder) {
      std::vector<std::atomic<bool>> done((count + run - 1) / run);
      done_.swap(done);
    }
    failed_ = false;
    failure_ = nullptr;
    working_ = unsigned(threads_.size());
    ++batch_;
  }
  wake_.notify_all();
}

void WorkerPool::finishBatch() {
  std::exception_ptr failure;
  {
    std::unique_lock<std::mutex> hold(lock_);
    idle_.wait(hold, [&] { return working_ == 0; });
    work_ = nullptr;
    failure = failure_;
  }
  if (failure)
    std::rethrow_exception(failure);
}

bool WorkerPool::sharing(size_t count, size_t run) {
  if (!started_ && wanted_ > 1 && count > run)
    start();
  return !threads_.empty() && count > run;
}

void WorkerPool::forEachIndex(size_t count, const std::function<void(size_t)> &work, size_t run) {
  run = std::max<size_t>(run, 1);
  if (!sharing(count, run)) {
    for (size_t i = 0; i < count; ++i)
      work(i);
    return;
  }
  post(count, work, run, false);
  drain(0);
  finishBatch();
}

bool WorkerPool::forEachInOrder(size_t count, const std::function<void(size_t)> &work,
                                const std::function<bool(size_t)> &then, size_t run) {
  run = std::max<size_t>(run, 1);
  if (!sharing(count, run)) {
    for (size_t i = 0; i < count; ++i)
      work(i);
    for (size_t i = 0; i < count; ++i)
      if (!then(i))
        return false;
    return true;
  }
  post(count, work, run, true);
  bool going = true;
  try {
    // The first run is the caller's: it is done while the threads wake.
    for (size_t i = 0; i < std::min(count, run); ++i)
      work(i);
    done_[0].store(true, std::memory_order_relaxed);
    for (size_t i = 0; i < count && going; ++i) {
      const std::atomic<bool> &ready = done_[i / run];
      while (!ready.load(std::memory_order_acquire) && !failed_)
        std::this_thread::yield();
      if (failed_)
        break;
      going = then(i);
    }
  } catch (...) {
    // The threads may not be left working on what the caller is unwinding.
    failed_ = true;
    std::unique_lock<std::mutex> hold(lock_);
    idle_.wait(hold, [&] { return working_ == 0; });
    work_ = nullptr;
    throw;
  }
  finishBatch();
  return going;
}
