// Grouping that consumes rows as they come must answer exactly as grouping a table of
// all rows: the same rows, groups in first-seen order, the same errors.
#include <cmath>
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
      // A FULL join's lone rows of both sides, also through a later join.
      "SELECT owner, name, count() AS cnt FROM people FULL JOIN pets ON name = owner GROUP BY owner, name",
      "SELECT country, count() AS cnt FROM people FULL JOIN pets ON name = owner JOIN cities ON city = city_name "
      "GROUP BY country",
  };
  for (const char* query : streamed) expect_as_over_all_rows(query, true);
}

// Changes of files by commits, for groups of pairs of files: ties in their counts, Null
// and NaN values, and files whose sizes group them by Int.
void add_changes(EngineTest& test, MemoryProvider& provider) {
  (void)test;
  auto& rows = provider.tables["changes"].rows;
  const struct {
    const char* cid;
    const char* file;
    int size;  // 0: Null
    double ratio;
  } changes[] = {
      {"c1", "a", 1, 0.5}, {"c1", "b", 2, 1.5}, {"c1", "c", 3, 2.5}, {"c1", "d", 0, 0.5},
      {"c2", "b", 2, 1.0}, {"c2", "c", 1, std::nan("")}, {"c3", "a", 1, 3.0}, {"c3", "b", 4, 0.25},
      {"c3", "d", 2, 1.0}, {"c4", "d", 0, 2.0}, {"c4", "c", 3, 2.0}, {"c4", "a", 1, 0.5},
      {"c5", "e", 5, 1.0}, {"c5", "a", 1, 1.0}, {"c6", "b", 2, 1.0}, {"c6", "c", 2, -1.0},
  };
  for (const auto& change : changes) {
    rows.push_back(values(T(change.cid), T(change.file), change.size == 0 ? N() : I(change.size), F(change.ratio)));
  }
}

// Sorted groups of which only the first are shown are picked from the groups' values,
// without a row for the others: the same rows in the same order, ties in the order the
// groups were met, whatever the sort reads.
TEST_F(GroupStreamTest, GroupsShownFirstAnswerAsTheWholeSort) {
  add_table("changes", {"cid", "file", "size", "ratio"},
            {{"cid", ast::make_text_type}, {"file", ast::make_text_type}, {"size", ast::make_int_type},
             {"ratio", ast::make_float_type}});
  add_changes(*this, provider);
  const std::string pairs =
      "FROM changes a JOIN changes b ON a.cid = b.cid AND a.file < b.file ";
  const std::string streamed[] = {
      "SELECT a.file AS x, b.file AS y, count() AS n " + pairs + "GROUP BY a.file, b.file ORDER BY n DESC LIMIT 3",
      "SELECT a.file AS x, b.file AS y, count() AS n " + pairs + "GROUP BY a.file, b.file ORDER BY n DESC LIMIT 1",
      "SELECT a.file AS x, b.file AS y, count() AS n " + pairs +
          "GROUP BY a.file, b.file ORDER BY n DESC, y DESC LIMIT 2 OFFSET 2",
      "SELECT a.file AS x, b.file AS y, count() AS n " + pairs + "GROUP BY a.file, b.file ORDER BY y, x LIMIT 4",
      "SELECT a.file AS x, b.file AS y, count() AS n " + pairs + "GROUP BY a.file, b.file ORDER BY n LIMIT 100",
      // Calls with a running state, their values Null for some groups.
      "SELECT a.file AS x, b.file AS y, sum(b.size) AS s, min(a.ratio) AS r " + pairs +
          "GROUP BY a.file, b.file ORDER BY s DESC NULLS LAST, r LIMIT 3",
      "SELECT a.file AS x, b.file AS y, count(b.size) AS k " + pairs + "GROUP BY a.file, b.file ORDER BY k LIMIT 2",
      // NaN orders nothing: every group's key decides, as in the whole sort.
      "SELECT a.file AS x, b.file AS y, max(b.ratio) AS r " + pairs + "GROUP BY a.file, b.file ORDER BY r LIMIT 2",
      // Values that are not texts keep their groups' first rows.
      "SELECT a.size AS s, b.file AS y, count() AS n " + pairs + "GROUP BY a.size, b.file ORDER BY n DESC, y LIMIT 3",
      "SELECT a.file AS x, b.ratio AS r, count() AS n " + pairs + "GROUP BY a.file, b.ratio ORDER BY n DESC LIMIT 3",
      // Not cut before the sort: HAVING, a computed value, DISTINCT, a literal argument.
      "SELECT a.file AS x, b.file AS y, count() AS n " + pairs +
          "GROUP BY a.file, b.file HAVING n > 1 ORDER BY n DESC LIMIT 1",
      "SELECT a.file AS x, b.file AS y, count() * 2 AS n " + pairs + "GROUP BY a.file, b.file ORDER BY n DESC LIMIT 2",
      "SELECT DISTINCT count() AS n " + pairs + "GROUP BY a.file, b.file ORDER BY n LIMIT 2",
      "SELECT a.file AS x, b.file AS y, count() AS n " + pairs + "GROUP BY a.file, b.file ORDER BY 'k', n LIMIT 2",
      // Grouped by the aliases: the kept columns under their own names are the keys'
      // texts, or other texts, or values that are not texts.
      "SELECT a.file AS x, b.file AS y, count() AS n " + pairs + "GROUP BY x, y ORDER BY n DESC, x, y LIMIT 3",
      "SELECT a.file AS x, b.file AS y, a.cid AS c, count() AS n " + pairs + "GROUP BY x, y ORDER BY c, n LIMIT 3",
      "SELECT a.file AS x, b.file AS y, b.size AS s, count() AS n " + pairs +
          "GROUP BY x, y ORDER BY n DESC, s NULLS FIRST LIMIT 4",
      // One value or three: the groups' keys are written by value.
      "SELECT a.file AS x, count() AS n " + pairs + "GROUP BY a.file ORDER BY n DESC LIMIT 2",
      "SELECT a.file AS x, b.file AS y, a.cid AS c, count() AS n " + pairs +
          "GROUP BY a.file, b.file, a.cid ORDER BY c DESC, x LIMIT 3",
  };
  for (const std::string& query : streamed) expect_as_over_all_rows(query, true);
}

