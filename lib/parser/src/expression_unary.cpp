// Prefix operators (NOT on its own level; +, -, !, ~ just above the suffixes) and the
// BETWEEN test of the comparison level.
#include <memory>

#include "expression_support.h"
#include "lorvo/ast/types.h"
#include "lorvo/parser/expression.h"

namespace lorvo::parser {

namespace {

using ast::DataType;
using ast::ExprPtr;
using ast::PrefixUnaryOperator;
using ast::TypePtr;

struct PrefixOperator {
  PrefixUnaryOperator op;
  bool (DataType::*allowed)() const;
  TypePtr (DataType::*result)() const;
};

bool prefix_operator_for(TokenKind::Value kind, PrefixOperator& out) {
  switch (kind) {
    case TokenKind::Plus:
      out = {PrefixUnaryOperator::Plus, &DataType::can_perform_unary_plus_op, &DataType::unary_plus_op_result_type};
      return true;
    case TokenKind::Minus:
      out = {PrefixUnaryOperator::Minus, &DataType::can_perform_unary_minus_op,
             &DataType::unary_minus_op_result_type};
      return true;
    case TokenKind::Bang:
      out = {PrefixUnaryOperator::Not, &DataType::can_perform_not_op, &DataType::not_op_result_type};
      return true;
    case TokenKind::Tilde:
      out = {PrefixUnaryOperator::BitwiseNot, &DataType::can_perform_bitwise_not_op,
             &DataType::bitwise_not_op_result_type};
      return true;
    default:
      return false;
  }
}

std::string refusal_message(TokenKind::Value kind, const DataType& type) {
  switch (kind) {
    case TokenKind::Plus: return format_message("Operator unary `+` can't be performed on type `{}`", type.literal());
    case TokenKind::Minus: return format_message("Operator unary `-` can't be performed on type `{}`", type.literal());
    case TokenKind::Tilde: return format_message("Operator unary `~` can't be performed on type `{}`", type.literal());
    case TokenKind::Bang:
      return format_message("Operator unary `{}` can't be performed on type `{}`", "!", type.literal());
    default:
      return format_message("Operator unary `{}` can't be performed on type `{}`", "NOT", type.literal());
  }
}

// No implicit cast here: a text literal never stands in for a prefix operand.
[[gnu::noinline]] DiagResult<ExprPtr> apply_prefix(ExprPtr operand, const PrefixOperator& prefix,
                                                   const Token& operator_token) {
  TypePtr type = operand->expr_type();
  if (!((*type).*prefix.allowed)()) {
    return detail::error_at(refusal_message(operator_token.kind.value, *type), operator_token.location);
  }
  TypePtr result_type = ((*type).*prefix.result)();
  return std::make_unique<ast::UnaryExpr>(std::move(operand), std::move(result_type), prefix.op);
}

// True when some type of `list` accepts `type`.
bool any_accepts(const ast::TypeList& list, const DataType& type) {
  for (const auto& candidate : list) {
    if (candidate->equals(type)) return true;
  }
  return false;
}

// The types of value and bounds must agree and be ordered; Ints beside a Float are read
// as Floats, and texts beside a date as dates when they spell one.
[[gnu::noinline]] DiagResult<ExprPtr> check_between(ExprPtr value, ExprPtr range_start, ExprPtr range_end,
                                                    ast::BetweenKind kind, bool negated,
                                                    const SourceLocation& location) {
  detail::widen_ints_beside_floats({&value, &range_start, &range_end});
  detail::read_date_texts({&value, &range_start, &range_end});
  const TypePtr value_type = value->expr_type();
  const TypePtr start_type = range_start->expr_type();
  const TypePtr end_type = range_end->expr_type();
  if (!value_type->equals(*start_type) || !value_type->equals(*end_type)) {
    if (auto date_error = detail::invalid_date_text({value.get(), range_start.get(), range_end.get()}, location)) {
      return std::move(*date_error);
    }
    return DiagError(Diagnostic::error(format_message("Expect `BETWEEN` Left hand side type, range start and end to "
                                                      "has same type but got {}, {} and {}",
                                                      value_type->literal(), start_type->literal(),
                                                      end_type->literal()))
                         .add_help("Try to make sure all of them has same type")
                         .with_location(location)
                         .boxed());
  }
  if (!any_accepts(value_type->can_perform_gte_op_with(), *value_type)) {
    return detail::error_at(
        format_message("Type `{}` used in Between expression can't support `>=` operator", value_type->literal()),
        location);
  }
  if (!any_accepts(value_type->can_perform_lte_op_with(), *value_type)) {
    return detail::error_at(
        format_message("Type `{}` used in Between expression can't support `<=` operator", value_type->literal()),
        location);
  }

  ExprPtr between = std::make_unique<ast::BetweenExpr>(std::move(value), std::move(range_start),
                                                       std::move(range_end), kind);
  if (!negated) return between;
  return std::make_unique<ast::UnaryExpr>(std::move(between), std::make_unique<ast::BooleanType>(),
                                          PrefixUnaryOperator::Not);
}

}  // namespace

namespace detail {

// The bounds are read at the `|` level, so the AND of `a BETWEEN 1 AND 2 AND b` ends the range.
DiagResult<ast::ExprPtr> parse_between_test(ast::ExprPtr value, bool negated, QueryParseState& state,
                                            core::Environment& env, const std::vector<Token>& tokens,
                                            std::size_t& position) {
  const std::size_t between_index = negated ? position + 1 : position;
  const SourceLocation location = detail::span(tokens[position].location, tokens[between_index].location);
  position = between_index + 1;

  ast::BetweenKind kind = ast::BetweenKind::Asymmetric;
  if (detail::token_is(tokens, position, TokenKind::Symmetric)) {
    kind = ast::BetweenKind::Symmetric;
    ++position;
  } else if (detail::token_is(tokens, position, TokenKind::Asymmetric)) {
    ++position;
  }

  auto range_start = parse_bitwise_or_expression(state, env, tokens, position);
  if (!range_start) return range_start;
  if (!detail::token_is(tokens, position, TokenKind::And)) {
    return detail::error_at("Expect `AND` after `BETWEEN` range start", detail::location_at(tokens, position));
  }
  ++position;
  auto range_end = parse_bitwise_or_expression(state, env, tokens, position);
  if (!range_end) return range_end;
  return check_between(std::move(value), std::move(*range_start), std::move(*range_end), kind, negated, location);
}

}  // namespace detail

// NOT takes a whole comparison, so `NOT a = b` is `NOT (a = b)`.
DiagResult<ast::ExprPtr> parse_not_expression(QueryParseState& state, core::Environment& env,
                                              const std::vector<Token>& tokens, std::size_t& position) {
  if (!detail::token_is(tokens, position, TokenKind::Not)) return parse_comparison_expression(state, env, tokens, position);

  // Each stacked NOT recurses once; bound it like any other nesting.
  detail::DepthGuard guard(state);
  if (guard.exceeded()) return detail::too_deep_error(tokens, position);

  const std::size_t first = position;
  const Token& operator_token = tokens[position];
  ++position;
  auto operand = parse_not_expression(state, env, tokens, position);
  if (!operand) return operand;
  static constexpr PrefixOperator kNot{PrefixUnaryOperator::Not, &DataType::can_perform_not_op,
                                       &DataType::not_op_result_type};
  auto expr = apply_prefix(std::move(*operand), kNot, operator_token);
  if (expr) detail::place(**expr, tokens, first, position);
  return expr;
}

DiagResult<ast::ExprPtr> parse_prefix_unary_expression(QueryParseState& state, core::Environment& env,
                                                       const std::vector<Token>& tokens, std::size_t& position) {
  // A NOT that starts the operand of a tighter operator (`a = NOT b`, `1 + NOT b`) still
  // takes what NOT takes anywhere: `a = NOT b AND c` is `(a = (NOT b)) AND c`.
  if (detail::token_is(tokens, position, TokenKind::Not)) return parse_not_expression(state, env, tokens, position);

  PrefixOperator prefix;
  if (position >= tokens.size() || !prefix_operator_for(tokens[position].kind.value, prefix)) {
    return parse_postfix_expression(state, env, tokens, position);
  }

  // Each stacked prefix recurses once; bound it like any other nesting.
  detail::DepthGuard guard(state);
  if (guard.exceeded()) return detail::too_deep_error(tokens, position);

  const std::size_t first = position;
  const Token& operator_token = tokens[position];
  ++position;
  auto operand = parse_prefix_unary_expression(state, env, tokens, position);
  if (!operand) return operand;
  auto expr = apply_prefix(std::move(*operand), prefix, operator_token);
  if (expr) detail::place(**expr, tokens, first, position);
  return expr;
}

}  // namespace lorvo::parser
