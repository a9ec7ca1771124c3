// Membership through keys must answer exactly as comparing with every value by
// `same_value`, for every kind, whatever the kinds on each side; a NaN is in no list.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "lorvo/ast/types.h"
#include "lorvo/core/value_set.h"
#include "lorvo/core/values.h"

namespace lorvo::core {
namespace {

// One or more values of every kind, with the values that tempt a hash to go wrong:
// both zeros, NaN, numbers a Float cannot tell apart, a Text that spells a number.
ValueList every_kind() {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::int64_t big = std::int64_t{1} << 53;
  ValueList values;
  for (std::int64_t v : {std::int64_t{0}, std::int64_t{1}, std::int64_t{-1}, big, big + 1,
                         std::numeric_limits<std::int64_t>::min()}) {
    values.push_back(std::make_unique<IntValue>(v));
  }
  for (double v : {0.0, -0.0, 1.0, 1.5, nan, static_cast<double>(big)}) values.push_back(std::make_unique<FloatValue>(v));
  for (const char* v : {"", "1", "a", "A"}) values.push_back(std::make_unique<TextValue>(v));
  values.push_back(std::make_unique<TextValue>(std::string("a\0b", 3)));
  values.push_back(std::make_unique<BooleanValue>(true));
  values.push_back(std::make_unique<BooleanValue>(false));
  values.push_back(std::make_unique<DateValue>(86400));
  values.push_back(std::make_unique<DateTimeValue>(86400));
  values.push_back(std::make_unique<DateTimeValue>(1));
  values.push_back(std::make_unique<TimeValue>("10:00:00"));
  values.push_back(std::make_unique<TimeValue>("1"));
  values.push_back(std::make_unique<NullValue>());
  values.push_back(std::make_unique<IntervalValue>(ast::Interval{}));
  ValueList elements;
  elements.push_back(std::make_unique<IntValue>(1));
  values.push_back(std::make_unique<ArrayValue>(std::move(elements), ast::make_int_type()));
  values.push_back(std::make_unique<ArrayValue>(ValueList{}, ast::make_int_type()));
  return values;
}

bool scan(const ValueList& values, const Value& value) {
  if (!value.is(ValueKind::Null) && pairs_with_nothing(value)) return false;
  for (const auto& v : values) {
    if (same_value(value, *v)) return true;
  }
  return false;
}

TEST(ValueSetTest, AnswersAsAScanBySameValue) {
  const ValueList values = every_kind();
  // Every value against sets of every value alone, of all values, and of every second.
  std::vector<ValueList> lists;
  for (const auto& v : values) {
    ValueList one;
    one.push_back(v->clone_box());
    lists.push_back(std::move(one));
  }
  lists.push_back(clone_values(values));
  ValueList every_second;
  for (std::size_t i = 0; i < values.size(); i += 2) every_second.push_back(values[i]->clone_box());
  lists.push_back(std::move(every_second));
  lists.emplace_back();
  for (const auto& list : lists) {
    const ValueSet set(list);
    for (const auto& value : values) {
      EXPECT_EQ(set.contains(*value), scan(list, *value))
          << value->literal() << " in a list of " << list.size() << (list.empty() ? "" : ", first " + list[0]->literal());
    }
  }
}

// An Int and a Float of the same number are one value; a Text that spells it is not; a
// NaN meets nothing, and a Null list member answers a Null looked up.
TEST(ValueSetTest, NumbersOfTwoKindsAreOneValue) {
  ValueList list;
  list.push_back(std::make_unique<FloatValue>(2.0));
  list.push_back(std::make_unique<IntValue>(3));
  list.push_back(std::make_unique<FloatValue>(std::numeric_limits<double>::quiet_NaN()));
  list.push_back(std::make_unique<NullValue>());
  const ValueSet set(list);
  EXPECT_TRUE(set.contains(FloatValue(2.0)));
  EXPECT_TRUE(set.contains(IntValue(2)));
  EXPECT_TRUE(set.contains(FloatValue(3.0)));
  EXPECT_FALSE(set.contains(FloatValue(2.5)));
  EXPECT_FALSE(set.contains(TextValue("2")));
  EXPECT_FALSE(set.contains(FloatValue(std::numeric_limits<double>::quiet_NaN())));
  EXPECT_TRUE(set.contains(NullValue()));
}

TEST(ValueSetTest, ManyTexts) {
  ValueList texts;
  for (int i = 0; i < 3000; ++i) texts.push_back(std::make_unique<TextValue>("path/" + std::to_string(i)));
  const OwnedValueSet set(std::move(texts));
  EXPECT_EQ(set.values().size(), 3000u);
  EXPECT_TRUE(set.contains(TextValue("path/0")));
  EXPECT_TRUE(set.contains(TextValue("path/2999")));
  EXPECT_FALSE(set.contains(TextValue("path/3000")));
  EXPECT_FALSE(set.contains(TextValue("path/")));
  EXPECT_FALSE(set.contains(IntValue(0)));
  EXPECT_FALSE(set.contains(NullValue()));
}

}  // namespace
}  // namespace lorvo::core
