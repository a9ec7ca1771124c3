/*
 * Tests the date and time functions that register_datetime_functions provides, calling each one
 * directly with hand-built argument lists and comparing the literal of its answer. Helpers turn a
 * civil year, month and day into a midnight timestamp, wrap it as a Date or DateTime value, and
 * look each function up by name in a newly built map. The cases pin calendar fields around year
 * ends, before 1970 and in signed years, the carrying of interval parts, the Null answers for
 * out-of-range or wrongly typed arguments, and the shape of the clock readings.
 */
#include <gtest/gtest.h>

#include <chrono>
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

// Builds a fresh map on every call so each lookup sees exactly what the datetime family registers;
// the null second argument means no signatures are collected. at throws for an unknown name, so a
// misspelt function name fails the test loudly.
core::StandardFunction datetime_function(const std::string& name) {
  StandardFunctionMap functions;
  ScalarRegistrar registrar(&functions, nullptr);
  register_datetime_functions(registrar);
  return functions.at(name);
}

// A civil date the calendar cannot represent records a test failure and yields 0, so the test
// keeps running instead of aborting.
std::int64_t midnight(std::int64_t y, unsigned m, unsigned d) {
  const auto ts = cal::timestamp_from_civil(y, m, d);
  EXPECT_TRUE(ts.has_value()) << y << "-" << m << "-" << d;
  return ts.value_or(0);
}

ValuePtr date_value(std::int64_t ts) { return std::make_unique<core::DateValue>(ts); }
ValuePtr datetime_value(std::int64_t ts) { return std::make_unique<core::DateTimeValue>(ts); }

ValuePtr call(const std::string& name, ValuePtr arg) {
  ValueList args;
  args.push_back(std::move(arg));
  return datetime_function(name)(args);
}

// Each integer becomes an Int value, kept in the order given.
ValuePtr call_ints(const std::string& name, std::initializer_list<std::int64_t> ints) {
  ValueList args;
  for (auto i : ints) args.push_back(make_int(i));
  return datetime_function(name)(args);
}

// Null is shown as "<null>" so that Null answers can be compared as plain text alongside real
// literals.
std::string text_of(const ValuePtr& v) { return v->is(core::ValueKind::Null) ? "<null>" : v->literal(); }

// Any answer that is not a Date, Null included, records a failure and yields 0.
std::int64_t timestamp_of(const ValuePtr& v) {
  if (const auto* d = v->as_if<core::DateValue>()) return d->timestamp;
  ADD_FAILURE() << "not a date: " << text_of(v);
  return 0;
}

// One row of the calendar table: the date under test, the function to call and the literal
// expected back.
struct DateCase {
  std::int64_t year;
  unsigned month, day;
  const char* function;
  const char* expected;
};

// Weekday numbering differs per function: Monday 2024-01-01 is weekday 0 but dayofweek 2, Sunday
// 2024-01-07 is 6 and 1, and Saturday 2024-01-06 is dayofweek 7. to_days counts from 0000-01-01,
// so 2000-01-01 lies 30 years of 365 days plus the 7 leap days 1972 to 1996 after 1970-01-01:
// 719527 + 10957 = 730484.
TEST(DateFunctions, CalendarFieldsAroundYearEndsAndBefore1970) {
  const DateCase cases[] = {
      {2024, 1, 1, "dayname", "Monday"},
      {2024, 1, 1, "weekday", "0"},
      {2024, 1, 1, "dayofweek", "2"},
      {2024, 1, 7, "weekday", "6"},
      {2024, 1, 7, "dayofweek", "1"},
      {2024, 1, 6, "dayofweek", "7"},
      {2024, 1, 7, "dayname", "Sunday"},
      // Weeks: 2024 starts on a Monday, 2023 on a Sunday (six-day first week).
      {2024, 1, 7, "weekofyear", "1"},
      {2024, 1, 8, "weekofyear", "2"},
      {2023, 1, 2, "weekofyear", "1"},
      {2023, 1, 6, "weekofyear", "1"},
      {2023, 1, 7, "weekofyear", "2"},
      {2024, 12, 31, "weekofyear", "53"},
      {2023, 12, 31, "weekofyear", "53"},
      {2025, 1, 1, "weekofyear", "1"},
      {2024, 1, 10, "yearweek", "20242"},
      {2024, 12, 31, "yearweek", "202453"},
      {2024, 12, 31, "dayofyear", "366"},
      {2023, 12, 31, "dayofyear", "365"},
      {2024, 3, 1, "dayofyear", "61"},
      {2024, 2, 29, "day", "29"},
      {2024, 2, 29, "dayofmonth", "29"},
      {2024, 3, 31, "quarter", "1"},
      {2024, 4, 1, "quarter", "2"},
      {2024, 12, 1, "quarter", "4"},
      {2024, 9, 1, "monthname", "September"},
      {2024, 12, 31, "month", "12"},
      // Before 1970.
      {1969, 12, 31, "year", "1969"},
      {1969, 12, 31, "dayname", "Wednesday"},
      {1969, 12, 31, "dayofyear", "365"},
      {1900, 3, 1, "dayofyear", "60"},  // 1900 is no leap year
      {1600, 12, 31, "dayofyear", "366"},
      // Signed years on the proleptic calendar.
      {0, 12, 31, "dayofyear", "366"},  // year 0 is a leap year
      {0, 1, 1, "year", "0"},
      {-1, 6, 15, "year", "-1"},
      {-1, 12, 31, "dayofyear", "365"},
      {-44, 3, 15, "month", "3"},
      {-44, 3, 15, "quarter", "1"},
      // to_days counts year 0 as 365 days.
      {1, 1, 1, "to_days", "365"},
      {1, 1, 2, "to_days", "366"},
      {0, 1, 1, "to_days", "0"},
      {2000, 1, 1, "to_days", "730484"},
      {1970, 1, 1, "to_days", "719527"},
      // The last supported day.
      {262142, 12, 31, "year", "262142"},
      {-262143, 1, 1, "year", "-262143"},
  };
  for (const auto& c : cases) {
    // The message names the function and the date, so a failing row can be found in the table.
    EXPECT_EQ(text_of(call(c.function, date_value(midnight(c.year, c.month, c.day)))), c.expected)
        << c.function << " of " << c.year << "-" << c.month << "-" << c.day;
  }
}

