// Function calls and the windows of OVER clauses. Standard calls stay in the tree;
// aggregation and window calls are recorded in the parse state under generated column
// names and replaced by symbols of those columns.
#include "lorvo/parser/function_call.h"
#include "lorvo/parser/subquery.h"

#include <algorithm>
#include <cctype>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "expression_support.h"
#include "lorvo/ast/walk.h"
#include "lorvo/format_message.h"
#include "lorvo/parser/expression.h"
#include "lorvo/parser/primary.h"
#include "lorvo/parser/select.h"

namespace lorvo::parser {

namespace {

using ast::ExprList;
using ast::ExprPtr;
using ast::TypePtr;

// LEFT, RIGHT and MOD are keywords of the language (joins and the `%` operator), yet also
// the names of standard functions. Written directly before `(` where an operand is
// expected, they can only mean the call. MOD reaches the parser as a `%` token; the
// operator itself is zero width, the word is not, which tells them apart.
std::optional<std::string> keyword_function_name(const Token& token) {
  switch (token.kind.value) {
    case TokenKind::Left:
      return "left";
    case TokenKind::Right:
      return "right";
    case TokenKind::Percent: {
      const SourceLocation& at = token.location;
      // The width test is made only when the token starts and ends on one line; a `%` whose span
      // crosses lines is taken as the operator, and `mod` is returned only for a token wider than
      // zero columns, such as the three columns of `MOD`.
      if (at.first_line == at.last_line && at.end_column > at.start_column) return "mod";
      return std::nullopt;
    }
    default:
      return std::nullopt;
  }
}

// Only a name directly followed by `(` is a call. A Symbol token gives its own text, and the
// keywords LEFT, RIGHT and MOD are mapped to their function names. Any other token gives no name,
// so parse_function_call hands it to parse_primary_expression.
std::optional<std::string> called_name(const std::vector<Token>& tokens, std::size_t position) {
  if (!detail::token_is(tokens, position + 1, TokenKind::LeftParen)) return std::nullopt;
  const Token& token = tokens[position];
  if (token.kind == TokenKind::Symbol) return token.kind.text();
  return keyword_function_name(token);
}

// Shared error for a name that is listed as a function but has no signature or no return type, so
// the lookups below report it in one way.
DiagError signature_missing(std::string message, const SourceLocation& location) {
  return detail::error_at(std::move(message), location);
}

// `count(*)`: the spelling every SQL user writes for counting rows, the same as `count()`.
bool is_count_star(const std::vector<Token>& tokens, std::size_t position, const std::string& name) {
  // The position is on `(`, so this matches exactly `count ( * )`. `count(*, x)` does not match
  // and is then rejected by check_call_opening as a `*` argument.
  return name == "count" && detail::token_is(tokens, position + 1, TokenKind::Star) &&
         detail::token_is(tokens, position + 2, TokenKind::RightParen);
}

// What SQL users carry over into a call that this language spells differently: DISTINCT
// before the arguments, and `*` as an argument. The position is on the call's `(`.
DiagResult<void> check_call_opening(const core::Environment& env, const std::vector<Token>& tokens,
                                    std::size_t position, const std::string& name) {
  // A `*` right after `(` is accepted only in the exact `count(*)` form; the error points at the
  // `*` itself.
  if (detail::token_is(tokens, position + 1, TokenKind::Star) && !is_count_star(tokens, position, name)) {
    return DiagError(Diagnostic::error(format_message("`*` is not an argument of `{}`", name))
                         .add_help("Only `count(*)` takes `*`, and counts the rows as `count()` does; other "
                                   "functions take values, such as a column name")
                         .with_location(tokens[position + 1].location)
                         .boxed());
  }
  // Without DISTINCT there is nothing more to check here.
  if (!detail::token_is(tokens, position + 1, TokenKind::Distinct)) return {};
  // An aggregation takes each distinct value once; nothing else takes DISTINCT.
  if (!env.std_functions.contains(name) && env.aggregation_signatures.contains(name)) return {};
  return DiagError(Diagnostic::error(format_message("`{}` takes no `DISTINCT`", name))
                       .add_help("`DISTINCT` removes repeated rows when written right after `SELECT`")
                       .with_location(tokens[position + 1].location)
                       .boxed());
}

// Window values are computed after WHERE, GROUP BY and HAVING, for the rows those leave:
// a call with OVER may stand only where its value exists by then.
bool window_call_may_stand(const QueryParseState& state) { return window_value_may_stand(state.clause); }

// The hint about QUALIFY is added only once state.select_parsed is set, that is when the misplaced
// call stands in a clause read after the selection list.
DiagError window_call_misplaced(const QueryParseState& state, const SourceLocation& location) {
  Diagnostic diagnostic =
      Diagnostic::error("A window function can stand only in the selection, in `QUALIFY` or in `ORDER BY`")
          .add_note("Window functions are computed after `WHERE`, `GROUP BY` and `HAVING`, for the rows they keep");
  if (state.select_parsed) {
    diagnostic.add_help("To keep rows by a window value, write the condition in `QUALIFY`, such as `QUALIFY "
                        "row_number() OVER (PARTITION BY author_name ORDER BY datetime DESC) = 1`");
  }
  return DiagError(std::move(diagnostic).with_location(location).boxed());
}

// Declared ahead because parse_standard_call, defined next, calls it.
DiagResult<ExprPtr> finish_standard_call(core::Environment& env, const std::string& name, ExprList arguments,
                                         const SourceLocation& location);

DiagResult<ExprPtr> parse_standard_call(QueryParseState& state, core::Environment& env,
                                        const std::vector<Token>& tokens, std::size_t& position,
                                        const std::string& name, const SourceLocation& location) {
  // The position is on `(`; parse_value_list reads the arguments up to the closing parenthesis.
  auto arguments = parse_value_list(state, env, tokens, position, "Std function");
  if (!arguments) return DiagError(std::move(arguments.error()));
  return finish_standard_call(env, name, std::move(*arguments), location);
}

DiagResult<ExprPtr> finish_standard_call(core::Environment& env, const std::string& name, ExprList arguments,
                                         const SourceLocation& location) {
  // Both a missing entry and an entry with no return type give the same error.
  const auto signature = env.std_signatures.find(name);
  if (signature == env.std_signatures.end() || !signature->second.return_type) {
    return signature_missing(format_message("Can't find signature for function with name {}", name), location);
  }
  const core::Signature& sig = signature->second;
  // The check may replace arguments with casts, such as a text literal cast to the parameter type.
  // That is why the list is taken by value and moved into the call only afterwards.
  if (auto checked = check_function_arguments(arguments, sig.parameters, name, location); !checked) {
    return DiagError(std::move(checked.error()));
  }
  // The return type is resolved after the check, so a dynamic resolver sees the argument types as
  // they are after any casts were added.
  TypePtr return_type = resolve_dynamic_type(sig.parameters, arguments, *sig.return_type);
  // The return type is recorded in the environment under the function's own name.
  env.define_scope_type(name, return_type->clone_box());
  return std::make_unique<ast::CallExpr>(name, std::move(arguments), std::move(return_type));
}

// `extract(part FROM x)`, the SQL spelling of `date_part('part', x)`: the position is on
// the `(`, before the part's name.
bool starts_extract(const std::vector<Token>& tokens, std::size_t position, const std::string& name) {
  // The position is on `(`. The part may be a bare word or a string literal, and the third token
  // must be FROM. For `extract(year FROM d)` the tokens are `year` at position + 1 and FROM at
  // position + 2.
  return name == "extract" &&
         (detail::token_is(tokens, position + 1, TokenKind::Symbol) ||
          detail::token_is(tokens, position + 1, TokenKind::String)) &&
         detail::token_is(tokens, position + 2, TokenKind::From);
}

// The part names `extract` takes. The part written by the user is compared after lowercasing.
constexpr std::string_view kExtractParts[] = {"year", "quarter", "month",  "week",   "day",  "dow",
                                              "doy",  "hour",    "minute", "second", "epoch"};

DiagResult<ExprPtr> parse_extract_call(QueryParseState& state, core::Environment& env,
                                       const std::vector<Token>& tokens, std::size_t& position,
                                       const SourceLocation& location) {
  const Token& part_token = tokens[position + 1];
  // Lowercased so that `YEAR` and `Year` match; the error below still shows the part as it was
  // written.
  std::string part = part_token.kind.text();
  std::transform(part.begin(), part.end(), part.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (std::find(std::begin(kExtractParts), std::end(kExtractParts), part) == std::end(kExtractParts)) {
    return DiagError(Diagnostic::error(format_message("`extract` has no part `{}`", part_token.kind.text()))
                         .add_help("The parts are `year`, `quarter`, `month`, `week`, `day`, `dow`, `doy`, `hour`, "
                                   "`minute`, `second` and `epoch`")
                         .with_location(part_token.location)
                         .boxed());
  }
  // Skips `(`, the part and FROM, leaving the position on the value.
  position += 3;
  auto value = parse_expression(state, env, tokens, position);
  if (!value) return DiagError(std::move(value.error()));
  if (!detail::token_is(tokens, position, TokenKind::RightParen)) {
    return detail::error_at("Expect `)` after the value of `extract(part FROM value)`",
                            detail::location_at(tokens, position));
  }
  ++position;
  // A length of time falls on no weekday and in no week of a year.
  if ((*value)->expr_type()->is(ast::DataTypeKind::Interval) && (part == "week" || part == "dow" || part == "doy")) {
    return DiagError(Diagnostic::error(format_message("`extract` has no part `{}` of an Interval", part))
                         .add_help("The parts of an Interval are `year`, `quarter`, `month`, `day`, `hour`, "
                                   "`minute`, `second` and `epoch`")
                         .with_location(part_token.location)
                         .boxed());
  }
  // Builds `date_part('part', value)`, with the lowercased part as a string literal. Type errors
  // in the value are then reported through date_part's signature, under the name date_part.
  ExprList arguments;
  arguments.push_back(std::make_unique<ast::StringExpr>(std::move(part)));
  arguments.push_back(std::move(*value));
  return finish_standard_call(env, "date_part", std::move(arguments), location);
}

bool starts_within_group(const std::vector<Token>& tokens, std::size_t position) {
  // `within` is not a keyword token: it arrives as a Symbol and is matched by its text. GROUP and
  // `(` must follow it.
  return detail::token_is(tokens, position, TokenKind::Symbol) && tokens[position].kind.text() == "within" &&
         detail::token_is(tokens, position + 1, TokenKind::Group) &&
         detail::token_is(tokens, position + 2, TokenKind::LeftParen);
}

// `percentile_cont(f) WITHIN GROUP (ORDER BY x)`, the SQL spelling of the ordered-set
// form: the value sorted comes first, as in `percentile_cont(x, f)`, which it becomes.
// The position is on WITHIN.
DiagResult<void> parse_within_group(QueryParseState& state, core::Environment& env, const std::vector<Token>& tokens,
                                    std::size_t& position, const std::string& name, ExprList& arguments) {
  const SourceLocation within = tokens[position].location;
  // Only the two percentile functions take this form; the error points at WITHIN.
  if (name != "percentile_cont" && name != "percentile_disc") {
    return DiagError(Diagnostic::error(format_message("`{}` takes no `WITHIN GROUP`", name))
                         .add_help("Only `percentile_cont` and `percentile_disc` take `WITHIN GROUP (ORDER BY x)`")
                         .with_location(within)
                         .boxed());
  }
  // Steps over WITHIN and GROUP onto `(`; ORDER and BY must then follow.
  position += 2;
  if (!detail::token_is(tokens, position + 1, TokenKind::Order) ||
      !detail::token_is(tokens, position + 2, TokenKind::By)) {
    return detail::error_at("Expect `(ORDER BY value)` after `WITHIN GROUP`",
                            detail::location_at(tokens, position + 1));
  }
  // Skips `(`, ORDER and BY, leaving the position on the sorted value.
  position += 3;
  auto value = parse_expression(state, env, tokens, position);
  if (!value) return DiagError(std::move(value.error()));
  // An explicit ASC is accepted and skipped. DESC or a second value makes the next token something
  // other than `)` and fails below.
  if (detail::token_is(tokens, position, TokenKind::Asc)) ++position;
  if (!detail::token_is(tokens, position, TokenKind::RightParen)) {
    return DiagError(Diagnostic::error("`WITHIN GROUP` takes one value in ascending order: `(ORDER BY value)`")
                         .add_help(format_message("Or write the value first: `{}(value, fraction)`", name))
                         .with_location(detail::location_at(tokens, position))
                         .boxed());
  }
  ++position;
  // A bare column that no alias shadows is added to implicit_columns, so the rows carry it to the
  // aggregation step; the DISTINCT path does the same.
  if (const auto* symbol = (*value)->as_if<ast::SymbolExpr>();
      symbol != nullptr && !state.shadowed_columns.contains(symbol->value)) {
    state.implicit_columns.push_back(symbol->value);
  }
  // Put first: `percentile_cont(0.5) WITHIN GROUP (ORDER BY x)` becomes the arguments `[x, 0.5]`,
  // the order of `percentile_cont(x, 0.5)`.
  arguments.insert(arguments.begin(), std::move(*value));
  return {};
}

// Whether an argument has one value for the whole query: it reads no column, no
// variable that the query may assign, and no subquery.
bool is_same_on_every_row(const ast::Expr& expr) {
  // Any node of these kinds anywhere in the tree makes the argument vary, calls included. `', '`
  // passes, while `lower(', ')` is rejected because it holds a Call node.
  return !ast::any_node(expr, [](const ast::Expr& node) {
    switch (node.kind()) {
      case ast::ExprKind::Symbol:
      case ast::ExprKind::GlobalVariable:
      case ast::ExprKind::Assignment:
      case ast::ExprKind::Subquery:
      case ast::ExprKind::Call:
      case ast::ExprKind::BenchmarkCall:
        return true;
      default:
        return false;
    }
  });
}

DiagResult<ExprPtr> parse_aggregation_call(QueryParseState& state, core::Environment& env,
                                           const std::vector<Token>& tokens, std::size_t& position,
                                           const std::string& name, const SourceLocation& location) {
  // Filled by whichever form of the call is found below.
  DiagResult<std::vector<ast::ExprPtr>> arguments;
  const bool distinct = detail::token_is(tokens, position + 1, TokenKind::Distinct);
  // Sets state.in_call_arguments to true while the arguments are parsed. It is held in an optional
  // so that reset() can restore the previous value before the signature check and before any OVER
  // clause is read.
  std::optional<ScopedValue<bool>> reading_arguments(std::in_place, state.in_call_arguments, true);
  if (distinct) {
    // `f(DISTINCT x)`: one value to take once each.
    const SourceLocation distinct_location = tokens[position + 1].location;
    // Steps over `(` and DISTINCT onto the first value.
    position += 2;
    // `f(DISTINCT)` and `f(DISTINCT *)` are rejected before any parse, with the error at DISTINCT.
    if (detail::token_is(tokens, position, TokenKind::RightParen) || detail::token_is(tokens, position, TokenKind::Star)) {
      return detail::error_at(format_message("`{}(DISTINCT ...)` takes one value", name), distinct_location);
    }
    auto value = parse_expression(state, env, tokens, position);
    if (!value) return DiagError(std::move(value.error()));
    if (const auto* symbol = (*value)->as_if<ast::SymbolExpr>();
        symbol != nullptr && !state.shadowed_columns.contains(symbol->value)) {
      state.implicit_columns.push_back(symbol->value);
    }
    arguments = std::vector<ast::ExprPtr>{};
    arguments->push_back(std::move(*value));
    // The values are told apart by the first argument alone, so the others (the
    // separator of `group_concat(DISTINCT x, ', ')`, a percentile's fraction) may not
    // change from row to row.
    while (detail::token_is(tokens, position, TokenKind::Comma)) {
      ++position;
      // Where this argument starts, so that the error can span all of its tokens.
      const std::size_t first = position;
      auto more = parse_expression(state, env, tokens, position);
      if (!more) return DiagError(std::move(more.error()));
      if (!is_same_on_every_row(**more)) {
        return DiagError(
            Diagnostic::error(format_message("`{}(DISTINCT ...)` takes its values once each by the first argument",
                                             name))
                .add_help("The arguments after the first must be the same on every row, such as a literal")
                .with_location(detail::span(tokens[first].location, tokens[position - 1].location))
                .boxed());
      }
      arguments->push_back(std::move(*more));
    }
    if (!detail::token_is(tokens, position, TokenKind::RightParen)) {
      return detail::error_at(format_message("Expect `)` after the arguments of `{}(DISTINCT ...)`", name),
                              detail::location_at(tokens, position));
    }
    ++position;
  } else if (is_count_star(tokens, position, name)) {
    // Skips `(`, `*` and `)` without parsing an argument.
    position += 3;
  } else {
    arguments = parse_value_list(state, env, tokens, position, "Aggregation function");
    if (!arguments) return DiagError(std::move(arguments.error()));
    // WITHIN GROUP can follow only the plain argument list; it is not looked for after DISTINCT or
    // `count(*)`.
    if (starts_within_group(tokens, position)) {
      if (auto sorted = parse_within_group(state, env, tokens, position, name, *arguments); !sorted) {
        return DiagError(std::move(sorted.error()));
      }
    }
  }
  reading_arguments.reset();

  const core::Signature* signature = env.find_aggregation_signature(name);
  if (signature == nullptr || !signature->return_type) {
    return signature_missing(format_message("Can't find signature for function with name {}", name), location);
  }
  if (auto checked = check_function_arguments(*arguments, signature->parameters, name, location); !checked) {
    return DiagError(std::move(checked.error()));
  }

  // Takes the counter's current value and advances it: with a counter of 3 the column is
  // `column_3`, and the counter becomes 4. The name is spent even if an error follows.
  std::string column = next_generated_name(state.generated_name_counter);
  state.implicit_columns.push_back(column);
  TypePtr return_type = resolve_dynamic_type(signature->parameters, *arguments, *signature->return_type);
  // The generated column gets the resolved return type, so the symbol returned below, and any
  // later reference to it, is typed.
  env.define_scope_type(column, return_type->clone_box());

  // An aggregation followed by OVER becomes a window aggregation. It is recorded in window_calls,
  // not in aggregations.
  if (detail::token_is(tokens, position, TokenKind::Over)) {
    if (distinct) {
      return detail::error_at("`DISTINCT` is not supported in a window: aggregate with `GROUP BY` instead",
                              tokens[position].location);
    }
    // The placement is checked only once the arguments have been read, so that errors inside them
    // are reported first.
    if (!window_call_may_stand(state)) return window_call_misplaced(state, location);
    ++position;
    auto window = parse_over_clause(state, env, tokens, position);
    if (!window) return DiagError(std::move(window.error()));
    state.window_calls.insert_or_assign(
        column, WindowValue(WindowValue::Function{name, std::move(*arguments), std::move(*window),
                                                  WindowCallKind::Aggregation}));
    return std::make_unique<ast::SymbolExpr>(std::move(column), std::move(return_type), ast::SymbolFlag::WindowColumn);
  }

  // Without OVER the call is recorded in aggregations along with its DISTINCT flag, and the
  // expression becomes a symbol of the generated column.
  state.aggregations.insert_or_assign(column,
                                      AggregateValue(AggregateValue::Function{name, std::move(*arguments), distinct}));
  return std::make_unique<ast::SymbolExpr>(std::move(column), std::move(return_type),
                                           ast::SymbolFlag::AggregationColumn);
}

DiagResult<ExprPtr> parse_window_call(QueryParseState& state, core::Environment& env, const std::vector<Token>& tokens,
                                      std::size_t& position, const std::string& name, const SourceLocation& location) {
  // Any aggregation or window call met inside the arguments is recorded in these maps while they
  // are parsed, so a change in their sizes shows that one was nested.
  const std::size_t aggregations_before = state.aggregations.size();
  const std::size_t window_calls_before = state.window_calls.size();

  std::optional<ScopedValue<bool>> reading_arguments(std::in_place, state.in_call_arguments, true);
  auto arguments = parse_value_list(state, env, tokens, position, "Window function");
  if (!arguments) return DiagError(std::move(arguments.error()));
  reading_arguments.reset();

  if (state.aggregations.size() != aggregations_before) {
    return detail::error_at("Aggregated values can't as used for aggregation function argument", location);
  }
  if (state.window_calls.size() != window_calls_before) {
    return detail::error_at("Window functions values can't as used for Window function argument", location);
  }

  const core::Signature* signature = env.find_window_signature(name);
  if (signature == nullptr || !signature->return_type) {
    return signature_missing(format_message("Can't find signature for Window function with name {}", name), location);
  }
  if (auto checked = check_function_arguments(*arguments, signature->parameters, name, location); !checked) {
    return DiagError(std::move(checked.error()));
  }

  // The placement is checked after the arguments and signature, so that their errors come first.
  if (!window_call_may_stand(state)) return window_call_misplaced(state, location);

  // The column name is generated and typed before OVER is checked; a missing OVER still spends the
  // name.
  std::string column = next_generated_name(state.generated_name_counter);
  state.implicit_columns.push_back(column);
  TypePtr return_type = resolve_dynamic_type(signature->parameters, *arguments, *signature->return_type);
  env.define_scope_type(column, return_type->clone_box());

  // A window function needs OVER, even when the window is empty as in `OVER ()`.
  if (!detail::token_is(tokens, position, TokenKind::Over)) {
    return detail::error_at("Window function must have `OVER(...)` even if it empty",
                            detail::location_at(tokens, position));
  }
  ++position;
  auto window = parse_over_clause(state, env, tokens, position);
  if (!window) return DiagError(std::move(window.error()));

  state.window_calls.insert_or_assign(
      column,
      WindowValue(WindowValue::Function{name, std::move(*arguments), std::move(*window), WindowCallKind::Window}));
  return std::make_unique<ast::SymbolExpr>(std::move(column), std::move(return_type), ast::SymbolFlag::WindowColumn);
}

// A window's PARTITION BY or ORDER BY that computes over aggregations is a generated
// column of its own, which no selection shows: the rows must carry it to the window step.
void carry_generated_column(QueryParseState& state, const ast::Expr& expr) {
  // Only a bare symbol can name a generated column. An expression such as `sum(x) + 1` is parsed
  // into a symbol for the aggregation inside it, and that symbol is met when it is parsed, not
  // here.
  const auto* symbol = expr.as_if<ast::SymbolExpr>();
  if (symbol == nullptr) return;
  const std::string& name = symbol->value;
  const bool generated = state.aggregations.contains(name) || state.window_calls.contains(name);
  // Each name is added only once, however many windows use it. For example, `OVER (ORDER BY
  // column_2)`, where `column_2` came from `sum(x)`, adds `column_2` unless it is already listed.
  if (generated && std::find(state.implicit_columns.begin(), state.implicit_columns.end(), name) ==
                       state.implicit_columns.end()) {
    state.implicit_columns.push_back(name);
  }
}

bool is_word(const std::vector<Token>& tokens, std::size_t position, std::string_view word) {
  // Frame words such as `rows`, `current` and `preceding` arrive as Symbol tokens and are matched
  // by their text.
  return detail::token_is(tokens, position, TokenKind::Symbol) && tokens[position].kind.text() == word;
}

// One bound of a frame: UNBOUNDED PRECEDING, n PRECEDING, CURRENT ROW, n FOLLOWING or
// UNBOUNDED FOLLOWING. Which of them may stand where is the caller's to check.
DiagResult<FrameBound> parse_frame_bound(const std::vector<Token>& tokens, std::size_t& position) {
  using Kind = FrameBound::Kind;
  // Taken before any token is consumed, so that a bad bound is reported where it begins.
  const SourceLocation at = detail::location_at(tokens, position);
  FrameBound bound;
  if (is_word(tokens, position, "current")) {
    if (!detail::token_is(tokens, position + 1, TokenKind::Row)) {
      return detail::error_at("Expect `ROW` after `CURRENT`", detail::location_at(tokens, position + 1));
    }
    position += 2;
    bound.kind = Kind::CurrentRow;
    return bound;
  }

  const bool unbounded = is_word(tokens, position, "unbounded");
  if (!unbounded) {
    // A bound must be a whole number that is not negative: `-1 PRECEDING` is rejected here.
    if (!detail::token_is(tokens, position, TokenKind::Integer) || tokens[position].kind.integer_value() < 0) {
      return DiagError(Diagnostic::error("Expect a frame bound: `UNBOUNDED PRECEDING`, `n PRECEDING`, `CURRENT ROW`, "
                                         "`n FOLLOWING` or `UNBOUNDED FOLLOWING`")
                           .add_note("`n` is a number of rows written as a whole number, such as `2`")
                           .with_location(at)
                           .boxed());
    }
    // The test above keeps the value non-negative before it becomes unsigned.
    bound.offset = static_cast<std::uint64_t>(tokens[position].kind.integer_value());
  }
  // Steps over UNBOUNDED or the number, onto the direction word.
  ++position;
  if (is_word(tokens, position, "preceding")) {
    bound.kind = unbounded ? Kind::UnboundedPreceding : Kind::Preceding;
  } else if (is_word(tokens, position, "following")) {
    bound.kind = unbounded ? Kind::UnboundedFollowing : Kind::Following;
  } else {
    // The message quotes the token just before the missing direction, such as the number in `2
    // ROWS`.
    return detail::error_at(format_message("Expect `PRECEDING` or `FOLLOWING` after `{}`", tokens[position - 1].kind),
                            detail::location_at(tokens, position));
  }
  ++position;
  return bound;
}

// True for the bounds that carry a row count, `n PRECEDING` and `n FOLLOWING`.
bool names_rows(const FrameBound& bound) {
  return bound.kind == FrameBound::Kind::Preceding || bound.kind == FrameBound::Kind::Following;
}

// `ROWS` or `RANGE`, then `BETWEEN start AND end` or a start alone, which ends at the
// current row. A frame starts at or before the current row and ends at or after it,
// so it always holds the current row.
DiagResult<WindowFrame> parse_window_frame(const std::vector<Token>& tokens, std::size_t& position) {
  using Kind = FrameBound::Kind;
  WindowFrame frame;
  // The caller calls this only on `rows` or `range`, so anything that is not `rows` is taken as
  // RANGE.
  frame.unit = is_word(tokens, position, "rows") ? FrameUnit::Rows : FrameUnit::Range;
  ++position;

  const bool between = detail::token_is(tokens, position, TokenKind::Between);
  if (between) ++position;
  const SourceLocation start_at = detail::location_at(tokens, position);
  auto start = parse_frame_bound(tokens, position);
  if (!start) return DiagError(std::move(start.error()));
  frame.start = *start;
  // Rejects a start such as `1 FOLLOWING`, which would leave the current row out of the frame.
  if (frame.start.kind == Kind::Following || frame.start.kind == Kind::UnboundedFollowing) {
    return DiagError(Diagnostic::error("A window frame cannot start after the current row")
                         .add_help("Start the frame with `UNBOUNDED PRECEDING`, `n PRECEDING` or `CURRENT ROW`")
                         .with_location(start_at)
                         .boxed());
  }

  // For a frame with a single bound, the end has no tokens of its own, so its errors point at the
  // start.
  SourceLocation end_at = start_at;
  if (between) {
    if (!detail::token_is(tokens, position, TokenKind::And)) {
      return detail::error_at("Expect `AND` between the two bounds of a window frame",
                              detail::location_at(tokens, position));
    }
    ++position;
    end_at = detail::location_at(tokens, position);
    auto end = parse_frame_bound(tokens, position);
    if (!end) return DiagError(std::move(end.error()));
    frame.end = *end;
    // `ROWS BETWEEN 1 PRECEDING AND 2 PRECEDING` fails here; `CURRENT ROW AND CURRENT ROW` is
    // allowed.
    if (frame.end.kind == Kind::UnboundedPreceding || frame.end.kind == Kind::Preceding) {
      return DiagError(Diagnostic::error("A window frame cannot end before the current row")
                           .add_help("End the frame with `CURRENT ROW`, `n FOLLOWING` or `UNBOUNDED FOLLOWING`")
                           .with_location(end_at)
                           .boxed());
    }
  } else {
    // `ROWS 2 PRECEDING` is read as `ROWS BETWEEN 2 PRECEDING AND CURRENT ROW`.
    frame.end.kind = Kind::CurrentRow;
  }

  // `RANGE BETWEEN UNBOUNDED PRECEDING AND 3 FOLLOWING` is rejected, and the error points at the
  // start bound if it has the count, otherwise at the end.
  if (frame.unit == FrameUnit::Range && (names_rows(frame.start) || names_rows(frame.end))) {
    return DiagError(Diagnostic::error("A `RANGE` frame takes only `UNBOUNDED` and `CURRENT ROW` bounds")
                         .add_help("Count rows with `ROWS`, such as `ROWS BETWEEN 2 PRECEDING AND CURRENT ROW`")
                         .with_location(names_rows(frame.start) ? start_at : end_at)
                         .boxed());
  }
  return frame;
}

}  // namespace

std::string next_generated_name(std::uint64_t& generated_name_counter) {
  // The counter is read before it is advanced, so names drawn from one counter never repeat: 0
  // gives `column_0`, then `column_1`.
  std::string name = "column_" + std::to_string(generated_name_counter);
  ++generated_name_counter;
  return name;
}

DiagResult<ExprPtr> parse_function_call(QueryParseState& state, core::Environment& env,
                                        const std::vector<Token>& tokens, std::size_t& position) {
  // Guards the read of tokens[position]; past the end, the primary-expression parser reports the
  // error.
  const std::optional<std::string> name = position < tokens.size() ? called_name(tokens, position) : std::nullopt;
  // `EXISTS (SELECT ...)` reads like a call but tests a subquery.
  if (!name || starts_exists(tokens, position)) {
    return parse_primary_expression(state, env, tokens, position);
  }

  const SourceLocation location = tokens[position].location;
  // The helpers below all expect the position to be on the call's `(`.
  ++position;
  if (auto checked = check_call_opening(env, tokens, position, *name); !checked) {
    return DiagError(std::move(checked.error()));
  }

  // `extract(part FROM x)` is rewritten only when `extract` is not itself a standard function and
  // `date_part` is one.
  if (starts_extract(tokens, position, *name) && !env.std_functions.contains(*name) &&
      env.std_functions.contains("date_part")) {
    return parse_extract_call(state, env, tokens, position, location);
  }
  // Standard functions, then aggregations, then window functions: a name found in more than one
  // set is parsed as the first of them.
  if (env.std_functions.contains(*name)) return parse_standard_call(state, env, tokens, position, *name, location);
  if (env.aggregation_signatures.contains(*name)) {
    return parse_aggregation_call(state, env, tokens, position, *name, location);
  }
  if (env.window_functions.contains(*name)) return parse_window_call(state, env, tokens, position, *name, location);

  return DiagError(
      Diagnostic::error("No such function name")
          .add_help(format_message("Function `{}` is not an Aggregation or Standard library function name", *name))
          .with_location(location)
          .boxed());
}

DiagResult<WindowDefinition> parse_over_clause(QueryParseState& state, core::Environment& env,
                                               const std::vector<Token>& tokens, std::size_t& position) {
  // `OVER w` names a window and stores only that name.
  if (detail::token_is(tokens, position, TokenKind::Symbol)) {
    WindowDefinition named;
    named.name = tokens[position].kind.text();
    ++position;
    return named;
  }
  if (!detail::token_is(tokens, position, TokenKind::LeftParen)) {
    return detail::error_at("Expect `(` after Over keyword", detail::location_at(tokens, position));
  }
  ++position;
  // state.in_over_clause stays true until this function returns, on every path.
  ScopedValue reading_window(state.in_over_clause, true);

  WindowDefinition window;
  // The clauses may come in any order, each at most once, until `)` closes the window.
  while (true) {
    if (position >= tokens.size()) {
      return detail::error_at("Expect `)` after Over clauses", detail::location_at(tokens, position));
    }
    const Token& token = tokens[position];
    switch (token.kind.value) {
      case TokenKind::RightParen:
        ++position;
        return window;

      case TokenKind::Order: {
        if (window.ordering) {
          return detail::error_at("This window definition already has `ORDER BY` statement", token.location);
        }
        auto ordering = parse_order_by(state, env, tokens, position);
        if (!ordering) return DiagError(std::move(ordering.error()));
        // parse_order_by is called with the position on ORDER and returns a statement, from which
        // the ORDER BY part is taken.
        window.ordering = std::move(ordering->as<OrderByStatement>());
        // Each ordering expression that is a generated column is carried, so that it reaches the
        // window step.
        for (const auto& argument : window.ordering->arguments) carry_generated_column(state, *argument);
        break;
      }

      case TokenKind::Partition: {
        if (window.partition_by) {
          return detail::error_at("This window definition already has `PARTITION BY` statement", token.location);
        }
        if (!detail::token_is(tokens, position + 1, TokenKind::By)) {
          return detail::error_at("Expect `BY` keyword after `PARTITION`", detail::location_at(tokens, position + 1));
        }
        position += 2;
        // `PARTITION BY a, b` partitions by the pair: the rows of one partition agree on
        // every expression, as the rows of one group of `GROUP BY a, b` do.
        ExprList partition;
        ast::TypeList partition_types;
        do {
          // Before every expression but the first, this steps over the comma that the loop
          // condition found.
          if (!partition.empty()) ++position;
          // Aggregations are allowed in a partition, but a window call is not; a growth of
          // window_calls while the expression is parsed shows that one was found.
          const std::size_t window_calls_before = state.window_calls.size();
          auto expression = parse_expression(state, env, tokens, position);
          if (!expression) return DiagError(std::move(expression.error()));
          if (state.window_calls.size() != window_calls_before) {
            return detail::error_at("Window functions are not allowed in window definitions",
                                    detail::location_at(tokens, position));
          }
          carry_generated_column(state, **expression);
          partition_types.push_back((*expression)->expr_type());
          partition.push_back(std::move(*expression));
        } while (detail::token_is(tokens, position, TokenKind::Comma));
        // A single expression is stored as it is. Several are wrapped in one row whose type lists
        // each expression's type, so that partitions are compared on the whole tuple.
        if (partition.size() == 1) {
          window.partition_by = std::move(partition.front());
        } else {
          window.partition_by =
              std::make_unique<ast::RowExpr>(std::move(partition), ast::RowType(std::move(partition_types)));
        }
        break;
      }

      default: {
        // A frame is read only after `rows` or `range`; any other word reaches the error below.
        if (is_word(tokens, position, "rows") || is_word(tokens, position, "range")) {
          auto frame = parse_window_frame(tokens, position);
          if (!frame) return DiagError(std::move(frame.error()));
          window.frame = *frame;
          // The frame closes the window: it reads the order the clauses before it set.
          if (!detail::token_is(tokens, position, TokenKind::RightParen)) {
            return detail::error_at("Expect `)` after the window frame", detail::location_at(tokens, position));
          }
          break;
        }
        // Any other token, such as a stray comma, ends the parse with this error at that token.
        return DiagError(Diagnostic::error("`OVER` clause can only support `PARTITION BY`, `ORDER BY` and a frame "
                                           "(`ROWS ...` or `RANGE ...`)")
                             .with_location(token.location)
                             .boxed());
      }
    }
  }
}

}  // namespace lorvo::parser
