// Date, datetime and time values: text forms, ordering, date arithmetic, casts and
// the group comparisons they share with the other scalar kinds.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "lorvo/ast/types.h"
#include "lorvo/core/calendar.h"
#include "lorvo/core/values.h"

namespace lorvo::core {
namespace {

using Plain = ValueResult (Value::*)(const Value&) const;
using Group = ValueResult (Value::*)(const Value&, GroupComparisonOperator) const;

// Seconds in a day. DateValue and DateTimeValue hold seconds counted from 1970-01-01 00:00:00, as
// the text-form checks show, so whole days are steps of this size.
constexpr std::int64_t kDay = 86400;

// Parses text into that seconds count and dereferences the result without a check, so every text
// passed here must parse.
std::int64_t date_of(const char* text) { return *calendar::parse_date(text); }
std::int64_t datetime_of(const char* text) { return *calendar::parse_datetime(text); }

// Fails the test on an error or a non-Boolean result, and returns false on error so callers need
// no guard before reading the value.
bool boolean(const ValueResult& r) {
  EXPECT_TRUE(r.has_value()) << (r ? "" : r.error());
  if (!r) return false;
  EXPECT_TRUE((*r)->is(ValueKind::Boolean));
  return (*r)->as<BooleanValue>().value;
}

std::string error_of(const ValueResult& r) { return r ? "(no error: " + (*r)->literal() + ")" : r.error(); }

// Builds an ArrayValue owning the given elements, with base as its declared element type, for the
// group comparisons.
ValuePtr array_of(ValueList values, ast::TypePtr base) { return std::make_unique<ArrayValue>(std::move(values), std::move(base)); }

template <typename... V>
ValueList list(V&&... v) {
  ValueList out;
  (out.push_back(std::forward<V>(v)), ...);
  return out;
}

// Pairs each plain comparison with its group form and the error text both give for a wrong operand
// kind, so one loop can drive all six operators.
struct Comparison {
  Plain plain;
  Group group;
  const char* error;
};

// The order matches the six-entry expected arrays in ComparisonsOfEachKind (=, !=, >, >=, <, <=),
// which index into this table.
const Comparison kComparisons[] = {
    {&Value::perform_eq, &Value::perform_group_eq, "Unexpected type to perform `=` with"},
    {&Value::perform_not_eq, &Value::perform_group_not_eq, "Unexpected type to perform `!=` with"},
    {&Value::perform_gt, &Value::perform_group_gt, "Unexpected type to perform `>` with"},
    {&Value::perform_gte, &Value::perform_group_gte, "Unexpected type to perform `>=` with"},
    {&Value::perform_lt, &Value::perform_group_lt, "Unexpected type to perform `<` with"},
    {&Value::perform_lte, &Value::perform_group_lte, "Unexpected type to perform `<=` with"},
};

TEST(DateValues, TextForms) {
  // 86399 seconds is still the first day, and -1 second falls on the day before. A DateValue
  // prints only the day, while a DateTimeValue adds the time with milliseconds.
  EXPECT_EQ(DateValue(86399).literal(), "1970-01-01");
  EXPECT_EQ(DateValue(-1).literal(), "1969-12-31");
  EXPECT_EQ(DateTimeValue(-1).literal(), "1969-12-31 23:59:59.000");
  // 1600 is a leap year, being divisible by 400. Years past four digits get an explicit +, and
  // years before year 1 keep four digits after the minus.
  EXPECT_EQ(DateValue(date_of("1600-02-29")).literal(), "1600-02-29");
  EXPECT_EQ(DateValue(date_of("+10000-01-01")).literal(), "+10000-01-01");
  EXPECT_EQ(DateTimeValue(datetime_of("-0044-03-15 12:00:00")).literal(), "-0044-03-15 12:00:00.000");
  // Far outside the calendar range the text still names the true day, and never fails.
  EXPECT_EQ(DateValue(std::numeric_limits<std::int64_t>::max()).literal(), "+292277026596-12-04");
  EXPECT_EQ(DateTimeValue(std::numeric_limits<std::int64_t>::min()).literal(), "-292277022657-01-27 08:29:52.000");
}

TEST(DateValues, DataTypesAndCopies) {
  // Each kind reports its own data type. TimeValue is built from text rather than a seconds count,
  // and its clone keeps that text as given, fraction included.
  EXPECT_TRUE(DateValue(0).data_type()->is(ast::DataTypeKind::Date));
  EXPECT_TRUE(DateTimeValue(0).data_type()->is(ast::DataTypeKind::DateTime));
  EXPECT_TRUE(TimeValue("12:00:00").data_type()->is(ast::DataTypeKind::Time));
  const DateValue d(12345);
  EXPECT_TRUE(d.clone_box()->equals(d));
  const TimeValue t("10:00:00.5");
  EXPECT_EQ(t.clone_box()->literal(), "10:00:00.5");
}

TEST(DateValues, AddAndSubtractDays) {
  // 2024 is a leap year, so one day after 28 February is 29 February. Subtracting -1 lands on the
  // same date.
  const DateValue d(date_of("2024-02-28"));
  auto plus = d.perform_add(IntValue(1));
  ASSERT_TRUE(plus);
  EXPECT_EQ((*plus)->literal(), "2024-02-29");
  auto minus = d.perform_sub(IntValue(-1));
  ASSERT_TRUE(minus);
  EXPECT_TRUE((*minus)->equals(**plus));
  // No 29 February falls between 2023-02-28 and 2024-02-28, so 365 days back keeps the month and
  // day.
  EXPECT_EQ((*d.perform_sub(IntValue(365)))->literal(), "2023-02-28");

  // The time of day kept by a cast datetime survives the arithmetic.
  auto kept = DateValue(datetime_of("2024-01-02 10:20:30")).perform_add(IntValue(1));
  // The raw timestamp is checked because the literal would print only the day and hide 10:20:30.
  EXPECT_EQ((*kept)->as<DateValue>().timestamp, datetime_of("2024-01-03 10:20:30"));
}

// Past the calendar's years (January 1 of -262143 to December 31 of 262142) a day has
// no date: the answer is Null, never a date wrapped around to somewhere else.
TEST(DateValues, ArithmeticOutsideTheCalendarIsNull) {
  const std::int64_t max = std::numeric_limits<std::int64_t>::max();
  const std::int64_t min = std::numeric_limits<std::int64_t>::min();
  const DateValue new_year(date_of("2024-01-01"));
  const auto shown = [](const ValueResult& result) { return result ? (*result)->literal() : "error"; };
  // Day counts at the int64 extremes, where days × kDay cannot fit in int64, give Null in both
  // directions rather than an error.
  EXPECT_EQ(shown(new_year.perform_add(IntValue(max))), "Null");
  EXPECT_EQ(shown(new_year.perform_add(IntValue(1000000000000000))), "Null");
  // Even 100000000 days, small enough to compute, lands past the calendar's end and gives Null.
  EXPECT_EQ(shown(new_year.perform_add(IntValue(100000000))), "Null");
  EXPECT_EQ(shown(new_year.perform_sub(IntValue(min))), "Null");
  EXPECT_EQ(shown(new_year.perform_add(IntValue(min))), "Null");
  EXPECT_EQ(shown(new_year.perform_sub(IntValue(max))), "Null");
  // The ends of the calendar are still dates; a day past them is not.
  const DateValue last(date_of("+262142-12-31"));
  const DateValue first(date_of("-262143-01-01"));
  // Adding zero keeps the last day. A step past either end gives Null, while a step back inward
  // gives a date.
  EXPECT_EQ(shown(last.perform_add(IntValue(0))), "+262142-12-31");
  EXPECT_EQ(shown(last.perform_add(IntValue(1))), "Null");
  EXPECT_EQ(shown(last.perform_sub(IntValue(1))), "+262142-12-30");
  EXPECT_EQ(shown(first.perform_sub(IntValue(1))), "Null");
  EXPECT_EQ(shown(first.perform_add(IntValue(1))), "-262143-01-02");
  // A large count that stays inside the range still gives an ordinary date.
  EXPECT_EQ(shown(new_year.perform_add(IntValue(95000000))), "+262125-03-02");
  // A value far outside, as a damaged commit date may give, comes back only inside.
  EXPECT_EQ(shown(DateValue(max).perform_add(IntValue(1))), "Null");
}

TEST(DateValues, ArithmeticRefusesOtherKinds) {
  // A Date takes an IntValue day count for + and -, and - with another Date only. A DateTime takes
  // - with a DateTime only and has no +. A Time has no arithmetic, and * is not provided for
  // dates.
  const DateValue d(0);
  EXPECT_EQ(error_of(d.perform_add(FloatValue(1.0))), "Unexpected type to perform `+` with");
  EXPECT_EQ(error_of(d.perform_sub(DateTimeValue(0))), "Unexpected type to perform `-` with");
  EXPECT_EQ(error_of(d.perform_mul(IntValue(2))), kUnsupportedOperator);
  EXPECT_EQ(error_of(DateTimeValue(0).perform_add(IntValue(1))), kUnsupportedOperator);
  EXPECT_EQ(error_of(DateTimeValue(0).perform_sub(IntValue(1))), "Unexpected type to perform `-` with");
  EXPECT_EQ(error_of(DateTimeValue(0).perform_sub(DateValue(0))), "Unexpected type to perform `-` with");
  EXPECT_EQ(error_of(TimeValue("10:00:00").perform_add(IntValue(1))), kUnsupportedOperator);
}

TEST(DateValues, DifferencesOfDatesAndOfInstants) {
  constexpr std::int64_t kDay = 86400;
  // Days between two Dates, whatever time of day a Date holds inside.
  struct DayCase {
    std::int64_t later, earlier, days;
  };
  // Date differences count calendar days. kDay+5 and kDay-5 are only 10 seconds apart but lie on
  // days 1 and 0, so the answer is 1. -kDay and -2*kDay+100 lie on days -1 and -2, also 1. The
  // answer prints as a bare integer.
  for (const DayCase& c : {DayCase{60 * kDay, 0, 60}, DayCase{0, 60 * kDay, -60}, DayCase{kDay + 5, kDay - 5, 1},
                           DayCase{-kDay, -2 * kDay + 100, 1}, DayCase{7, 7, 0}}) {
    auto days = DateValue(c.later).perform_sub(DateValue(c.earlier));
    ASSERT_TRUE(days) << c.later;
    EXPECT_EQ((*days)->literal(), std::to_string(c.days)) << c.later << " - " << c.earlier;
  }
  // Instants: days and a clock part of one sign, never months.
  struct InstantCase {
    std::int64_t later, earlier;
    const char* interval;
  };
  // DateTime differences give days plus a clock part of the same sign. 0 - (kDay + 5405) is -1 day
  // and -5405 seconds, and 5405 = 1:30:05. -kDay - kDay gives -2 day, which stays singular like
  // the interval text.
  for (const InstantCase& c : {InstantCase{60 * kDay + 36000, 0, "60 days 10:00:00"},
                               InstantCase{0, kDay + 5405, "-1 day -01:30:05"},
                               InstantCase{59, 0, "00:00:59"}, InstantCase{5, 5, "0 seconds"},
                               InstantCase{-kDay, kDay, "-2 day"}}) {
    auto interval = DateTimeValue(c.later).perform_sub(DateTimeValue(c.earlier));
    ASSERT_TRUE(interval) << c.later;
    EXPECT_TRUE((*interval)->is(ValueKind::Interval));
    EXPECT_EQ((*interval)->literal(), c.interval) << c.later << " - " << c.earlier;
  }
  // The calendar's whole range is more days than an interval holds.
  constexpr std::int64_t kFarApart = 100'000'000 * kDay;
  // 200000000 days apart exceeds the interval's day bound, so the subtraction returns an error
  // rather than Null.
  EXPECT_EQ(error_of(DateTimeValue(kFarApart).perform_sub(DateTimeValue(-kFarApart))), "Interval value out of range");
}

TEST(DateValues, ComparisonsOfEachKind) {
  struct Case {
    ValuePtr left;
    ValuePtr right;
    bool expected[6];  // =, !=, >, >=, <, <=
  };
  // Times compare their text byte by byte. "12:00" sorts before "12:00:00" as its prefix, and
  // "9:00:00" sorts after "10:00:00" because '9' > '1'.
  Case cases[] = {
      {std::make_unique<DateValue>(0), std::make_unique<DateValue>(0), {true, false, false, true, false, true}},
      {std::make_unique<DateValue>(-kDay), std::make_unique<DateValue>(0), {false, true, false, false, true, true}},
      {std::make_unique<DateTimeValue>(5), std::make_unique<DateTimeValue>(-5), {false, true, true, true, false, false}},
      {std::make_unique<TimeValue>("12:00"), std::make_unique<TimeValue>("12:00:00"), {false, true, false, false, true, true}},
      {std::make_unique<TimeValue>("9:00:00"), std::make_unique<TimeValue>("10:00:00"), {false, true, true, true, false, false}},
      {std::make_unique<TimeValue>("12:00:00"), std::make_unique<TimeValue>("12:00:00.5"), {false, true, false, false, true, true}},
      {std::make_unique<TimeValue>("23:00:00"), std::make_unique<TimeValue>("23:00:00"), {true, false, false, true, false, true}},
  };
  for (auto& c : cases) {
    for (std::size_t i = 0; i < std::size(kComparisons); ++i) {
      const Plain plain = kComparisons[i].plain;
      // Calling through the member pointer lets one table drive all six operators, with i indexing
      // both kComparisons and expected.
      const bool got = boolean((c.left.get()->*plain)(*c.right));
      EXPECT_EQ(got, c.expected[i]) << c.left->literal() << " op#" << i << " " << c.right->literal();
    }
  }
  EXPECT_EQ(DateValue(-kDay).compare(DateValue(0)), Ordering::Less);
  EXPECT_EQ(TimeValue("9:00:00").compare(TimeValue("10:00:00")), Ordering::Greater);
  EXPECT_EQ(TimeValue("12:00").compare(TimeValue("12:00")), Ordering::Equal);
  // equals also compares the text, so "12:00" and "12:00:00" differ even though both name noon.
  EXPECT_FALSE(TimeValue("12:00").equals(TimeValue("12:00:00")));
  // Bytes compare unsigned: a non-ASCII byte sorts after every ASCII one.
  EXPECT_EQ(TimeValue("\xC3\xA9").compare(TimeValue("z")), Ordering::Greater);
}

TEST(DateValues, KindsDoNotMix) {
  const DateValue date(1000);
  const DateTimeValue datetime(1000);
  // A Date and a DateTime holding the same seconds never compare: the result is Ordering::None and
  // they are not equal, in both directions.
  EXPECT_EQ(date.compare(datetime), Ordering::None);
  EXPECT_EQ(datetime.compare(date), Ordering::None);
  EXPECT_FALSE(date.equals(datetime));
  EXPECT_FALSE(datetime.equals(date));
  EXPECT_EQ(TimeValue("00:16:40").compare(date), Ordering::None);

  // Plain comparisons from a Date or a DateTime against a Time, and from a Time against Text, fail
  // with the operator's own message.
  const Value* receivers[] = {&date, &datetime};
  const TimeValue time("00:00:00");
  for (const Value* receiver : receivers) {
    for (const auto& c : kComparisons) {
      EXPECT_EQ(error_of((receiver->*c.plain)(time)), c.error);
    }
  }
  for (const auto& c : kComparisons) EXPECT_EQ(error_of((time.*c.plain)(TextValue("00:00:00"))), c.error);
}

TEST(DateValues, Casts) {
  const DateTimeValue when(datetime_of("2024-01-02 10:20:30"));
  // Casting a DateTime to Date keeps the day, and the result is equal to that day's Date.
  auto as_date = when.perform_cast(ast::DateType());
  ASSERT_TRUE(as_date);
  EXPECT_EQ((*as_date)->literal(), "2024-01-02");
  // The day the instant falls on: a day is a day, whatever its time.
  const DateValue midnight(date_of("2024-01-02"));
  EXPECT_TRUE((*as_date)->equals(midnight));
  EXPECT_EQ((*as_date)->compare(midnight), Ordering::Equal);
  // A DateTime casts only to Date; Int and DateTime itself are refused.
  EXPECT_EQ(error_of(when.perform_cast(ast::IntType())), "Unexpected type to perform `Cast` with");
  EXPECT_EQ(error_of(when.perform_cast(ast::DateTimeType())), "Unexpected type to perform `Cast` with");

  // Date -> DateTime is the day's first second.
  auto as_datetime = midnight.perform_cast(ast::DateTimeType());
  ASSERT_TRUE(as_datetime);
  EXPECT_EQ((*as_datetime)->literal(), "2024-01-02 00:00:00.000");
  // Casting back to DateTime does not restore 10:20:30. The result is midnight and no longer
  // equals the original instant.
  auto back = (*as_date)->perform_cast(ast::DateTimeType());
  EXPECT_FALSE((*back)->equals(when));
  EXPECT_EQ((*back)->literal(), "2024-01-02 00:00:00.000");
  EXPECT_EQ(error_of(midnight.perform_cast(ast::TextType())), "Unexpected type to perform `Cast` with");

  // A Time has no casts at all, unlike the refused-kind errors above.
  EXPECT_EQ(error_of(TimeValue("12:00:00").perform_cast(ast::TextType())), kUnsupportedOperator);
}

TEST(DateValues, GroupComparisonsOverEmptyArrays) {
  const DateValue d(0);
  for (const auto& c : kComparisons) {
    // Over an empty array, All is true and Any is false for every operator, since there is no
    // element to test.
    auto dates = array_of({}, ast::make_date_type());
    EXPECT_TRUE(boolean((d.*c.group)(*dates, GroupComparisonOperator::All)));
    EXPECT_FALSE(boolean((d.*c.group)(*dates, GroupComparisonOperator::Any)));
    // ARRAY[] has element type Any and is accepted the same way.
    auto any = array_of({}, ast::make_any_type());
    EXPECT_TRUE(boolean((d.*c.group)(*any, GroupComparisonOperator::All)));
    EXPECT_FALSE(boolean((d.*c.group)(*any, GroupComparisonOperator::Any)));
  }
}

TEST(DateValues, GroupComparisonsOverElements) {
  const DateValue d(date_of("2024-05-17"));
  // A single equal element: <= holds for All, and < holds for none, so Any is false.
  auto same = array_of(list(std::make_unique<DateValue>(d.timestamp)), ast::make_date_type());
  EXPECT_TRUE(boolean(d.perform_group_lte(*same, GroupComparisonOperator::All)));
  EXPECT_FALSE(boolean(d.perform_group_lt(*same, GroupComparisonOperator::Any)));

  // With one element a day before and one a day after, > holds for Any but not for All, and !=
  // holds for All.
  auto around = array_of(list(std::make_unique<DateValue>(d.timestamp - kDay), std::make_unique<DateValue>(d.timestamp + kDay)),
                         ast::make_date_type());
  EXPECT_TRUE(boolean(d.perform_group_gt(*around, GroupComparisonOperator::Any)));
  EXPECT_FALSE(boolean(d.perform_group_gt(*around, GroupComparisonOperator::All)));
  EXPECT_TRUE(boolean(d.perform_group_not_eq(*around, GroupComparisonOperator::All)));

  const TimeValue t("10:00:00");
  auto times = array_of(list(std::make_unique<TimeValue>("9:00:00"), std::make_unique<TimeValue>("11:00:00")), ast::make_time_type());
  // Both elements compare above "10:00:00" by bytes, "9:00:00" included, so < holds for All.
  EXPECT_TRUE(boolean(t.perform_group_lt(*times, GroupComparisonOperator::All)));  // byte order: "9" > "1"

  const DateTimeValue w(0);
  auto stamps = array_of(list(std::make_unique<DateTimeValue>(0)), ast::make_date_time_type());
  EXPECT_TRUE(boolean(w.perform_group_eq(*stamps, GroupComparisonOperator::Any)));
}

TEST(DateValues, GroupComparisonsRefuseWithThePlainOperatorsText) {
  const DateValue d(0);
  // Group comparisons refuse an array of another kind, a non-array right side, and an Any-typed
  // array holding an Int, each with the plain operator's text.
  auto datetimes = array_of(list(std::make_unique<DateTimeValue>(0)), ast::make_date_time_type());
  auto any_with_int = array_of(list(std::make_unique<IntValue>(0)), ast::make_any_type());
  const DateValue not_an_array(0);
  for (const auto& c : kComparisons) {
    EXPECT_EQ(error_of((d.*c.group)(*datetimes, GroupComparisonOperator::Any)), c.error);
    EXPECT_EQ(error_of((d.*c.group)(not_an_array, GroupComparisonOperator::All)), c.error);
    EXPECT_EQ(error_of((d.*c.group)(*any_with_int, GroupComparisonOperator::All)), c.error);
  }
  const TimeValue t("10:00:00");
  // A Time group comparison against a single Time, not an array, is refused the same way.
  EXPECT_EQ(error_of(t.perform_group_gte(TimeValue("10:00:00"), GroupComparisonOperator::All)),
            "Unexpected type to perform `>=` with");
  // The null-safe group equality is not provided for dates.
  EXPECT_EQ(error_of(d.perform_group_null_safe_eq(*datetimes, GroupComparisonOperator::All)), kUnsupportedOperator);
}

}  // namespace
}  // namespace lorvo::core
