// Whole queries over one small table, each with the answer PostgreSQL 15 gives for the
// same rows. Where the languages spell a query differently the answer is still
// PostgreSQL's for its spelling: `count()` is `count(*)`, `[1] || [2]` (overlap) is
// `ARRAY[1] && ARRAY[2]`, `group_concat(x, ',')` is `string_agg(x || ',', '')`.
// PostgreSQL's numeric texts (`2.0`, `3.5000000000000000`) are written as this
// program writes a Float.
//
// diffs: author, insertions, deletions, ratio, day, at
//   ada   10    2   0.5   2024-01-01  2024-01-01 10:00:00
//   bob    0    5   2.0   2024-01-03  2024-01-03 08:30:00
//   ada  300    0   Null  2024-02-01  2024-02-01 00:00:00
//   cy   Null   1   1.5   Null        Null
//   bob  150   40   2.0   2024-01-03  2024-01-03 23:59:59
//   ada   10    7   3.0   2024-03-01  2024-03-01 12:00:00
#ifdef LORVO_ENGINE_TESTS_WITH_STD

#include "engine_test_support.h"
#include "lorvo/std/registry.h"

namespace lorvo::engine::testing {
namespace {

// Wraps a count of seconds as a Date; 1706745600 is given to both D and DT in ada's third row, so
// that row's day and at are the same instant, which the header shows as 2024-02-01 and 2024-02-01
// 00:00:00.
core::ValuePtr D(std::int64_t timestamp) { return std::make_unique<core::DateValue>(timestamp); }
// Wraps a count of seconds as a DateTime, the number extract(epoch FROM at) answers below: bob's
// first at 1704270600 minus his day 1704240000 is 30600 seconds, the 08:30:00 of the header table.
core::ValuePtr DT(std::int64_t timestamp) { return std::make_unique<core::DateTimeValue>(timestamp); }

// Adds the library's real aggregations, window functions and two scalar functions to the
// EngineTest fixture, plus the diffs table, so each case compares a query's rendered result with
// PostgreSQL's answer.
class SqlAnswersTest : public EngineTest {
 protected:
  // Runs after EngineTest's constructor, so env already holds the fixture tables, the registered
  // type names and the fixture functions before the library's are added.
  SqlAnswersTest() {
    using namespace ast;
    // Supplies count, sum, group_concat, percentile_cont, bit_or and the other aggregations the
    // cases call; it exists only under LORVO_ENGINE_TESTS_WITH_STD, which also guards this whole
    // file.
    add_std_aggregations(env);
    // Functions and signatures sit in separate maps keyed by name, so each window function, such
    // as row_number and rank, is registered in both.
    for (const auto& [name, function] : stdlib::window_function_registry()) env.window_functions[name] = function;
    // The map of signatures is built by this call just for the loop, so each signature can be
    // moved out of it rather than copied.
    for (auto& [name, signature] : stdlib::build_window_signatures()) env.window_signatures[name] = std::move(signature);
    // Only these two scalar names are added; add_std_functions looks each up with at(), so a name
    // the library lacks throws out of this constructor and fails every test here.
    add_std_functions(env, {"date_part", "int4range"});
    // Each column gets an explicit type, so none falls back to the type an earlier table gave the
    // same name.
    add_table("diffs", {"author", "insertions", "deletions", "ratio", "day", "at"},
              {{"author", make_text_type},
               {"insertions", make_int_type},
               {"deletions", make_int_type},
               {"ratio", make_float_type},
               {"day", make_date_type},
               {"at", make_date_time_type}});
    // Rows are handed over in the order pushed here, and every case without ORDER BY expects
    // exactly that order: ada, bob, ada, cy, bob, ada.
    auto& rows = provider.tables["diffs"].rows;
    rows.push_back(values(T("ada"), I(10), I(2), F(0.5), D(1704067200), DT(1704103200)));
    rows.push_back(values(T("bob"), I(0), I(5), F(2.0), D(1704240000), DT(1704270600)));
    rows.push_back(values(T("ada"), I(300), I(0), N(), D(1706745600), DT(1706745600)));
    // cy's row is the only one whose insertions, day and at are Null, so it is the row the
    // Null-safe cases and NULLS FIRST single out.
    rows.push_back(values(T("cy"), N(), I(1), F(1.5), N(), N()));
    // Shares bob's day with his first row, making the only two-row partition under PARTITION BY
    // author, day; its at is 1704326399 - 1704240000 = 86399 seconds past midnight, the header's
    // 23:59:59.
    rows.push_back(values(T("bob"), I(150), I(40), F(2.0), D(1704240000), DT(1704326399)));
    rows.push_back(values(T("ada"), I(10), I(7), F(3.0), D(1709251200), DT(1709294400)));
  }
};

// One query and the exact text render() gives for its last result: the titles joined by '|' and
// one line per row, each ending in a newline; a result with no rows is the titles line alone.
struct Case {
  const char* query;
  const char* expected;
};

// IS [NOT] DISTINCT FROM and `<=>`: a Null is a value of its own.
TEST_F(SqlAnswersTest, NullSafeComparisonNeverAnswersNull) {
  // In the third case cy's Null insertions is distinct from 10 and not distinct from NULL, so both
  // columns read true there; the same row is the only one NOT (insertions IS DISTINCT FROM NULL)
  // keeps, hence n is 1.
  const Case cases[] = {
      {"SELECT 1 IS DISTINCT FROM 2 AS a, 1 IS DISTINCT FROM 1 AS b, 1 IS NOT DISTINCT FROM 1 AS c, 1 IS NOT DISTINCT FROM 2 AS d",
       "a|b|c|d\ntrue|false|true|false\n"},
      {"SELECT NULL IS DISTINCT FROM NULL AS a, NULL IS NOT DISTINCT FROM NULL AS b, 1 IS DISTINCT FROM NULL AS c, NULL IS NOT DISTINCT FROM 1 AS d",
       "a|b|c|d\nfalse|true|true|false\n"},
      {"SELECT author, insertions IS DISTINCT FROM 10 AS a, insertions IS NOT DISTINCT FROM NULL AS b FROM diffs",
       "author|a|b\nada|false|false\nbob|true|false\nada|true|false\ncy|true|true\nbob|true|false\nada|false|false\n"},
      {"SELECT author FROM diffs WHERE insertions IS DISTINCT FROM 10",
       "author\nbob\nada\ncy\nbob\n"},
      {"SELECT author FROM diffs WHERE insertions IS NOT DISTINCT FROM 10",
       "author\nada\nada\n"},
      {"SELECT author FROM diffs WHERE ratio IS NOT DISTINCT FROM 2",
       "author\nbob\nbob\n"},
      {"SELECT author FROM diffs WHERE day IS NOT DISTINCT FROM '2024-01-03'",
       "author\nbob\nbob\n"},
      {"SELECT author, insertions <=> deletions AS same FROM diffs",
       "author|same\nada|false\nbob|false\nada|false\ncy|false\nbob|false\nada|false\n"},
      {"SELECT count() AS n FROM diffs WHERE NOT (insertions IS DISTINCT FROM NULL)",
       "n\n1\n"},
      {"SELECT 'a' IS DISTINCT FROM 'A' AS a, 1.5 IS NOT DISTINCT FROM 1.5 AS b, 2 IS NOT DISTINCT FROM 2.0 AS c",
       "a|b|c\ntrue|true|true\n"},
      {"SELECT (insertions > 100) IS DISTINCT FROM true AS a FROM diffs",
       "a\ntrue\ntrue\nfalse\ntrue\nfalse\ntrue\n"},
      {"SELECT author FROM diffs WHERE (insertions > 5) IS NOT DISTINCT FROM NULL",
       "author\ncy\n"},
      {"SELECT insertions + 1 IS DISTINCT FROM 11 AS a FROM diffs",
       "a\nfalse\ntrue\ntrue\ntrue\ntrue\nfalse\n"},
      {"SELECT CASE WHEN insertions IS NOT DISTINCT FROM NULL THEN 'none' ELSE 'some' END AS k FROM diffs",
       "k\nsome\nsome\nsome\nnone\nsome\nsome\n"},
  };
  // table() renders the last result or answers "error: ..." text, so a failing query shows up as a
  // text mismatch; streaming c.query into the failure names which case broke.
  for (const auto& c : cases) EXPECT_EQ(table(c.query), c.expected) << c.query;
}

// A window partition per combination of the PARTITION BY values, Null one of them.
TEST_F(SqlAnswersTest, PartitionByTakesSeveralExpressions) {
  // In the third case bob's two rows share ratio 2.0 and each gets 5 + 40 = 45, while ada's Null
  // ratio forms a partition of its own with sum 0; Floats like 2.0 render as "2".
  const Case cases[] = {
      {"SELECT author, day, count() OVER (PARTITION BY author, day) AS n FROM diffs ORDER BY author, day NULLS LAST, n",
       "author|day|n\nada|2024-01-01|1\nada|2024-02-01|1\nada|2024-03-01|1\nbob|2024-01-03|2\nbob|2024-01-03|2\ncy|Null|1\n"},
      {"SELECT author, insertions, row_number() OVER (PARTITION BY author, insertions ORDER BY deletions) AS r FROM diffs ORDER BY author, insertions, r",
       "author|insertions|r\nada|10|1\nada|10|2\nada|300|1\nbob|0|1\nbob|150|1\ncy|Null|1\n"},
      {"SELECT author, ratio, sum(deletions) OVER (PARTITION BY author, ratio) AS s FROM diffs ORDER BY author, ratio, s",
       "author|ratio|s\nada|0.5|2\nada|3|7\nada|Null|0\nbob|2|45\nbob|2|45\ncy|1.5|1\n"},
      {"SELECT author, insertions, deletions, rank() OVER (PARTITION BY author, insertions > 50 ORDER BY deletions DESC) AS r FROM diffs ORDER BY author, deletions",
       "author|insertions|deletions|r\nada|300|0|1\nada|10|2|2\nada|10|7|1\nbob|0|5|1\nbob|150|40|1\ncy|Null|1|1\n"},
      {"SELECT author, day, max(insertions) OVER (PARTITION BY day, author) AS m FROM diffs ORDER BY author, day",
       "author|day|m\nada|2024-01-01|10\nada|2024-02-01|300\nada|2024-03-01|10\nbob|2024-01-03|150\nbob|2024-01-03|150\ncy|Null|Null\n"},
      {"SELECT author, deletions, count() OVER (PARTITION BY author, ratio IS NULL) AS n FROM diffs ORDER BY author, deletions",
       "author|deletions|n\nada|0|1\nada|2|2\nada|7|2\nbob|5|2\nbob|40|2\ncy|1|1\n"},
      {"SELECT author, deletions, count() OVER (PARTITION BY author, ratio, day) AS n FROM diffs ORDER BY author, deletions",
       "author|deletions|n\nada|0|1\nada|2|1\nada|7|1\nbob|5|2\nbob|40|2\ncy|1|1\n"},
      {"SELECT author, deletions, sum(deletions) OVER (PARTITION BY author, day ORDER BY deletions ROWS UNBOUNDED PRECEDING) AS run FROM diffs ORDER BY author, deletions",
       "author|deletions|run\nada|0|0\nada|2|2\nada|7|7\nbob|5|5\nbob|40|45\ncy|1|1\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(table(c.query), c.expected) << c.query;
}

// Aggregations with DISTINCT; the separator and the fraction after the value.
TEST_F(SqlAnswersTest, DistinctAggregationsTakeEachValueOnce) {
  // Traced: sum(DISTINCT insertions) adds 10 once and skips cy's Null, 10 + 0 + 300 + 150 = 460;
  // the distinct deletions 0, 1, 2, 5, 7, 40 sum to 55, OR together to 47, and have the median (2
  // + 5) / 2 = 3.5.
  const Case cases[] = {
      {"SELECT group_concat(DISTINCT author, ',') AS g FROM diffs",
       "g\nada,bob,cy,\n"},
      // Each value where it first stands, where PostgreSQL's DISTINCT sorts them.
      {"SELECT group_concat(DISTINCT insertions, ';') AS g FROM diffs",
       "g\n10;0;300;150;\n"},
      {"SELECT author, group_concat(DISTINCT insertions, '+') AS g FROM diffs GROUP BY author ORDER BY author",
       "author|g\nada|10+300+\nbob|0+150+\ncy|Null\n"},
      {"SELECT count(DISTINCT author) AS a, count(DISTINCT insertions) AS b, count(DISTINCT ratio) AS c FROM diffs",
       "a|b|c\n3|4|4\n"},
      {"SELECT sum(DISTINCT insertions) AS a, sum(DISTINCT deletions) AS b FROM diffs",
       "a|b\n460|55\n"},
      {"SELECT avg(DISTINCT insertions) AS a FROM diffs",
       "a\n115\n"},
      {"SELECT max(DISTINCT ratio) AS a, min(DISTINCT day) AS b FROM diffs",
       "a|b\n3|2024-01-01\n"},
      {"SELECT author, count(DISTINCT day) AS d FROM diffs GROUP BY author ORDER BY author",
       "author|d\nada|3\nbob|1\ncy|0\n"},
      {"SELECT percentile_cont(DISTINCT deletions, 0.5) AS m FROM diffs",
       "m\n3.5\n"},
      {"SELECT bool_or(DISTINCT insertions > 100) AS a, bit_or(DISTINCT deletions) AS b FROM diffs",
       "a|b\ntrue|47\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(table(c.query), c.expected) << c.query;
}

// HAVING without GROUP BY: the whole input is one group, kept or not.
TEST_F(SqlAnswersTest, HavingWithoutGroupByMakesOneGroup) {
  // Traced: sum(insertions) is 10 + 0 + 300 + 150 + 10 = 470, above 400, so the one group is kept;
  // max(ratio) is 3, not below 2, so that result is the titles line alone.
  const Case cases[] = {
      {"SELECT count() AS n FROM diffs HAVING count() > 3",
       "n\n6\n"},
      {"SELECT count() AS n FROM diffs HAVING count() > 30",
       "n\n"},
      {"SELECT 'many' AS a FROM diffs HAVING sum(insertions) > 400",
       "a\nmany\n"},
      {"SELECT sum(insertions) AS s FROM diffs HAVING max(ratio) < 2",
       "s\n"},
      {"SELECT max(insertions) AS m FROM diffs WHERE author = 'bob' HAVING min(insertions) = 0",
       "m\n150\n"},
      {"SELECT count() AS n FROM diffs WHERE author = 'nobody' HAVING count() = 0",
       "n\n0\n"},
      // Over no rows the one group still shows what reads no row.
      {"SELECT 1 AS x FROM diffs WHERE author = 'nobody' HAVING true",
       "x\n1\n"},
      {"SELECT 1 AS x FROM diffs WHERE author = 'nobody' HAVING false",
       "x\n"},
      {"SELECT count() AS n, 'k' AS k, 2 * 3 AS u FROM diffs WHERE author = 'nobody'",
       "n|k|u\n0|k|6\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(table(c.query), c.expected) << c.query;
}

// Date - Date in days, DateTime - DateTime as an Interval, and the fields of either.
TEST_F(SqlAnswersTest, DatesSubtractAndIntervalsHaveAnEpoch) {
  // Traced: max(at) - min(at) is 1709294400 - 1704103200 = 5191200 seconds, 60 days of 86400 plus
  // 7200, which renders as 60 days 02:00:00; INTERVAL '1 mon' counts 30 days and '1 year' 365.25
  // days of seconds.
  const Case cases[] = {
      {"SELECT author, day - '2024-01-01' AS days FROM diffs",
       "author|days\nada|0\nbob|2\nada|31\ncy|Null\nbob|2\nada|60\n"},
      {"SELECT '2024-03-01'::Date - '2024-01-01'::Date AS a, '2024-01-01'::Date - '2024-03-01'::Date AS b",
       "a|b\n60|-60\n"},
      {"SELECT author, at - '2024-01-01 00:00:00' AS since FROM diffs",
       "author|since\nada|10:00:00\nbob|2 days 08:30:00\nada|31 days\ncy|Null\nbob|2 days 23:59:59\nada|60 days 12:00:00\n"},
      {"SELECT '2024-01-01 00:00:00'::DateTime - '2024-01-02 01:30:05'::DateTime AS a",
       "a\n-1 day -01:30:05\n"},  // an interval's text: PostgreSQL writes `-1 days`
      {"SELECT '2024-01-01 00:00:10'::DateTime - '2024-01-01 00:00:10'::DateTime AS a",
       "a\n0 seconds\n"},  // PostgreSQL: `00:00:00`
      {"SELECT max(at) - min(at) AS span FROM diffs",
       "span\n60 days 02:00:00\n"},
      {"SELECT extract(epoch FROM max(at) - min(at)) AS s FROM diffs",
       "s\n5191200\n"},
      {"SELECT author, extract(epoch FROM at - '2024-01-01') AS s FROM diffs ORDER BY s NULLS FIRST",
       "author|s\ncy|Null\nada|36000\nbob|203400\nbob|259199\nada|2678400\nada|5227200\n"},
      {"SELECT extract(epoch FROM INTERVAL '1 day 2 hours') AS a",
       "a\n93600\n"},
      {"SELECT extract(epoch FROM INTERVAL '1 mon') AS a, extract(epoch FROM INTERVAL '1 year') AS b",
       "a|b\n2592000|31557600\n"},
      {"SELECT extract(hour FROM INTERVAL '30 hours') AS a, extract(day FROM INTERVAL '3 days') AS b",
       "a|b\n30|3\n"},
      {"SELECT extract(year FROM INTERVAL '14 months') AS a, extract(month FROM INTERVAL '14 months') AS b",
       "a|b\n1|2\n"},
      {"SELECT extract(minute FROM INTERVAL '90 minutes') AS a, extract(hour FROM INTERVAL '90 minutes') AS b",
       "a|b\n30|1\n"},
      {"SELECT author FROM diffs WHERE at - '2024-01-01' > INTERVAL '40 days'",
       "author\nada\n"},
      {"SELECT author, day - 1 AS prev FROM diffs WHERE day - '2024-01-01' < 3",
       "author|prev\nada|2023-12-31\nbob|2024-01-02\nbob|2024-01-02\n"},
      {"SELECT extract(epoch FROM at) AS e FROM diffs WHERE author = 'bob'",
       "e\n1704270600\n1704326399\n"},
      {"SELECT extract(year FROM day) AS y, extract(month FROM day) AS m FROM diffs WHERE author = 'ada'",
       "y|m\n2024|1\n2024|2\n2024|3\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(table(c.query), c.expected) << c.query;
}

// IN finds a number equal to the argument itself, not one a Float conversion made equal.
TEST_F(SqlAnswersTest, InComparesIntsAndFloatsExactly) {
  // The first literal exceeds the Float by one, yet converting it to a Float rounds onto that
  // Float, so only an exact Int-to-Float comparison answers false. Traced: insertions IN (10.0,
  // 150.5) keeps the two tens; NOT IN (10.0, 0.0) keeps 300 and 150, and cy's Null answers Null
  // and is dropped.
  const Case cases[] = {
      {"SELECT 9007199254740993 IN (9007199254740992.0) AS a, 9007199254740992 IN (9007199254740992.0) AS b",
       "a|b\nfalse|true\n"},
      {"SELECT 1 IN (1.0, 2.5) AS a, 2 IN (1.0, 2.5) AS b, 2.0 IN (1, 2) AS c, 2.5 IN (1, 2) AS d",
       "a|b|c|d\ntrue|false|true|false\n"},
      {"SELECT author FROM diffs WHERE insertions IN (10.0, 150.5)",
       "author\nada\nada\n"},
      {"SELECT author FROM diffs WHERE ratio IN (2, 3)",
       "author\nbob\nbob\nada\n"},
      {"SELECT author FROM diffs WHERE insertions NOT IN (10.0, 0.0)",
       "author\nada\nbob\n"},
      {"SELECT author FROM diffs WHERE insertions IN (SELECT ratio * 100 FROM diffs)",
       "author\nada\nbob\n"},
      {"SELECT author FROM diffs WHERE ratio IN (SELECT deletions FROM diffs)",
       "author\nbob\nbob\n"},
      {"SELECT 9007199254740993 IN (SELECT 9007199254740992.0) AS a",
       "a\nfalse\n"},
      {"SELECT 3 IN (1.5, NULL) AS a, 3 NOT IN (1.5, NULL) AS b, 1 IN (1.0, NULL) AS c",
       "a|b|c\nNull|Null|true\n"},
  };
  // Each case is checked even after one fails, since EXPECT_EQ does not stop the loop.
  for (const auto& c : cases) EXPECT_EQ(table(c.query), c.expected) << c.query;
}

// `||` of arrays and `&&` of ranges: an unknown operand leaves the overlap unknown.
TEST_F(SqlAnswersTest, OverlapsWithANullOperandAreNull) {
  // A CASE with no ELSE whose one branch never holds answers a Null array or range; both operand
  // orders are tried so either side may be the unknown one. The last case answers false for cy:
  // [Null] is an array, not a Null, and Null never equals 10.
  const Case cases[] = {
      {"SELECT [1, 2] || CASE WHEN false THEN [2] END AS a",
       "a\nNull\n"},
      {"SELECT CASE WHEN false THEN [2] END || [1, 2] AS a",
       "a\nNull\n"},
      {"SELECT int4range(1, 5) && CASE WHEN false THEN int4range(2, 3) END AS a",
       "a\nNull\n"},
      {"SELECT CASE WHEN false THEN int4range(2, 3) END && int4range(1, 5) AS a",
       "a\nNull\n"},
      {"SELECT [1, 2] || [2, 3] AS a, [1] || [2] AS b",
       "a|b\ntrue|false\n"},
      {"SELECT int4range(1, 5) && int4range(4, 9) AS a, int4range(1, 5) && int4range(5, 9) AS b",
       "a|b\ntrue|false\n"},
      {"SELECT author, [insertions] || [10] AS a FROM diffs",
       "author|a\nada|true\nbob|false\nada|false\ncy|false\nbob|false\nada|true\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(table(c.query), c.expected) << c.query;
}

// CASE whose values mix Ints and Floats answers Floats.
TEST_F(SqlAnswersTest, CaseMixesIntsAndFloats) {
  // Traced: the first case gives ELSE 0.5 for insertions 10 and THEN 1 for 300, rendered "1" as a
  // Float; in the DISTINCT case 2 and 2.0 become the same Float, leaving one row, and 7 divided by
  // Float 2 gives 3.5, not Int division.
  const Case cases[] = {
      {"SELECT CASE WHEN insertions > 100 THEN 1 ELSE 0.5 END AS w FROM diffs",
       "w\n0.5\n0.5\n1\n0.5\n1\n0.5\n"},
      {"SELECT CASE WHEN insertions > 100 THEN ratio ELSE 1 END AS w FROM diffs",
       "w\n1\n1\nNull\n1\n2\n1\n"},
      {"SELECT CASE WHEN insertions > 100 THEN 2 WHEN insertions > 5 THEN 2.5 END AS w FROM diffs",
       "w\n2.5\nNull\n2\nNull\n2\n2.5\n"},
      {"SELECT sum(CASE WHEN ratio > 1 THEN 1 ELSE 0 END) AS n FROM diffs",
       "n\n4\n"},
      {"SELECT CASE WHEN true THEN 1 ELSE 1.0 END = 1 AS a, CASE WHEN false THEN 1 ELSE 2.5 END AS b",
       "a|b\ntrue|2.5\n"},
      {"SELECT author, CASE WHEN ratio IS NULL THEN 0 ELSE ratio END + 1 AS r FROM diffs",
       "author|r\nada|1.5\nbob|3\nada|1\ncy|2.5\nbob|3\nada|4\n"},
      {"SELECT CASE WHEN deletions > 3 THEN deletions ELSE ratio END AS v FROM diffs ORDER BY v NULLS FIRST",
       "v\nNull\n0.5\n1.5\n5\n7\n40\n"},
      {"SELECT DISTINCT CASE WHEN deletions > 3 THEN 2 ELSE 2.0 END AS v FROM diffs",
       "v\n2\n"},
      {"SELECT CASE WHEN insertions > 100 THEN 1 ELSE 1.0 END AS v, count() AS n FROM diffs GROUP BY v",
       "v|n\n1|6\n"},
      {"SELECT 7 / CASE WHEN true THEN 2 ELSE 2.0 END AS q",
       "q\n3.5\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(table(c.query), c.expected) << c.query;
}

// Ordering over values computed as Floats from Ints.
TEST_F(SqlAnswersTest, OrderByMixesIntsAndFloats) {
  // Traced for the last case, deletions - 2.5 * ratio: cy -2.75, ada -0.5, bob 0, ada 0.75, bob
  // 35, and ada's Null ratio last, giving 1, 7, 5, 2, 40, 0. In ORDER BY ratio, deletions DESC the
  // Null ratio also sorts last ascending.
  const Case cases[] = {
      {"SELECT CASE WHEN deletions < 3 THEN deletions ELSE ratio END AS v FROM diffs ORDER BY v",
       "v\n0\n1\n2\n2\n2\n3\n"},
      {"SELECT CASE WHEN deletions < 3 THEN deletions ELSE ratio END AS v FROM diffs ORDER BY v DESC",
       "v\n3\n2\n2\n2\n1\n0\n"},
      {"SELECT insertions * 1.0 + deletions AS v FROM diffs ORDER BY v NULLS FIRST",
       "v\nNull\n5\n12\n17\n190\n300\n"},
      {"SELECT author, deletions FROM diffs ORDER BY ratio, deletions DESC",
       "author|deletions\nada|2\ncy|1\nbob|40\nbob|5\nada|7\nada|0\n"},
      {"SELECT author FROM diffs ORDER BY insertions / 2.0 DESC NULLS LAST, author",
       "author\nada\nbob\nada\nada\nbob\ncy\n"},
      {"SELECT author, insertions FROM diffs ORDER BY CASE WHEN author = 'bob' THEN 0.5 ELSE insertions END, author",
       "author|insertions\nbob|0\nbob|150\nada|10\nada|10\nada|300\ncy|Null\n"},
      {"SELECT deletions FROM diffs ORDER BY deletions - 2.5 * ratio NULLS LAST, deletions",
       "deletions\n1\n7\n5\n2\n40\n0\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(table(c.query), c.expected) << c.query;
}

// AND, OR and CASE read no further than the answer needs.
TEST_F(SqlAnswersTest, GuardsKeepTheRightSideFromFailing) {
  // bob's 0 insertions would divide by zero if the right side were read. Traced for the sum: 300 /
  // 10 = 30 twice, 300 / 300 = 1, 300 / 150 = 2, and ELSE 0 for bob's 0 and cy's Null, since Null
  // > 0 does not hold: 30 + 1 + 2 + 30 = 63 in Int division.
  const Case cases[] = {
      {"SELECT author FROM diffs WHERE insertions > 0 AND 1000 / insertions > 5",
       "author\nada\nbob\nada\n"},
      {"SELECT author FROM diffs WHERE insertions = 0 OR 1000 / insertions > 5",
       "author\nada\nbob\nbob\nada\n"},
      {"SELECT author, CASE WHEN insertions > 0 THEN 1000 / insertions END AS q FROM diffs",
       "author|q\nada|100\nbob|Null\nada|3\ncy|Null\nbob|6\nada|100\n"},
      {"SELECT author FROM diffs WHERE insertions <> 0 AND 100 % insertions = 0",
       "author\nada\nada\n"},
      {"SELECT count() AS n FROM diffs WHERE insertions > 0 AND 1000 / insertions > 5 AND ratio > 1",
       "n\n2\n"},
      {"SELECT author FROM diffs WHERE NOT (insertions = 0 OR 1000 / insertions < 50)",
       "author\nada\nada\n"},
      {"SELECT sum(CASE WHEN insertions > 0 THEN 300 / insertions ELSE 0 END) AS s FROM diffs",
       "s\n63\n"},
      {"SELECT author FROM diffs WHERE insertions IS NOT NULL AND insertions > 0 AND 1000.0 / insertions > 5",
       "author\nada\nbob\nada\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(table(c.query), c.expected) << c.query;
}

// Null-safe comparisons in HAVING, a join's ON and WHERE.
TEST_F(SqlAnswersTest, NullSafeComparisonInClauses) {
  // In the join, cy's Null day matches itself under IS NOT DISTINCT FROM but fails deletions <
  // deletions, so only bob's 5 < 40 pair remains. In the third case only ada's first row, 10
  // against 2 * 5 + 0 = 10, is left out.
  const Case cases[] = {
      {"SELECT author, count() AS n FROM diffs GROUP BY author HAVING max(ratio) IS DISTINCT FROM 2 ORDER BY author",
       "author|n\nada|3\ncy|1\n"},
      {"SELECT a.author, b.author AS other FROM diffs a JOIN diffs b ON a.day IS NOT DISTINCT FROM b.day AND a.deletions < b.deletions ORDER BY a.author, other",
       "author|other\nbob|bob\n"},
      {"SELECT author FROM diffs WHERE insertions IS DISTINCT FROM deletions * 5 + 0 ORDER BY author",
       "author\nada\nada\nbob\nbob\ncy\n"},
      {"SELECT author, deletions FROM diffs WHERE day - '2024-01-01' IS NOT DISTINCT FROM NULL",
       "author|deletions\ncy|1\n"},
  };
  // Runs all four cases through the same rendering as the other tests in this fixture.
  for (const auto& c : cases) EXPECT_EQ(table(c.query), c.expected) << c.query;
}

}  // namespace
}  // namespace lorvo::engine::testing

#endif  // LORVO_ENGINE_TESTS_WITH_STD
