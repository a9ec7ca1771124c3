// Function calls inside whole queries: standard calls stay in the tree, aggregation and
// window calls become generated columns, and OVER clauses describe their windows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "query_test_support.h"

namespace lorvo::parser::testing {
namespace {

using FunctionCallTest = QueryTest;
using Names = std::vector<std::string>;

const ast::ExprList& do_expressions(const std::vector<Query>& list) {
  static const ast::ExprList kNone;
  if (list.size() != 1 || !list[0].is<DoQuery>()) {
    ADD_FAILURE() << "not one DO query";
    return kNone;
  }
  return list[0].as<DoQuery>().expressions;
}

const ast::ExprList& selected(const SelectQuery& query) {
  return statement_of<SelectStatement>(query, "select").selected_exprs;
}

const WindowValue::Function& window_call(const SelectQuery& query, const std::string& column) {
  const auto* value = statement_of<WindowFunctionsStatement>(query, "window_functions").window_values.find(column);
  if (value == nullptr || !value->is<WindowValue::Function>()) {
    ADD_FAILURE() << "no window call " << column;
    static const WindowValue kNone = WindowValue::Function{};
    return kNone.as<WindowValue::Function>();
  }
  return value->as<WindowValue::Function>();
}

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
  const SelectQuery& joined =
      select("SELECT title FROM commits LEFT JOIN branches ON left(title, 1) = right(name, 1) RIGHT JOIN tags ON TRUE");
  const auto& joins = statement_of<SelectStatement>(joined, "select").joins;
  ASSERT_EQ(joins.size(), 2U);
  EXPECT_EQ(joins[0].kind, JoinKind::Left);
  EXPECT_EQ(joins[1].kind, JoinKind::Right);
  // The `%` sign itself is no function name.
  EXPECT_FALSE(parse("DO %(7, 3)").has_value());
}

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

  failure_at("SELECT row_number() FROM commits", "Window function must have `OVER(...)` even if it empty", "FROM");
  failure_at("SELECT row_number()", "Window function must have `OVER(...)` even if it empty", "$");
}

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
  for (const char* text : {"SELECT count(*) FROM commits", "SELECT count( * ) AS n FROM commits GROUP BY title"}) {
    SCOPED_TRACE(text);
    const auto& aggregations = statement_of<AggregationsStatement>(select(text), "aggregation").aggregations;
    ASSERT_EQ(aggregations.size(), 1U);
    const auto& call = aggregations.find("column_0")->as<AggregateValue::Function>();
    EXPECT_EQ(call.function_name, "count");
    EXPECT_TRUE(call.arguments.empty());
  }
  const auto& call = window_call(select("SELECT count(*) OVER (PARTITION BY repo) FROM commits"), "column_0");
  EXPECT_EQ(call.function_name, "count");
  EXPECT_TRUE(call.arguments.empty());
}

// `*` anywhere else in a call is refused at the `*`, with the one form that takes it.
TEST_F(FunctionCallTest, StarIsNoOtherArgument) {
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
  for (const char* text : {"SELECT count(DISTINCT author_name) FROM commits",
                           "SELECT repo, count(DISTINCT title) AS n FROM commits GROUP BY repo",
                           "SELECT sum(DISTINCT parents_count) FROM commits",
                           "SELECT count(DISTINCT lower(title)) FROM commits"}) {
    SCOPED_TRACE(text);
    const SelectQuery& query = select(text);
    const auto& aggregations = statement_of<AggregationsStatement>(query, "aggregation").aggregations;
    ASSERT_EQ(aggregations.size(), 1u);
    const auto& call = aggregations.begin()->second.as<AggregateFunctionValue>();
    EXPECT_TRUE(call.distinct);
    EXPECT_EQ(call.arguments.size(), 1u);
  }
  EXPECT_FALSE(statement_of<AggregationsStatement>(select("SELECT count(title) FROM commits"), "aggregation")
                   .aggregations.begin()
                   ->second.as<AggregateFunctionValue>()
                   .distinct);
  // One value, and no window.
  failure_at("SELECT count(DISTINCT) FROM commits", "`count(DISTINCT ...)` takes one value", "DISTINCT");
  failure_at("SELECT count(DISTINCT *) FROM commits", "`count(DISTINCT ...)` takes one value", "DISTINCT");
  failure_at("SELECT count(DISTINCT title, repo) FROM commits", "`count(DISTINCT ...)` takes one value", ",");
  failure_at("SELECT max(DISTINCT parents_count) OVER () FROM commits",
             "`DISTINCT` is not supported in a window: aggregate with `GROUP BY` instead", "OVER");
  // In a standard or window call, DISTINCT belongs after SELECT.
  for (const char* text : {"DO lower(DISTINCT 'a')", "SELECT row_number(DISTINCT) OVER () FROM commits"}) {
    SCOPED_TRACE(text);
    const std::string function = std::string(text).starts_with("DO") ? "lower" : "row_number";
    EXPECT_EQ(failure_at(text, "`" + function + "` takes no `DISTINCT`", "DISTINCT").helps,
              Names{"`DISTINCT` removes repeated rows when written right after `SELECT`"});
  }
}

