#pragma once
#include <cstdint>

namespace lorvo::ast {

// The ALL/ANY/SOME word after a comparison operator (SOME is ANY).
enum class GroupComparisonOperator : std::uint8_t { All = 0, Any = 1 };

}  // namespace lorvo::ast
