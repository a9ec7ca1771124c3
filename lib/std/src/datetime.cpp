/*
 * Date and time scalar functions: the Date of a DateTime, the current UTC clock, dates and times
 * built from integers, calendar fields of a Date, and carrying whole units within intervals.
 * Arguments are read through date_arg or datetime_arg, which pass the timestamp to moment_of. A
 * year outside cal::kMinYear..kMaxYear there becomes nullopt, and the function answers Null. The
 * per-field functions share the date_to_int template, which turns a Moment into an Int.
 * register_datetime_functions binds every function with its signature and description, then
 * registers the date-part functions too.
 */
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "lorvo/ast/types.h"
#include "lorvo/core/calendar.h"
#include "lorvo/std/arguments.h"
#include "lorvo/std/registry.h"

namespace lorvo::stdlib {

using core::ValueList;
using core::ValuePtr;
namespace cal = core::calendar;

namespace {

// A timestamp taken apart. Only timestamps inside the supported years get this far:
// date arithmetic can carry a value far outside them, and those answer Null.
struct Moment {
  std::int64_t days;         // since 1970-01-01
  std::int64_t second_of_day;  // 0..86399
  cal::CivilDate date;
};

// floor_div and floor_mod keep an instant before 1970 on the right day. Timestamp -1 gives days -1
// and second_of_day 86399, which is 1969-12-31 23:59:59. Truncating division would give day 0 and
// a negative second.
std::optional<Moment> moment_of(std::int64_t timestamp) {
  const std::int64_t days = cal::floor_div(timestamp, cal::kSecondsPerDay);
  const auto date = cal::civil_from_days(days);
  if (date.year < cal::kMinYear || date.year > cal::kMaxYear) return std::nullopt;
  return Moment{days, cal::floor_mod(timestamp, cal::kSecondsPerDay), date};
}

// Only a DateValue is read here. No argument, any other kind, or a year out of range gives
// nullopt.
std::optional<Moment> date_arg(const ValueList& args, std::size_t i) {
  const auto* v = argument(args, i);
  const auto* d = v ? v->as_if<core::DateValue>() : nullptr;
  return d ? moment_of(d->timestamp) : std::nullopt;
}

// Same as date_arg, but only a DateTimeValue is read.
std::optional<Moment> datetime_arg(const ValueList& args, std::size_t i) {
  const auto* v = argument(args, i);
  const auto* d = v ? v->as_if<core::DateTimeValue>() : nullptr;
  return d ? moment_of(d->timestamp) : std::nullopt;
}

ValuePtr make_date(std::int64_t timestamp) { return std::make_unique<core::DateValue>(timestamp); }

// The Date of the day an instant falls on: a day is a day, whatever its time.
ValuePtr make_day(std::int64_t timestamp) {
  // Drops the time of day by flooring to a multiple of a day. 90061 minus 3661 gives 86400, which
  // is 1970-01-02. A negative timestamp moves back to the start of its own day, not forward.
  return make_date(timestamp - cal::floor_mod(timestamp, cal::kSecondsPerDay));
}

// 0 = Monday ... 6 = Sunday; 1970-01-01 was a Thursday.
std::int64_t weekday_of(std::int64_t days) { return cal::floor_mod(days + 3, 7); }

// Counts from 1 by taking the difference in day numbers. For 2024-03-01 that is 31 + 29 + 1 = 61.
std::int64_t day_of_year(const cal::CivilDate& date) {
  return cal::days_from_civil(date.year, date.month, date.day) - cal::days_from_civil(date.year, 1, 1) + 1;
}

// Week 1 holds January 1; when the year does not start on a Monday the first week is
// six days long and later weeks do not follow the weekdays.
std::int64_t week_of_year(const cal::CivilDate& date) {
  // c is 0 only when January 1 is a Monday. If the year starts on a Tuesday, January 6 gives (5 +
  // 1) / 7 + 1 = 1 and January 7 gives 2. If it starts on a Monday, January 7 gives 6 / 7 + 1 = 1
  // and January 8 gives 2.
  const std::int64_t c = weekday_of(cal::days_from_civil(date.year, 1, 1)) == 0 ? 0 : 1;
  return (day_of_year(date) - 1 + c) / 7 + 1;
}

std::int64_t now_seconds() {
  // The clock is floored to a whole second, so every reading here is an integral number of seconds
  // since the epoch.
  const auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
  return now.time_since_epoch().count();
}

std::string two_digits(std::int64_t n) {
  std::string text = std::to_string(n);
  // Pads only a text of one character: 5 becomes "05". A value like -5 or 123 is already two
  // characters or more and stays as it is.
  if (text.size() < 2) text.insert(0, 2 - text.size(), '0');
  return text;
}

ValuePtr fn_date(ValueList& args) {
  const auto* v = argument(args, 0);
  std::optional<std::int64_t> timestamp;
  // A Date and a DateTime are both accepted. moment_of is called only as a range check, and its
  // Moment is discarded.
  if (const auto* d = v ? v->as_if<core::DateValue>() : nullptr) timestamp = d->timestamp;
  if (const auto* d = v ? v->as_if<core::DateTimeValue>() : nullptr) timestamp = d->timestamp;
  if (!timestamp || !moment_of(*timestamp)) return make_null();
  return make_day(*timestamp);
}

ValuePtr fn_current_date(ValueList&) { return make_day(now_seconds()); }

ValuePtr fn_current_time(ValueList&) {
  // The second of the UTC day, split into fields: 3725 gives 01:02:05.
  const auto second = cal::floor_mod(now_seconds(), cal::kSecondsPerDay);
  return std::make_unique<core::TimeValue>(two_digits(second / 3600) + ":" + two_digits(second / 60 % 60) + ":" +
                                           two_digits(second % 60));
}

ValuePtr fn_current_timestamp(ValueList&) { return std::make_unique<core::DateTimeValue>(now_seconds()); }

ValuePtr fn_makedate(ValueList& args) {
  const auto y = int_arg(args, 0);
  const auto n = int_arg(args, 1);
  if (!y || !n) return make_null();
  // Only the low 32 bits count: the year as signed, the day as unsigned, so a negative
  // day is a very large one.
  const auto year = static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(*y)));
  const auto day = static_cast<std::uint32_t>(static_cast<std::uint64_t>(*n));
  // For y = 4294969320 (2^32 + 2024), the low 32 bits give year 2024. A day of -1 becomes
  // 4294967295 and fails the next check.
  if (year < cal::kMinYear || year > cal::kMaxYear) return make_null();
  const std::uint32_t days_in_year = cal::is_leap_year(year) ? 366 : 365;
  // Day 60 of 2024, a leap year, passes the check. It is January 1 plus 59 days, which is February
  // 29.
  if (day < 1 || day > days_in_year) return make_null();
  const std::int64_t days = cal::days_from_civil(year, 1, 1) + day - 1;
  return make_date(days * cal::kSecondsPerDay);
}

