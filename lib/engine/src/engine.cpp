#include "lorvo/engine/engine.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <optional>
#include <new>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "lorvo/core/group.h"
#include "lorvo/core/values.h"
#include "lorvo/engine/engine_distinct.h"
#include "lorvo/engine/engine_evaluator.h"
#include "lorvo/engine/engine_executor.h"
#include "lorvo/engine/engine_pushdown.h"
#include "lorvo/format_message.h"

namespace lorvo::engine {

Result<std::vector<core::Row>> DataProvider::provide_first(const std::string& table_name,
                                                           const std::vector<std::string>& selected_columns,
                                                           std::size_t count) {
  auto rows = provide(table_name, selected_columns);
  if (rows && rows->size() > count) rows->erase(rows->begin() + static_cast<std::ptrdiff_t>(count), rows->end());
  return rows;
}

bool DataProvider::never_null(const std::string&, const std::string&) const { return false; }

Result<ScanOutcome> DataProvider::provide_each(const std::string& table_name,
                                               const std::vector<std::string>& selected_columns, const RowFilter&,
                                               bool, const RowSink& sink) {
  auto rows = provide(table_name, selected_columns);
  if (!rows) return make_error(std::move(rows.error()));
  const ScanOutcome outcome{!rows->empty()};
  for (auto& row : *rows) {
    if (!sink(std::move(row))) break;
  }
  return outcome;
}

bool TextCondition::holds(std::string_view value) const {
  switch (kind) {
    case Kind::OneOf:
      return std::find(texts.begin(), texts.end(), value) != texts.end();
    case Kind::LikePrefix: {
      if (texts.empty()) return false;
      auto matched = core::TextValue(std::string(value)).perform_like(core::TextValue(texts.front() + "%"));
      const auto* flag = matched ? (*matched)->as_if<core::BooleanValue>() : nullptr;
      // A pattern that cannot be read rules nothing out.
      return !flag || flag->value;
    }
  }
  return true;
}

namespace {

const std::vector<std::string> kNoTitles;
const core::Row kNoRow;

Result<EvaluationResult> evaluate_set(core::Environment& env, const parser::SetGlobalQuery& query) {
  auto value = evaluate_expression(env, *query.value, kNoTitles, kNoRow);
  if (!value) return make_error(std::move(value.error()));
  env.globals.insert_or_assign(query.name, std::move(*value));
  return EvaluationResult(SetGlobalVariableResult{});
}

Result<EvaluationResult> evaluate_do(core::Environment& env, const parser::DoQuery& query) {
  for (const auto& expression : query.expressions) {
    auto value = evaluate_expression(env, *expression, kNoTitles, kNoRow);
    if (!value) return make_error(std::move(value.error()));
  }
  return EvaluationResult(DoResult{});
}

core::Row text_row(std::initializer_list<std::string> texts) {
  core::Row row;
  for (const auto& text : texts) row.push_back(std::make_unique<core::TextValue>(text));
  return row;
}

Result<EvaluationResult> evaluate_describe(const core::Environment& env, const parser::DescribeQuery& query) {
  const auto& schema = env.schema;
  const auto columns = schema.tables_fields_names.find(query.table_name);
  if (columns == schema.tables_fields_names.end()) {
    return make_error(format_message("Unknown table `{}`", query.table_name));
  }
  core::ResultTable table;
  table.titles = {"field", "type"};
  core::Group group;
  for (const auto& column : columns->second) {
    const auto type = schema.tables_fields_types.find(column);
    if (type == schema.tables_fields_types.end() || !type->second) {
      return make_error(format_message("Missing type of column `{}`", column));
    }
    group.rows.push_back(text_row({column, type->second->literal()}));
  }
  table.groups.push_back(std::move(group));
  return EvaluationResult(SelectedValuesResult{std::move(table)});
}

// Tables in the order the schema added them, so listings repeat from run to run.
Result<EvaluationResult> evaluate_show_tables(const core::Environment& env) {
  const auto& schema = env.schema;
  core::ResultTable table;
  table.titles = {"Tables"};
  core::Group group;
  std::unordered_set<std::string_view> listed;
  for (const auto& name : schema.table_order) {
    if (schema.tables_fields_names.contains(name) && listed.insert(name).second) {
      group.rows.push_back(text_row({name}));
    }
  }
  for (const auto& [name, columns] : schema.tables_fields_names) {
    if (listed.insert(name).second) group.rows.push_back(text_row({name}));
  }
  table.groups.push_back(std::move(group));
  return EvaluationResult(SelectedValuesResult{std::move(table)});
}

Result<void> run_step(core::Environment& env, const parser::SelectQuery& query, std::string_view key,
                      DataProvider& provider, core::ResultTable& table, bool one_row_per_group) {
  const auto found = query.statements.find(std::string(key));
  if (found == query.statements.end()) return {};
  return execute_statement(env, found->second, provider, table, query.alias_table, query.hidden_selections,
                           one_row_per_group);
}

// The titles the query selects: the rest of the working titles were fetched only
// because a clause needs them, and stand first.
std::size_t visible_title_count(const parser::SelectStatement& select) {
  std::size_t count = 0;
  for (const auto& selection : select.table_selections) count += selection.columns_names.size();
  return count;
}

// Hidden values lead every row, so they are removed by position: a visible column
// that shares a hidden column's name stays.
void remove_hidden_columns(core::ResultTable& table, std::size_t hidden_count) {
  hidden_count = std::min(hidden_count, table.titles.size());
  if (hidden_count == 0) return;
  table.titles.erase(table.titles.begin(), table.titles.begin() + static_cast<std::ptrdiff_t>(hidden_count));
  for (auto& group : table.groups) {
    for (auto& row : group.rows) {
      row.erase_front(hidden_count);
    }
  }
}

bool has_rows(const core::ResultTable& table) {
  return !table.groups.empty() && !table.groups.front().rows.empty();
}

void final_collapse(core::ResultTable& table) {
  if (table.groups.size() <= 1) return;
  for (auto& group : table.groups) {
    if (group.rows.size() > 1) group.rows.resize(1);
  }
  core::merge_groups(table);
}

// Rows gathered in pieces while their number is unknown, then joined into one list of
// exactly that size: the rows never exist twice over as in a list that doubles.
class RowPieces {
 public:
  void push(core::Row row) {
    constexpr std::size_t kPieceRows = 4096;
    if (pieces_.empty() || pieces_.back().size() == kPieceRows) {
      pieces_.emplace_back();
      pieces_.back().reserve(kPieceRows);
    }
    pieces_.back().push_back(std::move(row));
    ++count_;
  }
  std::size_t size() const { return count_; }
  std::vector<core::Row> join() {
    std::vector<core::Row> rows;
    rows.reserve(count_);
    for (auto& piece : pieces_) {
      std::move(piece.begin(), piece.end(), std::back_inserter(rows));
      std::vector<core::Row>().swap(piece);
    }
    return rows;
  }

