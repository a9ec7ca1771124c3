#include "lorvo/git/diff_walk.h"

#include <git2.h>

#include <algorithm>
#include <system_error>
#include <thread>

#include "collect_visits.h"
#include "delta_base_cache.h"
#include "diff_cache.h"
#include "lorvo/cancellation.h"
#include "lorvo/git/commit_graph.h"
#include "lorvo/git/commit_walk.h"
#include "lorvo/git/cpu_count.h"
#include "lorvo/git/ordered_pipeline.h"
#include "lorvo/git/references.h"
#include "lorvo/git/worker_pool.h"
#include "lorvo/memory_budget.h"
#include "lorvo/unicode.h"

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
// From a kept walk whose diffs are kept too, a chunk costs little more than
// handing it over: larger ones meet less.
constexpr std::size_t kLargestKeptChunk = 256;
constexpr std::size_t kShortestKeptWalk = 4096;
// A store up to this much a byte of the kept walk (some 70 a commit) is read
// whole rather than an entry at a time.
constexpr std::uint64_t kStorePerWalkByte = 64;
// The most the cache of delta bases holds for a walk restricted to some paths
// whose commits the Bloom filters pick. Such a walk reads the versions of a few
// files and the trees above them, which reuse few bases beyond the last
// versions read: on redis's src/server.h 46 MiB saved an eighth of the deltas
// of 16 MiB, while every MiB held is memory touched afresh, which cost more
// than those deltas, on one CPU and on eight. A walk that diffs every commit
// reads every commit's trees, and keeps the store's cache.
constexpr std::size_t kPathWalkCache = std::size_t{16} << 20;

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
  // At the edge of a shallow clone: its parents are missing, and it is diffed
  // against an empty tree, as git diffs it there.
  bool edge = false;
  std::string author_name;
  std::string author_email;
  std::int64_t datetime = 0;
  // The commit-graph's Bloom filter rules out every path the request wants: the
  // commit's change list is empty without a diff.
  bool unchanged = false;
  std::string error;  // the commit could not be read: the walk ends here
};

// Consecutive commits of the walk, diffed by one worker.
struct Chunk {
  std::vector<WalkItem> items;
  std::vector<ChangeSet> sets;  // one per item once diffed
  std::vector<std::string> entries;  // what the cache is to keep of each, when it keeps it
};

// The walk, the diffs and the hand-over share the workers as an ordered pipeline
// does: chunks of commits are walked in turn, diffed on every worker, and handed
// over in walk order on the calling thread.
class DiffWalk {
 public:
  // `differs` workers diff; `worker_odbs` has a handle for each worker of
  // `pool`, the one that only hands over included.
  DiffWalk(const std::shared_ptr<ObjectStore>& store, ObjectCursor& walk_cursor, const ObjectId& head,
           ObjectIdSet shallow, const CommitDiffOptions& options, const DiffSettings& settings,
           const CommitDiffSink& sink, WorkerPool& pool, unsigned differs, const std::vector<git_odb*>& worker_odbs,
           detail::DiffCache* cache, const std::function<std::shared_ptr<const CommitGraphs>()>& open_graph)
      : store_(store),
        options_(options),
        settings_(settings),
        request_{.line_counts = options.line_counts,
                 .paths = options.paths.empty() ? nullptr : &options.paths,
                 .wanted_change = options.wanted_change,
                 .kinds = options.kinds},
        sink_(sink),
        pool_(pool),
        differs_(differs),
        worker_odbs_(worker_odbs),
        tools_(worker_odbs.size()),
        cache_(cache),
        // Only a whole change list is kept: a narrowed one answers only its own query.
        keeps_(cache && request_.line_counts && !request_.paths && !request_.wanted_change),
        // Only a request that narrows nothing can take the totals as they were kept.
        totals_only_(!options.change_list && !request_.paths && !request_.wanted_change) {
    // Bloom filters hold raw paths; a row shows a path made valid UTF-8, so a wanted
    // path with U+FFFD in it may stand for bytes no filter holds.
    const auto usable = [](const std::string& path) {
      return !path.empty() && unicode::is_valid_utf8(path) && path.find("\xEF\xBF\xBD") == std::string::npos;
    };
    // The graph is opened (and its checksum read) only where it is used: a walk kept
    // by an earlier run, whose commits the store answers, needs none of it.
    std::shared_ptr<const CommitGraphs> graph;
    if (options.compute_changes && !options.paths.empty() &&
        std::all_of(options.paths.exact.begin(), options.paths.exact.end(), usable)) {
      graph = open_graph();
    }
    if (graph && graph->has_bloom()) {
      graph_ = graph;
      for (const std::string& path : options.paths.exact) bloom_paths_.emplace_back(path);
    }
    if (graph_ && store_) {
      // Shared by this walk's workers only; a smaller limit of the repository's stands.
      path_cache_ = std::make_shared<detail::DeltaBaseCache>(std::min(store_->cache_budget(), kPathWalkCache));
    }
    const bool signed_by = options.signatures || options.wanted_signature;
    // A short walk reads its few commits sooner than the whole kept walk.
    if (cache && options.walk.row_budget >= kShortestKeptWalk) {
      std::vector<ObjectId> shallow_ids(shallow.begin(), shallow.end());
      walk_key_ = {head, detail::shallow_commits_hash(shallow_ids)};
      // The walk of the same HEAD, kept by an earlier run, is read instead of the commits.
      if (auto payload = cache->find_walk(walk_key_)) {
        // The walk is decoded while the entries are read: most of the commits'
        // entries are looked up, so where the store is not much larger than
        // they are, it is read whole, on several threads.
        std::optional<detail::KeptWalk> kept;
        const auto decode = [&] {
          try {
            kept = detail::decode_walk(payload->view(), walk_key_);
          } catch (const std::bad_alloc&) {
          }
        };
        std::thread decoder;
        try {
          decoder = std::thread(decode);
        } catch (const std::system_error&) {
          decode();
        }
        entries_ = cache->read_entries(kStorePerWalkByte * payload->size(), differs);
        if (decoder.joinable()) decoder.join();
        if (kept && (kept->signatures || !signed_by)) {
          kept_ = std::move(*kept);
          return;
        }
        entries_.reset();
      }
      recording_ = true;
    }
    if (!graph) graph = open_graph();
    if (graph && graph->size() > 0) trees_ = graph;
    // A walk that needs no author nor time reads what the commit-graph holds from it.
    walk_.emplace(walk_cursor, head, false, std::move(shallow), signed_by ? nullptr : std::move(graph));
  }

