// The comparison level: one operator of its own (a plain comparison, a group comparison
// against a parenthesised operand with ALL, ANY or SOME, [NOT] IN, IS [NOT] NULL,
// IS [NOT] DISTINCT FROM,
// [NOT] BETWEEN, [NOT] LIKE, GLOB, [NOT] REGEXP, @> or <@), then at most one
// IS [NOT] NULL on its result. Every operand is read at the `|` level.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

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

  auto right = parse_bitwise_or_expression(state, env, tokens, position);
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

// The operators the level reads after its left operand.
enum class LevelOperator : std::uint8_t {
  None, Comparison, In, IsNull, DistinctFrom, Between, Like, Glob, Regexp, Containment, ILike,
};

// `IS [NOT] DISTINCT FROM` rather than `IS [NOT] NULL`; the position is on IS.
bool is_distinct_from(const std::vector<Token>& tokens, std::size_t position) {
  if (detail::token_is(tokens, position + 1, TokenKind::Not)) ++position;
  return detail::token_is(tokens, position + 1, TokenKind::Distinct);
}

struct FoundOperator {
  LevelOperator kind = LevelOperator::None;
  bool negated = false;  // written with NOT before the keyword
};

// ILIKE is no keyword of the language; written after an operand it can only mean the
// operator of other dialects.
bool is_ilike(const std::vector<Token>& tokens, std::size_t position) {
  return detail::is_symbol_word(tokens, position, "ilike");
}

// `a IS NOT DISTINCT FROM b` is `a <=> b`: `=` with a Null equal to a Null and unequal
// to every value, so never unknown; `IS DISTINCT FROM` is its negation. The position is
// on IS.
DiagResult<ExprPtr> parse_distinct_from(ExprPtr left, QueryParseState& state, core::Environment& env,
                                        const std::vector<Token>& tokens, std::size_t& position) {
  const SourceLocation is_location = tokens[position].location;
  ++position;
  const bool negated = detail::token_is(tokens, position, TokenKind::Not);
  if (negated) ++position;
  ++position;  // DISTINCT
  if (!detail::token_is(tokens, position, TokenKind::From)) {
    return detail::error_at(negated ? "Expects `FROM` after `IS NOT DISTINCT`" : "Expects `FROM` after `IS DISTINCT`",
                            detail::location_at(tokens, position));
  }
  const SourceLocation operator_location = detail::span(is_location, tokens[position].location);
  ++position;
  auto right = parse_bitwise_or_expression(state, env, tokens, position);
  if (!right) return right;
  const Comparison comparison{ComparisonOperator::NullSafeEqual, &DataType::can_perform_null_safe_eq_op_with,
                              &DataType::can_perform_group_null_safe_eq_op_with,
                              negated ? "IS NOT DISTINCT FROM" : "IS DISTINCT FROM"};
  auto same = build_comparison(std::move(left), std::move(*right), comparison, std::nullopt, operator_location);
  if (!same || negated) return same;
  return std::make_unique<ast::UnaryExpr>(std::move(*same), ast::make_boolean_type(), ast::PrefixUnaryOperator::Not);
}

// The level's operators that are not written with NOT.
LevelOperator plain_operator_at(const std::vector<Token>& tokens, std::size_t position) {
  if (position >= tokens.size()) return LevelOperator::None;
  switch (tokens[position].kind.value) {
    case TokenKind::Greater:
    case TokenKind::GreaterEqual:
    case TokenKind::Less:
    case TokenKind::LessEqual:
    case TokenKind::Equal:
    case TokenKind::BangEqual:
    case TokenKind::LessEqualGreater: return LevelOperator::Comparison;
    case TokenKind::In: return LevelOperator::In;
    case TokenKind::Is: return is_distinct_from(tokens, position) ? LevelOperator::DistinctFrom : LevelOperator::IsNull;
    case TokenKind::Between: return LevelOperator::Between;
    case TokenKind::Like: return LevelOperator::Like;
    case TokenKind::Glob: return LevelOperator::Glob;
    case TokenKind::Regexp: return LevelOperator::Regexp;
    case TokenKind::AtGreater:
    case TokenKind::LessAt: return LevelOperator::Containment;
    case TokenKind::Symbol: return is_ilike(tokens, position) ? LevelOperator::ILike : LevelOperator::None;
    default: return LevelOperator::None;
  }
}

FoundOperator level_operator_at(const std::vector<Token>& tokens, std::size_t position) {
  if (!detail::token_is(tokens, position, TokenKind::Not)) return {plain_operator_at(tokens, position)};
  // A NOT that negates none of these is left for the caller.
  const LevelOperator after = plain_operator_at(tokens, position + 1);
  switch (after) {
    case LevelOperator::In:
    case LevelOperator::Between:
    case LevelOperator::Like:
    case LevelOperator::Glob:
    case LevelOperator::Regexp:
    case LevelOperator::ILike: return {after, true};
    default: return {};
  }
}

