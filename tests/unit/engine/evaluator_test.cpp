/*
 * Tests expression evaluation in two ways: whole queries through the fixture's table, error and
 * run helpers, and hand-built AST nodes passed straight to evaluate_expression with explicit
 * column titles and a row. The query tests cover operator results, short-circuiting, error
 * propagation, Null conditions, BENCHMARK repetition and @-variable assignment across rows and
 * statements. The hand-built nodes reach error texts and shapes that cannot come from parsed SQL.
 */
#include "engine_test_support.h"
#include "engine_evaluator.h"

namespace lorvo::engine::testing {
namespace {

using EvaluatorTest = EngineTest;

// Each expression is run as a whole SELECT without FROM; the cell is its text form.
TEST_F(EvaluatorTest, OperatorsReachTheirValueOperations) {
  struct Case {
    const char* expression;
    const char* expected;
  };
  // "7 / 2" gives 3, so integer division truncates, and CAST of 2.75 also truncates, to 2. Array
  // indexing is one-based: [2] picks 5. LIKE matches case-insensitively, and `|` is literal to it
  // while REGEXP reads it as alternation. BETWEEN without SYMMETRIC does not swap reversed bounds.
  // "1 IN (1, 1 / 0)" is true because the search stops at the first match, so the division is
  // never reached. A zero or negative BENCHMARK count evaluates nothing and answers 0.
  const Case cases[] = {
      {"-(3)", "-3"},
      {"7 % 3", "1"},
      {"7 / 2", "3"},
      {"2 ^ 10", "1024"},
      {"6 & 3", "2"},
      {"6 | 1", "7"},
      {"1 << 3", "8"},
      {"16 >> 2", "4"},
      {"TRUE XOR TRUE", "false"},
      {"TRUE AND FALSE", "false"},
      {"NOT FALSE", "true"},
      {"3 >= 3", "true"},
      {"3 != 3", "false"},
      {"'abc' LIKE 'a%'", "true"},
      {"'docs/cmd' LIKE '%.md'", "false"},
      {"'C++' LIKE 'c++'", "true"},
      {"'a|b' NOT LIKE 'a|b'", "false"},
      {"'b' NOT LIKE 'a|b'", "true"},
      {"'b' REGEXP 'a|b'", "true"},
      {"'abc' GLOB 'a*'", "true"},
      {"'abc' REGEXP '.*b.*'", "true"},
      {"CAST(2.75 AS INTEGER)", "2"},
      {"1 = ANY(ARRAY[0, 1])", "true"},
      {"1 = ALL(ARRAY[0, 1])", "false"},
      {"ARRAY[4, 5, 6][2]", "5"},
      {"twice(twice(5))", "20"},
      {"NULL IS NULL", "true"},
      {"NULL IS NOT NULL", "false"},
      {"1 IS NULL", "false"},
      {"5 BETWEEN 10 AND 1", "false"},
      {"5 BETWEEN SYMMETRIC 10 AND 1", "true"},
      {"1 BETWEEN 1 AND 1", "true"},
      {"1 IN (1, 1 / 0)", "true"},
      {"2 NOT IN (1, 3)", "true"},
      {"2 IN (1, 3)", "false"},
      {"CASE WHEN 1 > 2 THEN 'a' WHEN 2 > 1 THEN 'b' ELSE 'c' END", "b"},
      {"BENCHMARK(0, 1 / 0)", "0"},
      {"BENCHMARK(-2, 1 / 0)", "0"},
  };
  // With no FROM there is exactly one row, so each result is the header plus one cell. The
  // streamed expression names the failing case.
  for (const auto& c : cases) {
    EXPECT_EQ(table(std::string("SELECT ") + c.expression + " AS v"), std::string("v\n") + c.expected + "\n")
        << c.expression;
  }
}

// AND and OR read their right side only when the left does not settle the answer; every
// operand that is read passes its error up unchanged.
TEST_F(EvaluatorTest, OperandErrorsPassUpUnchangedWhereTheOperandIsRead) {
  // TRUE settles OR, so the division by zero is never evaluated.
  EXPECT_EQ(table("SELECT TRUE OR 1 / 0 = 1 AS v"), "v\ntrue\n");
  EXPECT_EQ(table("SELECT FALSE AND 1 % 0 = 1 AS v"), "v\nfalse\n");
  // The left side is read first, so its error surfaces even though TRUE on the right would settle
  // the answer.
  EXPECT_EQ(error("SELECT 1 / 0 = 1 OR TRUE"), "Can't perform `/` operator with 0 value");
  EXPECT_EQ(error("SELECT FALSE OR 1 / 0 = 1"), "Can't perform `/` operator with 0 value");
  // XOR always needs both sides, so the right side's error is reached.
  EXPECT_EQ(error("SELECT TRUE XOR 1 % 0 = 1"), "Can't perform `%` operator with 0 value");
  // 2 does not match 1, so the search goes on to the failing element.
  EXPECT_EQ(error("SELECT 2 IN (1, 1 / 0)"), "Can't perform `/` operator with 0 value");
  // A positive count evaluates the expression, and its first failure ends the call.
  EXPECT_EQ(error("SELECT BENCHMARK(2, 1 / 0)"), "Can't perform `/` operator with 0 value");
  // An argument's error comes back before the function runs.
  EXPECT_EQ(error("SELECT twice(1 / 0)"), "Can't perform `/` operator with 0 value");
}

TEST_F(EvaluatorTest, ColumnsAndNullConditions) {
  // A Null value is unknown, between anything or in anything.
  EXPECT_EQ(table("SELECT n BETWEEN 0 AND 5 AS v FROM nums"), "v\ntrue\nNull\ntrue\ntrue\n");
  // A Null CASE condition is passed over like false.
  EXPECT_EQ(table("SELECT CASE WHEN ok THEN 'y' ELSE 'n' END AS v FROM nums"), "v\ny\nn\nn\ny\n");
  // The second row's n is Null, so IN answers Null there rather than false.
  EXPECT_EQ(table("SELECT n IN (1, 2) AS v FROM nums"), "v\nfalse\nNull\ntrue\ntrue\n");
}

TEST_F(EvaluatorTest, BenchmarkEvaluatesItsExpressionCountTimes) {
  // The SET statement is result 0. BENCHMARK answers 0, but its assignment runs three times, so @x
  // reads 3 in the next statement.
  auto results = run("SET @x = 0; SELECT BENCHMARK(3, @x := @x + 1) AS b; SELECT @x AS x");
  ASSERT_TRUE(results) << results.error();
  ASSERT_EQ(results->size(), 3u);
  EXPECT_EQ(render(results->at(1).as<SelectedValuesResult>().table), "b\n0\n");
  EXPECT_EQ(render(results->at(2).as<SelectedValuesResult>().table), "x\n3\n");
}

TEST_F(EvaluatorTest, AssignmentStoresAtEvaluationTimeAcrossRowsAndQueries) {
  // The assignment runs once per row, so @last keeps the last row's label, b, into the following
  // statement.
  auto results = run("SELECT label, (@last := label) AS kept FROM nums; SELECT @last AS final_label");
  ASSERT_TRUE(results) << results.error();
  EXPECT_EQ(render(results->at(0).as<SelectedValuesResult>().table), "label|kept\nc|c\nn|n\na|a\nb|b\n");
  EXPECT_EQ(render(results->at(1).as<SelectedValuesResult>().table), "final_label\nb\n");
}

// Nodes the front end never lets through, or only in shapes that cannot reach these
// answers, built by hand.
TEST_F(EvaluatorTest, OwnErrorTexts) {
  // The title "a" appears twice. Looking up "a" returns 1, the value under the first matching
  // title.
  const std::vector<std::string> titles{"a", "a", "b"};
  const core::Row row(values(I(1), I(2), N()));
  auto symbol = [](const char* name) {
    return std::make_unique<ast::SymbolExpr>(name, ast::make_int_type(), ast::SymbolFlag::None);
  };

  EXPECT_EQ(evaluate_expression(env, *symbol("a"), titles, row).value()->literal(), "1");
  // Column lookup is case-sensitive, so "A" does not find "a".
  EXPECT_EQ(evaluate_expression(env, *symbol("A"), titles, row).error(), "Invalid column name `A`");
  EXPECT_EQ(evaluate_expression(env, *symbol("a"), {}, core::Row()).error(), "Invalid column name `a`");

  // A variable never assigned in env.globals fails instead of reading as Null.
  ast::GlobalVariableExpr unset("@unset", ast::make_int_type());
  EXPECT_EQ(evaluate_expression(env, unset, titles, row).error(),
            "The value of `@unset` may be not exists or calculated yet");

  ast::ExprList conditions, branches;
  conditions.push_back(std::make_unique<ast::BooleanExpr>(false));
  // The first condition is false and b reads the row's Null, so neither branch is taken.
  conditions.push_back(symbol("b"));
  branches.push_back(std::make_unique<ast::NumberExpr>(ast::Number::make_int(1)));
  branches.push_back(std::make_unique<ast::NumberExpr>(ast::Number::make_int(2)));
  ast::CaseExpr no_else(std::move(conditions), std::move(branches), nullptr, ast::make_int_type());
  // Without ELSE, no branch taken answers Null.
  EXPECT_EQ(evaluate_expression(env, no_else, titles, row).value()->literal(), "Null");

  // A member access on a plain integer column fails. When the base column is missing, that error
  // comes back unchanged instead.
  ast::MemberAccessExpr member(symbol("a"), "field", ast::make_int_type());
  EXPECT_EQ(evaluate_expression(env, member, titles, row).error(), "Invalid value for Member access expression");
  ast::MemberAccessExpr member_of_missing(symbol("zz"), "field", ast::make_int_type());
  EXPECT_EQ(evaluate_expression(env, member_of_missing, titles, row).error(), "Invalid column name `zz`");
}

TEST_F(EvaluatorTest, AssignmentWhoseValueFailsStoresNothing) {
  ast::AssignmentExpr assign("@v", std::make_unique<ast::SymbolExpr>("missing", ast::make_int_type(),
                                                                     ast::SymbolFlag::None));
  // The value fails before anything is stored, so @v is never created.
  EXPECT_FALSE(evaluate_expression(env, assign, {}, core::Row()));
  EXPECT_FALSE(env.globals.contains("@v"));
}

TEST_F(EvaluatorTest, SliceWithoutBoundsPassesNeither) {
  ast::ExprList elements;
  elements.push_back(std::make_unique<ast::NumberExpr>(ast::Number::make_int(1)));
  elements.push_back(std::make_unique<ast::NumberExpr>(ast::Number::make_int(2)));
  auto array = std::make_unique<ast::ArrayExpr>(std::move(elements), ast::make_int_type());
  // Both slice bounds are null. The test compares against perform_slice(nullptr, nullptr) on an
  // equal array, whether that succeeds or fails, instead of fixing one expected result.
  ast::SliceExpr slice(std::move(array), nullptr, nullptr, ast::make_array_type(ast::make_int_type()));
  auto value = evaluate_expression(env, slice, {}, core::Row());
  core::ValueList expected_values;
  expected_values.push_back(I(1));
  expected_values.push_back(I(2));
  core::ArrayValue expected(std::move(expected_values), ast::make_int_type());
  auto direct = expected.perform_slice(nullptr, nullptr);
  ASSERT_EQ(value.has_value(), direct.has_value());
  if (value) {
    EXPECT_EQ((*value)->literal(), (*direct)->literal());
  }
}

}  // namespace
}  // namespace lorvo::engine::testing
