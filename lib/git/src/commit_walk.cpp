#include "lorvo/git/commit_walk.h"

#include <algorithm>

#include "collect_visits.h"
#include "lorvo/git/ordered_pipeline.h"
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

CommitWalk::CommitWalk(const Repository& repo, const ObjectId& start_id, bool with_message)
    : own_cursor_(make_cursor(repo)),
      cursor_(own_cursor_.get()),
      with_message_(with_message),
      seen_(expected_commits(*cursor_)),
      shallow_(read_shallow_commits(repo)) {
  start(start_id);
}

CommitWalk::CommitWalk(ObjectCursor& cursor, const ObjectId& start_id, bool with_message, ObjectIdSet shallow)
    : cursor_(&cursor), with_message_(with_message), seen_(expected_commits(cursor)), shallow_(std::move(shallow)) {
  start(start_id);
}

CommitWalk::~CommitWalk() = default;

void CommitWalk::start(const ObjectId& start_id) {
  queue_.push_back(start_id);
  seen_.insert(start_id);
}

bool CommitWalk::next(WalkEntry& out) {
  if (queue_.empty()) return false;
  out.id = queue_.front();
  queue_.pop_front();
  out.loaded = false;
  auto parsed = read_commit(*cursor_, out.id, buffer_, with_message_, out.error);
  if (!parsed) return true;
  out.commit = std::move(*parsed);
  out.loaded = true;
  out.shallow = !shallow_.empty() && shallow_.contains(out.id);
  if (out.shallow) return true;
  for (const ObjectId& parent : out.commit.parents) {
    if (seen_.insert(parent)) queue_.push_back(parent);
  }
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
  if (columns.author && c.author) {
    if (auto sig = decode_signature(*c.author)) {
      record.author_name = std::move(sig->name);
      record.author_email = std::move(sig->email);
    }
  }
  std::optional<Signature> committer;
  if (c.committer) committer = decode_signature(*c.committer);
  if (columns.committer && committer) {
    record.committer_name = std::move(committer->name);
    record.committer_email = std::move(committer->email);
  }
  record.datetime = committer ? committer->time : 0;
  record.parents_count = static_cast<std::int64_t>(c.parents.size());
}

// Consecutive entries of the walk and their place in it.
struct Batch {
  std::size_t index = 0;
  std::vector<WalkEntry> entries;
};

// Hands each batch of walked entries to `take`, with a vector of records the
// calling worker may reuse from batch to batch; `take` answers false to end the walk.
using TakeBatch = std::function<bool(std::size_t, std::vector<WalkEntry>&, std::vector<CommitRecord>&)>;

Result<bool> walk_batches(const Repository& repo, const CommitColumns& columns, unsigned workers,
                          const TakeBatch& take) {
  auto head = resolve_head_commit(repo);
  if (!head) return make_error(head.error());
  auto odb = repo.odb();
  if (!odb) return make_error(odb.error());
  const bool with_message = columns.title || columns.message;
  workers = std::max(workers, 1u);

  // The walk (object reads and inflation) is sequential by nature: one worker at
  // a time walks the next batch, as long as few batches wait, and the others
  // decode and visit the batches at the same time. `workers` workers visit and
  // one more only walks, so the visitors are as many as asked for; with one, the
  // batches come in order on the calling thread (worker 0), which alone visits
  // while the other walks ahead of it. Without that other thread it is walk,
  // then decode and visit, in turn.
  constexpr std::size_t kBatch = 256;
  WorkerPool pool(workers + 1);
  PipelineLimits limits;
  limits.waiting = 4 * std::size_t{workers};
  limits.ahead = limits.waiting + workers;  // as many as may wait, and one in each visitor's hands
  limits.takers = workers;

  CommitWalk walk(repo, *head, with_message);
  // The walking worker's, and the error read once every worker has stopped.
  std::size_t walked = 0, walked_batches = 0;
  bool walk_ended = false;
  std::string walk_error;
  PipelineStages<Batch> stages;
  stages.produce = [&](Batch& batch) {
    if (walk_ended) return Produced::end;
    batch.index = walked_batches++;
    batch.entries.reserve(kBatch);
    while (batch.entries.size() < kBatch) {
      // A visitor that has had enough stops the walking too.
      if (pool.stopped()) break;
      if (walked >= columns.max_commits) {
        walk_ended = true;
        break;
      }
      if (!walk.next(batch.entries.emplace_back())) {
        batch.entries.pop_back();
        walk_ended = true;
        break;
      }
      // A commit that cannot be read ends the walk in an error: its parents,
      // and every commit only they lead to, are unknown. It is reported once no
      // visitor has had enough before it.
      if (!batch.entries.back().loaded) {
        walk_error = std::move(batch.entries.back().error);
        batch.entries.pop_back();
        walk_ended = true;
        break;
      }
      ++walked;
    }
    return batch.entries.empty() ? Produced::end : Produced::piece;
  };
  struct alignas(64) Records {
    std::vector<CommitRecord> records;
  };
  std::vector<Records> records(workers);
  if (workers == 1) {
    stages.hand_on = [&](Batch& batch) { return take(batch.index, batch.entries, records[0].records); };
  } else {
    stages.work = [&](unsigned worker, Batch& batch) {
      return take(batch.index, batch.entries, records[worker].records);
    };
  }
  if (!run_ordered_pipeline(pool, limits, stages)) return false;
  if (!walk_error.empty()) return make_error(walk_error);
  return true;
}

}  // namespace

Result<bool> for_each_commit_batch(const Repository& repo, const CommitColumns& columns, unsigned workers,
                                   const std::function<bool(std::size_t, std::vector<CommitRecord>&)>& visit) {
  return walk_batches(repo, columns, workers,
                      [&](std::size_t index, std::vector<WalkEntry>& batch, std::vector<CommitRecord>& records) {
                        records.resize(batch.size());
                        for (std::size_t i = 0; i < batch.size(); ++i) decode_entry(batch[i], columns, records[i]);
                        return visit(index, records);
                      });
}

Result<bool> for_each_commit(const Repository& repo, const CommitColumns& columns,
                             const std::function<bool(CommitRecord&)>& visit) {
  // Each commit is decoded just before its visit, so the rest of a batch costs
  // nothing once the visitor has had enough.
  return walk_batches(repo, columns, 1,
                      [&](std::size_t, std::vector<WalkEntry>& batch, std::vector<CommitRecord>& records) {
                        records.resize(1);
                        for (WalkEntry& entry : batch) {
                          decode_entry(entry, columns, records[0]);
                          if (!visit(records[0])) return false;
                        }
                        return true;
                      });
}

Result<std::vector<CommitRecord>> read_commits(const Repository& repo, const CommitColumns& columns) {
  return detail::collect_visits<CommitRecord>([&](const auto& keep) { return for_each_commit(repo, columns, keep); });
}

}  // namespace lorvo::git
