#pragma once
// Rebuilding an object from a base and a delta against it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace lorvo::git::detail {

// Reads one of the two sizes that open a delta (its base's, then its
// result's), moving `p` past it; false when `p` reaches `end` first or the
// number does not fit.
bool read_delta_size(const unsigned char*& p, const unsigned char* end, std::uint64_t& out);

// Whether instructions of `instruction_bytes` bytes (what follows the two
// sizes) can make `target_size` bytes from a base of `base_size`: a larger
// target is a damaged size.
bool plausible_delta_target(std::uint64_t base_size, std::uint64_t target_size, std::uint64_t instruction_bytes);

enum class DeltaOutcome : std::uint8_t {
  Applied = 0,
  Damaged = 1,   // a malformed delta, or one that does not fit its base
  TooLarge = 2,  // a result larger than the whole memory budget
};

// Applies a delta to `base`, writing the result into `out`. The result's size
// stands at the delta's start: one larger than the whole memory budget is
// refused before anything is allocated (a few bytes of instructions can copy
// the same range over and over into gigabytes). Throws std::bad_alloc when the
// result fits the budget but not beside what is held already.
DeltaOutcome apply_delta(std::string_view base, const unsigned char* delta, std::size_t delta_size,
                         std::string& out);

// The size a delta's result would have, for the message that refuses it; 0 when
// the delta does not say.
std::uint64_t delta_result_size(const unsigned char* delta, std::size_t delta_size);

}  // namespace lorvo::git::detail
