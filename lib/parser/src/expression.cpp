// The entry of the expression grammar (assignments and generated columns) and the
// operator type check every infix level shares.
#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "expression_support.h"
#include "lorvo/parser/expression.h"
#include "lorvo/parser/function_call.h"

namespace lorvo::parser {

namespace {

using ast::DataType;
using ast::ExprPtr;
using ast::TypePtr;

// `@name := value`; the position is on the `:=`. The value is read at the OR level again, so
// a second `:=` is left for the caller rather than chaining assignments.
DiagResult<ExprPtr> parse_assignment_value(ExprPtr target, QueryParseState& state, core::Environment& env,
                                           const std::vector<Token>& tokens, std::size_t& position) {
  const auto* variable = target->as_if<ast::GlobalVariableExpr>();
  if (variable == nullptr) {
    return detail::error_at("Assignment expressions expect global variable name before `:=`",
                            tokens[position].location);
  }
  std::string name = variable->name;
  ++position;

  auto value = parse_logical_or_expression(state, env, tokens, position);
  if (!value) return value;
  // Later references in the same run take the variable's type from here, before it runs.
  env.globals_types.insert_or_assign(name, (*value)->expr_type());
  remember_global_text(env, name, **value);
  return std::make_unique<ast::AssignmentExpr>(std::move(name), std::move(*value));
}

// A compound expression over aggregation or window values is computed after them, as a
// column of its own that the rest of the query reads by name. One that reads a window
// value waits for the window step, even when it reads aggregations too.
[[gnu::noinline]] ExprPtr register_generated_column(ExprPtr expr, bool has_aggregations, bool has_window_calls,
                                                    bool selection_item, QueryParseState& state,
                                                    core::Environment& env) {
  std::string name = next_generated_name(state.generated_name_counter);
  TypePtr type = expr->expr_type();
  env.scopes.insert_or_assign(name, type->clone_box());
  // Only an item of the selection is a selected column that carries the value; anywhere
  // else (a condition of QUALIFY, a key of ORDER BY, inside a larger expression) the rows
  // must carry it to what reads it.
  if ((state.has_group_by || !selection_item) &&
      std::find(state.implicit_columns.begin(), state.implicit_columns.end(), name) == state.implicit_columns.end()) {
    state.implicit_columns.push_back(name);
  }
  if (has_aggregations && !has_window_calls) {
    state.aggregations.insert_or_assign(name, AggregateValue(AggregateValue::Expression{std::move(expr)}));
  } else {
    state.window_calls.insert_or_assign(name, WindowValue(WindowValue::Expression{std::move(expr)}));
  }
  return std::make_unique<ast::SymbolExpr>(std::move(name), std::move(type), ast::SymbolFlag::None);
}

ExprPtr with_cast(ExprPtr operand, const DataType& target) {
  return detail::make_cast(std::move(operand), target.clone_box());
}

}  // namespace

namespace detail {

DiagError too_deep_error(const std::vector<Token>& tokens, std::size_t position) {
  return error_at("Expression is nested too deeply", location_at(tokens, position));
}

}  // namespace detail

void remember_global_text(core::Environment& env, const std::string& name, const ast::Expr& value) {
  if (const auto* text = value.as_if<ast::StringExpr>()) {
    env.globals_texts.insert_or_assign(name, text->value);
  } else {
    env.globals_texts.erase(name);
  }
}

DiagResult<ast::ExprPtr> parse_expression(QueryParseState& state, core::Environment& env,
                                          const std::vector<Token>& tokens, std::size_t& position) {
  const bool selection_item = state.clause == Clause::Selection && state.depth == state.selection_item_depth;
  detail::DepthGuard guard(state);
  if (guard.exceeded()) return detail::too_deep_error(tokens, position);

  const std::size_t aggregations_before = state.aggregations.size();
  const std::size_t window_calls_before = state.window_calls.size();

  const std::size_t first = position;
  auto parsed = parse_logical_or_expression(state, env, tokens, position);
  if (!parsed) return parsed;
  if (detail::token_is(tokens, position, TokenKind::ColonEqual)) {
    parsed = parse_assignment_value(std::move(*parsed), state, env, tokens, position);
    if (!parsed) return parsed;
  }
  detail::place(**parsed, tokens, first, position);

  // A bare aggregation or window call already is the symbol of its own column.
  if ((*parsed)->is(ast::ExprKind::Symbol)) return parsed;

  const bool has_aggregations = state.aggregations.size() != aggregations_before;
  const bool has_window_calls = state.window_calls.size() != window_calls_before;
  if (!has_aggregations && !has_window_calls) return parsed;
  ExprPtr generated =
      register_generated_column(std::move(*parsed), has_aggregations, has_window_calls, selection_item, state, env);
  detail::place(*generated, tokens, first, position);
  return generated;
}

DiagResult<ast::ExprPtr> check_infix_operator(ast::ExprPtr left, ast::ExprPtr right, const InfixOperator& op,
                                              const SourceLocation& location) {
  const TypePtr left_type = left->expr_type();
  return detail::check_infix_operator(std::move(left), *left_type, std::move(right), op, location);
}

namespace detail {

ast::TypePtr chained_node_type(const ast::Expr& node, const ast::Expr* original_left, const ast::DataType& left_type) {
  const auto* logical = node.as_if<ast::LogicalExpr>();
  if (logical == nullptr) return node.expr_type();
  // The left operand is either the one whose type is known or an implicit cast of it.
  const TypePtr operand_type = logical->left.get() == original_left ? left_type.clone_box() : logical->left->expr_type();
  const TypePtr right_type = logical->right->expr_type();
  switch (logical->op) {
    case ast::LogicalOperator::Or: return operand_type->logical_or_op_result_type(*right_type);
    case ast::LogicalOperator::And: return operand_type->logical_and_op_result_type(*right_type);
    case ast::LogicalOperator::Xor: return operand_type->logical_xor_op_result_type(*right_type);
  }
  return node.expr_type();
}

namespace {

// The operator's node when the types' lists accept the operands as they are, or with
// one of them wrapped in an implicit cast. The operands are moved from only on success.
std::optional<ExprPtr> accept_operands(ExprPtr& left, const DataType& left_type, ExprPtr& right,
                                       const DataType& right_type, const InfixOperator& op) {
  auto result_type = [&op](const DataType& receiver, const DataType& other) -> TypePtr {
    return op.result != nullptr ? (receiver.*op.result)(other) : nullptr;
  };

  if (op.shape == InfixCheckShape::RightSided) {
    // The right operand is the container: its list says what it may hold.
    const ast::TypeList accepted = (right_type.*op.accepted)();
    for (const auto& candidate : accepted) {
      if (candidate->equals(left_type)) {
        return op.build(std::move(left), std::move(right), result_type(right_type, left_type));
      }
    }
    for (const auto& candidate : accepted) {
      if (candidate->has_implicit_cast_from(*left)) {
        return op.build(with_cast(std::move(left), *candidate), std::move(right), result_type(right_type, *candidate));
      }
    }
    return std::nullopt;
  }

  // An exact acceptance anywhere in the list wins over an implicit cast listed earlier.
  const ast::TypeList accepted = (left_type.*op.accepted)();
  for (const auto& candidate : accepted) {
    if (candidate->equals(right_type)) {
      return op.build(std::move(left), std::move(right), result_type(left_type, right_type));
    }
  }
  for (const auto& candidate : accepted) {
    if (candidate->has_implicit_cast_from(*right)) {
      return op.build(std::move(left), with_cast(std::move(right), *candidate), result_type(left_type, *candidate));
    }
  }
  if (op.shape == InfixCheckShape::Full) {
    const ast::TypeList mirrored = (right_type.*op.accepted)();
    for (const auto& candidate : mirrored) {
      if (candidate->has_implicit_cast_from(*left)) {
        return op.build(with_cast(std::move(left), *candidate), std::move(right), result_type(right_type, *candidate));
      }
    }
  }
  return std::nullopt;
}

}  // namespace

bool is_int_beside_float(const DataType& a, const DataType& b) {
  return (a.is(ast::DataTypeKind::Int) && b.is(ast::DataTypeKind::Float)) ||
         (a.is(ast::DataTypeKind::Float) && b.is(ast::DataTypeKind::Int));
}

void widen_ints_beside_floats(const std::vector<ExprPtr*>& operands) {
  bool has_int = false;
  bool has_float = false;
  for (const ExprPtr* operand : operands) {
    const TypePtr type = (*operand)->expr_type();
    if (type->is(ast::DataTypeKind::Int)) {
      has_int = true;
    } else if (type->is(ast::DataTypeKind::Float)) {
      has_float = true;
    } else {
      return;
    }
  }
  if (!has_int || !has_float) return;
  for (ExprPtr* operand : operands) {
    if ((*operand)->expr_type()->is(ast::DataTypeKind::Int)) {
      *operand = make_cast(std::move(*operand), ast::make_float_type());
    }
  }
}

bool is_date_kind(const DataType& type) {
  return type.is(ast::DataTypeKind::Date) || type.is(ast::DataTypeKind::Time) ||
         type.is(ast::DataTypeKind::DateTime);
}

namespace {

const ast::Expr* first_of_date_kind(const std::vector<const ast::Expr*>& operands, TypePtr& type) {
  for (const ast::Expr* operand : operands) {
    type = operand->expr_type();
    if (is_date_kind(*type)) return operand;
  }
  return nullptr;
}

const std::string* text_of(const ast::Expr& expr) {
  if (const auto* literal = expr.as_if<ast::StringExpr>()) return &literal->value;
  if (const auto* variable = expr.as_if<ast::GlobalVariableExpr>()) {
    if (variable->known_text) return &*variable->known_text;
  }
  return nullptr;
}

std::string_view accepted_forms(const DataType& type) {
  if (type.is(ast::DataTypeKind::Date)) return "a Date is written `'2023-01-31'`";
  if (type.is(ast::DataTypeKind::Time)) return "a Time is written `'10:20:30'` or `'10:20:30.500'`";
  return "a DateTime is written `'2023-01-31'` (midnight), `'2023-01-31 10:20:30'` or `'2023-01-31 10:20:30.500'`";
}

}  // namespace

void read_date_texts(const std::vector<ExprPtr*>& operands) {
  std::vector<const ast::Expr*> exprs;
  for (const ExprPtr* operand : operands) exprs.push_back(operand->get());
  TypePtr type;
  if (!first_of_date_kind(exprs, type)) return;
  for (ExprPtr* operand : operands) {
    if ((*operand)->expr_type()->is(ast::DataTypeKind::Text) && type->has_implicit_cast_from(**operand)) {
      *operand = make_cast(std::move(*operand), type->clone_box());
    }
  }
}

std::optional<DiagError> invalid_date_text(const std::vector<const ast::Expr*>& operands,
                                           const SourceLocation& location) {
  TypePtr type;
  if (!first_of_date_kind(operands, type)) return std::nullopt;
  for (const ast::Expr* operand : operands) {
    const std::string* text = text_of(*operand);
    if (text == nullptr || !operand->expr_type()->is(ast::DataTypeKind::Text)) continue;
    if (type->has_implicit_cast_from(*operand)) continue;
    return DiagError(Diagnostic::error(format_message("The text `'{}'` is not a {}", *text, type->literal()))
                         .add_help(format_message("A text beside a {} is read as one when it spells one: {}",
                                                  type->literal(), accepted_forms(*type)))
                         .with_location(location)
                         .boxed());
  }
  return std::nullopt;
}

TypePtr unify_types(const std::vector<ExprPtr*>& operands, bool widen_ints) {
  std::vector<const ast::Expr*> exprs;
  for (const ExprPtr* operand : operands) exprs.push_back(operand->get());
  TypePtr date_type;
  first_of_date_kind(exprs, date_type);
  const bool has_date = date_type && is_date_kind(*date_type);

  TypePtr unified;
  bool widen = false;
  std::vector<bool> date_cast(operands.size(), false);
  for (std::size_t i = 0; i < operands.size(); ++i) {
    TypePtr type = (*operands[i])->expr_type();
    if (type->is(ast::DataTypeKind::Null)) continue;
    if (has_date && type->is(ast::DataTypeKind::Text) && date_type->has_implicit_cast_from(*exprs[i])) {
      date_cast[i] = true;
      type = date_type->clone_box();
    }
    if (!unified) {
      unified = std::move(type);
    } else if (is_int_beside_float(*unified, *type)) {
      unified = ast::make_float_type();
      widen = true;
    } else if (unified->is(ast::DataTypeKind::Float) && type->is(ast::DataTypeKind::Int)) {
      widen = true;
    } else if (!unified->equals(*type)) {
      return nullptr;
    }
  }
  if (!unified) return ast::make_null_type();
  for (std::size_t i = 0; i < operands.size(); ++i) {
    ExprPtr& operand = *operands[i];
    if (date_cast[i]) {
      operand = make_cast(std::move(operand), date_type->clone_box());
    } else if (widen && widen_ints && operand->expr_type()->is(ast::DataTypeKind::Int)) {
      operand = make_cast(std::move(operand), ast::make_float_type());
    }
  }
  return unified;
}

DiagResult<ast::ExprPtr> check_infix_operator(ast::ExprPtr left, const ast::DataType& left_type_ref,
                                              ast::ExprPtr right, const InfixOperator& op,
                                              const SourceLocation& location) {
  const DataType* const left_type = &left_type_ref;
  const TypePtr right_type = right->expr_type();

  // An Int beside a Float is read as a Float, and the Float's lists decide; the message
  // of a refusal names the types as written. Two Ints stay Ints: `7 / 2` is still 3.
  if (is_int_beside_float(*left_type, *right_type)) {
    const TypePtr float_type = ast::make_float_type();
    ExprPtr& int_operand = left_type->is(ast::DataTypeKind::Int) ? left : right;
    int_operand = make_cast(std::move(int_operand), float_type->clone_box());
    if (auto node = accept_operands(left, *float_type, right, *float_type, op)) return std::move(*node);
  } else if (auto node = accept_operands(left, *left_type, right, *right_type, op)) {
    return std::move(*node);
  }

  // A date compared with a text that spells none: the message names the text and the forms.
  const auto compares_own_kind = [&op](const DataType& type) {
    if (!is_date_kind(type)) return false;
    const ast::TypeList accepted = (type.*op.accepted)();
    return std::any_of(accepted.begin(), accepted.end(), [&](const TypePtr& t) { return t->is(type.kind()); });
  };
  if (compares_own_kind(*left_type) || compares_own_kind(*right_type)) {
    if (auto date_error = invalid_date_text({left.get(), right.get()}, location)) return std::move(*date_error);
  }
  Diagnostic diagnostic = Diagnostic::error(format_message(
      "Operator `{}` can't be performed between types `{}` and `{}`", op.text, left_type->literal(),
      right_type->literal()));
  if (!op.help.empty()) diagnostic.add_help(std::string(op.help));
  return DiagError(std::move(diagnostic).with_location(location).boxed());
}

}  // namespace detail

}  // namespace lorvo::parser
