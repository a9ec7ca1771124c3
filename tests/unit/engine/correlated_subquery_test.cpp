// Subqueries that read columns of the query around them. Those whose outer columns
// stand in `inner = outer` conjuncts run once and are looked up by key; the others run
// once for each tuple of outer values. Both must answer as running the subquery for each
// row would, Nulls and errors included; and subqueries that need only their first rows
// stop reading there.
#include <limits>
#include <string>
#include <vector>

#include "engine_test_support.h"

namespace lorvo::engine::testing {
namespace {

class CorrelatedSubqueryTest : public EngineTest {
 protected:
  CorrelatedSubqueryTest() {
    using namespace ast;
    add_std_aggregations(env);
    // Float keys: 1.0 equals the Int 1, NaN equals nothing, Null neither.
    add_table("measures", {"m", "tag"}, {{"m", make_float_type}, {"tag", make_text_type}});
    auto& measures = provider.tables["measures"].rows;
    measures.push_back(values(F(1.0), T("one")));
    measures.push_back(values(F(2.0), T("two")));
    measures.push_back(values(F(2.0), T("two again")));
    measures.push_back(values(N(), T("none")));
    measures.push_back(values(F(std::numeric_limits<double>::quiet_NaN()), T("nan")));
    // Dividing by bob's share fails.
    add_table("shares", {"holder", "share"}, {{"holder", make_text_type}, {"share", make_int_type}});
    auto& shares = provider.tables["shares"].rows;
    shares.push_back(values(T("bob"), I(0)));
    shares.push_back(values(T("ann"), I(2)));
    shares.push_back(values(T("dan"), I(5)));
  }

  std::size_t scans_of(const std::string& table) const {
    std::size_t count = 0;
    for (const auto& [name, columns] : provider.requests) count += name == table ? 1 : 0;
    return count;
  }

