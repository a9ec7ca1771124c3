#include "engine_distinct.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "lorvo/cancellation.h"
#include "lorvo/core/value_key.h"
#include "engine_evaluator.h"

namespace lorvo::engine {

Result<void> apply_distinct(const parser::Distinct& distinct, core::ResultTable& table, std::size_t hidden_count) {
  if (distinct.is<parser::NoDistinct>() || table.groups.empty()) return {};
  auto& rows = table.groups.front().rows;

  // The positions whose values make up a row's key.
  std::vector<std::size_t> positions;
  if (const auto* on = distinct.as_if<parser::DistinctOn>()) {
    for (const auto& field : on->fields) {
      if (auto position = find_title(table.titles, field)) positions.push_back(*position);
    }
  } else {
    for (std::size_t i = hidden_count; i < table.titles.size(); ++i) positions.push_back(i);
  }

  core::KeyIndex seen;
  std::size_t kept = 0;
  std::string key;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    // Millions of rows take a while to tell apart: a request to stop is heard on each.
    if (cancel_requested()) return make_error(std::string(kQueryCancelled));
    key.clear();
    for (std::size_t position : positions) core::append_cell_key(rows[i], position, key);
    if (!seen.insert(key).second) continue;
    if (kept != i) rows[kept] = std::move(rows[i]);
    ++kept;
  }
  rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(kept), rows.end());
  return {};
}

}  // namespace lorvo::engine
