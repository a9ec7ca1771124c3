#pragma once
// The SELECT query: the clause loop and the parsers of its clauses. Every clause parser
// starts with the position on its keyword and leaves it on the first token after the
// clause; the first failure ends the whole query.
#include <cstddef>
#include <string>
#include <unordered_map>
#include <vector>

#include "lorvo/core/environment.h"
#include "lorvo/parser/diagnostic.h"
#include "lorvo/parser/parse_state.h"
#include "lorvo/parser/query.h"
#include "lorvo/parser/token.h"

namespace lorvo::parser {

// A whole SELECT query from its SELECT keyword to the first token that starts no clause.
DiagResult<Query> parse_select_query(core::Environment& env, const std::vector<Token>& tokens, std::size_t& position);

// SELECT [DISTINCT [ON (...)]] selection [FROM table [JOIN ...]*].
DiagResult<Statement> parse_select_statement(QueryParseState& state, core::Environment& env,
                                             const std::vector<Token>& tokens, std::size_t& position);

// ORDER BY e [ASC | DESC | USING < | USING >] [NULLS FIRST | NULLS LAST], ...
// Used by the query's ORDER BY clause and inside window specifications.
DiagResult<Statement> parse_order_by(QueryParseState& state, core::Environment& env, const std::vector<Token>& tokens,
                                     std::size_t& position);

// After one key of an ordering list: ASC, DESC, USING < or USING >, then NULLS FIRST or
// NULLS LAST; what is left out takes its default.
DiagResult<void> parse_ordering_modifiers(const std::vector<Token>& tokens, std::size_t& position,
                                          SortingOrder& sorting, NullsOrderPolicy& nulls);

DiagResult<Statement> parse_where_statement(QueryParseState& state, core::Environment& env,
                                            const std::vector<Token>& tokens, std::size_t& position);
DiagResult<Statement> parse_group_by_statement(QueryParseState& state, core::Environment& env,
                                               const std::vector<Token>& tokens, std::size_t& position);
// Reads the clauses parsed so far to require an earlier GROUP BY.
DiagResult<Statement> parse_having_statement(QueryParseState& state, core::Environment& env,
                                             const std::vector<Token>& tokens, std::size_t& position,
                                             const SelectQuery& query);
DiagResult<Statement> parse_qualify_statement(QueryParseState& state, core::Environment& env,
                                              const std::vector<Token>& tokens, std::size_t& position);

// Stores the LIMIT clause, and the OFFSET too for the `LIMIT count, offset` form.
DiagResult<void> parse_limit_statement(QueryParseState& state, core::Environment& env, const std::vector<Token>& tokens,
                                       std::size_t& position, SelectQuery& query);
DiagResult<Statement> parse_offset_statement(QueryParseState& state, core::Environment& env,
                                             const std::vector<Token>& tokens, std::size_t& position);
DiagResult<Statement> parse_into_statement(QueryParseState& state, core::Environment& env,
                                           const std::vector<Token>& tokens, std::size_t& position);

// WINDOW name AS spec: stores the definition in the state's `named_windows`.
DiagResult<void> parse_window_named_definition(QueryParseState& state, core::Environment& env,
                                               const std::vector<Token>& tokens, std::size_t& position);

// "Cannot find table with name `{}`" with its notes, and a similar table name when the
// schema has one.
DiagnosticPtr unknown_table_diagnostic(const core::Schema& schema, const std::string& table,
                                       const SourceLocation& location);

// Replaces every window call's named window by a copy of the WINDOW clause's definition.
DiagResult<void> resolve_window_definitions(QueryParseState& state);

}  // namespace lorvo::parser
