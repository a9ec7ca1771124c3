// Whole queries calling the standard library's aggregation and window functions.
// test_engine links the engine alone; these tests are compiled when the test
// program also links lorvo_std and defines LORVO_ENGINE_TESTS_WITH_STD.
#ifdef LORVO_ENGINE_TESTS_WITH_STD

#include "engine_test_support.h"
#include "lorvo/std/registry.h"

namespace lorvo::engine::testing {
namespace {

// Fixture that adds the standard aggregations, window functions and window signatures to the
// environment before each test, so every query below can call them by name.
class StdFunctionsTest : public EngineTest {
 protected:
  StdFunctionsTest() {
    add_std_aggregations(env);
    // Each registry entry is copied under its own name, replacing any window function the base
    // fixture already put there.
    for (const auto& [name, function] : stdlib::window_function_registry()) env.window_functions[name] = function;
    // The signatures are built fresh for this call, so each one is moved out rather than copied.
    for (auto& [name, signature] : stdlib::build_window_signatures()) env.window_signatures[name] = std::move(signature);
  }
};

// people.score is 10, Null, 7, 10, 3.
TEST_F(StdFunctionsTest, AggregationsOverTheWholeTable) {
  // With scores 10, Null, 7, 10, 3, the Null is left out of both sum and avg's divisor: 30 / 4
  // gives 7.5, while count() still counts all 5 rows.
  EXPECT_EQ(table("SELECT max(score) AS mx, min(score) AS mn, sum(score) AS s, avg(score) AS a, count() AS c, "
                  "count(score) AS cs FROM people"),
            "mx|mn|s|a|c|cs\n10|3|30|7.5|5|4\n");
  // With no separator, group_concat joins names with nothing between them. Bitwise: 10 & 7 & 10 &
  // 3 gives 2, the OR gives 15, and 10 ^ 7 ^ 10 ^ 3 gives 4.
  EXPECT_EQ(table("SELECT min(name) AS mn, group_concat(name) AS g, bit_and(score) AS ba, bit_or(score) AS bo, "
                  "bit_xor(score) AS bx FROM people"),
            "mn|g|ba|bo|bx\nann|annbobcidanndan|2|15|4\n");
  // array_agg keeps Null as an element, unlike the other aggregations.
  EXPECT_EQ(table("SELECT bool_and(ok) AS ba, bool_or(ok) AS bo, array_agg(n) AS arr FROM nums"),
            "ba|bo|arr\nfalse|true|[3, Null, 1, 2]\n");
}

TEST_F(StdFunctionsTest, AggregationsOverNoRows) {
  // Over no rows, both counts answer 0 while every value aggregation answers Null.
  EXPECT_EQ(table("SELECT count() AS c, count(score) AS cs, sum(score) AS s, avg(score) AS a, max(score) AS mx, "
                  "min(name) AS mn, group_concat(name) AS g FROM people WHERE name = 'zed'"),
            "c|cs|s|a|mx|mn|g\n0|0|Null|Null|Null|Null|Null\n");
  // array_agg over no rows answers an empty array, not Null.
  EXPECT_EQ(table("SELECT bool_and(ok) AS ba, bool_or(ok) AS bo, bit_and(n) AS band, bit_or(n) AS bor, "
                  "bit_xor(n) AS bx, array_agg(n) AS arr FROM nums WHERE label = 'zzz'"),
            "ba|bo|band|bor|bx|arr\nNull|Null|Null|Null|Null|[]\n");
}

TEST_F(StdFunctionsTest, AggregationsPerGroup) {
  // The separator follows every value, the last included. Rome's only score is Null, so its sum is
  // Null; Paris sums 10 + 7 + 10 to 27.
  EXPECT_EQ(table("SELECT city, count() AS c, sum(score) AS s, group_concat(name, ':') AS g FROM people "
                  "GROUP BY city ORDER BY c DESC"),
            "city|c|s|g\nparis|3|27|ann:cid:ann:\nrome|1|Null|bob:\nNull|1|3|dan:\n");
}

// count(x) counts the values that are not Null, in a group and in a window alike;
// count() and count(*) count rows.
TEST_F(StdFunctionsTest, CountOfAValueLeavesOutNull) {
  EXPECT_EQ(table("SELECT count(CASE WHEN name = 'ann' THEN 1 ELSE NULL END) AS anns, count(age) AS aged, "
                  "count(*) AS all_rows FROM people"),
            "anns|aged|all_rows\n2|4|5\n");
  EXPECT_EQ(table("SELECT city, count(score) AS scored, count() AS c FROM people GROUP BY city ORDER BY c DESC"),
            "city|scored|c\nparis|3|3\nrome|0|1\nNull|1|1\n");
  // As a window, each row gets its partition's count, matching the grouped counts above.
  EXPECT_EQ(table("SELECT name, count(score) OVER (PARTITION BY city) AS scored, count() OVER (PARTITION BY city) "
                  "AS c FROM people ORDER BY name"),
            "name|scored|c\nann|3|3\nann|3|3\nbob|0|1\ncid|3|3\ndan|1|1\n");
}

TEST_F(StdFunctionsTest, WindowFunctionsOverPartitions) {
  // row_number restarts in each ok partition, while first_value, with no partition, sees the whole
  // table ordered by label.
  EXPECT_EQ(table("SELECT label, row_number() OVER (PARTITION BY ok ORDER BY label) AS r, "
                  "first_value(label) OVER (ORDER BY label) AS f FROM nums ORDER BY label"),
            "label|r|f\na|1|a\nb|1|a\nc|2|a\nn|1|a\n");
  // The value functions read each row's frame: under ORDER BY, up to the row's last peer.
  EXPECT_EQ(table("SELECT label, last_value(label) OVER (ORDER BY label) AS l, "
                  "nth_value(label, 1) OVER (ORDER BY label) AS second FROM nums"),
            "label|l|second\na|a|Null\nb|b|b\nc|c|b\nn|n|b\n");
  // With frames spanning the whole partition, every row sees n as last and b at index 1, including
  // row a.
  EXPECT_EQ(table("SELECT label, last_value(label) OVER (ORDER BY label ROWS BETWEEN UNBOUNDED PRECEDING AND "
                  "UNBOUNDED FOLLOWING) AS l, nth_value(label, 1) OVER (ORDER BY label RANGE BETWEEN UNBOUNDED "
                  "PRECEDING AND UNBOUNDED FOLLOWING) AS second FROM nums"),
            "label|l|second\na|n|b\nb|n|b\nc|n|b\nn|n|b\n");
  // QUALIFY filters after the window values are computed, keeping only the partition of two rows
  // in that partition's order.
  EXPECT_EQ(table("SELECT label, count() OVER (PARTITION BY ok) AS c FROM nums QUALIFY c > 1"),
            "label|c\nc|2\nb|2\n");
}

}  // namespace
}  // namespace lorvo::engine::testing

#endif  // LORVO_ENGINE_TESTS_WITH_STD
