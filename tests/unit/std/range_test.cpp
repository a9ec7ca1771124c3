/*
 * Tests the range constructors and isempty, calling them directly from a freshly built range map.
 * The constructors build half-open ranges with an inclusive lower bound and an exclusive upper
 * bound, answer Null for arguments of the wrong kind, and turn a Null argument into an open bound.
 * The resulting ranges are then probed through perform_contains, both against single values and
 * against other ranges.
 */
#include <gtest/gtest.h>

#include <functional>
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

// A null second pointer is left out of the list, so isempty receives a single argument.
ValuePtr call(const std::string& name, ValuePtr a, ValuePtr b = nullptr) {
  ValueList args;
  args.push_back(std::move(a));
  if (b) args.push_back(std::move(b));
  return range_function(name)(args);
}

// Builds a Date at midnight of the given civil date.
ValuePtr date(std::int64_t y, unsigned m, unsigned d) {
  return std::make_unique<core::DateValue>(*core::calendar::timestamp_from_civil(y, m, d));
}

std::string text_of(const ValuePtr& v) { return v->is(core::ValueKind::Null) ? "<null>" : v->literal(); }

TEST(RangeFunctions, ConstructorsMakeHalfOpenRanges) {
  // A range prints as [lower..upper), where "[" marks the inclusive lower bound and ")" the
  // exclusive upper bound.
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
  // isempty is true exactly when the two bounds are equal: [3..3) is empty, while [3..4) is not,
  // and neither is the reversed [5..1).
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
  // Each constructor needs both bounds of its own kind. A Float upper bound, Int bounds for
  // daterange or Dates for tsrange all give Null.
  EXPECT_EQ(text_of(call("int4range", make_int(1), make_float(2.0))), "<null>");
  EXPECT_EQ(text_of(call("daterange", make_int(1), make_int(2))), "<null>");
  EXPECT_EQ(text_of(call("tsrange", date(2024, 1, 1), date(2024, 1, 2))), "<null>");
  EXPECT_EQ(text_of(call("isempty", make_int(1))), "<null>");
}

// A Null argument becomes a Null bound, which containment and overlap read as
// unbounded on its side.
TEST(RangeFunctions, NullArgumentIsAnOpenBound) {
  // Builds a DateTime from seconds since 1970.
  const auto stamp = [](std::int64_t seconds) -> ValuePtr { return std::make_unique<core::DateTimeValue>(seconds); };
  // Values come from factories because owning pointers cannot be copied out of a const table. A
  // null text skips the literal check, and a null outside marks a range with no value outside it.
  struct Case {
    const char* name;
    std::function<ValuePtr()> start, end;
    const char* text;
    std::function<ValuePtr()> inside, outside;  // values the range does and does not contain
  };
  const Case cases[] = {
      {"int4range", [] { return make_int(1); }, [] { return make_null(); }, "[1..Null)",
       [] { return make_int(1000000); }, [] { return make_int(0); }},
      {"int4range", [] { return make_null(); }, [] { return make_int(5); }, "[Null..5)",
       [] { return make_int(-1000000); }, [] { return make_int(5); }},
      {"int4range", [] { return make_null(); }, [] { return make_null(); }, "[Null..Null)",
       [] { return make_int(7); }, nullptr},
      {"daterange", [] { return make_null(); }, [] { return date(2024, 2, 1); }, "[Null..2024-02-01)",
       [] { return date(1999, 1, 1); }, [] { return date(2024, 2, 1); }},
      {"daterange", [] { return date(2024, 1, 1); }, [] { return make_null(); }, "[2024-01-01..Null)",
       [] { return date(2999, 1, 1); }, [] { return date(2023, 12, 31); }},
      {"tsrange", [=] { return stamp(60); }, [] { return make_null(); }, "[1970-01-01 00:01:00.000..Null)",
       [=] { return stamp(1000000000); }, [=] { return stamp(59); }},
      {"tsrange", [] { return make_null(); }, [=] { return stamp(60); }, nullptr,
       [=] { return stamp(-1000000000); }, [=] { return stamp(60); }},
  };
  for (const auto& c : cases) {
    // The trace names the constructor and the expected text, so a failing row can be told apart.
    SCOPED_TRACE(std::string(c.name) + (c.text ? std::string(" ") + c.text : std::string()));
    const auto range = call(c.name, c.start(), c.end());
    ASSERT_TRUE(range->is(core::ValueKind::Range));
    if (c.text) {
      EXPECT_EQ(range->literal(), c.text);
    }
    EXPECT_EQ(text_of(*range->perform_contains(*c.inside())), "true");
    if (c.outside) {
      // [Null..5) still excludes 5: the upper bound stays exclusive when the lower one is open.
      EXPECT_EQ(text_of(*range->perform_contains(*c.outside())), "false");
    }
  }
}

TEST(RangeFunctions, NullBoundsInRangeContainment) {
  const auto range = [](ValuePtr a, ValuePtr b) { return call("int4range", std::move(a), std::move(b)); };
  struct Case {
    ValuePtr outer, inner;
    const char* contains;
  };
  // A Null lower bound on the inner range lies below any finite outer lower bound, so [1..5) does
  // not contain [Null..3). For the same reason [1..Null) contains [2..Null), while [1..9) does
  // not.
  Case cases[] = {
      {range(make_null(), make_int(5)), range(make_null(), make_int(3)), "true"},
      {range(make_int(1), make_int(5)), range(make_null(), make_int(3)), "false"},
      {range(make_int(1), make_null()), range(make_int(2), make_int(3)), "true"},
      {range(make_int(1), make_null()), range(make_int(2), make_null()), "true"},
      {range(make_int(1), make_int(9)), range(make_int(2), make_null()), "false"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(text_of(*c.outer->perform_contains(*c.inner)), c.contains) << c.outer->literal() << " @> "
                                                                         << c.inner->literal();
  }
}

}  // namespace
}  // namespace lorvo::stdlib
