#pragma once
// An ordered pipeline on the workers of a WorkerPool. Pieces come from a
// sequential source: one worker at a time produces the next one. Any worker then
// works on a produced piece, several pieces at once, and the worked pieces are
// handed on one at a time in the order they were produced, always on the thread
// that runs the pipeline (worker 0), so what takes them never runs on another
// thread. That thread hands on whatever is due before anything else, and
// produces or works only while nothing is due (or not at all, see
// PipelineLimits); the other workers produce whenever too few produced pieces
// wait, and work otherwise. With one worker that is produce, work, hand on, in
// turn.
#include <algorithm>
#include <atomic>
#include <climits>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <utility>

#include "lorvo/git/worker_pool.h"

namespace lorvo::git {

// What the source answers when asked for the next piece.
enum class Produced {
  piece,   // the piece is filled and goes on through the pipeline
  end,     // the source has nothing more: the pieces produced before still go through
  enough,  // nothing more is produced, worked or handed on
};

template <class Piece>
struct PipelineStages {
  // Fills a default-made piece. Called on one worker at a time, so the source
  // needs no lock of its own.
  std::function<Produced(Piece&)> produce;
  // May be empty. Works on one piece on the calling worker (numbered as the
  // pool numbers it), while other workers work on others; answers false when
  // nothing more is needed: then nothing more is produced, worked or handed on.
  std::function<bool(unsigned worker, Piece&)> work;
  // May be empty. Takes the worked pieces one at a time, in the order they were
  // produced, on the thread that runs the pipeline; answers false as `work` does.
  std::function<bool(Piece&)> hand_on;
};

struct PipelineLimits {
  // A worker produces the next piece only while fewer than `waiting` produced
  // pieces wait to be taken...
  std::size_t waiting = 1;
  // ...and fewer than `ahead` are produced and not finished (handed on, or
  // worked where nothing hands on): however slow the later stages, no more than
  // that many pieces exist at once.
  std::size_t ahead = 2;
  // Workers numbered from `takers` up only produce: the work runs on at most
  // that many workers at once while another keeps producing ahead of them.
  // (Where the pool could not start that other thread, the takers produce too.)
  // Worker 0 takes pieces whatever this says.
  unsigned takers = UINT_MAX;
  // While other workers run, worker 0 only hands on, and hands on each piece as
  // soon as it is due: a taker that has had enough is heard at once, before the
  // others worked far ahead of it. (Give the pool one more worker to keep as
  // many working.) Where no other worker could start, or none other may take
  // pieces, it does every stage.
  bool caller_only_hands_on = false;
};

namespace detail {

template <class Piece>
class OrderedPipeline {
 public:
  OrderedPipeline(WorkerPool& pool, const PipelineLimits& limits, const PipelineStages<Piece>& stages)
      : pool_(pool), limits_(at_least_one(limits)), stages_(stages) {
    pool_.on_stop([this] {
      { std::lock_guard lock(mutex_); }
      changed_.notify_all();
    });
  }
  OrderedPipeline(const OrderedPipeline&) = delete;
  OrderedPipeline& operator=(const OrderedPipeline&) = delete;
  ~OrderedPipeline() { pool_.on_stop(nullptr); }

  bool run() {
    pool_.run([this](unsigned worker) { serve(worker); });
    return !enough_;
  }

 private:
  static PipelineLimits at_least_one(PipelineLimits limits) {
    limits.waiting = std::max<std::size_t>(limits.waiting, 1);
    limits.ahead = std::max<std::size_t>(limits.ahead, 1);
    limits.takers = std::max(limits.takers, 1u);
    return limits;
  }

  bool may_produce() const {
    return !producing_ && !ended_ && waiting_.size() < limits_.waiting && unfinished_ < limits_.ahead;
  }

  bool due() const { return !finished_.empty() && finished_.begin()->first == next_due_; }

