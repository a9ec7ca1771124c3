#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <new>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "lorvo/git/ordered_pipeline.h"

using namespace lorvo::git;

namespace {

// Starts the first `allowed` threads it is asked for, then refuses as a system
// with no room for another thread does.
WorkerPool::ThreadStarter refusing_after(unsigned allowed) {
  auto asked = std::make_shared<std::atomic<unsigned>>(0);
  return [allowed, asked](std::function<void()> body) {
    if ((*asked)++ >= allowed) throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    return std::thread(std::move(body));
  };
}

struct Piece {
  std::size_t number = 0;
  std::vector<int> payload;  // something to move and release
};

// Which stages a pipeline has besides its source.
enum class Shape { work_and_hand_on, work_only, hand_on_only };

std::string describe(Shape shape, unsigned threads, unsigned allowed, unsigned takers) {
  const char* names[] = {"work+hand_on", "work", "hand_on"};
  return std::string(names[static_cast<int>(shape)]) + " threads " + std::to_string(threads) + " allowed " +
         std::to_string(allowed) + " takers " + std::to_string(takers);
}

}  // namespace

TEST(OrderedPipeline, EveryPieceGoesThroughOnceInOrderWithinTheLimits) {
  struct Case {
    unsigned threads;
    unsigned allowed;  // threads the pool may start besides the calling one
    unsigned takers;
    PipelineLimits limits;
    bool caller_only_hands_on = false;
  };
  const std::vector<Case> cases = {
      {1, 99, UINT_MAX, {1, 1}},  // produce, work, hand on, in turn
      {4, 99, UINT_MAX, {4, 10}},
      {4, 99, UINT_MAX, {2, 3}},  // little room ahead: the producer waits for the hand-over
      {8, 1, UINT_MAX, {8, 18}},  // most threads refused
      {4, 0, UINT_MAX, {4, 10}},  // every thread refused: the calling one does it all
      {3, 99, 2, {8, 10}},        // two take pieces, one more only produces
      {2, 0, 1, {4, 5}},          // the producing thread refused: the taker produces too
      {5, 99, UINT_MAX, {4, 10}, true},  // the calling thread only hands on, four others do the rest
      {3, 1, UINT_MAX, {2, 3}, true},    // ...one other, the rest refused
      {4, 0, UINT_MAX, {4, 10}, true},   // ...none other: the calling thread does it all
  };
  constexpr std::size_t kPieces = 300;
  for (const Shape shape : {Shape::work_and_hand_on, Shape::work_only, Shape::hand_on_only}) {
    for (const Case& c : cases) {
      const std::string what =
          describe(shape, c.threads, c.allowed, c.takers) + (c.caller_only_hands_on ? " caller only hands on" : "");
      PipelineLimits limits = c.limits;
      limits.takers = c.takers;
      limits.caller_only_hands_on = c.caller_only_hands_on;
      std::atomic<std::size_t> produced{0}, finished{0}, working{0}, most_working{0};
      std::mutex mutex;
      std::multiset<std::size_t> worked;
      std::vector<std::size_t> handed;
      std::set<unsigned> workers_seen;
      bool over_limit = false;
      const std::thread::id caller = std::this_thread::get_id();
      std::size_t handed_elsewhere = 0;  // hand_on runs on the calling thread alone
      std::atomic<std::size_t> produced_by_caller{0};

      PipelineStages<Piece> stages;
      stages.produce = [&](Piece& piece) {
        if (std::this_thread::get_id() == caller) ++produced_by_caller;
        if (produced == kPieces) return Produced::end;
        // Never more pieces in the pipeline than allowed ahead.
        if (produced - finished >= limits.ahead) over_limit = true;
        piece.number = produced++;
        piece.payload.assign(16, static_cast<int>(piece.number));
        return Produced::piece;
      };
      if (shape != Shape::hand_on_only) {
        stages.work = [&](unsigned worker, Piece& piece) {
          const std::size_t now = ++working;
          std::size_t most = most_working;
          while (now > most && !most_working.compare_exchange_weak(most, now)) {
          }
          if (piece.number % 7 == 0) std::this_thread::yield();  // let others pass this one
          {
            std::lock_guard lock(mutex);
            worked.insert(piece.number);
            workers_seen.insert(worker);
          }
          --working;
          if (shape == Shape::work_only) ++finished;
          return true;
        };
      }
      if (shape != Shape::work_only) {
        stages.hand_on = [&](Piece& piece) {
          EXPECT_EQ(piece.payload, std::vector<int>(16, static_cast<int>(piece.number))) << what;
          if (std::this_thread::get_id() != caller) ++handed_elsewhere;
          handed.push_back(piece.number);
          ++finished;
          return true;
        };
      }
      WorkerPool pool(c.threads, refusing_after(c.allowed));
      EXPECT_TRUE(run_ordered_pipeline(pool, limits, stages)) << what;

      EXPECT_EQ(produced, kPieces) << what;
      EXPECT_FALSE(over_limit) << what;
      std::vector<std::size_t> all(kPieces);
      for (std::size_t i = 0; i < kPieces; ++i) all[i] = i;
      if (shape != Shape::hand_on_only) {
        EXPECT_EQ(worked, std::multiset<std::size_t>(all.begin(), all.end())) << what;
        EXPECT_LE(most_working, std::min(c.takers, c.threads)) << what;
        for (unsigned worker : workers_seen) {
          EXPECT_LT(worker, std::min(c.takers, c.threads)) << what;
        }
      }
      if (shape != Shape::work_only) {
        EXPECT_EQ(handed, all) << what;
        EXPECT_EQ(handed_elsewhere, 0u) << what;
        // With others running, the calling thread that only hands on does nothing else.
        if (c.caller_only_hands_on && c.allowed > 0) {
          EXPECT_EQ(produced_by_caller, 0u) << what;
          EXPECT_EQ(workers_seen.count(0), 0u) << what;
        }
      }
    }
  }
}

