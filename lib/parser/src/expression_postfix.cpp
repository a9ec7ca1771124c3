// Suffixes of an operand: any number of `[index]` / `[start:end]` brackets, then at
// most one `::type` cast.
//
// The level sits on the recursion path of every nested expression, so the work after
// the operand is kept out of its stack frame in separate functions.
#include <algorithm>
#include <cstdint>
#include <memory>

#include "expression_support.h"
#include "lorvo/ast/types.h"
#include "lorvo/parser/expression.h"
#include "lorvo/parser/function_call.h"
#include "lorvo/parser/primary.h"

namespace lorvo::parser {

namespace {

using ast::DataType;
using ast::ExprPtr;
using ast::TypePtr;

// True when some type of the list equals `type` exactly. An empty list accepts nothing, so a type
// whose list is empty refuses the operator.
bool any_accepts(const ast::TypeList& list, const DataType& type) {
  for (const auto& candidate : list) {
    if (candidate->equals(type)) return true;
  }
  return false;
}

// These diagnostics are built out of line, so their message formatting adds nothing to the stack
// frames of the readers below, which lie on the recursion path. Each one locates the error
// wherever its caller points it.
[[gnu::noinline]] DiagError slice_refused(const DataType& collection, const SourceLocation& location) {
  return detail::error_at(format_message("Operator `[:]` can't be performed on type `{}`", collection.literal()),
                          location);
}

[[gnu::noinline]] DiagError slice_end_refused(const DataType& end, const SourceLocation& location) {
  return detail::error_at(format_message("Operator `[:]` can't be performed with type of index `{}`", end.literal()),
                          location);
}

[[gnu::noinline]] DiagError slice_start_refused(const DataType& collection, const DataType& start,
                                                const SourceLocation& location) {
  return detail::error_at(
      format_message("Operator Slice `[:]` can't be performed between on {} with start `{}` and end `None`",
                     collection.literal(), start.literal()),
      location);
}

// This check runs before either bound is tested against the collection, so `[a:b]` with bounds of
// unequal types reports the mismatch rather than a refused type.
[[gnu::noinline]] DiagError slice_bounds_differ(const DataType& start, const DataType& end,
                                                const SourceLocation& location) {
  return detail::error_at(
      format_message("Operator Slice `[:]` start and end types must be equals but found `{}` and  `{}`",
                     start.literal(), end.literal()),
      location);
}

[[gnu::noinline]] DiagError slice_bounds_refused(const DataType& collection, const DataType& start,
                                                 const DataType& end, const SourceLocation& location) {
  return detail::error_at(
      format_message("Operator Slice `[:]` can't be performed between on {} with start `{}` and end `{}`",
                     collection.literal(), start.literal(), end.literal()),
      location);
}

// This is the only refusal here that carries a help note besides its message.
[[gnu::noinline]] DiagError index_refused(const DataType& collection, const DataType& index,
                                          const SourceLocation& location) {
  return DiagError(Diagnostic::error(format_message(
                                         "Operator Index `[ ]` can't be performed on type `{}` with index type `{}`",
                                         collection.literal(), index.literal()))
                       .add_help("Check the Type documentation to know the available Index types")
                       .with_location(location)
                       .boxed());
}

// The element type is a copy of the array's base type when the collection is an array that has
// one, and Any for any other collection or a base-less array. The node's own type is what the
// collection reports for the index's type.
[[gnu::noinline]] ExprPtr make_index(ExprPtr collection, const DataType& collection_type, ExprPtr index) {
  TypePtr element_type;
  if (const auto* array = collection_type.as_if<ast::ArrayType>(); array && array->base_type) {
    element_type = array->base_type->clone_box();
  } else {
    element_type = std::make_unique<ast::AnyType>();
  }
  TypePtr result_type = collection_type.index_op_result_type(*index->expr_type());
  return std::make_unique<ast::IndexExpr>(std::move(collection), std::move(element_type), std::move(index),
                                          std::move(result_type));
}

// `[ : end ]`; the position is on the `:`, which is not followed by `]`.
DiagResult<ExprPtr> read_end_only_slice(ExprPtr expr, QueryParseState& state, core::Environment& env,
                                        const std::vector<Token>& tokens, std::size_t& position) {
  // This steps over the `:`. The end is read at the prefix level, so an unparenthesised infix
  // operator inside the bracket lands where `]` is expected and fails.
  ++position;
  auto end = parse_prefix_unary_expression(state, env, tokens, position);
  if (!end) return end;
  const TypePtr collection_type = expr->expr_type();
  // Unlike the other readers, this one first asks whether the collection can be sliced at all,
  // then checks the end against the accepted bound types. Both errors point at the token after the
  // end, not at the bracket.
  if (!collection_type->can_perform_slice_op()) {
    return slice_refused(*collection_type, detail::location_at(tokens, position));
  }
  if (!any_accepts(collection_type->can_perform_slice_op_with(), *(*end)->expr_type())) {
    return slice_end_refused(*(*end)->expr_type(), detail::location_at(tokens, position));
  }
  if (!detail::token_is(tokens, position, TokenKind::RightBracket)) {
    return detail::error_at("Expect `]` After Slice expression", detail::location_at(tokens, position));
  }
  ++position;
  // A null start marks the open start, and the slice keeps the collection's own type.
  return std::make_unique<ast::SliceExpr>(std::move(expr), nullptr, std::move(*end), collection_type->clone_box());
}

// `[ first : end ]`; the position is on the `:`, which is not followed by `]`.
DiagResult<ExprPtr> read_full_slice(ExprPtr expr, ExprPtr first, const SourceLocation& bracket,
                                    QueryParseState& state, core::Environment& env, const std::vector<Token>& tokens,
                                    std::size_t& position) {
  ++position;
  auto end = parse_prefix_unary_expression(state, env, tokens, position);
  if (!end) return end;
  const TypePtr collection_type = expr->expr_type();
  const TypePtr first_type = first->expr_type();
  const TypePtr end_type = (*end)->expr_type();
  // The bounds must share one type, so testing the end alone against the accepted list covers the
  // start too. Both errors point at the opening bracket.
  if (!first_type->equals(*end_type)) return slice_bounds_differ(*first_type, *end_type, bracket);
  if (!any_accepts(collection_type->can_perform_slice_op_with(), *end_type)) {
    return slice_bounds_refused(*collection_type, *first_type, *end_type, bracket);
  }
  if (!detail::token_is(tokens, position, TokenKind::RightBracket)) {
    return detail::error_at("Expect `]` After Slice expression", detail::location_at(tokens, position));
  }
  ++position;
  return std::make_unique<ast::SliceExpr>(std::move(expr), std::move(first), std::move(*end),
                                          collection_type->clone_box());
}

// `[ first ]`, `[ first : ]` or `[ first : end ]`; the position is on `first`.
DiagResult<ExprPtr> read_bracket_with_first(ExprPtr expr, const SourceLocation& bracket, QueryParseState& state,
                                            core::Environment& env, const std::vector<Token>& tokens,
                                            std::size_t& position) {
  // The first operand decides the form: `:` then `]` is an open-ended slice, `:` then anything
  // else is a full slice, and otherwise it is a plain index.
  auto first = parse_prefix_unary_expression(state, env, tokens, position);
  if (!first) return first;

  if (detail::token_is(tokens, position, TokenKind::Colon)) {
    if (!detail::token_is(tokens, position + 1, TokenKind::RightBracket)) {
      return read_full_slice(std::move(expr), std::move(*first), bracket, state, env, tokens, position);
    }
    // Both `:` and `]` are consumed before the start is checked, and the end of the resulting
    // slice is null.
    position += 2;
    const TypePtr collection_type = expr->expr_type();
    if (!any_accepts(collection_type->can_perform_slice_op_with(), *(*first)->expr_type())) {
      return slice_start_refused(*collection_type, *(*first)->expr_type(), bracket);
    }
    return std::make_unique<ast::SliceExpr>(std::move(expr), std::move(*first), nullptr,
                                            collection_type->clone_box());
  }

  const TypePtr collection_type = expr->expr_type();
  // Index types are checked against a list separate from the slice list, and the refusal points at
  // the opening bracket.
  if (!any_accepts(collection_type->can_perform_index_op_with(), *(*first)->expr_type())) {
    return index_refused(*collection_type, *(*first)->expr_type(), bracket);
  }
  if (!detail::token_is(tokens, position, TokenKind::RightBracket)) {
    return detail::error_at("Expect `]` After Index expression", detail::location_at(tokens, position));
  }
  ++position;
  return make_index(std::move(expr), *collection_type, std::move(*first));
}

// `height` is the chain height of the operand, `saved_peak` the figure to merge it into
// (see detail::chain_height_peak): each bracket nests the expression one node deeper.
DiagResult<ExprPtr> parse_suffixes(ExprPtr expr, std::uint32_t height, std::uint32_t saved_peak,
                                   QueryParseState& state, core::Environment& env, const std::vector<Token>& tokens,
                                   std::size_t& position) {
  // Each pass reads one bracket and raises the chain height to one more than the larger of the
  // height so far and the deepest expression inside it. For `a[i][j]` with everything at height 0,
  // the first bracket gives max(0, 0) + 1 = 1 and the second gives 2; an index of height 5 in the
  // second would give max(1, 5) + 1 = 6.
  while (detail::token_is(tokens, position, TokenKind::LeftBracket)) {
    const std::size_t bracket_position = position;
    const SourceLocation bracket = tokens[position].location;
    ++position;
    // The figure is reset so that, once the bracket's contents are read, it holds only their
    // height.
    detail::chain_height_peak = 0;
    DiagResult<ExprPtr> next = nullptr;
    if (detail::token_is(tokens, position, TokenKind::Colon)) {
      // `[:]` keeps the whole operand and ends the bracket suffixes.
      if (detail::token_is(tokens, position + 1, TokenKind::RightBracket)) {
        position += 2;
        // No node is built for `[:]` and the height is not raised. The loop stops, so a later `[`
        // is not read as another suffix here.
        break;
      }
      next = read_end_only_slice(std::move(expr), state, env, tokens, position);
    } else {
      next = read_bracket_with_first(std::move(expr), bracket, state, env, tokens, position);
    }
    if (!next) return next;
    height = std::max(height, detail::chain_height_peak) + 1;
    if (height > kMaxChainHeight) {
      // The position rewinds to the bracket that went past the bound, which is also where the
      // error is located.
      position = bracket_position;
      return detail::too_deep_error(tokens, bracket_position);
    }
    expr = std::move(*next);
  }
  // The larger of the caller's saved figure and this chain's height is handed back to the
  // enclosing level.
  detail::chain_height_peak = std::max(saved_peak, height);

  // Only one cast is read, after all brackets, so a second `::` is left at the position for the
  // caller.
  if (detail::token_is(tokens, position, TokenKind::ColonColon)) {
    const SourceLocation cast_location = tokens[position].location;
    ++position;
    auto target = parse_type(env, tokens, position);
    // The type parser's error is rewrapped as a diagnostic, and the cast is checked against the
    // location of `::`.
    if (!target) return DiagError(std::move(target.error()));
    return check_cast(std::move(expr), std::move(*target), cast_location);
  }
  return expr;
}

}  // namespace

DiagResult<ast::ExprPtr> parse_postfix_expression(QueryParseState& state, core::Environment& env,
                                                  const std::vector<Token>& tokens, std::size_t& position) {
  // The enclosing level's figure is saved and cleared, so after the operand is read it holds the
  // operand's own chain height.
  const std::uint32_t saved_peak = detail::chain_height_peak;
  detail::chain_height_peak = 0;
  const std::size_t first = position;
  auto operand = parse_function_call(state, env, tokens, position);
  const std::uint32_t height = detail::chain_height_peak;
  // This is the fast path for a failed operand or one with no suffix. The figure is merged here
  // because parse_suffixes, which otherwise merges it, is not called.
  if (!operand || (!detail::token_is(tokens, position, TokenKind::LeftBracket) &&
                   !detail::token_is(tokens, position, TokenKind::ColonColon))) {
    detail::chain_height_peak = std::max(saved_peak, height);
    if (operand) detail::place(**operand, tokens, first, position);
    return operand;
  }
  auto expr = parse_suffixes(std::move(*operand), height, saved_peak, state, env, tokens, position);
  // The span runs from the operand's first token to the last suffix token, unless the node already
  // carries a location.
  if (expr) detail::place(**expr, tokens, first, position);
  return expr;
}

}  // namespace lorvo::parser
