// Window frames: which rows each row's aggregation covers, under the default frames and
// the ROWS and RANGE frames written out, through the running forms of the library's
// aggregations and through the fresh computation of those without one.
#include "engine_test_support.h"

namespace lorvo::engine::testing {
namespace {

class WindowFrameTest : public EngineTest {
 protected:
  WindowFrameTest() {
    using namespace ast;
    // Two rows share day 2, so under the default RANGE frame they are peers.
    add_table("steps", {"day", "who", "amount"},
              {{"day", make_int_type}, {"who", make_text_type}, {"amount", make_int_type}});
    auto& steps = provider.tables["steps"].rows;
    steps.push_back(values(I(1), T("ada"), I(10)));
    steps.push_back(values(I(2), T("bob"), I(20)));
    steps.push_back(values(I(2), T("ada"), I(5)));
    steps.push_back(values(I(3), T("ada"), N()));
    steps.push_back(values(I(4), T("bob"), I(7)));
    steps.push_back(values(I(5), T("ada"), I(1)));
  }

  // The window column of `SELECT day, <call> OVER (<window>) AS w FROM steps`, one value
  // per row in the order the window left them, joined by spaces.
  std::string column(const std::string& call, const std::string& window) {
    auto results = run("SELECT day, " + call + " OVER (" + window + ") AS w FROM steps");
    if (!results) return "error: " + results.error();
    std::string out;
    for (const auto& group : results->back().as<SelectedValuesResult>().table.groups) {
      for (const auto& row : group.rows) {
        if (!out.empty()) out += " ";
        out += row.clone_values().at(1)->literal();
      }
    }
    return out;
  }
};

// `trace` has no running form, so every frame here is handed to it afresh: what it
// shows is the frame itself.
TEST_F(WindowFrameTest, FramesSelectTheRows) {
  struct Case {
    const char* window;
    const char* frames;
  };
  const Case cases[] = {
      // No ORDER BY: the whole partition, in the partition's order.
      {"", "10|20|5|Null|7|1 10|20|5|Null|7|1 10|20|5|Null|7|1 10|20|5|Null|7|1 10|20|5|Null|7|1 10|20|5|Null|7|1"},
      // ORDER BY: from the start to the row and its peers; the two rows of day 2 see each other.
      {"ORDER BY day", "10 10|20|5 10|20|5 10|20|5|Null 10|20|5|Null|7 10|20|5|Null|7|1"},
      {"ORDER BY day RANGE UNBOUNDED PRECEDING", "10 10|20|5 10|20|5 10|20|5|Null 10|20|5|Null|7 10|20|5|Null|7|1"},
      {"ORDER BY day ROWS UNBOUNDED PRECEDING", "10 10|20 10|20|5 10|20|5|Null 10|20|5|Null|7 10|20|5|Null|7|1"},
      {"ORDER BY day ROWS 1 PRECEDING", "10 10|20 20|5 5|Null Null|7 7|1"},
      {"ORDER BY day ROWS 0 PRECEDING", "10 20 5 Null 7 1"},
      {"ORDER BY day ROWS BETWEEN 1 PRECEDING AND 1 FOLLOWING", "10|20 10|20|5 20|5|Null 5|Null|7 Null|7|1 7|1"},
      {"ORDER BY day ROWS BETWEEN CURRENT ROW AND 10 FOLLOWING",
       "10|20|5|Null|7|1 20|5|Null|7|1 5|Null|7|1 Null|7|1 7|1 1"},
      {"ORDER BY day ROWS BETWEEN 2 PRECEDING AND UNBOUNDED FOLLOWING",
       "10|20|5|Null|7|1 10|20|5|Null|7|1 10|20|5|Null|7|1 20|5|Null|7|1 5|Null|7|1 Null|7|1"},
      {"ORDER BY day RANGE BETWEEN CURRENT ROW AND UNBOUNDED FOLLOWING",
       "10|20|5|Null|7|1 20|5|Null|7|1 20|5|Null|7|1 Null|7|1 7|1 1"},
      {"ORDER BY day RANGE CURRENT ROW", "10 20|5 20|5 Null 7 1"},
      // ROWS without ORDER BY counts in the partition's order; RANGE makes every row a peer.
      {"ROWS 1 PRECEDING", "10 10|20 20|5 5|Null Null|7 7|1"},
      {"RANGE CURRENT ROW",
       "10|20|5|Null|7|1 10|20|5|Null|7|1 10|20|5|Null|7|1 10|20|5|Null|7|1 10|20|5|Null|7|1 10|20|5|Null|7|1"},
      // Frames stay inside their partition.
      {"PARTITION BY who ORDER BY day ROWS 1 PRECEDING", "10 10|5 5|Null Null|1 20 20|7"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.window);
    EXPECT_EQ(column("trace(amount)", c.window), c.frames);
  }
}

TEST_F(WindowFrameTest, NamedWindowsCarryTheirFrame) {
  EXPECT_EQ(table("SELECT day, trace(amount) OVER w AS t, tally() OVER w AS c FROM steps "
                  "WINDOW w AS (ORDER BY day DESC ROWS 1 PRECEDING)"),
            "day|t|c\n5|1|1\n4|1|7|2\n3|7|Null|2\n2|Null|20|2\n2|20|5|2\n1|5|10|2\n");
}

// A window function is handed the whole partition whatever the frame, with each row's
// frame beside it: these fixtures read only the rows.
TEST_F(WindowFrameTest, WindowFunctionsGetTheWholePartition) {
  EXPECT_EQ(column("position()", "ORDER BY day ROWS 1 PRECEDING"), "1 2 3 4 5 6");
  EXPECT_EQ(column("frame_trace(amount)", "ORDER BY day ROWS CURRENT ROW"),
            "10>20>5>Null>7>1 10>20>5>Null>7>1 10>20>5>Null>7>1 10>20>5>Null>7>1 10>20>5>Null>7>1 10>20>5>Null>7>1");
}

// Every row of a frame is evaluated once; an error in a frame's argument ends the query.
TEST_F(WindowFrameTest, ArgumentErrorsEndTheQuery) {
  EXPECT_EQ(error("SELECT trace(amount / 0) OVER (ORDER BY day ROWS 1 PRECEDING) FROM steps"),
            "Can't perform `/` operator with 0 value");
}

#ifdef LORVO_ENGINE_TESTS_WITH_STD

class LibraryFrameTest : public WindowFrameTest {
 protected:
  LibraryFrameTest() {
    add_std_aggregations(env);
    using namespace ast;
    // Enough rows for frames to slide: runs of equal days, Nulls, negative numbers and
    // values near the ends of the Int range, so that totals wrap around.
    add_table("walk", {"step", "v", "flag"}, {{"step", make_int_type}, {"v", make_int_type}, {"flag", make_boolean_type}});
    auto& walk = provider.tables["walk"].rows;
    std::uint64_t seed = 12345;
    for (int i = 0; i < 60; ++i) {
      seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
      const auto bits = static_cast<std::int64_t>(seed >> 11);
      core::ValuePtr v = i % 7 == 3 ? N() : i % 11 == 5 ? I(INT64_MAX - i) : I(bits % 2001 - 1000);
      core::ValuePtr flag = i % 5 == 2 ? N() : B((bits >> 3) % 3 != 0);
      walk.push_back(values(I(i / 3), std::move(v), std::move(flag)));
    }
  }