ValuePtr fn_maketime(ValueList& args) {
  const auto h = int_arg(args, 0);
  const auto m = int_arg(args, 1);
  const auto s = int_arg(args, 2);
  if (!h || !m || !s) return make_null();
  // The hour is written without padding, while minute and second go through two_digits.
  // maketime(9, 5, 0) is "9:05:00", and a minute of -5 stays "-5".
  return std::make_unique<core::TimeValue>(std::to_string(*h) + ":" + two_digits(*m) + ":" + two_digits(*s));
}

// The functions that read one Date and answer an integer from its calendar date.
template <std::int64_t (*F)(const Moment&)>
ValuePtr date_to_int(ValueList& args) {
  // Each instantiation binds one field function F at compile time. That gives a separate
  // ValuePtr(ValueList&) function that can be registered under its own name.
  const auto m = date_arg(args, 0);
  return m ? make_int(F(*m)) : make_null();
}

std::int64_t day_of_month(const Moment& m) { return m.date.day; }
// dayofmonth answers as day does, but is a function of its own: only char and nchar,
// and current_timestamp and now, are one function under two names.
std::int64_t day_of_month_again(const Moment& m) { return day_of_month(m); }
// Maps weekday_of's Monday-first 0..6 onto a Sunday-first 1..7. Sunday (6) gives 0 + 1 = 1, Monday
// (0) gives 2, and Saturday (5) gives 7.
std::int64_t day_of_week(const Moment& m) { return (weekday_of(m.days) + 1) % 7 + 1; }
std::int64_t day_of_year_of(const Moment& m) { return day_of_year(m.date); }
std::int64_t week_of_year_of(const Moment& m) { return week_of_year(m.date); }
std::int64_t quarter_of(const Moment& m) { return (m.date.month - 1) / 3 + 1; }
std::int64_t year_of(const Moment& m) { return m.date.year; }
std::int64_t month_of(const Moment& m) { return m.date.month; }
std::int64_t weekday_of_moment(const Moment& m) { return weekday_of(m.days); }

