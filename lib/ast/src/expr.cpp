/*
 * Implements copying and typing for every expression node. Copying goes through Expr::clone_box,
 * which asks the node's clone_node for a new node built from its fields and then copies the source
 * location. Operands are copied recursively through clone_expr and clone_exprs, which keep absent
 * operands absent. Typing goes through expr_type. Literal nodes derive their type from their
 * value, and comparisons, pattern matches, IN, BETWEEN and IS NULL answer Boolean. Most other
 * nodes hand back a clone of a type stored on the node, or the Null type when none is stored.
 */
#include "lorvo/ast/expr.h"

namespace lorvo::ast {

namespace {

// A stored type is cloned rather than handed out, and an unset one reads as the Null type, so
// callers get an object to call methods on.
TypePtr copy_type(const TypePtr& t) { return t ? t->clone_box() : make_null_type(); }
// A missing operand reads as the Null type; LogicalExpr::expr_type relies on this to call a type
// rule even when one side is absent.
TypePtr type_of(const ExprPtr& e) { return e ? e->expr_type() : make_null_type(); }

}  // namespace

// The constructors called by clone_node take no location, so it is copied here. Because clone_expr
// calls clone_box, every nested operand gets its location this way too.
ExprPtr Expr::clone_box() const {
  ExprPtr copy = clone_node();
  copy->location = location;
  return copy;
}

// An empty pointer comes back empty, which optional operands such as a slice's bounds or a case's
// default rely on.
ExprPtr clone_expr(const ExprPtr& expr) { return expr ? expr->clone_box() : nullptr; }

// The order is kept and empty entries stay empty, so positions in argument and value lists still
// line up after a copy.
ExprList clone_exprs(const ExprList& exprs) {
  ExprList copies;
  copies.reserve(exprs.size());
  for (const auto& e : exprs) copies.push_back(clone_expr(e));
  return copies;
}

ExprPtr AssignmentExpr::clone_node() const { return std::make_unique<AssignmentExpr>(symbol, clone_expr(value)); }
TypePtr AssignmentExpr::expr_type() const { return type_of(value); }

ExprPtr StringExpr::clone_node() const { return std::make_unique<StringExpr>(value); }
TypePtr StringExpr::expr_type() const { return make_text_type(); }

ExprPtr SymbolExpr::clone_node() const { return std::make_unique<SymbolExpr>(value, result_type, flag); }
TypePtr SymbolExpr::expr_type() const { return copy_type(result_type); }

ExprPtr ArrayExpr::clone_node() const { return std::make_unique<ArrayExpr>(clone_exprs(values), element_type); }
// An array with no element type set reads as an array of Any rather than of Null.
TypePtr ArrayExpr::expr_type() const {
  return make_array_type(element_type ? element_type->clone_box() : make_any_type());
}

ExprPtr GlobalVariableExpr::clone_node() const {
  return std::make_unique<GlobalVariableExpr>(name, result_type, known_text);
}
TypePtr GlobalVariableExpr::expr_type() const { return copy_type(result_type); }

ExprPtr NumberExpr::clone_node() const { return std::make_unique<NumberExpr>(value); }
// The literal's value picks the type: a Number holding an integer gives Int, and any other gives
// Float.
TypePtr NumberExpr::expr_type() const { return value.is_int() ? make_int_type() : make_float_type(); }

ExprPtr BooleanExpr::clone_node() const { return std::make_unique<BooleanExpr>(is_true); }
TypePtr BooleanExpr::expr_type() const { return make_boolean_type(); }

ExprPtr IntervalExpr::clone_node() const { return std::make_unique<IntervalExpr>(interval); }
TypePtr IntervalExpr::expr_type() const { return make_interval_type(); }

ExprPtr UnaryExpr::clone_node() const { return std::make_unique<UnaryExpr>(clone_expr(right), result_type, op); }
TypePtr UnaryExpr::expr_type() const { return copy_type(result_type); }

ExprPtr IndexExpr::clone_node() const {
  return std::make_unique<IndexExpr>(clone_expr(collection), element_type, clone_expr(index),
                                     result_type);
}
TypePtr IndexExpr::expr_type() const { return copy_type(result_type); }

ExprPtr SliceExpr::clone_node() const {
  return std::make_unique<SliceExpr>(clone_expr(collection), clone_expr(start), clone_expr(end),
                                     result_type);
}
TypePtr SliceExpr::expr_type() const { return copy_type(result_type); }

ExprPtr ArithmeticExpr::clone_node() const {
  return std::make_unique<ArithmeticExpr>(clone_expr(left), clone_expr(right), result_type, op);
}
TypePtr ArithmeticExpr::expr_type() const { return copy_type(result_type); }

// No result type is stored or copied for a comparison, since its expr_type is always Boolean.
ExprPtr ComparisonExpr::clone_node() const {
  return std::make_unique<ComparisonExpr>(clone_expr(left), clone_expr(right), op);
}
TypePtr ComparisonExpr::expr_type() const { return make_boolean_type(); }

ExprPtr GroupComparisonExpr::clone_node() const {
  return std::make_unique<GroupComparisonExpr>(clone_expr(left), clone_expr(right), comparison_operator,
                                               group_operator);
}
TypePtr GroupComparisonExpr::expr_type() const { return make_boolean_type(); }

ExprPtr ContainsExpr::clone_node() const { return std::make_unique<ContainsExpr>(clone_expr(left), clone_expr(right)); }
TypePtr ContainsExpr::expr_type() const { return make_boolean_type(); }

ExprPtr ContainedByExpr::clone_node() const {
  return std::make_unique<ContainedByExpr>(clone_expr(left), clone_expr(right));
}
TypePtr ContainedByExpr::expr_type() const { return make_boolean_type(); }

ExprPtr LikeExpr::clone_node() const { return std::make_unique<LikeExpr>(clone_expr(input), clone_expr(pattern)); }
TypePtr LikeExpr::expr_type() const { return make_boolean_type(); }

ExprPtr RegexExpr::clone_node() const { return std::make_unique<RegexExpr>(clone_expr(input), clone_expr(pattern)); }
TypePtr RegexExpr::expr_type() const { return make_boolean_type(); }

ExprPtr GlobExpr::clone_node() const { return std::make_unique<GlobExpr>(clone_expr(input), clone_expr(pattern)); }
TypePtr GlobExpr::expr_type() const { return make_boolean_type(); }

ExprPtr LogicalExpr::clone_node() const {
  return std::make_unique<LogicalExpr>(clone_expr(left), clone_expr(right), op);
}
// Not stored: an array `||` or a range `&&` answers Boolean as well, but through the
// left operand's own rule.
TypePtr LogicalExpr::expr_type() const {
  // With the base DataType rules, a left type that does not override the logical method answers
  // the Null type whatever the right side is.
  TypePtr left_type = type_of(left);
  TypePtr right_type = type_of(right);
  switch (op) {
    case LogicalOperator::Or: return left_type->logical_or_op_result_type(*right_type);
    case LogicalOperator::And: return left_type->logical_and_op_result_type(*right_type);
    case LogicalOperator::Xor: return left_type->logical_xor_op_result_type(*right_type);
  }
  // Reached only if op holds a value outside the three enumerators.
  return make_null_type();
}

ExprPtr BitwiseExpr::clone_node() const {
  return std::make_unique<BitwiseExpr>(clone_expr(left), clone_expr(right), result_type, op);
}
TypePtr BitwiseExpr::expr_type() const { return copy_type(result_type); }

ExprPtr CallExpr::clone_node() const {
  return std::make_unique<CallExpr>(function_name, clone_exprs(arguments), return_type);
}
TypePtr CallExpr::expr_type() const { return copy_type(return_type); }

ExprPtr BenchmarkCallExpr::clone_node() const {
  return std::make_unique<BenchmarkCallExpr>(clone_expr(expression), clone_expr(count));
}
// The type is fixed as Int whatever the benchmarked expression's type.
TypePtr BenchmarkCallExpr::expr_type() const { return make_int_type(); }

ExprPtr BetweenExpr::clone_node() const {
  return std::make_unique<BetweenExpr>(clone_expr(value), clone_expr(range_start), clone_expr(range_end),
                                       between_kind);
}
TypePtr BetweenExpr::expr_type() const { return make_boolean_type(); }

ExprPtr CaseExpr::clone_node() const {
  return std::make_unique<CaseExpr>(clone_exprs(conditions), clone_exprs(values), clone_expr(default_value),
                                    values_type);
}
// Reports the values_type set on the node, or Null when it is unset; it is not recomputed from the
// branches.
TypePtr CaseExpr::expr_type() const { return copy_type(values_type); }

ExprPtr InExpr::clone_node() const {
  return std::make_unique<InExpr>(clone_expr(argument), clone_exprs(values), values_type,
                                  has_not_keyword);
}
// The answer is Boolean whatever values_type holds; values_type describes the listed values, not
// the result.
TypePtr InExpr::expr_type() const { return make_boolean_type(); }

ExprPtr IsNullExpr::clone_node() const { return std::make_unique<IsNullExpr>(clone_expr(argument), has_not); }
TypePtr IsNullExpr::expr_type() const { return make_boolean_type(); }

ExprPtr NullExpr::clone_node() const { return std::make_unique<NullExpr>(); }
TypePtr NullExpr::expr_type() const { return make_null_type(); }

ExprPtr CastExpr::clone_node() const { return std::make_unique<CastExpr>(clone_expr(value), result_type); }
TypePtr CastExpr::expr_type() const { return copy_type(result_type); }

ExprPtr ColumnExpr::clone_node() const { return std::make_unique<ColumnExpr>(clone_expr(expr)); }
// A column reference has no type of its own and follows the node it wraps, reading as Null when
// that is absent.
TypePtr ColumnExpr::expr_type() const { return type_of(expr); }

ExprPtr RowExpr::clone_node() const { return std::make_unique<RowExpr>(clone_exprs(exprs), row_type); }
// row_type is held by value, so it is cloned directly with no check for an empty pointer.
TypePtr RowExpr::expr_type() const { return row_type.clone_box(); }

ExprPtr MemberAccessExpr::clone_node() const {
  return std::make_unique<MemberAccessExpr>(clone_expr(composite), member_name, member_type);
}
TypePtr MemberAccessExpr::expr_type() const { return copy_type(member_type); }

ExprPtr SubqueryExpr::clone_node() const {
  // Only the IN operand goes through clone_expr; the query is passed to the new node as stored.
  return std::make_unique<SubqueryExpr>(query, form, clone_expr(argument), negated, result_type);
}
TypePtr SubqueryExpr::expr_type() const { return copy_type(result_type); }

}  // namespace lorvo::ast
