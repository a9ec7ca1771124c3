#include "engine_executor.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "lorvo/cancellation.h"
#include "lorvo/core/group.h"
#include "lorvo/core/value_key.h"
#include "lorvo/core/values.h"
#include "engine_evaluator.h"
#include "engine_filter.h"
#include "engine_group.h"
#include "engine_join.h"
#include "engine_ordering.h"
#include "engine_plan.h"
#include "engine_stream_group.h"
#include "engine_window_functions.h"
#include "lorvo/format_message.h"

namespace lorvo::engine {

// ---- selection -------------------------------------------------------------------

namespace {

// The texts a table holds in one column, each once: the keys it hands to the table it
// is joined with. Values of other kinds equal no Text key.
std::vector<std::string> key_texts(const FetchedTable& table, const std::string& title) {
  std::vector<std::string> texts;
  const auto position = find_title(table.titles, title);
  if (!position) return texts;
  for (const auto& row : table.rows) {
    if (!row.has(*position)) continue;
    const core::CellRef cell = row.at(*position);
    const auto* text = cell->as_if<core::TextValue>();
    if (text != nullptr) texts.push_back(text->value);
  }
  std::sort(texts.begin(), texts.end());
  texts.erase(std::unique(texts.begin(), texts.end()), texts.end());
  return texts;
}

const FetchPlan kReadEverything;

// Filters, groups and aggregates the selection's rows as the table or the joins hand
// them on, where the query allows it (see GroupStream). False when it does not, or
// when a row needs the path over a table of all rows: nothing is kept then, and that
// path runs from the fetched tables as if this had not been tried.
Result<bool> group_early(core::Environment& env, const parser::SelectQuery& query,
                         std::vector<FetchedTable>& fetched,
                         const std::function<FetchedTable*(const std::string&)>& find_table,
                         SelectPlan& select_plan, core::ResultTable& table) {
  const parser::SelectStatement& statement = *query.select;
  // The plan's grouping serves one run.
  std::optional<GroupStream> grouping = std::move(select_plan.grouping);
  select_plan.grouping.reset();
  if (!grouping) return false;
  // The WHERE and the join run inside the grouping: their time is the grouping's. A
  // grouping that gives up leaves the count to the path that answers instead.
  StepMeter meter(select_plan.find(PlanStep::Aggregate));
  auto give_up = [&] {
    meter.drop();
    return false;
  };
  std::uint64_t pairs = 0;
  if (statement.joins.empty()) {
    if (fetched.size() != 1) return give_up();
    for (const auto& row : fetched.front().rows) {
      if (cancel_requested()) return make_error(std::string(kQueryCancelled));
      if (!grouping->add(row)) return give_up();
    }
  } else {
    auto stream = JoinStream::plan(env, statement.joins, find_table, select_plan.join_decisions);
    if (!stream) return give_up();
    // A pair carries only the cells the grouping reads.
    stream->read_only(grouping->positions_read());
    std::optional<std::uint64_t> counted;
    if (grouping->counts_rows_only()) {
      auto known = stream->pair_count();
      if (!known) return make_error(std::move(known.error()));
      counted = *known;
    }
    if (counted) {
      // Only counted: the first pair alone is made, for the group's first row.
      pairs = *counted;
      if (pairs > 0) {
        bool added = false;
        auto streamed = stream->run(env, [&](core::Row row) {
          added = grouping->add(row);
          return false;
        });
        if (!streamed) return make_error(std::move(streamed.error()));
        if (!added) return give_up();
        grouping->add_more(pairs - 1);
      }
    } else {
      auto streamed = stream->run(env, [&](core::Row row) {
        ++pairs;
        return grouping->add(row);
      });
      if (!streamed) return make_error(std::move(streamed.error()));
      if (!*streamed) return give_up();
    }
  }
  if (!grouping->finish(table)) return give_up();
  if (!statement.joins.empty()) count_rows(select_plan.join(statement.joins.size() - 1), pairs);
  // The groups made, though only those a sort shows first may have been kept.
  meter.rows(grouping->groups_made());
  return true;
}

}  // namespace

Result<SelectedRows> execute_select(core::Environment& env, const parser::SelectQuery& query, const FetchRows& fetch,
                                    core::ResultTable& table, SelectPlan& select_plan) {
  const JoinPlan& plan = select_plan.reads;
  const parser::SelectStatement& statement = *query.select;
  const std::size_t count = statement.table_selections.size();
  std::vector<FetchedTable> fetched(count);
  std::vector<std::vector<std::string>> asked(count);

  for (std::size_t index = 0; index < count; ++index) {
    FetchedColumns columns = fetched_columns(query, statement.table_selections[index]);
    FetchedTable& table_data = fetched[index];
    table_data.hidden_count = columns.hidden_count;
    table_data.titles = std::move(columns.titles);
    asked[index] = std::move(columns.columns);
  }

  // The tables are read in the plan's order, each narrowed by the keys of those read
  // before it that hand it theirs.
  std::vector<std::size_t> order = plan.read_order;
  if (order.size() != count) {
    order.clear();
    for (std::size_t index = 0; index < count; ++index) order.push_back(index);
  }
  std::vector<char> read(count, 0);
  for (const std::size_t index : order) {
    read[index] = 1;
    const auto& selection = statement.table_selections[index];
    FetchedTable& table_data = fetched[index];
    if (selection.table_name.empty()) {
      table_data.rows.emplace_back();
      count_rows(select_plan.scan(index), 1);
      continue;
    }
    FetchPlan table_plan = index < plan.tables.size() ? plan.tables[index] : kReadEverything;
    for (const KeyHandoff& handoff : plan.handoffs) {
      if (handoff.to != index) continue;
      TextCondition keys{handoff.to_column, TextCondition::Kind::OneOf,
                         key_texts(fetched[handoff.from], handoff.from_title)};
      keys.index_texts();
      table_plan.filter.conditions.push_back(std::move(keys));
    }
    StepMeter meter(select_plan.scan(index));
    auto rows = fetch(table_plan, selection.table_name, asked[index], table_data.titles);
    if (rows) meter.rows(rows->size());
    if (!rows) {
      // Read in the statement's order, an earlier table would have reported its own
      // failure first.
      for (std::size_t earlier = 0; earlier < index; ++earlier) {
        const auto& other = statement.table_selections[earlier];
        if (read[earlier] || other.table_name.empty()) continue;
        const FetchPlan& other_plan = earlier < plan.tables.size() ? plan.tables[earlier] : kReadEverything;
        auto other_rows = fetch(other_plan, other.table_name, asked[earlier], fetched[earlier].titles);
        if (!other_rows) return make_error(std::move(other_rows.error()));
      }
      return make_error(std::move(rows.error()));
    }
    table_data.rows = std::move(*rows);
  }

  std::unordered_map<std::string, std::size_t> fetched_by_name;
  const std::vector<std::string> titles = working_titles(query, statement).titles;
  for (std::size_t index = 0; index < count; ++index) {
    const auto& selection = statement.table_selections[index];
    const std::string& source = selection.source_name.empty() ? selection.table_name : selection.source_name;
    // A later selection of the same table name replaces the earlier one.
    fetched_by_name[source] = index;
  }
  table.titles.insert(table.titles.end(), titles.begin(), titles.end());

  auto find_table = [&](const std::string& name) -> FetchedTable* {
    auto found = fetched_by_name.find(name);
    return found == fetched_by_name.end() ? nullptr : &fetched[found->second];
  };
  auto grouped = group_early(env, query, fetched, find_table, select_plan, table);
  if (!grouped) return make_error(std::move(grouped.error()));
  if (*grouped) return SelectedRows::Grouped;

  std::vector<core::Row> rows;
  if (statement.joins.empty()) {
    std::size_t total = 0;
    for (const auto& data : fetched) total += data.rows.size();
    if (fetched.size() == 1) {
      rows = std::move(fetched.front().rows);
    } else {
      rows.reserve(total);
      for (auto& data : fetched) std::move(data.rows.begin(), data.rows.end(), std::back_inserter(rows));
    }
  } else {
    // The joins run one after another inside one call: the last counts them all.
    StepMeter meter(select_plan.join(statement.joins.size() - 1));
    auto joined = execute_joins(env, statement.joins, find_table, select_plan.join_decisions);
    if (!joined) return make_error(std::move(joined.error()));
    rows = std::move(joined->rows);
    meter.rows(rows.size());
  }
  fetched.clear();

  core::Group group;
  group.rows = std::move(rows);
  table.groups.push_back(std::move(group));
  return SelectedRows::Rows;
}

// ---- the selected values ---------------------------------------------------------

std::optional<std::size_t> find_title_place(const std::vector<std::string>& titles, std::string_view name) {
  for (std::size_t i = titles.size(); i > 0; --i) {
    if (titles[i - 1] == name) return i - 1;
  }
  return std::nullopt;
}

namespace {

void collect_names(const ast::Expr& expr, std::vector<std::string>& names) {
  ast::any_node(expr, [&](const ast::Expr& node) {
    if (const auto* symbol = node.as_if<ast::SymbolExpr>()) names.push_back(symbol->value);
    return false;
  });
}

}  // namespace

std::vector<char> selected_read_by(const parser::SelectStatement& statement,
                                   const std::vector<const ast::Expr*>& readers) {
  const auto& exprs = statement.selected_exprs;
  const auto& titles = statement.selected_expr_titles;
  std::vector<char> read(exprs.size(), 0);
  std::vector<std::string> names;
  for (const ast::Expr* reader : readers) {
    if (reader != nullptr) collect_names(*reader, names);
  }
  // A selected expression may read one before it by its name in turn.
  while (!names.empty()) {
    const std::string name = std::move(names.back());
    names.pop_back();
    for (std::size_t i = 0; i < exprs.size() && i < titles.size(); ++i) {
      if (read[i] || titles[i] != name || exprs[i]->is(ast::ExprKind::Symbol)) continue;
      read[i] = 1;
      collect_names(*exprs[i], names);
    }
  }
  return read;
}

Result<SelectionValues> SelectionValues::resolve(const parser::SelectStatement& statement,
                                                 const std::vector<std::string>& titles) {
  SelectionValues values;
  values.statement_ = &statement;
  for (std::size_t i = 0; i < statement.selected_exprs.size(); ++i) {
    const std::string& title =
        i < statement.selected_expr_titles.size() ? statement.selected_expr_titles[i] : std::string();
    auto position = find_title_place(titles, title);
    if (!position) return make_error(format_message("Invalid column name `{}`", title));
    values.positions_.push_back(*position);
  }
  values.computed_.assign(values.positions_.size(), 0);
  values.rest_.assign(values.positions_.size(), 1);
  return values;
}

Result<void> SelectionValues::compute_read_by(core::Environment& env, const std::vector<const ast::Expr*>& readers,
                                              core::ResultTable& table) {
  return compute(env, table, selected_read_by(*statement_, readers));
}

Result<void> SelectionValues::compute_rest(core::Environment& env, core::ResultTable& table) {
  return compute(env, table, std::vector<char>(positions_.size(), 1));
}

Result<void> SelectionValues::compute_row_free(core::Environment& env, core::ResultTable& table) {
  std::vector<char> which(positions_.size(), 0);
  for (std::size_t i = 0; i < which.size() && i < statement_->selected_exprs.size(); ++i) {
    which[i] = !ast::any_node(*statement_->selected_exprs[i], [](const ast::Expr& node) {
      return node.is(ast::ExprKind::Symbol) || node.is(ast::ExprKind::Subquery) ||
             node.is(ast::ExprKind::Assignment);
    });
  }
  return compute(env, table, std::move(which));
}

Result<void> SelectionValues::compute(core::Environment& env, core::ResultTable& table, std::vector<char> which) {
  bool any = false;
  for (std::size_t i = 0; i < which.size(); ++i) {
    which[i] = which[i] && !computed_[i];
    any = any || which[i];
  }
  if (!any) return {};
  const std::vector<BoundExpr> bound = bind(env, table.titles);
  for (auto& group : table.groups) {
    for (auto& row : group.rows) {
      if (auto status = compute_row(env, bound, row, which); !status) return status;
    }
  }
  for (std::size_t i = 0; i < which.size(); ++i) {
    computed_[i] = computed_[i] || which[i];
    rest_[i] = !computed_[i];
  }
  return {};
}

std::vector<BoundExpr> SelectionValues::bind(const core::Environment& env,
                                             const std::vector<std::string>& titles) const {
  std::vector<BoundExpr> bound;
  bound.reserve(statement_->selected_exprs.size());
  for (const auto& expr : statement_->selected_exprs) bound.push_back(bind_expression(env, *expr, titles));
  return bound;
}

Result<void> SelectionValues::compute_row(core::Environment& env, const std::vector<BoundExpr>& bound,
                                          core::Row& row, const std::vector<char>& which) const {
  const auto& exprs = statement_->selected_exprs;
  for (std::size_t i = 0; i < exprs.size(); ++i) {
    if (!which[i]) continue;
    const std::size_t j = positions_[i];
    const bool in_row = i < row.size() && j < row.size();
    // Only a slot the provider left Null is computed; fetched values stay.
    if (in_row && row.has(j) && !row.at(j)->is(core::ValueKind::Null)) continue;
    const auto& expr = *exprs[i];
    // A name in a slot that already holds Null (a Null column, a generated
    // column filled later) would only be replaced by another Null.
    if (in_row && row.has(j) && expr.is(ast::ExprKind::Symbol)) continue;
    core::ValuePtr value;
    if (expr.is(ast::ExprKind::Symbol)) {
      value = std::make_unique<core::NullValue>();
    } else {
      auto computed = evaluate_bound(env, bound[i], row);
      if (!computed) return make_error(std::move(computed.error()));
      value = std::move(*computed);
    }
    if (in_row) {
      row.set(j, std::move(value));
    } else {
      row.push_back(std::move(value));
    }
  }
  return {};
}

void show_column_names(const parser::SelectQuery& query, std::vector<std::string>& titles) {
  for (auto& title : titles) {
    if (const auto qualified = query.qualified_columns.find(title); qualified != query.qualified_columns.end()) {
      title = qualified->second;
    }
  }
}

// ---- OFFSET and LIMIT ------------------------------------------------------------

Result<std::uint64_t> offset_count(core::Environment& env, const parser::OffsetStatement& statement,
                                   const std::vector<std::string>& titles, const core::Row& row) {
  auto count = evaluate_expression(env, *statement.count, titles, row);
  if (!count) return make_error(std::move(count.error()));
  if ((*count)->is(core::ValueKind::Null)) return 0;
  const auto* n = (*count)->as_if<core::IntValue>();
  if (!n) return make_error(format_message("OFFSET expects an Int count but got `{}`", (*count)->literal()));
  // A negative count read as unsigned exceeds every row count and removes every row.
  return static_cast<std::uint64_t>(n->value);
}

Result<void> execute_offset(core::Environment& env, const parser::OffsetStatement& statement,
                            core::ResultTable& table) {
  if (table.groups.empty()) return {};
  if (table.groups.size() > 1) core::merge_groups(table);
  auto& rows = table.groups.front().rows;
  if (rows.empty()) return {};
  auto skip = offset_count(env, statement, table.titles, rows.front());
  if (!skip) return make_error(std::move(skip.error()));
  const auto removed = static_cast<std::size_t>(std::min<std::uint64_t>(*skip, rows.size()));
  rows.erase(rows.begin(), rows.begin() + static_cast<std::ptrdiff_t>(removed));
  return {};
}

void execute_limit(const parser::LimitStatement& statement, core::ResultTable& table) {
  if (table.groups.empty()) return;
  if (table.groups.size() > 1) core::merge_groups(table);
  auto& rows = table.groups.front().rows;
  if (statement.count < rows.size()) rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(statement.count), rows.end());
}

