// Names as SQL reads them when an alias of the selection takes the name of a column:
// the selection, ON, WHERE, GROUP BY, a call's arguments and a window read the column;
// HAVING, QUALIFY, ORDER BY and DISTINCT ON read the alias; the result shows the alias.
// Also the compound values over aggregations and windows nested inside a CASE.
#ifdef LORVO_ENGINE_TESTS_WITH_STD

#include "engine_test_support.h"
#include "lorvo/std/registry.h"

namespace lorvo::engine::testing {
namespace {

class AliasNamesTest : public EngineTest {
 protected:
  AliasNamesTest() {
    add_std_aggregations(env);
    add_std_functions(env, {"upper"});
  }
};

// Each query answers what the same query answers with an alias no column has and the
// column named where the clause reads it, under the alias as title.
TEST_F(AliasNamesTest, EachClauseReadsTheColumnOrTheAliasAsSqlDoes) {
  struct Case {
    const char* shadowing;
    const char* plain;
    const char* titles;
  };
  const Case cases[] = {
      // WHERE reads the column, not the upper-case value shown under its name.
      {"SELECT upper(name) AS name FROM people WHERE name = 'ann'",
       "SELECT upper(name) AS u FROM people WHERE name = 'ann'", "name"},
      // WHERE reads the column score, ORDER BY the alias, which is age.
      {"SELECT age AS score FROM people WHERE score > 5 ORDER BY score DESC",
       "SELECT age AS a FROM people WHERE score > 5 ORDER BY a DESC", "score"},
      // GROUP BY reads the column, HAVING and ORDER BY the count.
      {"SELECT city AS c, count() AS city FROM people GROUP BY city HAVING city > 0 ORDER BY city DESC, c",
       "SELECT city AS c, count() AS n FROM people GROUP BY city HAVING n > 0 ORDER BY n DESC, c", "c|city"},
      {"SELECT name AS who, count() AS name FROM people GROUP BY who ORDER BY name DESC, who",
       "SELECT name AS who, count() AS n FROM people GROUP BY who ORDER BY n DESC, who", "who|name"},
      // An aggregation's argument reads the column, in ORDER BY too.
      {"SELECT city, count() AS age FROM people GROUP BY city ORDER BY max(age) DESC",
       "SELECT city, count() AS n FROM people GROUP BY city ORDER BY max(age) DESC", "city|age"},
      {"SELECT name, sum(score) AS score FROM people GROUP BY name HAVING sum(score) > 5 ORDER BY score, name",
       "SELECT name, sum(score) AS s FROM people GROUP BY name HAVING sum(score) > 5 ORDER BY s, name",
       "name|score"},
      // A window reads the column; QUALIFY reads the alias.
      {"SELECT name, position() OVER (PARTITION BY city ORDER BY name) AS city FROM people QUALIFY city = 1",
       "SELECT name, position() OVER (PARTITION BY city ORDER BY name) AS r FROM people QUALIFY r = 1",
       "name|city"},
      // Two columns trading names.
      {"SELECT name AS city, city AS name FROM people WHERE city = 'paris' ORDER BY name, city",
       "SELECT name AS c, city AS n FROM people WHERE city = 'paris' ORDER BY n, c", "city|name"},
      // The column and the value under its name side by side.
      {"SELECT name, upper(name) AS name FROM people WHERE name > 'b'",
       "SELECT name, upper(name) AS u FROM people WHERE name > 'b'", "name|name"},
      // Joins: ON and WHERE read the first table's column. A join that names no table
      // shows its columns table by table.
      {"SELECT country AS city, name FROM people JOIN cities ON city = city_name WHERE city = 'rome'",
       "SELECT country AS c, name FROM people JOIN cities ON city = city_name WHERE city = 'rome'", "name|city"},
      {"SELECT b.name AS name FROM people a JOIN people b ON a.city = b.city WHERE name = 'cid' ORDER BY name",
       "SELECT b.name AS n FROM people a JOIN people b ON a.city = b.city WHERE a.name = 'cid' ORDER BY n", "name"},
  };
  for (const Case& c : cases) {
    const std::string plain = table(c.plain);
    ASSERT_FALSE(plain.starts_with("error")) << c.plain << ": " << plain;
    const std::string body = plain.substr(plain.find('\n') + 1);
    ASSERT_FALSE(body.empty()) << c.plain;
    EXPECT_EQ(table(c.shadowing), std::string(c.titles) + "\n" + body) << c.shadowing;
  }
}

// Sorting by the alias of a value computed from the column of the same name sorts by
// the value, and the column is read once more, hidden, under a name of its own.
TEST_F(AliasNamesTest, OrderByAnAliasReadsTheComputedValue) {
  EXPECT_EQ(table("SELECT 0 - age AS age FROM people WHERE age IS NOT NULL ORDER BY age"),
            "age\n-41\n-30\n-30\n-25\n");
  EXPECT_EQ(table("SELECT 0 - age AS age FROM people WHERE age IS NOT NULL ORDER BY age DESC"),
            "age\n-25\n-30\n-30\n-41\n");
  // DISTINCT ON reads the alias as ORDER BY does: one row per upper-case name.
  EXPECT_EQ(table("SELECT DISTINCT ON (city) upper(name) AS city FROM people"), "city\nANN\nBOB\nCID\nDAN\n");
}

TEST_F(AliasNamesTest, DistinctOnTakesQualifiedNames) {
  EXPECT_EQ(table("SELECT DISTINCT ON (p.city) p.city, p.name FROM people p"), "city|name\nparis|ann\nrome|bob\nNull|dan\n");
  // The field need not be selected.
  EXPECT_EQ(table("SELECT DISTINCT ON (b.city) a.name FROM people a JOIN people b ON a.name = b.name"),
            "name\nann\nbob\ndan\n");
}

// A compound over an aggregation or a window value inside a CASE is carried to the
// CASE that reads it.
TEST_F(AliasNamesTest, CaseConditionsOverAggregationsAndWindows) {
  EXPECT_EQ(table("SELECT name, CASE WHEN count() > 1 THEN 'many' ELSE 'few' END AS k FROM people GROUP BY name"),
            "name|k\nann|many\nbob|few\ncid|few\ndan|few\n");
  EXPECT_EQ(table("SELECT CASE WHEN count() > 3 THEN 'many' ELSE 'few' END FROM people"), "column_2\nmany\n");
  EXPECT_EQ(table("SELECT CASE WHEN true THEN count() + 1 ELSE 0 END AS n FROM people"), "n\n6\n");
  EXPECT_EQ(table("SELECT name, CASE WHEN position() OVER (ORDER BY name) = 1 THEN 'first' ELSE 'later' END AS k "
                  "FROM people"),
            "name|k\nann|first\nann|later\nbob|later\ncid|later\ndan|later\n");
}

}  // namespace
}  // namespace lorvo::engine::testing

#endif