// Days since 0000-01-01 counted as if year 0 had 365 days (so 0001-01-01 is 365).
std::int64_t to_days_of(const Moment& m) {
  const std::int64_t y = m.date.year;
  // Counts the leap years among the y - 1 years before y. For y = 2001 that is 500 - 20 + 5 = 485,
  // so 2001-01-01 is 365 × 2001 + 485 = 730850.
  const std::int64_t leap_days = (y - 1) / 4 - (y - 1) / 100 + (y - 1) / 400;
  return 365 * y + leap_days + day_of_year(m.date) - 1;
}

ValuePtr fn_dayname(ValueList& args) {
  static constexpr const char* kNames[] = {"Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"};
  const auto m = date_arg(args, 0);
  // weekday_of is a floor_mod by 7, so the index always falls within the seven names.
  return m ? make_text(kNames[weekday_of(m->days)]) : make_null();
}

ValuePtr fn_monthname(ValueList& args) {
  static constexpr const char* kNames[] = {"January", "February", "March",     "April",   "May",      "June",
                                           "July",    "August",   "September", "October", "November", "December"};
  const auto m = date_arg(args, 0);
  // Indexes the names by month minus 1.
  return m ? make_text(kNames[m->date.month - 1]) : make_null();
}

ValuePtr fn_hour(ValueList& args) {
  const auto m = datetime_arg(args, 0);
  // Only a DateTimeValue is read. A second of day of 45296 gives hour 12, and the minute function
  // below gives 754 % 60 = 34.
  return m ? make_int(m->second_of_day / 3600) : make_null();
}

ValuePtr fn_minute(ValueList& args) {
  const auto m = datetime_arg(args, 0);
  return m ? make_int(m->second_of_day / 60 % 60) : make_null();
}

ValuePtr fn_isdate(ValueList& args) {
  const auto* v = argument(args, 0);
  // A missing argument answers false rather than Null.
  return make_bool(v && v->is(core::ValueKind::Date));  // the kind decides the data type
}

ValuePtr fn_last_day(ValueList& args) {
  const auto m = date_arg(args, 0);
  if (!m) return make_null();
  const std::int64_t first = cal::days_from_civil(m->date.year, m->date.month, 1);
  const std::int64_t last = first + cal::days_in_month(m->date.year, m->date.month) - 1;
  // The last day is the first of the month plus the month's length minus one: February 2024 gives
  // February 29. Adding second_of_day keeps any time held inside the Date value.
  return make_date(last * cal::kSecondsPerDay + m->second_of_day);
}

