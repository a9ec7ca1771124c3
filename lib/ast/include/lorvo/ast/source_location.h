#pragma once
// A span of the statement text: where a token, or an expression node, stands.
#include <cstdint>

namespace lorvo::ast {

// Lines count from 1, columns from 0 and in code points. Operator and punctuation
// tokens have zero width (end_column == start_column).
struct SourceLocation {
  std::uint32_t first_line = 1;
  std::uint32_t last_line = 1;
  std::uint32_t start_column = 0;
  std::uint32_t end_column = 0;

  friend bool operator==(const SourceLocation&, const SourceLocation&) = default;
};

}  // namespace lorvo::ast
