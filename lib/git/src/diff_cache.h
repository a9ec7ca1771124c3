#pragma once
// The store behind the walk cache (walk_cache.h): one SQLite database a
// repository, one row a commit and diff settings, its payload the commit's whole
// change list with line counts, ending in checksums. An entry that is damaged,
// made by another format or for other settings, or for a commit whose tree or
// first parent are not the ones now read, is a miss and the commit is diffed
// again. Any failure of the store only means diffing: it never fails a walk.
#include <sqlite3.h>

#include <algorithm>
#include <climits>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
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
// The totals of the entry of `payload`, its list of changes left empty; nothing
// as decode_diff_entry answers nothing.
std::optional<ChangeSet> decode_diff_totals(std::string_view payload, const DiffCacheKey& key,
                                            std::uint64_t settings_hash);
// The whole change list cut to what `request` asks, exactly as the diff would
// have made it for that request.
ChangeSet narrow_to_request(ChangeSet whole, const DiffRequest& request);
std::uint64_t diff_settings_hash(const DiffSettings& settings);

// Bytes appended to a buffer that sits on whole 2 MiB pages where the system
// lends them: a store of tens of MiB read into ordinary pages costs a page fault
// every 4 KiB, which on a virtual machine costs more than the reading. Its
// memory is counted in the memory budget as any other (it is had from operator new).
class PageBytes {
 public:
  PageBytes() = default;
  ~PageBytes();
  PageBytes(const PageBytes&) = delete;
  PageBytes& operator=(const PageBytes&) = delete;
  PageBytes(PageBytes&& other) noexcept;
  PageBytes& operator=(PageBytes&& other) noexcept;

  // Throws std::bad_alloc as operator new does.
  void reserve(std::size_t bytes);
  void append(const char* data, std::size_t size);
  // Appends `size` bytes that `fill` writes at the pointer it is given; nothing
  // when it answers false.
  template <class Fill>
  void append_from(std::size_t size, Fill&& fill) {
    if (size == 0) return;
    if (size_ + size > capacity_) reserve(std::max(size_ + size, 2 * capacity_));
    if (fill(data_ + size_)) size_ += size;
  }
  std::size_t size() const { return size_; }
  std::string_view view() const { return {data_, size_}; }

 private:
  char* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

// Storage for a large vector on whole 2 MiB pages, as PageBytes (below) holds its
// bytes; a small one is allocated as any other.
void* allocate_on_large_pages(std::size_t bytes);
void release_from_large_pages(void* data, std::size_t bytes) noexcept;

template <class T>
struct LargePageAllocator {
  using value_type = T;
  LargePageAllocator() = default;
  template <class U>
  LargePageAllocator(const LargePageAllocator<U>&) noexcept {}
  T* allocate(std::size_t n) {
    if (n > SIZE_MAX / sizeof(T)) throw std::bad_alloc();
    return static_cast<T*>(allocate_on_large_pages(n * sizeof(T)));
  }
  void deallocate(T* p, std::size_t n) noexcept { release_from_large_pages(p, n * sizeof(T)); }
  template <class U>
  bool operator==(const LargePageAllocator<U>&) const noexcept {
    return true;
  }
};

// One commit of the diff walk as the store keeps the walk's order: what the walk
// needs of it to diff it, and its author and committer time.
struct WalkedCommit {
  enum class Parent : std::uint8_t { None, First, Edge };
  ObjectId id;
  ObjectId tree;
  Parent parent = Parent::None;  // Edge: at a shallow clone's edge, diffed against an empty tree
  ObjectId first_parent;         // for Parent::First
  std::string author_name;
  std::string author_email;
  std::int64_t datetime = 0;
  // Where the walk found it in the commit-graph (never kept in the store): 0xFFFFFFFF when not known.
  std::uint32_t graph_pos = 0xFFFFFFFF;
};

// Every commit reachable from one HEAD, in walk order. A walk read from the
// commit-graph has no signatures: it serves only walks that need none.
struct KeptWalk {
  bool signatures = true;
  // Tens of thousands of them, read back whole on every run that finds them.
  std::vector<WalkedCommit, LargePageAllocator<WalkedCommit>> commits;
};

// What a kept walk is for: where it starts, and which shallow commits end it
// (shallow_commits_hash() of them).
struct WalkKey {
  ObjectId head;
  std::uint64_t shallow = 0;
};
std::uint64_t shallow_commits_hash(const std::vector<ObjectId>& shallow);

std::string encode_walk(const WalkKey& key, const KeptWalk& walk);
// The walk of `payload`, or nothing when it is damaged, of another format or for another key.
std::optional<KeptWalk> decode_walk(std::string_view payload, const WalkKey& key);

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
    // The whole change list of the entry for `key`, or with `totals` only its totals; or nothing.
    std::optional<ChangeSet> find(const DiffCacheKey& key, bool totals = false);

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

  // Every entry of the store for these settings, read in one pass: for a walk
  // that looks most of them up, cheaper than a lookup each. Read-only once made.
  class Entries {
   public:
    // The whole change list of the entry for `key`, or with `totals` only its totals; or nothing.
    std::optional<ChangeSet> find(const DiffCacheKey& key, bool totals = false) const;

   private:
    friend class DiffCache;
    // What one reading thread read.
    struct Part {
      PageBytes bytes;
      std::unordered_map<ObjectId, std::pair<std::size_t, std::size_t>, ObjectIdHash> at;  // offset, size
    };
    std::uint64_t settings_hash_ = 0;
    std::vector<Part> parts_;
  };
  // Read by up to `threads` threads at once; null when the store is larger than
  // `most_bytes`, the memory budget has no room for it, or it cannot be read.
  std::unique_ptr<Entries> read_entries(std::uint64_t most_bytes, unsigned threads);

  // The bytes of the walk kept for `key` (for decode_walk), or nothing; read
  // before the workers start.
  std::optional<PageBytes> find_walk(const WalkKey& key);
  // Keeps `payload` (encode_walk's bytes) in place of any walk kept before, when
  // finish() runs: a store keeps the walk of one HEAD, the latest.
  void keep_walk(const WalkKey& key, std::string payload);

  // Writes what is queued and stops the writer. Called by the destructor too.
  void finish();

 private:
  DiffCache(std::string path, sqlite3* db, std::uint64_t settings_hash, std::uint64_t max_bytes);
  using Batch = std::vector<std::pair<ObjectId, std::string>>;
  void start_writer();
  void write_batches();
  void finish_entries();
  bool has_room();
  bool write(const Batch& batch);
  void write_walk();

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

  std::optional<std::pair<WalkKey, std::string>> walk_;  // to keep at finish()
};

}  // namespace lorvo::git::detail