  void run() {
    PipelineLimits limits;
    // Whoever finds fewer walked chunks waiting than there are workers diffing walks the next.
    limits.waiting = differs_;
    // Walked chunks not handed over yet. A commit that pairs many renames by
    // likeness holds its chunk back for a tenth of a second; the others go on
    // diffing meanwhile, and with two chunks a worker they ran out of room and
    // waited. Six a worker hide it, and change lists are small beside the
    // packs, so memory stays bounded all the same.
    limits.ahead = 6 * std::size_t{differs_} + 2;
    // The calling thread takes the diffs as they are due, at once, and the
    // others diff: a sink that has had enough stops them before they diff far
    // ahead of it. (The pool has one worker more than there are diffing ones.)
    limits.caller_only_hands_on = true;
    PipelineStages<Chunk> stages;
    stages.produce = [this](Chunk& chunk) { return walk_chunk(chunk); };
    if (options_.compute_changes) {
      stages.work = [this](unsigned worker, Chunk& chunk) {
        diff_chunk(worker, chunk);
        return true;
      };
    }
    stages.hand_on = [this](Chunk& chunk) { return emit(chunk); };
    run_ordered_pipeline(pool_, limits, stages);
    // Only a walk that went through the whole history is kept: one cut short by
    // the sink, an error or a cancel says nothing of the commits after.
    if (recording_ && walked_whole_ && error_.empty() && !cancel_requested()) {
      try {
        if (memory::fits(2 * recorded_bytes_)) cache_->keep_walk(walk_key_, detail::encode_walk(walk_key_, recorded_));
      } catch (const std::bad_alloc&) {
      }
    }
  }

  // Why the walk ended early; read once every worker has stopped.
  const std::string& error() const { return error_; }

 private:
  enum class Next : std::uint8_t { commit, end, error };

