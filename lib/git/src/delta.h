#pragma once
// Rebuilding an object from a base and a delta against it.
#include <cstddef>
#include <string>
#include <string_view>

namespace lorvo::git::detail {

// Applies a delta to `base`, writing the result into `out`; answers false on a
// malformed delta or one that does not fit the base.
bool apply_delta(std::string_view base, const unsigned char* delta, std::size_t delta_size, std::string& out);

}  // namespace lorvo::git::detail
