// The SELECT clause: DISTINCT [ON], the selection list with aliases or `*`, the FROM
// table and the chain of JOINs. Besides the statement it leaves in the parse state the
// names later clauses and the end-of-query checks rely on, and in the scopes the type of
// every selected name, alias and column of every table read.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "expression_support.h"
#include "lorvo/ast/walk.h"
#include "lorvo/format_message.h"
#include "lorvo/parser/expression.h"
#include "lorvo/parser/function_call.h"
#include "lorvo/parser/name_similarity.h"
#include "lorvo/parser/primary.h"
#include "lorvo/parser/select.h"

namespace lorvo::parser {

namespace {

using ast::ExprPtr;

// A linear search, so it works on any container of strings that has begin and end.
template <typename List>
bool contains_name(const List& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// Used both when the tokens end right after SELECT and when an explicit selection gave no names.
DiagError incomplete_selection(const SourceLocation& location) {
  return DiagError(Diagnostic::error("Incomplete input for select statement")
                       .add_help("Try select one or more values in the `SELECT` statement")
                       .add_note("Select statements requires at least selecting one value")
                       .with_location(location)
                       .boxed());
}

// The schema's tables in the order they were added, so the suggestion for a misspelt
// name is the same from run to run.
std::vector<std::string> table_candidates(const core::Schema& schema) {
  return schema.table_names();
}

// DISTINCT, DISTINCT ON (fields) or nothing; the position is on the token after SELECT.
// A field of DISTINCT ON named with its table, `c.author_name`: the column of the table
// the query reads as `c`, carried under the whole name as such names are elsewhere.
// The position is on the table's name and is left after the column's.
DiagResult<std::string> parse_qualified_distinct_field(QueryParseState& state, const core::Environment& env,
                                                       const std::vector<Token>& tokens, std::size_t& position) {
  // The caller has checked for Symbol, Dot, Symbol at position, position + 1 and position + 2, so
  // these indexes are in range.
  const std::string prefix = tokens[position].kind.display();
  const std::string column = tokens[position + 2].kind.display();
  const SourceLocation whole = detail::span(tokens[position].location, tokens[position + 2].location);
  // The prefix is looked up as the table or alias that FROM or JOIN read.
  const QuerySource* source = state.find_source(prefix);
  if (source == nullptr) {
    return DiagError(Diagnostic::error(format_message("No table of this query is read as `{}`", prefix))
                         .add_help("Name a table of FROM or JOIN, or its alias")
                         .with_location(whole)
                         .boxed());
  }
  if (!env.schema.has_column(source->table, column)) {
    // The alias is named in the message only when it differs from the table name.
    Diagnostic refused = Diagnostic::error(
        source->name == source->table
            ? format_message("Table `{}` has no column `{}`", source->table, column)
            : format_message("Table `{}`, read as `{}`, has no column `{}`", source->table, source->name, column));
    // A suggestion is offered only when the schema finds the table and closest_name returns a
    // column.
    if (const core::SchemaTable* table = env.schema.find_table(source->table)) {
      if (auto similar = closest_name(column, table->column_names())) {
        refused.add_help(format_message("a column with a similar name exists: `{}.{}`", prefix, *similar));
      }
    }
    return DiagError(std::move(refused).with_location(whole).boxed());
  }
  // The position moves past the three tokens only when the field is accepted.
  position += 3;
  std::string name = prefix + "." + column;
  // For example, "c.author_name" maps to "author_name". insert_or_assign lets the same field be
  // named again without error.
  state.qualified_columns.insert_or_assign(name, column);
  // Marks that the query names columns through their table; define_table_columns, parse_join and
  // the SELECT * expansion read this flag.
  state.names_tables = true;
  return name;
}

// Gives one of three results. NoDistinct leaves the position unmoved, DISTINCT alone gives
// DistinctAll, and DISTINCT ON consumes its parenthesised list.
DiagResult<Distinct> parse_distinct(QueryParseState& state, const core::Environment& env,
                                    const std::vector<Token>& tokens, std::size_t& position) {
  if (!detail::token_is(tokens, position, TokenKind::Distinct)) return Distinct(NoDistinct{});
  ++position;
  if (!detail::token_is(tokens, position, TokenKind::On)) return Distinct(DistinctAll{});
  ++position;

  if (!detail::token_is(tokens, position, TokenKind::LeftParen)) {
    return DiagError(Diagnostic::error("Expect `(` after `DISTINCT ON`")
                         .add_help("Try to add `(` after ON and before fields")
                         .with_location(detail::location_at(tokens, position))
                         .boxed());
  }
  ++position;

  DistinctOn distinct_on;
  // Stops at `)` or at the end of the tokens. `DISTINCT ON ()` leaves the loop at once and is
  // refused below for having no fields.
  while (position < tokens.size() && tokens[position].kind != TokenKind::RightParen) {
    const Token& field = tokens[position];
    std::string name;
    if (detail::token_is(tokens, position, TokenKind::Symbol) && detail::token_is(tokens, position + 1, TokenKind::Dot) &&
        detail::token_is(tokens, position + 2, TokenKind::Symbol)) {
      auto qualified = parse_qualified_distinct_field(state, env, tokens, position);
      if (!qualified) return DiagError(std::move(qualified.error()));
      name = std::move(*qualified);
    } else {
      // Any other token is taken by its display text and moves the position by one.
      name = field.kind.display();
      ++position;
    }
    distinct_on.fields.push_back(name);
    // As ORDER BY does, DISTINCT ON reads an alias before a column of the same name: the
    // selection shows its value under that title already.
    if (!state.shadowed_columns.contains(name)) state.implicit_columns.push_back(name);
    // The location recorded is that of the field's first token, the table name for a qualified
    // field.
    state.referenced_columns.push_back({std::move(name), field.location});
    // A field with no comma after it ends the list, and a `)` must then follow.
    if (!detail::token_is(tokens, position, TokenKind::Comma)) break;
    ++position;
  }

  if (!detail::token_is(tokens, position, TokenKind::RightParen)) {
    return detail::error_at("Expect `)` after `DISTINCT ON fields`", detail::location_at(tokens, position));
  }
  ++position;

  if (distinct_on.fields.empty()) {
    return DiagError(Diagnostic::error("DISTINCT ON(...) must be used with one of more column")
                         .add_help("Try to add one or more columns from current table")
                         .with_location(detail::location_at(tokens, position))
                         .boxed());
  }
  // Refuses a comma straight after the closing parenthesis, as in `SELECT DISTINCT ON (a), b`.
  if (detail::token_is(tokens, position, TokenKind::Comma)) {
    return DiagError(Diagnostic::error("No need to add Comma `,` after DISTINCT ON")
                         .add_help("Try to remove `,` after DISTINCT ON fields")
                         .with_location(tokens[position].location)
                         .boxed());
  }
  return Distinct(std::move(distinct_on));
}

// The text of tokens [first, last) as a user would write it, for messages.
std::string tokens_text(const std::vector<Token>& tokens, std::size_t first, std::size_t last) {
  // Puts a space between tokens except before closers and the `(` of a call, and after openers and
  // dots. For example, tokens f ( a , b ) give "f(a, b)".
  std::string text;
  for (std::size_t i = first; i < last; ++i) {
    const TokenKind& kind = tokens[i].kind;
    const bool closing = kind == TokenKind::RightParen || kind == TokenKind::RightBracket ||
                         kind == TokenKind::Comma || kind == TokenKind::Dot;
    const bool call = kind == TokenKind::LeftParen && i > first && tokens[i - 1].kind == TokenKind::Symbol;
    if (i > first && !closing && !call) {
      const TokenKind& previous = tokens[i - 1].kind;
      const bool opening = previous == TokenKind::LeftParen || previous == TokenKind::LeftBracket ||
                           previous == TokenKind::Dot;
      if (!opening) text += ' ';
    }
    if (kind == TokenKind::String) {
      // String tokens are requoted with each inner quote doubled, so it's gives 'it''s'.
      text += '\'';
      for (const char c : kind.text()) {
        if (c == '\'') text += '\'';
        text += c;
      }
      text += '\'';
    } else {
      // Other tokens have their display form written into text.
      kind.display(text);
    }
  }
  return text;
}

// These tokens end the selection list when the alias scan meets them outside any parenthesis or
// bracket.
bool ends_selection(const TokenKind& kind) {
  switch (kind.value) {
    case TokenKind::From:
    case TokenKind::Where:
    case TokenKind::Group:
    case TokenKind::Having:
    case TokenKind::Qualify:
    case TokenKind::Order:
    case TokenKind::Limit:
    case TokenKind::Offset:
    case TokenKind::Into:
    case TokenKind::Window:
    case TokenKind::Semicolon:
    case TokenKind::Union:
    case TokenKind::Intersect:
    case TokenKind::Except:
      return true;
    default:
      return false;
  }
}

// Reads the aliases of the selection ahead of it: a clause may name an alias before the
// item that gives it is parsed, and an alias that takes the name of a column of the
// query's tables decides what the bare name means in each clause. The position is on
// SELECT.
void scan_selection_aliases(QueryParseState& state, const core::Environment& env, const std::vector<Token>& tokens,
                            std::size_t position) {
  // Moves at past SELECT, an optional DISTINCT and an `ON (...)` list. That list is skipped to its
  // first `)` without counting nested parentheses.
  std::size_t at = position + 1;
  if (detail::token_is(tokens, at, TokenKind::Distinct)) ++at;
  if (detail::token_is(tokens, at, TokenKind::On) && detail::token_is(tokens, at + 1, TokenKind::LeftParen)) {
    at += 2;
    while (at < tokens.size() && tokens[at].kind != TokenKind::RightParen) ++at;
    ++at;
  }
  // depth counts open parentheses and brackets, so commas inside calls or array literals do not
  // split items.
  std::size_t depth = 0;
  std::size_t item_start = at;
  auto close_item = [&](std::size_t end) {
    // An item needs at least one expression token, AS and the alias, so end - item_start >= 3. For
    // example, `a + 1 AS b` spans five tokens.
    if (end < item_start + 3 || tokens[end - 2].kind != TokenKind::As) return;
    const Token& alias = tokens[end - 1];
    if (alias.kind != TokenKind::Symbol && alias.kind != TokenKind::String) return;
    const std::string name = alias.kind.display();
    // expression_end is the index of AS, which ends the expression text.
    const std::size_t expression_end = end - 2;
    // `x AS x` only repeats the column's own name.
    const bool same_column = expression_end == item_start + 1 && tokens[item_start].kind == TokenKind::Symbol &&
                             tokens[item_start].kind.display() == name;
    // Every alias is recorded with its expression text, even when it only repeats the column's own
    // name.
    state.selection_aliases.push_back(SelectionAlias{name, tokens_text(tokens, item_start, expression_end)});
    if (same_column || state.shadowed_columns.contains(name)) return;
    // Among state.sources, in order, the first whose table has a column of the alias's name is
    // shadowed. For `price * 2 AS price` read from a source `items`, price maps to "items.price".
    for (const auto& source : state.sources) {
      if (!env.schema.has_column(source.table, name)) continue;
      state.shadowed_columns.emplace(name, source.name + "." + name);
      break;
    }
  };
  for (; at < tokens.size(); ++at) {
    const TokenKind& kind = tokens[at].kind;
    if (kind == TokenKind::LeftParen || kind == TokenKind::LeftBracket) {
      ++depth;
    } else if (kind == TokenKind::RightParen || kind == TokenKind::RightBracket) {
      // A closer with no opener, such as the `)` ending a subquery, ends the scan.
      if (depth == 0) break;
      --depth;
    } else if (depth == 0 && ends_selection(kind)) {
      break;
    } else if (depth == 0 && kind == TokenKind::Comma) {
      close_item(at);
      item_start = at + 1;
    }
  }
  // The last item has no comma after it, so it is closed where the scan stopped.
  close_item(at);
}

// For items parsed one by one, names, locations, titles and exprs grow together, one entry each.
// With `*` they stay empty, and parse_select_statement later adds names alone.
struct Selection {
  bool select_all = false;
  std::vector<std::string> names;
  // Where each selected expression starts, by the index of its name.
  std::vector<SourceLocation> locations;
  std::vector<std::string> titles;
  ast::ExprList exprs;
};

// `AS alias` after a selected expression; answers the title.
DiagResult<std::string> parse_alias(QueryParseState& state, core::Environment& env, const std::vector<Token>& tokens,
                                    std::size_t& position, const std::string& name, const ast::DataType& type) {
  // With no AS, the title is the item's own name.
  if (!detail::token_is(tokens, position, TokenKind::As)) return name;
  ++position;
  if (!detail::token_is(tokens, position, TokenKind::Symbol) &&
      !detail::token_is(tokens, position, TokenKind::String)) {
    return detail::error_at("Expect `Symbol` or `Text` as field alias name", detail::location_at(tokens, position));
  }
  const Token& alias_token = tokens[position];
  std::string alias = alias_token.kind.display();
  ++position;

  // `x AS x` returns before anything is defined, so it is not seen as a duplicate.
  if (alias == name) return alias;
  // Refuses an alias that is already a selected name or a name an earlier item was aliased to.
  if (contains_name(state.selection_names, alias) || state.alias_names.contains(alias)) {
    return DiagError(Diagnostic::error("You already have field with the same name")
                         .add_help("Try to use a new unique name for alias")
                         .with_location(alias_token.location)
                         .boxed());
  }
  // The alias gets the expression's type in scope so later clauses can use it. The name itself is
  // defined by the caller.
  env.define_scope_type(alias, type.clone_box());
  state.selection_names.push_back(alias);
  // Maps the selected name to its alias, which the duplicate check above reads.
  state.alias_names.insert_or_assign(name, alias);
  return alias;
}

DiagResult<Selection> parse_selection_list(QueryParseState& state, core::Environment& env,
                                           const std::vector<Token>& tokens, std::size_t& position) {
  Selection selection;
  // state.clause reads Selection while the items are parsed.
  ScopedValue reading_selection(state.clause, Clause::Selection);
  // Only the star is consumed here; the columns are filled in by parse_select_statement once the
  // tables are known.
  if (detail::token_is(tokens, position, TokenKind::Star)) {
    ++position;
    selection.select_all = true;
    return selection;
  }

  // Ends at FROM, or at the first item with no comma after it.
  while (!detail::token_is(tokens, position, TokenKind::From)) {
    const SourceLocation start = detail::location_at(tokens, position);
    if (detail::token_is(tokens, position, TokenKind::Symbol) && detail::token_is(tokens, position + 1, TokenKind::Dot) &&
        detail::token_is(tokens, position + 2, TokenKind::Star)) {
      // `c.*`: every column of the table read as `c`, under its name.
      const std::string source_name = tokens[position].kind.display();
      const QuerySource* source = state.find_source(source_name);
      if (source == nullptr) {
        return DiagError(Diagnostic::error(format_message("No table of this query is read as `{}`", source_name))
                             .add_help("Name a table of FROM or JOIN, or its alias")
                             .with_location(detail::span(tokens[position].location, tokens[position + 2].location))
                             .boxed());
      }
      state.names_tables = true;
      // Each column becomes a SymbolExpr named "c.column", with its schema type or Any, and is
      // recorded in every list the plain items use.
      for (const auto& column : env.schema.find_table(source->table)->column_names()) {
        std::string name = source_name + "." + column;
        // Refuses the same qualified column twice, as in `c.*, c.*`.
        if (contains_name(selection.names, name)) {
          return detail::error_at("Can't select the same field twice", tokens[position + 2].location);
        }
        const ast::TypePtr* type = env.schema.column_type(source->table, column);
        ast::TypePtr column_type = type ? (*type)->clone_box() : ast::make_any_type();
        state.qualified_columns.insert_or_assign(name, column);
        state.referenced_columns.push_back({name, start});
        env.define_scope_type(name, column_type->clone_box());
        selection.names.push_back(name);
        selection.locations.push_back(start);
        state.selection_names.push_back(name);
        selection.titles.push_back(name);
        selection.exprs.push_back(std::make_unique<ast::SymbolExpr>(name, std::move(column_type), ast::SymbolFlag::None));
      }
      position += 3;
      if (!detail::token_is(tokens, position, TokenKind::Comma)) break;
      ++position;
      continue;
    }
    state.selection_item_depth = state.depth;
    auto parsed = parse_expression(state, env, tokens, position);
    if (!parsed) return DiagError(std::move(parsed.error()));
    ExprPtr expr = std::move(*parsed);
    const ast::TypePtr type = expr->expr_type();

    // Selected by itself, a variable no statement has set yet is refused under its own
    // name rather than the generated one.
    if (const auto* variable = expr->as_if<ast::GlobalVariableExpr>();
        variable != nullptr && type->is(ast::DataTypeKind::Undef)) {
      return DiagError(Diagnostic::error(format_message("Global variable `{}` has no value", variable->name))
                           .add_help(format_message("Give it one first with `SET {} = ...`", variable->name))
                           .with_location(start)
                           .boxed());
    }

    std::string name;
    // A bare symbol keeps its name. Any other expression takes a generated name, so the counter
    // advances once per item that is not a plain symbol.
    if (const auto* symbol = expr->as_if<ast::SymbolExpr>()) {
      name = symbol->value;
    } else {
      name = next_generated_name(state.generated_name_counter);
    }

    // position - 1 is the last token of the expression, where the message points.
    if (contains_name(selection.names, name)) {
      return detail::error_at("Can't select the same field twice", detail::location_at(tokens, position - 1));
    }

    auto title = parse_alias(state, env, tokens, position, name, *type);
    if (!title) return DiagError(std::move(title.error()));

    // Defined under its own name as well as under any alias parse_alias defined, so either
    // resolves in later clauses.
    env.define_scope_type(name, type->clone_box());
    selection.names.push_back(name);
    selection.locations.push_back(start);
    state.selection_names.push_back(std::move(name));
    selection.titles.push_back(std::move(*title));
    selection.exprs.push_back(std::move(expr));

    if (!detail::token_is(tokens, position, TokenKind::Comma)) break;
    ++position;
  }
  return selection;
}

// Makes every column of the table read as `source` known to the rest of the query by
// its type: by its own name unless a table read before has it (that one is meant by
// the bare name), and by its qualified name.
DiagResult<void> define_table_columns(QueryParseState& state, core::Environment& env, const QuerySource& source) {
  // Precondition: the caller has already pushed source.name onto state.from_tables. end() - 1
  // below relies on that to skip the current source.
  for (const auto& column : env.schema.find_table(source.table)->column_names()) {
    const ast::TypePtr* type = env.schema.column_type(source.table, column);
    if (type == nullptr) {
      return DiagError(Diagnostic::error(format_message("Column name {} in table {} has no type registered in the schema",
                                                        column, source.table))
                           .boxed());
    }
    // Asks whether any source read earlier has this column. For example, with tables `a` and `b`
    // both holding id and names_tables set, b's id is defined only as "b.id" and bare id keeps
    // a's.
    const bool read_before = std::any_of(state.from_tables.begin(), state.from_tables.end() - 1,
                                         [&](const std::string& earlier) {
                                           return env.schema.has_column(state.table_of(earlier), column);
                                         });
    // An alias that takes a column's name keeps the bare name: where a clause means the
    // column, it reads it under its qualified name.
    if ((!read_before || !state.names_tables) && !state.shadowed_columns.contains(column)) {
      env.define_scope_type(column, (*type)->clone_box());
    }
    env.define_scope_type(source.name + "." + column, (*type)->clone_box());
  }
  return {};
}

// A table of FROM or JOIN with its alias, or a subquery with its name; the position is
// on the token after FROM or JOIN and is left after the name.
DiagResult<QuerySource> parse_source(QueryParseState& state, core::Environment& env, const std::vector<Token>& tokens,
                                     std::size_t& position, std::string_view after) {
  // derived_spans is keyed by the token position where a subquery starts. The position jumps to
  // its end, and its name serves as both table and name.
  if (const auto derived = state.derived_spans.find(position); derived != state.derived_spans.end()) {
    position = derived->second.end;
    return QuerySource{derived->second.name, derived->second.name};
  }
  if (!detail::token_is(tokens, position, TokenKind::Symbol)) {
    return detail::error_at(format_message("Expect table name after `{}` keyword", after),
                            detail::location_at(tokens, position));
  }
  const Token& table_token = tokens[position];
  // The read name defaults to the table name when no alias follows.
  QuerySource source{table_token.kind.display(), table_token.kind.display()};
  if (!env.schema.has_table(source.table)) {
    return DiagError(unknown_table_diagnostic(env.schema, source.table, table_token.location));
  }
  ++position;
  // After AS a symbol must follow. Without AS, a following symbol is still taken as the alias, as
  // in `FROM users u`; keywords such as WHERE are not symbols and are left.
  if (detail::token_is(tokens, position, TokenKind::As)) {
    if (!detail::token_is(tokens, position + 1, TokenKind::Symbol)) {
      return detail::error_at("Expect a name for the table after `AS`", detail::location_at(tokens, position + 1));
    }
    ++position;
  }
  if (detail::token_is(tokens, position, TokenKind::Symbol)) {
    source.name = tokens[position].kind.display();
    ++position;
  }
  return source;
}

// Checks the bounds first, so it is false at the end of the tokens. These are the tokens a join
// can start with.
bool is_join_keyword(const std::vector<Token>& tokens, std::size_t position) {
  if (position >= tokens.size()) return false;
  switch (tokens[position].kind.value) {
    case TokenKind::Join:
    case TokenKind::Left:
    case TokenKind::Right:
    case TokenKind::Cross:
    case TokenKind::Inner:
    case TokenKind::Full:
      return true;
    default:
      return false;
  }
}

// `USING (a, b, ...)` of a join bringing in `right`; the position is on USING. Each
// column must be one of the joined table's and one of a table joined before it (the
// first that has it); the join's condition is the equality of the two, column after
// column, under their qualified names.
DiagResult<ExprPtr> parse_using(QueryParseState& state, core::Environment& env, const std::vector<Token>& tokens,
                                std::size_t& position, const QuerySource& right, std::vector<UsingColumn>& columns) {
  // Moves past USING.
  ++position;
  if (!detail::token_is(tokens, position, TokenKind::LeftParen)) {
    return detail::error_at("Expect `(` and column names after `USING`", detail::location_at(tokens, position));
  }
  ++position;
  // The sources read before the joined one; the caller has already pushed the joined source last.
  const std::vector<std::string> left_sources(state.from_tables.begin(), state.from_tables.end() - 1);
  ExprPtr predicate;
  while (true) {
    if (!detail::token_is(tokens, position, TokenKind::Symbol)) {
      return detail::error_at("Expect a column name in `USING (...)`", detail::location_at(tokens, position));
    }
    const Token& token = tokens[position];
    const std::string name = token.kind.display();
    ++position;
    // Refuses a column listed twice in one USING list.
    if (std::any_of(columns.begin(), columns.end(), [&](const UsingColumn& c) { return c.name == name; })) {
      return DiagError(Diagnostic::error(format_message("Column `{}` is named twice in `USING`", name))
                           .with_location(token.location)
                           .boxed());
    }
    // The first earlier source that has the column is the one it is joined against.
    const auto left = std::find_if(left_sources.begin(), left_sources.end(), [&](const std::string& source) {
      return env.schema.has_column(state.table_of(source), name);
    });
    const bool in_right = env.schema.has_column(right.table, name);
    if (left == left_sources.end() || !in_right) {
      // When both sides lack the column, the message names the joined table.
      const std::string where = !in_right ? format_message("the joined table `{}`", right.name)
                                          : std::string("any table joined before it");
      Diagnostic refused =
          Diagnostic::error(format_message("Column `{}` of `USING` is not a column of {}", name, where))
              .add_help("Every column of `USING` must be in both sides of the join");
      std::vector<std::string> candidates;
      // Suggestions come from the columns of the side that lacks the name.
      if (!in_right) {
        if (const core::SchemaTable* table = env.schema.find_table(right.table)) candidates = table->column_names();
      } else {
        for (const auto& source : left_sources) {
          if (const core::SchemaTable* table = env.schema.find_table(state.table_of(source))) {
            for (auto& column : table->column_names()) candidates.push_back(std::move(column));
          }
        }
      }
      if (auto similar = closest_name(name, candidates)) {
        refused.add_help(format_message("a column with a similar name exists: `{}`", *similar));
      }
      return DiagError(std::move(refused).with_location(token.location).boxed());
    }
    // A column an earlier USING merged is that merged value on the left, as its bare
    // name reads it.
    const bool merged_before = std::any_of(state.using_columns.begin(), state.using_columns.end(),
                                           [&](const UsingColumn& c) { return c.name == name; });
    // For `FROM a JOIN b USING (id) JOIN c USING (id)`, the second join pairs bare "id", the
    // merged value, with "c.id" instead of "a.id".
    UsingColumn column{name, merged_before ? name : *left + "." + name, right.name + "." + name, {}};
    const ast::TypePtr* left_type = env.schema.column_type(state.table_of(*left), name);
    const ast::TypePtr* right_type = env.schema.column_type(right.table, name);
    // The type check is skipped when either type is missing or Any.
    if (left_type && right_type && !(*left_type)->is(ast::DataTypeKind::Any) &&
        !(*right_type)->is(ast::DataTypeKind::Any) && !(*left_type)->equals(**right_type)) {
      return DiagError(Diagnostic::error(format_message("Column `{}` of `USING` holds {} in `{}` but {} in `{}`", name,
                                                        (*left_type)->literal(), *left, (*right_type)->literal(),
                                                        right.name))
                           .add_help("Join with `ON` and a cast instead")
                           .with_location(token.location)
                           .boxed());
    }
    auto side = [&](const std::string& qualified, const ast::TypePtr* type) {
      // The bare merged name maps to itself, so only qualified names are added to
      // qualified_columns.
      if (qualified != name) state.qualified_columns.insert_or_assign(qualified, name);
      state.referenced_columns.push_back({qualified, token.location});
      if (!contains_name(state.implicit_columns, qualified)) state.implicit_columns.push_back(qualified);
      return std::make_unique<ast::SymbolExpr>(qualified, type ? (*type)->clone_box() : ast::make_any_type(),
                                               ast::SymbolFlag::None);
    };
    ExprPtr equal = std::make_unique<ast::ComparisonExpr>(side(column.left, left_type), side(column.right, right_type),
                                                          ast::ComparisonOperator::Equal);
    // Columns chain with AND from the left, so USING (a, b, c) gives ((a = a) AND (b = b)) AND (c
    // = c), each side qualified.
    predicate = predicate ? std::make_unique<ast::LogicalExpr>(std::move(predicate), std::move(equal),
                                                               ast::LogicalOperator::And)
                          : std::move(equal);
    columns.push_back(std::move(column));
    if (!detail::token_is(tokens, position, TokenKind::Comma)) break;
    ++position;
  }
  if (!detail::token_is(tokens, position, TokenKind::RightParen)) {
    return detail::error_at("Expect `)` after the columns of `USING`", detail::location_at(tokens, position));
  }
  ++position;
  // Set because the predicate names columns through their tables.
  state.names_tables = true;
  return predicate;
}

// The name an operand reads as it stands, through parentheses and casts.
const ast::SymbolExpr* bare_name(const ast::Expr& expr) {
  // For example, `CAST(x AS INT)` inside parentheses reads as x.
  const ast::Expr& e = ast::unwrapped(expr);
  if (const auto* cast = e.as_if<ast::CastExpr>()) return bare_name(*cast->value);
  return e.as_if<ast::SymbolExpr>();
}

const ast::SymbolExpr* same_name(const ast::ExprPtr& left, const ast::ExprPtr& right) {
  const auto* first = left ? bare_name(*left) : nullptr;
  const auto* second = right ? bare_name(*right) : nullptr;
  // Only the names are compared; the tables they come from play no part.
  return first && second && first->value == second->value ? first : nullptr;
}

// The name of a comparison or pattern test of one name with itself, such as `x < x`,
// `x IN (x, 'a')`, `x = ANY([x])` or `x LIKE x`.
const ast::SymbolExpr* tests_name_against_itself(const ast::Expr& expr) {
  using ast::ExprKind;
  switch (expr.kind()) {
    case ExprKind::Comparison: {
      const auto& node = expr.as<ast::ComparisonExpr>();
      return same_name(node.left, node.right);
    }
    case ExprKind::GroupComparison: {
      const auto& node = expr.as<ast::GroupComparisonExpr>();
      // Also matches a name that appears as an element of an array literal on the right.
      if (const auto* found = same_name(node.left, node.right)) return found;
      const auto* array = node.right ? node.right->as_if<ast::ArrayExpr>() : nullptr;
      if (!array) return nullptr;
      for (const auto& value : array->values) {
        if (const auto* found = same_name(node.left, value)) return found;
      }
      return nullptr;
    }
    case ExprKind::Contains: {
      const auto& node = expr.as<ast::ContainsExpr>();
      return same_name(node.left, node.right);
    }
    case ExprKind::ContainedBy: {
      const auto& node = expr.as<ast::ContainedByExpr>();
      return same_name(node.left, node.right);
    }
    case ExprKind::Like: {
      const auto& node = expr.as<ast::LikeExpr>();
      return same_name(node.input, node.pattern);
    }
    case ExprKind::Regex: {
      const auto& node = expr.as<ast::RegexExpr>();
      return same_name(node.input, node.pattern);
    }
    case ExprKind::Glob: {
      const auto& node = expr.as<ast::GlobExpr>();
      return same_name(node.input, node.pattern);
    }
    case ExprKind::In: {
      const auto& node = expr.as<ast::InExpr>();
      // Matches when the argument's name appears among the listed values.
      for (const auto& value : node.values) {
        if (const auto* found = same_name(node.argument, value)) return found;
      }
      return nullptr;
    }
    default:
      return nullptr;
  }
}

// A comparison or pattern test, anywhere in a join condition (under AND, OR, XOR, NOT,
// inside a CASE or a call), of a name with itself where the name is a column of both
// sides of the join. A name has no table part, so both sides read the first table's
// column: the test answers the same for every pair, whatever the other table holds.
const ast::SymbolExpr* self_comparison(const ast::Expr& condition, const core::Schema& schema,
                                       const std::vector<std::string>& left_tables, const std::string& right_table) {
  auto has_column = [&](const std::string& table, const std::string& name) { return schema.has_column(table, name); };
  // Counts only a name that is a column of the joined table and of at least one earlier table, as
  // in `ON id = id` when both have id.
  if (const auto* name = tests_name_against_itself(condition)) {
    const bool shared = has_column(right_table, name->value) &&
                        std::any_of(left_tables.begin(), left_tables.end(),
                                    [&](const std::string& table) { return has_column(table, name->value); });
    if (shared) return name;
  }
  const ast::SymbolExpr* found = nullptr;
  // Searches depth first. Once a match is found, later children are still visited but not
  // searched.
  ast::for_each_child(condition, [&](const ast::Expr& operand) {
    if (!found) found = self_comparison(operand, schema, left_tables, right_table);
  });
  return found;
}

// One JOIN of the chain; the position is on its first keyword.
DiagResult<Join> parse_join(QueryParseState& state, core::Environment& env, const std::vector<Token>& tokens,
                            std::size_t& position, const std::string& from_source, bool is_first,
                            std::vector<std::string>& tables) {
  // A bare JOIN keeps Plain and is not advanced here, since the position already sits on JOIN.
  JoinKind kind = JoinKind::Plain;
  switch (tokens[position].kind.value) {
    case TokenKind::Left:
      kind = JoinKind::Left;
      break;
    case TokenKind::Right:
      kind = JoinKind::Right;
      break;
    case TokenKind::Cross:
      kind = JoinKind::Cross;
      break;
    case TokenKind::Inner:
      kind = JoinKind::Inner;
      break;
    case TokenKind::Full:
      kind = JoinKind::Full;
      break;
    default:
      break;
  }
  if (kind != JoinKind::Plain) {
    ++position;
    if (detail::token_is(tokens, position, TokenKind::Outer)) {
      // OUTER is accepted only after LEFT, RIGHT or FULL.
      if (kind == JoinKind::Cross || kind == JoinKind::Inner) {
        return detail::error_at("`OUTER` keyword used with LEFT, RIGHT or FULL JOIN only", tokens[position].location);
      }
      ++position;
    }
    if (!detail::token_is(tokens, position, TokenKind::Join)) {
      return detail::error_at("Expect `JOIN` keyword after Cross, Left, Right, Full, Inner",
                              detail::location_at(tokens, position));
    }
  }

  // The JOIN token itself, which the missing-condition error points at.
  const SourceLocation join_location = tokens[position].location;
  ++position;
  const std::size_t table_position = position;
  auto source = parse_source(state, env, tokens, position, "JOIN");
  if (!source) return DiagError(std::move(source.error()));
  const std::string& table = source->table;
  const bool aliased = source->name != source->table;
  // A table named twice alike could not tell its two reads apart. Later joins of a
  // table read before without aliases get the same columns on each read.
  const bool repeated = std::find(state.from_tables.begin(), state.from_tables.end(), source->name) !=
                        state.from_tables.end();
  // `FROM t JOIN t` is refused because it is the first join. A later join repeating a name is
  // refused only when aliased or once names_tables is set.
  if (repeated && (is_first || aliased || state.names_tables)) {
    return DiagError(Diagnostic::error(format_message("Two tables of the join are read as `{}`", source->name))
                         .add_help(format_message("Give each its own alias: `FROM {} a JOIN {} b ON ...`", table, table))
                         .with_location(tokens[table_position].location)
                         .boxed());
  }

  // A copy of the tables read before this join, for the self-comparison check.
  const std::vector<std::string> left_tables = tables;
  tables.push_back(table);
  // Pushed before define_table_columns and parse_using, both of which read this source as the last
  // entry.
  state.from_tables.push_back(source->name);
  if (auto defined = define_table_columns(state, env, *source); !defined) {
    return DiagError(std::move(defined.error()));
  }

  ExprPtr predicate;
  std::vector<UsingColumn> using_columns;
  if (detail::token_is(tokens, position, TokenKind::On)) {
    ++position;
    const std::size_t condition_start = position;
    // Held in an optional so the clause can be restored right after the condition is parsed,
    // before any error returns.
    std::optional<ScopedValue<Clause>> reading_condition(std::in_place, state.clause, Clause::JoinCondition);
    auto condition = parse_expression(state, env, tokens, position);
    reading_condition.reset();
    if (!condition) return DiagError(std::move(condition.error()));
    if (const auto* shared = self_comparison(**condition, env.schema, left_tables, table)) {
      const SourceLocation& first = tokens[condition_start].location;
      const SourceLocation& last = tokens[position - 1].location;
      // An operator token has no width; a closing parenthesis at the end still counts.
      const std::uint32_t end = last.end_column == last.start_column ? last.start_column + 1 : last.end_column;
      return DiagError(
          Diagnostic::error(format_message("Column `{}` is in both tables, so this condition compares the first "
                                           "table's `{}` with itself",
                                           shared->value, shared->value))
              .add_help(format_message("Name each side with its table or alias: `{}.{} = {}.{}`", state.from_tables.front(),
                                       shared->value, state.from_tables.back(), shared->value))
              .with_location(SourceLocation{first.first_line, last.last_line, first.start_column, end})
              .boxed());
    }
    predicate = std::move(*condition);
  } else if (detail::token_is(tokens, position, TokenKind::Using)) {
    if (kind == JoinKind::Cross) {
      return detail::error_at("A `CROSS JOIN` pairs every row and takes no `USING`", tokens[position].location);
    }
    auto condition = parse_using(state, env, tokens, position, *source, using_columns);
    if (!condition) return DiagError(std::move(condition.error()));
    predicate = std::move(*condition);
    // Added to the query's merged columns so later joins and SELECT * see them.
    state.using_columns.insert(state.using_columns.end(), using_columns.begin(), using_columns.end());
  } else if (kind == JoinKind::Left || kind == JoinKind::Right || kind == JoinKind::Full) {
    return detail::error_at(
        "You must set predicate condition using `ON` or `USING` Keyword for `LEFT`, `RIGHT` OR `FULL` JOINS",
        join_location);
  }

  // The first join records both the FROM source and the joined one; later joins record only the
  // joined source.
  JoinOperand operand = is_first ? JoinOperand(OuterAndInnerJoinOperand{from_source, source->name})
                                 : JoinOperand(InnerJoinOperand{source->name});
  return Join{std::move(operand), std::move(predicate), kind, std::move(using_columns)};
}

}  // namespace

DiagResult<Statement> parse_select_statement(QueryParseState& state, core::Environment& env,
                                             const std::vector<Token>& tokens, std::size_t& position) {
  const SourceLocation select_location = tokens[position].location;
  // Runs while the position is still on SELECT, before any clause is parsed, so the aliases and
  // shadowed columns are known ahead of use.
  scan_selection_aliases(state, env, tokens, position);
  ++position;
  // Catches `SELECT` with nothing after it.
  if (position >= tokens.size()) return incomplete_selection(select_location);

  auto distinct = parse_distinct(state, env, tokens, position);
  if (!distinct) return DiagError(std::move(distinct.error()));

  auto selection = parse_selection_list(state, env, tokens, position);
  if (!selection) return DiagError(std::move(selection.error()));

  std::vector<std::string> tables;
  std::vector<Join> joins;
  if (detail::token_is(tokens, position, TokenKind::From)) {
    // FROM must be followed by a table symbol or the start of a known subquery.
    if (!detail::token_is(tokens, position + 1, TokenKind::Symbol) && !state.derived_spans.contains(position + 1)) {
      return detail::error_at("Expect `Table` value after `FROM` keyword", detail::location_at(tokens, position + 1));
    }
    ++position;
    auto source = parse_source(state, env, tokens, position, "FROM");
    if (!source) return DiagError(std::move(source.error()));
    tables.push_back(source->table);
    state.from_tables.push_back(source->name);
    if (auto defined = define_table_columns(state, env, *source); !defined) {
      return DiagError(std::move(defined.error()));
    }

    while (is_join_keyword(tokens, position)) {
      // joins.empty() is true only for the first join of the chain.
      auto join = parse_join(state, env, tokens, position, source->name, joins.empty(), tables);
      if (!join) return DiagError(std::move(join.error()));
      joins.push_back(std::move(*join));
    }
  }

  // Without FROM, aggregations and `*` are refused.
  if (tables.empty()) {
    if (!state.aggregations.empty()) {
      return DiagError(Diagnostic::error("Aggregations functions should be used only with tables")
                           .add_note("Try to select from one of the available tables in current schema")
                           .with_location(detail::location_at(tokens, position))
                           .boxed());
    }
    if (selection->select_all) {
      return DiagError(Diagnostic::error("Expect `FROM` and table name after `SELECT *`")
                           .add_help("Select all must be used with valid table name")
                           .with_location(detail::location_at(tokens, position))
                           .boxed());
    }
  }

  // For `FROM a JOIN b USING (id)` with a(id, x) and b(id, y), this gives id, a.x, b.y. The merged
  // sides a.id and b.id are skipped.
  if (selection->select_all && state.names_tables && state.from_tables.size() > 1) {
    // Every column of every table, each under its table's name, as the tables are read;
    // the columns USING merges once each, first, by their own names.
    std::vector<std::string> merged;
    for (const UsingColumn& column : state.using_columns) {
      merged.push_back(column.left);
      merged.push_back(column.right);
      if (contains_name(selection->names, column.name)) continue;
      selection->names.push_back(column.name);
      state.selection_names.push_back(column.name);
    }
    for (const auto& source_name : state.from_tables) {
      const std::string& table = state.table_of(source_name);
      for (const auto& column : env.schema.find_table(table)->column_names()) {
        std::string name = source_name + "." + column;
        if (contains_name(selection->names, name) || contains_name(merged, name)) continue;
        state.qualified_columns.insert_or_assign(name, column);
        selection->names.push_back(name);
        state.selection_names.push_back(std::move(name));
      }
    }
  } else if (selection->select_all) {
    for (const auto& table : tables) {
      for (const auto& column : env.schema.find_table(table)->column_names()) {
        if (contains_name(selection->names, column)) continue;
        selection->names.push_back(column);
        state.selection_names.push_back(column);
      }
    }
  } else if (selection->names.empty()) {
    return incomplete_selection(detail::location_at(tokens, position - 1));
  }

  auto table_selections = build_table_selections(env, state, selection->names, detail::location_at(tokens, position),
                                                 selection->locations);
  if (!table_selections) return DiagError(std::move(table_selections.error()));

  SelectStatement statement;
  statement.table_selections = std::move(*table_selections);
  statement.joins = std::move(joins);
  statement.selected_expr_titles = std::move(selection->titles);
  statement.selected_exprs = std::move(selection->exprs);
  statement.distinct = std::move(*distinct);
  return Statement(std::move(statement));
}

// The suggestion searches the schema's table names in the order they were added, and is offered
// only when closest_name finds one.
DiagnosticPtr unknown_table_diagnostic(const core::Schema& schema, const std::string& table,
                                       const SourceLocation& location) {
  Diagnostic diagnostic = Diagnostic::error(format_message("Cannot find table with name `{}`", table))
                              .add_note("You can use the `SHOW TABLES` query to get list of current tables")
                              .add_note("Check the documentations to see available tables");
  if (auto similar = closest_name(table, table_candidates(schema))) {
    diagnostic.add_help(format_message("a table with a similar name exists: `{}`", *similar));
  }
  return std::move(diagnostic).with_location(location).boxed();
}

}  // namespace lorvo::parser
