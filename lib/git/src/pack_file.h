#pragma once
// One pack and its version-2 index, mapped read-only. Every length and offset
// read from either file is checked against the mapping, so a damaged pack gives
// a failed read rather than a read out of bounds.
#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "lorvo/git/object_id.h"

struct libdeflate_decompressor;

namespace lorvo::git::detail {

// A whole file mapped read-only. The mapping outlives the file's name: a pack
// that is unlinked (a concurrent gc) stays readable for as long as it is held.
class Mapping {
 public:
  Mapping() = default;
  ~Mapping();
  Mapping(Mapping&& other) noexcept;
  Mapping& operator=(Mapping&& other) noexcept;
  Mapping(const Mapping&) = delete;
  Mapping& operator=(const Mapping&) = delete;

  // Nothing when the file cannot be opened or mapped; `error` then holds errno
  // (ENOENT for a file that is not there).
  static std::optional<Mapping> open(const std::string& path, int* error = nullptr);
  const unsigned char* data() const { return data_; }
  std::size_t size() const { return size_; }

 private:
  const unsigned char* data_ = nullptr;
  std::size_t size_ = 0;
};

enum : int { kPackCommit = 1, kPackTree = 2, kPackBlob = 3, kPackTag = 4, kPackOfsDelta = 6, kPackRefDelta = 7 };

struct PackEntry {
  int type = 0;
  std::uint64_t size = 0;         // inflated size: the object's, or the delta's
  std::uint64_t data_offset = 0;  // where the compressed stream starts
  std::uint64_t base_offset = 0;  // offset deltas: the base's entry
  ObjectId base_id;               // reference deltas: the base's id
};

class PackFile;

// What became of an attempt to open one pack.
struct PackOpening {
  enum class Outcome {
    Opened,        // `pack` is set
    ForeignIndex,  // an index version this reader does not read: left to the library
    Missing,       // a file is not there (a pack being written or removed beside us)
    Refused,       // damaged, inconsistent or unmappable: `error` says why
  };
  Outcome outcome = Outcome::Refused;
  std::shared_ptr<PackFile> pack;
  std::string error;
};

class PackFile {
 public:
  // Checks what git checks when it opens a pack: the index's size fits its
  // object count, and the pack's header and trailing checksum agree with the index.
  static PackOpening open(const std::string& idx_path, const std::string& pack_path);

  // The entry offset of `id`, or nothing when this pack does not list it. The
  // offset is as the index says; entry_at checks it.
  std::optional<std::uint64_t> find(const ObjectId& id) const;
  // Reads the entry header at `offset`; answers false when it is not a valid
  // entry, or when its size is more than the bytes after it could inflate to.
  bool entry_at(std::uint64_t offset, PackEntry& out) const;
  // Inflates the stream of `entry` into exactly `entry.size` bytes at `out`.
  bool inflate(const PackEntry& entry, unsigned char* out, libdeflate_decompressor* inflater) const;

  std::uint32_t object_count() const { return count_; }
  const std::string& name() const { return name_; }

 private:
  PackFile() = default;
  std::uint64_t offset_of(std::uint32_t index) const;

  std::string name_;
  Mapping idx_, pack_;
  std::uint32_t count_ = 0;
  const unsigned char* fanout_ = nullptr;
  const unsigned char* ids_ = nullptr;
  const unsigned char* offsets_ = nullptr;
  const unsigned char* large_offsets_ = nullptr;
  std::uint64_t large_count_ = 0;
  std::uint64_t objects_end_ = 0;  // the trailing checksum starts here
};

// Makes `out` exactly `size` bytes and lets `fill` write all of them; answers
// false when `fill` does or when no string can be that long. Running out of
// memory is thrown on: an object skipped for it would change the answer, while
// the caller reports it. Sizes are checked for plausibility before this, so a
// damaged header does not get here with an impossible size. Nothing is cleared
// first, so `fill` must write every byte it answers true for.
template <typename Fill>
bool fill_exactly(std::string& out, std::uint64_t size, Fill&& fill) {
  if (size > out.max_size()) return false;
  bool ok = false;
  try {
    // The length handed to the callback may be the grown capacity on this
    // standard library, so the wanted size is answered, not that one.
    const auto wanted = static_cast<std::size_t>(size);
    out.resize_and_overwrite(wanted, [&](char* buffer, std::size_t) {
      ok = fill(buffer);
      return ok ? wanted : 0;
    });
  } catch (const std::length_error&) {
    return false;
  }
  return ok;
}

// Applies a delta to `base`, writing the result into `out`; answers false on a
// malformed delta or one that does not fit the base.
bool apply_delta(std::string_view base, const unsigned char* delta, std::size_t delta_size, std::string& out);

}  // namespace lorvo::git::detail
