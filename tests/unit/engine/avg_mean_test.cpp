// avg is the mean of the values that are not Null, a Float, through every path a query
// takes to it: the whole table, GROUP BY, and OVER with or without partitions.
// Compiled when the test program links the standard library.
#ifdef LORVO_ENGINE_TESTS_WITH_STD

#include "engine_test_support.h"
#include "lorvo/std/registry.h"

namespace lorvo::engine::testing {
namespace {

class AvgMeanTest : public EngineTest {
 protected:
  AvgMeanTest() {
    add_std_aggregations(env);

    using namespace ast;
    // a: a mean with a fraction; b: a Null that must not count; c: nothing but Null;
    // d: six threes and two Nulls, which a divisor counting Null would make 2.
    add_table("marks", {"k", "v", "pos"}, {{"k", make_text_type}, {"v", make_int_type}, {"pos", make_int_type}});
    auto& marks = provider.tables["marks"].rows;
    marks.push_back(values(T("a"), I(1), I(1)));
    marks.push_back(values(T("a"), I(2), I(2)));
    marks.push_back(values(T("b"), I(3), I(1)));
    marks.push_back(values(T("b"), I(3), I(2)));
    marks.push_back(values(T("b"), N(), I(3)));
    marks.push_back(values(T("c"), N(), I(1)));
    marks.push_back(values(T("c"), N(), I(2)));
    for (int pos = 1; pos <= 8; ++pos) marks.push_back(values(T("d"), pos <= 6 ? I(3) : N(), I(pos)));
  }

  // Whether the text passes the type checks.
  bool parses(std::string_view text) {
    auto tokens = parser::tokenize(text);
    return tokens && parser::parse_queries(*tokens, env).has_value();
  }
};

TEST_F(AvgMeanTest, WholeTable) {
  // 27 over the 10 values that are not Null.
  EXPECT_EQ(table("SELECT avg(v) AS a FROM marks"), "a\n2.7\n");
  EXPECT_EQ(table("SELECT avg(CASE WHEN k = 'd' THEN v ELSE NULL END) AS a FROM marks"), "a\n3\n");
  EXPECT_EQ(table("SELECT avg(CASE WHEN pos = 1 THEN 1 WHEN pos = 2 THEN 2 ELSE NULL END) AS a FROM marks"),
            "a\n1.5\n");
  EXPECT_EQ(table("SELECT avg(v) AS a FROM marks WHERE k = 'c'"), "a\nNull\n");
  EXPECT_EQ(table("SELECT avg(v) AS a FROM marks WHERE k = 'none'"), "a\nNull\n");
}

TEST_F(AvgMeanTest, PerGroup) {
  EXPECT_EQ(table("SELECT k, avg(v) AS a, count() AS c FROM marks GROUP BY k ORDER BY k"),
            "k|a|c\na|1.5|2\nb|3|3\nc|Null|2\nd|3|8\n");
}

TEST_F(AvgMeanTest, OverWindows) {
  EXPECT_EQ(table("SELECT k, avg(v) OVER (PARTITION BY k) AS a FROM marks QUALIFY pos = 1 ORDER BY k"),
            "k|a\na|1.5\nb|3\nc|Null\nd|3\n");
  // Under an ORDER BY the frame runs from the partition's start to the row: the Null of
  // pos 3 comes first and is alone.
  EXPECT_EQ(table("SELECT k, pos, avg(v) OVER (PARTITION BY k ORDER BY pos DESC) AS a FROM marks "
                  "WHERE k = 'b' ORDER BY pos"),
            "k|pos|a\nb|1|3\nb|2|3\nb|3|Null\n");
  // The whole table is one partition; QUALIFY picks rows after the mean is taken.
  EXPECT_EQ(table("SELECT k, pos, avg(v) OVER () AS a FROM marks QUALIFY k = 'a' ORDER BY pos"),
            "k|pos|a\na|1|2.7\na|2|2.7\n");
}

TEST_F(AvgMeanTest, TypeCheckSaysFloat) {
  // A shift takes integers only, so it is refused for a Float where it was taken for an Int.
  EXPECT_TRUE(parses("SELECT sum(v) << 1 AS s FROM marks"));
  EXPECT_FALSE(parses("SELECT avg(v) << 1 AS s FROM marks"));
  EXPECT_FALSE(parses("SELECT avg(v) OVER () << 1 AS s FROM marks"));
}

}  // namespace
}  // namespace lorvo::engine::testing

#endif  // LORVO_ENGINE_TESTS_WITH_STD
