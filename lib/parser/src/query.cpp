#include "lorvo/parser/query.h"

#include <algorithm>
#include <type_traits>

namespace lorvo::parser {

OrderByStatement OrderByStatement::clone() const {
  return OrderByStatement{ast::clone_exprs(arguments), sorting_orders, nulls_order_policies};
}

WindowDefinition WindowDefinition::clone() const {
  WindowDefinition copy;
  copy.name = name;
  if (ordering) copy.ordering = ordering->clone();
  copy.partition_by = ast::clone_expr(partition_by);
  copy.frame = frame;
  return copy;
}

AggregateValue AggregateValue::clone() const {
  if (const auto* function = as_if<Function>()) {
    return Function{function->function_name, ast::clone_exprs(function->arguments)};
  }
  return Expression{ast::clone_expr(as<Expression>().expression)};
}

WindowValue WindowValue::clone() const {
  if (const auto* function = as_if<Function>()) {
    return Function{function->function_name, ast::clone_exprs(function->arguments),
                    function->window.clone(), function->kind};
  }
  return Expression{ast::clone_expr(as<Expression>().expression)};
}

bool SelectQuery::has(StatementKind kind) const {
  switch (kind) {
    case StatementKind::Select: return select.has_value();
    case StatementKind::Where: return where.has_value();
    case StatementKind::Having: return having.has_value();
    case StatementKind::Limit: return limit.has_value();
    case StatementKind::Offset: return offset.has_value();
    case StatementKind::OrderBy: return order_by.has_value();
    case StatementKind::GroupBy: return group_by.has_value();
    case StatementKind::AggregateFunctions: return aggregations.has_value();
    case StatementKind::WindowFunctions: return window_functions.has_value();
    case StatementKind::Qualify: return qualify.has_value();
    case StatementKind::Into: return into.has_value();
  }
  return false;
}

void SelectQuery::set(Statement clause) {
  std::visit(
      [this](auto&& value) {
        using T = std::remove_cvref_t<decltype(value)>;
        if constexpr (std::is_same_v<T, SelectStatement>) select = std::move(value);
        else if constexpr (std::is_same_v<T, WhereStatement>) where = std::move(value);
        else if constexpr (std::is_same_v<T, HavingStatement>) having = std::move(value);
        else if constexpr (std::is_same_v<T, LimitStatement>) limit = std::move(value);
        else if constexpr (std::is_same_v<T, OffsetStatement>) offset = std::move(value);
        else if constexpr (std::is_same_v<T, OrderByStatement>) order_by = std::move(value);
        else if constexpr (std::is_same_v<T, GroupByStatement>) group_by = std::move(value);
        else if constexpr (std::is_same_v<T, AggregationsStatement>) aggregations = std::move(value);
        else if constexpr (std::is_same_v<T, WindowFunctionsStatement>) window_functions = std::move(value);
        else if constexpr (std::is_same_v<T, QualifyStatement>) qualify = std::move(value);
        else if constexpr (std::is_same_v<T, IntoStatement>) into = std::move(value);
        else static_assert(sizeof(T) == 0, "every clause kind has a field");
      },
      std::move(clause.value));
}

bool SelectQuery::only(std::initializer_list<StatementKind> allowed) const {
  constexpr StatementKind kAll[] = {
      StatementKind::Select,  StatementKind::Where,   StatementKind::Having,
      StatementKind::Limit,   StatementKind::Offset,  StatementKind::OrderBy,
      StatementKind::GroupBy, StatementKind::AggregateFunctions, StatementKind::WindowFunctions,
      StatementKind::Qualify, StatementKind::Into};
  for (const StatementKind kind : kAll) {
    if (has(kind) && std::find(allowed.begin(), allowed.end(), kind) == allowed.end()) return false;
  }
  return true;
}

}  // namespace lorvo::parser
