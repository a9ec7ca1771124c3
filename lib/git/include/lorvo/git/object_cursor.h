#pragma once
// Object reads for one thread, through the packs of an object store: a cursor
// inflates, resolves delta chains and keeps recently resolved bases in a cache
// it may share with the store's other cursors. An object is read from every
// copy there is before it is given up on, as git does: each other pack that
// lists it, then the loose objects, then the library's packs; the reason the
// first copy failed is kept. A delta base is read the same way, from every
// copy, when the pack's own is damaged. A damaged copy is never handed to the
// library, and neither is a refused pack. An object that `git replace`
// replaced is read from its replacement, as git reads it.
#include <cstdint>
#include <memory>
#include <string>

#include "lorvo/git/object_store.h"

namespace lorvo::git {

// Object reads for one thread. The cursor is not shared between threads; the
// cache of resolved delta bases it reads through may be.
class ObjectCursor {
 public:
  // Shares the store's cache. `store` may be null (then every read goes to the
  // library); `fallback` may be null (then what the packs do not hold cannot be read).
  ObjectCursor(std::shared_ptr<ObjectStore> store, git_odb* fallback);
  // With a cache of its own of `cache_budget` bytes.
  ObjectCursor(std::shared_ptr<ObjectStore> store, git_odb* fallback, std::size_t cache_budget);
  ObjectCursor(std::shared_ptr<ObjectStore> store, git_odb* fallback, std::shared_ptr<detail::DeltaBaseCache> cache);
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
  // An object's type and size from its headers alone: a pack entry's header
  // (for a delta, the first bytes of the delta and the headers down its
  // chain) or a loose object's header, without making its bytes. Answers 0
  // when they cannot be told so (a replaced object, one only the library
  // reads, a damaged header, a delta result larger than its instructions can
  // make); read() then answers, and says why it fails. Sets no failure. The
  // size is the one declared by the copy read() reads first: where that copy's
  // bytes are not that size, read() reads another copy or fails, so a declared
  // size that decides an answer must be confirmed by reading.
  int read_header(const ObjectId& id, std::uint64_t& size);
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
  int read_replaced(const ObjectId& id, std::string& out, std::shared_ptr<const std::string>* shared);
  int locate_and_read(const ObjectId& id, std::string& out, std::shared_ptr<const std::string>* shared);
  int read_packed(const detail::PackFile* pack, std::uint64_t offset, std::string& out,
                  std::shared_ptr<const std::string>* shared);
  bool collect_delta_chain(const detail::PackFile* pack, std::uint64_t offset, ChainBase& base);
  bool apply_delta_chain(ChainBase& base, std::string& out);
  int read_around_damage(const detail::PackFile* pack, std::uint64_t offset, std::string& out);
  int read_other_copies(const ObjectId& id, const detail::PackFile* failed, std::string& out,
                        std::shared_ptr<const std::string>* shared);
  int read_unpacked(const ObjectId& id, std::string& out);
  int read_fallback(const ObjectId& id, std::string& out);
  bool fail(std::string why);
  int packed_header(const detail::PackFile* pack, std::uint64_t offset, std::uint64_t& size);
  bool locate(const ObjectId& id, const detail::PackFile*& pack, std::uint64_t& offset);
  bool find_in_known_packs(const ObjectId& id, const detail::PackFile*& pack, std::uint64_t& offset);

  std::shared_ptr<ObjectStore> store_;
  git_odb* fallback_;
  std::string fallback_error_;
  std::string failure_;
  std::unique_ptr<Impl> impl_;
  Stats stats_;
  int damage_depth_ = 0;  // reads around damage under way, one inside another
};

// The kind of object a type code of the library's stands for: "commit",
// "tree", "blob", "tag", or "unknown".
std::string object_kind_name(int type);

}  // namespace lorvo::git
