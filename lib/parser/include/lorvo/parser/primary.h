#pragma once
// The tightest rung of the expression grammar (literals, names, CAST, INTERVAL, CASE,
// arrays, parentheses and rows), the readers of type names and interval texts, and
// the type checks that function calls and value lists share.
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "lorvo/ast/data_type.h"
#include "lorvo/ast/expr.h"
#include "lorvo/ast/interval.h"
#include "lorvo/core/environment.h"
#include "lorvo/parser/diagnostic.h"
#include "lorvo/parser/parse_state.h"
#include "lorvo/parser/query.h"
#include "lorvo/parser/token.h"

namespace lorvo::parser {

// ---- primary expressions ----

DiagResult<ast::ExprPtr> parse_primary_expression(QueryParseState& state, core::Environment& env,
                                                  const std::vector<Token>& tokens, std::size_t& position);

// The diagnostic for a position at which no primary expression starts; it recognises an
// operator split by a space, a doubled `=` and ASC/DESC outside ORDER BY. `tokens` must
// not be empty.
std::unique_ptr<Diagnostic> unexpected_token_diagnostic(const std::vector<Token>& tokens, std::size_t position);

// A name that is no column of the tables read, no alias and no selected name.
std::unique_ptr<Diagnostic> unresolved_name_diagnostic(const std::string& name,
                                                       const std::vector<std::string>& candidates,
                                                       const SourceLocation& location);

// ARRAY[...] or [...]; the position is on ARRAY or on `[`.
DiagResult<ast::ExprPtr> parse_array_literal(QueryParseState& state, core::Environment& env,
                                             const std::vector<Token>& tokens, std::size_t& position);

// ( e ), ( e1, e2, ... ) or, with `is_row_keyword`, ROW ( ... ); the position is on `(` or ROW.
DiagResult<ast::ExprPtr> parse_column_or_row_expression(QueryParseState& state, core::Environment& env,
                                                        const std::vector<Token>& tokens, std::size_t& position,
                                                        bool is_row_keyword);

// ---- interval literals ----

// INTERVAL 'text'; the position is on INTERVAL.
DiagResult<ast::ExprPtr> parse_interval_expression(QueryParseState& state, core::Environment& env,
                                                   const std::vector<Token>& tokens, std::size_t& position);

// The words of an interval text; every diagnostic is located at `location` (the string token).
DiagResult<ast::Interval> parse_interval_text(std::string_view text, const SourceLocation& location);

// ---- CAST and type names ----

// A type keyword from Environment::type_names followed by any number of `[]` pairs.
DiagResult<ast::TypePtr> parse_type(const core::Environment& env, const std::vector<Token>& tokens,
                                    std::size_t& position);

// Decides how `expr` becomes `target`: the expression itself, one cast, or a cast through an
// intermediate type; failures are located at `location`.
DiagResult<ast::ExprPtr> check_cast(ast::ExprPtr expr, ast::TypePtr target, const SourceLocation& location);

// ---- function argument and dynamic type checks ----

// Matches call arguments against a signature's parameters (required, then optional, then at
// most one trailing varargs). Text literals standing for a Date, Time, DateTime or Boolean are
// wrapped in casts in place.
DiagResult<void> check_function_arguments(std::vector<ast::ExprPtr>& arguments, const ast::TypeList& parameters,
                                          std::string_view function_name, const SourceLocation& location);

// The concrete type of `type` for one call: dynamic types run their resolver, a second time over
// the argument types when the first answer is still Variant or Any.
ast::TypePtr resolve_dynamic_type(const ast::TypeList& parameters, const std::vector<ast::ExprPtr>& arguments,
                                  const ast::DataType& type);

// The common type of a non-empty list, or null when two entries disagree.
ast::TypePtr check_all_values_are_same_type(const std::vector<ast::ExprPtr>& values);

// Distributes the selected names over the tables the query reads (`state.from_tables`:
// FROM first, then each JOIN). A name no table or scope knows is refused at its entry of
// `name_locations`, or at `location` when it has none.
DiagResult<std::vector<TableSelection>> build_table_selections(const core::Environment& env,
                                                               const QueryParseState& state,
                                                               const std::vector<std::string>& selected_names,
                                                               const SourceLocation& location,
                                                               const std::vector<SourceLocation>& name_locations = {});

}  // namespace lorvo::parser
