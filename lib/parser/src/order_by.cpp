// Ordering lists: the query's ORDER BY clause and the ORDER BY of a window.
#include <utility>

#include "expression_support.h"
#include "lorvo/parser/expression.h"
#include "lorvo/parser/select.h"

namespace lorvo::parser {

// Reads the optional direction and null placement after one ordering argument, moving position
// past what it consumes. Both outputs are always overwritten. `USING >` means descending and
// `USING <` ascending, each taking two tokens; `USING` followed by anything else is refused
// without moving position.
DiagResult<void> parse_ordering_modifiers(const std::vector<Token>& tokens, std::size_t& position,
                                          SortingOrder& sorting, NullsOrderPolicy& nulls) {
  sorting = SortingOrder::Ascending;
  if (detail::token_is(tokens, position, TokenKind::Asc)) {
    ++position;
  } else if (detail::token_is(tokens, position, TokenKind::Desc)) {
    sorting = SortingOrder::Descending;
    ++position;
  } else if (detail::token_is(tokens, position, TokenKind::Using)) {
    if (detail::token_is(tokens, position + 1, TokenKind::Greater)) {
      sorting = SortingOrder::Descending;
    } else if (!detail::token_is(tokens, position + 1, TokenKind::Less)) {
      return detail::error_at("Expect `>` or `<` after `USING` keyword", tokens[position].location);
    }
    position += 2;
  }

  // Nulls sort as the largest values unless the list says otherwise.
  nulls = sorting == SortingOrder::Ascending ? NullsOrderPolicy::NullsLast : NullsOrderPolicy::NullsFirst;
  // Example: `DESC NULLS LAST` gives Descending with NullsLast, replacing the NullsFirst default;
  // any token after NULLS other than FIRST or LAST is refused.
  if (detail::token_is(tokens, position, TokenKind::Nulls)) {
    if (detail::token_is(tokens, position + 1, TokenKind::First)) {
      nulls = NullsOrderPolicy::NullsFirst;
    } else if (detail::token_is(tokens, position + 1, TokenKind::Last)) {
      nulls = NullsOrderPolicy::NullsLast;
    } else {
      return DiagError(Diagnostic::error("Unexpected NULL ordering policy")
                           .add_note("Null ordering policy must be `FIRST` or `LAST`")
                           .add_help("Please use `NULL FIRST` or `NULL LAST`")
                           .with_location(detail::location_at(tokens, position + 1))
                           .boxed());
    }
    position += 2;
  }
  return {};
}

DiagResult<Statement> parse_order_by(QueryParseState& state, core::Environment& env, const std::vector<Token>& tokens,
                                     std::size_t& position) {
  // Position starts on ORDER, which is skipped here.
  ++position;
  // The clause is set to OrderBy for the arguments below, since name resolution decides by
  // state.clause which names and computed values may stand.
  ScopedValue reading_order(state.clause, Clause::OrderBy);
  if (!detail::token_is(tokens, position, TokenKind::By)) {
    return detail::error_at("Expect keyword `BY` after keyword `ORDER", detail::location_at(tokens, position));
  }
  ++position;

  OrderByStatement order_by;
  while (true) {
    auto argument = parse_expression(state, env, tokens, position);
    if (!argument) return DiagError(std::move(argument.error()));

    // Placeholders only, since parse_ordering_modifiers overwrites both.
    SortingOrder sorting = SortingOrder::Ascending;
    NullsOrderPolicy nulls = NullsOrderPolicy::NullsLast;
    if (auto read = parse_ordering_modifiers(tokens, position, sorting, nulls); !read) {
      return DiagError(std::move(read.error()));
    }

    // The three lists grow together, so index i of each describes the same argument.
    order_by.arguments.push_back(std::move(*argument));
    order_by.sorting_orders.push_back(sorting);
    order_by.nulls_order_policies.push_back(nulls);

    // A comma continues the list; any other token ends it and is left for the caller.
    if (!detail::token_is(tokens, position, TokenKind::Comma)) break;
    ++position;
  }

  return Statement(std::move(order_by));
}

}  // namespace lorvo::parser
