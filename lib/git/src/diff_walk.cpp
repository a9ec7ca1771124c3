#include "lorvo/git/diff_walk.h"

#include <git2.h>

#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>

#include "lorvo/git/commit_walk.h"
#include "lorvo/git/cpu_count.h"
#include "lorvo/git/references.h"
#include "lorvo/git/worker_pool.h"

namespace lorvo::git {

namespace {

constexpr unsigned kMaxDefaultWorkers = 16;
// A query that shows only its first rows should see them after a few commits
// were diffed, so the first chunks are small; later ones grow, so that a worker
// mostly diffs a commit right after its child, whose trees it still holds, and
// the workers meet rarely. Not larger, so that a walk cut short after a thousand
// commits still spreads over every worker.
constexpr std::size_t kFirstChunk = 4;
constexpr std::size_t kLargestChunk = 64;

// How many chunks a walk of at most `commits` commits can have.
std::size_t most_chunks(std::size_t commits) {
  std::size_t chunks = 0, size = kFirstChunk;
  for (; commits > 0 && size < kLargestChunk; size *= 2) {
    ++chunks;
    commits -= std::min(commits, size);
  }
  return chunks + commits / kLargestChunk + (commits % kLargestChunk != 0);
}

// What the walk keeps of one commit until its diff is handed over.
struct WalkItem {
  ObjectId id;
  ObjectId tree;
  std::optional<ObjectId> first_parent;
  std::string author_name;
  std::string author_email;
  std::int64_t datetime = 0;
  std::string error;  // the commit could not be read: the walk ends here
};

// Consecutive commits of the walk, diffed by one worker.
struct Chunk {
  std::size_t number = 0;
  std::vector<WalkItem> items;
  std::vector<ChangeSet> sets;  // one per item once diffed
};

// The walk, the diffs and the hand-over share the workers: whoever finds too few
// walked chunks waiting walks the next one, everyone else diffs, and whoever
// finishes the chunk next due hands over every finished chunk in walk order.
// With one worker that is walk, diff, hand over, in turn.
class DiffWalk {
 public:
  DiffWalk(const std::shared_ptr<ObjectStore>& store, ObjectCursor& walk_cursor,
           const ObjectId& head, ObjectIdSet shallow, const CommitDiffOptions& options,
           const DiffSettings& settings, const CommitDiffSink& sink, WorkerPool& pool,
           const std::vector<git_odb*>& worker_odbs)
      : store_(store),
        walk_(walk_cursor, head, false, std::move(shallow)),
        options_(options),
        settings_(settings),
        request_{options.line_counts, options.paths.empty() ? nullptr : &options.paths},
        sink_(sink),
        pool_(pool),
        workers_(worker_odbs.size()),
        // Walked chunks not handed over yet: enough for every worker to have one
        // in hand and one waiting, and few enough that memory stays bounded.
        ahead_limit_(2 * worker_odbs.size() + 2),
        worker_odbs_(worker_odbs) {
    pool_.on_stop([this] {
      { std::lock_guard lock(mutex_); }
      changed_.notify_all();
    });
  }

  void work(unsigned worker) {
    std::unique_ptr<ObjectCursor> cursor;
    std::unique_ptr<ObjectReader> reader;
    std::string buffer;
    std::unique_lock lock(mutex_);
    while (true) {
      changed_.wait(lock, [&] { return pool_.stopped() || may_walk() || !waiting_.empty() || walk_ended_; });
      if (pool_.stopped()) return;
      if (may_walk() && waiting_.size() < workers_) {
        walking_ = true;
        lock.unlock();
        bool ended = false;
        Chunk chunk = walk_chunk(ended);
        lock.lock();
        walking_ = false;
        walk_ended_ = ended;
        if (!chunk.items.empty()) {
          waiting_.push_back(std::move(chunk));
          ++outstanding_;
        }
        changed_.notify_all();
        continue;
      }
      if (waiting_.empty()) return;  // the walk has ended and every chunk is taken
      Chunk chunk = std::move(waiting_.front());
      waiting_.pop_front();
      lock.unlock();
      if (options_.compute_changes) {
        if (!reader) {
          cursor = std::make_unique<ObjectCursor>(store_, worker_odbs_[worker]);
          reader = std::make_unique<ObjectReader>(*cursor);
        }
        diff_chunk(*reader, buffer, chunk);
      }
      hand_over(std::move(chunk));
      lock.lock();
    }
  }