TEST(DateFunctions, TimeOfDayIsIgnoredByCalendarFieldsAndKept) {
  // 23:59:59 on the last evening of 2023 is still in 2023 and still a Sunday, weekday 6.
  const std::int64_t evening = midnight(2023, 12, 31) + 23 * 3600 + 59 * 60 + 59;
  EXPECT_EQ(text_of(call("year", date_value(evening))), "2023");
  EXPECT_EQ(text_of(call("weekday", date_value(evening))), "6");
  // A second before 1970 is still 31 December 1969, 23:59:59.
  EXPECT_EQ(text_of(call("year", date_value(-1))), "1969");
  // Hour 23 for timestamp -1 shows that the second of the day is found by flooring toward negative
  // infinity, so a timestamp before 1970 never yields a negative hour or minute.
  EXPECT_EQ(text_of(call("hour", datetime_value(-1))), "23");
  EXPECT_EQ(text_of(call("minute", datetime_value(-1))), "59");
  EXPECT_EQ(text_of(call("year", date_value(-86400))), "1969");
  const std::int64_t morning = midnight(2024, 3, 1) + 10 * 3600 + 20 * 60 + 30;
  EXPECT_EQ(text_of(call("hour", datetime_value(morning))), "10");
  EXPECT_EQ(text_of(call("minute", datetime_value(morning))), "20");

  // date() is the day of a datetime, and of a date that carries a time of day.
  const auto date = call("date", datetime_value(morning));
  EXPECT_EQ(timestamp_of(date), midnight(2024, 3, 1));
  EXPECT_EQ(text_of(date), "2024-03-01");
  EXPECT_EQ(timestamp_of(call("date", date_value(morning))), midnight(2024, 3, 1));
  // Flooring rather than truncating: the day of -1 is -86400, the start of 31 December 1969,
  // whereas truncation toward zero would give 0, which is 1 January 1970.
  EXPECT_EQ(timestamp_of(call("date", datetime_value(-1))), -86400);

  // last_day keeps the time of day too.
  EXPECT_EQ(timestamp_of(call("last_day", date_value(midnight(2024, 2, 10) + 3661))), midnight(2024, 2, 29) + 3661);
}

