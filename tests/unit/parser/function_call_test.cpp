// Function calls inside whole queries: standard calls stay in the tree, aggregation and
// window calls become generated columns, and OVER clauses describe their windows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include "query_test_support.h"

namespace lorvo::parser::testing {
namespace {

using FunctionCallTest = QueryTest;
using Names = std::vector<std::string>;

// Checks that the text parsed to exactly one DO query. Otherwise it records a failure and returns
// a static empty list, so the caller's size assertion fails cleanly instead of reading a missing
// query.
const ast::ExprList& do_expressions(const std::vector<Query>& list) {
  static const ast::ExprList kNone;
  if (list.size() != 1 || !list[0].is<DoQuery>()) {
    ADD_FAILURE() << "not one DO query";
    return kNone;
  }
  return list[0].as<DoQuery>().expressions;
}

// The expressions of the SELECT statement, in selection order, where generated columns appear as
// symbols.
const ast::ExprList& selected(const SelectQuery& query) {
  return statement_of<SelectStatement>(query, "select").selected_exprs;
}

// Looks a generated column up among the window values. A missing or non-function value records a
// failure and returns a static empty call, so the returned reference stays valid.
const WindowValue::Function& window_call(const SelectQuery& query, const std::string& column) {
  const auto* value = statement_of<WindowFunctionsStatement>(query, "window_functions").window_values.find(column);
  if (value == nullptr || !value->is<WindowValue::Function>()) {
    ADD_FAILURE() << "no window call " << column;
    static const WindowValue kNone = WindowValue::Function{};
    return kNone.as<WindowValue::Function>();
  }
  return value->as<WindowValue::Function>();
}

// A standard call stays a Call node typed by its signature's return, and it also enters the
// function's name into scopes with that same type.
TEST_F(FunctionCallTest, StandardCallsKeepTheirNodeAndDefineTheName) {
  const auto& expressions = do_expressions(queries("DO lower('A')"));
  ASSERT_EQ(expressions.size(), 1U);
  ASSERT_EQ(expressions[0]->kind(), ast::ExprKind::Call);
  const auto& call = expressions[0]->as<ast::CallExpr>();
  EXPECT_EQ(call.function_name, "lower");
  EXPECT_EQ(call.return_type->literal(), "Text");
  ASSERT_EQ(call.arguments.size(), 1U);
  ASSERT_TRUE(env.scopes.contains("lower"));
  EXPECT_EQ(env.scopes.at("lower")->literal(), "Text");
}

// left, right and mod are keywords, yet before a parenthesis they parse as calls, with the name
// stored in lower case (RIGHT becomes right, Mod becomes mod).
TEST_F(FunctionCallTest, KeywordNamedFunctionsAreCalledBeforeAParenthesis) {
  const auto& calls = do_expressions(queries("DO left('abc', 2), RIGHT('abc', 1), Mod(7, 3)"));
  ASSERT_EQ(calls.size(), 3U);
  const char* names[] = {"left", "right", "mod"};
  for (std::size_t i = 0; i < calls.size(); ++i) {
    ASSERT_EQ(calls[i]->kind(), ast::ExprKind::Call) << names[i];
    EXPECT_EQ(calls[i]->as<ast::CallExpr>().function_name, names[i]);
  }

  // As operators and join keywords they keep their meaning.
  for (const char* text : {"DO 7 MOD 3", "DO 7 MOD (3)", "DO 7 % (3)"}) {
    SCOPED_TRACE(text);
    const auto& operation = do_expressions(queries(text));
    ASSERT_EQ(operation.size(), 1U);
    ASSERT_EQ(operation[0]->kind(), ast::ExprKind::Arithmetic);
    EXPECT_EQ(operation[0]->as<ast::ArithmeticExpr>().op, ast::ArithmeticOperator::Modulus);
  }
  // LEFT JOIN and RIGHT JOIN still start joins, while left( and right( inside the ON condition are
  // calls.
  const SelectQuery& joined =
      select("SELECT title FROM commits LEFT JOIN branches ON left(title, 1) = right(name, 1) RIGHT JOIN tags ON TRUE");
  const auto& joins = statement_of<SelectStatement>(joined, "select").joins;
  ASSERT_EQ(joins.size(), 2U);
  EXPECT_EQ(joins[0].kind, JoinKind::Left);
  EXPECT_EQ(joins[1].kind, JoinKind::Right);
  // The `%` sign itself is no function name.
  EXPECT_FALSE(parse("DO %(7, 3)").has_value());
}

// Each aggregation call is replaced in the selection by a symbol named column_0, column_1, and so
// on in order, flagged as an aggregation column and typed by the function's return type. Its call
// is stored under that name.
TEST_F(FunctionCallTest, AggregationCallsBecomeGeneratedColumns) {
  const SelectQuery& query = select("SELECT count(title), max(parents_count) FROM commits");
  const auto& exprs = selected(query);
  ASSERT_EQ(exprs.size(), 2U);
  const char* columns[] = {"column_0", "column_1"};
  for (std::size_t i = 0; i < 2; ++i) {
    ASSERT_EQ(exprs[i]->kind(), ast::ExprKind::Symbol);
    const auto& symbol = exprs[i]->as<ast::SymbolExpr>();
    EXPECT_EQ(symbol.value, columns[i]);
    EXPECT_EQ(symbol.flag, ast::SymbolFlag::AggregationColumn);
    EXPECT_EQ(symbol.result_type->literal(), "Int");
  }
  const auto& aggregations = statement_of<AggregationsStatement>(query, "aggregation").aggregations;
  ASSERT_EQ(aggregations.size(), 2U);
  EXPECT_EQ(aggregations.find("column_0")->as<AggregateValue::Function>().function_name, "count");
  EXPECT_EQ(aggregations.find("column_1")->as<AggregateValue::Function>().function_name, "max");
  EXPECT_TRUE(query.has_aggregation_function);

  // Nothing here limits what an aggregation's arguments hold.
  const auto& nested =
      statement_of<AggregationsStatement>(select("SELECT count(count(title)) FROM commits"), "aggregation");
  EXPECT_EQ(symbol_name(*nested.aggregations.find("column_1")->as<AggregateValue::Function>().arguments[0]),
            "column_0");
}

// A window call also becomes a generated symbol, but it is flagged as a window column and stored
// among the window values. An empty OVER leaves the name, ordering and partition unset, and the
// query gets no aggregations statement.
TEST_F(FunctionCallTest, WindowCallsBecomeGeneratedColumns) {
  const SelectQuery& query = select("SELECT title, row_number() OVER () FROM commits");
  const auto& exprs = selected(query);
  ASSERT_EQ(exprs.size(), 2U);
  EXPECT_EQ(exprs[1]->as<ast::SymbolExpr>().flag, ast::SymbolFlag::WindowColumn);
  const auto& call = window_call(query, "column_0");
  EXPECT_EQ(call.function_name, "row_number");
  EXPECT_EQ(call.kind, WindowCallKind::Window);
  EXPECT_FALSE(call.window.name || call.window.ordering || call.window.partition_by);
  EXPECT_FALSE(query.aggregations.has_value());

  // Without OVER, the error points at the token after the call: "FROM", or "$" at the end of the
  // input.
  failure_at("SELECT row_number() FROM commits", "Window function must have `OVER(...)` even if it empty", "FROM");
  failure_at("SELECT row_number()", "Window function must have `OVER(...)` even if it empty", "$");
}

// With OVER, an aggregation is a window call of kind Aggregation. It adds nothing to the
// aggregations and does not set has_aggregation_function.
TEST_F(FunctionCallTest, AggregationWithOverIsAWindowCall) {
  const SelectQuery& query = select("SELECT count(title) OVER (PARTITION BY repo) FROM commits");
  EXPECT_FALSE(query.aggregations.has_value());
  EXPECT_FALSE(query.has_aggregation_function);
  const auto& call = window_call(query, "column_0");
  EXPECT_EQ(call.kind, WindowCallKind::Aggregation);
  ASSERT_TRUE(call.window.partition_by);
  EXPECT_EQ(symbol_name(*call.window.partition_by), "repo");
  EXPECT_EQ(selected(query)[0]->as<ast::SymbolExpr>().flag, ast::SymbolFlag::WindowColumn);
}

// `count(*)` is what every SQL user writes; it is `count()`, with or without OVER.
TEST_F(FunctionCallTest, CountStarIsCountWithoutArguments) {
  // As the program registers it: `count()` and `count(x)` both.
  env.aggregation_signatures.insert_or_assign(
      "count", core::Signature(types_of(ast::make_optional_type(ast::make_any_type())), ast::make_int_type()));
  // Spaces inside `count( * )` are allowed, and GROUP BY with an alias does not change the result:
  // the stored call has no arguments.
  for (const char* text : {"SELECT count(*) FROM commits", "SELECT count( * ) AS n FROM commits GROUP BY title"}) {
    SCOPED_TRACE(text);
    const auto& aggregations = statement_of<AggregationsStatement>(select(text), "aggregation").aggregations;
    ASSERT_EQ(aggregations.size(), 1U);
    const auto& call = aggregations.find("column_0")->as<AggregateValue::Function>();
    EXPECT_EQ(call.function_name, "count");
    EXPECT_TRUE(call.arguments.empty());
  }
  // With OVER as well, `*` leaves the window call without arguments.
  const auto& call = window_call(select("SELECT count(*) OVER (PARTITION BY repo) FROM commits"), "column_0");
  EXPECT_EQ(call.function_name, "count");
  EXPECT_TRUE(call.arguments.empty());
}

// `*` anywhere else in a call is refused at the `*`, with the one form that takes it.
TEST_F(FunctionCallTest, StarIsNoOtherArgument) {
  // Each case gives the text and the function the message must name.
  struct Case {
    const char* text;
    const char* function;
  };
  const Case cases[] = {
      {"SELECT sum(*) FROM commits", "sum"},
      {"SELECT max(*) OVER () FROM commits", "max"},
      {"SELECT count(*, title) FROM commits", "count"},
      {"SELECT count(* FROM commits", "count"},
      {"DO lower(*)", "lower"},
      {"SELECT row_number(*) OVER () FROM commits", "row_number"},
  };
  // In every case the error sits at the `*`, even where `*` is followed by a second argument or
  // the closing parenthesis is missing.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const Diagnostic& diagnostic = failure_at(c.text, std::string("`*` is not an argument of `") + c.function + "`", "*");
    EXPECT_EQ(diagnostic.helps, Names{"Only `count(*)` takes `*`, and counts the rows as `count()` does; other "
                                      "functions take values, such as a column name"});
  }
  // A product inside the arguments is no `*` argument.
  select("SELECT sum(parents_count * 2) FROM commits");
}

// DISTINCT inside an aggregation names DISTINCT and shows the group-then-aggregate
// form with the value written in the call.
TEST_F(FunctionCallTest, DistinctInsideAnAggregationTakesEachValueOnce) {
  // DISTINCT is accepted in count and sum, and before a nested call; each query gives one
  // aggregation, marked distinct, with one argument.
  for (const char* text : {"SELECT count(DISTINCT author_name) FROM commits",
                           "SELECT repo, count(DISTINCT title) AS n FROM commits GROUP BY repo",
                           "SELECT sum(DISTINCT parents_count) FROM commits",
                           "SELECT count(DISTINCT lower(title)) FROM commits"}) {
    SCOPED_TRACE(text);
    const SelectQuery& query = select(text);
    const auto& aggregations = statement_of<AggregationsStatement>(query, "aggregation").aggregations;
    ASSERT_EQ(aggregations.size(), 1u);
    // There is only one entry, so `begin()` reads it without depending on its generated name.
    const auto& call = aggregations.begin()->second.as<AggregateFunctionValue>();
    EXPECT_TRUE(call.distinct);
    EXPECT_EQ(call.arguments.size(), 1u);
  }
  // Without DISTINCT the flag stays false.
  EXPECT_FALSE(statement_of<AggregationsStatement>(select("SELECT count(title) FROM commits"), "aggregation")
                   .aggregations.begin()
                   ->second.as<AggregateFunctionValue>()
                   .distinct);
  // One value, and no window.
  failure_at("SELECT count(DISTINCT) FROM commits", "`count(DISTINCT ...)` takes one value", "DISTINCT");
  // DISTINCT followed by `*` or by nothing is refused at DISTINCT, while a second value reaches
  // the signature check of count and fails there.
  failure_at("SELECT count(DISTINCT *) FROM commits", "`count(DISTINCT ...)` takes one value", "DISTINCT");
  failure("SELECT count(DISTINCT title, 'x') FROM commits",
          "Function `count` expects `1` arguments but got `2`");
  // The value is the first argument; the others must not change from row to row.
  add_aggregation("group_concat", types_of(ast::make_varargs_type(ast::make_any_type())), ast::make_text_type());
  const auto& concat = statement_of<AggregationsStatement>(
                           select("SELECT group_concat(DISTINCT author_name, ', ') FROM commits"), "aggregation")
                           .aggregations.begin()
                           ->second.as<AggregateFunctionValue>();
  EXPECT_TRUE(concat.distinct);
  EXPECT_EQ(concat.arguments.size(), 2U);
  // After a DISTINCT first value, an argument that can change between rows is refused, whether a
  // column or an @ name.
  for (const char* text : {"SELECT group_concat(DISTINCT author_name, title) FROM commits",
                           "SELECT group_concat(DISTINCT author_name, ', ', @sep) FROM commits"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(failure(text, "`group_concat(DISTINCT ...)` takes its values once each by the first argument").helps,
              Names{"The arguments after the first must be the same on every row, such as a literal"});
  }
  // Without the comma, the parser expects the call to close after its first value.
  failure("SELECT group_concat(DISTINCT title ', ') FROM commits",
          "Expect `)` after the arguments of `group_concat(DISTINCT ...)`");
  // DISTINCT with OVER is refused at OVER, with a hint to use GROUP BY instead.
  failure_at("SELECT max(DISTINCT parents_count) OVER () FROM commits",
             "`DISTINCT` is not supported in a window: aggregate with `GROUP BY` instead", "OVER");
  // In a standard or window call, DISTINCT belongs after SELECT.
  for (const char* text : {"DO lower(DISTINCT 'a')", "SELECT row_number(DISTINCT) OVER () FROM commits"}) {
    SCOPED_TRACE(text);
    // Picks the function the message must name from the query's first word.
    const std::string function = std::string(text).starts_with("DO") ? "lower" : "row_number";
    EXPECT_EQ(failure_at(text, "`" + function + "` takes no `DISTINCT`", "DISTINCT").helps,
              Names{"`DISTINCT` removes repeated rows when written right after `SELECT`"});
  }
}

// Both errors point at the outer function name, not at the nested call.
TEST_F(FunctionCallTest, WindowArgumentsHoldNoAggregationOrWindowValues) {
  failure_at("SELECT first_value(count(title)) OVER () FROM commits",
             "Aggregated values can't as used for aggregation function argument", "first_value");
  failure_at("SELECT first_value(row_number() OVER ()) OVER () FROM commits",
             "Window functions values can't as used for Window function argument", "first_value");
}

// Window calls are accepted in ORDER BY, and also inside the ORDER BY of a window.
TEST_F(FunctionCallTest, WhereWindowCallsMayStand) {
  // Accepted in the selection, in ORDER BY, inside the ORDER BY of a window and in QUALIFY.
  select("SELECT title FROM commits ORDER BY row_number() OVER ()");
  const SelectQuery& inner = select("SELECT first_value(title) OVER (ORDER BY row_number() OVER ()) FROM commits");
  // The inner window call gets a window value of its own, so two are stored.
  EXPECT_EQ(statement_of<WindowFunctionsStatement>(inner, "window_functions").window_values.size(), 2U);

  // Every misplaced window call gives the same message and the same note.
  const std::string where = "A window function can stand only in the selection, in `QUALIFY` or in `ORDER BY`";
  const Names note{"Window functions are computed after `WHERE`, `GROUP BY` and `HAVING`, for the rows they keep"};
  // Before the selection (a join's condition) or outside a query, QUALIFY is no way out.
  for (const char* text :
       {"SELECT title FROM commits JOIN branches ON row_number() OVER () = 1", "DO row_number() OVER ()"}) {
    // In a join's condition or in DO, QUALIFY would not help, so no help is given.
    SCOPED_TRACE(text);
    const Diagnostic& diagnostic = failure_at(text, where, "row_number");
    EXPECT_EQ(diagnostic.notes, note);
    EXPECT_TRUE(diagnostic.helps.empty());
  }
  for (const char* text : {"SELECT title FROM commits WHERE row_number() OVER () = 1",
                           "SELECT title FROM commits GROUP BY title HAVING row_number() OVER () = 1",
                           "SELECT title FROM commits WHERE count(title) OVER () = 1"}) {
    // In WHERE and HAVING, a single help shows a QUALIFY rewrite. The error points at the function
    // name, which is count for an aggregation with OVER.
    SCOPED_TRACE(text);
    const std::string name = std::string(text).find("count") != std::string::npos ? "count" : "row_number";
    const Diagnostic& diagnostic = failure_at(text, where, name);
    EXPECT_EQ(diagnostic.notes, note);
    ASSERT_EQ(diagnostic.helps.size(), 1U);
    EXPECT_NE(diagnostic.helps[0].find("QUALIFY row_number() OVER ("), std::string::npos);
  }
}

TEST_F(FunctionCallTest, OverClauses) {
  // Parses the text and returns the window of column_0.
  const auto window_of = [this](const char* text) -> const WindowDefinition& {
    return window_call(select(text), "column_0").window;
  };
  // A named window from the WINDOW clause is resolved into the call's definition, ORDER BY
  // included.
  EXPECT_EQ(
      window_of("SELECT row_number() OVER w FROM commits WINDOW w AS (ORDER BY title)").ordering->arguments.size(), 1U);

  // PARTITION BY and ORDER BY may come in either order and give the same window, with DESC
  // recorded as Descending.
  for (const char* text : {"SELECT row_number() OVER (ORDER BY title DESC PARTITION BY repo) FROM commits",
                           "SELECT row_number() OVER (PARTITION BY repo ORDER BY title DESC) FROM commits"}) {
    SCOPED_TRACE(text);
    const WindowDefinition& window = window_of(text);
    ASSERT_TRUE(window.partition_by);
    EXPECT_EQ(symbol_name(*window.partition_by), "repo");
    ASSERT_TRUE(window.ordering);
    EXPECT_EQ(symbol_name(*window.ordering->arguments.at(0)), "title");
    EXPECT_EQ(window.ordering->sorting_orders, std::vector<SortingOrder>{SortingOrder::Descending});
  }

  // Several partition keys partition by their combination.
  const WindowDefinition& pair = window_of("SELECT row_number() OVER (PARTITION BY repo, lower(title)) FROM commits");
  ASSERT_TRUE(pair.partition_by);
  ASSERT_EQ(pair.partition_by->kind(), ast::ExprKind::Row);
  const auto& keys = pair.partition_by->as<ast::RowExpr>();
  ASSERT_EQ(keys.exprs.size(), 2U);
  EXPECT_EQ(symbol_name(*keys.exprs[0]), "repo");
  EXPECT_EQ(keys.exprs[1]->kind(), ast::ExprKind::Call);
  EXPECT_EQ(keys.row_type.literal(), "Row(Text, Text)");
}

// An aggregation with OVER may order the rows, as a window function may; the window's
// ORDER BY inside the query's leaves the query's open for the next argument.
TEST_F(FunctionCallTest, WindowCallsInOrderBy) {
  // The three ORDER BY arguments become window values column_0, column_1 and column_2 in order,
  // and the two aggregations with OVER get kind Aggregation.
  const SelectQuery& query =
      select("SELECT title FROM commits ORDER BY sum(parents_count) OVER (ORDER BY datetime), "
             "row_number() OVER (ORDER BY title), count(title) OVER ()");
  ASSERT_TRUE(query.order_by);
  EXPECT_EQ(query.order_by->arguments.size(), 3U);
  EXPECT_EQ(window_call(query, "column_0").kind, WindowCallKind::Aggregation);
  EXPECT_EQ(window_call(query, "column_1").kind, WindowCallKind::Window);
  EXPECT_EQ(window_call(query, "column_2").kind, WindowCallKind::Aggregation);
  // Each is fetched with the rows although the selection does not show it.
  std::vector<std::string> hidden = query.hidden_selections.at("commits");
  std::sort(hidden.begin(), hidden.end());
  EXPECT_EQ(hidden, (std::vector<std::string>{"column_0", "column_1", "column_2", "datetime", "parents_count"}));
}

// What a PARTITION BY or a window's ORDER BY computes over aggregations is a column of
// its own, which the rows must carry to the window step.
TEST_F(FunctionCallTest, WindowKeysOverAggregationsAreCarried) {
  // Both the partition key and the ordering key are computed over aggregations.
  const SelectQuery& query = select(
      "SELECT count(title) OVER (PARTITION BY mod(max(parents_count), 2) ORDER BY max(parents_count) + 1) AS n "
      "FROM commits GROUP BY author_name");
  const auto& window = window_call(query, "column_0").window;
  ASSERT_TRUE(window.partition_by && window.ordering);
  // Their generated names are not fixed by the test, so they are read from the window and then
  // looked up among the hidden selections.
  const std::string partition = symbol_name(*window.partition_by);
  const std::string ordering = symbol_name(*window.ordering->arguments.at(0));
  const auto& hidden = query.hidden_selections.at("commits");
  EXPECT_NE(std::find(hidden.begin(), hidden.end(), partition), hidden.end()) << partition;
  EXPECT_NE(std::find(hidden.begin(), hidden.end(), ordering), hidden.end()) << ordering;
}

// An expression over both aggregations and a window value is computed after the window.
TEST_F(FunctionCallTest, ExpressionOverAggregationAndWindowWaitsForTheWindow) {
  // count(title) * 100 divides by a window over an aggregation, so the whole share must wait for
  // the window step.
  const SelectQuery& query =
      select("SELECT author_name, count(title) * 100 / sum(count(title)) OVER () AS share FROM commits "
             "GROUP BY author_name");
  ASSERT_TRUE(query.window_functions);
  const auto& values = query.window_functions->window_values;
  // The window values hold the window function first and then the expression over it, while the
  // aggregations hold only plain functions.
  ASSERT_EQ(values.size(), 2U);
  EXPECT_TRUE(values.begin()->second.is<WindowValue::Function>());
  EXPECT_TRUE(std::next(values.begin())->second.is<WindowValue::Expression>());
  ASSERT_TRUE(query.aggregations);
  for (const auto& [name, value] : query.aggregations->aggregations) {
    EXPECT_TRUE(value.is<AggregateValue::Function>()) << name;
  }
}

TEST_F(FunctionCallTest, WindowFrames) {
  using Kind = FrameBound::Kind;
  struct Case {
    const char* frame;
    FrameUnit unit;
    Kind start;
    std::uint64_t start_offset;
    Kind end;
    std::uint64_t end_offset;
  };
  // Offsets are zero for bounds without a number. A single bound such as "ROWS 6 PRECEDING" starts
  // there and ends at the current row. Keywords are matched regardless of case.
  const Case cases[] = {
      {"ROWS BETWEEN UNBOUNDED PRECEDING AND CURRENT ROW", FrameUnit::Rows, Kind::UnboundedPreceding, 0,
       Kind::CurrentRow, 0},
      {"ROWS BETWEEN 2 PRECEDING AND 3 FOLLOWING", FrameUnit::Rows, Kind::Preceding, 2, Kind::Following, 3},
      {"rows between current row and unbounded following", FrameUnit::Rows, Kind::CurrentRow, 0,
       Kind::UnboundedFollowing, 0},
      {"ROWS 6 PRECEDING", FrameUnit::Rows, Kind::Preceding, 6, Kind::CurrentRow, 0},
      {"ROWS UNBOUNDED PRECEDING", FrameUnit::Rows, Kind::UnboundedPreceding, 0, Kind::CurrentRow, 0},
      {"RANGE BETWEEN CURRENT ROW AND UNBOUNDED FOLLOWING", FrameUnit::Range, Kind::CurrentRow, 0,
       Kind::UnboundedFollowing, 0},
      {"RANGE CURRENT ROW", FrameUnit::Range, Kind::CurrentRow, 0, Kind::CurrentRow, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.frame);
    const std::string text = std::string("SELECT sum(parents_count) OVER (PARTITION BY repo ORDER BY datetime ") +
                             c.frame + ") FROM commits";
    const auto& window = window_call(select(text), "column_0").window;
    ASSERT_TRUE(window.frame);
    EXPECT_EQ(window.frame->unit, c.unit);
    EXPECT_EQ(window.frame->start.kind, c.start);
    EXPECT_EQ(window.frame->start.offset, c.start_offset);
    EXPECT_EQ(window.frame->end.kind, c.end);
    EXPECT_EQ(window.frame->end.offset, c.end_offset);
  }
  // Without a frame the engine decides by the ORDER BY; a named window keeps its frame.
  EXPECT_FALSE(window_call(select("SELECT count(title) OVER (ORDER BY title) FROM commits"), "column_0").window.frame);
  const auto& named =
      window_call(select("SELECT count(title) OVER w FROM commits WINDOW w AS (ORDER BY title ROWS 1 PRECEDING)"),
                  "column_0");
  ASSERT_TRUE(named.window.frame);
  EXPECT_EQ(named.window.frame->start.offset, 1U);
}

TEST_F(FunctionCallTest, WindowFrameErrors) {
  struct Case {
    const char* frame;
    const char* message;
    const char* at;
    std::size_t nth = 0;  // `)` and `title` stand once already before the frame
  };
  // Each case is placed after "SELECT count(title) OVER (ORDER BY title ". `nth` picks which
  // occurrence of the token is meant: "ROWS 2" fails at the second ")", the one closing OVER,
  // because the first ")" belongs to count(title).
  const Case cases[] = {
      {"ROWS BETWEEN 1 FOLLOWING AND 2 FOLLOWING", "A window frame cannot start after the current row", "1"},
      {"ROWS UNBOUNDED FOLLOWING", "A window frame cannot start after the current row", "unbounded"},
      {"ROWS BETWEEN 3 PRECEDING AND 1 PRECEDING", "A window frame cannot end before the current row", "1"},
      {"RANGE 2 PRECEDING", "A `RANGE` frame takes only `UNBOUNDED` and `CURRENT ROW` bounds", "2"},
      {"RANGE BETWEEN CURRENT ROW AND 2 FOLLOWING", "A `RANGE` frame takes only `UNBOUNDED` and `CURRENT ROW` bounds",
       "2"},
      {"ROWS BETWEEN 1 PRECEDING 2 FOLLOWING", "Expect `AND` between the two bounds of a window frame", "2"},
      {"ROWS CURRENT", "Expect `ROW` after `CURRENT`", ")", 1},
      {"ROWS 2", "Expect `PRECEDING` or `FOLLOWING` after `2`", ")", 1},
      {"ROWS UNBOUNDED", "Expect `PRECEDING` or `FOLLOWING` after `unbounded`", ")", 1},
      {"ROWS title PRECEDING",
       "Expect a frame bound: `UNBOUNDED PRECEDING`, `n PRECEDING`, `CURRENT ROW`, `n FOLLOWING` or "
       "`UNBOUNDED FOLLOWING`",
       "title", 2},
      {"ROWS 1.5 PRECEDING",
       "Expect a frame bound: `UNBOUNDED PRECEDING`, `n PRECEDING`, `CURRENT ROW`, `n FOLLOWING` or "
       "`UNBOUNDED FOLLOWING`",
       "1.5"},
      {"ROWS 1 PRECEDING PARTITION BY repo", "Expect `)` after the window frame", "PARTITION"},
  };
  // Every case shares the same prefix, so only the frame text changes.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.frame);
    failure_at(std::string("SELECT count(title) OVER (ORDER BY title ") + c.frame + ") FROM commits", c.message, c.at,
               c.nth);
  }
}

TEST_F(FunctionCallTest, OverClauseErrors) {
  struct Case {
    const char* text;
    const char* message;
    const char* at;
    std::size_t nth;
  };
  // `nth` counts earlier occurrences of the token. In the last case, the fourth ")" closes the
  // outer OVER: the ones after both row_number and the one of the inner OVER come first.
  const Case cases[] = {
      {"SELECT row_number() OVER (PARTITION BY repo ORDER BY title ORDER BY repo) FROM commits",
       "This window definition already has `ORDER BY` statement", "ORDER", 1},
      {"SELECT row_number() OVER (PARTITION BY repo PARTITION BY title) FROM commits",
       "This window definition already has `PARTITION BY` statement", "PARTITION", 1},
      {"SELECT row_number() OVER (PARTITION repo) FROM commits", "Expect `BY` keyword after `PARTITION`", "repo", 0},
      {"SELECT row_number() OVER (PARTITION", "Expect `BY` keyword after `PARTITION`", "PARTITION", 0},
      {"SELECT row_number() OVER (LIMIT) FROM commits",
       "`OVER` clause can only support `PARTITION BY`, `ORDER BY` and a frame (`ROWS ...` or `RANGE ...`)", "LIMIT",
       0},
      {"SELECT row_number() OVER 1 FROM commits", "Expect `(` after Over keyword", "1", 0},
      {"SELECT row_number() OVER", "Expect `(` after Over keyword", "OVER", 0},
      {"SELECT row_number() OVER (ORDER BY title", "Expect `)` after Over clauses", "title", 0},
      {"SELECT row_number() OVER (PARTITION BY row_number() OVER ()) FROM commits",
       "Window functions are not allowed in window definitions", ")", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    failure_at(c.text, c.message, c.at, c.nth);
  }
}

TEST_F(FunctionCallTest, UnknownFunctionsAndSignatures) {
  // An unknown name is refused at the name, with one help.
  const Diagnostic& unknown = failure_at("DO foo(1)", "No such function name", "foo");
  EXPECT_EQ(unknown.helps, Names{"Function `foo` is not an Aggregation or Standard library function name"});

  // A name with no signature is refused at the name, and the window message says "Window
  // function".
  failure_at("DO nosig('a')", "Can't find signature for function with name nosig", "nosig");
  failure_at("SELECT nosig_window() OVER () FROM commits",
             "Can't find signature for Window function with name nosig_window", "nosig_window");
}

TEST_F(FunctionCallTest, ArgumentsAreCheckedAgainstTheSignature) {
  // Signature errors point at the function name; a call left unclosed points at the end of the
  // input, "$".
  failure_at("DO lower(1)", "Function `lower`: the first argument has type `Int`, where `Text` is expected",
             "lower");
  failure_at("DO len()", "Function `len` expects at least `1` arguments but got `0`", "len");
  failure_at("SELECT max(title) FROM commits",
             "Function `max`: the first argument has type `Text`, where `Int` is expected", "max");
  failure_at("SELECT row_number(1) OVER () FROM commits", "Function `row_number` expects `0` arguments but got `1`",
             "row_number");
  failure_at("DO lower('a'", "Expect `)` at the end of zero or more values", "$");
}

// `extract(part FROM x)` is read as the call `date_part('part', x)`, the part's name in
// lower case; a part it does not know is refused where it stands.
TEST_F(FunctionCallTest, ExtractIsDatePart) {
  // Registered for this test: a Text part and a Date or DateTime value, returning Int.
  add_std("date_part",
          types_of(ast::make_text_type(), ast::make_variant_type(ast::make_type_list(ast::make_date_type(),
                                                                                     ast::make_date_time_type()))),
          ast::make_int_type());
  // A keyword part, a quoted part and an EXTRACT in upper case all give date_part with the
  // lower-case string "year" as its first argument.
  for (const char* text : {"SELECT extract(YEAR FROM datetime) FROM commits",
                           "SELECT extract('year' FROM datetime) FROM commits",
                           "SELECT EXTRACT(year FROM datetime) FROM commits"}) {
    SCOPED_TRACE(text);
    const ast::Expr& call = *selected(select(text)).at(0);
    ASSERT_EQ(call.kind(), ast::ExprKind::Call);
    const auto& date_part = call.as<ast::CallExpr>();
    EXPECT_EQ(date_part.function_name, "date_part");
    ASSERT_EQ(date_part.arguments.size(), 2U);
    ASSERT_EQ(date_part.arguments[0]->kind(), ast::ExprKind::String);
    EXPECT_EQ(date_part.arguments[0]->as<ast::StringExpr>().value, "year");
    EXPECT_EQ(date_part.return_type->literal(), "Int");
  }

  // An unknown part is refused at the part itself, with one help.
  const Diagnostic& unknown = failure_at("SELECT extract(fortnight FROM datetime) FROM commits",
                                         "`extract` has no part `fortnight`", "fortnight");
  EXPECT_EQ(unknown.helps.size(), 1U);
  // A missing ")" is reported at the second FROM, the one after the value.
  failure_at("SELECT extract(year FROM datetime FROM commits",
             "Expect `)` after the value of `extract(part FROM value)`", "FROM", 1);
  // The type check runs on the rewritten call, so the error names date_part and its second
  // argument.
  failure("SELECT extract(year FROM title) FROM commits",
          "Function `date_part`: the second argument has type `Text`, where `[Date | DateTime]` is expected");
  // A length of time has no weekday.
  for (const char* part : {"week", "dow", "doy"}) {
    const std::string text = std::string("DO extract(") + part + " FROM INTERVAL '1 day')";
    failure_at(text, std::string("`extract` has no part `") + part + "` of an Interval", part);
  }
}

// `percentile_cont(f) WITHIN GROUP (ORDER BY x)` is the call `percentile_cont(x, f)`.
TEST_F(FunctionCallTest, WithinGroupPutsTheSortedValueFirst) {
  // Int or Float, built fresh for each parameter.
  const auto number = [] { return ast::make_variant_type(ast::make_type_list(ast::make_int_type(), ast::make_float_type())); };
  add_aggregation("percentile_cont", types_of(number(), number()), ast::make_float_type());
  // Reads column_0 among the aggregations; a miss records a failure and returns a static empty
  // call.
  const auto call_of = [this](const char* text) -> const AggregateValue::Function& {
    const auto* value = statement_of<AggregationsStatement>(select(text), "aggregations").aggregations.find("column_0");
    static const AggregateValue kNone = AggregateValue::Function{};
    if (value == nullptr || !value->is<AggregateValue::Function>()) {
      ADD_FAILURE() << "no aggregation in " << text;
      return kNone.as<AggregateValue::Function>();
    }
    return value->as<AggregateValue::Function>();
  };
  // The WITHIN GROUP forms, with or without ASC, store the sorted value first and the fraction
  // second, exactly like the direct two-argument call.
  for (const char* text : {"SELECT percentile_cont(0.5) WITHIN GROUP (ORDER BY parents_count) FROM commits",
                           "SELECT percentile_cont(0.5) within group (order by parents_count ASC) AS p FROM commits",
                           "SELECT percentile_cont(parents_count, 0.5) FROM commits"}) {
    SCOPED_TRACE(text);
    const auto& call = call_of(text);
    EXPECT_EQ(call.function_name, "percentile_cont");
    ASSERT_EQ(call.arguments.size(), 2U);
    EXPECT_EQ(symbol_name(*call.arguments[0]), "parents_count");
    EXPECT_EQ(call.arguments[1]->kind(), ast::ExprKind::Number);
  }

  // WITHIN GROUP is refused for count, for DESC, for a second ORDER BY key (at the comma) and when
  // ORDER BY is missing.
  failure_at("SELECT count() WITHIN GROUP (ORDER BY title) FROM commits", "`count` takes no `WITHIN GROUP`", "WITHIN");
  failure_at("SELECT percentile_cont(0.5) WITHIN GROUP (ORDER BY parents_count DESC) FROM commits",
             "`WITHIN GROUP` takes one value in ascending order: `(ORDER BY value)`", "DESC");
  failure_at("SELECT percentile_cont(0.5) WITHIN GROUP (ORDER BY parents_count, title) FROM commits",
             "`WITHIN GROUP` takes one value in ascending order: `(ORDER BY value)`", ",");
  failure_at("SELECT percentile_cont(0.5) WITHIN GROUP (parents_count) FROM commits",
             "Expect `(ORDER BY value)` after `WITHIN GROUP`", "parents_count");
}

}  // namespace
}  // namespace lorvo::parser::testing