  // Why the walk ended early; read once every worker has stopped.
  const std::string& error() const { return error_; }

 private:
  bool may_walk() const { return !walking_ && !walk_ended_ && outstanding_ < ahead_limit_; }

  // Only the one worker marked as walking is here.
  Chunk walk_chunk(bool& ended) {
    Chunk chunk;
    chunk.number = walked_chunks_++;
    const std::size_t size = chunk_size_;
    chunk_size_ = std::min(chunk_size_ * 2, kLargestChunk);
    chunk.items.reserve(size);
    WalkEntry entry;
    while (chunk.items.size() < size) {
      if (handed_ >= options_.max_commits || !walk_.next(entry)) {
        ended = true;
        break;
      }
      if (!entry.loaded) {
        // Which commits come after it is unknown: whatever the filter, the
        // walk ends in its error, once every commit before it is handed over.
        chunk.items.emplace_back().error = std::move(entry.error);
        ended = true;
        break;
      }
      if (options_.wanted_commit && !options_.wanted_commit(entry.id)) continue;
      ++handed_;
      WalkItem& item = chunk.items.emplace_back();
      item.id = entry.id;
      item.tree = entry.commit.tree;
      if (!entry.commit.parents.empty() && !entry.shallow) item.first_parent = entry.commit.parents.front();
      if (options_.signatures) {
        if (entry.commit.author) {
          if (auto sig = decode_signature(*entry.commit.author)) {
            item.author_name = std::move(sig->name);
            item.author_email = std::move(sig->email);
          }
        }
        item.datetime = entry.commit.committer ? signature_time(*entry.commit.committer) : 0;
      }
    }
    ended = ended || handed_ >= options_.max_commits;
    return chunk;
  }

  void diff_chunk(ObjectReader& reader, std::string& buffer, Chunk& chunk) {
    // A parent usually follows its child closely in the walk; one further away
    // is read again for its tree.
    std::unordered_map<ObjectId, ObjectId, ObjectIdHash> trees;
    trees.reserve(chunk.items.size());
    for (const WalkItem& item : chunk.items) trees.emplace(item.id, item.tree);
    chunk.sets.resize(chunk.items.size());
    for (std::size_t i = 0; i < chunk.items.size(); ++i) {
      if (pool_.stopped()) return;
      const WalkItem& item = chunk.items[i];
      if (!item.first_parent) continue;
      ChangeSet& set = chunk.sets[i];
      ObjectId parent_tree;
      if (auto it = trees.find(*item.first_parent); it != trees.end()) {
        parent_tree = it->second;
      } else {
        auto parsed = read_commit(reader.cursor(), *item.first_parent, buffer, false, set.error);
        // The commits after this one are not handed over: the hand-over ends at its error.
        if (!parsed) return;
        parent_tree = parsed->tree;
      }
      reader.next_commit();
      set = compute_commit_changes(reader, parent_tree, item.tree, settings_, request_);
      if (!set.error.empty()) return;
    }
  }

  void hand_over(Chunk chunk) {
    std::unique_lock lock(mutex_);
    const std::size_t number = chunk.number;
    finished_.emplace(number, std::move(chunk));
    if (handing_over_) return;  // the worker handing over takes this one too when it is due
    handing_over_ = true;
    while (!pool_.stopped()) {
      auto due = finished_.find(next_due_);
      if (due == finished_.end()) break;
      Chunk ready = std::move(due->second);
      finished_.erase(due);
      lock.unlock();
      const bool more = emit(ready);
      lock.lock();
      ++next_due_;
      --outstanding_;
      changed_.notify_all();
      if (!more) {
        lock.unlock();
        pool_.stop();  // no later commit is walked, diffed or handed over
        lock.lock();
        break;
      }
    }
    handing_over_ = false;
  }