// ---- aggregation -----------------------------------------------------------------

namespace {

// The argument rows of `f(DISTINCT x)`: the first of each value, Null left out.
void keep_distinct_values(std::vector<core::ValueList>& rows) {
  core::KeyIndex seen;
  std::string key;
  std::size_t kept = 0;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (rows[i].empty() || !rows[i].front() || rows[i].front()->is(core::ValueKind::Null)) continue;
    key.clear();
    core::append_value_key(*rows[i].front(), key);
    if (!seen.insert(key).second) continue;
    if (kept != i) rows[kept] = std::move(rows[i]);
    ++kept;
  }
  rows.resize(kept);
}

// With `over_no_rows` the table's one row only stands for an input without rows: every
// function is called over no rows and its answer stored in that row. With
// `compute_deferred` only the expressions named in `deferred` are computed; otherwise
// the others, and the calls unless `calls_computed` says their values stand already.
Result<void> aggregate(core::Environment& env, const parser::AggregationsStatement& statement,
                       core::ResultTable& table, const AliasTable& alias_table, bool one_row_per_group,
                       bool over_no_rows, const std::vector<std::string>& deferred, bool compute_deferred,
                       bool calls_computed = false) {
  const bool calls_too = !compute_deferred && !calls_computed;
  if (statement.aggregations.empty()) return {};

  // Targets and functions are resolved once, not once per group: GROUP BY over a
  // unique key makes a group per row.
  struct FunctionCall {
    const parser::AggregateFunctionValue* call;
    std::size_t target;
    core::AggregationFunction function;
  };
  struct ExpressionValue {
    BoundExpr expression;
    std::size_t target;
  };
  std::vector<FunctionCall> calls;
  std::vector<ExpressionValue> expressions;
  for (const auto& [name, aggregate] : statement.aggregations) {
    auto target = find_target_column(table.titles, name, alias_table);
    if (!target) return make_error(std::move(target.error()));
    if (const auto* call = aggregate.as_if<parser::AggregateFunctionValue>()) {
      if (!calls_too) continue;
      const auto function = env.find_aggregation_function(call->function_name);
      if (!function) return make_error(format_message("No aggregation function named `{}`", call->function_name));
      calls.push_back({call, *target, *function});
    } else if (const auto* expression = aggregate.as_if<parser::AggregateExpressionValue>()) {
      const bool is_deferred = std::find(deferred.begin(), deferred.end(), name) != deferred.end();
      if (is_deferred == compute_deferred) {
        expressions.push_back({bind_expression(env, *expression->expression, table.titles), *target});
      }
    }
  }

  const std::vector<core::Row> no_rows;
  for (auto& group : table.groups) {
    if (group.rows.empty()) continue;

    // Functions first: the expressions refer to their generated columns.
    for (const auto& [call, target, function] : calls) {
      auto lists = build_argument_lists(env, call->arguments, table.titles, over_no_rows ? no_rows : group.rows);
      if (!lists) return make_error(std::move(lists.error()));
      if (call->distinct) keep_distinct_values(*lists);
      core::ValuePtr value = function(*lists);
      if (!value) value = std::make_unique<core::NullValue>();
      // When only the first row of the group survives this step, only that row needs
      // the value: a copy in every row costs memory of rows times the value's size.
      if (one_row_per_group) {
        store_value(group.rows.front(), target, std::move(value));
      } else {
        for (auto& row : group.rows) store_value(row, target, value->clone_box());
      }
    }
    if (one_row_per_group && calls_too) group.rows.resize(1);

    for (const auto& [expression, target] : expressions) {
      for (auto& row : group.rows) {
        auto value = evaluate_bound(env, expression, row);
        if (!value) return make_error(std::move(value.error()));
        store_value(row, target, std::move(*value));
      }
    }
  }
  return {};
}

}  // namespace

