// REGEXP, LIKE and GLOB on the comparison level: each matches one input against one
// pattern, and takes a NOT right before the keyword.
#include <memory>

#include "expression_support.h"
#include "lorvo/parser/expression.h"

namespace lorvo::parser {

namespace {

using ast::DataType;
using ast::ExprPtr;
using ast::TypePtr;

// This builds the operator entry for one matcher. Only the accepted-types getter and the keyword
// text vary, and the builder makes a `Node` from input and pattern, ignoring the type argument it
// is handed.
template <typename Node>
InfixOperator matcher(InfixOperator::AcceptedList accepted, std::string_view text) {
  return InfixOperator{accepted, nullptr,
                       [](ExprPtr input, ExprPtr pattern, TypePtr) -> ExprPtr {
                         return std::make_unique<Node>(std::move(input), std::move(pattern));
                       },
                       text, {}, InfixCheckShape::OneSided};
}

// Each entry is a function-local static, built on the first call and shared afterwards. Any
// keyword other than REGEXP or LIKE gets the GLOB entry.
const InfixOperator& matcher_for(TokenKind::Value keyword) {
  static const InfixOperator regexp = matcher<ast::RegexExpr>(&DataType::can_perform_regexp_op_with, "REGEXP");
  static const InfixOperator like = matcher<ast::LikeExpr>(&DataType::can_perform_like_op_with, "LIKE");
  static const InfixOperator glob = matcher<ast::GlobExpr>(&DataType::can_perform_glob_op_with, "GLOB");
  switch (keyword) {
    case TokenKind::Regexp: return regexp;
    case TokenKind::Like: return like;
    default: return glob;
  }
}

}  // namespace

namespace detail {

DiagResult<ast::ExprPtr> parse_pattern_test(ast::ExprPtr input, bool negated, QueryParseState& state,
                                            core::Environment& env, const std::vector<Token>& tokens,
                                            std::size_t& position) {
  // When negated, the position is on NOT and the keyword follows it. For `name NOT LIKE p` with
  // NOT at token 4, the keyword is token 5, the location spans both and reading resumes at token
  // 6.
  const std::size_t keyword = negated ? position + 1 : position;
  const SourceLocation location =
      negated ? span(tokens[position].location, tokens[keyword].location) : tokens[keyword].location;
  const InfixOperator& op = matcher_for(tokens[keyword].kind.value);
  position = keyword + 1;

  // The pattern is read at the `|` level, so a following AND or comparison is left for the caller.
  auto pattern = parse_bitwise_or_expression(state, env, tokens, position);
  if (!pattern) return pattern;

  auto node = check_infix_operator(std::move(input), std::move(*pattern), op, location);
  // A failed check or a plain form returns as it is, while a negated one is wrapped in a NOT of
  // Boolean type.
  if (!node || !negated) return node;
  return std::make_unique<ast::UnaryExpr>(std::move(*node), std::make_unique<ast::BooleanType>(),
                                          ast::PrefixUnaryOperator::Not);
}

}  // namespace detail

}  // namespace lorvo::parser