  // The next commit of the walk, from the kept walk or the history.
  Next next_commit(detail::WalkedCommit& out, std::string& error) {
    if (kept_) {
      if (kept_at_ == kept_->commits.size()) return Next::end;
      out = std::move(kept_->commits[kept_at_++]);
      return Next::commit;
    }
    if (!walk_->next(entry_)) {
      walked_whole_ = true;
      return Next::end;
    }
    if (!entry_.loaded) {
      error = std::move(entry_.error);
      return Next::error;
    }
    out.id = entry_.id;
    out.graph_pos = entry_.graph_pos;
    out.tree = entry_.commit.tree;
    out.author_name.clear();
    out.author_email.clear();
    out.datetime = 0;
    using Parent = detail::WalkedCommit::Parent;
    out.parent = entry_.commit.parents.empty() ? Parent::None : entry_.shallow ? Parent::Edge : Parent::First;
    if (out.parent == Parent::First) out.first_parent = entry_.commit.parents.front();
    if (entry_.from_graph) {
      recorded_.signatures = false;
    } else if (options_.signatures || options_.wanted_signature || recording_) {
      if (entry_.commit.author) {
        if (auto sig = decode_signature(*entry_.commit.author)) {
          out.author_name = std::move(sig->name);
          out.author_email = std::move(sig->email);
        }
      }
      out.datetime = entry_.commit.committer ? signature_time(*entry_.commit.committer) : 0;
    }
    if (recording_) record(out);
    return Next::commit;
  }

  // Keeps a copy of the walked commit for the store, while the memory budget has room for it.
  void record(const detail::WalkedCommit& commit) {
    try {
      recorded_bytes_ += 128 + commit.author_name.size() + commit.author_email.size();
      if (recorded_.commits.size() % 4096 == 0 && !memory::fits(2 * recorded_bytes_)) {
        recording_ = false;
        decltype(recorded_.commits)().swap(recorded_.commits);
        return;
      }
      recorded_.commits.push_back(commit);
    } catch (const std::bad_alloc&) {
      recording_ = false;
      decltype(recorded_.commits)().swap(recorded_.commits);
    }
  }

  Produced walk_chunk(Chunk& chunk) {
    if (walk_ended_) return Produced::end;
    const std::size_t size = chunk_size_;
    chunk_size_ = std::min(chunk_size_ * 2, kept_ ? kLargestKeptChunk : kLargestChunk);
    chunk.items.reserve(size);
    detail::WalkedCommit commit;
    while (chunk.items.size() < size) {
      if (handed_ >= options_.walk.row_budget) {
        walk_ended_ = true;
        break;
      }
      std::string error;
      const Next next = next_commit(commit, error);
      if (next == Next::end) {
        walk_ended_ = true;
        break;
      }
      if (next == Next::error) {
        // Which commits come after it is unknown: whatever the filter, the
        // walk ends in its error, once every commit before it is handed over.
        chunk.items.emplace_back().error = std::move(error);
        walk_ended_ = true;
        break;
      }
      if (cancel_requested()) {  // the filter below may pass over the whole history
        walk_ended_ = true;
        break;
      }
      if (options_.wanted_commit && !options_.wanted_commit(commit.id)) continue;
      if (options_.wanted_signature &&
          !options_.wanted_signature(CommitSignature{commit.author_name, commit.author_email, commit.datetime})) {
        continue;
      }
      ++handed_;
      WalkItem& item = chunk.items.emplace_back();
      item.id = commit.id;
      item.tree = commit.tree;
      if (commit.parent == detail::WalkedCommit::Parent::Edge) {
        item.edge = true;
      } else if (commit.parent == detail::WalkedCommit::Parent::First) {
        item.first_parent = commit.first_parent;
        if (graph_) {
          const std::uint32_t pos = commit.graph_pos != CommitGraphs::kNone ? commit.graph_pos : graph_->find(item.id);
          item.unchanged = pos != CommitGraphs::kNone &&
                           std::none_of(bloom_paths_.begin(), bloom_paths_.end(),
                                        [&](const BloomPath& path) { return graph_->maybe_changed(pos, path); });
        }
      }
      if (options_.signatures) {
        item.author_name = std::move(commit.author_name);
        item.author_email = std::move(commit.author_email);
        item.datetime = commit.datetime;
      }
    }
    walk_ended_ = walk_ended_ || handed_ >= options_.walk.row_budget;
    return chunk.items.empty() ? Produced::end : Produced::piece;
  }

