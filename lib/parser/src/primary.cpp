// The primary rung of the expression grammar: one self-contained expression starting at
// the current token, plus the member access that may follow it. Column references are
// recorded in the parse state here, since this is the only place every name passes.
#include <algorithm>
#include <cctype>
#include <string_view>
#include <vector>
#include <limits>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>

#include "lorvo/ast/expr.h"
#include "lorvo/ast/types.h"
#include "lorvo/format_message.h"
#include "lorvo/parser/expression.h"
#include "lorvo/parser/primary.h"
#include "lorvo/parser/name_similarity.h"
#include "lorvo/parser/subquery.h"
#include "expression_support.h"

namespace lorvo::parser {

namespace {

// Where a diagnostic about a missing token points: the token at the position, or the last
// token once the input has run out.
const SourceLocation& location_at(const std::vector<Token>& tokens, std::size_t position) {
  return position < tokens.size() ? tokens[position].location : tokens.back().location;
}

bool is_at(const std::vector<Token>& tokens, std::size_t position, TokenKind::Value kind) {
  return position < tokens.size() && tokens[position].kind == kind;
}

DiagError error_at(std::string message, const SourceLocation& location) {
  return DiagError(Diagnostic::error(std::move(message)).with_location(location).boxed());
}

DiagError error_with_help(std::string message, std::string help, const SourceLocation& location) {
  return DiagError(Diagnostic::error(std::move(message)).add_help(std::move(help)).with_location(location).boxed());
}

template <typename List>
bool contains_name(const List& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

const ast::TypePtr* find_type(const std::unordered_map<std::string, ast::TypePtr>& map, const std::string& name) {
  const auto found = map.find(name);
  if (found == map.end() || !found->second) return nullptr;
  return &found->second;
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
  if (is_at(tokens, position + 1, TokenKind::Dot) && is_at(tokens, position + 2, TokenKind::Symbol)) {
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
  if (!is_at(tokens, position + 1, TokenKind::Dot) || !is_at(tokens, position + 2, TokenKind::Symbol)) return nullptr;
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

DiagResult<ast::ExprPtr> parse_symbol(QueryParseState& state, core::Environment& env,
                                      const std::vector<Token>& tokens, std::size_t& position) {
  const Token& token = tokens[position];
  if (starts_exists(tokens, position)) return parse_exists(state, env, tokens, position);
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
    state.referenced_columns.push_back(name);
    state.referenced_column_locations.push_back(token.location);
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
    return error_at("Can't use the value of aggregation function outside selection or order by", token.location);
  }
  if (state.window_calls.contains(generated_name) && !window_value_may_stand(state.clause)) {
    return error_at("Can't use the value of window function outside selection or order by", token.location);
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

DiagResult<ast::ExprPtr> parse_scalar_subquery(QueryParseState& state, core::Environment& env,
                                               const std::vector<Token>& tokens, std::size_t& position) {
  auto subquery = parse_subquery(state, env, tokens, position);
  if (!subquery) return DiagError(std::move(subquery.error()));
  auto column = single_column(*subquery, "used as a value");
  if (!column) return DiagError(std::move(column.error()));
  ast::TypePtr type = (*column)->type ? (*column)->type->clone_box() : ast::make_any_type();
  return std::make_unique<ast::SubqueryExpr>(std::move(subquery->body), ast::SubqueryForm::Scalar, nullptr, false,
                                             std::move(type));
}

DiagResult<ast::ExprPtr> parse_global_variable(core::Environment& env, const std::vector<Token>& tokens,
                                               std::size_t& position) {
  std::string name = tokens[position].kind.display();
  ++position;
  // A variable that nothing has assigned yet is not an error before it runs.
  const auto* known = find_type(env.globals_types, name);
  ast::TypePtr type = known ? (*known)->clone_box() : ast::make_undef_type();
  std::optional<std::string> known_text;
  if (const auto text = env.globals_texts.find(name); text != env.globals_texts.end()) known_text = text->second;
  return std::make_unique<ast::GlobalVariableExpr>(std::move(name), std::move(type), std::move(known_text));
}

DiagResult<ast::ExprPtr> parse_cast_expression(QueryParseState& state, core::Environment& env,
                                               const std::vector<Token>& tokens, std::size_t& position) {
  const SourceLocation cast_location = tokens[position].location;
  ++position;
  if (!is_at(tokens, position, TokenKind::LeftParen)) {
    return error_at("Expect '(' after 'CAST' Keyword", location_at(tokens, position));
  }
  ++position;
  auto value = parse_expression(state, env, tokens, position);
  if (!value) return value;
  if (!is_at(tokens, position, TokenKind::As)) {
    return error_at("Expect 'AS' keyword after 'CAST' expression value", location_at(tokens, position));
  }
  ++position;
  auto target = parse_type(env, tokens, position);
  if (!target) return std::unexpected(std::move(target.error()));
  if (!is_at(tokens, position, TokenKind::RightParen)) {
    return error_at("Expect ')' at the end of 'CAST' expression", location_at(tokens, position));
  }
  ++position;
  return check_cast(std::move(*value), std::move(*target), cast_location);
}

DiagResult<ast::ExprPtr> parse_case_expression(QueryParseState& state, core::Environment& env,
                                               const std::vector<Token>& tokens, std::size_t& position) {
  const SourceLocation case_location = tokens[position].location;
  ++position;

  ast::ExprList conditions;
  ast::ExprList values;
  ast::ExprPtr default_value;
  bool has_else = false;

  while (true) {
    if (position >= tokens.size()) {
      if (conditions.empty() && !has_else) {
        return error_at("Case expression must has at least else branch", tokens.back().location);
      }
      return error_at("Expect `END` after case branches", tokens.back().location);
    }
    const Token& token = tokens[position];

    if (token.kind == TokenKind::Else) {
      if (has_else) {
        return DiagError(Diagnostic::error("This `CASE` expression already has else branch")
                             .add_note("`CASE` expression can has only one `ELSE` branch")
                             .with_location(token.location)
                             .boxed());
      }
      ++position;
      auto value = parse_expression(state, env, tokens, position);
      if (!value) return value;
      default_value = std::move(*value);
      has_else = true;
      continue;
    }

    if (token.kind == TokenKind::End) {
      if (conditions.empty() && !has_else) {
        return error_at("Case expression must has at least else branch", token.location);
      }
      ++position;
      break;
    }

    if (token.kind == TokenKind::When) {
      ++position;
      auto condition = parse_expression(state, env, tokens, position);
      if (!condition) return condition;
      if (!(*condition)->expr_type()->is(ast::DataTypeKind::Boolean)) {
        return error_at("Case condition must be a boolean type", location_at(tokens, position));
      }
      conditions.push_back(std::move(*condition));
      if (!is_at(tokens, position, TokenKind::Then)) {
        return error_at("Expect `THEN` after case condition", location_at(tokens, position));
      }
      ++position;
      auto value = parse_expression(state, env, tokens, position);
      if (!value) return value;
      values.push_back(std::move(*value));
      continue;
    }

    return error_at("Expect `when` before case condition", token.location);
  }

  // The THEN values set the type: their one type, Nulls left out, Ints beside Floats
  // read as Floats and texts beside a date read as dates. When they are all Null, the
  // ELSE value's type, as for a CASE of only ELSE. A CASE without ELSE answers Null
  // where no branch is taken. The ELSE value is read as a date beside dates and widens
  // Ints to Floats as a THEN value does, but otherwise keeps its own type.
  std::vector<ast::ExprPtr*> branches;
  for (auto& value : values) branches.push_back(&value);
  ast::TypePtr values_type = detail::unify_types(branches);
  if (!values_type) {
    ast::TypePtr seen;
    std::size_t branch = 0;
    for (std::size_t i = 0; i < values.size() && branch == 0; ++i) {
      ast::TypePtr type = values[i]->expr_type();
      if (type->is(ast::DataTypeKind::Null)) continue;
      if (!seen) {
        seen = std::move(type);
      } else if (!seen->equals(*type) && !detail::is_int_beside_float(*seen, *type)) {
        branch = i + 1;
      }
    }
    return DiagError(
        Diagnostic::error(format_message("Case value in branch {} has different type than the last branch", branch))
            .add_note("All values in `CASE` expression must has the same Type")
            .with_location(case_location)
            .boxed());
  }
  // An Int beside a Float is read as a Float on whichever side of ELSE it stands, so that
  // every value the CASE answers is of the type it reports.
  if (default_value && detail::is_int_beside_float(*values_type, *default_value->expr_type())) {
    branches.push_back(&default_value);
    values_type = detail::unify_types(branches);
  }
  if (default_value) {
    if (values_type->is(ast::DataTypeKind::Null)) {
      values_type = default_value->expr_type();
    } else if (detail::is_date_kind(*values_type) && default_value->expr_type()->is(ast::DataTypeKind::Text) &&
               values_type->has_implicit_cast_from(*default_value)) {
      default_value = detail::make_cast(std::move(default_value), values_type->clone_box());
    }
  }
  return std::make_unique<ast::CaseExpr>(std::move(conditions), std::move(values), std::move(default_value),
                                         std::move(values_type));
}

DiagResult<ast::ExprPtr> parse_benchmark_expression(QueryParseState& state, core::Environment& env,
                                                    const std::vector<Token>& tokens, std::size_t& position) {
  ++position;
  if (!is_at(tokens, position, TokenKind::LeftParen)) {
    return error_with_help("Expect `(` after `Benchmark` keyword", "Try to add '(' right after `Benchmark` keyword",
                           location_at(tokens, position));
  }
  ++position;
  auto count = parse_expression(state, env, tokens, position);
  if (!count) return count;
  if (!(*count)->expr_type()->is(ast::DataTypeKind::Int)) {
    return error_with_help("Benchmark expect first argument to be integer",
                           "Try to integer value as first argument, eg: `Benchmark(10, 1 + 1)`",
                           location_at(tokens, position));
  }
  if (!is_at(tokens, position, TokenKind::Comma)) {
    return error_with_help("Expect `,` after Benchmark first argument value",
                           "Make sure you passed two arguments to the Benchmark function", location_at(tokens, position));
  }
  ++position;
  auto expression = parse_expression(state, env, tokens, position);
  if (!expression) return expression;
  if (!is_at(tokens, position, TokenKind::RightParen)) {
    return error_with_help("Expect `)` after `Benchmark` arguments", "Try to add ')` after `Benchmark` arguments",
                           location_at(tokens, position));
  }
  ++position;
  return std::make_unique<ast::BenchmarkCallExpr>(std::move(*expression), std::move(*count));
}

// No kind of this language carries named members, so an access is refused once the
// parenthesised operand is seen; the checks still tell the user which part was wrong.
DiagResult<ast::ExprPtr> parse_member_access(ast::ExprPtr expr, const std::vector<Token>& tokens,
                                             std::size_t& position) {
  const Token& dot = tokens[position];
  if (!expr->is(ast::ExprKind::Column)) {
    return DiagError(Diagnostic::error("Dot token expect composite value between `(` and `)`")
                         .add_note("The syntax for accessing composite element is (composite).member")
                         .with_location(dot.location)
                         .boxed());
  }
  ++position;
  return error_at(format_message("Member access expect Composite type between `(` and `)` but got {}",
                                 expr->expr_type()->literal()),
                  dot.location);
}

[[gnu::noinline]] ast::ExprPtr make_row(ast::ExprList values) {
  ast::TypeList members;
  members.reserve(values.size());
  for (const auto& value : values) members.push_back(value->expr_type());
  return std::make_unique<ast::RowExpr>(std::move(values), ast::RowType(std::move(members)));
}

// Literals are built apart from the dispatch so that the dispatch frame, which every
// level of nesting passes through, stays small.
[[gnu::noinline]] ast::ExprPtr make_literal(const Token& token) {
  switch (token.kind.value) {
    case TokenKind::String:
      return std::make_unique<ast::StringExpr>(token.kind.text());
    case TokenKind::Integer:
      return std::make_unique<ast::NumberExpr>(ast::Number::make_int(token.kind.integer_value()));
    case TokenKind::Float:
      return std::make_unique<ast::NumberExpr>(ast::Number::make_float(token.kind.float_value()));
    case TokenKind::True:
    case TokenKind::False:
      return std::make_unique<ast::BooleanExpr>(token.kind == TokenKind::True);
    case TokenKind::Null:
      return std::make_unique<ast::NullExpr>();
    case TokenKind::Infinity:
      return std::make_unique<ast::NumberExpr>(ast::Number::make_float(std::numeric_limits<double>::infinity()));
    case TokenKind::NaN:
      return std::make_unique<ast::NumberExpr>(ast::Number::make_float(std::numeric_limits<double>::quiet_NaN()));
    default:
      return nullptr;
  }
}

DiagResult<ast::ExprPtr> parse_primary_form(QueryParseState& state, core::Environment& env,
                                            const std::vector<Token>& tokens, std::size_t& position) {
  if (ast::ExprPtr literal = make_literal(tokens[position])) {
    ++position;
    return literal;
  }
  switch (tokens[position].kind.value) {
    case TokenKind::Symbol:
      return parse_symbol(state, env, tokens, position);
    case TokenKind::GlobalVariable:
      return parse_global_variable(env, tokens, position);
    case TokenKind::Cast:
      return parse_cast_expression(state, env, tokens, position);
    case TokenKind::Interval:
      return parse_interval_expression(state, env, tokens, position);
    case TokenKind::Case:
      return parse_case_expression(state, env, tokens, position);
    case TokenKind::Array:
    case TokenKind::LeftBracket:
      return parse_array_literal(state, env, tokens, position);
    case TokenKind::LeftParen:
      if (starts_subquery(tokens, position)) return parse_scalar_subquery(state, env, tokens, position);
      return parse_column_or_row_expression(state, env, tokens, position, false);
    case TokenKind::Row:
      return parse_column_or_row_expression(state, env, tokens, position, true);
    case TokenKind::Benchmark:
      return parse_benchmark_expression(state, env, tokens, position);
    default:
      return DiagError(unexpected_token_diagnostic(tokens, position));
  }
}

}  // namespace

DiagResult<ast::ExprPtr> parse_primary_expression(QueryParseState& state, core::Environment& env,
                                                  const std::vector<Token>& tokens, std::size_t& position) {
  if (position >= tokens.size()) return DiagError(unexpected_token_diagnostic(tokens, position));
  const std::size_t first = position;
  auto expr = parse_primary_form(state, env, tokens, position);
  if (!expr) return expr;
  detail::place(**expr, tokens, first, position);
  if (is_at(tokens, position, TokenKind::Dot)) {
    expr = parse_member_access(std::move(*expr), tokens, position);
    if (expr) detail::place(**expr, tokens, first, position);
  }
  return expr;
}

DiagnosticPtr unresolved_name_diagnostic(const std::string& name, const std::vector<std::string>& candidates,
                                         const SourceLocation& location) {
  Diagnostic diagnostic = Diagnostic::error(format_message("Unknown column `{}`", name));
  if (auto similar = closest_name(name, candidates)) {
    diagnostic.add_help(format_message("a column with a similar name exists: `{}`", *similar));
  }
  return std::move(diagnostic)
      .add_help("`DESCRIBE <table>` lists a table's columns; docs/tables.md describes every table")
      .with_location(location)
      .boxed();
}

std::unique_ptr<Diagnostic> unexpected_token_diagnostic(const std::vector<Token>& tokens, std::size_t position) {
  constexpr std::string_view kGeneric = "Can't complete parsing this expression";
  if (tokens.empty()) return Diagnostic::error(std::string(kGeneric)).boxed();
  if (position >= tokens.size() || position == 0) {
    return Diagnostic::error(std::string(kGeneric)).with_location(location_at(tokens, position)).boxed();
  }

  const Token& current = tokens[position];
  if (current.kind == TokenKind::Asc || current.kind == TokenKind::Desc) {
    return Diagnostic::error("`ASC` and `DESC` must be used in `ORDER BY` statement")
        .with_location(current.location)
        .boxed();
  }

  struct SplitOperator {
    TokenKind::Value previous;
    TokenKind::Value current;
    std::string_view message;
    std::string_view help;
  };
  static constexpr SplitOperator kSplitOperators[] = {
      {TokenKind::Greater, TokenKind::Greater, "Unexpected `> >`, do you mean `>>`?",
       "Try to remove space between `> >`"},
      {TokenKind::Greater, TokenKind::Equal, "Unexpected `> =`, do you mean `>=`?",
       "Try to remove space between `> =`"},
      {TokenKind::Less, TokenKind::Less, "Unexpected `< <`, do you mean `<<`?", "Try to remove space between `< <`"},
      {TokenKind::Less, TokenKind::Equal, "Unexpected `< =`, do you mean `<=`?", "Try to remove space between `< =`"},
      {TokenKind::Less, TokenKind::Greater, "Unexpected `< >`, do you mean `<>`?",
       "Try to remove space between `< >`"},
      {TokenKind::LessEqual, TokenKind::Greater, "Unexpected `<= >`, do you mean `<=>`?",
       "Try to remove space between `<= >`"},
      {TokenKind::Equal, TokenKind::Equal, "Unexpected `==`, Just use `=` to check equality",
       "Try to remove the extra `=`"},
  };
  const Token& previous = tokens[position - 1];
  for (const auto& split : kSplitOperators) {
    if (previous.kind == split.previous && current.kind == split.current) {
      return Diagnostic::error(std::string(split.message))
          .add_help(std::string(split.help))
          .with_location(current.location)
          .boxed();
    }
  }
  return Diagnostic::error(std::string(kGeneric)).with_location(current.location).boxed();
}

DiagResult<ast::ExprPtr> parse_array_literal(QueryParseState& state, core::Environment& env,
                                             const std::vector<Token>& tokens, std::size_t& position) {
  if (is_at(tokens, position, TokenKind::Array)) {
    ++position;
    if (!is_at(tokens, position, TokenKind::LeftBracket)) {
      return error_with_help("Expect `[` after `ARRAY` keyword", "Try to add '[' after `ARRAY` keyword",
                             location_at(tokens, position));
    }
  }
  ++position;

  ast::TypePtr element_type = ast::make_any_type();
  ast::ExprList values;
  while (position < tokens.size() && tokens[position].kind != TokenKind::RightBracket) {
    auto element = parse_expression(state, env, tokens, position);
    if (!element) return element;
    ast::TypePtr type = (*element)->expr_type();
    if (!type->equals(*element_type)) {
      return error_at("Expect Array values to have same types", location_at(tokens, position));
    }
    element_type = std::move(type);
    values.push_back(std::move(*element));
    if (!is_at(tokens, position, TokenKind::Comma)) break;
    ++position;
  }

  if (!is_at(tokens, position, TokenKind::RightBracket)) {
    return error_with_help("Expect `]` at the end of array values", "Try to add ']' at the end of array values",
                           location_at(tokens, position));
  }
  ++position;
  return std::make_unique<ast::ArrayExpr>(std::move(values), std::move(element_type));
}

DiagResult<ast::ExprPtr> parse_column_or_row_expression(QueryParseState& state, core::Environment& env,
                                                        const std::vector<Token>& tokens, std::size_t& position,
                                                        bool is_row_keyword) {
  if (is_row_keyword) ++position;
  auto values = parse_value_list(state, env, tokens, position, "Column or Row");
  if (!values) return std::unexpected(std::move(values.error()));

  if (values->empty()) return error_at("Column or Row expression can't be empty", location_at(tokens, position));

  if (is_row_keyword || values->size() >= 2) return make_row(std::move(*values));
  return std::make_unique<ast::ColumnExpr>(std::move(values->front()));
}

}  // namespace lorvo::parser
