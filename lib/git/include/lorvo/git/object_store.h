#pragma once
// Our own read-only object reading: the packs of a repository (and of its
// alternates) mapped once and shared by every thread, a cursor per thread that
// inflates, resolves delta chains and keeps recently resolved bases, and the
// loose objects of every objects directory. Only packs whose index version
// this reader does not read are left to the library, on the handle the cursor
// is given. An object is read from every copy there is before it is given up
// on, as git does: each other pack that lists it, then the loose objects, then
// the library's packs; the reason the first copy failed is kept. A damaged
// copy is never handed to the library, and neither is a refused pack.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "lorvo/git/repository.h"

namespace lorvo::git {

namespace detail {
class PackFile;
}
class ObjectStore;
class DeltaBaseCache;

// The reason a read fails when no copy of the object was found anywhere.
inline constexpr std::string_view kObjectMissing = "the object is missing";

// The byte budget of the cache of delta bases when core.deltaBaseCacheLimit is not
// set, for a process that may use eight CPUs or more; a repository opened on fewer
// gets 2 MiB more for each. Below git's own default: git reads with one thread,
// while every diff worker here adds working memory of its own, and the process as
// a whole should need no more than git does for the same history.
inline constexpr std::size_t kDefaultDeltaBaseCache = std::size_t{32} << 20;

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
  // answers true when new packs were added. Cheap when nothing changed: the
  // directories are compared by their stamps, without taking the store's lock.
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

  // The objects directory and those of its alternates, in the order git searches them.
  const std::vector<std::string>& object_dirs() const { return object_dirs_; }
  // A new library handle for what this store does not read itself: the packs
  // whose index version this reader does not read. Never a pack this store
  // refused, never a loose object (the library's loose reader spins on a stream
  // cut short and writes past its buffer when a header understates the size).
  // The caller frees it (git_odb_free); one handle is for one thread.
  Result<git_odb*> open_fallback() const;
  // How many times a pack directory was listed (for tests).
  std::uint64_t directory_listings() const { return listings_.load(std::memory_order_relaxed); }

 private:
  struct DirStamp {
    std::uint64_t device = 0, inode = 0;
    std::int64_t modified_ns = -1;  // -1: the directory was not there
    friend bool operator==(const DirStamp&, const DirStamp&) = default;
  };
  void scan_locked();
  std::uint64_t stamps_digest(std::vector<DirStamp>* stamps) const;

  std::vector<std::string> object_dirs_;
  std::vector<std::string> pack_dirs_;
  std::size_t cache_budget_;
  mutable std::mutex mutex_;  // taken when a cursor starts or a pack directory changed, never per object
  std::shared_ptr<const PackList> packs_;
  std::unordered_set<std::string> known_;  // packs already looked at, whatever came of it
  std::vector<std::string> foreign_indexes_;  // indexes left to the library
  std::string refusal_;                       // why the first refused pack was refused
  std::vector<DirStamp> dir_stamps_;
  // The digest of the stamps at the last listing, or 0 while a directory changed
  // too recently for its stamp to be trusted (a change within the same clock
  // tick would not move it).
  std::atomic<std::uint64_t> settled_digest_{0};
  std::atomic<std::uint64_t> listings_{0};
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
  // (1 commit, 2 tree, 3 blob, 4 tag, the library's codes) or -1 when it cannot
  // be read, and then failure() says why.
  int read(const ObjectId& id, std::string& out);
  // The same, for bytes that are kept: shared with the cache where they are
  // cached, so a large object is not copied. Null when it cannot be read.
  std::shared_ptr<const std::string> read_shared(const ObjectId& id, int& type);
  void set_fallback(git_odb* fallback) { fallback_ = fallback; }
  // Why the library's handle could not be opened: a read that would have
  // needed it fails with this reason rather than as a missing object.
  void set_fallback_error(std::string error) { fallback_error_ = std::move(error); }
  // Why the last read that answered -1 failed: the first damaged copy's
  // reason, or that the object is missing.
  const std::string& failure() const { return failure_; }
  // How many objects the packs known to this cursor hold.
  std::uint64_t packed_object_count() const;
  git_odb* fallback() const { return fallback_; }

  // Counters for tests and benchmarks.
  struct Stats {
    std::uint64_t packed = 0;     // objects served from the packs
    std::uint64_t loose = 0;      // loose objects read
    std::uint64_t fallback = 0;   // objects read through the library
    std::uint64_t cache_hits = 0; // objects and delta bases found in the cache
    std::uint64_t bases = 0;      // whole objects inflated at the end of a delta chain
    std::uint64_t deltas = 0;     // deltas applied
    std::uint64_t delta_bytes = 0; // bytes those deltas produced
    std::uint64_t unreadable = 0; // copies a pack lists that could not be read from it
  };
  const Stats& stats() const { return stats_; }
  // The bytes the cache this cursor reads through holds now (for tests).
  std::size_t cache_held_bytes() const;

 private:
  struct Impl;
  struct ChainBase;
  // With `shared`, the result may be left there instead of in `out`.
  int locate_and_read(const ObjectId& id, std::string& out, std::shared_ptr<const std::string>* shared);
  int read_packed(const detail::PackFile* pack, std::uint64_t offset, std::string& out,
                  std::shared_ptr<const std::string>* shared);
  bool collect_delta_chain(const detail::PackFile* pack, std::uint64_t offset, ChainBase& base);
  bool apply_delta_chain(ChainBase& base, std::string& out);
  int read_other_copies(const ObjectId& id, const detail::PackFile* failed, std::string& out,
                        std::shared_ptr<const std::string>* shared);
  int read_unpacked(const ObjectId& id, std::string& out);
  int read_fallback(const ObjectId& id, std::string& out);
  bool fail(std::string why);
  bool locate(const ObjectId& id, const detail::PackFile*& pack, std::uint64_t& offset);
  bool find_in_known_packs(const ObjectId& id, const detail::PackFile*& pack, std::uint64_t& offset);

  std::shared_ptr<ObjectStore> store_;
  git_odb* fallback_;
  std::string fallback_error_;
  std::string failure_;
  std::unique_ptr<Impl> impl_;
  Stats stats_;
};

// A cursor on the repository's store, reading the packs left to the library
// through the repository's fallback handle (or failing those reads with the
// reason that handle could not be opened).
std::unique_ptr<ObjectCursor> make_cursor(const Repository& repo);

}  // namespace lorvo::git