  std::string plan(const std::string& text) { return table("EXPLAIN " + text); }
};

// Each query answers the same keyed and, with an outer column read otherwise (`x = x`
// is true wherever a key can match at all), run for each tuple of outer values.
TEST_F(CorrelatedSubqueryTest, KeyedAndPerValueRunsAnswerAlike) {
  const struct {
    const char* query;  // {also} marks where the second form adds its conjunct
    const char* expected;
  } cases[] = {
      {"SELECT name, (SELECT count() FROM pets t WHERE t.owner = p.name{also}) AS cnt FROM people p",
       "name|cnt\nann|1\nbob|1\ncid|0\nann|1\ndan|0\n"},
      {"SELECT name, (SELECT max(t.pet) FROM pets t WHERE t.owner = p.name{also}) AS top FROM people p",
       "name|top\nann|tom\nbob|rex\ncid|Null\nann|tom\ndan|Null\n"},
      {"SELECT name FROM people p WHERE EXISTS (SELECT 1 FROM pets t WHERE t.owner = p.name{also})",
       "name\nann\nbob\nann\n"},
      {"SELECT name FROM people p WHERE NOT EXISTS (SELECT * FROM pets t WHERE t.owner = p.name{also})",
       "name\ncid\ndan\n"},
      {"SELECT name, 'rex' IN (SELECT t.pet FROM pets t WHERE t.owner = p.name{also}) AS r FROM people p",
       "name|r\nann|false\nbob|true\ncid|false\nann|false\ndan|false\n"},
      // Two key conjuncts and a condition of the subquery's own.
      {"SELECT label FROM nums x WHERE EXISTS (SELECT 1 FROM nums y WHERE y.n = x.n AND y.label = x.label "
       "AND y.ok{also})",
       "label\nc\nb\n"},
      // An Int key finds the Float it equals; Null and NaN find nothing.
      {"SELECT label, (SELECT count() FROM measures y WHERE y.m = x.n{also}) AS k FROM nums x",
       "label|k\nc|0\nn|0\na|1\nb|2\n"},
      // A key's rows give the value: none is Null.
      {"SELECT label, (SELECT y.tag FROM measures y WHERE y.m = x.n{also}) AS t FROM nums x WHERE label <> 'b'",
       "label|t\nc|Null\nn|Null\na|one\n"},
  };
  for (const auto& c : cases) {
    for (const std::string also : {"", " AND p.name = p.name", " AND x.label = x.label"}) {
      std::string text = c.query;
      const auto at = text.find("{also}");
      // Only the conjunct that reads the query's own alias applies.
      if (!also.empty() && text.find(also.substr(5, 2)) == std::string::npos) continue;
      text.replace(at, 6, also);
      SCOPED_TRACE(text);
      EXPECT_EQ(table(text), c.expected);
      const std::string way = also.empty() ? "looked up by a hash of its keys" : "run once for each distinct";
      EXPECT_NE(plan(text).find(way), std::string::npos) << plan(text);
    }
  }
}

TEST_F(CorrelatedSubqueryTest, NullsInTheValuesAsSqlHasThem) {
  // Owners of pets named by city: `zed` has no person, and Null cities make the set unknown.
  const struct {
    const char* query;
    const char* expected;
  } cases[] = {
      // The set of ann's cities holds paris only; dan's holds a Null.
      {"SELECT name, 'rome' NOT IN (SELECT q.city FROM people q WHERE q.name = p.name) AS r FROM people p",
       "name|r\nann|true\nbob|false\ncid|true\nann|true\ndan|Null\n"},
      {"SELECT name, 'rome' IN (SELECT q.city FROM people q WHERE q.name = p.name) AS r FROM people p",
       "name|r\nann|false\nbob|true\ncid|false\nann|false\ndan|Null\n"},
      // A Null outer key has no rows: an aggregation over none.
      {"SELECT label, (SELECT sum(y.n) FROM nums y WHERE y.n = x.n) AS s, "
       "(SELECT count(y.n) FROM nums y WHERE y.n = x.n) AS c FROM nums x",
       "label|s|c\nc|3|1\nn|Null|0\na|1|1\nb|2|1\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(table(c.query), c.expected) << c.query;
}

TEST_F(CorrelatedSubqueryTest, OnlyTheRowsThatAskFail) {
  // ann has two rows: only the rows that ask for ann's value fail, and they come first.
  EXPECT_EQ(table("SELECT name, (SELECT q.age FROM people q WHERE q.name = p.name) AS a FROM people p"),
            "error: A subquery used as a value gave more than one row (2 rows)");
  EXPECT_EQ(table("SELECT name, (SELECT q.age FROM people q WHERE q.name = p.name) AS a FROM people p "
                  "WHERE name <> 'ann'"),
            "name|a\nbob|25\ncid|Null\ndan|41\n");
  // Per tuple of values, the same.
  EXPECT_EQ(table("SELECT name, (SELECT q.age FROM people q WHERE q.name = p.name AND q.score >= p.score) AS a "
                  "FROM people p WHERE name <> 'dan'"),
            "error: A subquery used as a value gave more than one row (2 rows)");
  // Where no outer row asks, nothing runs and nothing fails.
  EXPECT_EQ(table("SELECT name, (SELECT q.age FROM people q WHERE q.city = p.city) AS a FROM people p "
                  "WHERE name = 'nobody'"),
            "name|a\n");
}

TEST_F(CorrelatedSubqueryTest, EachTupleOfOuterValuesRunsOnce) {
  provider.requests.clear();
  EXPECT_EQ(table("SELECT name, (SELECT count() FROM pets t WHERE t.owner >= p.name) AS cnt FROM people p"),
            "name|cnt\nann|3\nbob|2\ncid|1\nann|3\ndan|1\n");
  // Four names, ann twice: four runs, which share one read of the table.
  EXPECT_EQ(scans_of("pets"), 1u);
  provider.requests.clear();
  EXPECT_EQ(table("SELECT name, (SELECT count() FROM pets t WHERE t.owner = p.name) AS cnt FROM people p"),
            "name|cnt\nann|1\nbob|1\ncid|0\nann|1\ndan|0\n");
  // One run for every key, and one for the aggregation over no rows that cid and dan get.
  EXPECT_EQ(scans_of("pets"), 2u);
}

// However it compares the outer values, a subquery run for each of them reads its
// table once; over the table the query around it reads, that one read serves both.
TEST_F(CorrelatedSubqueryTest, RunsForEachValueShareOneRead) {
  const struct {
    const char* table;
    const char* query;
    const char* expected;
  } cases[] = {
      {"pets", "SELECT name, (SELECT t.pet FROM pets t WHERE t.owner = p.name ORDER BY t.pet DESC LIMIT 1) AS top "
       "FROM people p", "name|top\nann|tom\nbob|rex\ncid|Null\nann|tom\ndan|Null\n"},
      {"pets", "SELECT name, (SELECT count() FROM pets t WHERE t.owner < p.name) AS cnt FROM people p",
       "name|cnt\nann|0\nbob|1\ncid|2\nann|0\ndan|2\n"},
      // ann's run groups no row: her WHERE removed them all.
      {"pets", "SELECT name, (SELECT count() FROM pets t WHERE t.owner < p.name GROUP BY t.owner "
       "ORDER BY 1 DESC LIMIT 1) AS cnt FROM people p", "name|cnt\nann|Null\nbob|1\ncid|1\nann|Null\ndan|1\n"},
      {"nums", "SELECT label, (SELECT count() FROM nums y WHERE y.n * 2 = x.n + 1) AS k FROM nums x",
       "label|k\nc|1\nn|0\na|1\nb|0\n"},
      {"pets", "SELECT name, (SELECT count() FROM pets t WHERE t.owner = p.name OR t.pet > p.city) AS cnt "
       "FROM people p", "name|cnt\nann|2\nbob|2\ncid|2\nann|2\ndan|0\n"},
      {"pets", "SELECT name FROM people p WHERE EXISTS (SELECT 1 FROM pets t WHERE t.owner = p.name LIMIT 1)",
       "name\nann\nbob\nann\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    provider.requests.clear();
    EXPECT_EQ(table(c.query), c.expected);
    EXPECT_EQ(scans_of(c.table), 1u);
  }
}

TEST_F(CorrelatedSubqueryTest, ReadsTheQueriesAroundAtAnyDepth) {
  // The innermost subquery reads the outermost query's column and the middle one's.
  EXPECT_EQ(table("SELECT name FROM people p WHERE EXISTS (SELECT 1 FROM pets t WHERE t.owner = p.name AND "
                  "EXISTS (SELECT 1 FROM cities c WHERE c.city_name = p.city AND t.pet <> c.country))"),
            "name\nann\nbob\nann\n");
  // A WITH entry inside a correlated subquery reads the outer row's value.
  EXPECT_EQ(table("SELECT name, (WITH mine AS (SELECT pet FROM pets WHERE owner = p.name) "
                  "SELECT count() FROM mine) AS cnt FROM people p"),
            "name|cnt\nann|1\nbob|1\ncid|0\nann|1\ndan|0\n");
  // A bare name the subquery's tables lack is the outer query's.
  EXPECT_EQ(table("SELECT name FROM people WHERE EXISTS (SELECT 1 FROM cities WHERE city_name = city AND "
                  "country = 'it')"),
            "name\nbob\n");
}

// A subquery that reads an outer value only in the subquery nested in it: each run is
// handed the rows its own key matches, and the nested subquery, which answers by the
// outer values alone, serves every run with one read.
TEST_F(CorrelatedSubqueryTest, TwoLevelsReadEachTableOnce) {
  const struct {
    const char* query;
    const char* expected;
  } cases[] = {
      // Someone else lives in the owner's city.
      {"SELECT name FROM people p WHERE EXISTS (SELECT 1 FROM pets t WHERE t.owner = p.name AND "
       "EXISTS (SELECT 1 FROM people q WHERE q.city = p.city AND q.name <> p.name))",
       "name\nann\nann\n"},
      // The nested one keyed by the outer value.
      {"SELECT name FROM people p WHERE EXISTS (SELECT 1 FROM pets t WHERE t.owner = p.name AND "
       "EXISTS (SELECT 1 FROM cities c WHERE c.city_name = p.city AND c.country = 'it'))",
       "name\nbob\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    provider.requests.clear();
    EXPECT_EQ(table(c.query), c.expected);
    EXPECT_EQ(scans_of("pets"), 1u);
    EXPECT_LE(scans_of("cities"), 1u);
    // The outer read and the nested subquery's.
    EXPECT_LE(scans_of("people"), 2u);
    // Four runs, each handed the one row of its owner (or, with none, one row the
    // WHERE removes), not all three.
    const std::string analysed = table(std::string("EXPLAIN ANALYZE ") + c.query);
    const auto scan = analysed.find("Scan pets AS t");
    ASSERT_NE(scan, std::string::npos) << analysed;
    const std::string line = analysed.substr(scan, analysed.find('\n', scan) - scan);
    EXPECT_NE(line.find("(runs: 4, rows: 4,"), std::string::npos) << analysed;
  }
}

// A run handed only the rows an earlier conjunct does not rule out still meets every
// error the later conjuncts meet on the rows it would reach: a Null comparison rules
// nothing out. (The nested subquery reads `p.city`, so the middle one runs for each
// outer row, handed the rows of its age.)
TEST_F(CorrelatedSubqueryTest, RowsLeftOutNeverReachTheLaterConjuncts) {
  const std::string nested =
      "SELECT name FROM people p WHERE p.name = '{who}' AND EXISTS (SELECT 1 FROM people q WHERE q.age = p.age{also} "
      "AND (SELECT r.age FROM people r WHERE r.city = q.city AND r.name <> p.city) > 0)";
  const std::string paris = "error: A subquery used as a value gave more than one row (3 rows)";
  const struct {
    const char* who;
    const char* also;
    std::string expected;
  } cases[] = {
      // Paris has three people: a run that reaches a row of Paris fails. cid lives
      // there, and his age is Null: his row reaches the subquery in every run.
      {"bob", "", paris},
      {"bob", " AND q.age IS NOT NULL", "name\nbob\n"},
      // cid's age is Null: no row is ruled out by it, and ann's rows reach Paris.
      {"cid", " AND q.age IS NOT NULL", paris},
  };
  for (const auto& c : cases) {
    std::string text = nested;
    text.replace(text.find("{who}"), 5, c.who);
    text.replace(text.find("{also}"), 6, c.also);
    SCOPED_TRACE(text);
    EXPECT_EQ(table(text), c.expected);
  }
}

// Beside an outer condition, a keyed subquery reads only the keys of the rows that reach
// it, handed to its read as a condition; where a row of another key could fail in it,
// it reads them all and fails as the whole read does.
TEST_F(CorrelatedSubqueryTest, AKeyedSubqueryReadsTheKeysOfTheRowsThatAsk) {
  provider.filters.clear();
  // cid's age is Null: the AND goes on to the subquery for cid too.
  EXPECT_EQ(table("SELECT name FROM people p WHERE p.age > 28 AND EXISTS (SELECT 1 FROM pets t "
                  "WHERE t.owner = p.name)"),
            "name\nann\nann\n");
  EXPECT_EQ(provider.filters, std::vector<std::string>{"owner=ann|cid|dan"});
  EXPECT_EQ(table_from_all_rows("SELECT name FROM people p WHERE p.age > 28 AND EXISTS (SELECT 1 FROM pets t "
                                "WHERE t.owner = p.name)"),
            "name\nann\nann\n");

  const std::string failing =
      "SELECT name FROM people p WHERE p.name = 'dan' AND EXISTS (SELECT 1 FROM shares s WHERE s.holder = p.name "
      "AND 10 / s.share > 1)";
  provider.filters.clear();
  EXPECT_EQ(table(failing), "error: Can't perform `/` operator with 0 value");
  EXPECT_TRUE(provider.filters.empty());
  // Without a row of another key that fails, the narrowed read answers.
  EXPECT_EQ(table("SELECT name FROM people p WHERE p.name = 'dan' AND EXISTS (SELECT 1 FROM shares s "
                  "WHERE s.holder = p.name AND s.share > 1)"),
            "name\ndan\n");
}

TEST_F(CorrelatedSubqueryTest, ExistsStopsAtItsFirstRow) {
  mark_never_null({"people.name"});
  provider.streamed.clear();
  EXPECT_EQ(table("SELECT label FROM nums WHERE EXISTS (SELECT 1 FROM people WHERE name > 'a')"),
            "label\nc\nn\na\nb\n");
  ASSERT_EQ(provider.streamed.size(), 1u);
  EXPECT_TRUE(provider.streamed.front());
  // A WHERE that may fail on a later row reads them all, to fail as it would: the first
  // row passes, the last fails.
  provider.streamed.clear();
  EXPECT_EQ(table("SELECT label FROM nums WHERE EXISTS (SELECT 1 FROM people WHERE 100 / (age - 41) < 0)"),
            "error: Can't perform `/` operator with 0 value");
  EXPECT_TRUE(provider.streamed.empty());
  // Without a WHERE, one row is asked for.
  provider.row_budgets.clear();
  EXPECT_EQ(table("SELECT label FROM nums WHERE NOT EXISTS (SELECT name FROM people)"), "label\n");
  EXPECT_EQ(provider.row_budgets, std::vector<std::size_t>{1});
}

TEST_F(CorrelatedSubqueryTest, AValueStopsAtItsSecondRowButCountsThemAll) {
  EXPECT_EQ(table("SELECT (SELECT pet FROM pets WHERE owner = 'bob') AS p"), "p\nrex\n");
  provider.row_budgets.clear();
  EXPECT_EQ(table("SELECT (SELECT name FROM people) AS p"),
            "error: A subquery used as a value gave more than one row (5 rows)");
  // Two rows tell that there are more; the message's count reads them all.
  EXPECT_EQ(provider.row_budgets, std::vector<std::size_t>{2});
  EXPECT_EQ(table_from_all_rows("SELECT (SELECT name FROM people) AS p"),
            "error: A subquery used as a value gave more than one row (5 rows)");
}

}  // namespace
}  // namespace lorvo::engine::testing
