#include "pack_index.h"

#include <cstring>

#include "big_endian.h"
#include "lorvo/format_message.h"
#include "lorvo/git/error_text.h"

namespace lorvo::git::detail {

namespace {

constexpr std::size_t kIdxHeader = 8;
constexpr std::size_t kFanout = 256 * 4;
constexpr std::size_t kChecksums = 40;  // the pack's and the index's own

}  // namespace

std::optional<PackIndex> PackIndex::open(const std::string& path, PackOpening& failure) {
  int error = 0;
  auto idx = Mapping::open(path, &error);
  if (!idx) {
    failure = unmappable("pack index", path, error);
    return std::nullopt;
  }
  auto refuse = [&](std::string why) -> std::optional<PackIndex> {
    failure = refused(std::move(why));
    return std::nullopt;
  };
  const unsigned char* p = idx->data();
  const std::size_t n = idx->size();
  if (n < kFanout + kChecksums) return refuse(format_message("Index file {} is too small", debug_string(path)));
  if (std::memcmp(p, "\377tOc", 4) != 0) {
    // Version 1 has no header: the file is its fanout, then an offset and an
    // id for each object, then the two checksums. The library reads that;
    // anything else is no index at all, and must not pass for one whose
    // objects are all missing.
    std::uint32_t previous = 0;
    for (int i = 0; i < 256; ++i) {
      const std::uint32_t v = be32(p + 4 * i);
      if (v < previous) {
        return refuse(format_message("Index file {} is damaged: its signature is not an index's, and it is not a "
                                     "version 1 index either (its fanout decreases)",
                                     debug_string(path)));
      }
      previous = v;
    }
    if (n != kFanout + std::uint64_t{previous} * (4 + 20) + kChecksums) {
      return refuse(format_message("Index file {} is damaged: its signature is not an index's, and it is not a "
                                   "version 1 index either (wrong size for its {} objects)",
                                   debug_string(path), previous));
    }
    failure = PackOpening();
    failure.outcome = PackOpening::Outcome::ForeignIndex;
    return std::nullopt;
  }
  if (const std::uint32_t version = be32(p + 4); version != 2) {
    return refuse(format_message("Index file {} is version {}, which this reader does not read", debug_string(path),
                                 version));
  }
  if (n < kIdxHeader + kFanout + kChecksums) {
    return refuse(format_message("Index file {} is too small", debug_string(path)));
  }
  const unsigned char* fanout = p + kIdxHeader;
  std::uint32_t previous = 0;
  for (int i = 0; i < 256; ++i) {
    std::uint32_t v = be32(fanout + 4 * i);
    if (v < previous) return refuse(format_message("Non-monotonic index {}", debug_string(path)));
    previous = v;
  }
  // Exactly the fixed tables plus up to one 64-bit offset per object but one;
  // anything else cannot be the index of `count` objects.
  const std::uint64_t count = previous;
  const std::uint64_t fixed = kIdxHeader + kFanout + count * (20 + 4 + 4);
  const std::uint64_t smallest = fixed + kChecksums;
  const std::uint64_t largest = smallest + (count ? (count - 1) * 8 : 0);
  if (n < smallest || n > largest || (n - smallest) % 8 != 0) {
    return refuse(format_message("Wrong index v2 file size in {}", debug_string(path)));
  }

  PackIndex index;
  index.count_ = static_cast<std::uint32_t>(count);
  index.fanout_ = fanout;
  index.ids_ = fanout + kFanout;
  index.offsets_ = index.ids_ + count * (20 + 4);  // the CRC table is skipped
  index.large_offsets_ = index.offsets_ + count * 4;
  index.large_count_ = (n - smallest) / 8;
  index.pack_checksum_ = p + n - kChecksums;
  index.idx_ = std::move(*idx);
  return index;
}

std::uint64_t PackIndex::offset_of(std::uint32_t index) const {
  std::uint32_t small = be32(offsets_ + 4 * std::uint64_t{index});
  if (!(small & 0x80000000u)) return small;
  std::uint64_t large = small & 0x7fffffffu;
  if (large >= large_count_) return 0;  // no entry starts at 0: the pack refuses it
  return be64(large_offsets_ + 8 * large);
}

std::optional<ObjectId> PackIndex::id_at(std::uint64_t offset) const {
  for (std::uint32_t i = 0; i < count_; ++i) {
    if (offset_of(i) == offset) return ObjectId::from_raw(ids_ + 20 * std::uint64_t{i});
  }
  return std::nullopt;
}

std::optional<std::uint64_t> PackIndex::find(const ObjectId& id) const {
  const unsigned char first = id.bytes[0];
  std::uint32_t lo = first == 0 ? 0 : be32(fanout_ + 4 * (first - 1));
  std::uint32_t hi = be32(fanout_ + 4 * first);
  // Plain halving: guessing the place from the id's bytes (ids are evenly
  // spread hashes) measured no faster over whole diff walks on three histories,
  // as git found for its own lookups on a warm cache.
  while (lo < hi) {
    std::uint32_t mid = lo + (hi - lo) / 2;
    int c = std::memcmp(ids_ + 20 * std::uint64_t{mid}, id.bytes.data(), 20);
    // Listed: the offset is answered even when no entry can be there, so the
    // object is unreadable rather than looked for elsewhere.
    if (c == 0) return offset_of(mid);
    if (c < 0) lo = mid + 1;
    else hi = mid;
  }
  return std::nullopt;
}

}  // namespace lorvo::git::detail
