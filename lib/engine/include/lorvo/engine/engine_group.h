#pragma once
// Splitting the rows of a table's single group into groups of equal keys.
#include <cstddef>
#include <string>
#include <vector>

#include "lorvo/core/environment.h"
#include "lorvo/core/result_table.h"
#include "lorvo/parser/query.h"
#include "lorvo/result.h"

namespace lorvo::engine {

// WITH ROLLUP over n expressions forms 2^n - 1 grouping sets per row.
inline constexpr std::size_t kMaxRollupExpressions = 20;

// Regroups the first group of the table by the statement's expressions (every
// non-empty subset of them with ROLLUP). Groups appear in the order their key was
// first met, rows keep their order inside a group. A group without rows leaves the
// table without any group.
Result<void> execute_group_by(core::Environment& env, const parser::GroupByStatement& statement,
                              core::ResultTable& table);

}  // namespace lorvo::engine
