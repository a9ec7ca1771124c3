#include <gtest/gtest.h>

#include <string>

#include "lorvo/core/calendar.h"
#include "lorvo/std/arguments.h"
#include "lorvo/std/registry.h"

namespace lorvo::stdlib {
namespace {

using core::ValueList;
using core::ValuePtr;

core::StandardFunction range_function(const std::string& name) {
  StandardFunctionMap functions;
  ScalarRegistrar registrar(&functions, nullptr);
  register_range_functions(registrar);
  return functions.at(name);
}

ValuePtr call(const std::string& name, ValuePtr a, ValuePtr b = nullptr) {
  ValueList args;
  args.push_back(std::move(a));
  if (b) args.push_back(std::move(b));
  return range_function(name)(args);
}

ValuePtr date(std::int64_t y, unsigned m, unsigned d) {
  return std::make_unique<core::DateValue>(*core::calendar::timestamp_from_civil(y, m, d));
}

std::string text_of(const ValuePtr& v) { return v->is(core::ValueKind::Null) ? "<null>" : v->literal(); }

TEST(RangeFunctions, ConstructorsMakeHalfOpenRanges) {
  const auto ints = call("int4range", make_int(1), make_int(10));
  EXPECT_EQ(text_of(ints), "[1..10)");
  EXPECT_EQ(ints->data_type()->literal(), "Range(Int)");
  const auto dates = call("daterange", date(2024, 1, 1), date(2024, 2, 1));
  EXPECT_EQ(text_of(dates), "[2024-01-01..2024-02-01)");
  EXPECT_EQ(dates->data_type()->literal(), "Range(Date)");
  const auto stamps = call("tsrange", std::make_unique<core::DateTimeValue>(0), std::make_unique<core::DateTimeValue>(60));
  EXPECT_EQ(stamps->data_type()->literal(), "Range(DateTime)");
  const auto& range = stamps->as<core::RangeValue>();
  EXPECT_TRUE(range.is_lower_inclusive);
  EXPECT_FALSE(range.is_upper_inclusive);
  // Bounds are not put in order.
  EXPECT_EQ(text_of(call("int4range", make_int(5), make_int(1))), "[5..1)");
}

TEST(RangeFunctions, IsemptyLooksAtTheBoundsOnly) {
  EXPECT_EQ(text_of(call("isempty", call("int4range", make_int(3), make_int(3)))), "true");
  EXPECT_EQ(text_of(call("isempty", call("int4range", make_int(3), make_int(4)))), "false");
  EXPECT_EQ(text_of(call("isempty", call("int4range", make_int(5), make_int(1)))), "false");
  EXPECT_EQ(text_of(call("isempty", call("tsrange", std::make_unique<core::DateTimeValue>(7),
                                         std::make_unique<core::DateTimeValue>(7)))),
            "true");
  // An inclusive upper bound does not change the answer.
  auto closed = std::make_unique<core::RangeValue>(make_int(2), make_int(2), ast::make_int_type(), true, true);
  EXPECT_EQ(text_of(call("isempty", std::move(closed))), "true");
}

TEST(RangeFunctions, OtherArgumentKindsAnswerNull) {
  EXPECT_EQ(text_of(call("int4range", make_int(1), make_float(2.0))), "<null>");
  EXPECT_EQ(text_of(call("daterange", make_int(1), make_int(2))), "<null>");
  EXPECT_EQ(text_of(call("tsrange", date(2024, 1, 1), date(2024, 1, 2))), "<null>");
  EXPECT_EQ(text_of(call("int4range", make_null(), make_int(2))), "<null>");
  EXPECT_EQ(text_of(call("isempty", make_int(1))), "<null>");
}

}  // namespace
}  // namespace lorvo::stdlib
