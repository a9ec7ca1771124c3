#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <new>
#include <set>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "lorvo/git/worker_pool.h"

using lorvo::git::WorkerPool;

namespace {

// Starts the first `allowed` threads it is asked for, then refuses the way the
// system does when it has no room for another thread's stack.
WorkerPool::ThreadStarter refusing_after(unsigned allowed, std::atomic<unsigned>& asked) {
  return [allowed, &asked](std::function<void()> body) {
    if (asked++ >= allowed) throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    return std::thread(std::move(body));
  };
}

}  // namespace

TEST(WorkerPool, RefusedThreadsMeanFewerWorkersDownToTheCallingThread) {
  struct Case {
    unsigned wanted;
    unsigned allowed;  // threads the starter agrees to start
    unsigned ran;
  };
  for (const Case c : {Case{4, 99, 4}, Case{4, 2, 3}, Case{4, 0, 1}, Case{1, 99, 1}, Case{0, 99, 1}}) {
    std::atomic<unsigned> asked{0};
    WorkerPool pool(c.wanted, refusing_after(c.allowed, asked));
    std::mutex mutex;
    std::set<unsigned> workers;
    std::thread::id caller_thread;
    unsigned started_seen_by_caller = 0;
    const unsigned ran = pool.run([&](unsigned worker) {
      std::lock_guard lock(mutex);
      workers.insert(worker);
      if (worker == 0) {
        caller_thread = std::this_thread::get_id();
        started_seen_by_caller = pool.started();  // already settled when worker 0 starts
      }
    });
    EXPECT_EQ(started_seen_by_caller, c.ran) << c.wanted << " " << c.allowed;
    EXPECT_EQ(ran, c.ran) << c.wanted << " " << c.allowed;
    std::set<unsigned> expected;
    for (unsigned w = 0; w < c.ran; ++w) expected.insert(w);
    EXPECT_EQ(workers, expected);
    EXPECT_EQ(caller_thread, std::this_thread::get_id());
    EXPECT_FALSE(pool.stopped());
  }
}

TEST(WorkerPool, AFailingWorkerStopsTheOthersAndItsExceptionReachesTheCaller) {
  // Worker 2 runs out of memory while the others wait for a stop that only the
  // failure can bring: the pool must wake them, join them, and rethrow here.
  // It fails only once the others wait: failing earlier keeps the pool from
  // starting the rest, and fewer would see the stop.
  WorkerPool pool(4);
  std::mutex mutex;
  std::condition_variable changed;
  unsigned waiting = 0;
  std::atomic<unsigned> stopped_seen{0};
  pool.on_stop([&] {
    { std::lock_guard lock(mutex); }
    changed.notify_all();
  });
  EXPECT_THROW(pool.run([&](unsigned worker) {
                 std::unique_lock lock(mutex);
                 if (worker == 2) {
                   changed.wait(lock, [&] { return waiting == 3; });
                   throw std::bad_alloc();
                 }
                 ++waiting;
                 changed.notify_all();
                 changed.wait(lock, [&] { return pool.stopped(); });
                 ++stopped_seen;
               }),
               std::bad_alloc);
  EXPECT_TRUE(pool.stopped());
  EXPECT_EQ(stopped_seen.load(), 3u);

  // Any exception, not only running out of memory; the first one wins.
  WorkerPool other(3);
  try {
    other.run([&](unsigned worker) {
      if (worker == 0) throw std::logic_error("broken");
    });
    ADD_FAILURE() << "no exception";
  } catch (const std::logic_error& error) {
    EXPECT_STREQ(error.what(), "broken");
  }
}

TEST(WorkerPool, StopEndsTheWorkWithoutAnError) {
  // The work decides it has done enough: everyone else waiting is woken, and the
  // run ends normally.
  WorkerPool pool(3);
  std::mutex mutex;
  std::condition_variable changed;
  pool.on_stop([&] {
    { std::lock_guard lock(mutex); }
    changed.notify_all();
  });
  std::atomic<unsigned> finished{0};
  const unsigned ran = pool.run([&](unsigned worker) {
    if (worker == 0) {
      pool.stop();
      pool.stop();  // a second stop is harmless
    } else {
      std::unique_lock lock(mutex);
      changed.wait(lock, [&] { return pool.stopped(); });
    }
    ++finished;
  });
  EXPECT_EQ(finished.load(), ran);
  EXPECT_TRUE(pool.stopped());
}

TEST(WorkerPool, AStartFailureOtherThanARefusalStopsTheRunningWorkersAndIsRethrown) {
  // Memory runs out while the second thread is being set up; the first one is
  // already waiting for a stop and must be joined, never left running.
  std::atomic<unsigned> asked{0};
  WorkerPool pool(4, [&](std::function<void()> body) {
    if (asked++ >= 1) throw std::bad_alloc();
    return std::thread(std::move(body));
  });
  std::mutex mutex;
  std::condition_variable changed;
  pool.on_stop([&] {
    { std::lock_guard lock(mutex); }
    changed.notify_all();
  });
  std::atomic<bool> caller_ran{false};
  std::atomic<bool> thread_ended{false};
  EXPECT_THROW(pool.run([&](unsigned worker) {
                 if (worker == 0) {
                   caller_ran = true;
                   return;
                 }
                 std::unique_lock lock(mutex);
                 changed.wait(lock, [&] { return pool.stopped(); });
                 thread_ended = true;
               }),
               std::bad_alloc);
  EXPECT_FALSE(caller_ran.load());
  EXPECT_TRUE(thread_ended.load());
}
