#pragma once
// Queries inside queries: a SELECT in parentheses where a value, a list of values or a
// table may stand, WITH entries, and the tables of FROM and JOIN that a selection may
// name before they are read.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "lorvo/core/environment.h"
#include "lorvo/parser/diagnostic.h"
#include "lorvo/parser/parse_state.h"
#include "lorvo/parser/query.h"
#include "lorvo/parser/token.h"

namespace lorvo::parser {

// The names a statement defined so far belong to the query around a subquery (or
// beside a query of a set operation): that query starts without them and they are back
// once it is read.
class ScopeSwap {
 public:
  explicit ScopeSwap(core::Environment& env) : env_(env) { saved_.swap(env_.scopes); }
  ~ScopeSwap() { saved_.swap(env_.scopes); }
  ScopeSwap(const ScopeSwap&) = delete;
  ScopeSwap& operator=(const ScopeSwap&) = delete;

 private:
  core::Environment& env_;
  std::unordered_map<std::string, ast::TypePtr> saved_;
};

// Tables a query defines are known to the schema only while the query is read.
class DefinedTables {
 public:
  DefinedTables(core::Schema& schema, std::vector<std::string>& names) : schema_(schema), names_(names) {}
  ~DefinedTables();
  DefinedTables(const DefinedTables&) = delete;
  DefinedTables& operator=(const DefinedTables&) = delete;

 private:
  core::Schema& schema_;
  std::vector<std::string>& names_;
};

// The schema's entry for a table a query defines under `name`: the columns its query
// answers, each of which may hold Null whatever its expression is.
core::SchemaTable defined_table_schema(const std::string& name, const ast::QueryBody& body);

// Whether a subquery starts at the position: `(` followed by SELECT or WITH.
bool starts_subquery(const std::vector<Token>& tokens, std::size_t position);

// Whether parentheses around a query open at the position: `(`s and SELECT or WITH. Where
// a query must stand this tells it; where an expression may, `starts_subquery` does.
bool opens_query(const std::vector<Token>& tokens, std::size_t position);

// Whether `EXISTS (SELECT ...)` starts at the position.
bool starts_exists(const std::vector<Token>& tokens, std::size_t position);

struct ParsedSubquery {
  std::shared_ptr<const ast::QueryBody> body;
  // From its `(` to its `)`.
  SourceLocation location;
};

// `( SELECT ... )` or `( WITH ... SELECT ... )` nested in the query `state` parses. The
// position is on `(` and is left after `)`. The subquery has names of its own: the names
// of the query around it are out of its reach.
DiagResult<ParsedSubquery> parse_subquery(QueryParseState& state, core::Environment& env,
                                          const std::vector<Token>& tokens, std::size_t& position);

// The subquery's single column, or a diagnostic at the subquery naming `place`.
DiagResult<const ResultColumn*> single_column(const ParsedSubquery& subquery, std::string_view place);

// How a SELECT is nested: the query around it, the WITH entries it may read, and the
// state it takes over and hands back.
struct SelectContext {
  QueryParseState* outer = nullptr;
  std::vector<DerivedTable> with;
  std::uint64_t generated_name_counter = 0;
  std::uint32_t depth = 0;
  bool names_tables = false;
  // The WITH entries the SELECT reads, when it is a WITH query's own.
  const QueryParseState* with_entries = nullptr;
  // Set by the parse: the levels of queries that run below this one.
  std::uint32_t reach = 0;
  // The SELECT is one query of a set operation: ORDER BY, OFFSET, LIMIT and INTO after
  // it belong to the whole and end it.
  bool operand = false;
  // How many parentheses around queries of set operations enclose the SELECT.
  std::uint32_t parentheses = 0;
};

// A whole SELECT query from its SELECT keyword to the first token that starts no clause.
DiagResult<Query> parse_select_query(core::Environment& env, const std::vector<Token>& tokens, std::size_t& position,
                                     SelectContext& context);

// A query: one SELECT, or queries combined by UNION, INTERSECT and EXCEPT (each one a
// SELECT or a query in parentheses) with the ORDER BY, OFFSET, LIMIT and INTO of the
// whole result. The position is on SELECT or on `(`; the WITH tables of `context` go to
// the query.
DiagResult<Query> parse_query_expression(core::Environment& env, const std::vector<Token>& tokens,
                                         std::size_t& position, SelectContext& context);

// Whether the token is UNION, INTERSECT or EXCEPT.
bool is_set_operator(const TokenKind& kind);

// WITH name AS (SELECT ...) [, ...] SELECT ...; the position is on WITH.
DiagResult<Query> parse_with_query(core::Environment& env, const std::vector<Token>& tokens, std::size_t& position,
                                   SelectContext& context);

// The columns a query answers, by the names its result shows.
std::vector<ResultColumn> result_columns(const SelectQuery& query, const core::Environment& env);

// Before the selection is read: every table of the query's FROM and JOIN, each subquery
// there parsed and defined as a table. The position is on SELECT.
DiagResult<void> prepare_sources(QueryParseState& state, core::Environment& env, const std::vector<Token>& tokens,
                                 std::size_t position);

// A column of a query around a subquery, read inside the subquery. It is carried under
// a name no written name can be (a quoted name holds no backtick): the title the outer
// query holds the column under, and how deeply that query is nested, the outermost
// query being 0.
struct OuterColumn {
  std::string title;
  std::uint32_t depth = 0;
};
std::string outer_column_name(std::string_view title, std::uint32_t depth);
// The outer column a name stands for, or nothing for any other name.
std::optional<OuterColumn> outer_column(std::string_view name);

// Calls `visit` with the name of every outer column read anywhere in `query`: its
// clauses, its subqueries and the tables it defines, however deeply nested.
void for_each_outer_column(const SelectQuery& query, const std::function<void(const std::string&)>& visit);

// Where a name that is not one of the query's own belongs among the queries around it:
// the nearest one with a table read as `prefix` (a qualified name), or with a table
// that has the column (a bare name). `type` is null when that table has no such column.
struct OuterMatch {
  OuterColumn column;
  const ast::TypePtr* type = nullptr;
  const QuerySource* source = nullptr;
};
std::optional<OuterMatch> find_outer_column(const QueryParseState& state, const core::Environment& env,
                                            const std::string* prefix, const std::string& column);

// The columns of the queries around the subquery `state` reads: each nearest one first,
// for suggesting a name.
std::vector<std::string> outer_column_names(const QueryParseState& state, const core::Environment& env);

}  // namespace lorvo::parser
