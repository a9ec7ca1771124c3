// Window partitions tell values apart as GROUP BY, DISTINCT and the joins do: the Int 1
// and the Float 1.0 are one value, the Text '1' another, Nulls one value, NaNs one.
#include <limits>
#include <string>

#include "engine_test_support.h"

namespace lorvo::engine::testing {
namespace {

class WindowPartitionIdentityTest : public EngineTest {
 protected:
  WindowPartitionIdentityTest() {
    add_std_aggregations(env);
    add_table("mixed", {"k", "n"}, {{"k", ast::make_any_type}, {"n", ast::make_int_type}});
    const double nan = std::numeric_limits<double>::quiet_NaN();
    auto& rows = provider.tables["mixed"].rows;
    rows.push_back(values(I(1), I(0)));
    rows.push_back(values(T("1"), I(1)));
    rows.push_back(values(F(nan), I(2)));
    rows.push_back(values(N(), I(3)));
    rows.push_back(values(F(1.0), I(4)));
    rows.push_back(values(N(), I(5)));
    rows.push_back(values(F(nan), I(6)));
    rows.push_back(values(I(2), I(7)));
  }
};

TEST_F(WindowPartitionIdentityTest, PartitionsAreTheGroupsOfGroupBy) {
  // Each row's partition size and its lowest n, beside the size of its GROUP BY group.
  const std::string windowed = table(
      "SELECT n, count() OVER (PARTITION BY k) AS size, min(n) OVER (PARTITION BY k) AS lowest FROM mixed ORDER BY n");
  EXPECT_EQ(windowed,
            "n|size|lowest\n"
            "0|2|0\n1|1|1\n2|2|2\n3|2|3\n4|2|0\n5|2|3\n6|2|2\n7|1|7\n");
  const std::string grouped =
      table("SELECT min(n) AS lowest, count() AS size FROM mixed GROUP BY k ORDER BY lowest");
  EXPECT_EQ(grouped, "lowest|size\n0|2\n1|1\n2|2\n3|2\n7|1\n");
}

// Under ORDER BY inside OVER, rows are peers when their values are one value: the Int 1
// and the Float 1.0 are, so the frame up to the current row takes both. Values the
// order cannot compare (the Float 1.0 and the Int 2, a NaN and a number) stay where the
// sort leaves them without becoming peers.
TEST_F(WindowPartitionIdentityTest, OrderedPeersAreOneValue) {
  const struct {
    const char* rows;
    const char* expected;
  } cases[] = {
      {"0, 4, 7", "n|upto\n0|2\n4|2\n7|3\n"},
      {"2, 4, 6", "n|upto\n2|1\n4|2\n6|3\n"},
      // The NaNs are peers, and so are the Nulls.
      {"2, 6, 3, 5", "n|upto\n2|2\n3|4\n5|4\n6|2\n"},
  };
  for (const auto& c : cases) {
    const std::string query =
        std::string("SELECT n, count() OVER (ORDER BY k) AS upto FROM mixed WHERE n IN (") + c.rows + ") ORDER BY n";
    EXPECT_EQ(table(query), c.expected) << query;
  }
}

}  // namespace
}  // namespace lorvo::engine::testing
