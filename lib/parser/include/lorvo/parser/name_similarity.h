#pragma once
// Suggests a known name for a misspelt one.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lorvo::parser {

// The first candidate with the smallest edit distance (over code points, case
// sensitive), when that distance is below 3.
std::optional<std::string> closest_name(std::string_view name, const std::vector<std::string>& candidates);

}  // namespace lorvo::parser
