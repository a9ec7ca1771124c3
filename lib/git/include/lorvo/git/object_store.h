#pragma once
// The object store of a git directory: its packs (and those of its alternates)
// mapped once and shared by every thread, the objects directories searched for
// loose objects, and the packs left to the library (index versions this reader
// does not read). Objects are read through an ObjectCursor (object_cursor.h).
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "lorvo/git/object_id.h"
#include "lorvo/result.h"

struct git_odb;

namespace lorvo::git {

namespace detail {
class PackFile;
class DeltaBaseCache;
}  // namespace detail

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
  std::shared_ptr<detail::DeltaBaseCache> shared_cache();

  // The objects directory and those of its alternates, in the order git searches them.
  const std::vector<std::string>& object_dirs() const { return object_dirs_; }
  // A new library handle for what this store does not read itself: the packs
  // whose index version this reader does not read. Never a pack this store
  // refused, never a loose object (the library's loose reader spins on a stream
  // cut short and writes past its buffer when a header understates the size).
  // The caller frees it (git_odb_free); one handle is for one thread.
  Result<git_odb*> open_fallback() const;
  // The objects read in place of others (`git replace`), set before the store
  // is shared. Empty unless the repository has replace references.
  void set_replacements(std::unordered_map<ObjectId, ObjectId, ObjectIdHash> replacements) {
    replacements_ = std::move(replacements);
  }
  // What replaces `id`, or null when nothing does.
  const ObjectId* replacement_of(const ObjectId& id) const {
    if (replacements_.empty()) return nullptr;
    const auto found = replacements_.find(id);
    return found == replacements_.end() ? nullptr : &found->second;
  }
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
  std::unordered_map<ObjectId, ObjectId, ObjectIdHash> replacements_;
  std::once_flag cache_once_;
  std::shared_ptr<detail::DeltaBaseCache> cache_;
};

}  // namespace lorvo::git