ValuePtr fn_yearweek(ValueList& args) {
  const auto m = date_arg(args, 0);
  if (!m) return make_null();
  // Year and week are joined as plain decimal text with no separator or padding. Week 12 of 2024
  // gives "202412".
  return make_text(std::to_string(m->date.year) + std::to_string(week_of_year(m->date)));
}

std::int64_t wrap_add(std::int64_t a, std::int64_t b) {
  // The sum is done in unsigned arithmetic, so an overflow wraps modulo 2^64 instead of being
  // signed overflow, which C++ leaves undefined.
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) + static_cast<std::uint64_t>(b));
}

// Moves whole blocks of `size` from `part` into `carry`; a negative part stays.
void carry_blocks(std::int64_t& part, std::int64_t& carry, std::int64_t size) {
  // Parts below size return early, negative ones included, so they are left as they are. With days
  // 65 and size 30, the months gain 2 and the days become 5.
  if (part < size) return;
  carry = wrap_add(carry, part / size);
  part %= size;
}

ValuePtr fn_justify_days(ValueList& args) {
  const auto* v = argument(args, 0);
  const auto* iv = v ? v->as_if<core::IntervalValue>() : nullptr;
  if (!iv) return make_null();
  auto interval = iv->interval;
  // Only days and months change. Hours are not carried into days here.
  carry_blocks(interval.days, interval.months, 30);
  return std::make_unique<core::IntervalValue>(interval);
}

ValuePtr fn_justify_hours(ValueList& args) {
  const auto* v = argument(args, 0);
  const auto* iv = v ? v->as_if<core::IntervalValue>() : nullptr;
  if (!iv) return make_null();
  auto interval = iv->interval;
  // Only hours and days change. Days are not carried into months here.
  carry_blocks(interval.hours, interval.days, 24);
  return std::make_unique<core::IntervalValue>(interval);
}

core::Signature sig(ast::TypeList params, ast::TypePtr ret) { return core::Signature(std::move(params), std::move(ret)); }

}  // namespace

