#include "lorvo/git/commit_walk.h"

#include <algorithm>

#include "collect_visits.h"
#include "lorvo/git/commit_graph.h"
#include "lorvo/git/cpu_count.h"
#include "lorvo/git/references.h"
#include "lorvo/git/worker_pool.h"
#include "lorvo/unicode.h"

namespace lorvo::git {

namespace {

// Room for the commits of most histories without growing: commits are usually
// an eighth or less of a repository's objects. Larger histories grow the set.
std::size_t expected_commits(const ObjectCursor& cursor) {
  return static_cast<std::size_t>(std::min<std::uint64_t>(cursor.packed_object_count() / 8, std::uint64_t{1} << 21));
}

}  // namespace

CommitWalk::CommitWalk(const Repository& repo, const ObjectId& start_id, bool with_message, bool from_graph)
    : own_cursor_(make_cursor(repo)),
      cursor_(own_cursor_.get()),
      with_message_(with_message),
      graph_(from_graph ? repo.commit_graph() : nullptr),
      // With a graph, only the commits made after it was written are seen by id.
      seen_(graph_ ? 64 : expected_commits(*cursor_)),
      shallow_(read_shallow_commits(repo)) {
  start(start_id);
  use_graph(std::move(graph_));
}

CommitWalk::CommitWalk(ObjectCursor& cursor, const ObjectId& start_id, bool with_message, ObjectIdSet shallow,
                       std::shared_ptr<const CommitGraphs> graph)
    : cursor_(&cursor),
      with_message_(with_message),
      seen_(graph && graph->size() > 0 ? 64 : expected_commits(cursor)),
      shallow_(std::move(shallow)) {
  start(start_id);
  use_graph(std::move(graph));
}

CommitWalk::~CommitWalk() = default;

void CommitWalk::start(const ObjectId& start_id) {
  queue_.push_back({start_id, kNotInGraph});
  seen_.insert(start_id);
}

void CommitWalk::use_graph(std::shared_ptr<const CommitGraphs> graph) {
  graph_.reset();
  if (!graph || graph->size() == 0) return;
  graph_ = std::move(graph);
  graph_seen_.assign((std::size_t{graph_->size()} + 63) / 64, 0);
  // The start is still the only one queued: it moves to the graph's side.
  for (Queued& item : queue_) {
    item.pos = graph_->find(item.id);
    if (item.pos != kNotInGraph) graph_seen_[item.pos / 64] |= std::uint64_t{1} << (item.pos % 64);
  }
}

void CommitWalk::reach_in_graph(std::uint32_t pos) {
  std::uint64_t& word = graph_seen_[pos / 64];
  const std::uint64_t bit = std::uint64_t{1} << (pos % 64);
  if (word & bit) return;
  word |= bit;
  queue_.push_back({ObjectId{}, pos});
}

void CommitWalk::reach(const ObjectId& id, std::uint32_t pos) {
  if (graph_ && pos == kNotInGraph) pos = graph_->find(id);
  if (pos != kNotInGraph) {
    std::uint64_t& word = graph_seen_[pos / 64];
    const std::uint64_t bit = std::uint64_t{1} << (pos % 64);
    if (word & bit) return;
    word |= bit;
  } else if (!seen_.insert(id)) {
    return;
  }
  queue_.push_back({id, pos});
}

namespace {

// git stores the time it parsed, in 34 bits: where that parse may differ from
// ours (a time of 0 for a line git could not read, or one it wrapped from a
// negative or too long number), the object is read instead.
bool plausible_graph_time(std::int64_t time) { return time > 0 && time < (std::int64_t{1} << 33); }

}  // namespace

bool CommitWalk::next_from_graph(const Queued& item, WalkEntry& out) {
  const std::int64_t time = graph_reads_.time ? graph_->commit_time(item.pos) : 0;
  if (graph_reads_.time && !plausible_graph_time(time)) return false;
  graph_parents_.clear();
  if (!graph_->parents(item.pos, graph_parents_)) return false;
  out.commit.tree = graph_reads_.tree ? graph_->tree_at(item.pos) : ObjectId{};
  out.commit.parents.clear();
  out.commit.author.reset();
  out.commit.committer.reset();
  out.commit.message.clear();
  out.loaded = true;
  out.from_graph = true;
  out.graph_time = time;
  out.graph_parents = static_cast<std::uint32_t>(graph_parents_.size());
  for (const std::uint32_t pos : graph_parents_) {
    // A parent in the graph is queued by its place there: its id is read once, when it is walked.
    if (graph_reads_.parent_ids) out.commit.parents.push_back(graph_->id_at(pos));
    reach_in_graph(pos);
  }
  return true;
}

bool CommitWalk::next(WalkEntry& out) {
  if (queue_.empty()) return false;
  const Queued item = queue_.front();
  queue_.pop_front();
  const bool in_graph = item.pos != kNotInGraph;
  out.id = !in_graph ? item.id : graph_reads_.id ? graph_->id_at(item.pos) : ObjectId{};
  out.graph_pos = item.pos;
  out.graph_parents = 0;
  out.loaded = false;
  out.from_graph = false;
  out.shallow = false;
  // The graph is never used in a shallow clone, where git leaves it aside too.
  if (in_graph && next_from_graph(item, out)) return true;
  if (in_graph && !graph_reads_.id) out.id = graph_->id_at(item.pos);  // read from its object after all
  auto parsed = read_commit(*cursor_, out.id, buffer_, with_message_, out.error);
  if (!parsed) return true;
  out.commit = std::move(*parsed);
  out.loaded = true;
  out.shallow = !shallow_.empty() && shallow_.contains(out.id);
  if (out.shallow) return true;
  for (const ObjectId& parent : out.commit.parents) reach(parent, kNotInGraph);
  return true;
}

namespace {

void decode_entry(WalkEntry& entry, const CommitColumns& columns, CommitRecord& record) {
  record = CommitRecord{};
  record.id = entry.id;
  ParsedCommit& c = entry.commit;
  if (columns.title) record.title = commit_title(c.message);
  if (columns.message) {
    // Nearly every message is valid UTF-8 already and can be taken as it is.
    record.message = unicode::is_valid_utf8(c.message) ? std::move(c.message) : unicode::to_valid_utf8(c.message);
  }
  if ((columns.author || columns.times) && c.author) {
    if (auto sig = decode_signature(*c.author)) {
      if (columns.times) {
        record.author_time = sig->time;
        record.author_offset = sig->offset_minutes;
      }
      if (columns.author) {
        record.author_name = std::move(sig->name);
        record.author_email = std::move(sig->email);
      }
    }
  }
  std::optional<Signature> committer;
  if (c.committer) committer = decode_signature(*c.committer);
  if (columns.times && committer) record.committer_offset = committer->offset_minutes;
  if (columns.committer && committer) {
    record.committer_name = std::move(committer->name);
    record.committer_email = std::move(committer->email);
  }
  record.datetime = entry.from_graph ? entry.graph_time : committer ? committer->time : 0;
  record.parents_count = static_cast<std::int64_t>(entry.from_graph ? entry.graph_parents : c.parents.size());
  if (columns.parents) record.parents = std::move(c.parents);
}

// A query that shows only its first rows should see them after a few commits
// were walked, so the first batches are small; later ones grow to this, large
// enough that the threads meet rarely.
constexpr std::size_t kFirstBatch = 16;
constexpr std::size_t kLargestBatch = 256;
// A commit read from the commit-graph costs a tenth of a microsecond: batches of
// 256 of them would meet the other threads more often than they walk.
constexpr std::size_t kLargestGraphBatch = 256;

}  // namespace

namespace detail {

unsigned default_commit_workers() {
  // A record is mostly allocations: beyond four workers they only meet in the allocator.
  return std::clamp(usable_cpu_count(), 1u, 4u);
}

Result<std::unique_ptr<CommitBatches>> CommitBatches::open(const Repository& repo, const CommitColumns& columns,
                                                           CommitSelection selection, std::size_t row_budget) {
  auto head = resolve_head_commit(repo);
  if (!head) return make_error(head.error());
  auto odb = repo.odb();
  if (!odb) return make_error(odb.error());
  return std::make_unique<CommitBatches>(repo, *head, columns, std::move(selection), row_budget);
}

CommitBatches::CommitBatches(const Repository& repo, const ObjectId& head, const CommitColumns& columns,
                             CommitSelection selection, std::size_t row_budget)
    : listed_(std::move(selection.listed)),
      columns_(columns),
      row_budget_(row_budget),
      next_size_(kFirstBatch),
      largest_size_(kLargestBatch) {
  if (listed_) {
    cursor_ = make_cursor(repo);
    return;
  }
  // Ids, parents and times only: the commit-graph holds them all. The author's time
  // and the zone offsets are in the commit objects alone.
  const bool from_graph = !columns.title && !columns.message && !columns.author && !columns.committer &&
                          !columns.times;
  walk_.emplace(repo, head, columns.title || columns.message, from_graph);
  // The commits table shows no tree, its time only when asked, and its parents' ids only when asked.
  walk_->set_graph_reads({.time = columns.datetime, .tree = false, .parent_ids = columns.parents});
  if (walk_->reads_graph()) largest_size_ = kLargestGraphBatch;
}

bool CommitBatches::next(WalkEntry& entry) {
  if (walk_) return walk_->next(entry);
  if (listed_at_ == listed_->size()) return false;
  entry = WalkEntry{};
  entry.id = (*listed_)[listed_at_++];
  auto parsed = read_commit(*cursor_, entry.id, buffer_, columns_.title || columns_.message, entry.error);
  if (parsed) {
    entry.commit = std::move(*parsed);
    entry.loaded = true;
  }
  return true;
}

Produced CommitBatches::fill(std::vector<WalkEntry>& batch, const WorkerPool& pool) {
  if (ended_) return Produced::end;
  const std::size_t size = next_size_;
  next_size_ = std::min(next_size_ * 2, largest_size_);
  batch.reserve(size);
  while (batch.size() < size) {
    // A taker that has had enough stops the walking too.
    if (pool.stopped()) break;
    if (walked_ >= row_budget_) {
      ended_ = true;
      break;
    }
    if (!next(batch.emplace_back())) {
      batch.pop_back();
      ended_ = true;
      break;
    }
    // A commit that cannot be read ends the walk in an error: its parents, and
    // every commit only they lead to, are unknown. It is reported once no taker
    // has had enough before it.
    if (!batch.back().loaded) {
      error_ = std::move(batch.back().error);
      batch.pop_back();
      ended_ = true;
      break;
    }
    ++walked_;
  }
  return batch.empty() ? Produced::end : Produced::piece;
}

void CommitBatches::decode(std::vector<WalkEntry>& batch, std::vector<CommitRecord>& records) const {
  records.resize(batch.size());
  for (std::size_t i = 0; i < batch.size(); ++i) decode_entry(batch[i], columns_, records[i]);
}

}  // namespace detail

Result<bool> for_each_commit(const Repository& repo, const CommitColumns& columns, const WalkOptions& walk,
                             const std::function<bool(CommitRecord&)>& visit) {
  CommitBatchStages<std::vector<CommitRecord>> stages;
  stages.prepare = [](std::vector<CommitRecord>& records, std::vector<CommitRecord>& piece) { piece.swap(records); };
  stages.take = [&](std::vector<CommitRecord>& piece) {
    for (CommitRecord& record : piece) {
      if (!visit(record)) return false;
    }
    return true;
  };
  // Preparing is only a swap here: one worker does it.
  WalkOptions one = walk;
  one.threads = 1;
  return for_each_commit_batch(repo, columns, one, stages);
}

Result<bool> for_each_commit_id(const Repository& repo, std::size_t row_budget, bool ids,
                                const std::function<bool(const ObjectId&)>& visit) {
  auto head = resolve_head_commit(repo);
  if (!head) return make_error(head.error());
  auto odb = repo.odb();
  if (!odb) return make_error(odb.error());
  CommitWalk walk(repo, *head, false, true);
  walk.set_graph_reads({.id = ids, .time = false, .tree = false, .parent_ids = false});
  WalkEntry entry;
  for (std::size_t walked = 0; walked < row_budget && walk.next(entry); ++walked) {
    // A commit that cannot be read ends the walk in an error: its parents, and
    // every commit only they lead to, are unknown.
    if (!entry.loaded) return make_error(std::move(entry.error));
    if (!visit(entry.id)) return false;
  }
  return true;
}

Result<std::vector<CommitRecord>> read_commits(const Repository& repo, const CommitColumns& columns) {
  return detail::collect_visits<CommitRecord>(
      [&](const auto& keep) { return for_each_commit(repo, columns, WalkOptions{}, keep); });
}

}  // namespace lorvo::git
