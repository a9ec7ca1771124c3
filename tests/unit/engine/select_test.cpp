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
  select.table_selections.push_back(parser::TableSelection{"people", {"name"}});
  parser::SelectQuery query;
  query.statements.emplace("select", parser::Statement(std::move(select)));
  auto condition = std::make_unique<ast::IsNullExpr>(
      std::make_unique<ast::SymbolExpr>("age", ast::make_int_type(), ast::SymbolFlag::None), false);
  query.statements.emplace("where", parser::Statement(parser::WhereStatement{std::move(condition)}));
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

TEST_F(SelectTest, ProviderErrorEndsTheQuery) {
  provider.tables.erase("cities");
  EXPECT_EQ(error("SELECT city_name FROM cities"), "no table cities");
}

}  // namespace
}  // namespace lorvo::engine::testing