  void diff_chunk(unsigned worker, Chunk& chunk) {
    // Tools of its own for each worker, whichever the pipeline lets diff: no
    // two threads ever read through one cursor.
    WorkerTools& tools = tools_[worker];
    if (!tools.reader) {
      tools.cursor = path_cache_ ? std::make_unique<ObjectCursor>(store_, worker_odbs_[worker], path_cache_)
                                 : std::make_unique<ObjectCursor>(store_, worker_odbs_[worker]);
      tools.reader = std::make_unique<ObjectReader>(*tools.cursor);
    }
    ObjectReader& reader = *tools.reader;
    // A parent usually follows its child closely in the walk; one further away
    // is read again for its tree.
    std::unordered_map<ObjectId, ObjectId, ObjectIdHash> trees;
    trees.reserve(chunk.items.size());
    for (const WalkItem& item : chunk.items) trees.emplace(item.id, item.tree);
    chunk.sets.resize(chunk.items.size());
    if (keeps_) chunk.entries.resize(chunk.items.size());
    for (std::size_t i = 0; i < chunk.items.size(); ++i) {
      if (pool_.stopped()) return;
      const WalkItem& item = chunk.items[i];
      if ((!item.first_parent && !item.edge) || item.unchanged) continue;
      ChangeSet& set = chunk.sets[i];
      // What is kept of a shallow clone's edge holds only until the clone is deepened.
      if (cache_ && item.first_parent) {
        if (!entries_ && !tools.cache_opened) {
          tools.cache_opened = true;
          tools.cache = cache_->reader();
        }
        const detail::DiffCacheKey key{item.id, item.tree, *item.first_parent};
        auto kept = entries_      ? entries_->find(key, totals_only_)
                    : tools.cache ? tools.cache->find(key, totals_only_)
                                  : std::nullopt;
        if (kept && totals_only_) {
          set = std::move(*kept);
          if (!request_.line_counts) set.insertions = set.removals = 0;
          continue;
        }
        if (kept) {
          // Cut to the request as the diff would have cut it, so the rows are the same.
          set = detail::narrow_to_request(std::move(*kept), request_);
          continue;
        }
      }
      ObjectId parent_tree;
      if (item.edge) {
        parent_tree = empty_tree();
      } else if (auto it = trees.find(*item.first_parent); it != trees.end()) {
        parent_tree = it->second;
      } else if (const std::uint32_t pos = trees_ ? trees_->find(*item.first_parent) : CommitGraphs::kNone;
                 pos != CommitGraphs::kNone) {
        // The commit-graph holds the tree of every commit it holds: nothing to inflate.
        parent_tree = trees_->tree_at(pos);
      } else {
        auto parsed = read_commit(reader.cursor(), *item.first_parent, tools.buffer, false, set.error);
        // The commits after this one are not handed over: the hand-over ends at its error.
        if (!parsed) return;
        parent_tree = parsed->tree;
      }
      reader.next_commit();
      set = compute_commit_changes(reader, parent_tree, item.tree, settings_, request_);
      if (!set.error.empty()) return;
      if (keeps_ && item.first_parent) keep(chunk.entries[i], item, set);
    }
  }

  // What the cache is to keep of a diffed commit. Keeping is never why a query
  // runs out of memory: where the budget has no room for it, nothing is kept.
  void keep(std::string& entry, const WalkItem& item, const ChangeSet& set) {
    std::size_t bytes = 256;
    for (const FileChange& change : set.changes) bytes += 64 + change.path.size() + change.old_path.size();
    if (!memory::fits(2 * bytes)) return;
    try {
      entry = detail::encode_diff_entry({item.id, item.tree, *item.first_parent}, cache_->settings_hash(), set);
    } catch (const std::bad_alloc&) {
      entry.clear();
    }
  }

  // Each entry goes to the sink once; what the sink leaves is released right
  // after. The first commit that could not be read or diffed ends the walk
  // with its error, unless the sink had enough before it.
  bool emit(Chunk& chunk) {
    for (std::size_t i = 0; i < chunk.items.size(); ++i) {
      WalkItem& item = chunk.items[i];
      std::string& error = !item.error.empty() || i >= chunk.sets.size() ? item.error : chunk.sets[i].error;
      if (!error.empty()) {
        error_ = std::move(error);
        return false;
      }
      CommitDiff diff;
      diff.id = item.id;
      diff.author_name = std::move(item.author_name);
      diff.author_email = std::move(item.author_email);
      diff.datetime = item.datetime;
      diff.has_parent = item.first_parent.has_value() || item.edge;
      if (i < chunk.entries.size() && !chunk.entries[i].empty()) cache_->add(item.id, std::move(chunk.entries[i]));
      if (i < chunk.sets.size()) diff.changes = std::move(chunk.sets[i]);
      if (!sink_(diff)) return false;
    }
    return true;
  }

  // What one worker diffs with, made on its first chunk; apart from the
  // others' so that no two workers write to one cache line.
  struct alignas(64) WorkerTools {
    std::unique_ptr<ObjectCursor> cursor;
    std::unique_ptr<ObjectReader> reader;
    std::string buffer;
    std::unique_ptr<detail::DiffCache::Reader> cache;
    bool cache_opened = false;
  };

  // The tree with no entries, which git knows without storing it.
  static ObjectId empty_tree() {
    ObjectId id;
    ObjectId::parse_hex("4b825dc642cb6eb9a060e54bf8d69288fbee4904", id);
    return id;
  }

