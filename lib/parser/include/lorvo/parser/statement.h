#pragma once
// The statement level: turns the token list of one whole query text into the queries
// the engine runs. The whole text is parsed before any statement runs.
#include <vector>

#include "lorvo/core/environment.h"
#include "lorvo/parser/diagnostic.h"
#include "lorvo/parser/query.h"
#include "lorvo/parser/token.h"

namespace lorvo::parser {

// Every statement of the text in order (SELECT, SET, DO, DESCRIBE, SHOW TABLES), or the
// first failure. The environment's scopes are emptied before each statement, and SET
// records its variable's type there so later statements of the same text see it.
DiagResult<std::vector<Query>> parse_queries(const std::vector<Token>& tokens, core::Environment& env);

}  // namespace lorvo::parser
