#pragma once
// One clause step of a SELECT over the working table.
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "lorvo/core/environment.h"
#include "lorvo/core/result_table.h"
#include "lorvo/engine/engine.h"
#include "lorvo/parser/query.h"
#include "lorvo/result.h"

namespace lorvo::engine {

using AliasTable = std::unordered_map<std::string, std::string>;
using HiddenSelections = std::unordered_map<std::string, std::vector<std::string>>;
// The rows of one table with one value per column name, in that order; `titles` are
// the names the query reads those values by.
using FetchRows = std::function<Result<std::vector<core::Row>>(
    const std::string& table, const std::vector<std::string>& columns, const std::vector<std::string>& titles)>;

// The selection step: fetches, titles, joins, computes the selected expressions and
// appends one group.
Result<void> execute_select(core::Environment& env, const parser::SelectQuery& query, const FetchRows& fetch,
                            core::ResultTable& table);

// The titles a result shows: a column named with its table (`c.title`) shows its own
// name.
void show_column_names(const parser::SelectQuery& query, std::vector<std::string>& titles);

// OFFSET and LIMIT merge every group into one first.
Result<void> execute_offset(core::Environment& env, const parser::OffsetStatement& statement,
                            core::ResultTable& table);
void execute_limit(const parser::LimitStatement& statement, core::ResultTable& table);

// Writes the titles and the rows of the first group to the INTO file. The file is
// written beside the target and renamed over it only once complete, so a failed
// write never leaves a half-written or truncated target behind.
Result<void> execute_into(const parser::IntoStatement& statement, const core::ResultTable& table);

// The aggregation step: fills each group's generated columns. With
// `one_row_per_group` each group keeps only its first row, which alone holds the
// values; otherwise every row of the group gets its own copy.
Result<void> execute_aggregations(core::Environment& env, const parser::AggregationsStatement& statement,
                                  core::ResultTable& table, const AliasTable& alias_table,
                                  bool one_row_per_group);

// The one row an aggregating selection without GROUP BY answers when no row reaches the
// aggregation, as the table's only group. No row means no first row to show a column
// from: every column is Null but the aggregations, each called over no rows, and the
// expressions over them.
Result<void> answer_no_rows(core::Environment& env, const parser::AggregationsStatement& aggregations,
                            core::ResultTable& table, const AliasTable& alias_table);

}  // namespace lorvo::engine
