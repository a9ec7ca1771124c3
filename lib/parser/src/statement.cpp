// The statement level: SELECT (alone or combined by set operations, or EXPLAIN SELECT),
// DO, SET, DESCRIBE and SHOW TABLES, separated by single semicolons. The whole text is
// parsed before anything runs, so a fault in a later statement keeps the earlier ones
// from running too.
#include "lorvo/parser/statement.h"

#include <string>
#include <utility>
#include <vector>

#include "expression_support.h"
#include "lorvo/format_message.h"
#include "lorvo/parser/expression.h"
#include "lorvo/parser/parse_state.h"
#include "lorvo/parser/select.h"
#include "lorvo/parser/subquery.h"

namespace lorvo::parser {

namespace {

DiagResult<Query> parse_do_query(core::Environment& env, const std::vector<Token>& tokens, std::size_t& position) {
  const SourceLocation do_location = tokens[position].location;
  ++position;
  if (position >= tokens.size()) return detail::error_at("Expect expression after Do Statement keyword", do_location);

  QueryParseState state;
  DoQuery query;
  while (true) {
    auto expression = parse_expression(state, env, tokens, position);
    if (!expression) return DiagError(std::move(expression.error()));
    query.expressions.push_back(std::move(*expression));
    if (!detail::token_is(tokens, position, TokenKind::Comma)) break;
    ++position;
  }
  return Query(std::move(query));
}

DiagResult<Query> parse_set_query(core::Environment& env, const std::vector<Token>& tokens, std::size_t& position) {
  QueryParseState state;
  const SourceLocation set_location = tokens[position].location;
  ++position;
  if (!detail::token_is(tokens, position, TokenKind::GlobalVariable)) {
    return detail::error_at("Expect Global variable name start with `@` after `SET` keyword", set_location);
  }
  const Token& variable = tokens[position];
  std::string name = variable.kind.display();
  ++position;

  if (!detail::token_is(tokens, position, TokenKind::ColonEqual) &&
      !detail::token_is(tokens, position, TokenKind::Equal)) {
    return detail::error_at("Expect `=` or `:=` and Value after Variable name", variable.location);
  }
  ++position;

  const std::size_t aggregations_before = state.aggregations.size();
  auto value = parse_expression(state, env, tokens, position);
  if (!value) return DiagError(std::move(value.error()));
  // A global holds one value; there are no rows to aggregate over here.
  if (state.aggregations.size() != aggregations_before) {
    return detail::error_at("Aggregation value can't be assigned to global variable", tokens[position - 1].location);
  }

  // Later statements of the same text are checked against the variable's type before
  // this one has run.
  env.globals_types.insert_or_assign(name, (*value)->expr_type());
  remember_global_text(env, name, **value);
  return Query(SetGlobalQuery{std::move(name), std::move(*value)});
}

DiagResult<Query> parse_describe_query(core::Environment& env, const std::vector<Token>& tokens,
                                       std::size_t& position) {
  const SourceLocation describe_location = tokens[position].location;
  ++position;
  if (position >= tokens.size())
    return detail::error_at("Expect table name after DESCRIBE Statement", describe_location);
  const Token& table = tokens[position];
  if (table.kind != TokenKind::Symbol) {
    return detail::error_at("Expect table name after DESCRIBE Statement", table.location);
  }

  std::string name = table.kind.display();
  if (env.schema.has_table(name)) {
    ++position;
    return Query(DescribeQuery{std::move(name)});
  }

  return DiagError(unknown_table_diagnostic(env.schema, name, table.location));
}

DiagResult<Query> parse_show_query(const std::vector<Token>& tokens, std::size_t& position) {
  const SourceLocation show_location = tokens[position].location;
  ++position;
  if (position >= tokens.size() || tokens[position].kind.display() != "tables") {
    return DiagError(Diagnostic::error("Show can not be followed by names other than tables")
                         .add_help("A correct statement will be `SHOW TABLES`")
                         .with_location(show_location)
                         .boxed());
  }
  ++position;
  return Query(ShowTablesQuery{});
}

bool starts_query(const std::vector<Token>& tokens, std::size_t position) {
  return position < tokens.size() && (tokens[position].kind == TokenKind::Select ||
                                      tokens[position].kind == TokenKind::With || opens_query(tokens, position));
}

// `EXPLAIN` and `ANALYZE` are no reserved words: `EXPLAIN` before SELECT or WITH asks for
// the plan of the query that follows, `EXPLAIN ANALYZE` for the plan it ran by. The
// answer is how many words the request takes, 0 where there is none.
std::size_t explain_words(const std::vector<Token>& tokens, std::size_t position, bool& analyze) {
  if (!detail::is_symbol_word(tokens, position, "explain")) return 0;
  analyze = false;
  if (starts_query(tokens, position + 1)) return 1;
  analyze = detail::is_symbol_word(tokens, position + 1, "analyze");
  return analyze && starts_query(tokens, position + 2) ? 2 : 0;
}

DiagResult<Query> parse_statement(core::Environment& env, const std::vector<Token>& tokens, std::size_t& position) {
  bool analyze = false;
  if (const std::size_t words = explain_words(tokens, position, analyze); words > 0) {
    position += words;
    auto explained = parse_statement(env, tokens, position);
    if (!explained) return explained;
    if (!explained->is<SelectQuery>()) return explained;
    return Query(
        ExplainQuery{std::make_shared<const SelectQuery>(std::move(explained->as<SelectQuery>())), analyze});
  }
  const Token& first = tokens[position];
  switch (first.kind.value) {
    case TokenKind::Select: {
      SelectContext context;
      return parse_query_expression(env, tokens, position, context);
    }
    case TokenKind::LeftParen: {
      // A query in parentheses, the first of a set operation or on its own.
      if (!opens_query(tokens, position)) break;
      SelectContext context;
      return parse_query_expression(env, tokens, position, context);
    }
    case TokenKind::With: {
      SelectContext context;
      return parse_with_query(env, tokens, position, context);
    }
    case TokenKind::Do:
      return parse_do_query(env, tokens, position);
    case TokenKind::Set:
      return parse_set_query(env, tokens, position);
    case TokenKind::Describe:
      return parse_describe_query(env, tokens, position);
    case TokenKind::Show:
      return parse_show_query(tokens, position);
    default:
      break;
  }
  if (position == 0) {
    return DiagError(Diagnostic::error("Unexpected query start")
                         .add_help("Expect query to start with `SELECT`, `WITH`, `EXPLAIN`, `DO`, `SET`, `DESCRIBE` or `SHOW` keyword")
                         .with_location(first.location)
                         .boxed());
  }
  return detail::error_at("Unexpected statement", first.location);
}

}  // namespace

DiagResult<std::vector<Query>> parse_queries(const std::vector<Token>& tokens, core::Environment& env) {
  std::vector<Query> queries;
  std::size_t position = 0;
  while (position < tokens.size()) {
    // Names a statement defines are its own; the next one starts from the schema alone.
    env.clear_scopes();
    auto query = parse_statement(env, tokens, position);
    if (!query) return DiagError(std::move(query.error()));
    if (detail::token_is(tokens, position, TokenKind::Semicolon)) ++position;
    queries.push_back(std::move(*query));
  }
  return queries;
}

}  // namespace lorvo::parser