  std::string walk_table(const std::string& call, const std::string& window) {
    return table("SELECT step, v, flag, " + call + " OVER (" + window + ") AS w FROM walk");
  }
};

// The hand-computed answers on the small table, through the running forms.
TEST_F(LibraryFrameTest, RunningAndSlidingAnswers) {
  struct Case {
    const char* call;
    const char* window;
    const char* answers;
  };
  const Case cases[] = {
      {"sum(amount)", "ORDER BY day", "10 35 35 35 42 43"},
      {"sum(amount)", "ORDER BY day ROWS UNBOUNDED PRECEDING", "10 30 35 35 42 43"},
      {"sum(amount)", "ORDER BY day ROWS 1 PRECEDING", "10 30 25 5 7 8"},
      {"sum(amount)", "ORDER BY day ROWS BETWEEN 1 PRECEDING AND 1 FOLLOWING", "30 35 25 12 8 8"},
      {"sum(amount)", "ORDER BY day ROWS BETWEEN CURRENT ROW AND UNBOUNDED FOLLOWING", "43 33 13 8 8 1"},
      {"sum(amount)", "ORDER BY day RANGE BETWEEN CURRENT ROW AND UNBOUNDED FOLLOWING", "43 33 33 8 8 1"},
      // A frame of one Null: sum has nothing to add, and answers Null as over nothing.
      {"sum(amount)", "ORDER BY day ROWS CURRENT ROW", "10 20 5 Null 7 1"},
      {"sum(amount)", "PARTITION BY who ORDER BY day", "10 15 15 16 20 27"},
      {"count()", "ORDER BY day ROWS 2 PRECEDING", "1 2 3 3 3 3"},
      {"count()", "ORDER BY day", "1 3 3 4 5 6"},
      {"avg(amount)", "ORDER BY day ROWS 1 PRECEDING", "10 15 12.5 5 7 4"},
      {"max(amount)", "ORDER BY day", "10 20 20 20 20 20"},
      {"max(amount)", "ORDER BY day ROWS 1 PRECEDING", "10 20 20 5 7 7"},
      {"min(amount)", "ORDER BY day ROWS BETWEEN CURRENT ROW AND 1 FOLLOWING", "10 5 5 7 1 1"},
      // The Null row adds nothing, and a frame of it alone is Null.
      {"group_concat(amount, ',')", "ORDER BY day ROWS 1 PRECEDING", "10, 10,20, 20,5, 5, 7, 7,1,"},
      {"group_concat(amount, ',')", "ORDER BY day ROWS CURRENT ROW", "10, 20, 5, Null 7, 1,"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.call) + " OVER (" + c.window + ")");
    EXPECT_EQ(column(c.call, c.window), c.answers);
  }
}

// Every aggregation over every kind of frame answers what it answers when each frame is
// handed to it whole: the running forms change the cost, never the answer.
TEST_F(LibraryFrameTest, RunningFormsAnswerAsTheAggregation) {
  const char* calls[] = {"sum(v)",      "count()",     "count(v)",   "avg(v)",       "max(v)",
                         "min(v)",      "bool_and(flag)", "bool_or(flag)", "bit_and(v)", "bit_or(v)",
                         "bit_xor(v)",  "array_agg(v)"};
  const char* windows[] = {
      "ORDER BY step",
      "ORDER BY step DESC",
      "ORDER BY step ROWS UNBOUNDED PRECEDING",
      "ORDER BY step ROWS 2 PRECEDING",
      "ORDER BY step ROWS 6 PRECEDING",
      "ORDER BY step ROWS BETWEEN 3 PRECEDING AND 2 FOLLOWING",
      "ORDER BY step ROWS BETWEEN CURRENT ROW AND UNBOUNDED FOLLOWING",
      "ORDER BY step RANGE BETWEEN CURRENT ROW AND UNBOUNDED FOLLOWING",
      "ORDER BY step RANGE CURRENT ROW",
      "PARTITION BY step % 4 ORDER BY v ROWS 1 PRECEDING",
  };
  for (const char* call : calls) {
    for (const char* window : windows) {
      SCOPED_TRACE(std::string(call) + " OVER (" + window + ")");
      const std::string running = walk_table(call, window);
      const auto saved = env.frame_accumulators;
      env.frame_accumulators.clear();
      const std::string afresh = walk_table(call, window);
      env.frame_accumulators = saved;
      EXPECT_EQ(running, afresh);
      EXPECT_EQ(running.find("error"), std::string::npos) << running;
    }
  }
}

// A window value inside arithmetic with aggregations: the share of a total.
TEST_F(LibraryFrameTest, ArithmeticOverAggregationsAndWindowValues) {
  EXPECT_EQ(table("SELECT city, tally() * 100 / sum(tally()) OVER () AS share FROM people GROUP BY city"),
            "city|share\nparis|60\nrome|20\nNull|20\n");
  EXPECT_EQ(table("SELECT city, CAST(tally() AS Real) * 100.0 / (sum(tally()) OVER ())::Real AS share "
                  "FROM people GROUP BY city"),
            "city|share\nparis|60\nrome|20\nNull|20\n");
  // The window value may also come first, and a running total may be compared with its group.
  EXPECT_EQ(table("SELECT city, sum(tally()) OVER (ORDER BY city) - tally() AS before FROM people GROUP BY city"),
            "city|before\nparis|0\nrome|3\nNull|4\n");
}

// A PARTITION BY and an ORDER BY of a window may compute over aggregations.
TEST_F(LibraryFrameTest, WindowKeysOverAggregations) {
  EXPECT_EQ(table("SELECT name, max(age) AS top, count() OVER (PARTITION BY twice(count())) AS cnt "
                  "FROM people GROUP BY name"),
            "name|top|cnt\nann|30|1\nbob|25|3\ncid|Null|3\ndan|41|3\n");
  EXPECT_EQ(table("SELECT name, sum(tally()) OVER (ORDER BY twice(min(age)) DESC) AS s FROM people GROUP BY name"),
            "name|s\ncid|1\ndan|2\nann|4\nbob|5\n");
}

// An aggregation with OVER orders the rows, as a window function does.
TEST_F(LibraryFrameTest, AggregationOverInOrderBy) {
  EXPECT_EQ(table("SELECT day, amount FROM steps ORDER BY sum(amount) OVER (PARTITION BY who) DESC, day"),
            "day|amount\n2|20\n4|7\n1|10\n2|5\n3|Null\n5|1\n");
}

#endif  // LORVO_ENGINE_TESTS_WITH_STD

}  // namespace
}  // namespace lorvo::engine::testing
