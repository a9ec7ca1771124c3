// Intervals: the record's arithmetic and limits, its text form, and IntervalValue's
// operators, equality (by parts) and ordering (by total seconds).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "lorvo/ast/interval.h"
#include "lorvo/ast/types.h"
#include "lorvo/core/values.h"

namespace lorvo::core {
namespace {

using ast::Interval;

// Builds an Interval from its six parts in field order (years, months, days, hours, minutes,
// seconds), so the cases below read as positional tuples.
Interval iv(std::int64_t years, std::int64_t months, std::int64_t days, std::int64_t hours, std::int64_t minutes,
            double seconds) {
  return Interval{years, months, days, hours, minutes, seconds};
}
// days and secs set a single part and leave the other five at zero, giving one-field intervals for
// the limit, division and ordering checks.
Interval days(std::int64_t n) { return iv(0, 0, n, 0, 0, 0); }
Interval secs(double s) { return iv(0, 0, 0, 0, 0, s); }

// Turns a result into text for EXPECT_EQ: on failure it gives the error message, and on success a
// marked string holding the value's text. An unexpected success then shows in the failure output
// instead of quietly failing to match a message.
std::string error_of(const Result<Interval>& r) { return r ? "(no error: " + r->to_string() + ")" : r.error(); }
std::string error_of(const ValueResult& r) { return r ? "(no error: " + (*r)->literal() + ")" : r.error(); }

// Records a test failure when the result is an error. It yields true only for a Boolean value
// holding true, so an error or a non-Boolean result reads as false.
bool boolean(const ValueResult& r) {
  EXPECT_TRUE(r.has_value()) << (r ? "" : r.error());
  return r && (*r)->is(ValueKind::Boolean) && (*r)->as<BooleanValue>().value;
}

TEST(Interval, TextForms) {
  struct Case {
    Interval interval;
    const char* text;
  };
  // The clock part prints hours and minutes with at least two digits (90 and 100 hours keep all
  // their digits). Whole seconds pad to two digits, so 7 gives "07", but fractional seconds print
  // as the double reads: 5.5 gives "5.5", and 0.1 + 0.2 gives all seventeen significant digits.
  const Case cases[] = {
      {iv(1, 2, 0, 0, 0, 0), "1 year 2 months"},
      {iv(0, 0, 3, 4, 0, 0), "3 days 04:00:00"},
      {iv(0, 0, 0, 0, -30, 0), "-00:30:00"},
      {iv(0, 0, 0, 1, 30, 0), "01:30:00"},
      {secs(5.5), "00:00:5.5"},
      {secs(0.5), "00:00:0.5"},
      {secs(12), "00:00:12"},
      {secs(-7), "-00:00:07"},
      {secs(0.1 + 0.2), "00:00:0.30000000000000004"},
      {iv(2, 0, 0, 0, 0, 0), "2 years"},
      {days(-1), "-1 day"},
      {days(-3), "-3 day"},  // only 2 or more takes the plural
      {iv(0, 13, 0, 90, 0, 0), "13 months 90:00:00"},  // nothing carries between parts
      {iv(0, 0, 0, 1, -30, 0), "-01:30:00"},           // any negative time field signs the whole clock
      {iv(0, 0, 0, 0, 0, 0), "0 seconds"},
      {iv(0, 0, 0, 0, 0, -0.0), "0 seconds"},
      {secs(std::nan("")), "00:00:NaN"},  // "nan seconds" is a valid literal
      {secs(-std::nan("")), "-00:00:NaN"},
      {iv(0, 0, 0, 2, 0, -0.0), "02:00:00"},
      {iv(170000000, -170000000, 1, 100, 0, 0), "170000000 years -170000000 month 1 day 100:00:00"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.interval.to_string(), c.text);
}

TEST(Interval, ArithmeticIsPartWise) {
  // Each part adds on its own: months 2 + -3 give -1, and minutes 5 + 70 give 75 with no carry
  // into hours. Hours 4 + 20 likewise stay 24 instead of becoming a day.
  auto sum = iv(1, 2, 3, 4, 5, 6.5).add(iv(1, -3, 0, 20, 70, 0.25));
  ASSERT_TRUE(sum);
  EXPECT_EQ(*sum, iv(2, -1, 3, 24, 75, 6.75));
  // One day minus one hour stays as 1 day and -1 hour rather than turning into 23 hours, because
  // days and hours are separate parts.
  auto diff = days(1).subtract(iv(0, 0, 0, 1, 0, 0));
  ASSERT_TRUE(diff);
  EXPECT_EQ(*diff, iv(0, 0, 1, -1, 0, 0));

  auto negated = iv(1, 2, 3, 4, 5, 6.5).multiply(-1);
  ASSERT_TRUE(negated);
  EXPECT_EQ(*negated, iv(-1, -2, -3, -4, -5, -6.5));
  // Multiplying by zero clears every part, so the text falls back to the zero form shared with an
  // all-zero record.
  auto zero = iv(1, 2, 3, 4, 5, 6.5).multiply(0);
  ASSERT_TRUE(zero);
  EXPECT_EQ(zero->to_string(), "0 seconds");

  // Integer parts divide with truncation: 7 days / 2 leaves 3 days, and the half day is dropped
  // rather than moved into hours.
  EXPECT_EQ(*days(7).divide(2), days(3));
  EXPECT_EQ(*days(-7).divide(2), days(-3));  // toward zero
  // One minute / 2 truncates the minutes part to 0, and the other parts were already zero, so the
  // result is the zero interval.
  auto minute = iv(0, 0, 0, 0, 1, 0).divide(2);
  ASSERT_TRUE(minute);
  EXPECT_EQ(minute->to_string(), "0 seconds");  // never converted into seconds
  // The seconds part is a double and divides exactly: 3 / 2 gives 1.5.
  EXPECT_EQ(secs(3).divide(2)->seconds, 1.5);
}

TEST(Interval, NegatingAPositiveClockDoesNotLeaveANegativeZero) {
  // -1 hour times -1: the seconds part becomes -0.0, which must not sign the clock.
  auto r = iv(0, 0, 0, -1, 0, 0).multiply(-1);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->to_string(), "01:00:00");
}

TEST(Interval, LimitsAndTheirMessages) {
  // The years part may reach 170000000 exactly. One more year fails, and the message ends with the
  // value the part would have had.
  EXPECT_TRUE(iv(170000000, 0, 0, 0, 0, 0).add(Interval{}));
  EXPECT_EQ(error_of(iv(170000000, 0, 0, 0, 0, 0).add(iv(1, 0, 0, 0, 0, 0))), "Interval value out of range 170000001");
  // Days are bounded on both sides: 100000000 + 100000000 fails, and so does the matching negative
  // difference. Each message carries the signed sum.
  EXPECT_EQ(error_of(days(100000000).add(days(100000000))), "Interval value out of range 200000000");
  EXPECT_EQ(error_of(days(-100000000).subtract(days(100000000))), "Interval value out of range -200000000");
  // Seconds have a bound too (1.7e8 alone still passes), but their messages carry no number.
  EXPECT_EQ(error_of(secs(1.0e8).add(secs(1.0e8))), "Interval value out of range");
  EXPECT_TRUE(secs(1.7e8).add(secs(0)));
  EXPECT_EQ(error_of(secs(-1.7e8).subtract(secs(1))), "Interval value out of range");

  // Parts are checked in order, and the message shows the exact product, even past 64 bits.
  const std::int64_t max = std::numeric_limits<std::int64_t>::max();
  // Months are checked before days. 2 × 9223372036854775807 = 18446744073709551614 does not fit in
  // 64 bits, yet the message prints it exactly, so the check cannot depend on a wrapped int64.
  EXPECT_EQ(error_of(iv(0, 2, 170000000, 0, 0, 0).multiply(max)), "Interval value out of range 18446744073709551614");
  // Years are checked before months: the years product 170000000 × max =
  // 1567973246265311887190000000 is reported, not the months product 1 × max.
  EXPECT_EQ(error_of(iv(170000000, 1, 0, 0, 0, 0).multiply(max)), "Interval value out of range 1567973246265311887190000000");
  // -1 minute × int64 min gives 2^63, one past int64 max, and the message shows it as a positive
  // unsigned number.
  EXPECT_EQ(error_of(iv(0, 0, 0, 0, -1, 0).multiply(std::numeric_limits<std::int64_t>::min())),
            "Interval value out of range 9223372036854775808");
  // 2 seconds × 100000000 passes the seconds bound, and so does 1 second × int64 min; both give
  // the numberless seconds message.
  EXPECT_EQ(error_of(secs(2).multiply(100000000)), "Interval value out of range");
  EXPECT_EQ(error_of(secs(1).multiply(std::numeric_limits<std::int64_t>::min())), "Interval value out of range");

  // Division by zero is an error rather than a zero or an unchanged result.
  EXPECT_EQ(error_of(days(1).divide(0)), "Can't perform `/` operator with 0 value");
  // Dividing by int64 min needs no special case here: -5 / min truncates to 0 days with no error.
  EXPECT_EQ(*days(-5).divide(std::numeric_limits<std::int64_t>::min()), days(0));
  // A NaN seconds part fails the range check on add, even though to_string prints it.
  EXPECT_EQ(error_of(secs(std::nan("")).add(secs(0))), "Interval value out of range");
}

TEST(Interval, TotalSeconds) {
  // A year counts as 31557600 seconds (365.25 days of 86400), and twelve months the same, so one
  // month is 2629800 seconds (30.4375 days).
  EXPECT_EQ(iv(1, 0, 0, 0, 0, 0).total_seconds(), 31557600);
  EXPECT_EQ(iv(0, 12, 0, 0, 0, 0).total_seconds(), 31557600);
  EXPECT_EQ(iv(0, 1, 0, 0, 0, 0).total_seconds(), 2629800);
  // Fractional seconds are truncated toward zero: 4.9 adds 4, and -1.9 gives -1.
  EXPECT_EQ(iv(0, 0, 1, 2, 3, 4.9).total_seconds(), 86400 + 7200 + 180 + 4);
  EXPECT_EQ(secs(-1.9).total_seconds(), -1);
  // Saturation, for records built by hand beyond the limits.
  const std::int64_t max = std::numeric_limits<std::int64_t>::max();
  // Totals beyond int64 clamp to max or min instead of wrapping, and NaN seconds count as 0.
  EXPECT_EQ(iv(max, 0, 0, 0, 0, 0).total_seconds(), max);
  EXPECT_EQ(iv(-max, 0, 0, 0, 0, 0).total_seconds(), std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(secs(std::nan("")).total_seconds(), 0);
}

TEST(IntervalValues, EqualityByPartsOrderingByTotalSeconds) {
  // Ordering uses total seconds: a month is 2629800, more than 30 days (2592000) and less than 31
  // days (2678400).
  const IntervalValue month(iv(0, 1, 0, 0, 0, 0));
  const IntervalValue d30(days(30));
  const IntervalValue d31(days(31));
  EXPECT_EQ(month.compare(d30), Ordering::Greater);
  EXPECT_EQ(month.compare(d31), Ordering::Less);
  EXPECT_TRUE(boolean(month.perform_gt(d30)));
  EXPECT_TRUE(boolean(month.perform_lte(d31)));

  // A year and twelve months have equal totals, so compare gives Equal and >= holds. equals and
  // `=` look at the parts, though, so they report a difference.
  const IntervalValue year(iv(1, 0, 0, 0, 0, 0));
  const IntervalValue twelve(iv(0, 12, 0, 0, 0, 0));
  EXPECT_EQ(year.compare(twelve), Ordering::Equal);
  EXPECT_FALSE(year.equals(twelve));
  EXPECT_FALSE(boolean(year.perform_eq(twelve)));
  EXPECT_TRUE(boolean(year.perform_not_eq(twelve)));
  EXPECT_TRUE(boolean(year.perform_gte(twelve)));
  EXPECT_FALSE(boolean(year.perform_lt(twelve)));

  // 1.2 and 1.7 seconds both truncate to 1 total second, so they order as Equal and neither is
  // greater. `=` still tells them apart by the seconds part.
  const IntervalValue a(secs(1.2));
  const IntervalValue b(secs(1.7));
  EXPECT_EQ(a.compare(b), Ordering::Equal);
  EXPECT_FALSE(boolean(b.perform_gt(a)));
  EXPECT_FALSE(boolean(a.perform_eq(b)));
  EXPECT_TRUE(boolean(a.perform_eq(IntervalValue(secs(1.2)))));
  EXPECT_TRUE(a.equals(*a.clone_box()));
}

TEST(IntervalValues, Operators) {
  const IntervalValue v(iv(0, 0, 3, 4, 0, 0));
  EXPECT_EQ(v.literal(), "3 days 04:00:00");
  EXPECT_TRUE(v.data_type()->is(ast::DataTypeKind::Interval));
  EXPECT_EQ((*v.perform_add(IntervalValue(days(1))))->literal(), "4 days 04:00:00");
  // Interval - interval goes part by part: 4 hours - 5 hours leaves -1 hour next to the 3 days,
  // and only the clock part takes the minus sign.
  EXPECT_EQ((*v.perform_sub(IntervalValue(iv(0, 0, 0, 5, 0, 0))))->literal(), "3 days -01:00:00");
  // Multiplication and division take an IntValue: 3 days 4 hours / 2 gives 1 day 2 hours, with the
  // odd day truncated away and not moved into hours.
  EXPECT_EQ((*v.perform_mul(IntValue(2)))->literal(), "6 days 08:00:00");
  EXPECT_EQ((*v.perform_div(IntValue(2)))->literal(), "1 day 02:00:00");
  EXPECT_EQ(error_of(v.perform_div(IntValue(0))), "Can't perform `/` operator with 0 value");
  // Range errors raised by the record come through the value operators with the same message.
  EXPECT_EQ(error_of(IntervalValue(days(100000000)).perform_mul(IntValue(2))), "Interval value out of range 200000000");
}

TEST(IntervalValues, WrongKindsAndMissingOperators) {
  const IntervalValue v(days(1));
  const IntValue n(1);
  const FloatValue f(1.0);
  struct Case {
    ValueResult result;
    const char* error;
  };
  // A wrong operand kind fails with a message naming the operator. An interval operand is refused
  // for `*` too, since only an IntValue multiplies. Group comparison, remainder, unary minus and
  // cast are not provided and give kUnsupportedOperator.
  Case cases[] = {
      {v.perform_add(n), "Unexpected type to perform `+` with"},
      {v.perform_sub(n), "Unexpected type to perform `-` with"},
      {v.perform_mul(f), "Unexpected type to perform `*` with"},
      {v.perform_mul(v), "Unexpected type to perform `*` with"},
      {v.perform_div(f), "Unexpected type to perform `/` with"},
      {v.perform_eq(n), "Unexpected type to perform `=` with"},
      {v.perform_not_eq(n), "Unexpected type to perform `!=` with"},
      {v.perform_gt(n), "Unexpected type to perform `>` with"},
      {v.perform_gte(n), "Unexpected type to perform `>=` with"},
      {v.perform_lt(n), "Unexpected type to perform `<` with"},
      {v.perform_lte(n), "Unexpected type to perform `<=` with"},
      {v.perform_group_eq(v, GroupComparisonOperator::All), kUnsupportedOperator},
      {v.perform_rem(n), kUnsupportedOperator},
      {v.perform_unary_minus(), kUnsupportedOperator},
      {v.perform_cast(ast::TextType()), kUnsupportedOperator},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of(c.result), c.error);
  // With a non-interval operand, compare yields Ordering::None and equals gives false, where the
  // perform_ methods give errors.
  EXPECT_EQ(v.compare(n), Ordering::None);
  EXPECT_FALSE(v.equals(n));
}

}  // namespace
}  // namespace lorvo::core
