// A SELECT query: the SELECT clause first, then the other clauses in any order, each at
// most once (WINDOW excepted). What the clauses recorded in the parse state becomes, at
// the end, the aggregation and window statements and the columns to fetch unseen.
#include <algorithm>
#include <iterator>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "expression_support.h"
#include "lorvo/format_message.h"
#include "lorvo/parser/primary.h"
#include "lorvo/parser/select.h"
#include "lorvo/parser/subquery.h"

namespace lorvo::parser {

namespace {

struct ClauseKeyword {
  TokenKind::Value token;
  StatementKind kind;
  std::string_view repeated_message;
  std::string_view repeated_note;
};

constexpr ClauseKeyword kClauses[] = {
    {TokenKind::Select, StatementKind::Select, "You already used `SELECT` statement",
     "Can't use more than one `SELECT` statement in the same query"},
    {TokenKind::Where, StatementKind::Where, "You already used `WHERE` statement",
     "Can't use more than one `WHERE` statement in the same query"},
    {TokenKind::Group, StatementKind::GroupBy, "`You already used `GROUP BY` statement",
     "Can't use more than one `GROUP BY` statement in the same query"},
    {TokenKind::Having, StatementKind::Having, "You already used `HAVING` statement",
     "Can't use more than one `HAVING` statement in the same query"},
    {TokenKind::Qualify, StatementKind::Qualify, "You already used `QUALIFY` statement",
     "Can't use more than one `QUALIFY` statement in the same query"},
    {TokenKind::Limit, StatementKind::Limit, "You already used `LIMIT` statement",
     "Can't use more than one `LIMIT` statement in the same query"},
    {TokenKind::Offset, StatementKind::Offset, "You already used `OFFSET` statement",
     "Can't use more than one `OFFSET` statement in the same query"},
    {TokenKind::Order, StatementKind::OrderBy, "You already used `ORDER BY` statement",
     "Can't use more than one `ORDER BY` statement in the same query"},
    {TokenKind::Into, StatementKind::Into, "You already used `INTO` statement",
     "Can't use more than one `INTO` statement in the same query"},
};

const ClauseKeyword* clause_of(TokenKind::Value token) {
  for (const auto& clause : kClauses) {
    if (clause.token == token) return &clause;
  }
  return nullptr;
}

// The clauses that follow the last query of a set operation take the whole result.
bool ends_operand(StatementKind kind) {
  return kind == StatementKind::OrderBy || kind == StatementKind::Limit || kind == StatementKind::Offset ||
         kind == StatementKind::Into;
}

template <typename List>
bool contains_name(const List& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

bool table_has_column(const core::Schema& schema, const std::string& table, const std::string& column) {
  return schema.has_column(table, column);
}

DiagResult<Statement> parse_clause(QueryParseState& state, core::Environment& env, const std::vector<Token>& tokens,
                                   std::size_t& position, const SelectQuery& query) {
  switch (tokens[position].kind.value) {
    case TokenKind::Select:
      return parse_select_statement(state, env, tokens, position);
    case TokenKind::Where:
      return parse_where_statement(state, env, tokens, position);
    case TokenKind::Group:
      if (query.having) {
        return DiagError(Diagnostic::error("`GROUP BY` must come before `HAVING`")
                             .add_help("Move `GROUP BY` before `HAVING`")
                             .with_location(tokens[position].location)
                             .boxed());
      }
      return parse_group_by_statement(state, env, tokens, position);
    case TokenKind::Having:
      return parse_having_statement(state, env, tokens, position, query);
    case TokenKind::Qualify:
      return parse_qualify_statement(state, env, tokens, position);
    case TokenKind::Offset:
      return parse_offset_statement(state, env, tokens, position);
    case TokenKind::Order:
      return parse_order_by(state, env, tokens, position);
    default:
      return parse_into_statement(state, env, tokens, position);
  }
}

// The names a misspelt column may have meant: the columns of the query's tables, then
// those of the queries around it.
std::vector<std::string> column_candidates(const QueryParseState& state, const core::Environment& env) {
  std::vector<std::string> names;
  for (const auto& source : state.from_tables) {
    if (const core::SchemaTable* table = env.schema.find_table(state.table_of(source))) {
      for (const auto& column : table->columns) {
        if (!contains_name(names, column.name)) names.push_back(column.name);
      }
    }
  }
  for (auto& name : outer_column_names(state, env)) {
    if (!contains_name(names, name)) names.push_back(std::move(name));
  }
  return names;
}

// Every referenced column must belong to one of the tables read.
DiagResult<void> check_referenced_columns(const QueryParseState& state, const core::Environment& env) {
  const core::Schema& schema = env.schema;
  for (const auto& [column, location] : state.referenced_columns) {
    if (state.qualified_columns.contains(column)) continue;
    const bool found = std::any_of(state.from_tables.begin(), state.from_tables.end(), [&](const std::string& source) {
      return table_has_column(schema, state.table_of(source), column);
    });
    if (!found) {
      return DiagError(
          unresolved_name_diagnostic(column, column_candidates(state, env), location));
    }
  }
  return {};
}

// Whether a column selected under an alias is also named by its own name elsewhere in
// the SELECT clause: in an expression, an aggregation, a window, a join condition or
// DISTINCT ON, or by a subquery. Every name the clause reads is referenced once, the
// aliased selection itself included, and later clauses read the alias instead.
bool aliased_column_named_again(const QueryParseState& state, const std::string& name) {
  if (!state.alias_names.contains(name)) return false;
  return std::count_if(state.referenced_columns.begin(), state.referenced_columns.end(),
                       [&](const NamedAt& read) { return read.name == name; }) > 1 ||
         contains_name(state.subquery_columns, name);
}

// The columns the engine must fetch although the selection does not show them, by table.
// A column the selection shows under an alias but the SELECT clause also reads by its
// own name is fetched once more, hidden, under that name.
std::unordered_map<std::string, std::vector<std::string>> hidden_selections(const QueryParseState& state,
                                                                            const core::Schema& schema) {
  std::unordered_map<std::string, std::vector<std::string>> hidden;
  for (const auto& table : state.from_tables) hidden.try_emplace(table);
  if (state.from_tables.empty()) return hidden;

  for (const auto& name : state.implicit_columns) {
    // A computed value shown under the name of a column it reads (`max(x) AS x`) does
    // not fetch that column: it is fetched hidden.
    const bool column_under_alias =
        std::any_of(state.alias_names.begin(), state.alias_names.end(),
                    [&](const auto& entry) { return entry.second == name && entry.first != name; }) &&
        std::any_of(state.from_tables.begin(), state.from_tables.end(),
                    [&](const std::string& source) { return table_has_column(schema, state.table_of(source), name); });
    if (contains_name(state.selection_names, name) && !column_under_alias && !aliased_column_named_again(state, name)) {
      continue;
    }
    if (const auto qualified = state.qualified_columns.find(name); qualified != state.qualified_columns.end()) {
      // `c.title` belongs to the table read as `c`.
      const std::string source = name.substr(0, name.size() - qualified->second.size() - 1);
      auto& columns = hidden[source];
      if (!contains_name(columns, name)) columns.push_back(name);
      continue;
    }
    const auto owner = std::find_if(state.from_tables.begin(), state.from_tables.end(), [&](const std::string& source) {
      return table_has_column(schema, state.table_of(source), name);
    });
    if (owner != state.from_tables.end()) {
      auto& columns = hidden[*owner];
      if (!contains_name(columns, name)) columns.push_back(name);
    } else {
      // A computed name (a generated column, an alias) travels with the first table.
      hidden[state.from_tables.front()].push_back(name);
    }
  }
  return hidden;
}

}  // namespace

DiagResult<Query> parse_select_query(core::Environment& env, const std::vector<Token>& tokens, std::size_t& position) {
  SelectContext context;
  return parse_select_query(env, tokens, position, context);
}

DiagResult<Query> parse_select_query(core::Environment& env, const std::vector<Token>& tokens, std::size_t& position,
                                     SelectContext& context) {
  QueryParseState state;
  DefinedTables defined(env.schema, state.defined_tables);
  state.outer = context.outer;
  state.depth = context.depth;
  state.generated_name_counter = context.generated_name_counter;
  state.names_tables = context.names_tables;
  state.with_entries = context.with_entries;
  // Built in place: a query moved into its variant at the end trips a false warning.
  Query result{SelectQuery{}};
  SelectQuery& query = result.as<SelectQuery>();
  if (auto prepared = prepare_sources(state, env, tokens, position); !prepared) {
    return DiagError(std::move(prepared.error()));
  }

  bool selection_has_aggregations = false;
  while (position < tokens.size()) {
    const Token& keyword = tokens[position];
    if (keyword.kind == TokenKind::Window) {
      if (auto defined = parse_window_named_definition(state, env, tokens, position); !defined) {
        return DiagError(std::move(defined.error()));
      }
      continue;
    }

    const ClauseKeyword* clause = clause_of(keyword.kind.value);
    if (clause == nullptr) break;
    if (context.operand && ends_operand(clause->kind)) break;

    if (query.has(clause->kind)) {
      Diagnostic repeated =
          Diagnostic::error(std::string(clause->repeated_message)).add_note(std::string(clause->repeated_note));
      if (keyword.kind == TokenKind::Select)
        repeated.add_help("If you have more than one query, end each one with `;`");
      return DiagError(std::move(repeated).with_location(keyword.location).boxed());
    }

    if (keyword.kind == TokenKind::Limit) {
      if (auto limited = parse_limit_statement(state, env, tokens, position, query); !limited) {
        return DiagError(std::move(limited.error()));
      }
      continue;
    }

    auto statement = parse_clause(state, env, tokens, position, query);
    if (!statement) return DiagError(std::move(statement.error()));
    query.set(std::move(*statement));

    if (keyword.kind == TokenKind::Select) {
      selection_has_aggregations = !state.aggregations.empty();
      state.select_parsed = true;
    }
  }

  if (!state.aggregations.empty()) {
    query.aggregations = AggregationsStatement{std::move(state.aggregations)};
  }
  if (!state.window_calls.empty()) {
    if (auto resolved = resolve_window_definitions(state); !resolved) return DiagError(std::move(resolved.error()));
    query.window_functions = WindowFunctionsStatement{std::move(state.window_calls)};
  }

  if (!state.referenced_columns.empty()) {
    if (auto checked = check_referenced_columns(state, env); !checked)
      return DiagError(std::move(checked.error()));
  }

  query.hidden_selections = hidden_selections(state, env.schema);
  if (query.select) {
    for (Join& join : query.select->joins) {
      for (UsingColumn& column : join.using_columns) {
        if (const auto alias = state.alias_names.find(column.name); alias != state.alias_names.end()) {
          column.shown = alias->second;
        }
      }
    }
  }
  query.alias_table = std::move(state.alias_names);
  // HAVING without GROUP BY makes the whole input one group, as an aggregation in the
  // selection does.
  query.has_aggregation_function = selection_has_aggregations || (query.having && !query.group_by);
  query.derived_tables = std::move(context.with);
  std::move(state.derived_tables.begin(), state.derived_tables.end(), std::back_inserter(query.derived_tables));
  query.qualified_columns = std::move(state.qualified_columns);
  query.selection_order = state.names_tables;
  context.generated_name_counter = state.generated_name_counter;
  context.reach = state.reach;
  return result;
}

}  // namespace lorvo::parser
