// The comparison level: one plain comparison, or one group comparison against a
// parenthesised operand with ALL, ANY or SOME.
#include <memory>
#include <optional>

#include "expression_support.h"
#include "lorvo/parser/expression.h"

namespace lorvo::parser {

namespace {

using ast::ComparisonOperator;
using ast::DataType;
using ast::ExprPtr;
using ast::TypePtr;

struct Comparison {
  ComparisonOperator op;
  InfixOperator::AcceptedList plain;
  InfixOperator::AcceptedList group;
  std::string_view text;
};

std::optional<Comparison> comparison_for(TokenKind::Value kind) {
  switch (kind) {
    case TokenKind::Greater:
      return Comparison{ComparisonOperator::Greater, &DataType::can_perform_gt_op_with,
                        &DataType::can_perform_group_gt_op_with, ">"};
    case TokenKind::GreaterEqual:
      return Comparison{ComparisonOperator::GreaterEqual, &DataType::can_perform_gte_op_with,
                        &DataType::can_perform_group_gte_op_with, ">="};
    case TokenKind::Less:
      return Comparison{ComparisonOperator::Less, &DataType::can_perform_lt_op_with,
                        &DataType::can_perform_group_lt_op_with, "<"};
    case TokenKind::LessEqual:
      return Comparison{ComparisonOperator::LessEqual, &DataType::can_perform_lte_op_with,
                        &DataType::can_perform_group_lte_op_with, "<="};
    case TokenKind::Equal:
      return Comparison{ComparisonOperator::Equal, &DataType::can_perform_eq_op_with,
                        &DataType::can_perform_group_eq_op_with, "="};
    case TokenKind::BangEqual:
      return Comparison{ComparisonOperator::NotEqual, &DataType::can_perform_not_eq_op_with,
                        &DataType::can_perform_group_not_eq_op_with, "!="};
    case TokenKind::LessEqualGreater:
      return Comparison{ComparisonOperator::NullSafeEqual, &DataType::can_perform_null_safe_eq_op_with,
                        &DataType::can_perform_group_null_safe_eq_op_with, "<=>"};
    default:
      return std::nullopt;
  }
}

std::optional<ast::GroupComparisonOperator> group_operator_for(TokenKind::Value kind) {
  switch (kind) {
    case TokenKind::All: return ast::GroupComparisonOperator::All;
    case TokenKind::Some:
    case TokenKind::Any: return ast::GroupComparisonOperator::Any;
    default: return std::nullopt;
  }
}

// The type check and the node of one comparison, with the IS NULL hint when an
// operand is the null literal's type.
[[gnu::noinline]] DiagResult<ExprPtr> build_comparison(ExprPtr left, ExprPtr right, const Comparison& comparison,
                                                       std::optional<ast::GroupComparisonOperator> group,
                                                       const SourceLocation& operator_location) {
  // Comparing with NULL is a common slip for IS NULL; the note points the user there.
  const bool null_operand =
      left->expr_type()->is(ast::DataTypeKind::Null) || right->expr_type()->is(ast::DataTypeKind::Null);

  const ComparisonOperator op = comparison.op;
  InfixOperator check;
  check.text = comparison.text;
  check.shape = InfixCheckShape::Full;
  if (group) {
    const ast::GroupComparisonOperator group_op = *group;
    check.accepted = comparison.group;
    check.build = [op, group_op](ExprPtr l, ExprPtr r, TypePtr) -> ExprPtr {
      return std::make_unique<ast::GroupComparisonExpr>(std::move(l), std::move(r), op, group_op);
    };
  } else {
    check.accepted = comparison.plain;
    check.build = [op](ExprPtr l, ExprPtr r, TypePtr) -> ExprPtr {
      return std::make_unique<ast::ComparisonExpr>(std::move(l), std::move(r), op);
    };
  }

  auto node = check_infix_operator(std::move(left), std::move(right), check, operator_location);
  if (!node && null_operand) {
    Diagnostic& diagnostic = *node.error();
    if (op == ComparisonOperator::Equal) {
      diagnostic.add_note("Operator `=` can't used to check if value is null");
      diagnostic.add_help("Please use `IS NULL` expression");
    } else if (op == ComparisonOperator::NotEqual) {
      diagnostic.add_note("Operator `!=` can't used to check if value is null");
      diagnostic.add_help("Please use `IS NOT NULL` expression");
    }
  }
  return node;
}

[[gnu::noinline]] DiagError missing_group_parenthesis(std::string_view message, const TokenKind& keyword,
                                                      const std::vector<Token>& tokens, std::size_t position) {
  return detail::error_at(format_message(message, keyword), detail::location_at(tokens, position));
}

// The operator and the right operand; the position is on the comparison token.
DiagResult<ExprPtr> parse_comparison_right(ExprPtr left, const Comparison& comparison, QueryParseState& state,
                                           core::Environment& env, const std::vector<Token>& tokens,
                                           std::size_t& position) {
  const SourceLocation operator_location = tokens[position].location;
  ++position;

  std::optional<ast::GroupComparisonOperator> group;
  std::size_t group_keyword = 0;
  if (position < tokens.size()) {
    group = group_operator_for(tokens[position].kind.value);
    if (group) {
      group_keyword = position;
      ++position;
      if (!detail::token_is(tokens, position, TokenKind::LeftParen)) {
        return missing_group_parenthesis("Expexts `(` after group operator keyword `{}`", tokens[group_keyword].kind,
                                         tokens, position);
      }
      ++position;
    }
  }

  auto right = parse_contains_expression(state, env, tokens, position);
  if (!right) return right;

  if (group) {
    if (!detail::token_is(tokens, position, TokenKind::RightParen)) {
      return missing_group_parenthesis("Expexts `)` after group operator  `{}` expression",
                                       tokens[group_keyword].kind, tokens, position);
    }
    ++position;
  }
  return build_comparison(std::move(left), std::move(*right), comparison, group, operator_location);
}

}  // namespace

DiagResult<ast::ExprPtr> parse_comparison_expression(QueryParseState& state, core::Environment& env,
                                                     const std::vector<Token>& tokens, std::size_t& position) {
  auto left = parse_contains_expression(state, env, tokens, position);
  if (!left) return left;
  if (position >= tokens.size()) return left;
  const std::optional<Comparison> comparison = comparison_for(tokens[position].kind.value);
  if (!comparison) return left;
  return parse_comparison_right(std::move(*left), *comparison, state, env, tokens, position);
}

}  // namespace lorvo::parser
