#pragma once
// The expression grammar: one function per precedence level, loosest first, each
// asking the next tighter level for its operands, plus the shared operator type check.
//
// Every level takes the run's environment, the statement's parse state, the token
// list and a position that it advances past what it consumes; it returns the boxed
// expression or the boxed diagnostic of the first failure.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "lorvo/ast/data_type.h"
#include "lorvo/ast/expr.h"
#include "lorvo/core/environment.h"
#include "lorvo/parser/diagnostic.h"
#include "lorvo/parser/parse_state.h"
#include "lorvo/parser/token.h"

namespace lorvo::parser {

// Entry point wherever the language expects an expression: the ladder, `:=`
// assignments and the generated columns of compound aggregation/window expressions.
DiagResult<ast::ExprPtr> parse_expression(QueryParseState& state, core::Environment& env,
                                          const std::vector<Token>& tokens,
                                          std::size_t& position);

// Records the text literal a variable is set to (or forgets it for any other value), so
// that later reads of the variable can stand for a date as the literal would.
void remember_global_text(core::Environment& env, const std::string& name, const ast::Expr& value);

// The ladder, loosest to tightest: OR; XOR; AND; prefix NOT; the comparison level
// (comparisons, IN, IS NULL, BETWEEN, LIKE, GLOB, REGEXP, @>, <@); |; #; &; shifts; + -;
// * / % ^; prefix - + ! ~; index, slice and :: suffixes; then the primaries.
DiagResult<ast::ExprPtr> parse_logical_or_expression(QueryParseState& state, core::Environment& env,
                                                     const std::vector<Token>& tokens, std::size_t& position);
DiagResult<ast::ExprPtr> parse_logical_xor_expression(QueryParseState& state, core::Environment& env,
                                                      const std::vector<Token>& tokens, std::size_t& position);
DiagResult<ast::ExprPtr> parse_logical_and_expression(QueryParseState& state, core::Environment& env,
                                                      const std::vector<Token>& tokens, std::size_t& position);
DiagResult<ast::ExprPtr> parse_not_expression(QueryParseState& state, core::Environment& env,
                                              const std::vector<Token>& tokens, std::size_t& position);
DiagResult<ast::ExprPtr> parse_comparison_expression(QueryParseState& state, core::Environment& env,
                                                     const std::vector<Token>& tokens, std::size_t& position);
DiagResult<ast::ExprPtr> parse_bitwise_or_expression(QueryParseState& state, core::Environment& env,
                                                     const std::vector<Token>& tokens, std::size_t& position);
DiagResult<ast::ExprPtr> parse_bitwise_xor_expression(QueryParseState& state, core::Environment& env,
                                                      const std::vector<Token>& tokens, std::size_t& position);
DiagResult<ast::ExprPtr> parse_bitwise_and_expression(QueryParseState& state, core::Environment& env,
                                                      const std::vector<Token>& tokens, std::size_t& position);
DiagResult<ast::ExprPtr> parse_bitwise_shift_expression(QueryParseState& state, core::Environment& env,
                                                        const std::vector<Token>& tokens, std::size_t& position);
DiagResult<ast::ExprPtr> parse_term_expression(QueryParseState& state, core::Environment& env,
                                               const std::vector<Token>& tokens, std::size_t& position);
DiagResult<ast::ExprPtr> parse_factor_expression(QueryParseState& state, core::Environment& env,
                                                 const std::vector<Token>& tokens, std::size_t& position);
DiagResult<ast::ExprPtr> parse_prefix_unary_expression(QueryParseState& state, core::Environment& env,
                                                       const std::vector<Token>& tokens, std::size_t& position);
DiagResult<ast::ExprPtr> parse_postfix_expression(QueryParseState& state, core::Environment& env,
                                                  const std::vector<Token>& tokens, std::size_t& position);

// "(" zero or more expressions separated by "," ")". The context names the caller
// ("IN", "Column or Row", "Std function", ...) in the missing-"(" message.
DiagResult<std::vector<ast::ExprPtr>> parse_value_list(QueryParseState& state,
                                                       core::Environment& env,
                                                       const std::vector<Token>& tokens,
                                                       std::size_t& position,
                                                       std::string_view context);

// How far the operator check looks for an implicit cast.
enum class InfixCheckShape : std::uint8_t {
  // Left type's list; cast the right operand; else the right type's list, cast the left.
  Full,
  // Left type's list; cast the right operand only.
  OneSided,
  // Right type's list against the left type; cast the left operand only.
  RightSided,
};

// Everything the operator check needs to know about one infix operator.
struct InfixOperator {
  using AcceptedList = ast::TypeList (ast::DataType::*)() const;
  using ResultOperation = ast::TypePtr (ast::DataType::*)(const ast::DataType&) const;
  // Builds the node from the (possibly cast) operands; result_type is null for
  // operators without a result operation.
  using NodeBuilder = std::function<ast::ExprPtr(ast::ExprPtr left, ast::ExprPtr right,
                                                 ast::TypePtr result_type)>;

  AcceptedList accepted = nullptr;
  ResultOperation result = nullptr;  // null: the node reports its own type
  NodeBuilder build;
  std::string_view text;  // as the message names it: "|", "OR", "<@", "LIKE", ...
  std::string_view help;  // empty: no help
  InfixCheckShape shape = InfixCheckShape::Full;
};

// Accepts `left op right` as written or with one operand wrapped in an implicit
// cast, or fails with "Operator `op` can't be performed between types ..." at location.
DiagResult<ast::ExprPtr> check_infix_operator(ast::ExprPtr left, ast::ExprPtr right,
                                              const InfixOperator& op,
                                              const SourceLocation& location);

// Deepest nesting of the ladder (nested expressions and stacked prefix operators)
// accepted before the text is refused. One nesting level runs through every rung of the
// ladder, about 8 KiB of stack in an unoptimised sanitizer build (more through CASE and
// calls), so this keeps the parser well inside a 1 MiB stack.
inline constexpr std::size_t kMaxExpressionDepth = 48;

// A long operator chain (`1 + 1 + ... + 1`, `a[1][2]...`) recurses only once in the parser
// but builds a tree as deep as the chain is long, and freeing, copying and evaluating such
// a tree recurses once per node. Chains are therefore bounded by the height of the tree
// they build, counted in chain nodes along the deepest path; past it the text is refused
// like a too deeply nested one.
inline constexpr std::uint32_t kMaxChainHeight = 2048;

}  // namespace lorvo::parser