// Pairs handed on by a chain of joins: a later join whose key reads only the first
// table is looked up once per row of it, and rows it pairs with nothing never look for
// their partners; a condition comparing two columns of the pair reads their cells.
TEST_F(GroupStreamTest, ChainedJoinsAnswerAsJoiningTablesOfAllRows) {
  add_table("changes", {"cid", "file", "size", "ratio"},
            {{"cid", ast::make_text_type}, {"file", ast::make_text_type}, {"size", ast::make_int_type},
             {"ratio", ast::make_float_type}});
  add_changes(*this, provider);
  add_table("marks", {"mark_cid", "parents"}, {{"mark_cid", ast::make_text_type}, {"parents", ast::make_int_type}});
  auto& marks = provider.tables["marks"].rows;
  for (const auto& [cid, parents] : {std::pair{"c1", 1}, {"c2", 2}, {"c3", 1}, {"c5", 1}, {"c6", 0}, {"c3", 3}}) {
    marks.push_back(values(T(cid), I(parents)));
  }
  add_table("owners", {"owned", "who"}, {{"owned", ast::make_text_type}, {"who", ast::make_text_type}});
  auto& owners = provider.tables["owners"].rows;
  for (const auto& [owned, who] : {std::pair{"b", "x"}, {"c", "y"}, {"b", "z"}, {"e", "x"}}) {
    owners.push_back(values(T(owned), T(who)));
  }
  const std::string streamed[] = {
      "SELECT a.file, b.file, count() AS n FROM changes a JOIN changes b ON a.cid = b.cid AND a.file < b.file "
      "JOIN marks m ON m.mark_cid = a.cid WHERE m.parents = 1 GROUP BY a.file, b.file",
      "SELECT a.file, b.file, count() AS n FROM changes a JOIN changes b ON a.cid = b.cid AND a.file < b.file "
      "JOIN marks m ON m.mark_cid = a.cid AND m.parents < 2 GROUP BY a.file, b.file",
      // The later join's key reads the second table: worked out for each pair.
      "SELECT a.file, o.who, count() AS n FROM changes a JOIN changes b ON a.cid = b.cid AND a.file < b.file "
      "JOIN owners o ON o.owned = b.file GROUP BY a.file, o.who",
      // Outer joins: every row goes on, matched or not.
      "SELECT a.file, m.parents, count() AS n FROM changes a JOIN changes b ON a.cid = b.cid "
      "LEFT JOIN marks m ON m.mark_cid = a.cid GROUP BY a.file, m.parents",
      "SELECT b.file, m.parents, count() AS n FROM changes a RIGHT JOIN changes b ON a.cid = b.cid AND a.size < b.size "
      "JOIN marks m ON m.mark_cid = a.cid GROUP BY b.file, m.parents",
      "SELECT a.file, count() AS n, count(m.parents) AS p FROM changes a LEFT JOIN changes b ON a.cid = b.cid "
      "AND a.file > b.file JOIN marks m ON m.mark_cid = a.cid GROUP BY a.file",
      // Columns compared on each pair: Ints with Nulls, texts.
      "SELECT a.file, b.file, count() AS n FROM changes a JOIN changes b ON a.cid = b.cid AND a.size < b.size "
      "GROUP BY a.file, b.file",
      "SELECT a.file, b.file, count() AS n FROM changes a JOIN changes b ON a.cid = b.cid AND a.size >= b.size "
      "AND a.file != b.file GROUP BY a.file, b.file",
      "SELECT a.file, b.file, count() AS n FROM changes a JOIN changes b ON a.cid = b.cid AND b.file <= a.file "
      "GROUP BY a.file, b.file",
      "SELECT count() AS n FROM changes a JOIN changes b ON a.cid = b.cid",
      // Counted without making the pairs: the first pair alone gives what else is shown.
      "SELECT count() AS n, count(*) AS m, a.file FROM changes a JOIN changes b ON a.cid = b.cid",
      "SELECT count() AS n FROM changes a LEFT JOIN marks m ON m.mark_cid = a.cid AND m.parents = 1",
      "SELECT count() AS n FROM marks m JOIN changes a ON m.mark_cid = a.cid AND a.size > 1",
  };
  for (const std::string& query : streamed) expect_as_over_all_rows(query, true);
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
  // A count of the pairs meets the errors the pairs would.
  expect_as_over_all_rows("SELECT count() AS cnt FROM people JOIN pets ON name = owner AND 1 / (age - 25) > 0", false);
  expect_as_over_all_rows("SELECT count() AS cnt FROM people a JOIN people b ON a.name = b.name AND a.age / "
                          "(b.age - 25) > 0",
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
