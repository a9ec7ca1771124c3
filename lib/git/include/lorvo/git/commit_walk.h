#pragma once
// The breadth-first walk of the commits reachable from HEAD, and the commits
// table's records made from it: walked on one thread at a time, decoded and
// prepared on workers, handed over in walk order on the calling thread.
#include <algorithm>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lorvo/git/commit.h"
#include "lorvo/git/id_set.h"
#include "lorvo/git/object_cursor.h"
#include "lorvo/git/ordered_pipeline.h"
#include "lorvo/git/repository.h"
#include "lorvo/git/walk_options.h"

namespace lorvo::git {

struct WalkEntry {
  ObjectId id;
  bool loaded = false;  // false: the object is missing, not a commit, or does not parse
  bool shallow = false;  // at the edge of a shallow clone: its parents are not followed
  // Read from the commit-graph: `commit` holds the tree and parents only, and
  // the commit time is `graph_time`.
  bool from_graph = false;
  std::int64_t graph_time = 0;
  // Its place in the commit-graph the walk reads, when the walk knows it (so
  // that its tree, say, can be read from there): CommitGraphs::kNone otherwise.
  std::uint32_t graph_pos = 0xFFFFFFFF;
  // How many parents the commit has, read from the graph when its ids are not.
  std::uint32_t graph_parents = 0;
  ParsedCommit commit;
  std::string error;     // why it did not load
};

// The breadth-first walk: the start first, then commits in the order they are
// first reached, parents queued in the order their commit lists them.
class CommitWalk {
 public:
  // Reads through a cursor of its own on the repository's store, and ends at
  // the repository's shallow commits. With `from_graph`, the tree, parents and
  // commit time of the commits the repository's commit-graph holds come from it
  // instead of their objects (the order of the walk is the same), and the
  // others are read as before: only for a walk that needs no other header and
  // no message.
  CommitWalk(const Repository& repo, const ObjectId& start, bool with_message, bool from_graph = false);
  // Reads through `cursor`, which must outlive the walk; ends at `shallow`. With
  // `graph`, the commits it holds are read from it as with `from_graph` above
  // (the repository's graph, which is never there in a shallow clone).
  CommitWalk(ObjectCursor& cursor, const ObjectId& start, bool with_message, ObjectIdSet shallow = {},
             std::shared_ptr<const CommitGraphs> graph = nullptr);
  ~CommitWalk();
  // Fills `out` with the next entry; answers false at the end.
  bool next(WalkEntry& out);

  // What a walk reads of the commits the commit-graph holds, when it reads them
  // from it: what it leaves out is left empty (zero) in the entry. Everything by default.
  struct GraphReads {
    // false: the commit's own id is left zero (a count needs none).
    bool id = true;
    bool time = true;
    bool tree = true;
    // false: the parents' ids are left out, and only how many there are is
    // told (WalkEntry::graph_parents).
    bool parent_ids = true;
  };
  void set_graph_reads(const GraphReads& reads) { graph_reads_ = reads; }
  // Whether the commits the commit-graph holds are read from it.
  bool reads_graph() const { return graph_ != nullptr; }

 private:
  struct Queued {
    ObjectId id;        // for a commit outside the graph only
    std::uint32_t pos;  // in the graph, or kNotInGraph
  };
  static constexpr std::uint32_t kNotInGraph = 0xFFFFFFFF;
  void start(const ObjectId& start);
  void use_graph(std::shared_ptr<const CommitGraphs> graph);
  // Queues `id` unless it was seen; `pos` is its place in the graph when known.
  void reach(const ObjectId& id, std::uint32_t pos);
  // Queues the commit at `pos` in the graph unless it was seen; its id is read when it is walked.
  void reach_in_graph(std::uint32_t pos);
  bool next_from_graph(const Queued& item, WalkEntry& out);

