// The library's window functions through whole queries: ranks from the ties of the
// window's ORDER BY, the value functions over each row's frame, lag and lead, and a
// window call written directly in QUALIFY.
#ifdef LORVO_ENGINE_TESTS_WITH_STD

#include "engine_test_support.h"
#include "lorvo/std/registry.h"

namespace lorvo::engine::testing {
namespace {

class RankingWindowTest : public EngineTest {
 protected:
  RankingWindowTest() {
    add_std_aggregations(env);
    for (const auto& [name, function] : stdlib::window_function_registry()) env.window_functions[name] = function;
    for (auto& [name, signature] : stdlib::build_window_signatures()) env.window_signatures[name] = std::move(signature);
    using namespace ast;
    // Day 2 twice for ada and bob alike, and a Null day, which ties only with itself and
    // sorts last (first under DESC).
    add_table("games", {"id", "who", "day", "points"},
              {{"id", make_int_type}, {"who", make_text_type}, {"day", make_int_type}, {"points", make_int_type}});
    auto& games = provider.tables["games"].rows;
    games.push_back(values(I(1), T("ada"), I(1), I(10)));
    games.push_back(values(I(2), T("ada"), I(2), I(20)));
    games.push_back(values(I(3), T("ada"), I(2), I(30)));
    games.push_back(values(I(4), T("ada"), I(3), I(40)));
    games.push_back(values(I(5), T("bob"), I(2), I(5)));
    games.push_back(values(I(6), T("bob"), I(2), I(6)));
    games.push_back(values(I(7), T("bob"), N(), I(7)));
  }

  // `SELECT id, <call> OVER (<window>) AS w FROM games ORDER BY id`, as "id:w" pairs.
  std::string by_id(const std::string& call, const std::string& window) {
    auto results = run("SELECT id, " + call + " OVER (" + window + ") AS w FROM games ORDER BY id");
    if (!results) return "error: " + results.error();
    std::string out;
    for (const auto& group : results->back().as<SelectedValuesResult>().table.groups) {
      for (const auto& row : group.rows) {
        const auto cells = row.clone_values();
        if (!out.empty()) out += ' ';
        out += cells.at(0)->literal();
        out += ':';
        out += cells.at(1)->literal();
      }
    }
    return out;
  }
};

TEST_F(RankingWindowTest, RanksFollowTheTiesOfTheWindowOrder) {
  struct Case {
    const char* call;
    const char* window;
    const char* answers;
  };
  const Case cases[] = {
      {"rank()", "PARTITION BY who ORDER BY day", "1:1 2:2 3:2 4:4 5:1 6:1 7:3"},
      {"dense_rank()", "PARTITION BY who ORDER BY day", "1:1 2:2 3:2 4:3 5:1 6:1 7:2"},
      {"rank()", "ORDER BY day DESC", "1:7 2:3 3:3 4:2 5:3 6:3 7:1"},
      {"rank()", "ORDER BY day, points", "1:1 2:4 3:5 4:6 5:2 6:3 7:7"},
      {"percent_rank()", "PARTITION BY who ORDER BY day", "1:0 2:0.3333333333333333 3:0.3333333333333333 4:1 5:0 6:0 7:1"},
      {"cume_dist()", "PARTITION BY who ORDER BY day", "1:0.25 2:0.75 3:0.75 4:1 5:0.6666666666666666 6:0.6666666666666666 7:1"},
      // Without ORDER BY every row ties.
      {"rank()", "PARTITION BY who", "1:1 2:1 3:1 4:1 5:1 6:1 7:1"},
      {"cume_dist()", "", "1:1 2:1 3:1 4:1 5:1 6:1 7:1"},
      {"ntile(2)", "PARTITION BY who ORDER BY id", "1:1 2:1 3:2 4:2 5:1 6:1 7:2"},
      {"ntile(3)", "ORDER BY id", "1:1 2:1 3:1 4:2 5:2 6:3 7:3"},
      // Numbering ignores a frame.
      {"row_number()", "ORDER BY id ROWS CURRENT ROW", "1:1 2:2 3:3 4:4 5:5 6:6 7:7"},
      {"rank()", "ORDER BY day ROWS CURRENT ROW", "1:1 2:2 3:2 4:6 5:2 6:2 7:7"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.call) + " OVER (" + c.window + ")");
    EXPECT_EQ(by_id(c.call, c.window), c.answers);
  }
}

TEST_F(RankingWindowTest, ValueFunctionsReadTheFrameAndOffsetsThePartition) {
  struct Case {
    const char* call;
    const char* window;
    const char* answers;
  };
  const Case cases[] = {
      // The default frame under ORDER BY ends at the row's last peer.
      {"last_value(points)", "PARTITION BY who ORDER BY day", "1:10 2:30 3:30 4:40 5:6 6:6 7:7"},
      {"last_value(points)", "PARTITION BY who ORDER BY id ROWS BETWEEN UNBOUNDED PRECEDING AND UNBOUNDED FOLLOWING",
       "1:40 2:40 3:40 4:40 5:7 6:7 7:7"},
      {"last_value(points)", "PARTITION BY who", "1:40 2:40 3:40 4:40 5:7 6:7 7:7"},
      {"first_value(points)", "PARTITION BY who ORDER BY id ROWS 1 PRECEDING", "1:10 2:10 3:20 4:30 5:5 6:5 7:6"},
      {"nth_value(points, 1)", "PARTITION BY who ORDER BY id", "1:Null 2:20 3:20 4:20 5:Null 6:6 7:6"},
      {"nth_value(points, 1)", "ORDER BY id ROWS BETWEEN CURRENT ROW AND 1 FOLLOWING",
       "1:20 2:30 3:40 4:5 5:6 6:7 7:Null"},
      // lag and lead move through the partition whatever the frame.
      {"lag(points)", "PARTITION BY who ORDER BY id ROWS CURRENT ROW", "1:Null 2:10 3:20 4:30 5:Null 6:5 7:6"},
      {"lead(points, 2, 0)", "PARTITION BY who ORDER BY id", "1:30 2:40 3:0 4:0 5:7 6:0 7:0"},
      {"lag(points, -1)", "ORDER BY id", "1:20 2:30 3:40 4:5 5:6 6:7 7:Null"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.call) + " OVER (" + c.window + ")");
    EXPECT_EQ(by_id(c.call, c.window), c.answers);
  }
}

