#pragma once
// Small pieces shared by the expression levels; not part of the parser's interface.
#include <cstddef>
#include <string>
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
inline SourceLocation location_at(const std::vector<Token>& tokens, std::size_t position) {
  if (tokens.empty()) return SourceLocation{};
  return tokens[position < tokens.size() ? position : tokens.size() - 1].location;
}

// From the start of `first` to the end of `last`: the span of a two-keyword operator.
inline SourceLocation span(const SourceLocation& first, const SourceLocation& last) {
  return SourceLocation{first.first_line, last.last_line, first.start_column, last.end_column};
}

inline DiagError error_at(std::string message, const SourceLocation& location) {
  return DiagError(Diagnostic::error(std::move(message)).with_location(location).boxed());
}

inline ast::ExprPtr make_cast(ast::ExprPtr value, ast::TypePtr type) {
  return std::make_unique<ast::CastExpr>(std::move(value), std::move(type));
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

using LevelFunction = DiagResult<ast::ExprPtr> (*)(QueryParseState&, core::Environment&,
                                                   const std::vector<Token>&, std::size_t&);

// The operators of a left-associative level after its first operand; `lookup` answers
// null for a token the level does not handle. With `once`, at most one operator is
// consumed and a second one is left for the caller.
template <typename Lookup>
[[gnu::noinline]] DiagResult<ast::ExprPtr> continue_infix_level(ast::ExprPtr expr, QueryParseState& state,
                                                                core::Environment& env,
                                                                const std::vector<Token>& tokens,
                                                                std::size_t& position, LevelFunction next,
                                                                Lookup lookup, bool once) {
  while (position < tokens.size()) {
    const InfixOperator* op = lookup(tokens[position].kind.value);
    if (op == nullptr) break;
    const SourceLocation location = tokens[position].location;
    ++position;
    auto right = next(state, env, tokens, position);
    if (!right) return right;
    auto node = check_infix_operator(std::move(expr), std::move(*right), *op, location);
    if (!node) return node;
    expr = std::move(*node);
    if (once) break;
  }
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
  auto left = next(state, env, tokens, position);
  if (!left || position >= tokens.size() || lookup(tokens[position].kind.value) == nullptr) return left;
  return continue_infix_level(std::move(*left), state, env, tokens, position, next, lookup, once);
}

}  // namespace lorvo::parser::detail