TEST(DateFunctions, LastDayAndMakedate) {
  struct {
    std::int64_t y;
    unsigned m, d;
    std::int64_t ly;
    unsigned lm, ld;
  } last_days[] = {
      {2024, 2, 10, 2024, 2, 29}, {2023, 12, 5, 2023, 12, 31}, {2023, 2, 28, 2023, 2, 28},
      {1900, 2, 1, 1900, 2, 28},  {-1, 12, 31, -1, 12, 31},     {262142, 12, 1, 262142, 12, 31},
  };
  // Each row maps a date to the last day of its month. February 1900 ends on the 28th because 1900
  // is not a leap year, and a date already on the last day maps to itself.
  for (const auto& c : last_days) {
    EXPECT_EQ(timestamp_of(call("last_day", date_value(midnight(c.y, c.m, c.d)))), midnight(c.ly, c.lm, c.ld)) << c.y;
  }

  // makedate reads a year and a day of that year: day 60 of leap year 2024 is 31 January days plus
  // 29, giving 29 February.
  EXPECT_EQ(timestamp_of(call_ints("makedate", {2024, 60})), midnight(2024, 2, 29));
  EXPECT_EQ(timestamp_of(call_ints("makedate", {2023, 365})), midnight(2023, 12, 31));
  EXPECT_EQ(timestamp_of(call_ints("makedate", {0, 366})), midnight(0, 12, 31));
  EXPECT_EQ(timestamp_of(call_ints("makedate", {-262143, 1})), midnight(-262143, 1, 1));
  EXPECT_EQ(timestamp_of(call_ints("makedate", {1969, 1})), midnight(1969, 1, 1));
  // Only the low 32 bits of each argument count.
  EXPECT_EQ(timestamp_of(call_ints("makedate", {(std::int64_t{1} << 32) + 2024, 1})), midnight(2024, 1, 1));
  // A day of 7 × 2^32 + 1 keeps only its low 32 bits, which are 1.
  EXPECT_EQ(timestamp_of(call_ints("makedate", {2024, (std::int64_t{7} << 32) + 1})), midnight(2024, 1, 1));
  // The lowest int64 has all of its low 32 bits zero, so it reads as year 0.
  EXPECT_EQ(timestamp_of(call_ints("makedate", {std::numeric_limits<std::int64_t>::min(), 1})), midnight(0, 1, 1));
  // Day 366 of a common year, a day of 0 or below, and years outside the supported span all answer
  // Null instead of rolling into a neighbouring year.
  for (auto args : {std::pair<std::int64_t, std::int64_t>{2023, 366}, {-1, 366}, {2023, 0}, {2023, -1},
                    {262143, 1}, {-262144, 365}, {0x7FFFFFFF, 1}, {0x80000000, 1}}) {
    EXPECT_EQ(text_of(call_ints("makedate", {args.first, args.second})), "<null>") << args.first << " " << args.second;
  }
}

TEST(DateFunctions, Maketime) {
  // maketime does no normalising. Each part is printed as given, with minutes and seconds padded
  // to two digits, so 25:61:99 and negative parts pass through unchanged.
  EXPECT_EQ(text_of(call_ints("maketime", {9, 5, 7})), "9:05:07");
  EXPECT_EQ(text_of(call_ints("maketime", {25, 61, 99})), "25:61:99");
  EXPECT_EQ(text_of(call_ints("maketime", {1, -5, 0})), "1:-5:00");
  EXPECT_EQ(text_of(call_ints("maketime", {-3, 100, 0})), "-3:100:00");
  EXPECT_EQ(text_of(call_ints("maketime", {std::numeric_limits<std::int64_t>::min(), 0, 0})),
            "-9223372036854775808:00:00");
}

// justify_days turns each whole 30 days into a month and justify_hours each whole 24 hours into a
// day. Examples: 45 days become 1 month 15 days, and 2 days 48 hours become 4 days. A negative day
// or hour count is left as it is, and months never carry into years: 11 months plus 30 days give
// 12 months.
TEST(DateFunctions, JustifyIntervals) {
  // A result that is not an interval records a failure and compares as a default interval.
  auto justify = [](const std::string& name, ast::Interval in) {
    auto out = call(name, std::make_unique<core::IntervalValue>(in));
    const auto* iv = out->as_if<core::IntervalValue>();
    EXPECT_NE(iv, nullptr);
    return iv ? iv->interval : ast::Interval{};
  };
  // Minutes and seconds are fixed at 7 and 1.5, so every comparison also checks that both pass
  // through untouched.
  auto interval = [](std::int64_t years, std::int64_t months, std::int64_t days, std::int64_t hours) {
    ast::Interval i;
    i.years = years;
    i.months = months;
    i.days = days;
    i.hours = hours;
    i.minutes = 7;
    i.seconds = 1.5;
    return i;
  };
  EXPECT_EQ(justify("justify_days", interval(0, 0, 45, 0)), interval(0, 1, 15, 0));
  EXPECT_EQ(justify("justify_days", interval(0, 0, 60, 0)), interval(0, 2, 0, 0));
  EXPECT_EQ(justify("justify_days", interval(0, 0, -40, 0)), interval(0, 0, -40, 0));
  EXPECT_EQ(justify("justify_days", interval(1, 11, 29, 50)), interval(1, 11, 29, 50));  // months stay
  EXPECT_EQ(justify("justify_days", interval(0, 11, 30, 0)), interval(0, 12, 0, 0));
  EXPECT_EQ(justify("justify_hours", interval(0, 0, 0, 30)), interval(0, 0, 1, 6));
  EXPECT_EQ(justify("justify_hours", interval(0, 0, 0, 23)), interval(0, 0, 0, 23));
  EXPECT_EQ(justify("justify_hours", interval(0, 0, 2, 48)), interval(0, 0, 4, 0));
  EXPECT_EQ(justify("justify_hours", interval(0, 0, 45, -30)), interval(0, 0, 45, -30));  // days stay
  // Parts beyond the usual bounds carry without overflowing.
  const auto big = justify("justify_days", interval(0, std::numeric_limits<std::int64_t>::max(), 60, 0));
  EXPECT_EQ(big.days, 0);
}

