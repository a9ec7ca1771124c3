// How a name in an expression is resolved: a column of the query's tables, bare or
// qualified, a column of a query around it, an alias or a computed value of the
// selection, a value the statement defined. Every name of an expression passes here, so
// the rules of which clause sees what, and the columns a name makes the query read, stand
// in one place.
#include "names.h"

#include <algorithm>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "expression_support.h"
#include "lorvo/ast/types.h"
#include "lorvo/format_message.h"
#include "lorvo/parser/name_similarity.h"
#include "lorvo/parser/primary.h"
#include "lorvo/parser/subquery.h"

namespace lorvo::parser {

using ast::ExprPtr;

namespace {

template <typename List>
bool contains_name(const List& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

const ast::TypePtr* find_type(const std::unordered_map<std::string, ast::TypePtr>& map, const std::string& name) {
  const auto found = map.find(name);
  if (found == map.end() || !found->second) return nullptr;
  return &found->second;
}

// Whether a bare name at this point of the query means a column of its tables before an
// alias of the selection: SQL reads aliases only in the clauses computed after the
// selection, and never in the rows a call or a window reads.
bool reads_table_columns(const QueryParseState& state) {
  return !state.select_parsed || state.clause == Clause::Where || state.clause == Clause::GroupBy ||
         state.in_call_arguments || state.in_over_clause;
}

bool is_bare_name(const std::vector<Token>& tokens, std::size_t position) {
  return detail::token_is(tokens, position, TokenKind::Symbol) &&
         !detail::token_is(tokens, position + 1, TokenKind::Dot) &&
         !detail::token_is(tokens, position + 1, TokenKind::LeftParen);
}

// A window is defined over the rows before the selection computes anything, so an
// alias has no value there yet.
DiagResult<void> check_alias_outside_window(const QueryParseState& state, const core::Environment& env,
                                            const std::vector<Token>& tokens, std::size_t position) {
  if (!state.in_over_clause || !is_bare_name(tokens, position)) return {};
  const std::string name = tokens[position].kind.display();
  const auto alias = std::find_if(state.selection_aliases.begin(), state.selection_aliases.end(),
                                  [&](const SelectionAlias& entry) { return entry.name == name; });
  if (alias == state.selection_aliases.end()) return {};
  const bool column = std::any_of(state.sources.begin(), state.sources.end(), [&](const QuerySource& source) {
    return env.schema.has_column(source.table, name);
  });
  if (column) return {};
  return DiagError(Diagnostic::error(format_message("An alias cannot be used inside `OVER`: `{}` is an alias of the "
                                                    "selection",
                                                    name))
                       .add_help(format_message("Write the expression it names instead: `{}`", alias->expression))
                       .add_note("A window reads the rows before the selection computes its values")
                       .with_location(tokens[position].location)
                       .boxed());
}

// A column whose name an alias of the selection takes, where the clause means the
// column: it is read under its qualified name. After the selection, a column the
// selection shows under an alias is read under that alias, as any column is.
std::optional<ExprPtr> read_column_under_alias(QueryParseState& state, const core::Environment& env,
                                               const std::vector<Token>& tokens, std::size_t& position) {
  if (!is_bare_name(tokens, position) || !reads_table_columns(state)) return std::nullopt;
  const std::string column = tokens[position].kind.display();
  const auto shadowed = state.shadowed_columns.find(column);
  if (shadowed == state.shadowed_columns.end()) return std::nullopt;
  const std::string& working = shadowed->second;
  const std::string source = working.substr(0, working.size() - column.size() - 1);
  const ast::TypePtr* type = env.schema.column_type(state.table_of(source), column);
  if (type == nullptr) return std::nullopt;

  state.qualified_columns.insert_or_assign(working, column);
  std::string name = working;
  if (!state.select_parsed) {
    state.referenced_columns.push_back({working, tokens[position].location});
    state.implicit_columns.push_back(working);
  } else {
    if (const auto alias = state.alias_names.find(working); alias != state.alias_names.end()) name = alias->second;
    if (std::find(state.selection_names.begin(), state.selection_names.end(), name) == state.selection_names.end()) {
      state.implicit_columns.push_back(name);
    }
  }
  ++position;
  return std::make_unique<ast::SymbolExpr>(std::move(name), (*type)->clone_box(), ast::SymbolFlag::None);
}

// The type of a bare column name: that of the first table of the query that has it,
// or, before any is known, the one every fixed table gives it.
const ast::TypePtr* bare_column_type(const QueryParseState& state, const core::Environment& env,
                                     const std::string& name) {
  for (const auto& source : state.sources) {
    if (const ast::TypePtr* type = env.schema.column_type(source.table, name)) return type;
  }
  return env.schema.fixed_column_type(name);
}


// The names a bare name may have meant: the columns of the query's tables and the names
// the statement defined.
std::vector<std::string> name_candidates(const QueryParseState& state, const core::Environment& env) {
  std::vector<std::string> names;
  for (const auto& source : state.sources) {
    const core::SchemaTable* table = env.schema.find_table(source.table);
    if (table == nullptr) continue;
    for (const auto& column : table->columns) {
      if (!contains_name(names, column.name)) names.push_back(column.name);
    }
  }
  for (const auto& name : state.selection_names) {
    if (!contains_name(names, name)) names.push_back(name);
  }
  return names;
}

DiagnosticPtr unknown_qualified_column(const core::Environment& env, const QuerySource& source,
                                       const std::string& column, const SourceLocation& location) {
  Diagnostic refused =
      Diagnostic::error(source.name == source.table
                            ? format_message("Table `{}` has no column `{}`", source.table, column)
                            : format_message("Table `{}`, read as `{}`, has no column `{}`", source.table,
                                             source.name, column));
  if (const core::SchemaTable* table = env.schema.find_table(source.table)) {
    if (auto similar = closest_name(column, table->column_names())) {
      refused.add_help(format_message("a column with a similar name exists: `{}.{}`", source.name, *similar));
    }
  }
  return std::move(refused).with_location(location).boxed();
}

DiagnosticPtr unresolved_name(const QueryParseState& state, const core::Environment& env, const std::string& name,
                              const SourceLocation& location) {
  std::vector<std::string> candidates = name_candidates(state, env);
  for (auto& outer : outer_column_names(state, env)) {
    if (!contains_name(candidates, outer)) candidates.push_back(std::move(outer));
  }
  return unresolved_name_diagnostic(name, candidates, location);
}

// Whether a bare name is one of the query's own: a column of its tables, or a name the
// statement defined (an alias, a computed column).
bool own_name(const QueryParseState& state, const core::Environment& env, const std::string& name) {
  for (const auto& source : state.sources) {
    if (env.schema.has_column(source.table, name)) return true;
  }
  return find_type(env.scopes, name) != nullptr || state.alias_names.contains(name) ||
         state.aggregations.contains(name) || state.window_calls.contains(name);
}

// A subquery reading a column of a query around it: the nearest query with that column,
// or with a table read by the name before the dot. Null for any other name.
DiagResult<ast::ExprPtr> outer_reference(const QueryParseState& state, const core::Environment& env,
                                         const std::vector<Token>& tokens, std::size_t& position) {
  if (state.outer == nullptr) return nullptr;
  const std::string first = tokens[position].kind.display();
  std::optional<OuterMatch> match;
  std::size_t length = 1;
  SourceLocation location = tokens[position].location;
  if (detail::token_is(tokens, position + 1, TokenKind::Dot) && detail::token_is(tokens, position + 2, TokenKind::Symbol)) {
    if (state.find_source(first) != nullptr) return nullptr;
    const ast::TypePtr* known = find_type(env.scopes, first);
    if ((known != nullptr && !(*known)->is(ast::DataTypeKind::Undef)) || own_name(state, env, first)) return nullptr;
    const std::string column = tokens[position + 2].kind.display();
    match = find_outer_column(state, env, &first, column);
    length = 3;
    const SourceLocation& last = tokens[position + 2].location;
    location = SourceLocation{location.first_line, last.last_line, location.start_column, last.end_column};
    if (match && match->type == nullptr) {
      return DiagError(unknown_qualified_column(env, *match->source, column, location));
    }
  } else {
    if (own_name(state, env, first)) return nullptr;
    match = find_outer_column(state, env, nullptr, first);
  }
  if (!match) return nullptr;
  position += length;
  auto symbol = std::make_unique<ast::SymbolExpr>(outer_column_name(match->column.title, match->column.depth),
                                                  (*match->type)->clone_box(), ast::SymbolFlag::None);
  // In parentheses, a selected outer column is a value the subquery computes, not a
  // column of its own tables.
  return std::make_unique<ast::ColumnExpr>(std::move(symbol));
}

// `c.title`: the column `title` of the table the query reads as `c`, carried under the
// whole name. Answers null when the name before the dot is not a table of this query
// and names a value, whose member the dot then reads.
DiagResult<const ast::TypePtr*> qualified_column(QueryParseState& state, const core::Environment& env,
                                                 const std::vector<Token>& tokens, std::size_t position) {
  if (!detail::token_is(tokens, position + 1, TokenKind::Dot) || !detail::token_is(tokens, position + 2, TokenKind::Symbol)) return nullptr;
  const std::string prefix = tokens[position].kind.display();
  const std::string column = tokens[position + 2].kind.display();
  const SourceLocation& first = tokens[position].location;
  const SourceLocation& last = tokens[position + 2].location;
  const SourceLocation whole{first.first_line, last.last_line, first.start_column, last.end_column};
  const QuerySource* source = state.find_source(prefix);
  if (source == nullptr) {
    const ast::TypePtr* known = find_type(env.scopes, prefix);
    if ((known != nullptr && !(*known)->is(ast::DataTypeKind::Undef)) || bare_column_type(state, env, prefix)) {
      return nullptr;
    }
    Diagnostic refused = Diagnostic::error(format_message("No table of this query is read as `{}`", prefix));
    std::vector<std::string> names;
    for (const auto& candidate : state.sources) names.push_back(candidate.name);
    if (auto similar = closest_name(prefix, names)) {
      refused.add_help(format_message("a table of the query is read as `{}`", *similar));
    } else {
      refused.add_help("Name a table of FROM or JOIN, or its alias");
    }
    return DiagError(std::move(refused).with_location(whole).boxed());
  }
  const ast::TypePtr* type = env.schema.column_type(source->table, column);
  if (type == nullptr) return DiagError(unknown_qualified_column(env, *source, column, whole));
  std::string name = prefix + "." + column;
  state.qualified_columns.insert_or_assign(name, column);
  state.names_tables = true;
  return type;
}

DiagResult<ast::ExprPtr> parse_exists(QueryParseState& state, core::Environment& env,
                                      const std::vector<Token>& tokens, std::size_t& position) {
  ++position;
  auto subquery = parse_subquery(state, env, tokens, position);
  if (!subquery) return DiagError(std::move(subquery.error()));
  return std::make_unique<ast::SubqueryExpr>(std::move(subquery->body), ast::SubqueryForm::Exists, nullptr, false,
                                             ast::make_boolean_type());
}

}  // namespace

DiagResult<ast::ExprPtr> parse_name(QueryParseState& state, core::Environment& env, const std::vector<Token>& tokens,
                                    std::size_t& position) {
  const Token& token = tokens[position];
  if (starts_exists(tokens, position)) return parse_exists(state, env, tokens, position);
  if (auto checked = check_alias_outside_window(state, env, tokens, position); !checked) {
    return DiagError(std::move(checked.error()));
  }
  if (auto column = read_column_under_alias(state, env, tokens, position)) return std::move(*column);
  if (auto outer = outer_reference(state, env, tokens, position); !outer || *outer) return outer;
  auto qualified = qualified_column(state, env, tokens, position);
  if (!qualified) return DiagError(std::move(qualified.error()));
  const ast::TypePtr* qualified_type = *qualified;
  std::string name = token.kind.display();
  if (qualified_type != nullptr) {
    name += '.';
    name += tokens[position + 2].kind.display();
  }
  const bool is_schema_column = qualified_type != nullptr || bare_column_type(state, env, name) != nullptr;

  if (!state.select_parsed) {
    state.referenced_columns.push_back({name, token.location});
  }

  // Columns named inside a window, and inside a computed selection or a join condition,
  // must be fetched even when the selection does not list them by themselves.
  if ((state.in_over_clause || !state.select_parsed) && is_schema_column &&
      !contains_name(state.implicit_columns, name)) {
    state.implicit_columns.push_back(name);
  }

  if (state.select_parsed) {
    if (const auto alias = state.alias_names.find(name); alias != state.alias_names.end()) name = alias->second;
    if (find_type(env.scopes, name) == nullptr) return DiagError(unresolved_name(state, env, name, token.location));
    if (!contains_name(state.selection_names, name)) state.implicit_columns.push_back(name);
  } else if (state.clause == Clause::JoinCondition) {
    // The tables joined so far have defined their columns; anything else would only
    // surface as an operator refusing an undefined type.
    const ast::TypePtr* known = find_type(env.scopes, name);
    if (known == nullptr || (*known)->is(ast::DataTypeKind::Undef)) {
      return DiagError(unresolved_name(state, env, name, token.location));
    }
  }

  // Generated columns are keyed by their own name; an alias leads back to it.
  std::string generated_name = name;
  for (const auto& [selected, alias] : state.alias_names) {
    if (alias == name) {
      generated_name = selected;
      break;
    }
  }
  if (state.aggregations.contains(generated_name) && !aggregation_value_may_stand(state.clause)) {
    return detail::error_at("Can't use the value of aggregation function outside selection or order by", token.location);
  }
  if (state.window_calls.contains(generated_name) && !window_value_may_stand(state.clause)) {
    return detail::error_at("Can't use the value of window function outside selection or order by", token.location);
  }

  position += qualified_type != nullptr ? 3 : 1;
  ast::TypePtr type;
  if (const auto* scoped = find_type(env.scopes, name)) {
    type = (*scoped)->clone_box();
  } else if (qualified_type != nullptr) {
    type = (*qualified_type)->clone_box();
  } else if (const auto* global = find_type(env.globals_types, name)) {
    type = (*global)->clone_box();
  } else if (const auto* column = bare_column_type(state, env, name)) {
    type = (*column)->clone_box();
  } else {
    type = ast::make_undef_type();
  }
  return std::make_unique<ast::SymbolExpr>(std::move(name), std::move(type), ast::SymbolFlag::None);
}

}  // namespace lorvo::parser
