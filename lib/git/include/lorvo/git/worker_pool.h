#pragma once
// Runs one piece of work on several threads, the calling one included, so that a
// system that refuses threads or memory ends the work with an exception on the
// caller's thread instead of ending the process.
#include <atomic>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

namespace lorvo::git {

class WorkerPool {
 public:
  // Starts one thread running `body`; throws std::system_error when the system
  // refuses one. Tests replace it to refuse on purpose.
  using ThreadStarter = std::function<std::thread(std::function<void()>)>;

  // Up to `workers` workers (at least the calling thread).
  explicit WorkerPool(unsigned workers, ThreadStarter starter = nullptr);
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Called once, on the thread that stops the pool, right after stopped() turns
  // true. Work that waits on a condition must wake its waiters here, taking the
  // mutex it waits with before notifying, so no waiter misses the stop.
  void on_stop(std::function<void()> wake) { wake_ = std::move(wake); }

  // Runs `work(worker)` on the calling thread (worker 0) and on as many more
  // threads as could be started, numbered from 1, and returns when all have
  // returned. The work must be correct with any number of workers from one up.
  // A thread the system refuses to start only means fewer workers. The first
  // exception a worker throws stops the pool and is rethrown here once every
  // worker has returned; so is any failure to start a thread other than a refusal.
  // Answers how many workers ran.
  unsigned run(const std::function<void(unsigned worker)>& work);

  // How many workers the current run has, the calling one included: settled
  // before worker 0 starts its work, so worker 0 may read it there.
  unsigned started() const { return started_; }

  // Asks every worker to finish soon; any worker may call it, and the work's
  // own loops look at stopped().
  void stop();
  bool stopped() const { return stopped_.load(std::memory_order_acquire); }

 private:
  void fail(std::exception_ptr error);

  unsigned workers_;
  ThreadStarter starter_;
  std::function<void()> wake_;
  unsigned started_ = 0;
  std::atomic<bool> stopped_{false};
  std::once_flag stop_once_;
  std::mutex failure_mutex_;
  std::exception_ptr failure_;
};

}  // namespace lorvo::git
