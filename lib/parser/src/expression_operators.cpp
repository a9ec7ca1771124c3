// The bitwise, shift and arithmetic levels of the expression ladder, and the
// containment test of the comparison level.
#include <memory>

#include "expression_support.h"
#include "lorvo/parser/expression.h"

namespace lorvo::parser {

namespace {

using ast::DataType;
using ast::ExprPtr;
using ast::TypePtr;

// The result-type operation computes the node's type from both operands, and the builder stores
// that type in the bitwise node.
InfixOperator bitwise(InfixOperator::AcceptedList accepted, InfixOperator::ResultOperation result,
                      ast::BitwiseOperator op, std::string_view text) {
  return InfixOperator{
      accepted, result,
      [op](ExprPtr left, ExprPtr right, TypePtr type) -> ExprPtr {
        return std::make_unique<ast::BitwiseExpr>(std::move(left), std::move(right), std::move(type), op);
      },
      text, {}, InfixCheckShape::Full};
}

// The optional help text is carried into the operator. Of the arithmetic operators here, only `+`
// supplies one.
InfixOperator arithmetic(InfixOperator::AcceptedList accepted, InfixOperator::ResultOperation result,
                         ast::ArithmeticOperator op, std::string_view text, std::string_view help = {}) {
  return InfixOperator{
      accepted, result,
      [op](ExprPtr left, ExprPtr right, TypePtr type) -> ExprPtr {
        return std::make_unique<ast::ArithmeticExpr>(std::move(left), std::move(right), std::move(type), op);
      },
      text, help, InfixCheckShape::Full};
}

// Each one-token operator is built once on first call and returned by reference, for `single` to
// wrap.
const InfixOperator& bitwise_or_operator() {
  static const InfixOperator op =
      bitwise(&DataType::can_perform_or_op_with, &DataType::or_op_result_type, ast::BitwiseOperator::Or, "|");
  return op;
}

// XOR is written `#`, matched from the Hash token, since `^` is taken by exponentiation.
const InfixOperator& bitwise_xor_operator() {
  static const InfixOperator op =
      bitwise(&DataType::can_perform_xor_op_with, &DataType::xor_op_result_type, ast::BitwiseOperator::Xor, "#");
  return op;
}

const InfixOperator& bitwise_and_operator() {
  static const InfixOperator op =
      bitwise(&DataType::can_perform_and_op_with, &DataType::and_op_result_type, ast::BitwiseOperator::And, "&");
  return op;
}

// Both shift operators are built on the first call. Any token other than `<<` or `>>` gets null.
const InfixOperator* shift_operator(TokenKind::Value kind) {
  static const InfixOperator left = bitwise(&DataType::can_perform_shl_op_with, &DataType::shl_op_result_type,
                                            ast::BitwiseOperator::LeftShift, "<<");
  static const InfixOperator right = bitwise(&DataType::can_perform_shr_op_with, &DataType::shr_op_result_type,
                                             ast::BitwiseOperator::RightShift, ">>");
  switch (kind) {
    case TokenKind::LessLess: return &left;
    case TokenKind::GreaterGreater: return &right;
    default: return nullptr;
  }
}

// A type mismatch on `+` carries a hint about CONCAT. `-` carries none.
const InfixOperator* term_operator(TokenKind::Value kind) {
  static const InfixOperator plus =
      arithmetic(&DataType::can_perform_add_op_with, &DataType::add_op_result_type, ast::ArithmeticOperator::Plus,
                 "+", "You can use `CONCAT(Any, Any, ...Any)` function to concatenate values with different types");
  static const InfixOperator minus = arithmetic(&DataType::can_perform_sub_op_with, &DataType::sub_op_result_type,
                                                ast::ArithmeticOperator::Minus, "-");
  switch (kind) {
    case TokenKind::Plus: return &plus;
    case TokenKind::Minus: return &minus;
    default: return nullptr;
  }
}

// `^` shares this rung with `*`, `/` and `%`, so it binds no tighter than they do.
const InfixOperator* factor_operator(TokenKind::Value kind) {
  static const InfixOperator star = arithmetic(&DataType::can_perform_mul_op_with, &DataType::mul_op_result_type,
                                               ast::ArithmeticOperator::Star, "*");
  static const InfixOperator slash = arithmetic(&DataType::can_perform_div_op_with, &DataType::div_op_result_type,
                                                ast::ArithmeticOperator::Slash, "/");
  static const InfixOperator percent = arithmetic(
      &DataType::can_perform_rem_op_with, &DataType::rem_op_result_type, ast::ArithmeticOperator::Modulus, "%");
  static const InfixOperator caret = arithmetic(&DataType::can_perform_caret_op_with,
                                                &DataType::caret_op_result_type,
                                                ast::ArithmeticOperator::Exponentiation, "^");
  switch (kind) {
    case TokenKind::Star: return &star;
    case TokenKind::Slash: return &slash;
    case TokenKind::Percent: return &percent;
    case TokenKind::Caret: return &caret;
    default: return nullptr;
  }
}

// The contains test has no result-type operation, and the builder drops the type it is handed. Its
// one-sided check shape differs from the full check of the other operators.
const InfixOperator& contains_operator() {
  static const InfixOperator op{
      &DataType::can_perform_contains_op_with, nullptr,
      [](ExprPtr left, ExprPtr right, TypePtr) -> ExprPtr {
        return std::make_unique<ast::ContainsExpr>(std::move(left), std::move(right));
      },
      "@>", {}, InfixCheckShape::OneSided};
  return op;
}

// `a <@ b` asks b's list whether it contains a's type, since b is the container.
const InfixOperator& contained_by_operator() {
  static const InfixOperator op{
      &DataType::can_perform_contains_op_with, nullptr,
      [](ExprPtr left, ExprPtr right, TypePtr) -> ExprPtr {
        return std::make_unique<ast::ContainedByExpr>(std::move(left), std::move(right));
      },
      "<@", {}, InfixCheckShape::RightSided};
  return op;
}

// This adapts a getter for one operator into the lookup shape parse_infix_level takes: a token
// kind goes in, and the operator comes out when it matches Kind, null otherwise.
template <TokenKind::Value Kind, const InfixOperator& (*Operator)()>
const InfixOperator* single(TokenKind::Value kind) {
  return kind == Kind ? &Operator() : nullptr;
}

}  // namespace

// Below the comparison level the ladder runs `|`, then `#`, `&`, shifts, `+ -`, then `* / % ^`,
// then prefix unary. So `1 | 2 & 3` groups as `1 | (2 & 3)`.
DiagResult<ast::ExprPtr> parse_bitwise_or_expression(QueryParseState& state, core::Environment& env,
                                                     const std::vector<Token>& tokens, std::size_t& position) {
  return detail::parse_infix_level(state, env, tokens, position, parse_bitwise_xor_expression,
                                   single<TokenKind::Pipe, bitwise_or_operator>, false);
}

DiagResult<ast::ExprPtr> parse_bitwise_xor_expression(QueryParseState& state, core::Environment& env,
                                                      const std::vector<Token>& tokens, std::size_t& position) {
  return detail::parse_infix_level(state, env, tokens, position, parse_bitwise_and_expression,
                                   single<TokenKind::Hash, bitwise_xor_operator>, false);
}

DiagResult<ast::ExprPtr> parse_bitwise_and_expression(QueryParseState& state, core::Environment& env,
                                                      const std::vector<Token>& tokens, std::size_t& position) {
  return detail::parse_infix_level(state, env, tokens, position, parse_bitwise_shift_expression,
                                   single<TokenKind::Amp, bitwise_and_operator>, false);
}

DiagResult<ast::ExprPtr> parse_bitwise_shift_expression(QueryParseState& state, core::Environment& env,
                                                        const std::vector<Token>& tokens, std::size_t& position) {
  return detail::parse_infix_level(state, env, tokens, position, parse_term_expression, shift_operator, false);
}

DiagResult<ast::ExprPtr> parse_term_expression(QueryParseState& state, core::Environment& env,
                                               const std::vector<Token>& tokens, std::size_t& position) {
  return detail::parse_infix_level(state, env, tokens, position, parse_factor_expression, term_operator, false);
}

DiagResult<ast::ExprPtr> parse_factor_expression(QueryParseState& state, core::Environment& env,
                                                 const std::vector<Token>& tokens, std::size_t& position) {
  return detail::parse_infix_level(state, env, tokens, position, parse_prefix_unary_expression, factor_operator,
                                   false);
}

namespace detail {

// Position sits on the operator token, and any token other than `@>` is treated as `<@`. The left
// side is already parsed.
DiagResult<ast::ExprPtr> parse_containment_test(ast::ExprPtr left, QueryParseState& state, core::Environment& env,
                                                const std::vector<Token>& tokens, std::size_t& position) {
  const InfixOperator& op =
      tokens[position].kind == TokenKind::AtGreater ? contains_operator() : contained_by_operator();
  const SourceLocation location = tokens[position].location;
  ++position;
  // The right side is parsed at the bitwise-or level, so `a @> b | c` takes `b | c` as the
  // container.
  auto right = parse_bitwise_or_expression(state, env, tokens, position);
  // A failed right side is returned unchanged, with no node built.
  if (!right) return right;
  // The operand types are checked against the chosen operator, and any error is reported at the
  // operator's location.
  return check_infix_operator(std::move(left), std::move(*right), op, location);
}

}  // namespace detail

}  // namespace lorvo::parser
