// The primary rung of the expression grammar: one self-contained expression starting at
// the current token, plus the member access that may follow it. Names are resolved in
// names.cpp.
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
#include "names.h"

namespace lorvo::parser {

namespace {

// Where a diagnostic about a missing token points: the token at the position, or the last
// token once the input has run out.
const SourceLocation& location_at(const std::vector<Token>& tokens, std::size_t position) {
  // Needs a non-empty token list once position is past the end.
  return position < tokens.size() ? tokens[position].location : tokens.back().location;
}

// Bounds-checked, so callers can test the next token without first checking for end of input.
bool is_at(const std::vector<Token>& tokens, std::size_t position, TokenKind::Value kind) {
  return position < tokens.size() && tokens[position].kind == kind;
}

DiagError error_at(std::string message, const SourceLocation& location) {
  return DiagError(Diagnostic::error(std::move(message)).with_location(location).boxed());
}

DiagError error_with_help(std::string message, std::string help, const SourceLocation& location) {
  return DiagError(Diagnostic::error(std::move(message)).add_help(std::move(help)).with_location(location).boxed());
}

// A null type in the map counts as absent. The returned pointer refers into the map entry.
const ast::TypePtr* find_type(const std::unordered_map<std::string, ast::TypePtr>& map, const std::string& name) {
  const auto found = map.find(name);
  if (found == map.end() || !found->second) return nullptr;
  return &found->second;
}

// Parses the parenthesised query and has single_column require one column, with `used as a value`
// as the message context. The expression takes that column's type, or Any when the column carries
// none.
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

// Consumes one token. The type comes from globals_types and any recorded text from globals_texts,
// both looked up by the name as displayed.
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

// Reads CAST ( value AS type ) and leaves the decision to check_cast. That may return the value
// unchanged, one cast, or a cast through an intermediate type.
DiagResult<ast::ExprPtr> parse_cast_expression(QueryParseState& state, core::Environment& env,
                                               const std::vector<Token>& tokens, std::size_t& position) {
  // Copied before position moves, so an unsupported-cast error points at the CAST keyword.
  const SourceLocation cast_location = tokens[position].location;
  ++position;
  if (!is_at(tokens, position, TokenKind::LeftParen)) {
    return error_at("Expect '(' after 'CAST' Keyword", location_at(tokens, position));
  }
  ++position;
  auto value = parse_expression(state, env, tokens, position);
  // Returning the failed result passes its error on unchanged.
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

// Reads WHEN cond THEN value pairs and at most one ELSE, in the order written. Only END, end of
// input or an unexpected token stops the loop.
DiagResult<ast::ExprPtr> parse_case_expression(QueryParseState& state, core::Environment& env,
                                               const std::vector<Token>& tokens, std::size_t& position) {
  const SourceLocation case_location = tokens[position].location;
  ++position;

  ast::ExprList conditions;
  ast::ExprList values;
  ast::ExprPtr default_value;
  bool has_else = false;

  while (true) {
    // Out of tokens before END: an empty CASE gets the branch message, and otherwise the missing
    // END is reported.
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
      // `CASE END` is refused, while a CASE with only ELSE is accepted.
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
      // The condition must already be Boolean, since no cast is inserted. The error points at the
      // token after the condition.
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
  // unify_types gives no type when the THEN values disagree. The block below only finds a branch
  // number for the message.
  ast::TypePtr values_type = detail::unify_types(branches);
  if (!values_type) {
    ast::TypePtr seen;
    std::size_t branch = 0;
    // Finds the first non-Null THEN value whose type neither equals the first non-Null type nor
    // pairs with it as Int and Float. For THEN 1 THEN NULL THEN 'a', seen is Int and branch 3 is
    // reported. The loop stops once branch is set.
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
    // The ELSE slot joins the list and everything is unified again. THEN 1.5 ELSE 2 thus gives
    // Float.
    branches.push_back(&default_value);
    values_type = detail::unify_types(branches);
  }
  if (default_value) {
    if (values_type->is(ast::DataTypeKind::Null)) {
      // All THEN values are Null, so the ELSE type is reported: THEN NULL ELSE 5 reports Int.
      values_type = default_value->expr_type();
    } else if (detail::is_date_kind(*values_type) && default_value->expr_type()->is(ast::DataTypeKind::Text) &&
               values_type->has_implicit_cast_from(*default_value)) {
      // Only when the date type accepts this text implicitly; any other text ELSE keeps type Text.
      default_value = detail::make_cast(std::move(default_value), values_type->clone_box());
    }
  }
  return std::make_unique<ast::CaseExpr>(std::move(conditions), std::move(values), std::move(default_value),
                                         std::move(values_type));
}

// Reads BENCHMARK(count, expression). The node takes the expression first and the count second.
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
  // The type is checked, not the value, so any Int-typed expression is accepted as the count.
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
  // A non-column operand is refused at the dot without consuming it. A column operand consumes the
  // dot and is refused with its type named.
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

// Member types are read from each value in order, before the values move into the node.
[[gnu::noinline]] ast::ExprPtr make_row(ast::ExprList values) {
  ast::TypeList members;
  members.reserve(values.size());
  for (const auto& value : values) members.push_back(value->expr_type());
  return std::make_unique<ast::RowExpr>(std::move(values), ast::RowType(std::move(members)));
}

// Literals are built apart from the dispatch so that the dispatch frame, which every
// level of nesting passes through, stays small.
[[gnu::noinline]] ast::ExprPtr make_literal(const Token& token) {
  // Null for every non-literal kind, which parse_primary_form takes to mean "not a literal".
  switch (token.kind.value) {
    case TokenKind::String:
      return std::make_unique<ast::StringExpr>(token.kind.text());
    case TokenKind::Integer:
      return std::make_unique<ast::NumberExpr>(ast::Number::make_int(token.kind.integer_value()));
    case TokenKind::Float:
      return std::make_unique<ast::NumberExpr>(ast::Number::make_float(token.kind.float_value()));
    case TokenKind::True:
    case TokenKind::False:
      // One case serves both booleans: the value is whether the token is True.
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

// Requires position inside the token list, which parse_primary_expression checks.
DiagResult<ast::ExprPtr> parse_primary_form(QueryParseState& state, core::Environment& env,
                                            const std::vector<Token>& tokens, std::size_t& position) {
  // A literal consumes one token here, while every other form advances position itself.
  if (ast::ExprPtr literal = make_literal(tokens[position])) {
    ++position;
    return literal;
  }
  switch (tokens[position].kind.value) {
    case TokenKind::Symbol:
      return parse_name(state, env, tokens, position);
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
      // A parenthesis opens either a subquery, as starts_subquery decides, or a parenthesised
      // value or row list.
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

// Entry to the primary rung: parses one form, records its token span on the node, then allows one
// member access after it.
DiagResult<ast::ExprPtr> parse_primary_expression(QueryParseState& state, core::Environment& env,
                                                  const std::vector<Token>& tokens, std::size_t& position) {
  if (position >= tokens.size()) return DiagError(unexpected_token_diagnostic(tokens, position));
  const std::size_t first = position;
  auto expr = parse_primary_form(state, env, tokens, position);
  if (!expr) return expr;
  // The span runs from the first token of the form up to the current position.
  detail::place(**expr, tokens, first, position);
  if (is_at(tokens, position, TokenKind::Dot)) {
    expr = parse_member_access(std::move(*expr), tokens, position);
    if (expr) detail::place(**expr, tokens, first, position);
  }
  return expr;
}

// The similar-name help appears only when closest_name finds a candidate; the DESCRIBE help always
// follows.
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

// Picks the most specific message for a token no primary form accepts.
std::unique_ptr<Diagnostic> unexpected_token_diagnostic(const std::vector<Token>& tokens, std::size_t position) {
  constexpr std::string_view kGeneric = "Can't complete parsing this expression";
  // No tokens at all, so the message has no location.
  if (tokens.empty()) return Diagnostic::error(std::string(kGeneric)).boxed();
  // At the first token or past the end there is no previous token to pair with, so the generic
  // message is used.
  if (position >= tokens.size() || position == 0) {
    return Diagnostic::error(std::string(kGeneric)).with_location(location_at(tokens, position)).boxed();
  }

  const Token& current = tokens[position];
  // ASC or DESC out of place gets its own message.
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
  // Adjacent token pairs that look like one operator split by a space, such as `> =`, matched on
  // the previous and current token.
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
  // position is at least 1 here, so a previous token exists.
  const Token& previous = tokens[position - 1];
  for (const auto& split : kSplitOperators) {
    if (previous.kind == split.previous && current.kind == split.current) {
      return Diagnostic::error(std::string(split.message))
          .add_help(std::string(split.help))
          .with_location(current.location)
          .boxed();
    }
  }
  // No pair matched, so the generic message points at the current token.
  return Diagnostic::error(std::string(kGeneric)).with_location(current.location).boxed();
}

// Reads ARRAY [ ... ] or a bare [ ... ].
DiagResult<ast::ExprPtr> parse_array_literal(QueryParseState& state, core::Environment& env,
                                             const std::vector<Token>& tokens, std::size_t& position) {
  if (is_at(tokens, position, TokenKind::Array)) {
    ++position;
    if (!is_at(tokens, position, TokenKind::LeftBracket)) {
      return error_with_help("Expect `[` after `ARRAY` keyword", "Try to add '[' after `ARRAY` keyword",
                             location_at(tokens, position));
    }
  }
  // Skips the `[`: the current token in the bare form, or the one checked after ARRAY.
  ++position;

  // Each element must equal the type held so far, which starts as Any and then becomes the latest
  // element's type. An empty list keeps Any.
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
    // Without a comma the list must end here, and a comma followed directly by `]` also ends it.
    if (!is_at(tokens, position, TokenKind::Comma)) break;
    ++position;
  }

  // Also covers input that ends inside the list.
  if (!is_at(tokens, position, TokenKind::RightBracket)) {
    return error_with_help("Expect `]` at the end of array values", "Try to add ']' at the end of array values",
                           location_at(tokens, position));
  }
  ++position;
  return std::make_unique<ast::ArrayExpr>(std::move(values), std::move(element_type));
}

// Reads a parenthesised value list, optionally after ROW. (1) gives a ColumnExpr, while (1, 2) and
// ROW(1) give a row.
DiagResult<ast::ExprPtr> parse_column_or_row_expression(QueryParseState& state, core::Environment& env,
                                                        const std::vector<Token>& tokens, std::size_t& position,
                                                        bool is_row_keyword) {
  if (is_row_keyword) ++position;
  auto values = parse_value_list(state, env, tokens, position, "Column or Row");
  if (!values) return std::unexpected(std::move(values.error()));

  // () and ROW() are refused.
  if (values->empty()) return error_at("Column or Row expression can't be empty", location_at(tokens, position));

  if (is_row_keyword || values->size() >= 2) return make_row(std::move(*values));
  return std::make_unique<ast::ColumnExpr>(std::move(values->front()));
}

}  // namespace lorvo::parser
