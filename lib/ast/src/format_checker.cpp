#include "lorvo/ast/format_checker.h"

#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

namespace lorvo::ast {

namespace {

std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  for (;;) {
    std::size_t at = text.find(separator, start);
    if (at == std::string_view::npos) {
      pieces.push_back(text.substr(start));
      return pieces;
    }
    pieces.push_back(text.substr(start, at - start));
    start = at + 1;
  }
}

// A field is an optional "+" and at least one ASCII digit, with a value that fits an
// unsigned 32-bit integer; leading zeros are fine.
std::optional<std::uint32_t> parse_field(std::string_view field) {
  if (!field.empty() && field.front() == '+') field.remove_prefix(1);
  if (field.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : field) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    if (value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

bool field_below(std::string_view field, std::uint32_t limit) {
  auto value = parse_field(field);
  return value && *value < limit;
}

}  // namespace

bool is_valid_date_format(std::string_view text) {
  if (text.size() != 10) return false;
  auto pieces = split(text, '-');
  if (pieces.size() != 3) return false;
  auto year = parse_field(pieces[0]);
  auto month = parse_field(pieces[1]);
  auto day = parse_field(pieces[2]);
  if (!year || !month || !day) return false;
  return *year != 0 && *month >= 1 && *month <= 12 && *day >= 1 && *day <= 31;
}

bool is_valid_time_format(std::string_view text) {
  if (text.size() < 8 || text.size() > 12) return false;
  auto pieces = split(text, ':');
  // A fourth piece is tolerated and not examined.
  if (pieces.size() != 3 && pieces.size() != 4) return false;
  if (!field_below(pieces[0], 24) || !field_below(pieces[1], 60)) return false;
  auto seconds = split(pieces[2], '.');
  if (!field_below(seconds[0], 60)) return false;
  // Only a single fraction is examined; with more dots the rest is ignored.
  if (seconds.size() == 2 && !field_below(seconds[1], 1000)) return false;
  return true;
}

}  // namespace lorvo::ast
