/*
 * Exercises evaluate_queries through the fixture helpers run, table and error, on texts that hold
 * several statements. Each statement yields one result in text order: a DoResult, a
 * SetGlobalVariableResult or a SelectedValuesResult, and DESCRIBE and SHOW TABLES answer with
 * tables as SELECT does. Globals live in env.globals and outlive a text, while an error drops
 * every result of its text but keeps the globals already stored. The last test checks that the
 * selection is computed only for the rows and groups that reach it.
 */
#include "engine_test_support.h"

namespace lorvo::engine::testing {
namespace {

using QueriesTest = EngineTest;

TEST_F(QueriesTest, EmptyQueryListGivesNoResults) {
  // An empty list of queries yields a present, empty result list rather than an error.
  auto results = evaluate_queries(env, provider, {});
  ASSERT_TRUE(results);
  EXPECT_TRUE(results->empty());
}

TEST_F(QueriesTest, SetThenSelectInOneText) {
  auto results = run("SET @a = 1; SELECT @a AS a");
  ASSERT_TRUE(results) << results.error();
  ASSERT_EQ(results->size(), 2u);
  EXPECT_TRUE(results->at(0).is<SetGlobalVariableResult>());
  EXPECT_EQ(render(results->at(1).as<SelectedValuesResult>().table), "a\n1\n");
  // A later SET replaces the value; globals outlive the text.
  EXPECT_EQ(table("SET @a = 'x'; SELECT @a AS a"), "a\nx\n");
  EXPECT_EQ(table("SELECT @a AS a"), "a\nx\n");
}

TEST_F(QueriesTest, DoEvaluatesAndDiscards) {
  auto results = run("DO @d := 7, twice(3)");
  ASSERT_TRUE(results) << results.error();
  ASSERT_EQ(results->size(), 1u);
  EXPECT_TRUE(results->at(0).is<DoResult>());
  // The assignment made inside DO is stored even though DO discards its values.
  EXPECT_EQ(env.globals.at("@d")->literal(), "7");
  EXPECT_EQ(error("DO 1 / 0"), "Can't perform `/` operator with 0 value");
}

TEST_F(QueriesTest, AnErrorDropsEveryResultButKeepsEarlierGlobals) {
  EXPECT_EQ(error("SET @kept = 5; SELECT name FROM people; SELECT 1 / 0"), "Can't perform `/` operator with 0 value");
  EXPECT_EQ(env.globals.at("@kept")->literal(), "5");
}

TEST_F(QueriesTest, MissingGlobal) {
  EXPECT_EQ(error("DO @nope"), "The value of `@nope` may be not exists or calculated yet");
  EXPECT_EQ(error("SET @x = @nope"), "The value of `@nope` may be not exists or calculated yet");
  // A SET whose value fails stores nothing.
  EXPECT_FALSE(env.globals.contains("@x"));
}

TEST_F(QueriesTest, DescribeListsColumnsInSchemaOrderWithTypes) {
  EXPECT_EQ(table("DESCRIBE people"), "field|type\nname|Text\nage|Int\ncity|Text\nscore|Int\n");
}

TEST_F(QueriesTest, ShowTablesListsEveryTableOnce) {
  EXPECT_EQ(table("SHOW TABLES"), "Tables\npeople\ncities\npets\nnums\nnothing\n");
}

TEST_F(QueriesTest, EveryResultKindInQueryOrder) {
  auto results = run("DO 1; SET @s = 2; SELECT @s AS s; DESCRIBE cities; SHOW TABLES");
  ASSERT_TRUE(results) << results.error();
  ASSERT_EQ(results->size(), 5u);
  EXPECT_TRUE(results->at(0).is<DoResult>());
  EXPECT_TRUE(results->at(1).is<SetGlobalVariableResult>());
  EXPECT_TRUE(results->at(2).is<SelectedValuesResult>());
  EXPECT_EQ(render(results->at(3).as<SelectedValuesResult>().table), "field|type\ncity_name|Text\ncountry|Text\n");
  EXPECT_TRUE(results->at(4).is<SelectedValuesResult>());
}

}  // namespace
}  // namespace lorvo::engine::testing

namespace lorvo::engine::testing {
namespace {

// The selection is computed after WHERE, GROUP BY and HAVING, only for the rows and
// groups that reach it: what fails or counts on a row they remove never happens.
TEST_F(QueriesTest, TheSelectionSeesOnlyTheRowsAndGroupsThatReachIt) {
  struct Case {
    std::string query;
    std::string answer;
  };
  // ann's age is 30, since twice(age) gives 60 and 10 / (30 - 25) gives 2, so the zero divisor in
  // the error case is bob's. paris keeps its group with three rows, giving 10 / (3 - 1) = 5, while
  // groups of one never reach the selection.
  const std::vector<Case> cases = {
      {"SELECT CAST(name AS Int) AS x FROM people WHERE name = 'nobody'", "x\n"},
      {"SELECT name, 10 / (age - 25) AS x FROM people WHERE name = 'ann'", "name|x\nann|2\nann|2\n"},
      {"SET @n = 0; SELECT name, @n := @n + 1 AS k FROM people WHERE name = 'ann'", "name|k\nann|1\nann|2\n"},
      {"SELECT city, 10 / (tally() - 1) AS x FROM people GROUP BY city HAVING tally() > 1", "city|x\nparis|5\n"},
      // A value read by name before the selection is computed for the rows that reach
      // that clause: here every row the WHERE sees.
      {"SELECT name, 10 / (age - 25) AS x FROM people WHERE name IN ('ann', 'bob') AND x > 0", "error"},
      {"SELECT twice(age) AS d, tally() AS c FROM people WHERE name IN ('ann', 'dan') GROUP BY d ORDER BY d",
       "d|c\n60|2\n82|1\n"},
  };
  for (const auto& c : cases) {
    // A case written as error is run through error() and prefixed, so both kinds of answer compare
    // as plain strings.
    const std::string answer = c.answer == "error" ? "error: " + error(c.query) : table(c.query);
    if (c.answer == "error") {
      EXPECT_EQ(answer, "error: Can't perform `/` operator with 0 value") << c.query;
    } else {
      EXPECT_EQ(answer, c.answer) << c.query;
    }
  }
}

}  // namespace
}  // namespace lorvo::engine::testing