// A window call written in QUALIFY answers as the same call selected under an alias and
// filtered there; its column is not shown.
// A window of several partition keys ranks within each tuple of them, and EXPLAIN writes
// the keys as the query did.
TEST_F(RankingWindowTest, SeveralPartitionKeysRankWithinEachTuple) {
  EXPECT_EQ(by_id("row_number()", "PARTITION BY who, day ORDER BY id"), "1:1 2:1 3:2 4:1 5:1 6:2 7:1");
  const std::string plan = table("EXPLAIN SELECT id, row_number() OVER (PARTITION BY who, day ORDER BY id) AS w "
                                 "FROM games");
  EXPECT_NE(plan.find("OVER (PARTITION BY who, day ORDER BY id)"), std::string::npos) << plan;
}

TEST_F(RankingWindowTest, QualifyTakesTheCallItself) {
  const std::string latest = "row_number() OVER (PARTITION BY who ORDER BY day DESC, id)";
  const std::string direct = table("SELECT id, who FROM games QUALIFY " + latest + " = 1 ORDER BY id");
  EXPECT_EQ(direct, "id|who\n4|ada\n7|bob\n");
  EXPECT_EQ(table("SELECT id, who, " + latest + " AS r FROM games QUALIFY r = 1 ORDER BY id"),
            "id|who|r\n4|ada|1\n7|bob|1\n");
  EXPECT_EQ(table("SELECT id FROM games QUALIFY rank() OVER (PARTITION BY who ORDER BY points DESC) <= 2 "
                  "AND count() OVER (PARTITION BY who) > 3 ORDER BY id"),
            "id\n3\n4\n");
  // Next to a selected window value, and with GROUP BY: the window runs over the groups.
  EXPECT_EQ(table("SELECT who, sum(points) AS total FROM games GROUP BY who "
                  "QUALIFY rank() OVER (ORDER BY sum(points) DESC) = 1"),
            "who|total\nada|100\n");
}

TEST_F(RankingWindowTest, PercentilesPerGroupAndOverAWindow) {
  EXPECT_EQ(table("SELECT who, percentile_cont(points, 0.5) AS c, percentile_disc(points, 0.5) AS d, "
                  "median(points) AS m FROM games GROUP BY who ORDER BY who"),
            "who|c|d|m\nada|25|20|25\nbob|6|6|6\n");
  EXPECT_EQ(by_id("percentile_disc(points, 1)", "PARTITION BY who ORDER BY id"),
            "1:10 2:20 3:30 4:40 5:5 6:6 7:7");
}

}  // namespace
}  // namespace lorvo::engine::testing

#endif  // LORVO_ENGINE_TESTS_WITH_STD
