// REGEXP, LIKE and GLOB: each matches one input against one pattern; REGEXP and LIKE
// also take a NOT right before the keyword.
#include <memory>

#include "expression_support.h"
#include "lorvo/parser/expression.h"

namespace lorvo::parser {

namespace {

using ast::DataType;
using ast::ExprPtr;
using ast::TypePtr;

template <typename Node>
InfixOperator matcher(InfixOperator::AcceptedList accepted, std::string_view text) {
  return InfixOperator{accepted, nullptr,
                       [](ExprPtr input, ExprPtr pattern, TypePtr) -> ExprPtr {
                         return std::make_unique<Node>(std::move(input), std::move(pattern));
                       },
                       text, {}, InfixCheckShape::OneSided};
}

// `[NOT] KEYWORD pattern` after the input, at most once; the position is on NOT or on
// the keyword.
DiagResult<ExprPtr> parse_pattern(ExprPtr input, QueryParseState& state, core::Environment& env,
                                  const std::vector<Token>& tokens, std::size_t& position,
                                  detail::LevelFunction operand, bool negated, const InfixOperator& op) {
  SourceLocation location = tokens[position].location;
  if (negated) {
    location = detail::span(location, tokens[position + 1].location);
    ++position;
  }
  ++position;

  auto pattern = operand(state, env, tokens, position);
  if (!pattern) return pattern;

  auto node = check_infix_operator(std::move(input), std::move(*pattern), op, location);
  if (!node || !negated) return node;
  return std::make_unique<ast::UnaryExpr>(std::move(*node), std::make_unique<ast::BooleanType>(),
                                          ast::PrefixUnaryOperator::Not);
}

// One matcher level. NOT is only taken when the keyword follows it; otherwise it is
// left for a looser level.
[[gnu::always_inline]] inline DiagResult<ExprPtr> parse_matcher(QueryParseState& state, core::Environment& env,
                                                                const std::vector<Token>& tokens,
                                                                std::size_t& position, detail::LevelFunction operand,
                                                                TokenKind::Value keyword, bool accepts_not,
                                                                const InfixOperator& op) {
  auto input = operand(state, env, tokens, position);
  if (!input) return input;
  if (detail::token_is(tokens, position, keyword)) {
    return parse_pattern(std::move(*input), state, env, tokens, position, operand, false, op);
  }
  if (accepts_not && detail::token_is(tokens, position, TokenKind::Not) &&
      detail::token_is(tokens, position + 1, keyword)) {
    return parse_pattern(std::move(*input), state, env, tokens, position, operand, true, op);
  }
  return input;
}

}  // namespace

DiagResult<ast::ExprPtr> parse_regexp_expression(QueryParseState& state, core::Environment& env,
                                                 const std::vector<Token>& tokens, std::size_t& position) {
  static const InfixOperator op = matcher<ast::RegexExpr>(&DataType::can_perform_regexp_op_with, "REGEXP");
  return parse_matcher(state, env, tokens, position, parse_logical_or_expression, TokenKind::Regexp, true, op);
}

DiagResult<ast::ExprPtr> parse_like_expression(QueryParseState& state, core::Environment& env,
                                               const std::vector<Token>& tokens, std::size_t& position) {
  static const InfixOperator op = matcher<ast::LikeExpr>(&DataType::can_perform_like_op_with, "LIKE");
  return parse_matcher(state, env, tokens, position, parse_glob_expression, TokenKind::Like, true, op);
}

DiagResult<ast::ExprPtr> parse_glob_expression(QueryParseState& state, core::Environment& env,
                                               const std::vector<Token>& tokens, std::size_t& position) {
  static const InfixOperator op = matcher<ast::GlobExpr>(&DataType::can_perform_glob_op_with, "GLOB");
  return parse_matcher(state, env, tokens, position, parse_postfix_expression, TokenKind::Glob, false, op);
}

}  // namespace lorvo::parser
