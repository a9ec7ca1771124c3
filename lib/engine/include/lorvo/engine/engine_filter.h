#pragma once
// WHERE, HAVING and QUALIFY: a row is dropped only when its condition is false, so a
// Null condition keeps it.
#include "lorvo/ast/expr.h"
#include "lorvo/core/environment.h"
#include "lorvo/core/result_table.h"
#include "lorvo/result.h"

namespace lorvo::engine {

// Filters the first group (other groups are left as they are). With
// `merge_groups_first` (HAVING) every group is merged into one before filtering.
// Every condition is evaluated before any row is removed, so an error leaves the
// rows untouched.
Result<void> filter_rows(core::Environment& env, const ast::Expr& condition, core::ResultTable& table,
                         bool merge_groups_first);

}  // namespace lorvo::engine