TEST(OrderedPipeline, OneTakerHandsOnOnTheCallingThreadWhileAnotherProduces) {
  PipelineLimits limits{4, 5, 1};
  std::size_t produced = 0;
  std::set<std::thread::id> producing, handing;
  PipelineStages<Piece> stages;
  stages.produce = [&](Piece& piece) {
    producing.insert(std::this_thread::get_id());
    piece.number = produced;
    return produced++ < 100 ? Produced::piece : Produced::end;
  };
  std::size_t next = 0;
  stages.hand_on = [&](Piece& piece) {
    handing.insert(std::this_thread::get_id());
    EXPECT_EQ(piece.number, next++);
    return true;
  };
  WorkerPool pool(2);
  EXPECT_TRUE(run_ordered_pipeline(pool, limits, stages));
  EXPECT_EQ(next, 100u);
  EXPECT_EQ(handing, std::set<std::thread::id>{std::this_thread::get_id()});
}

TEST(OrderedPipeline, AStageThatHasEnoughEndsThePipelineThere) {
  enum class Stage { produce, work, hand_on };
  constexpr std::size_t kStopAt = 20;
  for (const Stage stage : {Stage::produce, Stage::work, Stage::hand_on}) {
    for (unsigned threads : {1u, 4u}) {
      const std::string what = std::to_string(static_cast<int>(stage)) + " with " + std::to_string(threads);
      const PipelineLimits limits{threads, 2 * std::size_t{threads} + 2};
      // The stage that has enough takes its time to say so: every other worker
      // is waiting by then, and only the stop can wake it.
      auto enough_at = [&](Stage here, const Piece& piece) {
        if (here != stage || piece.number != kStopAt) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return true;
      };
      std::atomic<std::size_t> produced{0};
      bool source_had_enough = false, hand_on_had_enough = false;
      std::vector<std::size_t> handed;
      const std::thread::id caller = std::this_thread::get_id();
      PipelineStages<Piece> stages;
      stages.produce = [&](Piece& piece) {
        EXPECT_FALSE(source_had_enough) << what;
        piece.number = produced++;
        if (enough_at(Stage::produce, piece)) {
          source_had_enough = true;
          return Produced::enough;
        }
        return Produced::piece;  // an endless source: only the stop ends it
      };
      stages.work = [&](unsigned, Piece& piece) { return !enough_at(Stage::work, piece); };
      stages.hand_on = [&](Piece& piece) {
        EXPECT_FALSE(hand_on_had_enough) << what;
        EXPECT_EQ(std::this_thread::get_id(), caller) << what;
        handed.push_back(piece.number);
        hand_on_had_enough = enough_at(Stage::hand_on, piece);
        return !hand_on_had_enough;
      };
      WorkerPool pool(threads);
      EXPECT_FALSE(run_ordered_pipeline(pool, limits, stages)) << what;
      // Pieces before the stop are handed on in order, and none after it.
      for (std::size_t i = 0; i < handed.size(); ++i) {
        EXPECT_EQ(handed[i], i) << what;
      }
      if (stage == Stage::hand_on) {
        EXPECT_EQ(handed.size(), kStopAt + 1) << what;
      } else {
        EXPECT_LE(handed.size(), kStopAt) << what;
      }
      // The source stopped within the room ahead of the stop; with one worker,
      // which takes each piece through before producing the next, right at it.
      EXPECT_LE(produced, kStopAt + 1 + limits.ahead) << what;
      if (threads == 1) {
        EXPECT_EQ(produced, kStopAt + 1) << what;
        EXPECT_EQ(handed.size(), stage == Stage::hand_on ? kStopAt + 1 : kStopAt) << what;
      }
    }
  }
}

