// Grouping that consumes rows as they come must answer exactly as grouping a table of
// all rows: the same rows, groups in first-seen order, the same errors.
#include <string>

#include "engine_test_support.h"
#include "lorvo/core/value_key.h"
#include "engine_distinct.h"
#include "engine_group.h"
#include "engine_stream_group.h"

namespace lorvo::engine::testing {
namespace {

class GroupStreamTest : public EngineTest {
 protected:
  GroupStreamTest() {
    add_std_aggregations(env);
    add_std_functions(env, {"rand"});
  }
  ~GroupStreamTest() override { allow_group_stream(true); }

  // The query's answer over a table of all rows, and whether the stream then answered
  // it too, with the same text.
  void expect_as_over_all_rows(const std::string& query, bool streams) {
    allow_group_stream(false);
    const std::string reference = table(query);
    allow_group_stream(true);
    const std::uint64_t before = group_streams_finished();
    EXPECT_EQ(table(query), reference) << query;
    EXPECT_EQ(group_streams_finished() - before, streams ? 1u : 0u) << query;
  }
};

TEST_F(GroupStreamTest, AnswersAsGroupingATableOfAllRows) {
  const char* streamed[] = {
      "SELECT city, count() AS cnt FROM people GROUP BY city",
      "SELECT city, count(score), sum(score), avg(age), min(name), max(name) FROM people GROUP BY city",
      "SELECT name, count(DISTINCT city) AS c, count(DISTINCT score) AS s, sum(DISTINCT age) AS a FROM people "
      "GROUP BY name",
      "SELECT count(), sum(age), max(city) FROM people WHERE age > 26",
      "SELECT city, count() AS cnt FROM people GROUP BY city HAVING cnt > 1 ORDER BY cnt DESC, city",
      "SELECT city, count() + 1 AS m, sum(score) * 2 AS d FROM people GROUP BY city ORDER BY m",
      "SELECT age % 2 AS parity, count() AS cnt FROM people GROUP BY age % 2",
      "SELECT DISTINCT count() AS cnt FROM people GROUP BY city",
      "SELECT ok, bool_and(ok) AS a, bit_or(n) AS b, min(ratio) AS r FROM nums GROUP BY ok",
      "SELECT label, count() AS cnt FROM nums GROUP BY n, label LIMIT 2 OFFSET 1",
      // Joins hand their pairs on: inner, outer, chained, with a condition on the pair.
      "SELECT name, pet, count() AS cnt FROM people JOIN pets ON name = owner GROUP BY name, pet",
      "SELECT name, count(pet) AS cnt FROM people LEFT JOIN pets ON name = owner GROUP BY name",
      "SELECT owner, count(name) AS cnt, max(age) AS a FROM people RIGHT JOIN pets ON name = owner GROUP BY owner",
      "SELECT country, count() AS cnt, count(DISTINCT pet) AS p FROM people JOIN pets ON name = owner "
      "JOIN cities ON city = city_name GROUP BY country",
      "SELECT country, count() AS cnt FROM people LEFT JOIN pets ON name = owner RIGHT JOIN cities ON city = city_name "
      "GROUP BY country",
      "SELECT name, count() AS cnt FROM people JOIN pets ON name = owner AND age > 26 GROUP BY name",
      "SELECT count() AS cnt FROM people JOIN pets ON name = owner WHERE pet != 'tom'",
      // Keys of several values, their texts written by number: read from the pairs, computed,
      // Null, and padded by an outer join.
      "SELECT a.name AS x, b.name AS y, count() AS cnt FROM people a JOIN people b ON a.city = b.city "
      "AND a.name < b.name GROUP BY a.name, b.name ORDER BY cnt DESC, x, y",
      "SELECT city, CASE WHEN age > 26 THEN name ELSE 'young' END AS u, count() AS cnt FROM people "
      "GROUP BY city, CASE WHEN age > 26 THEN name ELSE 'young' END",
      "SELECT name, pet, count() AS cnt FROM people LEFT JOIN pets ON name = owner GROUP BY name, pet, age",
      "SELECT pet, city, count() AS cnt FROM people RIGHT JOIN pets ON name = owner GROUP BY pet, city",
  };
  for (const char* query : streamed) expect_as_over_all_rows(query, true);
}

// The queries the stream leaves to the table of all rows answer as they did.
TEST_F(GroupStreamTest, LeavesWhatItCannotAnswer) {
  const char* kept[] = {
      // A call without a running form, ROLLUP, a window function, no call at all.
      "SELECT city, trace(name) AS t FROM people GROUP BY city",
      "SELECT city, count() AS cnt FROM people GROUP BY city WITH ROLLUP",
      "SELECT city, count() AS cnt, position() OVER () AS p FROM people GROUP BY city",
      "SELECT city FROM people GROUP BY city",
      // A value that differs from one evaluation to the next.
      "SELECT count() AS cnt FROM people WHERE rand() >= 0",
      // No row gets through: the answers over no rows.
      "SELECT count() AS cnt, sum(age) AS s FROM people WHERE age > 100",
      "SELECT city, count() AS cnt FROM people WHERE age > 100 GROUP BY city",
      "SELECT name, count() AS cnt FROM people JOIN nothing ON age = void_col GROUP BY name",
  };
  for (const char* query : kept) expect_as_over_all_rows(query, false);
}

// A row the stream cannot answer for hands the query back, which then fails or
// answers as it always has.
TEST_F(GroupStreamTest, ErrorsAreThoseOfTheTableOfAllRows) {
  expect_as_over_all_rows("SELECT city, count() AS cnt FROM people WHERE age / (age - 25) > 0 GROUP BY city", false);
  expect_as_over_all_rows("SELECT city, sum(age / (age - 41)) AS s FROM people GROUP BY city", false);
  expect_as_over_all_rows("SELECT name, count() AS cnt FROM people JOIN pets ON name = owner AND 1 / (age - 25) > 0 "
                          "GROUP BY name",
                          false);
  EXPECT_EQ(error("SELECT city, sum(age / (age - 41)) AS s FROM people GROUP BY city"),
            "Can't perform `/` operator with 0 value");
}

// One value identity for grouping, DISTINCT and DISTINCT aggregates: a column holding
// the Int 1, the Float 1.0, the Text '1' and two Nulls holds three values.
TEST_F(GroupStreamTest, OneValueIdentityEverywhere) {
  auto mixed = [] {
    core::ResultTable table;
    table.titles = {"k"};
    table.groups.emplace_back();
    for (auto* make : {+[] { return I(1); }, +[] { return T("1"); }, +[] { return F(1.0); },
                       +[] { return N(); }, +[] { return N(); }, +[] { return F(-0.0); }, +[] { return I(0); }}) {
      table.groups[0].rows.emplace_back(values(make()));
    }
    return table;
  };
  core::ResultTable distinct = mixed();
  ASSERT_TRUE(apply_distinct(parser::Distinct(parser::DistinctAll{}), distinct, 0));
  EXPECT_EQ(render(distinct), "k\n1\n1\nNull\n-0\n");

  core::ResultTable grouped = mixed();
  parser::GroupByStatement by;
  by.values.push_back(std::make_unique<ast::SymbolExpr>("k", ast::make_any_type(), ast::SymbolFlag::None));
  ASSERT_TRUE(execute_group_by(env, by, grouped));
  EXPECT_EQ(render(grouped), "k\n1\n1\n--\n1\n--\nNull\nNull\n--\n-0\n0\n");
}

}  // namespace
}  // namespace lorvo::engine::testing