 private:
  std::vector<std::vector<core::Row>> pieces_;
  std::size_t count_ = 0;
};

// Hands the one table's fetch on as the plan asks: its first rows, the rows the WHERE's
// conditions leave, or the rows that pass the WHERE as they stream in until enough did.
class PlannedProvider final : public DataProvider {
 public:
  PlannedProvider(DataProvider& inner, core::Environment& env, const FetchPlan& plan,
                  const std::unordered_map<std::string, std::string>& alias_table)
      : inner_(inner), env_(env), plan_(plan), alias_table_(alias_table) {}

  Result<std::vector<core::Row>> provide(const std::string& table_name,
                                         const std::vector<std::string>& selected_columns) override {
    if (!plan_.stream_condition && plan_.filter.empty()) {
      if (plan_.first_rows) return inner_.provide_first(table_name, selected_columns, *plan_.first_rows);
      return inner_.provide(table_name, selected_columns);
    }
    RowPieces kept;
    Result<void> failure;
    RowSink sink = [&](core::Row row) {
      kept.push(std::move(row));
      return true;
    };
    std::vector<std::string> titles;
    if (plan_.stream_condition) {
      // The titles the WHERE reads the rows by, as the selection step names them.
      for (const auto& column : selected_columns) {
        const auto alias = alias_table_.find(column);
        titles.push_back(alias == alias_table_.end() ? column : alias->second);
      }
      const std::size_t wanted = plan_.first_rows.value_or(SIZE_MAX);
      sink = [&, wanted](core::Row row) {
        if (kept.size() >= wanted) return false;
        auto passes = evaluate_expression(env_, *plan_.stream_condition, titles, row);
        if (!passes) {
          failure = make_error(std::move(passes.error()));
          return false;
        }
        const auto* flag = (*passes)->as_if<core::BooleanValue>();
        if (!flag || flag->value) kept.push(std::move(row));
        return kept.size() < wanted;
      };
    }
    auto outcome = inner_.provide_each(table_name, selected_columns, plan_.filter,
                                       plan_.stream_condition != nullptr, sink);
    if (!outcome) return make_error(std::move(outcome.error()));
    if (!failure) return make_error(std::move(failure.error()));
    table_has_rows_ = outcome->table_has_rows || kept.size() > 0;
    return kept.join();
  }

  // Whether a table read through the WHERE had rows, even if none came through: then
  // the steps from the WHERE on run over no rows, as after a WHERE that removed every
  // row. Only the one table of a plan with conditions is read that way.
  bool table_has_rows() const { return table_has_rows_; }

  bool never_null(const std::string& table_name, const std::string& column) const override {
    return inner_.never_null(table_name, column);
  }

