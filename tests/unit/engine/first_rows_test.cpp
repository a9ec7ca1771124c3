// A query cut only by OFFSET and LIMIT asks the provider for just the rows it shows;
// every other query needs them all, and gets the same result either way.
#include <gtest/gtest.h>

#include <optional>

#include "engine_test_support.h"

namespace lorvo::engine::testing {
namespace {

using FirstRowsTest = EngineTest;

TEST_F(FirstRowsTest, OnlyOffsetAndLimitAskForTheFirstRows) {
  struct Case {
    std::string query;
    std::optional<std::size_t> asked;  // none: every row is fetched
  };
  const std::vector<Case> cases = {
      {"SELECT * FROM people LIMIT 2", 2},
      {"SELECT name, age FROM people LIMIT 2 OFFSET 1", 3},
      {"SELECT name FROM people OFFSET 4 LIMIT 3", 7},
      {"SELECT name AS who FROM people LIMIT 0", 0},
      {"SELECT * FROM people LIMIT 100", 100},
      // Anything that looks at every row, or computes something per row, needs them all.
      {"SELECT * FROM people", std::nullopt},
      {"SELECT * FROM people OFFSET 1", std::nullopt},
      {"SELECT name FROM people WHERE age > 26 LIMIT 1", std::nullopt},
      {"SELECT name FROM people ORDER BY name LIMIT 1", std::nullopt},
      {"SELECT DISTINCT name FROM people LIMIT 2", std::nullopt},
      {"SELECT city FROM people GROUP BY city LIMIT 1", std::nullopt},
      {"SELECT tally() AS total FROM people LIMIT 1", std::nullopt},
      {"SELECT name, position() OVER () AS place FROM people LIMIT 1", std::nullopt},
      {"SELECT twice(age) AS doubled FROM people LIMIT 1", std::nullopt},
      {"SELECT name FROM people LIMIT 1 OFFSET 1 + 1", std::nullopt},
      {"SELECT * FROM people JOIN pets LIMIT 1", std::nullopt},
  };
  for (const auto& c : cases) {
    provider.row_budgets.clear();
    const std::string cut = table(c.query);
    if (c.asked) {
      EXPECT_EQ(provider.row_budgets, std::vector<std::size_t>{*c.asked}) << c.query;
    } else {
      EXPECT_TRUE(provider.row_budgets.empty()) << c.query;
    }
    EXPECT_EQ(cut, table_from_all_rows(c.query)) << c.query;
  }
}

}  // namespace
}  // namespace lorvo::engine::testing