TEST(DateFunctions, Isdate) {
  // Only a Date value counts. A DateTime, a text that looks like a date and Null all answer false.
  EXPECT_EQ(text_of(call("isdate", date_value(0))), "true");
  EXPECT_EQ(text_of(call("isdate", datetime_value(0))), "false");
  EXPECT_EQ(text_of(call("isdate", make_text("2024-01-01"))), "false");
  EXPECT_EQ(text_of(call("isdate", make_null())), "false");
}

// Timestamps far outside the supported years (reachable by date arithmetic), and
// arguments of another kind, answer Null from every function that reads a date.
TEST(DateFunctions, OutOfRangeDatesAndOtherKindsAnswerNull) {
  // These 15 functions read a date. Each one is fed four out-of-range timestamps, an Int and a
  // Null.
  const char* date_readers[] = {"date",      "day",     "dayname",  "monthname", "dayofweek",  "dayofmonth",
                                "dayofyear", "weekofyear", "quarter", "year",      "month",      "weekday",
                                "to_days",   "last_day", "yearweek"};
  // The int64 extremes, the second after the last supported day and the second before the first
  // supported day. The calendar table above shows that both edge days themselves are accepted.
  const std::int64_t outside[] = {std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max(),
                                  midnight(262142, 12, 31) + 86400, midnight(-262143, 1, 1) - 1};
  for (const char* name : date_readers) {
    for (const auto ts : outside) EXPECT_EQ(text_of(call(name, date_value(ts))), "<null>") << name << " " << ts;
    EXPECT_EQ(text_of(call(name, make_int(5))), "<null>") << name;
    EXPECT_EQ(text_of(call(name, make_null())), "<null>") << name;
  }
  for (const char* name : {"hour", "minute"}) {
    for (const auto ts : outside) EXPECT_EQ(text_of(call(name, datetime_value(ts))), "<null>") << name;
    // hour and minute read only DateTime values, so even the valid Date 0 answers Null.
    EXPECT_EQ(text_of(call(name, date_value(0))), "<null>") << name;
  }
  EXPECT_EQ(text_of(call("justify_days", make_int(1))), "<null>");
  EXPECT_EQ(text_of(call("date", make_text("2024-01-01"))), "<null>");
}

TEST(DateFunctions, ClockShapes) {
  using namespace std::chrono;
  // The clock readings are bracketed by the whole seconds taken before and after the calls, so a
  // second ticking over between them cannot fail the test.
  const auto before = floor<seconds>(system_clock::now()).time_since_epoch().count();
  ValueList none;
  auto today = datetime_function("current_date")(none);
  auto now = datetime_function("now")(none);
  auto stamp = datetime_function("current_timestamp")(none);
  auto time = datetime_function("current_time")(none);
  const auto after = floor<seconds>(system_clock::now()).time_since_epoch().count();

  ASSERT_NE(today->as_if<core::DateValue>(), nullptr);
  // Today is the day: its first second, on or before now.
  EXPECT_EQ(today->as<core::DateValue>().timestamp % 86400, 0);
  // Today's midnight can lie up to 86399 seconds before now, so it may fall nearly a day before
  // the earlier reading.
  EXPECT_GE(today->as<core::DateValue>().timestamp, before - 86400);
  EXPECT_LE(today->as<core::DateValue>().timestamp, after);
  for (const auto* v : {now.get(), stamp.get()}) {
    ASSERT_NE(v->as_if<core::DateTimeValue>(), nullptr);
    EXPECT_GE(v->as<core::DateTimeValue>().timestamp, before);
    EXPECT_LE(v->as<core::DateTimeValue>().timestamp, after);
  }
  ASSERT_NE(time->as_if<core::TimeValue>(), nullptr);
  const std::string& t = time->as<core::TimeValue>().value;
  // current_time is HH:MM:SS with two digits per field. It is checked by position and range, not
  // against the clock.
  ASSERT_EQ(t.size(), 8U) << t;
  EXPECT_EQ(t[2], ':');
  EXPECT_EQ(t[5], ':');
  EXPECT_LE(std::stoi(t.substr(0, 2)), 23);
  EXPECT_LE(std::stoi(t.substr(3, 2)), 59);
  EXPECT_LE(std::stoi(t.substr(6, 2)), 59);
}

}  // namespace
}  // namespace lorvo::stdlib
