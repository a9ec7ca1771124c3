#pragma once
// What a SELECT asks of the provider for its one table: only the first rows, the
// conditions of its WHERE that rule rows out, or rows that stream through the WHERE
// until enough passed. None of it changes a result or an error.
#include <cstddef>
#include <string>
#include <vector>

#include "lorvo/ast/expr.h"
#include "lorvo/core/environment.h"
#include "lorvo/engine/engine.h"
#include "lorvo/parser/query.h"

namespace lorvo::engine {

struct FetchPlan {
  // Conditions every row that reaches the WHERE's result satisfies.
  RowFilter filter;
  // How many rows are enough: of the table, or with `stream_condition`, of the rows
  // that pass it.
  std::size_t row_budget = kEveryRow;
  const ast::Expr* stream_condition = nullptr;
};

// Whether `condition` answers true or false, and never fails, on every row of the
// one table `query` reads (Null operands, type errors, division by zero and patterns
// that do not compile are what could fail). Parts that are the same on every row are
// evaluated once to tell.
bool always_boolean(const parser::SelectQuery& query, const parser::SelectStatement& select, core::Environment& env,
                    const ast::Expr& condition);

// The request that reads `columns` of `table` as the plan says: its filter, and its
// row budget where the provider can apply it.
ScanRequest scan_request(const FetchPlan& plan, const std::string& table, const std::vector<std::string>& columns);

FetchPlan plan_fetch(core::Environment& env, const parser::SelectQuery& query, const parser::SelectStatement& select);

}  // namespace lorvo::engine
