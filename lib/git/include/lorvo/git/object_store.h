#pragma once
// Our own read-only object reading: the packs of a repository (and of its
// alternates) mapped once and shared by every thread, and a cursor per thread
// that inflates, resolves delta chains and keeps recently resolved bases.
// Whatever the packs do not hold (loose objects, packs this reader does not
// understand) is read through the library, on the handle the cursor is given.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "lorvo/git/repository.h"

namespace lorvo::git {

namespace detail {
class PackFile;
}
class ObjectStore;
class DeltaBaseCache;

namespace detail {
// Repository::odb records which store each handle's objects come from, and the
// handle's release forgets it.
void register_odb(git_odb* odb, git_repository* repo, const std::shared_ptr<ObjectStore>& store);
void forget_repository(git_repository* repo);
}  // namespace detail

// The byte budget of the cache of delta bases when core.deltaBaseCacheLimit is not
// set. Below git's own default: git reads with one thread, while every diff worker
// here adds working memory of its own, and the process as a whole should need no
// more than git does for the same history.
inline constexpr std::size_t kDefaultDeltaBaseCache = std::size_t{48} << 20;

class ObjectStore {
 public:
  // Scans `objects_dir`/pack and the pack directories of its alternates.
  ObjectStore(std::string objects_dir, std::size_t cache_budget = kDefaultDeltaBaseCache);
  ~ObjectStore();

  using PackList = std::vector<std::shared_ptr<const detail::PackFile>>;
  // The packs known now. Packs are only ever added: one that disappears from
  // the disk stays in the list, readable through its mapping.
  std::shared_ptr<const PackList> packs() const;
  // Looks at the pack directories again when one changed since the last look;
  // answers true when new packs were added.
  bool rescan();
  std::uint64_t generation() const { return generation_.load(std::memory_order_acquire); }
  std::size_t cache_budget() const { return cache_budget_; }
  // Fails with the reason when a pack of this store was refused (it does not
  // match its index, its index is malformed) or could not be mapped.
  Result<void> check() const;
  // The cache of resolved delta bases that cursors made without a budget of
  // their own share: one per store, of `cache_budget` bytes, as git keeps one
  // per process.
  std::shared_ptr<DeltaBaseCache> shared_cache();

 private:
  void scan_locked();

  std::vector<std::string> pack_dirs_;
  std::size_t cache_budget_;
  mutable std::mutex mutex_;  // taken when a cursor starts or misses, never per object
  std::shared_ptr<const PackList> packs_;
  std::vector<std::string> known_;  // pack names already in `packs_`
  std::vector<std::int64_t> dir_stamps_;
  std::atomic<std::uint64_t> generation_{0};
  std::once_flag cache_once_;
  std::shared_ptr<DeltaBaseCache> cache_;
};

// Object reads for one thread. The cursor is not shared between threads; the
// cache of resolved delta bases it reads through may be.
class ObjectCursor {
 public:
  // Shares the store's cache. `store` may be null (then every read goes to the
  // library); `fallback` may be null (then what the packs do not hold cannot be read).
  ObjectCursor(std::shared_ptr<ObjectStore> store, git_odb* fallback);
  // With a cache of its own of `cache_budget` bytes.
  ObjectCursor(std::shared_ptr<ObjectStore> store, git_odb* fallback, std::size_t cache_budget);
  ObjectCursor(std::shared_ptr<ObjectStore> store, git_odb* fallback, std::shared_ptr<DeltaBaseCache> cache);
  ~ObjectCursor();
  ObjectCursor(const ObjectCursor&) = delete;
  ObjectCursor& operator=(const ObjectCursor&) = delete;

  // Reads one object into `out`, reusing its capacity; answers the object's type
  // (1 commit, 2 tree, 3 blob, 4 tag, the library's codes) or -1 when it cannot be read.
  int read(const ObjectId& id, std::string& out);
  // The same, for bytes that are kept: shared with the cache where they are
  // cached, so a large object is not copied. Null when it cannot be read.
  std::shared_ptr<const std::string> read_shared(const ObjectId& id, int& type);
  void set_fallback(git_odb* fallback) { fallback_ = fallback; }
  // How many objects the packs known to this cursor hold.
  std::uint64_t packed_object_count() const;
  git_odb* fallback() const { return fallback_; }

  // Counters for tests and benchmarks.
  struct Stats {
    std::uint64_t packed = 0;     // objects served from the packs
    std::uint64_t fallback = 0;   // objects read through the library
    std::uint64_t cache_hits = 0; // objects and delta bases found in the cache
    std::uint64_t deltas = 0;     // deltas applied
    std::uint64_t delta_bytes = 0; // bytes those deltas produced
  };
  const Stats& stats() const { return stats_; }

 private:
  struct Impl;
  // With `shared`, the result may be left there instead of in `out`.
  int read_any(const ObjectId& id, std::string& out, std::shared_ptr<const std::string>* shared);
  int read_packed(const detail::PackFile* pack, std::uint64_t offset, std::string& out,
                  std::shared_ptr<const std::string>* shared);
  int read_fallback(const ObjectId& id, std::string& out);
  bool locate(const ObjectId& id, const detail::PackFile*& pack, std::uint64_t& offset);

  std::shared_ptr<ObjectStore> store_;
  git_odb* fallback_;
  std::unique_ptr<Impl> impl_;
  Stats stats_;
};

// The store that `odb` (a handle answered by Repository::odb) reads from, or
// null when the handle is not known.
std::shared_ptr<ObjectStore> object_store_of(git_odb* odb);

}  // namespace lorvo::git
