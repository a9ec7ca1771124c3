#include "lorvo/engine/engine_window_functions.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "lorvo/core/group.h"
#include "lorvo/core/values.h"
#include "lorvo/engine/engine_evaluator.h"
#include "lorvo/engine/engine_group.h"
#include "lorvo/engine/engine_ordering.h"
#include "lorvo/format_message.h"

namespace lorvo::engine {

Result<std::size_t> find_target_column(const std::vector<std::string>& titles, const std::string& generated_name,
                                       const AliasTable& alias_table) {
  const auto alias = alias_table.find(generated_name);
  const std::string& name = alias == alias_table.end() ? generated_name : alias->second;
  if (auto position = find_title(titles, name)) return *position;
  return make_error(format_message("Invalid column name `{}`", name));
}

Result<std::vector<core::ValueList>> build_argument_lists(core::Environment& env, const ast::ExprList& arguments,
                                                          const std::vector<std::string>& titles,
                                                          const std::vector<core::Row>& rows) {
  std::vector<core::ValueList> lists(rows.size());
  for (std::size_t r = 0; r < rows.size(); ++r) {
    lists[r].reserve(arguments.size());
    for (const auto& argument : arguments) {
      auto value = evaluate_expression(env, *argument, titles, rows[r]);
      if (!value) return make_error(std::move(value.error()));
      lists[r].push_back(std::move(*value));
    }
  }
  return lists;
}

void store_value(core::Row& row, std::size_t column, core::ValuePtr value) {
  if (!value) value = std::make_unique<core::NullValue>();
  if (column < row.size()) {
    row.set(column, std::move(value));
  } else {
    row.push_back(std::move(value));
  }
}

namespace {

Result<void> apply_window_function(core::Environment& env, const parser::WindowFunctionValue& call,
                                   std::size_t target, core::ResultTable& table) {
  if (call.window.partition_by) {
    parser::GroupByStatement partition;
    partition.values.push_back(call.window.partition_by->clone_box());
    if (auto status = execute_group_by(env, partition, table); !status) return status;
  }
  if (call.window.ordering) {
    for (std::size_t g = 0; g < table.groups.size(); ++g) {
      if (auto status = execute_order_by(env, *call.window.ordering, table, g); !status) return status;
    }
  }

  // Looked up once: a partition per row is common (PARTITION BY a unique key).
  std::optional<core::WindowFunction> window_function;
  std::optional<core::AggregationFunction> aggregation_function;
  if (call.kind == parser::WindowCallKind::Window) {
    window_function = env.find_window_function(call.function_name);
    if (!window_function) return make_error(format_message("No window function named `{}`", call.function_name));
  } else {
    aggregation_function = env.find_aggregation_function(call.function_name);
    if (!aggregation_function) {
      return make_error(format_message("No aggregation function named `{}`", call.function_name));
    }
  }

  for (auto& partition : table.groups) {
    if (partition.rows.empty()) continue;
    auto lists = build_argument_lists(env, call.arguments, table.titles, partition.rows);
    if (!lists) return make_error(std::move(lists.error()));
    if (window_function) {
      core::ValueList values = (*window_function)(*lists);
      const std::size_t count = std::min(values.size(), partition.rows.size());
      for (std::size_t i = 0; i < count; ++i) store_value(partition.rows[i], target, std::move(values[i]));
    } else {
      core::ValuePtr value = (*aggregation_function)(*lists);
      if (!value) value = std::make_unique<core::NullValue>();
      for (auto& row : partition.rows) store_value(row, target, value->clone_box());
    }
  }
  core::merge_groups(table);
  return {};
}

}  // namespace

Result<void> execute_window_functions(core::Environment& env, const parser::WindowFunctionsStatement& statement,
                                      core::ResultTable& table, const AliasTable& alias_table) {
  if (table.groups.empty()) return {};
  if (table.groups.size() > 1) core::merge_groups(table);

  for (const auto& [name, window_value] : statement.window_values) {
    const auto* call = window_value.as_if<parser::WindowFunctionValue>();
    if (!call) continue;
    auto target = find_target_column(table.titles, name, alias_table);
    if (!target) return make_error(std::move(target.error()));
    if (auto status = apply_window_function(env, *call, *target, table); !status) return status;
  }

  for (const auto& [name, window_value] : statement.window_values) {
    const auto* expression = window_value.as_if<parser::WindowExpressionValue>();
    if (!expression) continue;
    auto target = find_target_column(table.titles, name, alias_table);
    if (!target) return make_error(std::move(target.error()));
    for (auto& group : table.groups) {
      for (auto& row : group.rows) {
        auto value = evaluate_expression(env, *expression->expression, table.titles, row);
        if (!value) return make_error(std::move(value.error()));
        store_value(row, *target, std::move(*value));
      }
    }
  }
  return {};
}

}  // namespace lorvo::engine
