/*
 * Checks how aggregations and window functions get their values: without GROUP BY an aggregation
 * answers one row over all input rows, with GROUP BY one row per group, and a window function
 * answers on every row over its partition. Each test renders a query through `table` (titles, then
 * rows with cells joined by `|`) or takes a failing query's message through `error`.
 */
#include "engine_test_support.h"

namespace lorvo::engine::testing {
namespace {

using AggregationWindowTest = EngineTest;

TEST_F(AggregationWindowTest, AggregationWithoutGroupByGivesOneRowOverAllRows) {
  // trace joins each row's arguments with commas and the rows with `|`, in input order.
  EXPECT_EQ(table("SELECT tally() AS c, trace(label, n) AS t FROM nums"), "c|t\n4|c,3|n,Null|a,1|b,2\n");
  // Plain columns beside the aggregation come from the first row.
  EXPECT_EQ(table("SELECT label, tally() AS c FROM nums"), "label|c\nc|4\n");
}

TEST_F(AggregationWindowTest, CallWithoutArgumentsGetsOneEmptyListPerRow) {
  // Four empty argument lists show as three bare separators.
  EXPECT_EQ(table("SELECT trace() AS t FROM nums"), "t\n|||\n");
}

TEST_F(AggregationWindowTest, NoRowsCallsTheFunctionOverNoArgumentLists) {
  EXPECT_EQ(table("SELECT tally() AS c FROM nums WHERE label = 'zz'"), "c\n0\n");
  // With GROUP BY, no rows make no group, so no row is answered.
  EXPECT_EQ(table("SELECT ok, tally() AS c FROM nums WHERE label = 'zz' GROUP BY ok"), "ok|c\n");
}

TEST_F(AggregationWindowTest, ExpressionsOverAggregationsAreComputedAfterThem) {
  EXPECT_EQ(table("SELECT tally() + 10 AS c FROM nums"), "c\n14\n");
  // tally() * 2 is computed per group: the two true rows give 4.
  EXPECT_EQ(table("SELECT ok, tally() * 2 AS c FROM nums GROUP BY ok"), "ok|c\ntrue|4\nNull|2\nfalse|2\n");
}

TEST_F(AggregationWindowTest, ArgumentErrorEndsTheQuery) {
  EXPECT_EQ(error("SELECT trace(n / 0) FROM nums"), "Can't perform `/` operator with 0 value");
  EXPECT_EQ(error("SELECT label, frame_trace(n / 0) OVER (ORDER BY label) FROM nums"),
            "Can't perform `/` operator with 0 value");
}

// Partitions appear in the order their key was first met, each sorted by the window
// order and numbered on its own.
TEST_F(AggregationWindowTest, WindowFunctionPerPartition) {
  // b and c share an ok value, so they form one partition, numbered 1 and 2 after sorting by
  // label.
  EXPECT_EQ(table("SELECT label, position() OVER (PARTITION BY ok ORDER BY label) AS p FROM nums"),
            "label|p\nb|1\nc|2\nn|1\na|1\n");
  // Without a window order, the frame holds the whole partition in input order, joined by `>`.
  EXPECT_EQ(table("SELECT label, frame_trace(label) OVER (PARTITION BY ok) AS f FROM nums"),
            "label|f\nc|c>b\nb|c>b\nn|n\na|a\n");
}

TEST_F(AggregationWindowTest, WindowOrderWithoutPartitionSortsTheWholeTable) {
  EXPECT_EQ(table("SELECT label, position() OVER (ORDER BY label DESC) AS p FROM nums"),
            "label|p\nn|1\nc|2\nb|3\na|4\n");
  // A final ORDER BY runs after the window step.
  EXPECT_EQ(table("SELECT label, position() OVER (ORDER BY label DESC) AS p FROM nums ORDER BY label"),
            "label|p\na|4\nb|3\nc|2\nn|1\n");
}

TEST_F(AggregationWindowTest, AggregationWithOverWithoutOrderWritesOneValueIntoEveryRowOfAPartition) {
  // c and b are one partition of two rows, so both get 2.
  EXPECT_EQ(table("SELECT label, tally() OVER (PARTITION BY ok) AS c FROM nums"),
            "label|c\nc|2\nb|2\nn|1\na|1\n");
  EXPECT_EQ(table("SELECT label, trace(label) OVER () AS t FROM nums"),
            "label|t\nc|c|n|a|b\nn|c|n|a|b\na|c|n|a|b\nb|c|n|a|b\n");
}

TEST_F(AggregationWindowTest, WindowExpressionsAndQualify) {
  EXPECT_EQ(table("SELECT label, position() OVER (ORDER BY label) + 10 AS p FROM nums"),
            "label|p\na|11\nb|12\nc|13\nn|14\n");
  // Sorted descending, c comes before b in their partition, so only c keeps p = 1.
  EXPECT_EQ(table("SELECT label, position() OVER (PARTITION BY ok ORDER BY label DESC) AS p FROM nums "
                  "QUALIFY p = 1"),
            "label|p\nc|1\nn|1\na|1\n");
}

TEST_F(AggregationWindowTest, WindowAfterGroupBySeesOneRowPerGroup) {
  // The window numbers the three group rows; the Null city sorts last.
  EXPECT_EQ(table("SELECT city, tally() AS c, position() OVER (ORDER BY city) AS p FROM people GROUP BY city"),
            "city|c|p\nparis|3|1\nrome|1|2\nNull|1|3\n");
}

TEST_F(AggregationWindowTest, NamedWindow) {
  EXPECT_EQ(table("SELECT label, position() OVER w AS p FROM nums WINDOW w AS (ORDER BY label)"),
            "label|p\na|1\nb|2\nc|3\nn|4\n");
}

}  // namespace
}  // namespace lorvo::engine::testing
