#pragma once
// Commits read as the commits table shows them, with their author time and both
// zone offsets besides: every commit from HEAD in the walk's order, or a list of
// commits (a range, see reachability.h) in its own order. Read on one thread,
// decoded and prepared on workers, handed over in order on the calling thread.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lorvo/git/commit_walk.h"

namespace lorvo::git {

struct TimedCommit {
  CommitRecord record;
  // None where the commit has no author line, or one that does not read as a signature.
  std::optional<std::int64_t> author_time;
  std::optional<int> author_offset;     // minutes east of UTC
  std::optional<int> committer_offset;  // none where it has no committer line
};

// Which commits are read: with `listed` unset, every commit reachable from HEAD.
struct CommitSelection {
  std::optional<std::vector<ObjectId>> listed;
};

template <class Prepared>
struct TimedCommitStages {
  // As CommitBatchStages's: any worker, several batches at once.
  std::function<void(std::vector<TimedCommit>& records, Prepared& piece)> prepare;
  // In order on the calling thread; false: no more.
  std::function<bool(Prepared& piece)> take;
};

namespace detail {

class TimedCommitBatches {
 public:
  static Result<std::unique_ptr<TimedCommitBatches>> open(const Repository& repo, const CommitColumns& columns,
                                                          CommitSelection selection, std::size_t row_budget);
  TimedCommitBatches(const Repository& repo, const ObjectId& head, const CommitColumns& columns,
                     CommitSelection selection, std::size_t row_budget);
  Produced fill(std::vector<WalkEntry>& batch, const WorkerPool& pool);
  void decode(std::vector<WalkEntry>& batch, std::vector<TimedCommit>& records) const;
  const std::string& error() const { return error_; }

 private:
  bool next(WalkEntry& entry);

  std::optional<CommitWalk> walk_;             // from HEAD
  std::optional<std::vector<ObjectId>> listed_;
  std::size_t listed_at_ = 0;
  std::unique_ptr<ObjectCursor> cursor_;       // for a list
  std::string buffer_;
  const CommitColumns columns_;
  const std::size_t row_budget_;
  std::size_t walked_ = 0;
  std::size_t next_size_ = 16;
  bool ended_ = false;
  std::string error_;
};

}  // namespace detail

// As for_each_commit_batch, over `selection`.
template <class Prepared>
Result<bool> for_each_timed_commit_batch(const Repository& repo, const CommitColumns& columns,
                                         const WalkOptions& walk, CommitSelection selection,
                                         const TimedCommitStages<Prepared>& stages) {
  auto opened = detail::TimedCommitBatches::open(repo, columns, std::move(selection), walk.row_budget);
  if (!opened) return make_error(opened.error());
  detail::TimedCommitBatches& batches = **opened;
  const unsigned workers = walk.threads == 0 ? detail::default_commit_workers() : walk.threads;
  WorkerPool pool(workers + 1);
  PipelineLimits limits;
  limits.waiting = 4 * std::size_t{workers};
  limits.ahead = limits.waiting + workers;
  limits.takers = workers;
  struct Piece {
    std::vector<WalkEntry> entries;
    Prepared prepared{};
  };
  struct alignas(64) Records {
    std::vector<TimedCommit> records;
  };
  std::vector<Records> records(workers);
  PipelineStages<Piece> pipeline;
  pipeline.produce = [&](Piece& piece) { return batches.fill(piece.entries, pool); };
  pipeline.work = [&](unsigned worker, Piece& piece) {
    std::vector<TimedCommit>& mine = records[worker].records;
    batches.decode(piece.entries, mine);
    std::vector<WalkEntry>().swap(piece.entries);
    stages.prepare(mine, piece.prepared);
    return true;
  };
  pipeline.hand_on = [&](Piece& piece) { return stages.take(piece.prepared); };
  if (!run_ordered_pipeline(pool, limits, pipeline)) return false;
  if (!batches.error().empty()) return make_error(batches.error());
  return true;
}

}  // namespace lorvo::git
