#pragma once
// Computes one checked expression tree against one row of the working table.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lorvo/ast/expr.h"
#include "lorvo/ast/walk.h"
#include "lorvo/core/environment.h"
#include "lorvo/core/result_table.h"
#include "lorvo/core/value.h"
#include "engine_binder.h"

namespace lorvo::engine {

// `row` holds one value per title the expression was bound for (hidden ones included).
// The environment is writable because `@name := value` stores a global at evaluation
// time. Errors of nested nodes are passed up unchanged. A loop over rows binds once
// before it and evaluates the bound form on each row.
core::ValueResult evaluate_bound(core::Environment& env, const BoundExpr& bound, const core::Row& row);
// `part`, a node of the bound expression's tree, on `row`.
core::ValueResult evaluate_bound(core::Environment& env, const BoundExpr& bound, const ast::Expr& part,
                                 const core::Row& row);

// One evaluation, with names looked up by `titles` (the working table's titles) as they
// are read.
core::ValueResult evaluate_expression(core::Environment& env, const ast::Expr& expr,
                                      const std::vector<std::string>& titles, const core::Row& row);

// The position of the first title equal to `name`, or nothing.
std::optional<std::size_t> find_title(const std::vector<std::string>& titles, std::string_view name);

// What evaluating an expression does beside computing from its row's values, as flags:
// which of them a step can live with decides whether it may evaluate the expression
// again, elsewhere, or once for all rows.
enum ExpressionEffect : unsigned {
  kReadsColumns = 1u << 0,
  kReadsGlobals = 1u << 1,
  // Stores a global (`@a := ...`), or runs a benchmark call that repeats work.
  kAssigns = 1u << 2,
  kRunsSubqueries = 1u << 3,
  // Calls a function that may answer differently on the same arguments.
  kMayVary = 1u << 4,
};
unsigned expression_effects(const core::Environment& env, const ast::Expr& expr);

// Whether `expr` answers alike (the same value, or the same error) wherever and
// however often it is evaluated: it reads no column or global, assigns nothing, runs
// no subquery, and calls only deterministic functions.
bool is_constant_expression(const core::Environment& env, const ast::Expr& expr);

// True for the literal kinds (text, number, boolean, NULL) that ORDER BY ignores.
bool is_literal_expression(const ast::Expr& expr);

using ast::unwrapped;

}  // namespace lorvo::engine
