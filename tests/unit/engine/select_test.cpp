#include "engine_test_support.h"

namespace lorvo::engine::testing {
namespace {

using SelectTest = EngineTest;

TEST_F(SelectTest, ProjectsColumnsInSelectionOrder) {
  EXPECT_EQ(table("SELECT age, name FROM people"),
            "age|name\n30|ann\n25|bob\nNull|cid\n30|ann\n41|dan\n");
  EXPECT_EQ(table("SELECT * FROM cities"), "city_name|country\nparis|fr\nrome|it\noslo|no\n");
}

TEST_F(SelectTest, WithoutFromYieldsOneRowOfTheSelectedValues) {
  EXPECT_EQ(table("SELECT 1 + 2 AS three, 'x', twice(21)"), "three|column_1|column_2\n3|x|42\n");
  EXPECT_TRUE(provider.requests.empty());
}

TEST_F(SelectTest, ComputedSelectionsAreEvaluatedPerRowAndAliasesTitleThem) {
  EXPECT_EQ(table("SELECT name, twice(score) AS double_score, score FROM people"),
            "name|double_score|score\nann|20|10\nbob|Null|Null\ncid|14|7\nann|20|10\ndan|6|3\n");
}

TEST_F(SelectTest, EmptyTableLeavesOneEmptyGroupUnderVisibleTitles) {
  EXPECT_EQ(table("SELECT void_col FROM nothing"), "void_col\n");
  // WHERE needs a hidden column; it is fetched but not shown, and no later step runs.
  EXPECT_EQ(table("SELECT name FROM people WHERE name = 'zed'"), "name\n");
}

TEST_F(SelectTest, HiddenColumnsAreFetchedFirstAndRemovedFromTheResult) {
  EXPECT_EQ(table("SELECT age FROM people WHERE name = 'ann' ORDER BY score"), "age\n30\n30\n");
  ASSERT_EQ(provider.requests.size(), 1u);
  EXPECT_EQ(provider.requests[0].first, "people");
  // Hidden names go to the front one by one, so they stand in reverse order.
  EXPECT_EQ(provider.requests[0].second, (std::vector<std::string>{"score", "name", "age"}));
}

// The front end refuses an alias that is a column name, so the record is built by
// hand: `name` is shown as `age` while the column age is fetched only for WHERE.
TEST_F(SelectTest, VisibleColumnTitledLikeAHiddenOneIsKept) {
  parser::SelectStatement select;
  select.table_selections.push_back(parser::TableSelection{"people", {"name"}, "people"});
  parser::SelectQuery query;
  query.select = std::move(select);
  auto condition = std::make_unique<ast::IsNullExpr>(
      std::make_unique<ast::SymbolExpr>("age", ast::make_int_type(), ast::SymbolFlag::None), false);
  query.where = parser::WhereStatement{std::move(condition)};
  query.alias_table.emplace("name", "age");
  query.hidden_selections.emplace("people", std::vector<std::string>{"age"});
  parser::QueryList queries;
  queries.emplace_back(std::move(query));

  auto results = evaluate_queries(env, provider, std::move(queries));
  ASSERT_TRUE(results) << results.error();
  EXPECT_EQ(render(results->at(0).as<SelectedValuesResult>().table), "age\ncid\n");
}

TEST_F(SelectTest, HiddenNameAlreadySelectedIsNotFetchedTwice) {
  EXPECT_EQ(table("SELECT name FROM people WHERE name = 'bob'"), "name\nbob\n");
  ASSERT_EQ(provider.requests.size(), 1u);
  EXPECT_EQ(provider.requests[0].second, (std::vector<std::string>{"name"}));
}

// A column shown under an alias is still its own name everywhere else in the SELECT
// clause: each query answers what it answers without the alias, under other titles.
TEST_F(SelectTest, AnAliasedColumnKeepsItsOwnNameInTheSelectClause) {
  struct Case {
    const char* aliased;
    const char* plain;
    const char* titles;
  };
  const Case cases[] = {
      {"SELECT age AS a, twice(age) AS b FROM people", "SELECT age, twice(age) AS b FROM people", "a|b"},
      // The other reference comes before the alias.
      {"SELECT twice(age) AS b, age AS a FROM people", "SELECT twice(age) AS b, age FROM people", "b|a"},
      {"SELECT score AS s, trace(score) AS t FROM people GROUP BY s",
       "SELECT score, trace(score) AS t FROM people GROUP BY score", "s|t"},
      {"SELECT city AS c, position() OVER (PARTITION BY city ORDER BY name) AS r FROM people",
       "SELECT city, position() OVER (PARTITION BY city ORDER BY name) AS r FROM people", "c|r"},
      {"SELECT name AS nm, frame_trace(age) OVER (ORDER BY name) AS f FROM people",
       "SELECT name, frame_trace(age) OVER (ORDER BY name) AS f FROM people", "nm|f"},
      {"SELECT name AS nm, pet FROM people JOIN pets ON name = owner",
       "SELECT name, pet FROM people JOIN pets ON name = owner", "nm|pet"},
      {"SELECT DISTINCT ON (city) city AS c FROM people", "SELECT DISTINCT ON (city) city FROM people", "c"},
      // Later clauses keep reading the alias.
      {"SELECT name AS nm, name = 'bob' AS is_bob FROM people WHERE nm > 'b' ORDER BY nm DESC",
       "SELECT name, name = 'bob' AS is_bob FROM people WHERE name > 'b' ORDER BY name DESC", "nm|is_bob"},
      {"SELECT city AS c, tally(city) AS t FROM people GROUP BY c HAVING t > 1",
       "SELECT city, tally(city) AS t FROM people GROUP BY city HAVING t > 1", "c|t"},
      {"SELECT name AS nm, position() OVER (PARTITION BY name) AS r FROM people QUALIFY r = 2 OR nm = 'dan'",
       "SELECT name, position() OVER (PARTITION BY name) AS r FROM people QUALIFY r = 2 OR name = 'dan'", "nm|r"},
  };
  for (const auto& c : cases) {
    const std::string plain = table(c.plain);
    ASSERT_FALSE(plain.starts_with("error")) << c.plain << ": " << plain;
    const std::string body = plain.substr(plain.find('\n') + 1);
    ASSERT_FALSE(body.empty()) << c.plain;
    EXPECT_EQ(table(c.aliased), std::string(c.titles) + "\n" + body) << c.aliased;
  }
}

// The name is fetched a second time, hidden, only when the SELECT clause reads it
// besides the aliased selection.
TEST_F(SelectTest, AnAliasedColumnIsFetchedUnderItsOwnNameOnlyWhenNamedAgain) {
  EXPECT_EQ(table("SELECT name AS nm FROM people WHERE nm = 'dan'"), "nm\ndan\n");
  EXPECT_EQ(provider.requests.back().second, (std::vector<std::string>{"name"}));
  EXPECT_EQ(table("SELECT name AS nm, name = 'dan' AS d FROM people WHERE nm = 'dan'"), "nm|d\ndan|true\n");
  EXPECT_EQ(provider.requests.back().second, (std::vector<std::string>{"name", "name", "column_0"}));
}

TEST_F(SelectTest, ProviderErrorEndsTheQuery) {
  provider.tables.erase("cities");
  EXPECT_EQ(error("SELECT city_name FROM cities"), "no table cities");
}

}  // namespace
}  // namespace lorvo::engine::testing