  std::shared_ptr<ObjectStore> store_;
  // The workers' cache of delta bases when the Bloom filters pick the commits
  // (kPathWalkCache); null: the store's.
  std::shared_ptr<detail::DeltaBaseCache> path_cache_;
  // These belong to the worker walking. The commits come from the kept walk
  // when there is one, from the history otherwise.
  std::optional<CommitWalk> walk_;
  WalkEntry entry_;
  std::optional<detail::KeptWalk> kept_;
  std::unique_ptr<const detail::DiffCache::Entries> entries_;  // read-only: shared by the workers
  std::size_t kept_at_ = 0;
  // Whether the walk is recorded for the store, and what of it so far.
  bool recording_ = false;
  bool walked_whole_ = false;
  detail::WalkKey walk_key_;
  detail::KeptWalk recorded_;
  std::uint64_t recorded_bytes_ = 0;
  const CommitDiffOptions& options_;
  const DiffSettings& settings_;
  const DiffRequest request_;
  const CommitDiffSink& sink_;
  WorkerPool& pool_;
  const unsigned differs_;
  // Each worker reads through a repository handle of its own.
  const std::vector<git_odb*>& worker_odbs_;
  std::vector<WorkerTools> tools_;  // by worker
  detail::DiffCache* cache_;  // null: nothing is looked up or kept
  // Set only for a path-filtered diff of a repository whose commit-graph has Bloom filters.
  std::shared_ptr<const CommitGraphs> graph_;
  // The repository's commit-graph, when it has one and the commits are walked: it
  // holds the trees of the parents too far from their children to be found in
  // the same chunk. (Those of a kept walk are read from their objects, when the
  // store does not answer for the commit.)
  std::shared_ptr<const CommitGraphs> trees_;
  std::vector<BloomPath> bloom_paths_;
  const bool keeps_;
  const bool totals_only_;

  std::size_t chunk_size_ = kFirstChunk;  // these three belong to the worker walking
  std::size_t handed_ = 0;
  bool walk_ended_ = false;
  std::string error_;  // the calling thread's, read once every worker has stopped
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

  unsigned threads = options.walk.threads;
  // Workers read the packs through cursors of their own and meet only in the
  // striped cache of delta bases, so every CPU the process may use helps.
  if (threads == 0) threads = std::min(usable_cpu_count(), kMaxDefaultWorkers);
  if (!options.compute_changes) threads = 1;  // nothing to share out but the walk
  // A short walk has fewer chunks than there are CPUs: a worker without one would
  // only cost its start.
  threads =
      static_cast<unsigned>(std::clamp<std::size_t>(most_chunks(options.walk.row_budget), 1, std::max(threads, 1u)));
  // `threads` workers diff, and one more (the calling thread) hands over; that
  // one diffs too where the others could not start.
  const unsigned workers = threads == 1 ? 1 : threads + 1;

  // Each worker reads through a repository handle of its own. They are opened
  // here, before any worker allocates much: the library does not survive running
  // out of memory while it opens a repository.
  std::vector<Repository> handles;
  std::vector<git_odb*> worker_odbs(workers, nullptr);
  if (options.compute_changes) {
    handles.reserve(workers);
    for (unsigned t = 0; t < workers; ++t) {
      auto copy = repo.reopen();
      if (!copy) return make_error(copy.error());
      handles.push_back(std::move(*copy));
      auto worker_odb = handles.back().odb();
      if (!worker_odb) return make_error("Could not read the object database");
      worker_odbs[t] = *worker_odb;
    }
  }
  // Opened before the workers start, so that its writer (when it has one) outlives them.
  std::unique_ptr<detail::DiffCache> cache;
  if (options.compute_changes) cache = detail::DiffCache::open(options.cache, repo, settings);
  ObjectCursor walk_cursor(store, *odb);
  WorkerPool pool(workers);
  DiffWalk walk(store, walk_cursor, *head, read_shallow_commits(repo), options, settings, sink, pool, threads,
                worker_odbs, cache.get(), [&] { return repo.commit_graph(); });
  walk.run();
  if (cache) cache->finish();
  if (!walk.error().empty()) return make_error(walk.error());
  return {};
}

Result<std::vector<CommitDiff>> read_commit_diffs(const Repository& repo, const CommitDiffOptions& options) {
  return detail::collect_visits<CommitDiff>([&](const auto& keep) { return for_each_commit_diff(repo, options, keep); });
}

}  // namespace lorvo::git
