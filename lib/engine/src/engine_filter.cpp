/*
 * Keeps the rows whose condition is true, skipping the WHERE conjuncts a provider already applied.
 * ServedReader turns the positions a scan reported as served into conjunct pointers, once.
 * evaluate_condition walks the AND tree and takes each served conjunct as true. filter_rows
 * evaluates every row before compacting the kept rows in place.
 */
#include "engine_filter.h"

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "lorvo/core/group.h"
#include "lorvo/core/values.h"
#include "engine_evaluator.h"

namespace lorvo::engine {

// The list is built only on the first call, and later calls return the same list. Positions out of
// range or without a conjunct are skipped.
const ServedConjuncts& ServedReader::get() {
  if (known_) return served_;
  known_ = true;
  for (const std::size_t index : outcome_.served) {
    if (index < filter_.conditions.size() && filter_.conditions[index].conjunct) {
      served_.push_back(filter_.conditions[index].conjunct);
    }
  }
  return served_;
}

namespace {

core::ValueResult evaluate_condition_part(core::Environment& env, const BoundExpr& bound, const ast::Expr& condition,
                                          const ServedConjuncts& served, const core::Row& row) {
  // With nothing served, the condition is evaluated whole.
  if (served.empty()) return evaluate_bound(env, bound, condition, row);
  const ast::Expr& e = unwrapped(condition);
  // Served conjuncts are matched by pointer after unwrapping. Only AND nodes are descended; any
  // other node is evaluated whole.
  if (std::find(served.begin(), served.end(), &e) != served.end()) {
    return core::ValuePtr(std::make_unique<core::BooleanValue>(true));
  }
  const auto* node = e.as_if<ast::LogicalExpr>();
  if (!node || node->op != ast::LogicalOperator::And) return evaluate_bound(env, bound, condition, row);
  // In order, as the evaluator takes them: the right side only when the left is not false.
  auto left = evaluate_condition_part(env, bound, *node->left, served, row);
  if (!left) return left;
  // A false left side answers the AND without evaluating the right.
  if (const auto* settled = (*left)->as_if<core::BooleanValue>(); settled && !settled->value) return left;
  auto right = evaluate_condition_part(env, bound, *node->right, served, row);
  if (!right) return right;
  return (*left)->perform_logical_and(**right);
}

}  // namespace

core::ValueResult evaluate_condition(core::Environment& env, const BoundExpr& condition,
                                     const ServedConjuncts& served, const core::Row& row) {
  return evaluate_condition_part(env, condition, condition.expr(), served, row);
}


Result<void> filter_rows(core::Environment& env, const ast::Expr& condition, core::ResultTable& table,
                         bool merge_groups_first, const ServedConjuncts& served) {
  if (table.groups.empty()) return {};
  if (merge_groups_first && table.groups.size() > 1) core::merge_groups(table);
  auto& rows = table.groups.front().rows;

  const BoundExpr bound = bind_expression(env, condition, table.titles);
  // Keep flags are gathered first, so a failing row returns before any row moves.
  std::vector<char> keep(rows.size(), 1);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    auto value = evaluate_condition(env, bound, served, rows[i]);
    if (!value) return make_error(std::move(value.error()));
    if (!condition_holds(**value)) keep[i] = 0;
  }

  std::size_t kept = 0;
  // Kept rows slide forward in their original order and the tail is erased. For example, flags
  // 1,0,1 move row 2 into place 1 and leave 2 rows.
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (!keep[i]) continue;
    if (kept != i) rows[kept] = std::move(rows[i]);
    ++kept;
  }
  rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(kept), rows.end());
  return {};
}

}  // namespace lorvo::engine
