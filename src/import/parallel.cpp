// The import's worker threads.
#include "import/parallel.h"

#include <algorithm>
#include <chrono>
#include <system_error>

WorkerPool::WorkerPool(unsigned threads) : wanted_(threads) {
  if (wanted_ == 0) {
    const unsigned n = std::thread::hardware_concurrency();
    wanted_ = n == 0 ? 1 : std::min(n, 8u);
  }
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
// threads: the same indexes in every batch of the same run length.
void WorkerPool::drain(unsigned slot) {
  const size_t stride = (threads_.size() + 1) * run_;
  try {
    for (size_t start = slot * run_; start < count_ && !failed_; start += stride)
      for (size_t i = start; i < std::min(count_, start + run_); ++i)
        (*work_)(i);
  } catch (...) {
    std::lock_guard<std::mutex> hold(lock_);
    if (!failure_)
      failure_ = std::current_exception();
    failed_ = true; // the others stop after their current run
  }
}

void WorkerPool::serve(unsigned slot) {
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
    {
      std::lock_guard<std::mutex> hold(lock_);
      if (--working_ == 0)
        idle_.notify_one();
    }
    // Batches come one after another, a millisecond or so apart: a thread
    // that sleeps takes longer to wake than the batch takes to work. So it
    // looks for the next one a little while before it sleeps.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(2);
    while (posted_.load(std::memory_order_acquire) == seen &&
           std::chrono::steady_clock::now() < until)
      std::this_thread::yield();
  }
}

void WorkerPool::forEachIndex(size_t count, const std::function<void(size_t)> &work,
                              size_t run) {
  run = std::max<size_t>(run, 1);
  if (!started_ && wanted_ > 1 && count > run)
    start();
  if (threads_.empty() || count <= run) {
    for (size_t i = 0; i < count; ++i)
      work(i);
    return;
  }
  {
    std::lock_guard<std::mutex> hold(lock_);
    work_ = &work;
    count_ = count;
    run_ = run;
    failed_ = false;
    failure_ = nullptr;
    working_ = unsigned(threads_.size());
    ++batch_;
    posted_.store(batch_, std::memory_order_release);
  }
  wake_.notify_all();
  drain(0);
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