void register_datetime_functions(ScalarRegistrar& r) {
  using namespace ast;
  auto date = [] { return make_type_list(make_date_type()); };
  r.add("date", fn_date,
        sig(make_type_list(make_variant_type(make_type_list(make_date_type(), make_date_time_type()))), make_date_type()),
        "The Date of a DateTime, its day, or the Date itself: `date(datetime) = '2019-03-18'` finds that day's "
        "commits. Null for Null or a date outside the years -262143 to 262142.");
  r.add("current_date", fn_current_date, core::varying(sig({}, make_date_type())),
        "Today's date in UTC.");
  r.add("current_time", fn_current_time, core::varying(sig({}, make_time_type())), "The current time of day in UTC.");
  r.add("current_timestamp", fn_current_timestamp, core::varying(sig({}, make_date_time_type())),
        "The current date and time in UTC, to the second.");
  // now and current_timestamp share the same function, fn_current_timestamp.
  r.add("now", fn_current_timestamp, core::varying(sig({}, make_date_time_type())),
        "The current date and time in UTC, to the second, as `current_timestamp`.");
  r.add("makedate", fn_makedate, sig(make_type_list(make_int_type(), make_int_type()), make_date_type()),
        "Of (year, n): the n-th day (from 1) of the year. Null for a Null argument, an n outside the year or a year "
        "outside -262143 to 262142.");
  r.add("maketime", fn_maketime, sig(make_type_list(make_int_type(), make_int_type(), make_int_type()), make_time_type()),
        "Of (hour, minute, second): the time `hour:minute:second`, written as given without checking the ranges "
        "(`maketime(25, 7, 3)` is `25:07:03`). Null for a Null argument.");
  r.add("day", date_to_int<day_of_month>, sig(date(), make_int_type()),
        "The day of the month, 1 to 31. Null for Null or a date outside the years -262143 to 262142.");
  r.add("dayname", fn_dayname, sig(date(), make_text_type()),
        "The English name of the weekday, `Monday` to `Sunday`. Null for Null or a date outside the years -262143 to "
        "262142.");
  r.add("monthname", fn_monthname, sig(date(), make_text_type()),
        "The English name of the month, `January` to `December`. Null for Null or a date outside the years -262143 "
        "to 262142.");
  r.add("hour", fn_hour, sig(make_type_list(make_date_time_type()), make_int_type()),
        "The hour, 0 to 23. Null for Null or a timestamp outside the years -262143 to 262142.");
  r.add("minute", fn_minute, sig(make_type_list(make_date_time_type()), make_int_type()),
        "The minute, 0 to 59. Null for Null or a timestamp outside the years -262143 to 262142.");
  r.add("isdate", fn_isdate, sig(make_type_list(make_any_type()), make_boolean_type()),
        "Whether the value is a Date: false for a text, even one that reads as a date, and false for Null.");
  r.add("dayofweek", date_to_int<day_of_week>, sig(date(), make_int_type()),
        "The weekday counted from Sunday: 1 for Sunday to 7 for Saturday. Null for Null or a date outside the years "
        "-262143 to 262142.");
  r.add("dayofmonth", date_to_int<day_of_month_again>, sig(date(), make_int_type()),
        "The day of the month, 1 to 31, as `day`. Null for Null or a date outside the years -262143 to 262142.");
  r.add("dayofyear", date_to_int<day_of_year_of>, sig(date(), make_int_type()),
        "The day of the year, 1 to 366. Null for Null or a date outside the years -262143 to 262142.");
  r.add("weekofyear", date_to_int<week_of_year_of>, sig(date(), make_int_type()),
        "The week of the year: January 1 to 6 are week 1 (January 1 to 7 when the year starts on a Monday), and each "
        "7 days after that a new week, whatever their weekdays. Null for Null or a date outside the years -262143 to "
        "262142.");
  r.add("quarter", date_to_int<quarter_of>, sig(date(), make_int_type()),
        "The quarter of the year, 1 to 4. Null for Null or a date outside the years -262143 to 262142.");
  r.add("year", date_to_int<year_of>, sig(date(), make_int_type()),
        "The year, of a Date or of a DateTime's day: `year(datetime)`. Null for Null or a date outside the "
        "years -262143 to 262142.");
  r.add("month", date_to_int<month_of>, sig(date(), make_int_type()),
        "The month, 1 to 12. Null for Null or a date outside the years -262143 to 262142.");
  r.add("weekday", date_to_int<weekday_of_moment>, sig(date(), make_int_type()),
        "The weekday counted from Monday: 0 for Monday to 6 for Sunday. Null for Null or a date outside the years "
        "-262143 to 262142.");
  r.add("to_days", date_to_int<to_days_of>, sig(date(), make_int_type()),
        "The number of days since year 0, counting year 0 as 365 days (0001-01-01 is 365). Null for Null or a date "
        "outside the years -262143 to 262142.");
  r.add("last_day", fn_last_day, sig(date(), make_date_type()),
        "The last day of the date's month, keeping a time of day held inside the value. Null for Null or a date "
        "outside the years -262143 to 262142.");
  r.add("yearweek", fn_yearweek, sig(date(), make_text_type()),
        "The year followed by the week of `weekofyear`, without padding: `20242` for the second week of 2024. Null "
        "for Null or a date outside the years -262143 to 262142.");
  r.add("justify_days", fn_justify_days, sig(make_type_list(make_interval_type()), make_interval_type()),
        "The interval with each 30 days carried into a month; negative days stay as they are. Null for Null.");
  r.add("justify_hours", fn_justify_hours, sig(make_type_list(make_interval_type()), make_interval_type()),
        "The interval with each 24 hours carried into a day; negative hours stay as they are. Null for Null.");
  // The date-part functions are registered through this same entry point, so one call registers
  // both sets.
  register_date_part_functions(r);
}

}  // namespace lorvo::stdlib