Result<void> execute_aggregations(core::Environment& env, const parser::AggregationsStatement& statement,
                                  core::ResultTable& table, const AliasTable& alias_table,
                                  bool one_row_per_group, const std::vector<std::string>& deferred,
                                  bool calls_computed) {
  return aggregate(env, statement, table, alias_table, one_row_per_group, false, deferred, false, calls_computed);
}

Result<void> execute_deferred_aggregate_expressions(core::Environment& env,
                                                    const parser::AggregationsStatement& statement,
                                                    core::ResultTable& table, const AliasTable& alias_table,
                                                    const std::vector<std::string>& deferred) {
  if (deferred.empty()) return {};
  return aggregate(env, statement, table, alias_table, false, false, deferred, true);
}

std::vector<std::string> aggregate_expressions_after(const parser::AggregationsStatement& statement,
                                                     const ast::Expr& condition) {
  std::vector<std::string> read;
  std::vector<std::string> names;
  collect_names(condition, names);
  // An expression read by name reads the calls and expressions it names in turn.
  while (!names.empty()) {
    const std::string name = std::move(names.back());
    names.pop_back();
    if (std::find(read.begin(), read.end(), name) != read.end()) continue;
    const auto* entry = statement.aggregations.find(name);
    if (entry == nullptr) continue;
    read.push_back(name);
    if (const auto* expression = entry->as_if<parser::AggregateExpressionValue>()) {
      collect_names(*expression->expression, names);
    }
  }
  std::vector<std::string> deferred;
  for (const auto& [name, aggregate] : statement.aggregations) {
    if (aggregate.is<parser::AggregateExpressionValue>() && std::find(read.begin(), read.end(), name) == read.end()) {
      deferred.push_back(name);
    }
  }
  return deferred;
}

Result<void> answer_no_rows(core::Environment& env, const parser::AggregationsStatement* aggregations,
                            core::ResultTable& table, const AliasTable& alias_table) {
  core::Row row;
  for (std::size_t i = 0; i < table.titles.size(); ++i) row.push_back(std::make_unique<core::NullValue>());
  table.groups.clear();
  core::Group group;
  group.rows.push_back(std::move(row));
  table.groups.push_back(std::move(group));
  if (aggregations == nullptr) return {};
  return aggregate(env, *aggregations, table, alias_table, true, true, {}, false);
}

}  // namespace lorvo::engine
