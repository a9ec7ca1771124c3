/*
 * Opens a pack with its index once the pack's header, object count and trailing checksum agree
 * with the index, then reads entries from the mapped pack. A caller gets an entry offset from the
 * index and decodes that entry's header with entry_at (type, inflated size and delta base). It
 * then passes the resulting PackEntry to inflate for the whole object, or to inflate_head for its
 * first bytes. objects_end_ marks where the trailer begins, and every read is bounded by it.
 */
#include "pack_file.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <limits>

#include <cstring>

#include "big_endian.h"
#include "fill_exactly.h"
#include "lorvo/format_message.h"
#include "lorvo/git/error_text.h"

namespace lorvo::git::detail {

namespace {

// The magic "PACK", a 4-byte version and a 4-byte object count.
constexpr std::size_t kPackHeader = 12;
constexpr std::size_t kPackTrailer = 20;
}  // namespace

// open has already checked that the mapping holds at least a header and trailer, so the
// subtraction cannot wrap.
PackFile::PackFile(std::string name, PackIndex index, Mapping pack)
    : name_(std::move(name)),
      index_(std::move(index)),
      pack_(std::move(pack)),
      objects_end_(pack_.size() - kPackTrailer) {}

PackOpening PackFile::open(const std::string& idx_path, const std::string& pack_path) {
  PackOpening opening;
  auto index = PackIndex::open(idx_path, opening);
  if (!index) return opening;
  const std::uint32_t count = index->object_count();

  int error = 0;
  auto pack = Mapping::open(pack_path, &error);
  if (!pack) return unmappable("packfile", pack_path, error);
  const unsigned char* q = pack->data();
  const std::string quoted_pack = debug_string(pack_path);
  // Below 32 bytes there is no room for a header and a checksum, and objects_end_ would wrap in
  // the constructor.
  if (pack->size() < kPackHeader + kPackTrailer) {
    return refused(format_message("File {} is far too short to be a packfile", quoted_pack));
  }
  if (std::memcmp(q, "PACK", 4) != 0) return refused(format_message("File {} is not a GIT packfile", quoted_pack));
  const std::uint32_t version = be32(q + 4);
  if (version != 2 && version != 3) {
    return refused(format_message("Packfile {} is version {} and not supported", quoted_pack, version));
  }
  if (be32(q + 8) != count) {
    return refused(format_message("Packfile {} claims to have {} objects while index indicates {} objects",
                                  quoted_pack, be32(q + 8), count));
  }
  // The index records the checksum of the pack it was made for: another pack
  // under the same name would answer other objects' bytes for these ids.
  if (std::memcmp(q + pack->size() - kPackTrailer, index->pack_checksum(), 20) != 0) {
    return refused(format_message("Packfile {} does not match index", quoted_pack));
  }

  opening.outcome = PackOpening::Outcome::Opened;
  opening.pack.reset(new PackFile(pack_path, std::move(*index), std::move(*pack)));
  return opening;
}

bool PackFile::entry_at(std::uint64_t offset, PackEntry& out) const {
  if (offset < kPackHeader || offset >= objects_end_) return false;
  const unsigned char* p = pack_.data();
  std::uint64_t pos = offset;
  // The first byte holds a continuation bit, three type bits and the low four size bits; each
  // later byte adds seven size bits. For example, 0x95 0x0A gives type 1 and size 5 | 10<<4 = 165.
  unsigned char c = p[pos++];
  out.type = (c >> 4) & 7;
  std::uint64_t size = c & 15;
  unsigned shift = 4;
  while (c & 0x80) {
    // Stopping past shift 57 keeps each seven-bit group within the 64-bit size.
    if (pos >= objects_end_ || shift > 57) return false;
    c = p[pos++];
    size |= std::uint64_t{c & 0x7fu} << shift;
    shift += 7;
  }
  out.size = size;
  switch (out.type) {
    case kPackCommit:
    case kPackTree:
    case kPackBlob:
    case kPackTag:
      break;
    case kPackOfsDelta: {
      if (pos >= objects_end_) return false;
      c = p[pos++];
      std::uint64_t distance = c & 0x7f;
      while (c & 0x80) {
        if (pos >= objects_end_ || distance > (UINT64_MAX >> 7) - 1) return false;
        c = p[pos++];
        // Each continuation adds one before shifting, so 0x81 0x00 decodes to (1+1)<<7 = 256, not
        // 128.
        distance = ((distance + 1) << 7) | (c & 0x7f);
      }
      // The base must start strictly before this entry and no earlier than the first entry.
      if (distance == 0 || distance > offset - kPackHeader) return false;
      out.base_offset = offset - distance;
      break;
    }
    case kPackRefDelta:
      // A reference delta's base is named by its 20 raw id bytes.
      if (objects_end_ - pos < 20) return false;
      out.base_id = ObjectId::from_raw(p + pos);
      pos += 20;
      break;
    default:
      return false;
  }
  // The compressed stream needs at least one byte before the trailer.
  if (pos >= objects_end_) return false;
  // Checked here, before any caller allocates the size it was told.
  if (!plausible_inflated_size(out.size, objects_end_ - pos)) return false;
  out.data_offset = pos;
  return true;
}

bool PackFile::inflate(const PackEntry& entry, unsigned char* out, libdeflate_decompressor* inflater) const {
  if (entry.data_offset < kPackHeader || entry.data_offset >= objects_end_) return false;
  const std::uint64_t available = objects_end_ - entry.data_offset;
  if (!plausible_inflated_size(entry.size, available)) return false;
  // The stream's end is not recorded anywhere; the rest of the mapping is its
  // bound and the inflater stops at the stream's own end.
  std::size_t produced = 0;
  auto result = libdeflate_zlib_decompress_ex(inflater, pack_.data() + entry.data_offset, available, out,
                                              static_cast<std::size_t>(entry.size), nullptr, &produced);
  // A stream that ends early or inflates to a different length fails, even when libdeflate reports
  // success.
  return result == LIBDEFLATE_SUCCESS && produced == entry.size;
}

std::size_t PackFile::inflate_head(const PackEntry& entry, unsigned char* out, std::size_t room,
                                   z_stream_s& stream) const {
  if (entry.data_offset < kPackHeader || entry.data_offset >= objects_end_) return 0;
  if (inflateReset(&stream) != Z_OK) return 0;
  // Only as much input as the first bytes take is read: the inflater stops
  // once `out` is full.
  const std::uint64_t available = objects_end_ - entry.data_offset;
  stream.next_in = const_cast<unsigned char*>(pack_.data() + entry.data_offset);
  // avail_in is a uInt, so a very large remainder is clamped; the head never needs that much
  // input.
  stream.avail_in = static_cast<uInt>(std::min<std::uint64_t>(available, std::numeric_limits<uInt>::max()));
  stream.next_out = out;
  stream.avail_out = static_cast<uInt>(room);
  const int code = ::inflate(&stream, Z_SYNC_FLUSH);
  // Z_BUF_ERROR only means that no progress could be made, for instance when `out` is already
  // full. The bytes written so far still count.
  if (code != Z_OK && code != Z_STREAM_END && code != Z_BUF_ERROR) return 0;
  return room - stream.avail_out;
}

}  // namespace lorvo::git::detail
