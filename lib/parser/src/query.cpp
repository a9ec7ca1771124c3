/*
 * Builds copies of parsed query clauses and routes the clauses a SelectQuery holds. Each clone
 * method rebuilds its expressions through ast::clone_exprs or ast::clone_expr and copies the plain
 * fields as they are. SelectQuery::set moves a parsed Statement into the optional field of its
 * kind, has reports whether that field is filled, and only checks the filled fields against an
 * allowed list. for_each_expression visits the expressions of the filled clauses in a fixed order,
 * and two helpers produce the text for set operations.
 */
#include "lorvo/parser/query.h"

#include <algorithm>
#include <functional>
#include <string>
#include <type_traits>

namespace lorvo::parser {

// Only the argument expressions need clone_exprs; the sorting orders and null policies are value
// lists copied as they stand.
OrderByStatement OrderByStatement::clone() const {
  return OrderByStatement{ast::clone_exprs(arguments), sorting_orders, nulls_order_policies};
}

WindowDefinition WindowDefinition::clone() const {
  WindowDefinition copy;
  copy.name = name;
  // ordering is optional, so a window with no ORDER BY leaves it empty in the copy.
  if (ordering) copy.ordering = ordering->clone();
  copy.partition_by = ast::clone_expr(partition_by);
  copy.frame = frame;
  return copy;
}

AggregateValue AggregateValue::clone() const {
  // An aggregate value is either a function call, which keeps its name and DISTINCT flag, or a
  // bare expression.
  if (const auto* function = as_if<Function>()) {
    return Function{function->function_name, ast::clone_exprs(function->arguments), function->distinct};
  }
  // Reached only when the value is not a Function, so as<Expression> names the one remaining
  // alternative.
  return Expression{ast::clone_expr(as<Expression>().expression)};
}

WindowValue WindowValue::clone() const {
  if (const auto* function = as_if<Function>()) {
    return Function{function->function_name, ast::clone_exprs(function->arguments),
                    function->window.clone(), function->kind};
  }
  return Expression{ast::clone_expr(as<Expression>().expression)};
}

// There is one case per StatementKind, each reading the optional field of that kind; the final
// return is reached only for a value outside the enumerators.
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

// Assignment replaces whatever the field held, so a second clause of one kind overwrites the
// first.
void SelectQuery::set(Statement clause) {
  std::visit(
      [this](auto&& value) {
        using T = std::remove_cvref_t<decltype(value)>;
        // The static_assert in the last branch stops compilation if Statement gains an alternative
        // that has no field here.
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

// True when every filled clause is in allowed, so an empty query passes any list. For example, a
// query with Select and Where filled, checked against {Select}, fails on Where.
bool SelectQuery::only(std::initializer_list<StatementKind> allowed) const {
  // Lists every StatementKind, because a kind left out here would never be checked against
  // allowed.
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

// Visits in clause order: selected expressions, join predicates, WHERE, GROUP BY, aggregations,
// HAVING, window functions, QUALIFY, ORDER BY, then OFFSET.
void for_each_expression(const SelectQuery& query, const std::function<void(const ast::Expr&)>& visit) {
  auto one = [&](const ast::ExprPtr& expr) {
    // Null pointers are skipped, such as the predicate of a join written without ON or USING.
    if (expr) visit(*expr);
  };
  auto all = [&](const ast::ExprList& list) {
    for (const auto& expr : list) one(expr);
  };
  auto ordering = [&](const OrderByStatement& order) { all(order.arguments); };
  if (query.select) {
    all(query.select->selected_exprs);
    for (const auto& join : query.select->joins) one(join.predicate);
  }
  if (query.where) one(query.where->condition);
  if (query.group_by) all(query.group_by->values);
  if (query.aggregations) {
    for (const auto& [name, value] : query.aggregations->aggregations) {
      // An aggregation value holds one alternative, so at most one of these two branches visits
      // it.
      if (const auto* call = value.as_if<AggregateFunctionValue>()) all(call->arguments);
      if (const auto* expression = value.as_if<AggregateExpressionValue>()) one(expression->expression);
    }
  }
  if (query.having) one(query.having->condition);
  if (query.window_functions) {
    for (const auto& [name, value] : query.window_functions->window_values) {
      if (const auto* call = value.as_if<WindowFunctionValue>()) {
        all(call->arguments);
        // partition_by may be null when the window has no PARTITION BY; one() skips it.
        one(call->window.partition_by);
        if (call->window.ordering) ordering(*call->window.ordering);
      }
      if (const auto* expression = value.as_if<WindowExpressionValue>()) one(expression->expression);
    }
  }
  if (query.qualify) one(query.qualify->condition);
  if (query.order_by) ordering(*query.order_by);
  if (query.offset) one(query.offset->count);
}

// For example, index 3 gives "`3`".
std::string set_column_title(std::size_t index) {
  // A backtick ends the title: a quoted name holds none, and an outer column's name
  // ends in digits.
  return "`" + std::to_string(index) + "`";
}

// The operator word, followed by " ALL" when step.all is set; for example Except with all gives
// "EXCEPT ALL".
std::string set_step_text(SetStep step) {
  std::string text;
  switch (step.op) {
    case SetOperator::Union: text = "UNION"; break;
    case SetOperator::Intersect: text = "INTERSECT"; break;
    case SetOperator::Except: text = "EXCEPT"; break;
  }
  if (step.all) text += " ALL";
  return text;
}

}  // namespace lorvo::parser
