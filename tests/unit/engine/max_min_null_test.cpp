// max and min pass over Null in whatever row it stands, through every path a query
// takes to them: the whole table, GROUP BY, and OVER with or without partitions and
// orderings. Compiled when the test program links the standard library.
#ifdef LORVO_ENGINE_TESTS_WITH_STD

#include "engine_test_support.h"
#include "lorvo/std/registry.h"

namespace lorvo::engine::testing {
namespace {

class MaxMinNullTest : public EngineTest {
 protected:
  MaxMinNullTest() {
    add_std_aggregations(env);

    using namespace ast;
    // Per key the Null stands first (a), in the middle (b), last (c), or alone (d);
    // the table itself opens with a Null.
    add_table("marks", {"k", "v", "pos"}, {{"k", make_text_type}, {"v", make_int_type}, {"pos", make_int_type}});
    auto& marks = provider.tables["marks"].rows;
    marks.push_back(values(T("a"), N(), I(1)));
    marks.push_back(values(T("a"), I(5), I(2)));
    marks.push_back(values(T("a"), I(2), I(3)));
    marks.push_back(values(T("b"), I(4), I(1)));
    marks.push_back(values(T("b"), N(), I(2)));
    marks.push_back(values(T("b"), I(9), I(3)));
    marks.push_back(values(T("c"), I(1), I(1)));
    marks.push_back(values(T("c"), I(6), I(2)));
    marks.push_back(values(T("c"), N(), I(3)));
    marks.push_back(values(T("d"), N(), I(1)));
    marks.push_back(values(T("d"), N(), I(2)));
  }
};

TEST_F(MaxMinNullTest, WholeTable) {
  EXPECT_EQ(table("SELECT max(v) AS mx, min(v) AS mn FROM marks"), "mx|mn\n9|1\n");
  // The CASE is Null in the rows it does not choose, the first row among them.
  EXPECT_EQ(table("SELECT max(CASE WHEN pos > 1 THEN pos * 10 ELSE NULL END) AS mx, "
                  "min(CASE WHEN pos > 1 THEN pos * 10 ELSE NULL END) AS mn FROM marks"),
            "mx|mn\n30|20\n");
  EXPECT_EQ(table("SELECT max(v) AS mx, min(v) AS mn FROM marks WHERE k = 'd'"), "mx|mn\nNull|Null\n");
}

TEST_F(MaxMinNullTest, PerGroup) {
  EXPECT_EQ(table("SELECT k, max(v) AS mx, min(v) AS mn FROM marks GROUP BY k ORDER BY k"),
            "k|mx|mn\na|5|2\nb|9|4\nc|6|1\nd|Null|Null\n");
}

TEST_F(MaxMinNullTest, OverWindows) {
  EXPECT_EQ(table("SELECT k, pos, max(v) OVER (PARTITION BY k) AS mx, min(v) OVER (PARTITION BY k) AS mn "
                  "FROM marks QUALIFY pos = 1 ORDER BY k"),
            "k|pos|mx|mn\na|1|5|2\nb|1|9|4\nc|1|6|1\nd|1|Null|Null\n");
  // Ordered the other way round, the Null of c comes first and that of a last.
  EXPECT_EQ(table("SELECT k, pos, max(v) OVER (PARTITION BY k ORDER BY pos DESC) AS mx, "
                  "min(v) OVER (PARTITION BY k ORDER BY pos DESC) AS mn FROM marks QUALIFY pos = 1 ORDER BY k"),
            "k|pos|mx|mn\na|1|5|2\nb|1|9|4\nc|1|6|1\nd|1|Null|Null\n");
  // A running maximum: the two rows of pos 1 are peers, and both are Null.
  EXPECT_EQ(table("SELECT k, pos, max(v) OVER (ORDER BY pos) AS mx, min(v) OVER () AS mn "
                  "FROM marks WHERE k = 'a' OR k = 'd' ORDER BY k, pos"),
            "k|pos|mx|mn\na|1|Null|2\na|2|5|2\na|3|5|2\nd|1|Null|2\nd|2|5|2\n");
}

}  // namespace
}  // namespace lorvo::engine::testing

#endif  // LORVO_ENGINE_TESTS_WITH_STD