  void serve(unsigned worker) {
    const bool hands_on = worker == 0 && stages_.hand_on;
    const bool only_hands_on =
        hands_on && limits_.caller_only_hands_on && pool_.started() > 1 && limits_.takers > 1;
    const bool takes = !only_hands_on && worker < limits_.takers;
    auto produces = [&] { return !only_hands_on && may_produce(); };
    // The worker that hands on stays until every produced piece is handed on;
    // the others leave once nothing is left for them to produce or take.
    auto done = [&] { return ended_ && (!hands_on || unfinished_ == 0); };
    std::unique_lock lock(mutex_);
    while (true) {
      changed_.wait(lock, [&] {
        return pool_.stopped() || (hands_on && due()) || produces() || (takes && !waiting_.empty()) || done();
      });
      if (pool_.stopped()) return;
      if (hands_on && due()) {
        hand_on_due(lock);
      } else if (produces()) {
        produce(lock);
      } else if (takes && !waiting_.empty()) {
        take(worker, lock);
      } else {
        return;  // the source has ended, and nothing is left that this worker may do
      }
    }
  }

  // Called and left with the lock held, as are the ones below.
  void produce(std::unique_lock<std::mutex>& lock) {
    producing_ = true;
    lock.unlock();
    Piece piece{};
    const Produced produced = stages_.produce(piece);
    if (produced == Produced::enough) had_enough();
    lock.lock();
    producing_ = false;
    if (produced == Produced::piece) {
      waiting_.emplace_back(produced_++, std::move(piece));
      ++unfinished_;
    } else {
      ended_ = true;
    }
    changed_.notify_all();
  }

  void take(unsigned worker, std::unique_lock<std::mutex>& lock) {
    auto [number, piece] = std::move(waiting_.front());
    waiting_.pop_front();
    if (waiting_.size() + 1 == limits_.waiting) changed_.notify_all();  // room to produce again
    lock.unlock();
    if (stages_.work && !stages_.work(worker, piece)) {
      had_enough();
      piece = Piece{};  // released outside the lock
      lock.lock();
      return;
    }
    if (!stages_.hand_on) {
      piece = Piece{};
      lock.lock();
      finish_one();
      return;
    }
    lock.lock();
    finished_.emplace(number, std::move(piece));
    // Worker 0 may be waiting for just this piece; it finds it itself otherwise.
    if (worker != 0 && number == next_due_) changed_.notify_all();
  }

  // Hands on every finished piece that is due, in turn; on worker 0 only.
  void hand_on_due(std::unique_lock<std::mutex>& lock) {
    while (!pool_.stopped() && due()) {
      bool more = false;
      {
        auto ready = finished_.extract(finished_.begin());
        lock.unlock();
        more = stages_.hand_on(ready.mapped());
      }
      if (!more) had_enough();
      lock.lock();
      ++next_due_;
      finish_one();
      if (!more) return;
    }
  }

  void finish_one() {
    if (unfinished_-- == limits_.ahead) changed_.notify_all();  // room to produce again
  }

  // Without the lock: the pool's stop takes it to wake the waiting workers.
  void had_enough() {
    enough_ = true;
    pool_.stop();
  }

  WorkerPool& pool_;
  const PipelineLimits limits_;
  const PipelineStages<Piece>& stages_;

  std::mutex mutex_;
  std::condition_variable changed_;
  bool producing_ = false;
  bool ended_ = false;
  std::size_t produced_ = 0;
  std::size_t unfinished_ = 0;                    // produced and not finished
  std::deque<std::pair<std::size_t, Piece>> waiting_;  // produced, not taken by a worker
  std::map<std::size_t, Piece> finished_;         // worked, waiting for their turn to be handed on
  std::size_t next_due_ = 0;
  std::atomic<bool> enough_{false};
};

}  // namespace detail

// Runs the pipeline on `pool`'s workers (its stop hook is the pipeline's while it
// runs) until the source has ended and every piece has gone through, or until a
// stage answered that it had enough; `hand_on` runs on the calling thread only.
// Answers true when it ran to its end. A stage that runs long may look at the
// pool's stopped() to give up its piece early once another stage had enough; that
// piece is then not handed on. An exception from any stage stops the pool and
// reaches the caller once every worker has returned.
template <class Piece>
bool run_ordered_pipeline(WorkerPool& pool, const PipelineLimits& limits, const PipelineStages<Piece>& stages) {
  detail::OrderedPipeline<Piece> pipeline(pool, limits, stages);
  return pipeline.run();
}

}  // namespace lorvo::git