  std::unique_ptr<ObjectCursor> own_cursor_;
  ObjectCursor* cursor_;
  bool with_message_;
  std::deque<Queued> queue_;
  std::shared_ptr<const CommitGraphs> graph_;
  // The commits seen: those in the graph by their place in it, the others by id.
  detail::IdSet seen_;
  std::vector<std::uint64_t> graph_seen_;
  std::vector<std::uint32_t> graph_parents_;
  ObjectIdSet shallow_;
  std::string buffer_;  // each commit's bytes, reused
  GraphReads graph_reads_;
};

struct CommitColumns {
  bool title = true;
  bool message = true;
  bool author = true;
  bool committer = true;
  bool parents = true;
  bool datetime = true;  // false: CommitRecord::datetime may be left 0
  // The author's time and both zone offsets, which only the commit objects hold.
  bool times = false;
};

// Which commits are read: with `listed` unset, every commit reachable from HEAD in the
// walk's order; otherwise those commits, in the list's order (a range, see
// reachability.h).
struct CommitSelection {
  std::optional<std::vector<ObjectId>> listed;
};

struct CommitRecord {
  ObjectId id;
  std::string title;
  std::string message;
  std::string author_name;
  std::string author_email;
  std::string committer_name;
  std::string committer_email;
  std::int64_t datetime = 0;
  std::int64_t parents_count = 0;
  std::vector<ObjectId> parents;  // in the order the commit lists them
  // With CommitColumns::times; none where the commit has no such line, or one that
  // does not read as a signature.
  std::optional<std::int64_t> author_time;
  std::optional<int> author_offset;     // minutes east of UTC
  std::optional<int> committer_offset;
};

// Every commit reachable from HEAD, in walk order; only the requested text columns are filled.
Result<std::vector<CommitRecord>> read_commits(const Repository& repo, const CommitColumns& columns);
// The same commits handed to `visit` one at a time on the calling thread, so a
// caller that turns them into something else never holds the whole list; `visit`
// may move from the record. `visit` answers whether to go on: false ends the
// walk there, and no further commit is visited. Answers true when the walk ran
// to its end (every commit, or `walk.row_budget` of them, visited), false when
// `visit` ended it.
Result<bool> for_each_commit(const Repository& repo, const CommitColumns& columns, const WalkOptions& walk,
                             const std::function<bool(CommitRecord&)>& visit);

// The ids alone of the same commits, in walk order, on the calling thread: the
// commit-graph answers every commit it holds, and no record is made. Without
// `ids`, those the graph answers are handed over as zero ids (a count needs none).
// `visit` answers whether to go on; the walk ends after `row_budget` commits.
// Answers as for_each_commit does.
Result<bool> for_each_commit_id(const Repository& repo, std::size_t row_budget, bool ids,
                                const std::function<bool(const ObjectId&)>& visit);

// What for_each_commit_batch does with each batch of consecutive commits.
template <class Prepared>
struct CommitBatchStages {
  // Turns the batch's records into the caller's own piece (a default-made
  // Prepared); runs on any of the workers, several batches at once, and may move
  // from the records.
  std::function<void(std::vector<CommitRecord>& records, Prepared& piece)> prepare;
  // Takes the prepared pieces one at a time, in walk order, on the calling
  // thread; answers false when it needs no more: then no later batch is walked
  // further, prepared or taken.
  std::function<bool(Prepared& piece)> take;
};

namespace detail {

// The walking side of for_each_commit_batch.
class CommitBatches {
 public:
  static Result<std::unique_ptr<CommitBatches>> open(const Repository& repo, const CommitColumns& columns,
                                                     CommitSelection selection, std::size_t row_budget);
  CommitBatches(const Repository& repo, const ObjectId& head, const CommitColumns& columns,
                CommitSelection selection, std::size_t row_budget);
  // Fills `batch` with the next consecutive entries of the walk; one thread at a time.
  Produced fill(std::vector<WalkEntry>& batch, const WorkerPool& pool);
  // Decodes a filled batch into `records`, moving from the entries; any thread.
  void decode(std::vector<WalkEntry>& batch, std::vector<CommitRecord>& records) const;
  // Why the walk ended early, once every worker has stopped.
  const std::string& error() const { return error_; }
  // Whether every commit comes from the commit-graph's tables rather than its object.
  bool reads_graph() const { return walk_ && walk_->reads_graph(); }

