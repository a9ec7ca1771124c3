// Names a subquery reads from the queries around it, and the one message every clause
// gives for a name no table has.
#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <string>
#include <vector>

#include "lorvo/parser/subquery.h"
#include "query_test_support.h"

namespace lorvo::parser::testing {
namespace {

using OuterNamesTest = QueryTest;
using Names = std::vector<std::string>;

// The outer columns the query's first subquery reads, as (title, depth).
std::vector<std::pair<std::string, std::uint32_t>> outer_columns_of(const SelectQuery& query) {
  std::vector<std::pair<std::string, std::uint32_t>> found;
  for_each_outer_column(query, [&](const std::string& name) {
    const auto outer = outer_column(name);
    if (outer) found.emplace_back(outer->title, outer->depth);
  });
  return found;
}

TEST_F(OuterNamesTest, ANameBelongsToTheNearestQueryThatHasIt) {
  using Found = std::vector<std::pair<std::string, std::uint32_t>>;
  // Qualified: the query reading the table by that name.
  const SelectQuery& qualified =
      select("SELECT title FROM commits c WHERE EXISTS (SELECT 1 FROM branches b WHERE b.name = c.message)");
  EXPECT_EQ(outer_columns_of(qualified), (Found{{"c.message", 0}}));
  // The outer query fetches what the subquery reads, under the name it reads it by.
  ASSERT_TRUE(qualified.hidden_selections.contains("c"));
  EXPECT_EQ(qualified.hidden_selections.at("c"), Names{"c.message"});

  // Bare: a name of the subquery's own tables is its own; another is the outer one's.
  EXPECT_EQ(outer_columns_of(select("SELECT title FROM commits WHERE EXISTS (SELECT 1 FROM tags "
                                    "WHERE name = author_name AND repo = 'r')")),
            (Found{{"author_name", 0}}));
  // Two levels down, past a query that lacks it.
  EXPECT_EQ(outer_columns_of(select("SELECT title FROM commits c WHERE EXISTS (SELECT 1 FROM branches b WHERE "
                                    "EXISTS (SELECT 1 FROM tags t WHERE t.name = c.title AND t.repo = b.repo))")),
            (Found{{"c.title", 0}, {"b.repo", 1}}));
}

TEST_F(OuterNamesTest, ATableOfFromCannotReadTheTablesBesideIt) {
  failure("SELECT title FROM commits c JOIN (SELECT name FROM tags t WHERE t.name = c.title) AS x "
          "ON x.name = c.title",
          "A subquery in `FROM` or `JOIN` cannot read `c.title`, a column of a table beside it");
}

// The FROM of a null-safe comparison is no table source: a subquery after it is a value,
// which may read the query's columns.
TEST_F(OuterNamesTest, ASubqueryAfterIsDistinctFromIsAValue) {
  using Found = std::vector<std::pair<std::string, std::uint32_t>>;
  for (const char* text : {
           "SELECT title FROM commits WHERE title IS DISTINCT FROM (SELECT name FROM tags)",
           "SELECT title FROM commits WHERE title IS NOT DISTINCT FROM (SELECT name FROM tags) AND parents_count = 1",
           "SELECT title IS DISTINCT FROM (SELECT name FROM tags) AS d FROM commits",
           "SELECT title FROM commits JOIN branches ON commit_count IS DISTINCT FROM (SELECT max(parents_count) "
           "FROM commits)",
       }) {
    queries(text);
  }
  const SelectQuery& correlated = select(
      "SELECT title FROM commits c WHERE c.title IS NOT DISTINCT FROM (SELECT t.name FROM tags t WHERE t.repo = c.repo)");
  EXPECT_EQ(outer_columns_of(correlated), (Found{{"c.repo", 0}}));
}

TEST_F(OuterNamesTest, AnUnknownColumnHasOneMessageWithTheNearestColumn) {
  const struct {
    const char* text;
    const char* name;
    const char* similar;  // nullptr: none near
  } cases[] = {
      {"SELECT titel FROM commits", "titel", "title"},
      {"SELECT title FROM commits WHERE titel = 'a'", "titel", "title"},
      {"SELECT title FROM commits ORDER BY titel", "titel", "title"},
      {"SELECT title FROM commits GROUP BY titel", "titel", "title"},
      {"SELECT title FROM commits c WHERE EXISTS (SELECT 1 FROM tags WHERE titel = 'a')", "titel", "title"},
      {"SELECT nothing_like_it FROM commits", "nothing_like_it", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const Diagnostic& diagnostic = failure_at(c.text, std::string("Unknown column `") + c.name + "`", c.name);
    Names helps;
    if (c.similar) helps.push_back(std::string("a column with a similar name exists: `") + c.similar + "`");
    helps.push_back("`DESCRIBE <table>` lists a table's columns; docs/tables.md describes every table");
    EXPECT_EQ(diagnostic.helps, helps);
  }
}

TEST_F(OuterNamesTest, AWithEntryHidesATableForTheRestOfTheQueryOnly) {
  const SelectQuery& query = select("WITH commits AS (SELECT title AS t FROM commits) SELECT t FROM commits");
  ASSERT_EQ(query.derived_tables.size(), 1U);
  EXPECT_EQ(query.derived_tables.front().name, "commits");
  // The table is back once the query is read.
  const core::SchemaTable* commits = env.schema.find_table("commits");
  ASSERT_NE(commits, nullptr);
  EXPECT_FALSE(commits->derived);
  EXPECT_NE(commits->find("title"), nullptr);
  // Two entries of one name are still refused.
  failure("WITH a AS (SELECT title FROM commits), a AS (SELECT title FROM commits) SELECT title FROM a",
          "A table named `a` exists already");
}

}  // namespace
}  // namespace lorvo::parser::testing
