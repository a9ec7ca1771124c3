// The logical levels (OR, XOR, AND), the IN and IS NULL tests of the comparison level,
// and the parenthesised value lists shared with IN, rows and function calls.
#include <memory>

#include "expression_support.h"
#include "lorvo/format_message.h"
#include "lorvo/parser/subquery.h"
#include "lorvo/parser/expression.h"
#include "lorvo/parser/primary.h"

namespace lorvo::parser {

namespace {

using ast::DataType;
using ast::ExprPtr;
using ast::TypePtr;

// The logical operators pass no result-type operation, and the builder ignores the type it is
// handed, so the accepted list alone decides which operand types may be paired.
InfixOperator logical(InfixOperator::AcceptedList accepted, ast::LogicalOperator op, std::string_view text) {
  return InfixOperator{
      accepted, nullptr,
      [op](ExprPtr left, ExprPtr right, TypePtr) -> ExprPtr {
        return std::make_unique<ast::LogicalExpr>(std::move(left), std::move(right), op);
      },
      text, {}, InfixCheckShape::Full};
}

// `OR` and `||` both map to one static operator, built on the first call. Any other token kind
// gets null.
const InfixOperator* or_operator(TokenKind::Value kind) {
  static const InfixOperator op = logical(&DataType::can_perform_logical_or_op_with, ast::LogicalOperator::Or, "OR");
  return kind == TokenKind::Or || kind == TokenKind::PipePipe ? &op : nullptr;
}

// `AND` and `&&` both map to one static operator. Any other token kind gets null.
const InfixOperator* and_operator(TokenKind::Value kind) {
  static const InfixOperator op =
      logical(&DataType::can_perform_logical_and_op_with, ast::LogicalOperator::And, "AND");
  return kind == TokenKind::And || kind == TokenKind::AmpAmp ? &op : nullptr;
}

// Only the `XOR` keyword maps to this operator. There is no symbol form.
const InfixOperator* xor_operator(TokenKind::Value kind) {
  static const InfixOperator op =
      logical(&DataType::can_perform_logical_xor_op_with, ast::LogicalOperator::Xor, "XOR");
  return kind == TokenKind::Xor ? &op : nullptr;
}

}  // namespace

// OR is the loosest rung: its operands are XOR expressions, whose operands are AND expressions,
// whose operands are NOT expressions. So `a OR b XOR c AND d` groups as `a OR (b XOR (c AND d))`.
DiagResult<ast::ExprPtr> parse_logical_or_expression(QueryParseState& state, core::Environment& env,
                                                     const std::vector<Token>& tokens, std::size_t& position) {
  return detail::parse_infix_level(state, env, tokens, position, parse_logical_xor_expression, or_operator, false);
}

DiagResult<ast::ExprPtr> parse_logical_xor_expression(QueryParseState& state, core::Environment& env,
                                                      const std::vector<Token>& tokens, std::size_t& position) {
  return detail::parse_infix_level(state, env, tokens, position, parse_logical_and_expression, xor_operator,
                                   false);
}

DiagResult<ast::ExprPtr> parse_logical_and_expression(QueryParseState& state, core::Environment& env,
                                                      const std::vector<Token>& tokens, std::size_t& position) {
  return detail::parse_infix_level(state, env, tokens, position, parse_not_expression, and_operator, false);
}

namespace detail {

// The argument is already parsed, and position sits on either `NOT` or `IN`. Every error in the
// list form is reported at the `IN` token.
DiagResult<ExprPtr> parse_in_test(ExprPtr argument, QueryParseState& state, core::Environment& env,
                                  const std::vector<Token>& tokens, std::size_t& position) {
  // An optional `NOT` is consumed first. The next token is then taken as `IN` without a check, so
  // the caller must have seen it.
  const bool has_not_keyword = tokens[position].kind == TokenKind::Not;
  if (has_not_keyword) ++position;
  const SourceLocation in_location = tokens[position].location;
  ++position;
  if (!token_is(tokens, position, TokenKind::LeftParen)) {
    return error_at("Expects `(` After `IN` Keyword", in_location);
  }

  // A parenthesised subquery is tested against the one column it selects rather than against a
  // value list.
  if (starts_subquery(tokens, position)) {
    auto subquery = parse_subquery(state, env, tokens, position);
    if (!subquery) return DiagError(std::move(subquery.error()));
    auto column = single_column(*subquery, "after `IN`");
    if (!column) return DiagError(std::move(column.error()));
    // An Int may be looked for among Floats and a Float among Ints: membership finds a
    // number equal to the argument exactly, never one a conversion made equal. A Null
    // on either side is unknown, whatever the other type.
    const TypePtr argument_type = argument->expr_type();
    // A column with no type is treated like one of type Any, so no type check is made against it.
    const ast::DataType* column_type = (*column)->type ? (*column)->type.get() : nullptr;
    const bool open = column_type == nullptr || column_type->is(ast::DataTypeKind::Any) ||
                      column_type->is(ast::DataTypeKind::Null) || argument_type->is(ast::DataTypeKind::Null) ||
                      is_int_beside_float(*argument_type, *column_type);
    // Only a closed pair of types that differ is rejected. The error points at the whole subquery.
    if (!open && !argument_type->equals(*column_type)) {
      return DiagError(Diagnostic::error("Argument and Values of In Expression must have the same type")
                           .add_note(format_message("The subquery selects values of type `{}`, the argument is `{}`",
                                                    (*column)->type->literal(), argument->expr_type()->literal()))
                           .with_location(subquery->location)
                           .boxed());
    }
    // The subquery node carries the argument and the `NOT` flag, and its type is always boolean.
    return std::make_unique<ast::SubqueryExpr>(std::move(subquery->body), ast::SubqueryForm::In, std::move(argument),
                                               has_not_keyword, ast::make_boolean_type());
  }

  // The context text makes a missing `(` read as "Expect `(` after IN".
  auto values = parse_value_list(state, env, tokens, position, "IN");
  if (!values) return DiagError(std::move(values.error()));

  // Membership in nothing is decided without looking at the argument.
  if (values->empty()) return std::make_unique<ast::BooleanExpr>(has_not_keyword);

  // The argument and the values take one type: texts beside a date are read as dates,
  // Ints may stand among Floats, and a Null may stand among them. The Ints stay Ints, so
  // that the Int 2^53 + 1 is not found among Floats as the Float 2^53 it would become.
  std::vector<ExprPtr*> operands{&argument};
  for (auto& value : *values) operands.push_back(&value);
  if (TypePtr unified = unify_types(operands, false)) {
    return std::make_unique<ast::InExpr>(std::move(argument), std::move(*values), std::move(unified),
                                         has_not_keyword);
  }
  // When unification fails, a text that cannot be read as the date it stands beside is reported
  // first, at the `IN` token.
  std::vector<const ast::Expr*> exprs;
  for (const ExprPtr* operand : operands) exprs.push_back(operand->get());
  if (auto date_error = invalid_date_text(exprs, in_location)) return std::move(*date_error);

  // Otherwise the values alone must share one type. For example, `x IN (1, 'a')` stops here.
  TypePtr values_type = check_all_values_are_same_type(*values);
  if (!values_type) {
    return error_at("Expects values between `(` and `)` to have the same type", in_location);
  }
  // A value type of Any accepts any argument. Any other type must equal the argument's type
  // exactly.
  if (!values_type->is(ast::DataTypeKind::Any)) {
    TypePtr argument_type = argument->expr_type();
    if (!argument_type->equals(*values_type)) {
      return error_at("Argument and Values of In Expression must have the same type", in_location);
    }
  }
  return std::make_unique<ast::InExpr>(std::move(argument), std::move(*values), std::move(values_type),
                                       has_not_keyword);
}

// Position sits on `IS`. Both `IS NULL` and `IS NOT NULL` are accepted, and the `NOT` becomes the
// node's flag.
DiagResult<ExprPtr> parse_is_null_test(ExprPtr argument, const std::vector<Token>& tokens, std::size_t& position) {
  const SourceLocation is_location = tokens[position].location;
  ++position;
  bool has_not = false;
  if (token_is(tokens, position, TokenKind::Not)) {
    has_not = true;
    ++position;
  }
  if (!token_is(tokens, position, TokenKind::Null)) {
    return error_at("Expects `NULL` Keyword after `IS` or `IS NOT`", is_location);
  }
  ++position;
  return std::make_unique<ast::IsNullExpr>(std::move(argument), has_not);
}

}  // namespace detail

// The parser reads `(`, then comma-separated expressions, then `)`, and returns them in order.
// `()` gives an empty vector, and a missing bracket is reported at the current token.
DiagResult<std::vector<ast::ExprPtr>> parse_value_list(QueryParseState& state, core::Environment& env,
                                                       const std::vector<Token>& tokens, std::size_t& position,
                                                       std::string_view context) {
  if (!detail::token_is(tokens, position, TokenKind::LeftParen)) {
    return detail::error_at(format_message("Expect `(` after {}", context), detail::location_at(tokens, position));
  }
  ++position;

  std::vector<ExprPtr> values;
  // The loop also stops at the end of the tokens or at the first value not followed by a comma.
  // The closing-bracket check below then decides.
  while (position < tokens.size() && tokens[position].kind != TokenKind::RightParen) {
    auto value = parse_expression(state, env, tokens, position);
    if (!value) return DiagError(std::move(value.error()));
    // An alias that takes a column's name is a value of the selection, not the column.
    if (const auto* symbol = (*value)->as_if<ast::SymbolExpr>();
        symbol != nullptr && !state.shadowed_columns.contains(symbol->value)) {
      state.implicit_columns.push_back(symbol->value);
    }
    values.push_back(std::move(*value));
    if (!detail::token_is(tokens, position, TokenKind::Comma)) break;
    ++position;
  }

  if (!detail::token_is(tokens, position, TokenKind::RightParen)) {
    return detail::error_at("Expect `)` at the end of zero or more values", detail::location_at(tokens, position));
  }
  ++position;
  return values;
}

}  // namespace lorvo::parser
