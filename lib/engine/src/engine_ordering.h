#pragma once
// Sorting the rows of one group by ORDER BY arguments.
#include <cstddef>
#include <vector>

#include "lorvo/core/environment.h"
#include "lorvo/core/result_table.h"
#include "lorvo/core/value.h"
#include "lorvo/parser/query.h"
#include "lorvo/result.h"

namespace lorvo::engine {

// Stable sort of the group at `group_index` (nothing happens past the last group or
// for an empty group). Each argument is evaluated once per row before sorting; an
// evaluation error leaves the rows in their order.
Result<void> execute_order_by(core::Environment& env, const parser::OrderByStatement& statement,
                              core::ResultTable& table, std::size_t group_index);

// The same sort where only the first `keep` rows of the result are wanted: those rows,
// in the order the whole sort gives them, and no others.
Result<void> execute_order_by(core::Environment& env, const parser::OrderByStatement& statement,
                              core::ResultTable& table, std::size_t group_index, std::size_t keep);

// The same sort, also answering for every row in its new place whether it ties the row
// before it on every argument (the first row: false). Tied rows are peers in a window.
Result<void> execute_order_by(core::Environment& env, const parser::OrderByStatement& statement,
                              core::ResultTable& table, std::size_t group_index, std::vector<bool>& ties_previous);

// Whether a row with the ordering values `a` sorts strictly before one with `b` (one
// entry per argument; literal arguments hold nothing and are skipped). Two Null keys
// tie on their argument and the next argument decides; keys without an ordering
// (different kinds, NaN) tie as well.
bool compare_rows(const parser::OrderByStatement& statement, const core::Value* const* a,
                  const core::Value* const* b);

}  // namespace lorvo::engine
