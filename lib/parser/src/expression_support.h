#pragma once
// Small pieces shared by the expression levels; not part of the parser's interface.
#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lorvo/ast/expr.h"
#include "lorvo/core/environment.h"
#include "lorvo/format_message.h"
#include "lorvo/parser/diagnostic.h"
#include "lorvo/parser/expression.h"
#include "lorvo/parser/parse_state.h"
#include "lorvo/parser/token.h"

namespace lorvo::parser::detail {

// True when a token of `kind` stands at `position`.
inline bool token_is(const std::vector<Token>& tokens, std::size_t position, TokenKind::Value kind) {
  return position < tokens.size() && tokens[position].kind == kind;
}

// The location of the token at `position`, or of the last token once the input has
// ended (the usual place for "Expect ..." messages).
// Whether the token at `position` is a name spelling `word` (given in lower case) in any
// mix of cases: a word of the language that is no reserved keyword.
inline bool is_symbol_word(const std::vector<Token>& tokens, std::size_t position, std::string_view word) {
  if (!token_is(tokens, position, TokenKind::Symbol)) return false;
  const std::string& text = tokens[position].kind.text();
  return std::equal(text.begin(), text.end(), word.begin(), word.end(),
                    [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
}

inline SourceLocation location_at(const std::vector<Token>& tokens, std::size_t position) {
  if (tokens.empty()) return SourceLocation{};
  return tokens[position < tokens.size() ? position : tokens.size() - 1].location;
}

// From the start of `first` to the end of `last`: the span of a two-keyword operator.
inline SourceLocation span(const SourceLocation& first, const SourceLocation& last) {
  return SourceLocation{first.first_line, last.last_line, first.start_column, last.end_column};
}

// From `start` to the end of the text of `last`: an operator or punctuation token carries
// no width of its own, so its display text tells where it ends.
inline SourceLocation span_to_token(const SourceLocation& start, const Token& last) {
  const SourceLocation& at = last.location;
  const bool has_width = at.end_column != at.start_column || at.first_line != at.last_line;
  const std::uint32_t end =
      has_width ? at.end_column : at.start_column + static_cast<std::uint32_t>(last.kind.display().size());
  return SourceLocation{start.first_line, at.last_line, start.start_column, end};
}

// Gives `node` the span of the tokens [first, end) it was read from, unless a tighter
// part already placed it (a parenthesised operand keeps the span inside the parentheses).
inline void place(ast::Expr& node, const std::vector<Token>& tokens, std::size_t first, std::size_t end) {
  if (node.location || first >= end || end > tokens.size()) return;
  node.location = span_to_token(tokens[first].location, tokens[end - 1]);
}

inline DiagError error_at(std::string message, const SourceLocation& location) {
  return DiagError(Diagnostic::error(std::move(message)).with_location(location).boxed());
}

// An implicit cast: it stands for the value it converts, so a value that fails to
// convert is shown where the value is written.
inline ast::ExprPtr make_cast(ast::ExprPtr value, ast::TypePtr type) {
  const std::optional<SourceLocation> location = value ? value->location : std::nullopt;
  auto cast = std::make_unique<ast::CastExpr>(std::move(value), std::move(type));
  cast->location = location;
  return cast;
}

// Counts how deep the ladder has recursed for this statement. Parsing is recursive
// descent, so an absurdly nested text would otherwise exhaust the stack before any rule
// rejects it.
class DepthGuard {
 public:
  explicit DepthGuard(QueryParseState& state) : state_(state) { ++state_.depth; }
  ~DepthGuard() { --state_.depth; }
  DepthGuard(const DepthGuard&) = delete;
  DepthGuard& operator=(const DepthGuard&) = delete;

  bool exceeded() const { return state_.depth > kMaxExpressionDepth; }

 private:
  QueryParseState& state_;
};

// The diagnostic for a text nested past the bound, located at the current token.
DiagError too_deep_error(const std::vector<Token>& tokens, std::size_t position);

// The operators of the comparison level other than the plain and group comparisons.
// Each is called with the left operand already read and the position on the operator's
// first token (the NOT of a negated form), reads its other operands at the `|` level and
// answers the node, wrapped in a NOT when negated.

// [NOT] IN ( values ).
DiagResult<ast::ExprPtr> parse_in_test(ast::ExprPtr argument, QueryParseState& state, core::Environment& env,
                                       const std::vector<Token>& tokens, std::size_t& position);
// IS [NOT] NULL.
DiagResult<ast::ExprPtr> parse_is_null_test(ast::ExprPtr argument, const std::vector<Token>& tokens,
                                            std::size_t& position);
// [NOT] BETWEEN [SYMMETRIC | ASYMMETRIC] low AND high.
DiagResult<ast::ExprPtr> parse_between_test(ast::ExprPtr value, bool negated, QueryParseState& state,
                                            core::Environment& env, const std::vector<Token>& tokens,
                                            std::size_t& position);
// [NOT] LIKE, GLOB or [NOT] REGEXP and the pattern.
DiagResult<ast::ExprPtr> parse_pattern_test(ast::ExprPtr input, bool negated, QueryParseState& state,
                                            core::Environment& env, const std::vector<Token>& tokens,
                                            std::size_t& position);
// @> or <@ and the other side.
DiagResult<ast::ExprPtr> parse_containment_test(ast::ExprPtr left, QueryParseState& state, core::Environment& env,
                                                const std::vector<Token>& tokens, std::size_t& position);

using LevelFunction = DiagResult<ast::ExprPtr> (*)(QueryParseState&, core::Environment&,
                                                   const std::vector<Token>&, std::size_t&);

// The greatest chain height met in the operand being parsed. A level resets it before
// reading an operand, reads the operand's height back afterwards, and leaves the larger of
// its saved value and its own height for the level that called it. Parsing runs on one
// thread per query, so the figure lives with the thread rather than in the parse state.
inline thread_local std::uint32_t chain_height_peak = 0;

// Whether one type is Int and the other Float.
bool is_int_beside_float(const ast::DataType& a, const ast::DataType& b);

// When the operands are all Int or Float and both kinds occur, wraps the Int ones in
// a cast to Float; otherwise leaves them as they are.
void widen_ints_beside_floats(const std::vector<ast::ExprPtr*>& operands);

// Whether the type is Date, Time or DateTime.
bool is_date_kind(const ast::DataType& type);

// Beside an operand of a date kind (the first one found), each operand that is a text
// literal, or a variable set to one, spelling that kind is wrapped in a cast to it.
void read_date_texts(const std::vector<ast::ExprPtr*>& operands);

// The error for a text that stands beside a date kind without spelling one, naming the
// text and the forms the kind accepts; nothing when no operand is such a text.
std::optional<DiagError> invalid_date_text(const std::vector<const ast::Expr*>& operands,
                                           const SourceLocation& location);

// The one type of `operands`, which may each be Null: Null operands are left out, Ints
// beside Floats become Floats and text literals beside a date kind that spell it are read
// as it, each wrapped in a cast. Nothing when they have no one type (the operands are then
// left as they were); the Null type when all are Null. Without `widen_ints` the type is
// still Float but the Ints are left as they are, for a test that compares them exactly.
ast::TypePtr unify_types(const std::vector<ast::ExprPtr*>& operands, bool widen_ints = true);

// The operator check with the left operand's type already known, so a chain does not ask
// its ever-growing left operand for its type at every step.
DiagResult<ast::ExprPtr> check_infix_operator(ast::ExprPtr left, const ast::DataType& left_type, ast::ExprPtr right,
                                              const InfixOperator& op, const SourceLocation& location);

// The type `node`, just built by the check, reports; `original_left` is the left operand
// as it was handed to the check and `left_type` its type. A logical node derives its type
// from its operands each time it is asked, which over a chain would walk the whole chain.
ast::TypePtr chained_node_type(const ast::Expr& node, const ast::Expr* original_left, const ast::DataType& left_type);

// The operators of a left-associative level after its first operand, whose chain height is
// `height`; `lookup` answers null for a token the level does not handle. With `once`, at
// most one operator is consumed and a second one is left for the caller.
template <typename Lookup>
[[gnu::noinline]] DiagResult<ast::ExprPtr> continue_infix_level(ast::ExprPtr expr, std::uint32_t height,
                                                                std::uint32_t saved_peak, QueryParseState& state,
                                                                core::Environment& env,
                                                                const std::vector<Token>& tokens,
                                                                std::size_t& position, LevelFunction next,
                                                                Lookup lookup, bool once) {
  ast::TypePtr expr_type = expr->expr_type();
  while (position < tokens.size()) {
    const InfixOperator* op = lookup(tokens[position].kind.value);
    if (op == nullptr) break;
    const std::size_t operator_position = position;
    const SourceLocation location = tokens[position].location;
    ++position;
    chain_height_peak = 0;
    auto right = next(state, env, tokens, position);
    if (!right) return right;
    height = std::max(height, chain_height_peak) + 1;
    if (height > kMaxChainHeight) {
      position = operator_position;
      return too_deep_error(tokens, operator_position);
    }
    const ast::Expr* original_left = expr.get();
    const std::optional<SourceLocation> left_location = expr->location;
    auto node = check_infix_operator(std::move(expr), *expr_type, std::move(*right), *op, location);
    if (!node) return node;
    // From the left operand's start to the right operand's end; the operator alone when
    // the left operand has no place.
    if (!(*node)->location) {
      (*node)->location = left_location ? span_to_token(*left_location, tokens[position - 1]) : location;
    }
    expr_type = chained_node_type(**node, original_left, *expr_type);
    expr = std::move(*node);
    if (once) break;
  }
  chain_height_peak = std::max(saved_peak, height);
  return expr;
}

// A left-associative level: operands from `next`. Every nested expression recurses
// through each level, so the part on that path is kept small and inlined.
template <typename Lookup>
[[gnu::always_inline]] inline DiagResult<ast::ExprPtr> parse_infix_level(QueryParseState& state,
                                                                         core::Environment& env,
                                                                         const std::vector<Token>& tokens,
                                                                         std::size_t& position, LevelFunction next,
                                                                         Lookup lookup, bool once) {
  const std::uint32_t saved_peak = chain_height_peak;
  chain_height_peak = 0;
  auto left = next(state, env, tokens, position);
  const std::uint32_t height = chain_height_peak;
  if (!left || position >= tokens.size() || lookup(tokens[position].kind.value) == nullptr) {
    chain_height_peak = std::max(saved_peak, height);
    return left;
  }
  return continue_infix_level(std::move(*left), height, saved_peak, state, env, tokens, position, next, lookup,
                              once);
}

}  // namespace lorvo::parser::detail
