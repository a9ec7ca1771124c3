#include "lorvo/parser/query.h"

namespace lorvo::parser {

OrderByStatement OrderByStatement::clone() const {
  return OrderByStatement{ast::clone_exprs(arguments), sorting_orders, nulls_order_policies};
}

WindowDefinition WindowDefinition::clone() const {
  WindowDefinition copy;
  copy.name = name;
  if (ordering) copy.ordering = ordering->clone();
  copy.partition_by = ast::clone_expr(partition_by);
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

}  // namespace lorvo::parser
