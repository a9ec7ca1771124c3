#include "delta.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "fill_exactly.h"
#include "lorvo/memory_budget.h"

namespace lorvo::git::detail {

bool read_delta_size(const unsigned char*& p, const unsigned char* end, std::uint64_t& out) {
  out = 0;
  unsigned shift = 0;
  while (true) {
    if (p >= end || shift > 63) return false;
    unsigned char c = *p++;
    const std::uint64_t bits = c & 0x7fu;
    // The tenth byte has room for one bit only: more would be dropped.
    if (shift == 63 && bits > 1) return false;
    out |= bits << shift;
    shift += 7;
    if (!(c & 0x80)) return true;
  }
}

bool plausible_delta_target(std::uint64_t base_size, std::uint64_t target_size, std::uint64_t instruction_bytes) {
  // Every instruction takes at least one byte and copies at most the whole
  // base (or inserts at most 127 bytes).
  const std::uint64_t per_byte = std::max<std::uint64_t>(std::min<std::uint64_t>(base_size, 1u << 24), 127);
  return target_size / per_byte <= instruction_bytes;
}

namespace {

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

DeltaOutcome apply_delta(std::string_view base, const unsigned char* delta, std::size_t delta_size,
                         std::string& out) {
  const unsigned char* p = delta;
  const unsigned char* end = delta + delta_size;
  std::uint64_t base_size = 0, target_size = 0;
  if (!read_delta_size(p, end, base_size) || !read_delta_size(p, end, target_size)) return DeltaOutcome::Damaged;
  if (base_size != base.size()) return DeltaOutcome::Damaged;
  // A larger target than the instructions can make is a damaged size, refused
  // before it is allocated.
  if (!plausible_delta_target(base_size, target_size, static_cast<std::uint64_t>(end - p))) {
    return DeltaOutcome::Damaged;
  }
  // A result the whole budget cannot hold is refused here, naming the object;
  // one that only does not fit beside what the query holds now is running out
  // of memory, which the allocation below throws.
  if (target_size > memory::limit()) return DeltaOutcome::TooLarge;
  const bool made =
      fill_exactly(out, target_size, [&](char* dst) { return run_delta(base, p, end, dst, target_size); });
  return made ? DeltaOutcome::Applied : DeltaOutcome::Damaged;
}

std::uint64_t delta_result_size(const unsigned char* delta, std::size_t delta_size) {
  const unsigned char* p = delta;
  const unsigned char* end = delta + delta_size;
  std::uint64_t base_size = 0, target_size = 0;
  if (!read_delta_size(p, end, base_size) || !read_delta_size(p, end, target_size)) return 0;
  return target_size;
}

}  // namespace lorvo::git::detail
