// The clauses after SELECT that hold a condition, a grouping, a count or an output
// file: WHERE, GROUP BY, HAVING, QUALIFY, LIMIT, OFFSET and INTO.
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "expression_support.h"
#include "lorvo/ast/types.h"
#include "lorvo/format_message.h"
#include "lorvo/parser/expression.h"
#include "lorvo/parser/select.h"

namespace lorvo::parser {

namespace {

using ast::ExprPtr;

// Builds the refusal for a condition keyword that is the last token. With nothing after the
// keyword to point at, the location is the keyword's own, and the keyword text is filled into the
// message, the help and the note.
DiagError missing_condition(std::string_view keyword, const SourceLocation& location) {
  return DiagError(Diagnostic::error(format_message("Expect expression after `{}` keyword", keyword))
                       .add_help(format_message("Try to add boolean expression after `{}` keyword", keyword))
                       .add_note(format_message("`{}` statement expects expression as condition", keyword))
                       .with_location(location)
                       .boxed());
}

// Only the Boolean type itself passes; a text literal that reads as a Boolean is cast.
DiagResult<ExprPtr> check_boolean_condition(ExprPtr condition, std::string_view keyword,
                                            const SourceLocation& location) {
  // The type is kept in a local because the refusal at the end names it through literal(), after
  // the two acceptance checks.
  const ast::TypePtr type = condition->expr_type();
  if (type->is(ast::DataTypeKind::Boolean)) return condition;
  // Any other type gets a second chance. When a Boolean can be read from this expression, the
  // expression is wrapped in a cast node to Boolean, so later stages only ever see a Boolean-typed
  // condition.
  if (ast::BooleanType().has_implicit_cast_from(*condition)) {
    return detail::make_cast(std::move(condition), ast::make_boolean_type());
  }
  return DiagError(
      Diagnostic::error(format_message("Expect `{}` condition to be type Boolean but got {}", keyword, type->literal()))
          .add_note(format_message("`{}` statement condition must be Boolean", keyword))
          .with_location(location)
          .boxed());
}

// Reads the condition after the keyword at `position` and applies the Boolean check.
DiagResult<ExprPtr> parse_condition(QueryParseState& state, core::Environment& env, const std::vector<Token>& tokens,
                                    std::size_t& position, std::string_view keyword) {
  // The caller leaves position on the keyword, which must be inside the list because it is indexed
  // directly. Its location is taken before stepping past it, so a missing condition is reported at
  // the keyword.
  const SourceLocation keyword_location = tokens[position].location;
  ++position;
  if (position >= tokens.size()) return missing_condition(keyword, keyword_location);
  // A type error points at the first token of the condition rather than at the keyword.
  const SourceLocation condition_location = tokens[position].location;
  auto condition = parse_expression(state, env, tokens, position);
  // A parse failure is passed up unchanged, and position then rests wherever parse_expression
  // stopped.
  if (!condition) return condition;
  return check_boolean_condition(std::move(*condition), keyword, condition_location);
}

// An integer literal token at `position`.
bool integer_at(const std::vector<Token>& tokens, std::size_t position) {
  return detail::token_is(tokens, position, TokenKind::Integer);
}

// Shared refusal for LINES, FIELDS and ENCLOSED after DUMPFILE. The option argument is put into
// the message as given, e.g. "`ENCLOSED` option can't be used with INTO DUMPFILE".
DiagError dumpfile_option_error(std::string_view option, const SourceLocation& location) {
  return DiagError(Diagnostic::error(format_message("{} option can't be used with INTO DUMPFILE", option))
                       .add_help("To customize the format replace `DUMPFILE` with `OUTFILE` option")
                       .with_location(location)
                       .boxed());
}

// `TERMINATED BY 'text'` after LINES or FIELDS; the position is on the option keyword.
DiagResult<std::string> parse_terminated_by(const std::vector<Token>& tokens, std::size_t& position,
                                            std::string_view missing_terminated, std::string_view missing_string) {
  // Steps from LINES or FIELDS onto TERMINATED, then BY, then the string. Each step is checked
  // with token_is before the token is read. The two caller-given messages let LINES and FIELDS
  // name themselves. On success position ends one past the string.
  ++position;
  if (!detail::token_is(tokens, position, TokenKind::Terminated)) {
    return detail::error_at(std::string(missing_terminated), detail::location_at(tokens, position));
  }
  ++position;
  if (!detail::token_is(tokens, position, TokenKind::By)) {
    return detail::error_at("Expect `BY` after `TERMINATED` keyword", detail::location_at(tokens, position));
  }
  ++position;
  if (!detail::token_is(tokens, position, TokenKind::String)) {
    return detail::error_at(std::string(missing_string), detail::location_at(tokens, position));
  }
  std::string text = tokens[position].kind.text();
  ++position;
  return text;
}

}  // namespace

// Aggregation calls met while parsing add entries to state.aggregations. The size is compared
// before and after the condition, and that is how an aggregation anywhere inside WHERE is
// detected.
DiagResult<Statement> parse_where_statement(QueryParseState& state, core::Environment& env,
                                            const std::vector<Token>& tokens, std::size_t& position) {
  const std::size_t aggregations_before = state.aggregations.size();
  // Taken now because position moves during parsing; it marks the start of the condition in the
  // aggregation refusal.
  const SourceLocation condition_location = detail::location_at(tokens, position + 1);
  // state.clause reads Where only while the condition is parsed. reset() ends that scope right
  // after parsing, so the earlier clause is back before any check or return below.
  std::optional<ScopedValue<Clause>> reading_condition(std::in_place, state.clause, Clause::Where);
  auto condition = parse_condition(state, env, tokens, position, "WHERE");
  reading_condition.reset();
  // The error is moved into a new DiagError because this function returns a Statement, not an
  // expression.
  if (!condition) return DiagError(std::move(condition.error()));
  // Rows are filtered before they are grouped, so no aggregated value exists yet.
  if (state.aggregations.size() != aggregations_before) {
    return DiagError(Diagnostic::error("Can't use Aggregation functions in `WHERE` statement")
                         .add_note("Aggregation functions must be used after `GROUP BY` statement")
                         .add_note("Aggregation functions evaluated after later after `GROUP BY` statement")
                         .with_location(condition_location)
                         .boxed());
  }
  return Statement(WhereStatement{std::move(*condition)});
}

DiagResult<Statement> parse_group_by_statement(QueryParseState& state, core::Environment& env,
                                               const std::vector<Token>& tokens, std::size_t& position) {
  // position starts on GROUP, and BY must follow directly.
  ++position;
  if (!detail::token_is(tokens, position, TokenKind::By)) {
    return detail::error_at("Expect keyword `BY` after keyword `group`", detail::location_at(tokens, position));
  }
  ++position;

  GroupByStatement group_by;
  // When BY is the last token, the value list stays empty and no error is raised.
  if (position < tokens.size()) {
    while (true) {
      // Each value is parsed with state.clause set to GroupBy, and the scope closes before the
      // value is stored.
      std::optional<ScopedValue<Clause>> reading_value(std::in_place, state.clause, Clause::GroupBy);
      auto value = parse_expression(state, env, tokens, position);
      reading_value.reset();
      if (!value) return DiagError(std::move(value.error()));
      group_by.values.push_back(std::move(*value));
      // A comma continues the list. A comma that is the very last token ends the list without an
      // error, e.g. `GROUP BY a,` gives one value.
      if (!detail::token_is(tokens, position, TokenKind::Comma)) break;
      ++position;
      if (position >= tokens.size()) break;
    }
  }

  // WITH must be followed by ROLLUP, and the flag is set only after both tokens are consumed.
  if (detail::token_is(tokens, position, TokenKind::With)) {
    ++position;
    if (!detail::token_is(tokens, position, TokenKind::Rollup)) {
      return detail::error_at("Expect keyword `ROLLUP` after keyword `with`", detail::location_at(tokens, position));
    }
    ++position;
    group_by.has_with_rollup = true;
  }

  // Shared state: register_generated_column reads has_group_by when deciding whether a generated
  // column is added to implicit_columns.
  state.has_group_by = true;
  return Statement(std::move(group_by));
}

DiagResult<Statement> parse_having_statement(QueryParseState& state, core::Environment& env,
                                             const std::vector<Token>& tokens, std::size_t& position,
                                             const SelectQuery&) {
  // Unlike WHERE, no aggregation count check follows, so aggregation calls are allowed in a HAVING
  // condition.
  std::optional<ScopedValue<Clause>> reading_condition(std::in_place, state.clause, Clause::Having);
  auto condition = parse_condition(state, env, tokens, position, "HAVING");
  reading_condition.reset();
  if (!condition) return DiagError(std::move(condition.error()));
  return Statement(HavingStatement{std::move(*condition)});
}

DiagResult<Statement> parse_qualify_statement(QueryParseState& state, core::Environment& env,
                                              const std::vector<Token>& tokens, std::size_t& position) {
  // Same pattern as HAVING, with Clause::Qualify as the clause that expression parsing sees while
  // the condition is read.
  std::optional<ScopedValue<Clause>> reading_condition(std::in_place, state.clause, Clause::Qualify);
  auto condition = parse_condition(state, env, tokens, position, "QUALIFY");
  reading_condition.reset();
  if (!condition) return DiagError(std::move(condition.error()));
  return Statement(QualifyStatement{std::move(*condition)});
}

// Writes into query directly instead of returning a Statement, since `LIMIT count, offset` sets
// both the limit and the offset.
DiagResult<void> parse_limit_statement(QueryParseState& /*state*/, core::Environment& /*env*/,
                                       const std::vector<Token>& tokens, std::size_t& position,
                                       SelectQuery& query) {
  // Errors about a missing count or offset point at LIMIT itself.
  const SourceLocation limit_location = tokens[position].location;
  ++position;
  if (!integer_at(tokens, position)) return detail::error_at("Expect number after `LIMIT` keyword", limit_location);
  const Token& count = tokens[position];
  ++position;
  // Only values below zero are refused, so `LIMIT 0` stores 0.
  if (count.kind.integer_value() < 0) {
    return detail::error_at("Expect positive number after `LIMIT` keyword", count.location);
  }
  // After the sign check the value keeps its meaning in the unsigned field.
  query.limit = LimitStatement{static_cast<std::uint64_t>(count.kind.integer_value())};

  // `LIMIT count, offset`: the row count comes first.
  if (!detail::token_is(tokens, position, TokenKind::Comma)) return {};
  // An offset already present on the query is refused rather than overwritten.
  if (query.offset) {
    return DiagError(Diagnostic::error("You already used `OFFSET` statement")
                         .add_note("Can't use more than one `OFFSET` statement in the same query")
                         .with_location(limit_location)
                         .boxed());
  }
  ++position;
  // The comma form takes only an integer literal, not a general expression as OFFSET does.
  if (!integer_at(tokens, position)) {
    return DiagError(Diagnostic::error("Expects `OFFSET` amount as Integer value after `,`")
                         .add_help("Try to add constant Integer after comma")
                         .add_note("`OFFSET` value must be a constant Integer")
                         .with_location(limit_location)
                         .boxed());
  }
  const Token& offset = tokens[position];
  ++position;
  if (offset.kind.integer_value() < 0) {
    return detail::error_at("Expect positive number after `OFFSET` keyword", offset.location);
  }
  // Wrapped as a number expression, so the stored OffsetStatement has the same shape as one built
  // by parse_offset_statement. Example: `LIMIT 10, 5` gives limit 10 and an offset expression of
  // 5.
  ExprPtr offset_expr = std::make_unique<ast::NumberExpr>(ast::Number::make_int(offset.kind.integer_value()));
  query.offset = OffsetStatement{std::move(offset_expr)};
  return {};
}

DiagResult<Statement> parse_offset_statement(QueryParseState& state, core::Environment& env,
                                             const std::vector<Token>& tokens, std::size_t& position) {
  const SourceLocation offset_location = tokens[position].location;
  ++position;
  // Only the end of input is caught here; any other unexpected token is left for parse_expression
  // to reject.
  if (position >= tokens.size()) return detail::error_at("Expect number after `OFFSET` keyword", offset_location);
  auto count = parse_expression(state, env, tokens, position);
  if (!count) return DiagError(std::move(count.error()));
  // Any expression typed Int passes, not only a literal. The location of the last consumed token
  // marks where the expression ended.
  if (!(*count)->expr_type()->is(ast::DataTypeKind::Int)) {
    return detail::error_at("Expect int after `OFFSET` keyword", tokens[position - 1].location);
  }
  return Statement(OffsetStatement{std::move(*count)});
}

DiagResult<Statement> parse_into_statement(QueryParseState& /*state*/, core::Environment& /*env*/,
                                           const std::vector<Token>& tokens, std::size_t& position) {
  ++position;
  // is_outfile decides both the default terminators below and whether LINES, FIELDS and ENCLOSED
  // are allowed at all.
  const bool is_outfile = detail::token_is(tokens, position, TokenKind::Outfile);
  if (!is_outfile && !detail::token_is(tokens, position, TokenKind::Dumpfile)) {
    return detail::error_at("Expect Keyword `OUTFILE` or `DUMPFILE` after keyword `INTO`",
                            detail::location_at(tokens, position));
  }
  ++position;
  if (!detail::token_is(tokens, position, TokenKind::String)) {
    return detail::error_at("Expect String literal as file path after OUTFILE or DUMPFILE keyword",
                            detail::location_at(tokens, position));
  }

  IntoStatement into;
  into.file_path = tokens[position].kind.text();
  ++position;
  // A dump is the values back to back; a plain output file is comma separated lines.
  if (is_outfile) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"  // g++ 12 false positive in assigning a literal to a string
    into.lines_terminated = "\n";
    into.fields_terminated = ",";
#pragma GCC diagnostic pop
  }