 private:
  DataProvider& inner_;
  core::Environment& env_;
  const FetchPlan& plan_;
  const std::unordered_map<std::string, std::string>& alias_table_;
  bool table_has_rows_ = false;
};

Result<EvaluationResult> evaluate_select(core::Environment& env, DataProvider& all_rows_provider,
                                         const parser::SelectQuery& query) {
  core::ResultTable table;
  const auto select = query.statements.find("select");
  if (select == query.statements.end() || !select->second.is<parser::SelectStatement>()) {
    return make_error("SELECT query without a selection");
  }
  const auto& select_statement = select->second.as<parser::SelectStatement>();
  const FetchPlan plan = plan_fetch(env, all_rows_provider, query, select_statement);
  PlannedProvider planned(all_rows_provider, env, plan, query.alias_table);
  DataProvider& provider = planned;
  // An aggregating selection without GROUP BY makes the whole input one group, which is
  // one row from the aggregation step on, as every group of a GROUP BY is: the window
  // functions, QUALIFY, ORDER BY, DISTINCT, OFFSET and LIMIT see the result's rows.
  const bool one_row_per_group = query.statements.contains("group") || query.has_aggregation_function;

  if (auto status = run_step(env, query, "select", provider, table, one_row_per_group); !status) {
    return make_error(std::move(status.error()));
  }
  const std::size_t visible = visible_title_count(select_statement);
  const std::size_t hidden_count = table.titles.size() > visible ? table.titles.size() - visible : 0;

  // Rows the provider left out for the WHERE count as rows the WHERE removed.
  const bool selected_rows = has_rows(table) || planned.table_has_rows();
  if (selected_rows) {
    for (std::string_view key : {"where", "group"}) {
      if (auto status = run_step(env, query, key, provider, table, one_row_per_group); !status) {
        return make_error(std::move(status.error()));
      }
    }
  }
  // Aggregating the whole input answers one row, even when no row is left to aggregate:
  // a count of nothing is 0. Groups of a GROUP BY exist only where rows are.
  const auto aggregations = query.statements.find("aggregation");
  const bool over_no_rows = query.has_aggregation_function && !query.statements.contains("group") &&
                            aggregations != query.statements.end() && !has_rows(table);
  if (selected_rows || over_no_rows) {
    auto status =
        over_no_rows
            ? answer_no_rows(env, aggregations->second.as<parser::AggregationsStatement>(), table, query.alias_table)
            : run_step(env, query, "aggregation", provider, table, one_row_per_group);
    if (!status) return make_error(std::move(status.error()));
    // One row per group from here on, whether or not aggregation calls cut the groups
    // already: the clauses after this point may merge the groups.
    if (one_row_per_group) {
      for (auto& group : table.groups) {
        if (group.rows.size() > 1) group.rows.resize(1);
      }
    }
    for (std::string_view key : {"having", "window_functions", "qualify", "order"}) {
      if (auto status = run_step(env, query, key, provider, table, one_row_per_group); !status) {
        return make_error(std::move(status.error()));
      }
    }
    // DISTINCT runs before OFFSET and LIMIT so that they count distinct rows. Groups
    // still apart hold one row each by now; merging them lets DISTINCT see them all.
    if (!select_statement.distinct.is<parser::NoDistinct>()) {
      if (table.groups.size() > 1) core::merge_groups(table);
      apply_distinct(select_statement.distinct, table, hidden_count);
    }
    for (std::string_view key : {"offset", "limit"}) {
      if (auto status = run_step(env, query, key, provider, table, one_row_per_group); !status) {
        return make_error(std::move(status.error()));
      }
    }
    remove_hidden_columns(table, hidden_count);
    final_collapse(table);
  } else {
    remove_hidden_columns(table, hidden_count);
  }

  if (query.statements.contains("into")) {
    if (auto status = run_step(env, query, "into", provider, table, one_row_per_group); !status) {
      return make_error(std::move(status.error()));
    }
    return EvaluationResult(SelectedToFileResult{});
  }
  return EvaluationResult(SelectedValuesResult{std::move(table)});
}

Result<EvaluationResult> evaluate_query(core::Environment& env, DataProvider& provider, const parser::Query& query) {
  switch (query.kind()) {
    case parser::QueryKind::Select:
      return evaluate_select(env, provider, query.as<parser::SelectQuery>());
    case parser::QueryKind::SetGlobal:
      return evaluate_set(env, query.as<parser::SetGlobalQuery>());
    case parser::QueryKind::Do:
      return evaluate_do(env, query.as<parser::DoQuery>());
    case parser::QueryKind::Describe:
      return evaluate_describe(env, query.as<parser::DescribeQuery>());
    case parser::QueryKind::ShowTables:
      return evaluate_show_tables(env);
  }
  return make_error(std::string());
}

}  // namespace

Result<std::vector<EvaluationResult>> evaluate_queries(core::Environment& env, DataProvider& provider,
                                                       parser::QueryList queries) {
  std::vector<EvaluationResult> results;
  results.reserve(queries.size());
  for (const auto& query : queries) {
    Result<EvaluationResult> result = make_error(std::string());
    // A query that outgrows memory ends as an error like any other: its working table
    // is released as the exception passes, and the session goes on.
    try {
      result = evaluate_query(env, provider, query);
    } catch (const std::bad_alloc&) {
      result = make_error(std::string(kOutOfMemory));
    }
    if (!result) return make_error(std::move(result.error()));
    results.push_back(std::move(*result));
  }
  return results;
}

}  // namespace lorvo::engine
