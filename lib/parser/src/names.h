#pragma once
#include <cstddef>
#include <vector>

#include "lorvo/ast/expr.h"
#include "lorvo/core/environment.h"
#include "lorvo/parser/diagnostic.h"
#include "lorvo/parser/parse_state.h"
#include "lorvo/parser/token.h"

namespace lorvo::parser {

// The expression a name stands for, the position on its first token (a `Symbol`): a
// column, `t.column`, an outer query's column, `EXISTS (...)`, an alias or a computed
// value of the selection, or a value the statement defined; the columns it makes the
// query read are recorded in `state`. A name nothing defines is refused where the clause
// must know it, and is left of undefined type elsewhere.
DiagResult<ast::ExprPtr> parse_name(QueryParseState& state, core::Environment& env, const std::vector<Token>& tokens,
                                    std::size_t& position);

}  // namespace lorvo::parser
