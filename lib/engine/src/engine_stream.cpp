#include "lorvo/engine/engine_stream.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>

#include "lorvo/ast/walk.h"
#include "lorvo/core/values.h"
#include "lorvo/engine/engine_evaluator.h"
#include "lorvo/engine/engine_executor.h"
#include "lorvo/engine/engine_filter.h"
#include "lorvo/engine/engine_pushdown.h"
#include "lorvo/format_message.h"

namespace lorvo::engine {

namespace {

using ast::ExprKind;
using Kind = parser::StatementKind;

// A subquery's answers are worked out before the query's own rows; an assignment stores
// a value that later evaluations read, in the order the whole-table run evaluates them.
bool streams(const ast::Expr& expr) {
  return !ast::any_node(expr, [](const ast::Expr& node) {
    return node.is(ExprKind::Subquery) || node.is(ExprKind::Assignment);
  });
}

// The whole-table run meets errors step by step over every row: the WHERE on any row,
// then a selected expression on any row the WHERE keeps, then the OFFSET. A stream meets
// them row by row, so an error found is held until no earlier step can fail any more.
enum class Step : std::uint8_t { None, Offset, Selection, Where };

}  // namespace

bool can_stream(const parser::SelectQuery& query) {
  if (!query.select || query.has_aggregation_function || !query.derived_tables.empty()) return false;
  if (!query.only({Kind::Select, Kind::Where, Kind::Offset, Kind::Limit})) return false;
  const parser::SelectStatement& select = *query.select;
  if (select.table_selections.size() != 1 || !select.joins.empty()) return false;
  if (select.table_selections.front().table_name.empty()) return false;
  if (!select.distinct.is<parser::NoDistinct>()) return false;
  if (!std::all_of(select.selected_exprs.begin(), select.selected_exprs.end(),
                   [](const ast::ExprPtr& expr) { return streams(*expr); })) {
    return false;
  }
  if (query.where && !streams(*query.where->condition)) return false;
  // A WHERE that reads a selected value by its name needs it on every row before any
  // row's WHERE.
  if (query.where) {
    const auto read = selected_read_by(select, {query.where->condition.get()});
    if (std::find(read.begin(), read.end(), 1) != read.end()) return false;
  }
  if (query.offset && !streams(*query.offset->count)) return false;
  return true;
}

Result<bool> stream_select(core::Environment& env, DataProvider& provider, const parser::SelectQuery& query,
                           RowStream& out) {
  if (!can_stream(query)) return false;
  const parser::SelectStatement& select = *query.select;
  const parser::TableSelection& selection = select.table_selections.front();

  // The selection step over no rows gives the working titles (hidden columns first,
  // aliases applied) and the columns it asks the provider for, and checks that every
  // selected expression has its place. Should that fail, the whole-table run reports it.
  std::vector<std::string> columns;
  core::ResultTable shape;
  const FetchRows no_rows = [&](const FetchPlan&, const std::string&, const std::vector<std::string>& asked,
                                const std::vector<std::string>&) -> Result<std::vector<core::Row>> {
    columns = asked;
    return std::vector<core::Row>{};
  };
  const JoinPlan read_as_asked;
  if (!execute_select(env, query, no_rows, shape, read_as_asked)) return false;
  const std::vector<std::string>& titles = shape.titles;
  const std::size_t visible = selection.columns_names.size();
  const std::size_t hidden_count = titles.size() > visible ? titles.size() - visible : 0;
  const bool computes = std::any_of(select.selected_exprs.begin(), select.selected_exprs.end(),
                                    [](const ast::ExprPtr& expr) { return !expr->is(ExprKind::Symbol); });

  // The same read as the whole-table run's: the same filter, budget and WHERE titles.
  const FetchPlan plan = plan_fetch(env, query, select);
  const ScanRequest request = scan_request(plan, selection.table_name, columns);
  // The WHERE reads the rows by the titles the selection step gives them.
  const std::vector<std::string>& where_titles = titles;

  auto values = SelectionValues::resolve(select, titles);
  if (!values) return false;

  std::vector<std::string> shown(titles.begin() + static_cast<std::ptrdiff_t>(hidden_count), titles.end());
  show_column_names(query, shown);
  out.titles(shown);

  ScanOutcome outcome;
  ServedReader served(outcome, request.filter);

  const ast::Expr* where = query.where ? query.where->condition.get() : nullptr;
  const std::uint64_t limit = query.limit ? query.limit->count : UINT64_MAX;
  std::size_t passed = 0;
  std::optional<std::uint64_t> skip;
  std::uint64_t skipped = 0;
  std::uint64_t written = 0;
  Step failed_at = Step::None;
  std::string failure;
  // The read goes on after an error: an earlier step may still fail on a later row, and
  // the read itself may still fail.
  auto fail = [&](Step step, std::string error) {
    failed_at = step;
    failure = std::move(error);
  };
  // Behind a streaming WHERE the budget counts the rows that passed it.
  auto wants_more = [&] { return !plan.stream_condition || passed < plan.row_budget; };

  const RowSink sink = [&](core::Row row) -> bool {
    if (failed_at == Step::Where) return true;
    if (where) {
      auto passes = evaluate_condition(env, *where, served.get(), where_titles, row);
      if (!passes) {
        fail(Step::Where, std::move(passes.error()));
        return true;
      }
      if (!condition_holds(**passes)) return wants_more();
    }
    if (failed_at == Step::Selection) return true;
    if (computes) {
      if (auto status = values->compute_rest_of_row(env, titles, row); !status) {
        fail(Step::Selection, std::move(status.error()));
        return true;
      }
    }
    ++passed;
    if (failed_at == Step::Offset) return wants_more();
    // The OFFSET is read on the first row the WHERE leaves, as OFFSET's step reads it.
    if (!skip && query.offset) {
      auto count = evaluate_expression(env, *query.offset->count, titles, row);
      if (!count) {
        fail(Step::Offset, std::move(count.error()));
        return wants_more();
      }
      if ((*count)->is(core::ValueKind::Null)) {
        skip = 0;
      } else if (const auto* n = (*count)->as_if<core::IntValue>()) {
        // A negative count read as unsigned exceeds every row count.
        skip = static_cast<std::uint64_t>(n->value);
      } else {
        fail(Step::Offset, format_message("OFFSET expects an Int count but got `{}`", (*count)->literal()));
        return wants_more();
      }
    }
    if (skipped < skip.value_or(0)) {
      ++skipped;
      return wants_more();
    }
    if (written == limit) return wants_more();
    ++written;
    row.erase_front(hidden_count);
    return out.row(std::move(row)) && wants_more();
  };
  auto status = provider.scan(request, outcome, sink);
  if (!status) return make_error(std::move(status.error()));
  if (failed_at != Step::None) return make_error(std::move(failure));
  return true;
}

}  // namespace lorvo::engine
