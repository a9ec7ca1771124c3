#include "lorvo/engine/engine_distinct.h"

#include <optional>
#include <unordered_set>
#include <utility>
#include <vector>

#include "lorvo/engine/engine_evaluator.h"
#include "lorvo/engine/engine_group.h"

namespace lorvo::engine {

void apply_distinct(const parser::Distinct& distinct, core::ResultTable& table, std::size_t hidden_count) {
  if (distinct.is<parser::NoDistinct>() || table.groups.empty()) return;
  auto& rows = table.groups.front().rows;

  // The positions whose texts make up a row's key.
  std::vector<std::size_t> positions;
  if (const auto* on = distinct.as_if<parser::DistinctOn>()) {
    for (const auto& field : on->fields) {
      if (auto position = find_title(table.titles, field)) positions.push_back(*position);
    }
  } else {
    for (std::size_t i = hidden_count; i < table.titles.size(); ++i) positions.push_back(i);
  }

  std::unordered_set<RowKey, RowKeyHash> seen;
  std::size_t kept = 0;
  RowKey key;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    key.clear();
    for (std::size_t position : positions) {
      key.push_back(rows[i].literal(position));
    }
    if (seen.contains(key)) continue;
    seen.insert(std::move(key));
    key = RowKey();
    if (kept != i) rows[kept] = std::move(rows[i]);
    ++kept;
  }
  rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(kept), rows.end());
}

}  // namespace lorvo::engine
