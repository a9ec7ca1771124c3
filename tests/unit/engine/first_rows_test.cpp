// A query cut only by OFFSET and LIMIT asks the provider for just the rows it shows;
// every other query needs them all, and gets the same result either way.
#include <gtest/gtest.h>

#include <optional>

#include "engine_test_support.h"

namespace lorvo::engine::testing {
namespace {

class FirstRowsTest : public EngineTest {
 protected:
  // The table of `text` run with a provider that always hands out every row.
  std::string table_from_all_rows(std::string_view text) {
    struct AllRows final : DataProvider {
      explicit AllRows(MemoryProvider& inner) : inner(inner) {}
      Result<std::vector<core::Row>> provide(const std::string& name, const std::vector<std::string>& columns) override {
        return inner.provide(name, columns);
      }
      Result<std::vector<core::Row>> provide_first(const std::string& name, const std::vector<std::string>& columns,
                                                   std::size_t) override {
        return inner.provide(name, columns);
      }
      MemoryProvider& inner;
    } all_rows(provider);
    auto tokens = parser::tokenize(text);
    auto queries = parser::parse_queries(*tokens, env);
    if (!queries) return "parse error";
    auto results = evaluate_queries(env, all_rows, std::move(*queries));
    if (!results) return "error: " + results.error();
    return render(results->back().as<SelectedValuesResult>().table);
  }
};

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
    provider.first_counts.clear();
    const std::string cut = table(c.query);
    if (c.asked) {
      EXPECT_EQ(provider.first_counts, std::vector<std::size_t>{*c.asked}) << c.query;
    } else {
      EXPECT_TRUE(provider.first_counts.empty()) << c.query;
    }
    EXPECT_EQ(cut, table_from_all_rows(c.query)) << c.query;
  }
}

}  // namespace
}  // namespace lorvo::engine::testing
