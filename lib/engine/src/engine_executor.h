#pragma once
// One clause step of a SELECT over the working table.
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <string>
#include <unordered_map>
#include <vector>

#include "lorvo/core/environment.h"
#include "lorvo/core/result_table.h"
#include "lorvo/engine/engine.h"
#include "engine_binder.h"
#include "engine_pushdown.h"
#include "lorvo/parser/query.h"
#include "lorvo/result.h"

namespace lorvo::engine {

using AliasTable = std::unordered_map<std::string, std::string>;
using HiddenSelections = std::unordered_map<std::string, std::vector<std::string>>;
// The rows of one table with one value per column name, in that order, read as `plan`
// says; `titles` are the names the query reads those values by.
using FetchRows =
    std::function<Result<std::vector<core::Row>>(const FetchPlan& plan, const std::string& table,
                                                 const std::vector<std::string>& columns,
                                                 const std::vector<std::string>& titles)>;

struct SelectPlan;

// What the first step of a SELECT leaves in the table.
enum class SelectedRows : std::uint8_t {
  // The rows the tables and joins make, as one group.
  Rows,
  // The groups of the plan's grouping, which took the rows as they were read: each
  // group holds its first row alone, the WHERE applied and the aggregation calls'
  // values in place, so the steps of the WHERE, the grouping and the calls are done.
  Grouped,
};

// The tables of the selection: fetches them in the plan's order, titles them, joins
// them and appends their rows as one group, or groups them as the plan's grouping
// says, counting each scan and join into the plan's steps. The selected values are
// computed later.
Result<SelectedRows> execute_select(core::Environment& env, const parser::SelectQuery& query, const FetchRows& fetch,
                                    core::ResultTable& table, SelectPlan& plan);

// The place a computed value of that title is written to: its last title. A column a
// clause reads stands first as a hidden copy, which a value under the same name (an
// alias) must not take.
std::optional<std::size_t> find_title_place(const std::vector<std::string>& titles, std::string_view name);

// Which selected expressions the given expressions read by name, directly or through
// another selected expression: a clause that reads an alias needs its value.
std::vector<char> selected_read_by(const parser::SelectStatement& statement,
                                   const std::vector<const ast::Expr*>& readers);

// The values a selection computes, in the working table's slots. As SQL orders a
// query, they are computed after WHERE, GROUP BY and HAVING, only for the rows and
// groups that reach the selection; a value that a clause before the selection reads by
// its name is computed, for the rows that reach that clause, just before it. Each value
// is computed once, in the order of the selection, row by row.
class SelectionValues {
 public:
  // Fails when a selected expression has no place among the titles.
  static Result<SelectionValues> resolve(const parser::SelectStatement& statement,
                                         const std::vector<std::string>& titles);
  // Over every row of every group of the table.
  Result<void> compute_read_by(core::Environment& env, const std::vector<const ast::Expr*>& readers,
                               core::ResultTable& table);
  Result<void> compute_rest(core::Environment& env, core::ResultTable& table);
  // The values that read nothing of a row (literals and calls over them): the one row
  // an aggregation over no rows answers shows them as any group would.
  Result<void> compute_row_free(core::Environment& env, core::ResultTable& table);
  // The selected expressions bound for rows of `titles`: a stream binds them once, before
  // its first row.
  std::vector<BoundExpr> bind(const core::Environment& env, const std::vector<std::string>& titles) const;
  // The values not computed yet, on one row of a stream; what is computed stays as it is.
  Result<void> compute_rest_of_row(core::Environment& env, const std::vector<BoundExpr>& bound,
                                   core::Row& row) const {
    return compute_row(env, bound, row, rest_);
  }
  // The values `which` names (as `selected_read_by` answers), on one row of a stream;
  // false when one fails.
  bool compute_on_row(core::Environment& env, const std::vector<BoundExpr>& bound, core::Row& row,
                      const std::vector<char>& which) const {
    return static_cast<bool>(compute_row(env, bound, row, which));
  }

 private:
  Result<void> compute(core::Environment& env, core::ResultTable& table, std::vector<char> which);
  Result<void> compute_row(core::Environment& env, const std::vector<BoundExpr>& bound, core::Row& row,
                           const std::vector<char>& which) const;

  const parser::SelectStatement* statement_ = nullptr;
  std::vector<std::size_t> positions_;
  std::vector<char> computed_;
  // The values not computed yet, kept beside `computed_` so a stream's rows ask for no
  // list of their own.
  std::vector<char> rest_;
};

// The titles a result shows: a column named with its table (`c.title`) shows its own
// name.
void show_column_names(const parser::SelectQuery& query, std::vector<std::string>& titles);

// How many rows OFFSET skips, read on `row`, the first row it sees: Null skips none.
Result<std::uint64_t> offset_count(core::Environment& env, const parser::OffsetStatement& statement,
                                   const std::vector<std::string>& titles, const core::Row& row);

// OFFSET and LIMIT merge every group into one first.
Result<void> execute_offset(core::Environment& env, const parser::OffsetStatement& statement,
                            core::ResultTable& table);
void execute_limit(const parser::LimitStatement& statement, core::ResultTable& table);

// The aggregation step: fills each group's generated columns. With
// `one_row_per_group` each group keeps only its first row, which alone holds the
// values; otherwise every row of the group gets its own copy. The expressions over the
// calls named in `deferred` are left for later. With `calls_computed` the calls' values
// stand in the groups already (`SelectedRows::Grouped`) and only the expressions over
// them are computed.
Result<void> execute_aggregations(core::Environment& env, const parser::AggregationsStatement& statement,
                                  core::ResultTable& table, const AliasTable& alias_table,
                                  bool one_row_per_group, const std::vector<std::string>& deferred = {},
                                  bool calls_computed = false);

// The expressions over aggregation calls that `execute_aggregations` left for later.
Result<void> execute_deferred_aggregate_expressions(core::Environment& env,
                                                    const parser::AggregationsStatement& statement,
                                                    core::ResultTable& table, const AliasTable& alias_table,
                                                    const std::vector<std::string>& deferred);

// The expressions over aggregation calls that a HAVING condition does not read, directly
// or through another: they belong to the selection, computed for the groups HAVING keeps.
std::vector<std::string> aggregate_expressions_after(const parser::AggregationsStatement& statement,
                                                     const ast::Expr& condition);

// The one row an aggregating selection without GROUP BY (or a HAVING without it) answers
// when no row reaches the aggregation, as the table's only group. No row means no first row to show a column
// from: every column is Null but the aggregations, each called over no rows, and the
// expressions over them.
Result<void> answer_no_rows(core::Environment& env, const parser::AggregationsStatement* aggregations,
                            core::ResultTable& table, const AliasTable& alias_table);

}  // namespace lorvo::engine
