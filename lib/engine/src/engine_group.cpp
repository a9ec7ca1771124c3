#include "lorvo/engine/engine_group.h"

#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "lorvo/cancellation.h"
#include "lorvo/core/group.h"
#include "lorvo/engine/engine_evaluator.h"
#include "lorvo/format_message.h"

namespace lorvo::engine {

std::size_t RowKeyHash::operator()(const RowKey& key) const noexcept {
  // The texts' boundaries take part, so ("ab", "c") and ("a", "bc") hash apart.
  std::size_t seed = key.size();
  for (const auto& text : key) {
    const std::size_t h = std::hash<std::string_view>{}(text);
    seed ^= h + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
  }
  return seed;
}

Result<void> execute_group_by(core::Environment& env, const parser::GroupByStatement& statement,
                              core::ResultTable& table) {
  if (table.groups.empty()) return {};
  core::Group source = std::move(table.groups.front());
  table.groups.clear();
  if (source.rows.empty()) return {};

  std::vector<std::vector<std::size_t>> sets;
  if (statement.has_with_rollup && statement.values.size() > kMaxRollupExpressions) {
    // Every non-empty subset is a grouping set: past this count their number alone
    // exhausts memory before the first row is grouped.
    return make_error(format_message("GROUP BY WITH ROLLUP takes at most {} expressions but got {}",
                                     kMaxRollupExpressions, statement.values.size()));
  }
  if (statement.has_with_rollup) {
    std::vector<std::size_t> current;
    core::collect_index_subsets(statement.values.size(), 0, current, sets);
  } else {
    std::vector<std::size_t> all(statement.values.size());
    for (std::size_t i = 0; i < all.size(); ++i) all[i] = i;
    sets.push_back(std::move(all));
  }
  if (sets.empty()) return {};
  // With ROLLUP over one expression the source group survives as the all-rows group,
  // so its rows are copied; otherwise the last grouping set may take the row itself.
  const bool keep_source = statement.has_with_rollup && statement.values.size() == 1;

  // A plain column's text is read from the row in place instead of from a copy.
  std::vector<std::optional<std::size_t>> columns(statement.values.size());
  for (std::size_t i = 0; i < statement.values.size(); ++i) {
    if (const auto* symbol = statement.values[i]->as_if<ast::SymbolExpr>()) {
      columns[i] = find_title(table.titles, symbol->value);
    }
  }

  std::unordered_map<RowKey, std::size_t, RowKeyHash> groups_by_key;
  RowKey key;
  for (auto& row : source.rows) {
    // Many rows, each with its keys computed in every grouping set, take long.
    if (cancel_requested()) return make_error(std::string(kQueryCancelled));
    for (std::size_t s = 0; s < sets.size(); ++s) {
      key.clear();
      key.reserve(sets[s].size() + 1);
      // Each grouping set forms groups of its own: equal values met in two sets
      // (the same expression twice, or two expressions that print alike) are
      // two groups, not one group with the rows of both.
      if (sets.size() > 1) key.push_back(std::to_string(s));
      for (std::size_t position : sets[s]) {
        const auto& column = columns[position];
        if (column && row.has(*column)) {
          key.push_back(row.literal(*column));
          continue;
        }
        auto value = evaluate_expression(env, *statement.values[position], table.titles, row);
        if (!value) return make_error(std::move(value.error()));
        key.push_back((*value)->literal());
      }
      const bool last_use = !keep_source && s + 1 == sets.size();
      core::Row member = last_use ? std::move(row) : row.clone();
      auto found = groups_by_key.find(key);
      if (found != groups_by_key.end()) {
        table.groups[found->second].rows.push_back(std::move(member));
      } else {
        groups_by_key.emplace(std::move(key), table.groups.size());
        key = RowKey();
        table.groups.emplace_back();
        table.groups.back().rows.push_back(std::move(member));
      }
    }
  }
  if (keep_source) table.groups.push_back(std::move(source));
  return {};
}

}  // namespace lorvo::engine
