#include "lorvo/git/commit_walk.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>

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
  // `workers` threads visit batches and one more only walks: the visitors are
  // as many as asked for, and with one the batches come in order on the
  // calling thread, which alone visits while the other walks ahead of it.

  // The walk (object reads and inflation) is sequential by nature: one worker at
  // a time walks the next batch, as long as few batches wait, and the others
  // decode and visit the batches at the same time. With a single worker that is
  // walk, then decode and visit, in turn.
  constexpr std::size_t kBatch = 256;
  const std::size_t ahead = 4 * std::size_t{workers};
  CommitWalk walk(repo, *head, with_message);
  std::size_t walked = 0, walked_batches = 0;  // the walking worker's

  std::mutex mutex;
  std::condition_variable changed;
  bool walking = false, walk_ended = false;
  std::deque<std::pair<std::size_t, std::vector<WalkEntry>>> batches;
  std::string walk_error;  // the walking worker's, read once every worker has stopped

  std::atomic<bool> enough{false};  // a visitor answered false

  WorkerPool pool(workers + 1);
  pool.on_stop([&] {
    { std::lock_guard lock(mutex); }
    changed.notify_all();
  });
  auto may_walk = [&] { return !walking && !walk_ended && batches.size() < ahead; };
  pool.run([&](unsigned worker) {
    const bool visits = worker < workers;
    std::vector<CommitRecord> records;
    std::unique_lock lock(mutex);
    while (true) {
      changed.wait(lock, [&] { return pool.stopped() || may_walk() || (visits && !batches.empty()) || walk_ended; });
      if (pool.stopped()) return;
      if (may_walk()) {
        walking = true;
        lock.unlock();
        std::vector<WalkEntry> batch;
        batch.reserve(kBatch);
        bool ended = false;
        while (batch.size() < kBatch) {
          // A visitor that has had enough stops the walking too.
          if (pool.stopped()) break;
          if (walked >= columns.max_commits) {
            ended = true;
            break;
          }
          if (!walk.next(batch.emplace_back())) {
            batch.pop_back();
            ended = true;
            break;
          }
          // A commit that cannot be read ends the walk in an error: its
          // parents, and every commit only they lead to, are unknown. It is
          // reported once no visitor has had enough before it.
          if (!batch.back().loaded) {
            walk_error = std::move(batch.back().error);
            batch.pop_back();
            ended = true;
            break;
          }
          ++walked;
        }
        lock.lock();
        walking = false;
        walk_ended = ended;
        if (!batch.empty()) batches.emplace_back(walked_batches++, std::move(batch));
        changed.notify_all();
        continue;
      }
      if (visits && !batches.empty()) {
        auto [index, batch] = std::move(batches.front());
        batches.pop_front();
        changed.notify_all();  // room to walk further
        lock.unlock();
        if (!take(index, batch, records)) {
          enough.store(true, std::memory_order_relaxed);
          // Outside the lock: the pool's stop takes it to wake the waiting workers,
          // which then take no new batch and walk no further.
          pool.stop();
        }
        lock.lock();
        continue;
      }
      return;  // the walk has ended, and nothing is left that this worker may take
    }
  });
  if (enough.load(std::memory_order_relaxed)) return false;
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
  std::vector<CommitRecord> records;
  auto walked = for_each_commit(repo, columns, [&](CommitRecord& record) {
    records.push_back(std::move(record));
    return true;
  });
  if (!walked) return make_error(walked.error());
  return records;
}

}  // namespace lorvo::git
