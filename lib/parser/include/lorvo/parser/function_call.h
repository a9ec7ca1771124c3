#pragma once
// The function-call rung of the expression grammar: a name followed by `(` calls a
// standard, aggregation or window function. Aggregation and window calls are not
// evaluated where they stand: each becomes a generated column that the engine fills in
// its own step. Anything that is not a call is handed to the primary level.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "lorvo/ast/expr.h"
#include "lorvo/core/environment.h"
#include "lorvo/parser/diagnostic.h"
#include "lorvo/parser/parse_state.h"
#include "lorvo/parser/query.h"
#include "lorvo/parser/token.h"

namespace lorvo::parser {

DiagResult<ast::ExprPtr> parse_function_call(QueryParseState& state, core::Environment& env,
                                             const std::vector<Token>& tokens, std::size_t& position);

// The window after OVER (or after AS in a WINDOW clause): a window name, or a
// parenthesised PARTITION BY / ORDER BY specification in either order.
DiagResult<WindowDefinition> parse_over_clause(QueryParseState& state, core::Environment& env,
                                               const std::vector<Token>& tokens, std::size_t& position);

// "column_{n}" for the counter's current value n; the counter then grows by one, so
// every generated name of a query is distinct.
std::string next_generated_name(std::uint64_t& generated_name_counter);

}  // namespace lorvo::parser
