#pragma once
// Sizing a string for an object's bytes: whether a stated size can be true,
// and the string made that size without clearing it first.
#include <cstdint>
#include <stdexcept>
#include <string>

namespace lorvo::git::detail {

// Deflate cannot expand by more than about 1032:1: a stated size beyond that
// for the compressed bytes there are is a damaged header, refused before
// anything is allocated.
inline bool plausible_inflated_size(std::uint64_t inflated_size, std::uint64_t compressed_bytes) {
  constexpr std::uint64_t kMaxDeflateRatio = 1032;
  return inflated_size <= compressed_bytes * kMaxDeflateRatio + 64;
}

// Makes `out` exactly `size` bytes and lets `fill` write all of them; answers
// false when `fill` does or when no string can be that long. Running out of
// memory is thrown on: an object skipped for it would change the answer, while
// the caller reports it. Sizes are checked with plausible_inflated_size first, so a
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

}  // namespace lorvo::git::detail
