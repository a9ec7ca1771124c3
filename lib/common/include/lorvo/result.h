#pragma once
// The one shape for "a value or an error text" used across the program.
#include <expected>
#include <string>

namespace lorvo {

template <typename T>
using Result = std::expected<T, std::string>;

using Error = std::unexpected<std::string>;

inline Error make_error(std::string text) { return Error(std::move(text)); }

}  // namespace lorvo
