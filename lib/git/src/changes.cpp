#include "lorvo/git/changes.h"

#include <git2.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>

#include "lorvo/git/commit.h"
#include "lorvo/git/cpu_count.h"

namespace lorvo::git {

namespace {

constexpr unsigned kMaxDefaultWorkers = 16;

// What the walk keeps of one commit until its diff is handed over.
struct WalkItem {
  ObjectId id;
  ObjectId tree;
  std::optional<ObjectId> first_parent;
  std::string author_name;
  std::string author_email;
  std::int64_t datetime = 0;
};

// Diffs items [begin, end) into `sets[i - begin]`.
void diff_range(ObjectReader& reader, const std::deque<WalkItem>& items,
                const std::unordered_map<ObjectId, ObjectId, ObjectIdHash>& trees, const DiffSettings& settings,
                const DiffRequest& request, std::vector<ChangeSet>& sets, std::size_t begin, std::size_t end) {
  sets.assign(end - begin, ChangeSet{});
  std::string buffer;
  for (std::size_t i = begin; i < end; ++i) {
    const WalkItem& item = items[i];
    if (!item.first_parent) continue;
    ObjectId parent_tree;
    auto it = trees.find(*item.first_parent);
    if (it != trees.end()) {
      parent_tree = it->second;
    } else {
      // The parent was not in the walk (it failed to load there); try once more.
      if (reader.cursor().read(*item.first_parent, buffer) != GIT_OBJECT_COMMIT) continue;
      auto parsed = parse_commit(buffer, false);
      if (!parsed) continue;
      parent_tree = parsed->tree;
    }
    reader.next_commit();
    sets[i - begin] = compute_commit_changes(reader, parent_tree, item.tree, settings, request);
  }
}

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

  // A deque: the walk's length is unknown, and a list that doubles would hold up
  // to three times the entries' size while it grows.
  std::deque<WalkItem> items;
  std::unordered_map<ObjectId, ObjectId, ObjectIdHash> trees;
  {
    ObjectCursor cursor(store, *odb);
    CommitWalk walk(cursor, *head, false);
    WalkEntry entry;
    while (items.size() < options.max_commits && walk.next(entry)) {
      if (!entry.loaded) continue;
      WalkItem& item = items.emplace_back();
      item.id = entry.id;
      item.tree = entry.commit.tree;
      if (!entry.commit.parents.empty()) item.first_parent = entry.commit.parents.front();
      if (options.signatures) {
        if (entry.commit.author) {
          if (auto sig = decode_signature(*entry.commit.author)) {
            item.author_name = std::move(sig->name);
            item.author_email = std::move(sig->email);
          }
        }
        item.datetime = entry.commit.committer ? signature_time(*entry.commit.committer) : 0;
      }
      if (options.compute_changes) trees.emplace(entry.id, entry.commit.tree);
    }
  }
  // Each entry goes to the sink once; what the sink leaves is released right after.
  // Once the sink has had enough, nothing more is handed over and no worker takes
  // another chunk.
  std::atomic<bool> enough{false};
  auto emit = [&](std::size_t begin, std::size_t end, std::vector<ChangeSet>& sets) {
    for (std::size_t i = begin; i < end && !enough; ++i) {
      WalkItem& item = items[i];
      CommitDiff diff;
      diff.id = item.id;
      diff.author_name = std::move(item.author_name);
      diff.author_email = std::move(item.author_email);
      diff.datetime = item.datetime;
      diff.has_parent = item.first_parent.has_value();
      if (i - begin < sets.size()) diff.changes = std::move(sets[i - begin]);
      if (!sink(diff)) enough = true;
    }
    sets.clear();
  };
  if (!options.compute_changes || items.empty()) {
    std::vector<ChangeSet> none;
    emit(0, items.size(), none);
    return {};
  }

  DiffRequest request{options.line_counts};
  unsigned threads = options.threads;
  // Workers read the packs through cursors of their own and meet only in the
  // striped cache of delta bases, so every CPU the process may use helps.
  if (threads == 0) threads = std::min(usable_cpu_count(), kMaxDefaultWorkers);
  // Large enough that a worker mostly diffs a commit right after its child,
  // whose trees and blobs it still holds; small enough to balance the load.
  const std::size_t kChunk = std::max<std::size_t>(32, items.size() / (std::max(threads, 1u) * 8));
  std::size_t chunks = (items.size() + kChunk - 1) / kChunk;
  threads = static_cast<unsigned>(std::min<std::size_t>(threads, chunks));
  if (threads <= 1) {
    ObjectCursor cursor(store, *odb);
    ObjectReader reader(cursor);
    // Handed over in small steps, so few change lists wait for the sink.
    constexpr std::size_t kStep = 256;
    std::vector<ChangeSet> sets;
    for (std::size_t begin = 0; begin < items.size() && !enough; begin += kStep) {
      const std::size_t end = std::min(items.size(), begin + kStep);
      diff_range(reader, items, trees, settings, request, sets, begin, end);
      emit(begin, end, sets);
    }
    return {};
  }

  // Each worker has its own repository handle; consecutive commits go to the
  // same worker in chunks, so a parent's tree read for one commit is still in
  // that worker's cache for the next.
  std::vector<Repository> handles;
  for (unsigned t = 0; t < threads; ++t) {
    auto copy = repo.reopen();
    if (!copy) return make_error(copy.error());
    handles.push_back(std::move(*copy));
  }
  std::atomic<std::size_t> next_chunk{0};
  std::vector<std::thread> workers;
  std::atomic<bool> failed{false};
  // Finished chunks go to the sink in walk order: whichever worker completes the
  // next one due hands over every finished chunk that follows it.
  std::mutex emit_mutex;
  std::vector<char> chunk_done(chunks, 0);
  std::vector<std::vector<ChangeSet>> chunk_sets(chunks);
  std::size_t next_emit = 0;
  for (unsigned t = 0; t < threads; ++t) {
    workers.emplace_back([&, t] {
      auto worker_odb = handles[t].odb();
      if (!worker_odb) {
        failed = true;
        return;
      }
      ObjectCursor cursor(store, *worker_odb);
      ObjectReader reader(cursor);
      while (true) {
        if (enough) break;
        std::size_t chunk = next_chunk.fetch_add(1);
        if (chunk >= chunks) break;
        std::size_t begin = chunk * kChunk, end = std::min(items.size(), begin + kChunk);
        diff_range(reader, items, trees, settings, request, chunk_sets[chunk], begin, end);
        std::lock_guard lock(emit_mutex);
        chunk_done[chunk] = 1;
        while (next_emit < chunks && chunk_done[next_emit]) {
          emit(next_emit * kChunk, std::min(items.size(), (next_emit + 1) * kChunk), chunk_sets[next_emit]);
          ++next_emit;
        }
      }
    });
  }
  for (auto& w : workers) w.join();
  if (failed) return make_error("Could not read the object database");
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