TEST(OrderedPipeline, AnExceptionInAnyStageReachesTheCallerOnceEveryWorkerStopped) {
  enum class Stage { produce, work, hand_on };
  for (const Stage stage : {Stage::produce, Stage::work, Stage::hand_on}) {
    for (unsigned threads : {1u, 2u, 6u}) {
      // Little room ahead, and a failure that comes late: every other worker
      // is waiting for the failing one by then, and only the stop can wake it.
      const PipelineLimits limits{1, 2};
      auto fail_at = [&](Stage here, const Piece& piece) {
        if (here != stage || piece.number != 9) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        throw std::bad_alloc();
      };
      std::atomic<std::size_t> produced{0};
      const std::thread::id caller = std::this_thread::get_id();
      PipelineStages<Piece> stages;
      stages.produce = [&](Piece& piece) {
        piece.number = produced++;
        fail_at(Stage::produce, piece);
        return Produced::piece;
      };
      stages.work = [&](unsigned, Piece& piece) {
        fail_at(Stage::work, piece);
        return true;
      };
      stages.hand_on = [&](Piece& piece) {
        EXPECT_EQ(std::this_thread::get_id(), caller);
        fail_at(Stage::hand_on, piece);
        return true;
      };
      WorkerPool pool(threads);
      EXPECT_THROW(run_ordered_pipeline(pool, limits, stages), std::bad_alloc)
          << static_cast<int>(stage) << " with " << threads;
    }
  }
}

TEST(OrderedPipeline, AnEmptySourceRunsToItsEndWithoutWork) {
  for (unsigned threads : {1u, 3u}) {
    bool called = false;
    PipelineStages<Piece> stages;
    stages.produce = [](Piece&) { return Produced::end; };
    stages.work = [&](unsigned, Piece&) { return called = true; };
    stages.hand_on = [&](Piece&) { return called = true; };
    WorkerPool pool(threads);
    EXPECT_TRUE(run_ordered_pipeline(pool, PipelineLimits{}, stages));
    EXPECT_FALSE(called);
  }
}