  // Each entry goes to the sink once; what the sink leaves is released right
  // after. The first commit that could not be read or diffed ends the walk
  // with its error, unless the sink had enough before it.
  bool emit(Chunk& chunk) {
    for (std::size_t i = 0; i < chunk.items.size(); ++i) {
      WalkItem& item = chunk.items[i];
      std::string& error = !item.error.empty() || i >= chunk.sets.size() ? item.error : chunk.sets[i].error;
      if (!error.empty()) {
        std::lock_guard lock(mutex_);
        error_ = std::move(error);
        return false;
      }
      CommitDiff diff;
      diff.id = item.id;
      diff.author_name = std::move(item.author_name);
      diff.author_email = std::move(item.author_email);
      diff.datetime = item.datetime;
      diff.has_parent = item.first_parent.has_value();
      if (i < chunk.sets.size()) diff.changes = std::move(chunk.sets[i]);
      if (!sink_(diff)) return false;
    }
    return true;
  }

  std::shared_ptr<ObjectStore> store_;
  CommitWalk walk_;  // used only by the worker marked as walking
  const CommitDiffOptions& options_;
  const DiffSettings& settings_;
  const DiffRequest request_;
  const CommitDiffSink& sink_;
  WorkerPool& pool_;
  const std::size_t workers_;
  const std::size_t ahead_limit_;
  // Each worker reads through a repository handle of its own.
  const std::vector<git_odb*>& worker_odbs_;

  std::size_t walked_chunks_ = 0;  // these three belong to the walking worker
  std::size_t chunk_size_ = kFirstChunk;
  std::size_t handed_ = 0;

  std::mutex mutex_;
  std::condition_variable changed_;
  bool walking_ = false;
  bool walk_ended_ = false;
  std::size_t outstanding_ = 0;  // walked and not handed over
  std::deque<Chunk> waiting_;    // walked, not taken by a worker
  std::map<std::size_t, Chunk> finished_;
  std::size_t next_due_ = 0;
  bool handing_over_ = false;
  std::string error_;
};

}  // namespace

Result<void> for_each_commit_diff(const Repository& repo, const CommitDiffOptions& options, const CommitDiffSink& sink) {
  DiffSettings settings;
  if (options.compute_changes) {
    auto read = read_diff_settings(repo);
    if (!read) return make_error(read.error());
    settings = *read;
  }
  auto head = resolve_head_commit(repo);
  if (!head) return make_error(head.error());
  auto odb = repo.odb();
  if (!odb) return make_error(odb.error());
  const std::shared_ptr<ObjectStore> store = repo.object_store();

  unsigned threads = options.threads;
  // Workers read the packs through cursors of their own and meet only in the
  // striped cache of delta bases, so every CPU the process may use helps.
  if (threads == 0) threads = std::min(usable_cpu_count(), kMaxDefaultWorkers);
  if (!options.compute_changes) threads = 1;  // nothing to share out but the walk
  // A short walk has fewer chunks than there are CPUs: a worker without one would
  // only cost its start.
  threads = static_cast<unsigned>(std::clamp<std::size_t>(most_chunks(options.max_commits), 1, std::max(threads, 1u)));

  // Each worker reads through a repository handle of its own. They are opened
  // here, before any worker allocates much: the library does not survive running
  // out of memory while it opens a repository.
  std::vector<Repository> handles;
  std::vector<git_odb*> worker_odbs(threads, nullptr);
  if (options.compute_changes) {
    handles.reserve(threads);
    for (unsigned t = 0; t < threads; ++t) {
      auto copy = repo.reopen();
      if (!copy) return make_error(copy.error());
      handles.push_back(std::move(*copy));
      auto worker_odb = handles.back().odb();
      if (!worker_odb) return make_error("Could not read the object database");
      worker_odbs[t] = *worker_odb;
    }
  }
  ObjectCursor walk_cursor(store, *odb);
  WorkerPool pool(threads);
  DiffWalk walk(store, walk_cursor, *head, read_shallow_commits(repo), options, settings, sink, pool, worker_odbs);
  pool.run([&](unsigned worker) { walk.work(worker); });
  if (!walk.error().empty()) return make_error(walk.error());
  return {};
}

Result<std::vector<CommitDiff>> read_commit_diffs(const Repository& repo, const CommitDiffOptions& options) {
  std::vector<CommitDiff> diffs;
  auto done = for_each_commit_diff(repo, options, [&](CommitDiff& diff) {
    diffs.push_back(std::move(diff));
    return true;
  });
  if (!done) return make_error(done.error());
  return diffs;
}

}  // namespace lorvo::git
