/*
 * Tests the built-in aggregation and window functions by calling them straight from the maps their
 * registration hooks fill, with no query engine between. Small helpers build per-row argument
 * lists (`args`, `column`) and window partitions with peer groups and frames (`partition`);
 * `aggregate` and `frame` then print an answer as "literal:Type" or as the row answers joined by
 * spaces. The cases cover Nulls, empty input, overflow at the Int limits, ties and out-of-range
 * positions, offsets and fractions. The last test checks the counts of registered aggregation and
 * window signatures, their printed signatures, and how their dynamic return types resolve.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "lorvo/ast/types.h"
#include "lorvo/std/arguments.h"
#include "lorvo/std/registry.h"

namespace lorvo::stdlib {
namespace {

using core::ValueList;
using core::ValuePtr;
using Lists = std::vector<ValueList>;

// Builds one row's argument list from any number of values, moving each in left to right, so
// `args(make_text("a"), make_int(1))` yields the list [a, 1].
template <typename... Vs>
ValueList args(Vs... vs) {
  ValueList list;
  (list.push_back(std::move(vs)), ...);
  return list;
}

// One argument list per row, each holding the row's single argument.
template <typename... Vs>
Lists column(Vs... vs) {
  // Wraps each value in its own one-element list: `column(make_int(1), make_null())` gives two
  // rows, [1] and [Null].
  Lists lists;
  (lists.push_back(args(std::move(vs))), ...);
  return lists;
}

// Looked up through the family hooks, so the tests see what the registries hold.
core::AggregationFunction aggregation(const std::string& name) {
  // A fresh map is filled on each call, so no test shares function state; `at` throws
  // std::out_of_range for a name that was never registered.
  AggregationFunctionMap functions;
  AggregationRegistrar registrar(&functions, nullptr);
  register_aggregation_functions(registrar);
  return functions.at(name);
}

core::WindowFunction window(const std::string& name) {
  WindowFunctionMap functions;
  WindowRegistrar registrar(&functions, nullptr);
  register_window_functions(registrar);
  return functions.at(name);
}

// "text:Type" of the answer.
std::string aggregate(const std::string& name, Lists lists) {
  // One call over every row's argument list yields a single value; for a sum of 1, Null and 2 this
  // returns "3:Int".
  auto result = aggregation(name)(lists);
  return result->literal() + ":" + result->data_type()->literal();
}

using Spans = std::vector<core::RowSpan>;

// A partition whose rows tie where `keys` are equal (the keys in ascending order), every
// row's frame being the whole partition unless `frames` are given.
core::WindowPartition partition(Lists lists, const std::vector<int>& keys = {}, Spans frames = {}) {
  // Without keys every row's peers are the whole partition, so all rows tie.
  const std::size_t n = lists.size();
  Spans peers(n, core::RowSpan{0, n});
  // Widens from row i in both directions while the key stays equal: for keys {1, 1, 2}, rows 0 and
  // 1 get peers {0, 2} and row 2 gets {2, 3}. Any non-empty `keys` must hold at least n entries,
  // since it is indexed by row.
  for (std::size_t i = 0; i < n && !keys.empty(); ++i) {
    std::size_t begin = i;
    while (begin > 0 && keys[begin - 1] == keys[i]) --begin;
    std::size_t end = i + 1;
    while (end < n && keys[end] == keys[i]) ++end;
    peers[i] = {begin, end};
  }
  // Frames given by the caller are used as they stand and must have one span per row.
  if (frames.empty()) frames.assign(n, core::RowSpan{0, n});
  return core::WindowPartition{std::move(lists), std::move(peers), std::move(frames)};
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"  // g++ 12 false positive in prepending to a string
std::string frame(const std::string& name, core::WindowPartition input) {
  // A window function yields one value per row of the partition, in row order; these are joined
  // with single spaces.
  auto results = window(name)(input);
  std::string out;
  for (const auto& value : results) out += (out.empty() ? "" : " ") + value->literal();
  return out;
}
// Treats the rows as one partition with no ordering keys, so every row is a peer of every other
// and each frame is the whole partition.
std::string frame(const std::string& name, Lists lists) { return frame(name, partition(std::move(lists))); }
#pragma GCC diagnostic pop

// These Int limits drive the overflow cases: sums that wrap, averages that must not wrap, and
// positions, offsets and bucket counts far outside any partition.
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

TEST(AggregationFunctions, Answers) {
  // Each case keeps a captureless lambda, converted to a function pointer, so its rows are built
  // only when the loop reaches it.
  struct Case {
    const char* name;
    Lists (*rows)();
    const char* expected;
  };
  const Case cases[] = {
      {"sum", [] { return column(make_int(1), make_null(), make_int(2)); }, "3:Int"},
      {"sum", [] { return column(make_int(kMax), make_int(1)); }, "-9223372036854775808:Int"},
      // Only Nulls: no total, as over no rows.
      {"sum", [] { return column(make_null(), make_null()); }, "Null:Null"},
      // The mean of the values that are not Null, with its fraction.
      {"avg", [] { return column(make_int(1), make_int(2)); }, "1.5:Float"},
      {"avg", [] { return column(make_int(1), make_int(2), make_int(4)); }, "2.3333333333333335:Float"},
      {"avg", [] { return column(make_int(3), make_int(3), make_null()); }, "3:Float"},
      {"avg", [] { return column(make_null(), make_int(1), make_null(), make_int(3)); }, "2:Float"},
      {"avg", [] { return column(make_int(-7), make_int(0)); }, "-3.5:Float"},
      {"avg", [] { return column(make_null(), make_null()); }, "Null:Null"},
      // A value of another kind (an Any argument) is passed over like Null.
      {"avg", [] { return column(make_text("9"), make_int(4)); }, "4:Float"},
      // The total does not wrap around past the Int range.
      {"avg", [] { return column(make_int(kMin), make_int(kMin)); }, "-9223372036854776000:Float"},
      {"avg", [] { return column(make_int(kMax), make_int(kMax), make_int(kMax)); }, "9223372036854776000:Float"},
      {"avg", [] { return column(make_int(kMax), make_int(1)); }, "4611686018427388000:Float"},
      {"avg", [] { return column(make_int(kMax), make_int(kMin)); }, "-0.5:Float"},
      // count(x) counts the values that are not Null; count() passes no argument and
      // counts every row.
      {"count", [] { return column(make_null(), make_null(), make_null()); }, "0:Int"},
      {"count", [] { return column(make_int(1), make_null(), make_text("x"), make_int(0)); }, "3:Int"},
      {"count", [] { return Lists(2); }, "2:Int"},
      {"max", [] { return column(make_int(3), make_int(7), make_int(7), make_int(5)); }, "7:Int"},
      {"max", [] { return column(make_null(), make_int(3)); }, "3:Int"},
      {"max", [] { return column(make_int(3), make_null()); }, "3:Int"},
      {"max", [] { return column(make_null(), make_null()); }, "Null:Null"},
      {"min", [] { return column(make_null(), make_text("b"), make_null(), make_text("a")); }, "a:Text"},
      {"min", [] { return column(make_null()); }, "Null:Null"},
      {"max", [] { return column(make_float(1.5), make_float(std::nan("")), make_float(2.5)); }, "2.5:Float"},
      {"min", [] { return column(make_text("b"), make_text("a"), make_text("c")); }, "a:Text"},
      {"min", [] { return column(make_int(4), make_null(), make_int(-2)); }, "-2:Int"},
      {"bool_and", [] { return column(make_bool(true), make_null()); }, "true:Boolean"},
      {"bool_and", [] { return column(make_bool(true), make_bool(false), make_null()); }, "false:Boolean"},
      {"bool_or", [] { return column(make_bool(false), make_null()); }, "false:Boolean"},
      {"bool_or", [] { return column(make_null(), make_bool(true)); }, "true:Boolean"},
      {"bool_and", [] { return column(make_null(), make_null()); }, "Null:Null"},
      {"bool_or", [] { return column(make_null()); }, "Null:Null"},
      {"bit_and", [] { return column(make_int(6), make_int(3)); }, "2:Int"},
      {"bit_and", [] { return column(make_int(6)); }, "6:Int"},
      {"bit_and", [] { return column(make_int(-1), make_null(), make_int(kMin)); }, "-9223372036854775808:Int"},
      {"bit_or", [] { return column(make_int(1), make_int(4)); }, "5:Int"},
      {"bit_xor", [] { return column(make_int(5), make_int(1)); }, "4:Int"},
      {"bit_and", [] { return column(make_null(), make_null()); }, "Null:Null"},
      {"bit_or", [] { return column(make_null()); }, "Null:Null"},
      {"bit_xor", [] { return column(make_null()); }, "Null:Null"},
      {"group_concat", [] { Lists l; l.push_back(args(make_text("a"), make_int(1))); l.push_back(args(make_text("b"), make_int(2))); return l; }, "a1b2:Text"},
      // A row with a Null argument adds nothing, and nothing but such rows is Null.
      {"group_concat", [] { return column(make_null()); }, "Null:Null"},
      {"group_concat", [] { Lists l; l.push_back(args(make_text("a"), make_text(","))); l.push_back(args(make_null(), make_text(","))); l.push_back(args(make_text("b"), make_text(","))); return l; }, "a,b,:Text"},
      {"group_concat", [] { return Lists(3); }, ":Text"},
      {"array_agg", [] { return column(make_int(1), make_null(), make_int(3)); }, "[1, Null, 3]:Array(Int)"},
      // Over no rows: a count of nothing is 0, an array of nothing is empty, the rest is Null.
      {"count", [] { return Lists(); }, "0:Int"},
      {"array_agg", [] { return Lists(); }, "[]:Array(Null)"},
      {"sum", [] { return Lists(); }, "Null:Null"},
      {"avg", [] { return Lists(); }, "Null:Null"},
      {"max", [] { return Lists(); }, "Null:Null"},
      {"min", [] { return Lists(); }, "Null:Null"},
      {"group_concat", [] { return Lists(); }, "Null:Null"},
      {"bool_and", [] { return Lists(); }, "Null:Null"},
      {"bool_or", [] { return Lists(); }, "Null:Null"},
      {"bit_and", [] { return Lists(); }, "Null:Null"},
      {"bit_or", [] { return Lists(); }, "Null:Null"},
      {"bit_xor", [] { return Lists(); }, "Null:Null"},
  };
  // Streaming the name into the failure tells which function failed, since several cases share one
  // expected text.
  for (const auto& c : cases) EXPECT_EQ(aggregate(c.name, c.rows()), c.expected) << c.name;
}

// 0.0 and -0.0 are ordered equal but print apart, which shows which one is kept.
TEST(AggregationFunctions, EqualValuesKeepTheEarlierOne) {
  // Unless the two zeros print differently, the checks below could not tell which one was kept.
  ASSERT_NE(make_float(-0.0)->literal(), make_float(0.0)->literal());
  for (const char* name : {"max", "min"}) {
    // max and min both keep the first of two equal values, so the result follows the input order
    // rather than the sign of zero.
    EXPECT_EQ(aggregate(name, column(make_float(-0.0), make_float(0.0))), make_float(-0.0)->literal() + ":Float");
    EXPECT_EQ(aggregate(name, column(make_float(0.0), make_float(-0.0))), make_float(0.0)->literal() + ":Float");
  }
}

TEST(AggregationFunctions, ArrayAggElementTypeComesFromTheFirstRow) {
  // The first row is Null, so the element type is Null even though the next row holds an Int.
  Lists lists = column(make_null(), make_int(3));
  auto result = aggregation("array_agg")(lists);
  EXPECT_EQ(result->data_type()->literal(), "Array(Null)");
  Lists none;
  EXPECT_EQ(aggregate("array_agg", std::move(none)), "[]:Array(Null)");
}

// Answers as PostgreSQL's ordered-set aggregates give them for the same values, f
// given beside each row as the two-argument form takes it.
TEST(AggregationFunctions, PercentilesAsPostgresqlDefinesThem) {
  struct Case {
    const char* name;
    // A double cannot hold Null, so NaN marks it and the loop below turns it into a Null argument.
    std::vector<double> values;  // NaN stands for Null
    double f;
    const char* expected;
  };
  // This same NaN also serves as the fraction in the last case, where it becomes a Null fraction
  // on every row.
  const double null = std::nan("");
  // Worked numbers: percentile_cont over 1..4 at 0.25 sits at position 0.25*(4-1)=0.75 and reads
  // 1+0.75*(2-1)=1.75; over 10..50 at 0.1, position 0.4 gives 14. percentile_disc takes the first
  // sorted value whose cumulative share reaches f: 0.26 of 4 rows is 1.04, so the 2nd value, 2.
  const Case cases[] = {
      {"percentile_cont", {1, 2, 3, 4}, 0.5, "2.5:Float"},
      {"percentile_cont", {4, 1, 3, 2}, 0.25, "1.75:Float"},
      {"percentile_cont", {1, 2, 3, 4}, 0, "1:Float"},
      {"percentile_cont", {1, 2, 3, 4}, 1, "4:Float"},
      {"percentile_cont", {50, 10, 40, 20, 30}, 0.1, "14:Float"},
      {"percentile_cont", {null, 3, 1, null, 2}, 0.5, "2:Float"},
      {"percentile_cont", {7}, 0.9, "7:Float"},
      {"percentile_disc", {1, 2, 3, 4}, 0.5, "2:Int"},
      {"percentile_disc", {1, 2, 3, 4}, 0.25, "1:Int"},
      {"percentile_disc", {4, 3, 2, 1}, 0.26, "2:Int"},
      {"percentile_disc", {1, 2, 3, 4}, 0, "1:Int"},
      {"percentile_disc", {1, 2, 3, 4}, 1, "4:Int"},
      {"percentile_disc", {null, 5, 5, 9}, 0.7, "9:Int"},
      {"percentile_disc", {10, 20, 30}, 0.34, "20:Int"},
      // No value left, or a fraction outside 0 to 1: Null.
      {"percentile_cont", {null, null}, 0.5, "Null:Null"},
      {"percentile_disc", {null}, 0.5, "Null:Null"},
      {"percentile_cont", {1, 2}, 1.5, "Null:Null"},
      {"percentile_disc", {1, 2}, -0.1, "Null:Null"},
      {"percentile_cont", {1, 2}, null, "Null:Null"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(c.f));
    Lists lists;
    for (double v : c.values) {
      // Each row carries the value as an Int, or Null, and the same fraction as a Float, because
      // the two-argument form reads f beside every row.
      lists.push_back(args(std::isnan(v) ? make_null() : make_int(static_cast<std::int64_t>(v)),
                           std::isnan(c.f) ? make_null() : make_float(c.f)));
    }
    EXPECT_EQ(aggregate(c.name, std::move(lists)), c.expected);
  }

  // A whole-number fraction, Float values, texts for the discrete one, and the median.
  Lists whole;
  // A fraction of Int 1 is taken as whole, so the answer is the largest value, 3, still as a
  // Float.
  for (int v : {3, 1, 2}) whole.push_back(args(make_int(v), make_int(1)));
  EXPECT_EQ(aggregate("percentile_cont", std::move(whole)), "3:Float");
  Lists floats;
  for (double v : {0.5, 1.5, std::nan("")}) floats.push_back(args(make_float(v), make_float(0.5)));
  // The values sort to 0.5, 1.5, NaN; at 0.5 the position is 0.5*(3-1)=1, which lands exactly on
  // 1.5.
  EXPECT_EQ(aggregate("percentile_cont", std::move(floats)), "1.5:Float");  // NaN sorts last
  Lists texts;
  for (const char* v : {"b", "a", "c"}) texts.push_back(args(make_text(v), make_float(0.5)));
  // Texts sort to a, b, c; 0.5 of 3 rows is 1.5, so the discrete answer is the 2nd value, b.
  EXPECT_EQ(aggregate("percentile_disc", std::move(texts)), "b:Text");
  EXPECT_EQ(aggregate("median", column(make_int(1), make_int(2), make_int(3), make_int(4))), "2.5:Float");
  // The Null is dropped, leaving 1, 3 and 5, whose middle value is 3.
  EXPECT_EQ(aggregate("median", column(make_int(5), make_null(), make_int(1), make_int(3))), "3:Float");
  EXPECT_EQ(aggregate("median", column(make_null())), "Null:Null");
  EXPECT_EQ(aggregate("median", Lists()), "Null:Null");
}

TEST(WindowFunctions, WholeFrameValues) {
  // Appends a copy of `n` to every row as the second argument, so each row carries the same
  // position.
  auto frame_10_20_30 = [](ValuePtr n = nullptr) {
    Lists lists = column(make_int(10), make_int(20), make_int(30));
    if (n) {
      for (auto& list : lists) list.push_back(n->clone_box());
    }
    return lists;
  };
  EXPECT_EQ(frame("first_value", frame_10_20_30()), "10 10 10");
  EXPECT_EQ(frame("last_value", frame_10_20_30()), "30 30 30");
  // Positions count from zero in these cases: 1 reads 20 and 0 reads 10, while 3 lies past the
  // last row and gives Null.
  EXPECT_EQ(frame("nth_value", frame_10_20_30(make_int(1))), "20 20 20");
  EXPECT_EQ(frame("nth_value", frame_10_20_30(make_int(0))), "10 10 10");
  EXPECT_EQ(frame("nth_value", frame_10_20_30(make_int(3))), "Null Null Null");
  EXPECT_EQ(frame("nth_value", frame_10_20_30(make_int(-1))), "Null Null Null");
  EXPECT_EQ(frame("nth_value", frame_10_20_30(make_int(kMin))), "Null Null Null");
  // row_number takes no argument, so each of the three rows is an empty list.
  EXPECT_EQ(frame("row_number", Lists(3)), "1 2 3");
}

TEST(WindowFunctions, SingleRowAndNullFirstValue) {
  EXPECT_EQ(frame("row_number", Lists(1)), "1");
  EXPECT_EQ(frame("first_value", column(make_text("x"))), "x");
  EXPECT_EQ(frame("last_value", column(make_text("x"))), "x");
  Lists one;
  one.push_back(args(make_text("x"), make_int(0)));
  EXPECT_EQ(frame("nth_value", std::move(one)), "x");
  // first_value returns the first row's Null rather than skipping to the first value that is not
  // Null.
  EXPECT_EQ(frame("first_value", column(make_null(), make_int(2))), "Null Null");
}

TEST(WindowFunctions, NthValueReadsThePositionOfTheFirstRowOnly) {
  Lists lists;
  lists.push_back(args(make_int(10), make_int(2)));
  lists.push_back(args(make_int(20), make_int(0)));
  lists.push_back(args(make_int(30), make_int(9)));
  // The first row's position 2 is applied to every row, so each answers 30 and the other rows'
  // positions are ignored.
  EXPECT_EQ(frame("nth_value", std::move(lists)), "30 30 30");
}

TEST(WindowFunctions, ValueFunctionsReadEachRowsFrame) {
  // Running frames from the start (the default under ORDER BY, with rows 1 and 2
  // tying), then frames of the row and the one after it.
  const Spans running = {{0, 1}, {0, 3}, {0, 3}, {0, 4}};
  // Each pair frame covers the row and the next one, and the last row's frame holds only itself.
  const Spans pairs = {{0, 2}, {1, 3}, {2, 4}, {3, 4}};
  auto values = [] { return column(make_int(10), make_int(20), make_int(30), make_int(40)); };
  // Adds the same position `n` as every row's second argument.
  auto with_n = [&](std::int64_t n) {
    Lists lists = values();
    for (auto& list : lists) list.push_back(make_int(n));
    return lists;
  };
  EXPECT_EQ(frame("first_value", partition(values(), {}, running)), "10 10 10 10");
  EXPECT_EQ(frame("last_value", partition(values(), {}, running)), "10 30 30 40");
  EXPECT_EQ(frame("first_value", partition(values(), {}, pairs)), "10 20 30 40");
  EXPECT_EQ(frame("last_value", partition(values(), {}, pairs)), "20 30 40 40");
  // Row 0's running frame {0, 1} has no second row, so it gives Null; the others read 20 from
  // their wider frames.
  EXPECT_EQ(frame("nth_value", partition(with_n(1), {}, running)), "Null 20 20 20");
  EXPECT_EQ(frame("nth_value", partition(with_n(1), {}, pairs)), "20 30 40 Null");
  // A position of kMax lies past every frame and gives Null on every row.
  EXPECT_EQ(frame("nth_value", partition(with_n(kMax), {}, pairs)), "Null Null Null Null");
  // Numbering ignores frames.
  EXPECT_EQ(frame("row_number", partition(Lists(4), {}, pairs)), "1 2 3 4");
}

TEST(WindowFunctions, RanksFollowTies) {
  struct Case {
    const char* name;
    std::vector<int> keys;
    const char* expected;
  };
  // Worked numbers for keys {1,1,2,3,3,3}: percent_rank is (rank-1)/(rows-1), so rank 3 gives
  // 2/5=0.4 and rank 4 gives 3/5=0.6; cume_dist is the end of the row's peer group over the row
  // count, so 2/6, 3/6 and 6/6.
  const Case cases[] = {
      {"rank", {1, 1, 2, 3, 3, 3}, "1 1 3 4 4 4"},
      {"dense_rank", {1, 1, 2, 3, 3, 3}, "1 1 2 3 3 3"},
      {"percent_rank", {1, 1, 2, 3, 3, 3}, "0 0 0.4 0.6 0.6 0.6"},
      {"cume_dist", {1, 1, 2, 3, 3, 3}, "0.3333333333333333 0.3333333333333333 0.5 1 1 1"},
      {"rank", {1, 2, 3}, "1 2 3"},
      {"dense_rank", {5, 5, 5}, "1 1 1"},
      // Without an ORDER BY every row ties every other.
      {"rank", {}, "1 1 1"},
      {"dense_rank", {}, "1 1 1"},
      {"percent_rank", {}, "0 0 0"},
      {"cume_dist", {}, "1 1 1"},
      {"percent_rank", {7}, "0"},
      {"cume_dist", {7}, "1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " over " + std::to_string(c.keys.size()) + " keys");
    // With no keys, three rows are used, and they all tie.
    const std::size_t rows = c.keys.empty() ? 3 : c.keys.size();
    EXPECT_EQ(frame(c.name, partition(Lists(rows), c.keys)), c.expected);
  }
}

TEST(WindowFunctions, NtileDealsRowsIntoEvenBuckets) {
  auto rows_with = [](std::size_t rows, ValuePtr n) {
    Lists lists;
    for (std::size_t i = 0; i < rows; ++i) lists.push_back(args(n->clone_box()));
    return lists;
  };
  // Ten rows in four buckets is 2 each with 2 left over, and the first two buckets take one extra:
  // 3, 3, 2, 2.
  EXPECT_EQ(frame("ntile", rows_with(10, make_int(4))), "1 1 1 2 2 2 3 3 4 4");
  EXPECT_EQ(frame("ntile", rows_with(6, make_int(3))), "1 1 2 2 3 3");
  EXPECT_EQ(frame("ntile", rows_with(3, make_int(5))), "1 2 3");
  EXPECT_EQ(frame("ntile", rows_with(3, make_int(1))), "1 1 1");
  // More buckets than rows gives each row its own bucket and no overflow; a count of zero, a
  // negative count or Null gives Null on every row.
  EXPECT_EQ(frame("ntile", rows_with(2, make_int(kMax))), "1 2");
  EXPECT_EQ(frame("ntile", rows_with(2, make_int(0))), "Null Null");
  EXPECT_EQ(frame("ntile", rows_with(2, make_int(-2))), "Null Null");
  EXPECT_EQ(frame("ntile", rows_with(2, make_int(kMin))), "Null Null");
  EXPECT_EQ(frame("ntile", rows_with(2, make_null())), "Null Null");
}

TEST(WindowFunctions, LagAndLeadShiftWithinThePartition) {
  // (x, offset, default) per row; rows without an offset or default leave them out.
  auto rows = [](std::vector<ValueList> extra) {
    Lists lists = column(make_int(10), make_int(20), make_int(30));
    for (std::size_t i = 0; i < lists.size() && i < extra.size(); ++i) {
      for (auto& value : extra[i]) lists[i].push_back(std::move(value));
    }
    return lists;
  };
  // `make` is called once per row, so each of the three rows gets its own values.
  auto same = [](auto make) {
    std::vector<ValueList> extra;
    for (int i = 0; i < 3; ++i) extra.push_back(make());
    return extra;
  };
  EXPECT_EQ(frame("lag", rows({})), "Null 10 20");
  EXPECT_EQ(frame("lead", rows({})), "20 30 Null");
  EXPECT_EQ(frame("lag", rows(same([] { return args(make_int(2)); }))), "Null Null 10");
  // An offset of 0 reads the row itself.
  EXPECT_EQ(frame("lag", rows(same([] { return args(make_int(0)); }))), "10 20 30");
  EXPECT_EQ(frame("lag", rows(same([] { return args(make_int(1), make_int(-1)); }))), "-1 10 20");
  EXPECT_EQ(frame("lead", rows(same([] { return args(make_int(2), make_text("none")); }))), "30 none none");
  // A negative offset looks the other way; offsets far outside give the default.
  EXPECT_EQ(frame("lag", rows(same([] { return args(make_int(-1)); }))), "20 30 Null");
  // Offsets at either Int limit reach past every row and give the default, 0.
  EXPECT_EQ(frame("lead", rows(same([] { return args(make_int(kMin), make_int(0)); }))), "0 0 0");
  EXPECT_EQ(frame("lag", rows(same([] { return args(make_int(kMax), make_int(0)); }))), "0 0 0");
  // Each row reads its own offset and default; a Null offset gives Null.
  std::vector<ValueList> mixed;
  mixed.push_back(args(make_int(0)));
  mixed.push_back(args(make_null()));
  mixed.push_back(args(make_int(2), make_int(7)));
  // Row 0 has offset 0 and reads its own 10, row 1's Null offset gives Null, and row 2 looks back
  // 2 rows to 10, so its default 7 is not used.
  EXPECT_EQ(frame("lag", rows(std::move(mixed))), "10 Null 10");
}

TEST(AggregationAndWindowSignatures, AsRegistered) {
  const auto aggregations = build_aggregation_signatures();
  const auto windows = build_window_signatures();
  // The signature lists and the registries must hold the same count of functions, 15 aggregations
  // and 11 window functions.
  EXPECT_EQ(aggregations.size(), 15u);
  EXPECT_EQ(windows.size(), 11u);
  EXPECT_EQ(aggregation_function_registry().size(), 15u);
  EXPECT_EQ(window_function_registry().size(), 11u);
  // The registry is one object across calls, not a fresh map each time.
  EXPECT_EQ(&aggregation_function_registry(), &aggregation_function_registry());

  // Prints parameters as "A, B -> R"; with no parameters the text starts with " -> ", as for
  // row_number.
  auto params = [](const core::Signature& s) {
    std::string out;
    for (const auto& p : s.parameters) out += (out.empty() ? "" : ", ") + p->literal();
    return out + " -> " + s.return_type->literal();
  };
  EXPECT_EQ(params(aggregations.at("max")), "[Int | Float | Text | Date | Time | DateTime] -> Dynamic");
  EXPECT_EQ(params(aggregations.at("count")), "Any? -> Int");
  EXPECT_EQ(params(aggregations.at("group_concat")), "...Any -> Text");
  EXPECT_EQ(params(aggregations.at("avg")), "Int -> Float");
  EXPECT_EQ(params(aggregations.at("bool_or")), "Boolean -> Boolean");
  EXPECT_EQ(params(aggregations.at("array_agg")), "Any -> Dynamic");
  EXPECT_EQ(params(windows.at("nth_value")), "Any, Int -> Dynamic");
  EXPECT_EQ(params(windows.at("row_number")), " -> Int");
  EXPECT_EQ(params(windows.at("lag")), "Any, Int?, Any? -> Dynamic");
  EXPECT_EQ(params(windows.at("ntile")), "Int -> Int");
  EXPECT_EQ(params(windows.at("cume_dist")), " -> Float");
  EXPECT_EQ(params(aggregations.at("percentile_cont")), "[Int | Float], [Int | Float] -> Float");
  EXPECT_EQ(params(aggregations.at("percentile_disc")),
            "[Int | Float | Text | Date | Time | DateTime], [Int | Float] -> Dynamic");
  EXPECT_EQ(params(aggregations.at("median")), "[Int | Float] -> Float");

  // The dynamic return types resolve from the argument types.
  const auto& max_type = aggregations.at("max").return_type->as<ast::DynamicType>();
  EXPECT_EQ(max_type.resolver(ast::make_type_list(ast::make_float_type()))->literal(), "Float");
  const auto& agg_type = aggregations.at("array_agg").return_type->as<ast::DynamicType>();
  EXPECT_EQ(agg_type.resolver(ast::make_type_list(ast::make_text_type()))->literal(), "Array(Text)");
}

}  // namespace
}  // namespace lorvo::stdlib