 private:
  // The next commit: of the walk, or of the list.
  bool next(WalkEntry& entry);

  std::optional<CommitWalk> walk_;  // from HEAD
  std::optional<std::vector<ObjectId>> listed_;
  std::size_t listed_at_ = 0;
  std::unique_ptr<ObjectCursor> cursor_;  // reads a list
  std::string buffer_;
  const CommitColumns columns_;
  const std::size_t row_budget_;
  std::size_t walked_ = 0;
  std::size_t next_size_;
  std::size_t largest_size_;
  bool ended_ = false;
  std::string error_;
};

// How many workers prepare batches when the options leave it to the walk.
unsigned default_commit_workers();

}  // namespace detail

// The same commits (or those `selection` lists) in batches: one thread at a time walks
// the next batch, up to
// `walk.threads` workers (by default one a usable CPU, at most four) decode and
// prepare batches at the same time, and the calling thread takes them in walk
// order. Answers as `for_each_commit` does (false: `take` ended it). An
// exception from either stage (or std::bad_alloc from the walk) ends the walk
// and reaches the caller once every thread has stopped.
template <class Prepared>
Result<bool> for_each_commit_batch(const Repository& repo, const CommitColumns& columns, const WalkOptions& walk,
                                   const CommitBatchStages<Prepared>& stages, CommitSelection selection = {}) {
  auto opened = detail::CommitBatches::open(repo, columns, std::move(selection), walk.row_budget);
  if (!opened) return make_error(opened.error());
  detail::CommitBatches& batches = **opened;
  const unsigned workers = walk.threads == 0 ? detail::default_commit_workers() : walk.threads;

  // The walk (object reads and inflation) is sequential by nature: one worker at
  // a time walks the next batch, as long as few batches wait, while the others
  // prepare batches and the calling thread takes them. `workers` workers prepare
  // (the calling one among them, when nothing is due) and one more only walks.
  // Without that other thread it is walk, prepare and take, in turn. A walk of
  // the commit-graph costs next to nothing a commit, so no thread is kept for it
  // alone: one worker walks, prepares and takes in turn, with no thread started.
  const bool walk_is_cheap = batches.reads_graph();
  WorkerPool pool(walk_is_cheap ? workers : workers + 1);
  PipelineLimits limits;
  limits.waiting = 4 * std::size_t{workers};
  limits.ahead = limits.waiting + workers;  // as many as may wait, and one in each preparer's hands
  limits.takers = workers;

  struct Piece {
    std::vector<WalkEntry> entries;
    Prepared prepared{};
  };
  // Each preparing worker's records, reused from batch to batch.
  struct alignas(64) Records {
    std::vector<CommitRecord> records;
  };
  std::vector<Records> records(workers);
  PipelineStages<Piece> pipeline;
  pipeline.produce = [&](Piece& piece) { return batches.fill(piece.entries, pool); };
  pipeline.work = [&](unsigned worker, Piece& piece) {
    std::vector<CommitRecord>& mine = records[worker].records;
    batches.decode(piece.entries, mine);
    std::vector<WalkEntry>().swap(piece.entries);  // released here, not on the taking thread
    stages.prepare(mine, piece.prepared);
    return true;
  };
  pipeline.hand_on = [&](Piece& piece) { return stages.take(piece.prepared); };
  if (!run_ordered_pipeline(pool, limits, pipeline)) return false;
  if (!batches.error().empty()) return make_error(batches.error());
  return true;
}

}  // namespace lorvo::git
