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

// Applies a delta to `base`, writing the result into `out`; answers false on a
// malformed delta or one that does not fit the base.
bool apply_delta(std::string_view base, const unsigned char* delta, std::size_t delta_size, std::string& out);

}  // namespace lorvo::git::detail
