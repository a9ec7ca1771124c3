#pragma once
// WHERE, HAVING and QUALIFY: a row is kept only when its condition is true, so a Null
// (unknown) condition drops it, as a false one does.
#include <vector>

#include "lorvo/ast/expr.h"
#include "lorvo/core/environment.h"
#include "lorvo/core/result_table.h"
#include "lorvo/core/value.h"
#include "lorvo/core/values/boolean.h"
#include "lorvo/engine/engine.h"
#include "engine_binder.h"
#include "lorvo/result.h"

namespace lorvo::engine {

// Whether a condition's value keeps its row: only true does.
inline bool condition_holds(const core::Value& value) {
  const auto* flag = value.as_if<core::BooleanValue>();
  return flag != nullptr && flag->value;
}

// Conjuncts of a WHERE that hold on every row the provider handed over: the provider
// served the conditions they state.
using ServedConjuncts = std::vector<const ast::Expr*>;

// The WHERE conjuncts behind the conditions a scan reported served, read from its
// outcome the first time they are asked for: the provider names them before its first
// row.
class ServedReader {
 public:
  ServedReader(const ScanOutcome& outcome, const RowFilter& filter) : outcome_(outcome), filter_(filter) {}
  const ServedConjuncts& get();

 private:
  const ScanOutcome& outcome_;
  const RowFilter& filter_;
  ServedConjuncts served_;
  bool known_ = false;
};

// The value of `condition` on `row`, with each served conjunct among the operands of its
// ANDs taken as true instead of evaluated. Only a WHERE that is always a Boolean and
// never fails has served conjuncts, so true AND x answers x exactly as evaluating
// the served side would.
core::ValueResult evaluate_condition(core::Environment& env, const BoundExpr& condition,
                                     const ServedConjuncts& served, const core::Row& row);

// Filters the first group (other groups are left as they are). With
// `merge_groups_first` (HAVING) every group is merged into one before filtering.
// Every condition is evaluated before any row is removed, so an error leaves the
// rows untouched.
Result<void> filter_rows(core::Environment& env, const ast::Expr& condition, core::ResultTable& table,
                         bool merge_groups_first, const ServedConjuncts& served = {});

}  // namespace lorvo::engine
