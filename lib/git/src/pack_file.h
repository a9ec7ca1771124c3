#pragma once
// One pack, mapped read-only, with its index. Every length and offset read
// from the pack is checked against the mapping, so a damaged pack gives a
// failed read rather than a read out of bounds.
#include <cstdint>
#include <optional>
#include <string>

#include "lorvo/git/object_id.h"
#include "mapping.h"
#include "pack_index.h"
#include "pack_opening.h"

struct libdeflate_decompressor;
struct z_stream_s;

namespace lorvo::git::detail {

enum : int { kPackCommit = 1, kPackTree = 2, kPackBlob = 3, kPackTag = 4, kPackOfsDelta = 6, kPackRefDelta = 7 };

struct PackEntry {
  int type = 0;
  std::uint64_t size = 0;         // inflated size: the object's, or the delta's
  std::uint64_t data_offset = 0;  // where the compressed stream starts
  std::uint64_t base_offset = 0;  // offset deltas: the base's entry
  ObjectId base_id;               // reference deltas: the base's id
};

class PackFile {
 public:
  // Checks what git checks when it opens a pack: the index's size fits its
  // object count, and the pack's header and trailing checksum agree with the index.
  static PackOpening open(const std::string& idx_path, const std::string& pack_path);

  // The entry offset of `id`, or nothing when this pack does not list it. The
  // offset is as the index says; entry_at checks it.
  std::optional<std::uint64_t> find(const ObjectId& id) const { return index_.find(id); }
  // The id of the object whose entry starts at `offset` (slow: a search of the index).
  std::optional<ObjectId> id_at(std::uint64_t offset) const { return index_.id_at(offset); }
  // Reads the entry header at `offset`; answers false when it is not a valid
  // entry, or when its size is more than the bytes after it could inflate to.
  bool entry_at(std::uint64_t offset, PackEntry& out) const;
  // Inflates the stream of `entry` into exactly `entry.size` bytes at `out`.
  bool inflate(const PackEntry& entry, unsigned char* out, libdeflate_decompressor* inflater) const;
  // Inflates only the first `room` bytes (at most) of the stream of `entry`
  // into `out`, through `stream` (set up with inflateInit, reset here); answers
  // how many came out, fewer when the stream is shorter or damaged.
  std::size_t inflate_head(const PackEntry& entry, unsigned char* out, std::size_t room, z_stream_s& stream) const;

  std::uint32_t object_count() const { return index_.object_count(); }
  const std::string& name() const { return name_; }

 private:
  PackFile(std::string name, PackIndex index, Mapping pack);

  std::string name_;
  PackIndex index_;
  Mapping pack_;
  std::uint64_t objects_end_ = 0;  // the trailing checksum starts here
};

}  // namespace lorvo::git::detail
