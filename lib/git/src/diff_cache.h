#pragma once
// The store behind the walk cache (walk_cache.h): one SQLite database a
// repository, one row a commit and diff settings, its payload the commit's whole
// change list with line counts, ending in checksums. An entry that is damaged,
// made by another format or for other settings, or for a commit whose tree or
// first parent are not the ones now read, is a miss and the commit is diffed
// again. Any failure of the store only means diffing: it never fails a walk.
#include <sqlite3.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "lorvo/git/diff_settings.h"
#include "lorvo/git/object_id.h"
#include "lorvo/git/repository.h"
#include "lorvo/git/tree_diff.h"
#include "lorvo/git/walk_cache.h"

namespace lorvo::git::detail {

// Bumped whenever the payload's layout or what the diff computes changes, so an
// older program's entries are never read as this one's.
inline constexpr std::uint32_t kDiffCacheFormat = 1;

// What an entry is for: the commit, its tree and its first parent's id.
struct DiffCacheKey {
  ObjectId commit;
  ObjectId tree;
  ObjectId parent;
};

// The bytes stored for `set`, which must be the whole change list with line
// counts; `settings_hash` is diff_settings_hash() of the settings it was made with.
std::string encode_diff_entry(const DiffCacheKey& key, std::uint64_t settings_hash, const ChangeSet& set);
// The change list of `payload`, or nothing when it is damaged, of another format,
// or made for other settings or another key.
std::optional<ChangeSet> decode_diff_entry(std::string_view payload, const DiffCacheKey& key,
                                           std::uint64_t settings_hash);
// The whole change list cut to what `request` asks, exactly as the diff would
// have made it for that request.
ChangeSet narrow_to_request(ChangeSet whole, const DiffRequest& request);
std::uint64_t diff_settings_hash(const DiffSettings& settings);

class DiffCache {
 public:
  // The repository's store, made if missing; null when the cache is off, the
  // store cannot be opened or made (a warning says so once a run where that is
  // the disk's doing), or another process holds it locked.
  static std::unique_ptr<DiffCache> open(const WalkCacheSettings& settings, const Repository& repo,
                                         const DiffSettings& diff_settings);
  ~DiffCache();
  DiffCache(const DiffCache&) = delete;
  DiffCache& operator=(const DiffCache&) = delete;

  std::uint64_t settings_hash() const { return settings_hash_; }

  // One thread's lookups, through a connection of its own.
  class Reader {
   public:
    ~Reader();
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;
    // The whole change list of the entry for `key`, or nothing.
    std::optional<ChangeSet> find(const DiffCacheKey& key);

   private:
    friend class DiffCache;
    Reader(sqlite3* db, sqlite3_stmt* statement, std::uint64_t settings_hash)
        : db_(db), statement_(statement), settings_hash_(settings_hash) {}
    sqlite3* db_;
    sqlite3_stmt* statement_;
    std::uint64_t settings_hash_;
    bool failed_ = false;
  };
  // Null when the store cannot be read from this thread: then every lookup is a miss.
  std::unique_ptr<Reader> reader() const;

  // Queues an entry (encode_diff_entry's bytes) to be written; called on one
  // thread at a time. Never waits for the disk: entries the writer cannot keep
  // up with are dropped, and diffed again by a later run.
  void add(const ObjectId& commit, std::string payload);

  // Writes what is queued and stops the writer. Called by the destructor too.
  void finish();

 private:
  DiffCache(std::string path, sqlite3* db, std::uint64_t settings_hash, std::uint64_t max_bytes);
  using Batch = std::vector<std::pair<ObjectId, std::string>>;
  void start_writer();
  void write_batches();
  bool write(const Batch& batch);

  std::string path_;
  sqlite3* db_;  // the writer's connection
  std::uint64_t settings_hash_;
  std::uint64_t max_bytes_;

  Batch pending_;  // the adding thread's
  std::size_t pending_bytes_ = 0;

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Batch> queue_;
  std::size_t queued_bytes_ = 0;
  bool finishing_ = false;
  bool writer_stopped_ = false;
  std::thread writer_;
};

}  // namespace lorvo::git::detail