TEST_F(FunctionCallTest, WindowArgumentsHoldNoAggregationOrWindowValues) {
  failure_at("SELECT first_value(count(title)) OVER () FROM commits",
             "Aggregated values can't as used for aggregation function argument", "first_value");
  failure_at("SELECT first_value(row_number() OVER ()) OVER () FROM commits",
             "Window functions values can't as used for Window function argument", "first_value");
}

TEST_F(FunctionCallTest, WhereWindowCallsMayStand) {
  // Accepted in the selection, in ORDER BY, and inside the ORDER BY of a window.
  select("SELECT title FROM commits ORDER BY row_number() OVER ()");
  const SelectQuery& inner = select("SELECT first_value(title) OVER (ORDER BY row_number() OVER ()) FROM commits");
  EXPECT_EQ(statement_of<WindowFunctionsStatement>(inner, "window_functions").window_values.size(), 2U);

  for (const char* text :
       {"SELECT title FROM commits JOIN branches ON row_number() OVER () = 1", "DO row_number() OVER ()"}) {
    SCOPED_TRACE(text);
    const Diagnostic& diagnostic =
        failure_at(text, "Window function can only be called inside Select selection or Order by", "row_number");
    EXPECT_EQ(diagnostic.notes, Names{"Window functions evaluated later right before `ORDER BY`"});
    EXPECT_EQ(diagnostic.helps, Names{"You can call Window function in Select selection or Order by"});
  }
  for (const char* text : {"SELECT title FROM commits WHERE row_number() OVER () = 1",
                           "SELECT title FROM commits GROUP BY title HAVING row_number() OVER () = 1",
                           "SELECT title FROM commits QUALIFY row_number() OVER () = 1",
                           // An aggregation with OVER is refused after SELECT, ORDER BY included.
                           "SELECT title FROM commits ORDER BY count(title) OVER ()",
                           "SELECT title FROM commits WHERE count(title) OVER () = 1"}) {
    SCOPED_TRACE(text);
    const std::string name = std::string(text).find("count") != std::string::npos ? "count" : "row_number";
    failure_at(text, "Window function can't called after `SELECT` statement", name);
  }
}

TEST_F(FunctionCallTest, OverClauses) {
  const auto window_of = [this](const char* text) -> const WindowDefinition& {
    return window_call(select(text), "column_0").window;
  };
  EXPECT_EQ(
      window_of("SELECT row_number() OVER w FROM commits WINDOW w AS (ORDER BY title)").ordering->arguments.size(), 1U);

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
}

TEST_F(FunctionCallTest, OverClauseErrors) {
  struct Case {
    const char* text;
    const char* message;
    const char* at;
    std::size_t nth;
  };
  const Case cases[] = {
      {"SELECT row_number() OVER (PARTITION BY repo ORDER BY title ORDER BY repo) FROM commits",
       "This window definition already has `ORDER BY` statement", "ORDER", 1},
      {"SELECT row_number() OVER (PARTITION BY repo PARTITION BY title) FROM commits",
       "This window definition already has `PARTITION BY` statement", "PARTITION", 1},
      {"SELECT row_number() OVER (PARTITION repo) FROM commits", "Expect `BY` keyword after `PARTITION`", "repo", 0},
      {"SELECT row_number() OVER (PARTITION", "Expect `BY` keyword after `PARTITION`", "PARTITION", 0},
      {"SELECT row_number() OVER (LIMIT) FROM commits",
       "`OVER` clause can only support `ORDER BY` or `PARTITION BY`  clauses", "LIMIT", 0},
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
  const Diagnostic& unknown = failure_at("DO foo(1)", "No such function name", "foo");
  EXPECT_EQ(unknown.helps, Names{"Function `foo` is not an Aggregation or Standard library function name"});

  failure_at("DO nosig('a')", "Can't find signature for function with name nosig", "nosig");
  failure_at("SELECT nosig_window() OVER () FROM commits",
             "Can't find signature for Window function with name nosig_window", "nosig_window");
}

TEST_F(FunctionCallTest, ArgumentsAreCheckedAgainstTheSignature) {
  failure_at("DO lower(1)", "Function `lower` argument number 0 with type `Int` don't match expected type `Text`",
             "lower");
  failure_at("DO len()", "Function `len` expects at least `1` arguments but got `0`", "len");
  failure_at("SELECT max(title) FROM commits",
             "Function `max` argument number 0 with type `Text` don't match expected type `Int`", "max");
  failure_at("SELECT row_number(1) OVER () FROM commits", "Function `row_number` expects `0` arguments but got `1`",
             "row_number");
  failure_at("DO lower('a'", "Expect `)` at the end of zero or more values", "$");
}

}  // namespace
}  // namespace lorvo::parser::testing
