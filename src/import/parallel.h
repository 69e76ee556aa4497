// Work spread over a few threads, for the parts of an import that are the
// same work on many independent pieces (the headers of a window's messages).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// A few threads kept for the whole run: an import hands them one small
// batch after another (a window of each area), and starting threads for
// each would cost more than the work.
class WorkerPool {
public:
  // threads counts the caller: 1 runs everything on it; 0 takes one for
  // each processor the caller may run on, at most 8 (past that the serial
  // part of the import is all that is left).
  explicit WorkerPool(unsigned threads);
  ~WorkerPool();
  WorkerPool(const WorkerPool &) = delete;
  WorkerPool &operator=(const WorkerPool &) = delete;

  // The threads a shared batch goes to, the caller's counted.
  unsigned threads() const { return wanted_; }

  // Runs work(i) for every i below count, on the pool's threads and the
  // caller's, each taking runs of `run` consecutive indexes (1 for work
  // that is large on its own); returns when all are done. An index goes to
  // the same thread in every batch of a kind, so what work(i) allocates in
  // one batch is freed by the thread that allocated it when work(i) of a
  // later batch replaces it: the allocator is fastest so. The threads start
  // on the first batch large enough to share; when none can be started the
  // caller does it all. An exception thrown by any work is thrown again
  // here, once every thread has stopped working on the batch (some indexes
  // may then not have been worked on).
  void forEachIndex(size_t count, const std::function<void(size_t)> &work, size_t run = 64);
  // Runs work(i) for every i below count on the pool's threads alone, while
  // the caller runs then(i) for each i in order, each as soon as work(i) is
  // done: the caller's part overlaps the threads'. Once then returns false
  // it is called no more, and false is returned when the threads are done
  // with the batch. Indexes go to threads alike in every batch of this kind;
  // exceptions as in forEachIndex.
  bool forEachInOrder(size_t count, const std::function<void(size_t)> &work,
                      const std::function<bool(size_t)> &then, size_t run = 64);

private:
  void start();
  // Whether a batch of count indexes in runs of `run` goes to the threads
  // (started for the first such batch) rather than to the caller alone.
  bool sharing(size_t count, size_t run);
  void serve(unsigned slot);
  void drain(unsigned slot);
  void post(size_t count, const std::function<void(size_t)> &work, size_t run, bool inOrder);
  // Waits for the pool's threads to finish the batch; throws its failure.
  void finishBatch();

  unsigned wanted_;
  bool started_ = false;
  std::vector<std::thread> threads_;
  std::mutex lock_;
  std::condition_variable wake_, idle_;
  uint64_t batch_ = 0; // counts the batches handed out, so a thread takes each once
  bool stopping_ = false;
  unsigned working_ = 0; // pool threads still on the current batch
  const std::function<void(size_t)> *work_ = nullptr;
  size_t count_ = 0, run_ = 1;
  bool inOrder_ = false; // the caller takes no runs; each run done is told in done_
  std::vector<std::atomic<bool>> done_;
  std::atomic<bool> failed_{false};
  std::exception_ptr failure_;
};