// The operator as written at `position`, for messages: `=`, `NOT IN`, `IS NOT NULL`, ...
std::string operator_text(const FoundOperator& found, const std::vector<Token>& tokens, std::size_t position) {
  std::string text = found.negated ? "NOT " : "";
  const std::size_t keyword = found.negated ? position + 1 : position;
  switch (found.kind) {
    case LevelOperator::Comparison: text += comparison_for(tokens[keyword].kind.value)->text; break;
    case LevelOperator::IsNull:
      text += detail::token_is(tokens, keyword + 1, TokenKind::Not) ? "IS NOT NULL" : "IS NULL";
      break;
    case LevelOperator::DistinctFrom:
      text += detail::token_is(tokens, keyword + 1, TokenKind::Not) ? "IS NOT DISTINCT FROM" : "IS DISTINCT FROM";
      break;
    default: text += tokens[keyword].kind.display(); break;
  }
  return text;
}

[[gnu::noinline]] DiagError ilike_refused(bool negated, const std::vector<Token>& tokens, std::size_t position) {
  return DiagError(Diagnostic::error("There is no `ILIKE` operator: `LIKE` already ignores letter case")
                       .add_help(negated ? "Use `NOT LIKE`" : "Use `LIKE`")
                       .with_location(tokens[negated ? position + 1 : position].location)
                       .boxed());
}

// A second operator of the level would take the first one's Boolean result, which is
// rarely what was meant (`a < b = c`), so it asks for parentheses.
[[gnu::noinline]] DiagError chained_refused(const std::string& first, const FoundOperator& second,
                                            const std::vector<Token>& tokens, std::size_t position) {
  const std::string second_text = operator_text(second, tokens, position);
  const std::size_t keyword = second.negated ? position + 1 : position;
  return DiagError(
      Diagnostic::error(format_message("Operator `{}` can't take the result of `{}` without parentheses",
                                       second_text, first))
          .add_help(format_message("Put the part before `{}` in parentheses", second_text))
          .with_location(detail::span(tokens[position].location, tokens[keyword].location))
          .boxed());
}

DiagResult<ExprPtr> apply_level_operator(ExprPtr left, const FoundOperator& found, QueryParseState& state,
                                         core::Environment& env, const std::vector<Token>& tokens,
                                         std::size_t& position) {
  switch (found.kind) {
    case LevelOperator::Comparison:
      return parse_comparison_right(std::move(left), *comparison_for(tokens[position].kind.value), state, env,
                                    tokens, position);
    case LevelOperator::In: return detail::parse_in_test(std::move(left), state, env, tokens, position);
    case LevelOperator::IsNull: return detail::parse_is_null_test(std::move(left), tokens, position);
    case LevelOperator::DistinctFrom: return parse_distinct_from(std::move(left), state, env, tokens, position);
    case LevelOperator::Between:
      return detail::parse_between_test(std::move(left), found.negated, state, env, tokens, position);
    case LevelOperator::Like:
    case LevelOperator::Glob:
    case LevelOperator::Regexp:
      return detail::parse_pattern_test(std::move(left), found.negated, state, env, tokens, position);
    case LevelOperator::Containment: return detail::parse_containment_test(std::move(left), state, env, tokens, position);
    case LevelOperator::ILike:
    case LevelOperator::None: break;
  }
  return ilike_refused(found.negated, tokens, position);
}

// The level's operator and what may follow it; the position is on the operator.
[[gnu::noinline]] DiagResult<ExprPtr> parse_level_operators(ExprPtr left, FoundOperator found,
                                                             QueryParseState& state, core::Environment& env,
                                                             const std::vector<Token>& tokens,
                                                             std::size_t& position) {
  std::string applied = operator_text(found, tokens, position);
  const bool null_test_applied = found.kind == LevelOperator::IsNull;
  auto expr = apply_level_operator(std::move(left), found, state, env, tokens, position);
  if (!expr) return expr;

  // IS NULL binds looser than the other operators of the level, as in most SQL dialects:
  // `a = b IS NULL` asks whether the comparison is null.
  found = level_operator_at(tokens, position);
  if (found.kind == LevelOperator::IsNull && !null_test_applied) {
    applied = operator_text(found, tokens, position);
    expr = detail::parse_is_null_test(std::move(*expr), tokens, position);
    if (!expr) return expr;
    found = level_operator_at(tokens, position);
  }

  if (found.kind == LevelOperator::ILike) return ilike_refused(found.negated, tokens, position);
  if (found.kind != LevelOperator::None) return chained_refused(applied, found, tokens, position);
  return expr;
}

}  // namespace

DiagResult<ast::ExprPtr> parse_comparison_expression(QueryParseState& state, core::Environment& env,
                                                     const std::vector<Token>& tokens, std::size_t& position) {
  const std::size_t first = position;
  auto left = parse_bitwise_or_expression(state, env, tokens, position);
  if (!left) return left;
  const FoundOperator found = level_operator_at(tokens, position);
  if (found.kind == LevelOperator::None) return left;
  auto expr = parse_level_operators(std::move(*left), found, state, env, tokens, position);
  if (!expr) return expr;
  detail::place(**expr, tokens, first, position);
  // A negated test (`NOT LIKE`, `NOT BETWEEN`) is the test under a NOT: both are read
  // from the one text.
  if (auto* negation = (*expr)->as_if<ast::UnaryExpr>(); negation && !negation->right->location) {
    negation->right->location = negation->location;
  }
  return expr;
}

}  // namespace lorvo::parser
