// date_part (and so extract), date_trunc and strftime, over Dates and DateTimes.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "lorvo/core/calendar.h"
#include "lorvo/std/arguments.h"
#include "lorvo/std/registry.h"

namespace lorvo::stdlib {
namespace {

using core::ValueList;
using core::ValuePtr;
namespace cal = core::calendar;

// Registers the date and time functions into a new map on each call and passes exactly two
// arguments in the order given: date_part and date_trunc take the part name first, and strftime
// takes the value first.
ValuePtr call(const std::string& name, ValuePtr a, ValuePtr b) {
  StandardFunctionMap functions;
  ScalarRegistrar registrar(&functions, nullptr);
  register_datetime_functions(registrar);
  ValueList args;
  args.push_back(std::move(a));
  args.push_back(std::move(b));
  return functions.at(name)(args);
}

// A civil time that the calendar cannot turn into a timestamp fails the test through EXPECT_TRUE
// and yields 0, so the remaining cases still run.
std::int64_t at(std::int64_t y, unsigned mo, unsigned d, unsigned h = 0, unsigned mi = 0, unsigned s = 0) {
  const auto ts = cal::timestamp_from_civil(cal::CivilDateTime{{y, mo, d}, h, mi, s});
  EXPECT_TRUE(ts.has_value());
  return ts.value_or(0);
}

ValuePtr datetime(std::int64_t ts) { return std::make_unique<core::DateTimeValue>(ts); }
ValuePtr date(std::int64_t ts) { return std::make_unique<core::DateValue>(ts); }

// "text:Type", or "Null".
std::string shown(const ValuePtr& v) {
  return v->is(core::ValueKind::Null) ? "Null" : v->literal() + ":" + v->data_type()->literal();
}

// An interval's fields as a length of time reads them: whole years out of the months,
// hours and minutes out of one clock, each with the sign of its part; Floats, since a
// second and an epoch may hold fractions.
TEST(DatePart, PartsOfAnInterval) {
  // Stores the six fields as given, with no normalizing, so 90 minutes stays 90 minutes until
  // date_part reads it.
  const auto interval = [](std::int64_t years, std::int64_t months, std::int64_t days, std::int64_t hours,
                           std::int64_t minutes, double seconds) {
    ast::Interval i;
    i.years = years;
    i.months = months;
    i.days = days;
    i.hours = hours;
    i.minutes = minutes;
    i.seconds = seconds;
    return std::make_unique<core::IntervalValue>(i);
  };
  // Worked cases: -1 day and -2 hours is -(86400 + 7200) = -93600 seconds; 14 months read as 1
  // year and 2 months, and the quarter is 2 / 3 + 1 = 1, while 11 months give 11 / 3 + 1 = 4; -1
  // hour plus 30 minutes is -30 minutes, so the hour is 0 and the minute -30.
  const struct {
    const char* part;
    std::int64_t years, months, days, hours, minutes;
    double seconds;
    const char* expected;
  } cases[] = {
      {"epoch", 1, 1, 1, 1, 0, 1.5, "34239601.5:Float"},  // 365.25 + 30 + 1 days, an hour and 1.5 s
      {"epoch", 0, 0, -1, -2, 0, 0, "-93600:Float"},
      {"year", 0, 14, 0, 0, 0, 0, "1:Float"},
      {"month", 0, 14, 0, 0, 0, 0, "2:Float"},
      {"quarter", 0, 14, 0, 0, 0, 0, "1:Float"},
      {"quarter", 0, 11, 0, 0, 0, 0, "4:Float"},
      {"month", 0, -14, 0, 0, 0, 0, "-2:Float"},
      {"day", 0, 0, 40, 30, 0, 0, "40:Float"},  // days stay days
      {"hour", 0, 0, 0, 0, 90, 0, "1:Float"},
      {"minute", 0, 0, 0, 0, 90, 0, "30:Float"},
      {"HOUR", 0, 0, 0, 30, 0, 0, "30:Float"},
      {"second", 0, 0, 0, 0, 1, 5.25, "5.25:Float"},
      {"minute", 0, 0, 0, -1, 30, 0, "-30:Float"},
      {"hour", 0, 0, 0, -1, 30, 0, "0:Float"},
      {"dow", 0, 0, 1, 0, 0, 0, "Null"},
      {"week", 0, 0, 7, 0, 0, 0, "Null"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(shown(call("date_part", std::make_unique<core::TextValue>(c.part),
                         interval(c.years, c.months, c.days, c.hours, c.minutes, c.seconds))),
              c.expected)
        << c.part;
  }
}

TEST(DatePart, EveryPartOfADateTime) {
  // A Saturday, in ISO week 9 of 2024 (a leap year).
  const std::int64_t moment = at(2024, 3, 2, 13, 4, 5);
  struct Case {
    const char* part;
    const char* expected;
  };
  // The epoch is 1709337600 for midnight of 2024-03-02 plus 13 * 3600 + 4 * 60 + 5 = 47045
  // seconds; doy is 31 + 29 + 2 = 62; dow counts Sunday as 0, so Saturday is 6. Part names match
  // in any case, and an unknown, empty or plural name gives Null.
  const Case cases[] = {
      {"year", "2024:Int"},   {"quarter", "1:Int"}, {"month", "3:Int"},        {"week", "9:Int"},
      {"day", "2:Int"},       {"dow", "6:Int"},     {"doy", "62:Int"},         {"hour", "13:Int"},
      {"minute", "4:Int"},    {"second", "5:Int"},  {"epoch", "1709384645:Int"}, {"YEAR", "2024:Int"},
      {"Epoch", "1709384645:Int"},
      {"decade", "Null"},     {"", "Null"},         {"years", "Null"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.part);
    EXPECT_EQ(shown(call("date_part", make_text(c.part), datetime(moment))), c.expected);
  }
}

TEST(DatePart, WeeksDaysAndDatesAtTheEdges) {
  struct Case {
    ValuePtr (*make)(std::int64_t);
    std::int64_t timestamp;
    const char* part;
    const char* expected;
  };
  // One second before the epoch is timestamp -1, yet its second must read 59, not -1, so the parts
  // of negative timestamps count down from the start of the minute.
  const Case cases[] = {
      // ISO weeks: 2021-01-03 (Sunday) is in week 53 of 2020, 2024-12-30 in week 1 of 2025.
      {datetime, at(2021, 1, 3), "week", "53:Int"},
      {datetime, at(2021, 1, 4), "week", "1:Int"},
      {datetime, at(2024, 12, 30), "week", "1:Int"},
      {datetime, at(2024, 12, 31), "doy", "366:Int"},
      {datetime, at(2024, 3, 3), "dow", "0:Int"},
      {datetime, at(2024, 10, 1), "quarter", "4:Int"},
      // Before 1970.
      {datetime, at(1969, 12, 31, 23, 59, 59), "epoch", "-1:Int"},
      {datetime, at(1969, 12, 31, 23, 59, 59), "second", "59:Int"},
      // A Date counts as midnight of the day it shows, whatever time it holds inside.
      {date, at(2024, 3, 2, 13, 4, 5), "hour", "0:Int"},
      {date, at(2024, 3, 2, 13, 4, 5), "epoch", "1709337600:Int"},
      {date, at(2024, 3, 2, 13, 4, 5), "day", "2:Int"},
      // Outside the supported years.
      {datetime, std::numeric_limits<std::int64_t>::max(), "year", "Null"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.part) + " of " + std::to_string(c.timestamp));
    EXPECT_EQ(shown(call("date_part", make_text(c.part), c.make(c.timestamp))), c.expected);
  }
  // A Null part, a Null value, or a Text value in place of a date each answer Null.
  EXPECT_EQ(shown(call("date_part", make_null(), datetime(0))), "Null");
  EXPECT_EQ(shown(call("date_part", make_text("year"), make_null())), "Null");
  EXPECT_EQ(shown(call("date_part", make_text("year"), make_text("2024-01-01"))), "Null");
}

TEST(DateTrunc, StartsOfPeriodsKeepTheType) {
  const std::int64_t moment = at(2024, 5, 16, 13, 4, 5);  // a Thursday
  struct Case {
    const char* part;
    const char* expected;
  };
  // week goes back to the Monday on or before the day, so Thursday 2024-05-16 becomes 2024-05-13;
  // quarter goes to the first day of its quarter's first month, April; part names match in any
  // case, and dow is not a truncation unit.
  const Case cases[] = {
      {"year", "2024-01-01 00:00:00.000:DateTime"},   {"quarter", "2024-04-01 00:00:00.000:DateTime"},
      {"month", "2024-05-01 00:00:00.000:DateTime"},  {"week", "2024-05-13 00:00:00.000:DateTime"},
      {"day", "2024-05-16 00:00:00.000:DateTime"},    {"hour", "2024-05-16 13:00:00.000:DateTime"},
      {"minute", "2024-05-16 13:04:00.000:DateTime"}, {"second", "2024-05-16 13:04:05.000:DateTime"},
      {"Month", "2024-05-01 00:00:00.000:DateTime"},  {"dow", "Null"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.part);
    EXPECT_EQ(shown(call("date_trunc", make_text(c.part), datetime(moment))), c.expected);
  }
  // A Date stays a Date at midnight; before 1970 the start still lies earlier.
  EXPECT_EQ(shown(call("date_trunc", make_text("month"), date(moment))), "2024-05-01:Date");
  // Truncating a Date to the hour still returns a Date, and its stored timestamp is exactly
  // midnight of that day.
  const ValuePtr hour = call("date_trunc", make_text("hour"), date(moment));
  ASSERT_TRUE(hour->as_if<core::DateValue>());
  EXPECT_EQ(hour->as_if<core::DateValue>()->timestamp, at(2024, 5, 16));
  // 23:30 on 1969-12-31 has a negative timestamp, yet truncation still moves it back to 23:00
  // rather than forward.
  EXPECT_EQ(shown(call("date_trunc", make_text("hour"), datetime(at(1969, 12, 31, 23, 30)))),
            "1969-12-31 23:00:00.000:DateTime");
  // 2024-01-01 is itself a Monday, so week truncation leaves it in place.
  EXPECT_EQ(shown(call("date_trunc", make_text("week"), datetime(at(2024, 1, 1)))),
            "2024-01-01 00:00:00.000:DateTime");
  // The Monday before the earliest supported day is outside the supported years.
  EXPECT_EQ(shown(call("date_trunc", make_text("week"), datetime(at(cal::kMinYear, 1, 1)))), "Null");
  EXPECT_EQ(shown(call("date_trunc", make_text("day"), make_null())), "Null");
}

TEST(Strftime, Directives) {
  const std::int64_t moment = at(2024, 3, 2, 13, 4, 5);
  struct Case {
    const char* format;
    const char* expected;
  };
  const Case cases[] = {
      {"%Y-%m-%d %H:%M:%S", "2024-03-02 13:04:05"},
      {"%F %T", "2024-03-02 13:04:05"},
      {"%a %A %b %B", "Sat Saturday Mar March"},
      {"[%e] %I%p %j", "[ 2] 01PM 062"},
      {"%u %w %V %G %y", "6 6 09 2024 24"},
      {"%s", "1709384645"},
      {"100%% on %d", "100% on 02"},
      {"no directives", "no directives"},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format);
    EXPECT_EQ(shown(call("strftime", datetime(moment), make_text(c.format))), std::string(c.expected) + ":Text");
  }
  // Hour 0 shows as 12 on the 12-hour clock, with AM.
  EXPECT_EQ(shown(call("strftime", datetime(at(2024, 3, 2, 0, 30)), make_text("%I:%M %p"))), "12:30 AM:Text");
  // A Date formats its time as 00:00:00.
  EXPECT_EQ(shown(call("strftime", date(moment), make_text("%F %T"))), "2024-03-02 00:00:00:Text");
  // Year -44 prints as -0044, four digits after the sign, and %y gives 56, the year taken into
  // 0..99 modulo 100 rather than -44.
  EXPECT_EQ(shown(call("strftime", datetime(at(-44, 3, 15)), make_text("%Y|%y"))), "-0044|56:Text");
  // A `%` before another character or at the end, and Null arguments, give Null.
  for (const char* bad : {"%Q", "50%", "%"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(shown(call("strftime", datetime(moment), make_text(bad))), "Null");
  }
  EXPECT_EQ(shown(call("strftime", make_null(), make_text("%Y"))), "Null");
  EXPECT_EQ(shown(call("strftime", datetime(moment), make_null())), "Null");
}

}  // namespace
}  // namespace lorvo::stdlib
