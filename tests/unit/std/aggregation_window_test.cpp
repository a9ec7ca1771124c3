#include <gtest/gtest.h>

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

template <typename... Vs>
ValueList args(Vs... vs) {
  ValueList list;
  (list.push_back(std::move(vs)), ...);
  return list;
}

// One argument list per row, each holding the row's single argument.
template <typename... Vs>
Lists column(Vs... vs) {
  Lists lists;
  (lists.push_back(args(std::move(vs))), ...);
  return lists;
}

// Looked up through the family hooks, so the tests see what the registries hold.
core::AggregationFunction aggregation(const std::string& name) {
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
  auto result = aggregation(name)(lists);
  return result->literal() + ":" + result->data_type()->literal();
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"  // g++ 12 false positive in prepending to a string
std::string frame(const std::string& name, Lists lists) {
  auto results = window(name)(lists);
  std::string out;
  for (const auto& value : results) out += (out.empty() ? "" : " ") + value->literal();
  return out;
}
#pragma GCC diagnostic pop

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

TEST(AggregationFunctions, Answers) {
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
  for (const auto& c : cases) EXPECT_EQ(aggregate(c.name, c.rows()), c.expected) << c.name;
}

// 0.0 and -0.0 are ordered equal but print apart, which shows which one is kept.
TEST(AggregationFunctions, EqualValuesKeepTheEarlierOne) {
  ASSERT_NE(make_float(-0.0)->literal(), make_float(0.0)->literal());
  for (const char* name : {"max", "min"}) {
    EXPECT_EQ(aggregate(name, column(make_float(-0.0), make_float(0.0))), make_float(-0.0)->literal() + ":Float");
    EXPECT_EQ(aggregate(name, column(make_float(0.0), make_float(-0.0))), make_float(0.0)->literal() + ":Float");
  }
}

TEST(AggregationFunctions, ArrayAggElementTypeComesFromTheFirstRow) {
  Lists lists = column(make_null(), make_int(3));
  auto result = aggregation("array_agg")(lists);
  EXPECT_EQ(result->data_type()->literal(), "Array(Null)");
  Lists none;
  EXPECT_EQ(aggregate("array_agg", std::move(none)), "[]:Array(Null)");
}

TEST(WindowFunctions, WholeFrameValues) {
  auto frame_10_20_30 = [](ValuePtr n = nullptr) {
    Lists lists = column(make_int(10), make_int(20), make_int(30));
    if (n) {
      for (auto& list : lists) list.push_back(n->clone_box());
    }
    return lists;
  };
  EXPECT_EQ(frame("first_value", frame_10_20_30()), "10 10 10");
  EXPECT_EQ(frame("last_value", frame_10_20_30()), "30 30 30");
  EXPECT_EQ(frame("nth_value", frame_10_20_30(make_int(1))), "20 20 20");
  EXPECT_EQ(frame("nth_value", frame_10_20_30(make_int(0))), "10 10 10");
  EXPECT_EQ(frame("nth_value", frame_10_20_30(make_int(3))), "Null Null Null");
  EXPECT_EQ(frame("nth_value", frame_10_20_30(make_int(-1))), "Null Null Null");
  EXPECT_EQ(frame("nth_value", frame_10_20_30(make_int(kMin))), "Null Null Null");
  EXPECT_EQ(frame("row_number", Lists(3)), "1 2 3");
}

TEST(WindowFunctions, SingleRowAndNullFirstValue) {
  EXPECT_EQ(frame("row_number", Lists(1)), "1");
  EXPECT_EQ(frame("first_value", column(make_text("x"))), "x");
  EXPECT_EQ(frame("last_value", column(make_text("x"))), "x");
  Lists one;
  one.push_back(args(make_text("x"), make_int(0)));
  EXPECT_EQ(frame("nth_value", std::move(one)), "x");
  EXPECT_EQ(frame("first_value", column(make_null(), make_int(2))), "Null Null");
}

TEST(WindowFunctions, NthValueReadsThePositionOfTheFirstRowOnly) {
  Lists lists;
  lists.push_back(args(make_int(10), make_int(2)));
  lists.push_back(args(make_int(20), make_int(0)));
  lists.push_back(args(make_int(30), make_int(9)));
  EXPECT_EQ(frame("nth_value", std::move(lists)), "30 30 30");
}

TEST(AggregationAndWindowSignatures, AsRegistered) {
  const auto aggregations = build_aggregation_signatures();
  const auto windows = build_window_signatures();
  EXPECT_EQ(aggregations.size(), 12u);
  EXPECT_EQ(windows.size(), 4u);
  EXPECT_EQ(aggregation_function_registry().size(), 12u);
  EXPECT_EQ(window_function_registry().size(), 4u);
  EXPECT_EQ(&aggregation_function_registry(), &aggregation_function_registry());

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

  // The dynamic return types resolve from the argument types.
  const auto& max_type = aggregations.at("max").return_type->as<ast::DynamicType>();
  EXPECT_EQ(max_type.resolver(ast::make_type_list(ast::make_float_type()))->literal(), "Float");
  const auto& agg_type = aggregations.at("array_agg").return_type->as<ast::DynamicType>();
  EXPECT_EQ(agg_type.resolver(ast::make_type_list(ast::make_text_type()))->literal(), "Array(Text)");
}

}  // namespace
}  // namespace lorvo::stdlib
