#include "pack_file.h"

#include <fcntl.h>
#include <libdeflate.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "lorvo/format_message.h"
#include "lorvo/git/error_text.h"

namespace lorvo::git::detail {

namespace {

std::uint32_t be32(const unsigned char* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

std::uint64_t be64(const unsigned char* p) { return (std::uint64_t{be32(p)} << 32) | be32(p + 4); }

constexpr std::size_t kIdxHeader = 8;
constexpr std::size_t kFanout = 256 * 4;
constexpr std::size_t kChecksums = 40;  // the pack's and the index's own
constexpr std::size_t kPackHeader = 12;
constexpr std::size_t kPackTrailer = 20;
// Deflate cannot expand by more than about 1032:1; a size beyond that for the
// bytes left is a damaged header, refused before anything is allocated.
constexpr std::uint64_t kMaxDeflateRatio = 1032;

bool plausible(std::uint64_t inflated_size, std::uint64_t compressed_bytes_left) {
  return inflated_size <= compressed_bytes_left * kMaxDeflateRatio + 64;
}

}  // namespace

Mapping::~Mapping() {
  if (data_ && size_) ::munmap(const_cast<unsigned char*>(data_), size_);
}

Mapping::Mapping(Mapping&& other) noexcept : data_(other.data_), size_(other.size_) {
  other.data_ = nullptr;
  other.size_ = 0;
}

Mapping& Mapping::operator=(Mapping&& other) noexcept {
  if (this != &other) {
    if (data_ && size_) ::munmap(const_cast<unsigned char*>(data_), size_);
    data_ = other.data_;
    size_ = other.size_;
    other.data_ = nullptr;
    other.size_ = 0;
  }
  return *this;
}

std::optional<Mapping> Mapping::open(const std::string& path, int* error) {
  auto fail = [&](int code) -> std::optional<Mapping> {
    if (error) *error = code;
    return std::nullopt;
  };
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(errno);
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    int code = errno;
    ::close(fd);
    return fail(code);
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return fail(S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
  }
  if (st.st_size == 0) {
    ::close(fd);
    return Mapping();  // nothing to map; the caller finds it too short
  }
  void* p = ::mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
  int code = errno;
  ::close(fd);  // the mapping keeps the file alive
  if (p == MAP_FAILED) return fail(code);
  Mapping m;
  m.data_ = static_cast<const unsigned char*>(p);
  m.size_ = static_cast<std::size_t>(st.st_size);
  return m;
}

namespace {

PackOpening refused(std::string error) {
  PackOpening opening;
  opening.outcome = PackOpening::Outcome::Refused;
  opening.error = std::move(error);
  return opening;
}

// A file that is not there is no fault of the store (a pack being written or
// removed beside us); any other failure to map it is what the user must hear,
// since every object in it would otherwise look missing.
PackOpening unmappable(const char* what, const std::string& path, int error) {
  if (error == ENOENT) {
    PackOpening opening;
    opening.outcome = PackOpening::Outcome::Missing;
    return opening;
  }
  return refused(format_message("Could not map {} {}: {}", what, debug_string(path), std::strerror(error)));
}

}  // namespace

PackOpening PackFile::open(const std::string& idx_path, const std::string& pack_path) {
  int error = 0;
  auto idx = Mapping::open(idx_path, &error);
  if (!idx) return unmappable("pack index", idx_path, error);
  const unsigned char* p = idx->data();
  const std::size_t n = idx->size();
  if (n < kFanout + kChecksums) return refused(format_message("Index file {} is too small", debug_string(idx_path)));
  if (std::memcmp(p, "\377tOc", 4) != 0 || be32(p + 4) != 2) {
    // Version 1 has no header at all; either way the library reads it, or says why not.
    PackOpening opening;
    opening.outcome = PackOpening::Outcome::ForeignIndex;
    return opening;
  }
  if (n < kIdxHeader + kFanout + kChecksums) {
    return refused(format_message("Index file {} is too small", debug_string(idx_path)));
  }
  const unsigned char* fanout = p + kIdxHeader;
  std::uint32_t previous = 0;
  for (int i = 0; i < 256; ++i) {
    std::uint32_t v = be32(fanout + 4 * i);
    if (v < previous) return refused(format_message("Non-monotonic index {}", debug_string(idx_path)));
    previous = v;
  }
  // Exactly the fixed tables plus up to one 64-bit offset per object but one;
  // anything else cannot be the index of `count` objects.
  const std::uint64_t count = previous;
  const std::uint64_t fixed = kIdxHeader + kFanout + count * (20 + 4 + 4);
  const std::uint64_t smallest = fixed + kChecksums;
  const std::uint64_t largest = smallest + (count ? (count - 1) * 8 : 0);
  if (n < smallest || n > largest || (n - smallest) % 8 != 0) {
    return refused(format_message("Wrong index v2 file size in {}", debug_string(idx_path)));
  }

  auto pack = Mapping::open(pack_path, &error);
  if (!pack) return unmappable("packfile", pack_path, error);
  const unsigned char* q = pack->data();
  const std::string quoted_pack = debug_string(pack_path);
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
  if (std::memcmp(q + pack->size() - kPackTrailer, p + n - kChecksums, 20) != 0) {
    return refused(format_message("Packfile {} does not match index", quoted_pack));
  }

  std::shared_ptr<PackFile> file(new PackFile());
  file->name_ = pack_path;
  file->count_ = static_cast<std::uint32_t>(count);
  file->fanout_ = fanout;
  file->ids_ = fanout + kFanout;
  file->offsets_ = file->ids_ + count * (20 + 4);  // the CRC table is skipped
  file->large_offsets_ = file->offsets_ + count * 4;
  file->large_count_ = (n - smallest) / 8;
  file->objects_end_ = pack->size() - kPackTrailer;
  file->idx_ = std::move(*idx);
  file->pack_ = std::move(*pack);
  PackOpening opening;
  opening.outcome = PackOpening::Outcome::Opened;
  opening.pack = std::move(file);
  return opening;
}

std::uint64_t PackFile::offset_of(std::uint32_t index) const {
  std::uint32_t small = be32(offsets_ + 4 * std::uint64_t{index});
  if (!(small & 0x80000000u)) return small;
  std::uint64_t large = small & 0x7fffffffu;
  if (large >= large_count_) return 0;  // no entry starts at 0: the caller refuses it
  return be64(large_offsets_ + 8 * large);
}

std::optional<std::uint64_t> PackFile::find(const ObjectId& id) const {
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

bool PackFile::entry_at(std::uint64_t offset, PackEntry& out) const {
  if (offset < kPackHeader || offset >= objects_end_) return false;
  const unsigned char* p = pack_.data();
  std::uint64_t pos = offset;
  unsigned char c = p[pos++];
  out.type = (c >> 4) & 7;
  std::uint64_t size = c & 15;
  unsigned shift = 4;
  while (c & 0x80) {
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
        distance = ((distance + 1) << 7) | (c & 0x7f);
      }
      if (distance == 0 || distance > offset - kPackHeader) return false;
      out.base_offset = offset - distance;
      break;
    }
    case kPackRefDelta:
      if (objects_end_ - pos < 20) return false;
      out.base_id = ObjectId::from_raw(p + pos);
      pos += 20;
      break;
    default:
      return false;
  }
  if (pos >= objects_end_) return false;
  // Checked here, before any caller allocates the size it was told.
  if (!plausible(out.size, objects_end_ - pos)) return false;
  out.data_offset = pos;
  return true;
}

bool PackFile::inflate(const PackEntry& entry, unsigned char* out, libdeflate_decompressor* inflater) const {
  if (entry.data_offset < kPackHeader || entry.data_offset >= objects_end_) return false;
  const std::uint64_t available = objects_end_ - entry.data_offset;
  if (!plausible(entry.size, available)) return false;
  // The stream's end is not recorded anywhere; the rest of the mapping is its
  // bound and the inflater stops at the stream's own end.
  std::size_t produced = 0;
  auto result = libdeflate_zlib_decompress_ex(inflater, pack_.data() + entry.data_offset, available, out,
                                              static_cast<std::size_t>(entry.size), nullptr, &produced);
  return result == LIBDEFLATE_SUCCESS && produced == entry.size;
}

namespace {

bool read_varint(const unsigned char*& p, const unsigned char* end, std::uint64_t& out) {
  out = 0;
  unsigned shift = 0;
  while (true) {
    if (p >= end || shift > 63) return false;
    unsigned char c = *p++;
    out |= std::uint64_t{c & 0x7fu} << shift;
    shift += 7;
    if (!(c & 0x80)) return true;
  }
}

// The delta's instructions after its two sizes, writing exactly `target_size` bytes at `dst`.
bool run_delta(std::string_view base, const unsigned char* p, const unsigned char* end, char* dst,
               std::uint64_t target_size) {
  std::uint64_t written = 0;
  while (p < end) {
    unsigned char cmd = *p++;
    if (cmd & 0x80) {
      std::uint64_t offset = 0, size = 0;
      for (int i = 0; i < 4; ++i) {
        if (cmd & (1u << i)) {
          if (p >= end) return false;
          offset |= std::uint64_t{*p++} << (8 * i);
        }
      }
      for (int i = 0; i < 3; ++i) {
        if (cmd & (0x10u << i)) {
          if (p >= end) return false;
          size |= std::uint64_t{*p++} << (8 * i);
        }
      }
      if (size == 0) size = 0x10000;
      if (offset > base.size() || size > base.size() - offset || size > target_size - written) return false;
      std::memcpy(dst + written, base.data() + offset, size);
      written += size;
    } else if (cmd != 0) {
      if (cmd > static_cast<std::size_t>(end - p) || cmd > target_size - written) return false;
      std::memcpy(dst + written, p, cmd);
      p += cmd;
      written += cmd;
    } else {
      return false;  // reserved instruction
    }
  }
  return written == target_size;
}

}  // namespace

bool apply_delta(std::string_view base, const unsigned char* delta, std::size_t delta_size, std::string& out) {
  const unsigned char* p = delta;
  const unsigned char* end = delta + delta_size;
  std::uint64_t base_size = 0, target_size = 0;
  if (!read_varint(p, end, base_size) || !read_varint(p, end, target_size)) return false;
  if (base_size != base.size()) return false;
  // Every instruction takes at least one byte and copies at most the whole base
  // (or inserts at most 127 bytes): a larger target is a damaged size, refused
  // before it is allocated.
  const std::uint64_t per_byte = std::max<std::uint64_t>(std::min<std::uint64_t>(base_size, 1u << 24), 127);
  if (target_size / per_byte > static_cast<std::uint64_t>(end - p)) return false;
  return fill_exactly(out, target_size, [&](char* dst) { return run_delta(base, p, end, dst, target_size); });
}

}  // namespace lorvo::git::detail
