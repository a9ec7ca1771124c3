// An aggregating selection without GROUP BY: its result is one row from the
// aggregation step on, so the later steps count and see that one row, and the
// aggregate values are held once, not once per input row.
#include <new>

#include "engine_test_support.h"

namespace lorvo::engine::testing {
namespace {

using AggregateResultTest = EngineTest;

TEST_F(AggregateResultTest, LaterStepsSeeTheOneResultRow) {
  struct Case {
    const char* query;
    const char* expected;
  };
  const Case cases[] = {
      // OFFSET counts the result's row, whatever the number of input rows.
      {"SELECT tally() AS c FROM nums OFFSET 1", "c\n"},
      {"SELECT tally() AS c FROM nums WHERE label = 'a' OFFSET 1", "c\n"},
      {"SELECT tally() AS c FROM nums OFFSET 0", "c\n4\n"},
      {"SELECT tally() AS c FROM nums LIMIT 5", "c\n4\n"},
      // Window functions number and aggregate over the result's rows.
      {"SELECT tally() AS c, position() OVER () AS r FROM nums QUALIFY r = 2", "c|r\n"},
      {"SELECT tally() AS c, position() OVER () AS r FROM nums QUALIFY r = 1", "c|r\n4|1\n"},
      {"SELECT tally() AS c, tally() OVER () AS w FROM nums", "c|w\n4|1\n"},
      {"SELECT DISTINCT tally() AS c FROM nums ORDER BY c", "c\n4\n"},
      // Plain columns beside the aggregation still come from the first input row.
      {"SELECT label, tally() AS c FROM nums OFFSET 0", "label|c\nc|4\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(table(c.query), c.expected) << c.query;
}

// Without GROUP BY the whole input is one group even when it holds no row: the query
// answers one row, each aggregation called over no argument lists and every other
// column Null. GROUP BY makes no group of no rows.
TEST_F(AggregateResultTest, WithoutGroupByNoRowsStillAnswerOneRow) {
  struct Case {
    const char* query;
    const char* expected;
  };
  const Case cases[] = {
      {"SELECT tally() AS c FROM nothing", "c\n0\n"},
      {"SELECT tally() AS c FROM nums WHERE label = 'zzz'", "c\n0\n"},
      {"SELECT trace(n) AS t FROM nums WHERE label = 'zzz'", "t\n\n"},
      // No row is there to show a column of, or to compute a value over; what reads no
      // row is computed as for any group.
      {"SELECT label, tally() AS c, twice(n) AS d, 1 + 1 AS two FROM nums WHERE label = 'zzz'",
       "label|c|d|two\nNull|0|Null|2\n"},
      {"SELECT tally() + 5 AS c FROM nothing", "c\n5\n"},
      {"SELECT tally() AS c FROM people JOIN nothing", "c\n0\n"},
      {"SELECT tally() AS c, position() OVER () AS r FROM nothing ORDER BY c", "c|r\n0|1\n"},
      {"SELECT tally() AS c, position() OVER () AS r FROM nothing QUALIFY r > 1", "c|r\n"},
      {"SELECT tally() AS c FROM nothing LIMIT 0", "c\n"},
      {"SELECT ok, tally() AS c FROM nums WHERE label = 'zzz' GROUP BY ok", "ok|c\n"},
      {"SELECT tally() AS c FROM nothing GROUP BY void_col", "c\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(table(c.query), c.expected) << c.query;
}

TEST_F(AggregateResultTest, GroupByKeepsOneRowPerGroup) {
  EXPECT_EQ(table("SELECT ok, tally() AS c FROM nums GROUP BY ok OFFSET 1"), "ok|c\nNull|1\nfalse|1\n");
  EXPECT_EQ(table("SELECT ok, tally() AS c, position() OVER () AS r FROM nums GROUP BY ok QUALIFY r = 2"),
            "ok|c|r\nNull|1|2\n");
}

// An aggregation only in ORDER BY does not make the selection aggregate: every row stays.
TEST_F(AggregateResultTest, AggregationOnlyInOrderByKeepsEveryRow) {
  EXPECT_EQ(table("SELECT label FROM nums ORDER BY tally(), label"), "label\na\nb\nc\nn\n");
}

// Counts the rows that still carry the aggregate's value after the aggregation step:
// ORDER BY calls `seen` once per row it sorts.
TEST_F(AggregateResultTest, AggregateValueIsStoredOncePerGroup) {
  constexpr std::size_t kRows = 15000;
  add_table("big", {"word"}, {{"word", ast::make_text_type}});
  auto& rows = provider.tables["big"].rows;
  for (std::size_t i = 0; i < kRows; ++i) rows.push_back(values(T("word" + std::to_string(i % 10))));

  static std::size_t calls;
  static std::size_t bytes;
  calls = 0;
  bytes = 0;
  env.std_functions["seen"] = [](core::ValueList& args) -> core::ValuePtr {
    ++calls;
    if (const auto* text = args.empty() ? nullptr : args[0]->as_if<core::TextValue>()) bytes += text->value.size();
    return B(true);
  };
  env.std_signatures["seen"] = core::Signature(ast::make_type_list(ast::make_any_type()), ast::make_boolean_type());

  const std::string result = table("SELECT trace(word) AS t FROM big ORDER BY seen(t)");
  const std::size_t value_size = kRows * 6 - 1;  // "wordN" and a separator per row
  EXPECT_EQ(result.size(), 2 + value_size + 1);
  EXPECT_EQ(calls, 1u);
  EXPECT_EQ(bytes, value_size);

  calls = bytes = 0;
  EXPECT_EQ(table("SELECT word, trace(word) AS t FROM big GROUP BY word ORDER BY seen(t)").size() > 0, true);
  EXPECT_EQ(calls, 10u);
  EXPECT_EQ(bytes, 10 * (kRows / 10 * 6 - 1));
}

}  // namespace
}  // namespace lorvo::engine::testing
