#pragma once
// Whole-table operations on the engine's result table: joining every group into one,
// the grouping sets of WITH ROLLUP, and releasing a group.
#include <cstddef>
#include <vector>

#include "lorvo/core/result_table.h"

namespace lorvo::core {

// How many rows the table's groups hold together.
std::size_t row_count(const ResultTable& table);

// Afterwards `table.groups` is exactly one group holding every row of the former
// groups in order (one empty group for a table that had none). Rows are moved.
void merge_groups(ResultTable& table);

// Appends to `out` every non-empty ascending subset of first..n-1 extending `current`,
// depth first: for n = 3 and first = 0: {0} {0,1} {0,1,2} {0,2} {1} {1,2} {2}.
// `current` is used as a stack and is as it was when the call returns. The number of
// lists is 2^n - 1, so callers keep n small.
void collect_index_subsets(std::size_t n, std::size_t first, std::vector<std::size_t>& current,
                           std::vector<std::vector<std::size_t>>& out);

// Releases the group with its rows and their values.
void drop_group(Group group);

}  // namespace lorvo::core
