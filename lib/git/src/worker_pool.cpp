#include "lorvo/git/worker_pool.h"

#include <algorithm>
#include <system_error>
#include <vector>

namespace lorvo::git {

WorkerPool::WorkerPool(unsigned workers, ThreadStarter starter)
    : workers_(std::max(workers, 1u)), starter_(std::move(starter)) {
  if (!starter_) starter_ = [](std::function<void()> body) { return std::thread(std::move(body)); };
}

void WorkerPool::stop() {
  std::call_once(stop_once_, [&] {
    stopped_.store(true, std::memory_order_release);
    if (wake_) wake_();
  });
}

void WorkerPool::fail(std::exception_ptr error) {
  {
    std::lock_guard lock(failure_mutex_);
    if (!failure_) failure_ = std::move(error);
  }
  stop();
}

unsigned WorkerPool::run(const std::function<void(unsigned worker)>& work) {
  auto guarded = [&](unsigned worker) {
    try {
      work(worker);
    } catch (...) {
      fail(std::current_exception());
    }
  };
  std::vector<std::thread> threads;
  try {
    threads.reserve(workers_ - 1);
    for (unsigned worker = 1; worker < workers_ && !stopped(); ++worker) {
      try {
        threads.push_back(starter_([&guarded, worker] { guarded(worker); }));
      } catch (const std::system_error&) {
        // The system has no room for another thread now: the ones already running
        // and the calling thread share the work.
        break;
      }
    }
  } catch (...) {
    // Out of memory before a thread could be described: the threads that run are
    // stopped and joined before the failure goes on.
    fail(std::current_exception());
  }
  started_ = static_cast<unsigned>(threads.size()) + 1;
  if (!stopped()) guarded(0);
  for (std::thread& thread : threads) thread.join();
  const unsigned ran = static_cast<unsigned>(threads.size()) + 1;
  if (failure_) std::rethrow_exception(failure_);
  return ran;
}

}  // namespace lorvo::git