  // One flag per option, so each option may appear once, in any order.
  bool has_lines = false;
  bool has_fields = false;
  bool has_enclosed = false;
  // Options are read until a token that is none of LINES, FIELDS or ENCLOSED, which stays at
  // position for the caller, or until the tokens run out.
  while (position < tokens.size()) {
    const Token& option = tokens[position];
    if (option.kind == TokenKind::Lines) {
      // The DUMPFILE refusal is checked before the duplicate check.
      if (!is_outfile) return dumpfile_option_error("`LINES TERMINATED`", option.location);
      if (has_lines) return detail::error_at("You already used `LINES TERMINATED` option", option.location);
      // parse_terminated_by starts on the LINES token and leaves position past the string.
      auto text = parse_terminated_by(tokens, position, "Expect `TERMINATED` keyword after `LINES` keyword",
                                      "Expect String literal as lines terminated value after BY keyword");
      if (!text) return DiagError(std::move(text.error()));
      // Replaces the "\n" default that OUTFILE set.
      into.lines_terminated = std::move(*text);
      has_lines = true;
    } else if (option.kind == TokenKind::Fields) {
      if (!is_outfile) return dumpfile_option_error("`FIELDS TERMINATED`", option.location);
      if (has_fields) return detail::error_at("You already used `FIELDS TERMINATED` option", option.location);
      auto text = parse_terminated_by(tokens, position, "Expect `TERMINATED` keyword after `FIELDS` keyword",
                                      "Expect String literal as Field terminated value after BY keyword");
      if (!text) return DiagError(std::move(text.error()));
      // Replaces the "," default that OUTFILE set.
      into.fields_terminated = std::move(*text);
      has_fields = true;
    } else if (option.kind == TokenKind::Enclosed) {
      if (!is_outfile) return dumpfile_option_error("`ENCLOSED`", option.location);
      if (has_enclosed) return detail::error_at("You already used ENCLOSED option", option.location);
      // ENCLOSED takes its string directly, without TERMINATED BY.
      ++position;
      if (!detail::token_is(tokens, position, TokenKind::String)) {
        return detail::error_at("Expect String literal as enclosed value after ENCLOSED keyword",
                                detail::location_at(tokens, position));
      }
      into.enclosed = tokens[position].kind.text();
      ++position;
      has_enclosed = true;
    } else {
      break;
    }
  }
  return Statement(std::move(into));
}

}  // namespace lorvo::parser
