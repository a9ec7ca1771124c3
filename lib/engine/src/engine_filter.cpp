#include "lorvo/engine/engine_filter.h"

#include <utility>
#include <vector>

#include "lorvo/core/group.h"
#include "lorvo/core/values.h"
#include "lorvo/engine/engine_evaluator.h"

namespace lorvo::engine {

Result<void> filter_rows(core::Environment& env, const ast::Expr& condition, core::ResultTable& table,
                         bool merge_groups_first) {
  if (table.groups.empty()) return {};
  if (merge_groups_first && table.groups.size() > 1) core::merge_groups(table);
  auto& rows = table.groups.front().rows;

  std::vector<char> keep(rows.size(), 1);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    auto value = evaluate_expression(env, condition, table.titles, rows[i]);
    if (!value) return make_error(std::move(value.error()));
    const auto* flag = (*value)->as_if<core::BooleanValue>();
    if (flag && !flag->value) keep[i] = 0;
  }

  std::size_t kept = 0;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (!keep[i]) continue;
    if (kept != i) rows[kept] = std::move(rows[i]);
    ++kept;
  }
  rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(kept), rows.end());
  return {};
}

}  // namespace lorvo::engine
