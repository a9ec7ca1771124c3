#pragma once
// A pack's version-2 index, mapped read-only: the ids of the pack's objects in
// order, with where each one's entry starts. Every offset read from it is
// checked against the mapping, so a damaged index gives a failed lookup rather
// than a read out of bounds.
#include <cstdint>
#include <optional>
#include <string>

#include "lorvo/git/object_id.h"
#include "mapping.h"
#include "pack_opening.h"

namespace lorvo::git::detail {

class PackIndex {
 public:
  // Checks what git checks of an index when it opens a pack: a fanout that
  // never decreases, and a size that fits its object count. Nothing when the
  // file is not there, of a version this reader does not read, or damaged;
  // `failure` then says which.
  static std::optional<PackIndex> open(const std::string& path, PackOpening& failure);

  // The entry offset of `id`, or nothing when the index does not list it. The
  // offset is as the index says; the pack checks it.
  std::optional<std::uint64_t> find(const ObjectId& id) const;

  // The id of the object whose entry starts at `offset`, by a search of every
  // entry: for the rare read that needs a damaged delta base by its id.
  std::optional<ObjectId> id_at(std::uint64_t offset) const;
  std::uint32_t object_count() const { return count_; }
  // The trailing checksum of the pack this index was made for (20 bytes).
  const unsigned char* pack_checksum() const { return pack_checksum_; }

 private:
  PackIndex() = default;
  std::uint64_t offset_of(std::uint32_t index) const;

  Mapping idx_;
  std::uint32_t count_ = 0;
  const unsigned char* fanout_ = nullptr;
  const unsigned char* ids_ = nullptr;
  const unsigned char* offsets_ = nullptr;
  const unsigned char* large_offsets_ = nullptr;
  std::uint64_t large_count_ = 0;
  const unsigned char* pack_checksum_ = nullptr;
};

}  // namespace lorvo::git::detail
