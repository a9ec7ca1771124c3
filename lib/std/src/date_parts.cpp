// Fields of a date or timestamp by name (`date_part`, and the parser's `extract`), the
// truncation to a field (`date_trunc`) and formatting by `%` directives (`strftime`).
// Each takes a Date or a DateTime; a Date counts as midnight of the day it shows.
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "lorvo/ast/types.h"
#include "lorvo/core/calendar.h"
#include "lorvo/std/arguments.h"
#include "lorvo/std/meta_types.h"
#include "lorvo/std/registry.h"
#include "lorvo/std/result_size.h"

namespace lorvo::stdlib {

using core::ValueList;
using core::ValuePtr;
namespace cal = core::calendar;

namespace {

// A timestamp taken apart; only timestamps inside the supported years get this far.
struct Instant {
  std::int64_t timestamp = 0;
  std::int64_t days = 0;  // since 1970-01-01
  cal::CivilDateTime civil;
  bool is_date = false;
};

std::optional<Instant> instant_of(std::int64_t timestamp, bool is_date) {
  const std::int64_t days = cal::floor_div(timestamp, cal::kSecondsPerDay);
  if (is_date) timestamp = days * cal::kSecondsPerDay;
  Instant instant{timestamp, days, cal::civil_from_timestamp(timestamp), is_date};
  if (instant.civil.date.year < cal::kMinYear || instant.civil.date.year > cal::kMaxYear) return std::nullopt;
  return instant;
}

std::optional<Instant> instant_arg(const ValueList& args, std::size_t i) {
  const auto* v = argument(args, i);
  if (const auto* d = v ? v->as_if<core::DateValue>() : nullptr) return instant_of(d->timestamp, true);
  if (const auto* d = v ? v->as_if<core::DateTimeValue>() : nullptr) return instant_of(d->timestamp, false);
  return std::nullopt;
}

// The part's name as written, in lower case; nothing for a text of another length.
std::optional<std::string> part_arg(const ValueList& args, std::size_t i) {
  const std::string* text = text_arg(args, i);
  if (!text || text->size() > 16) return std::nullopt;
  std::string part = *text;
  for (char& c : part) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return part;
}

// 0 = Monday ... 6 = Sunday; 1970-01-01 was a Thursday.
std::int64_t monday_based_weekday(std::int64_t days) { return cal::floor_mod(days + 3, 7); }

std::int64_t day_of_year(const cal::CivilDate& date) {
  return cal::days_from_civil(date.year, date.month, date.day) - cal::days_from_civil(date.year, 1, 1) + 1;
}

// The ISO 8601 week: weeks start on Monday, and week 1 is the one holding the year's
// first Thursday, so early January can belong to the last week of the year before.
struct IsoWeek {
  std::int64_t year;
  std::int64_t week;
};

IsoWeek iso_week(std::int64_t days) {
  const std::int64_t thursday = days - monday_based_weekday(days) + 3;
  const std::int64_t year = cal::civil_from_days(thursday).year;
  return {year, (thursday - cal::days_from_civil(year, 1, 1)) / 7 + 1};
}

std::optional<std::int64_t> part_of(std::string_view part, const Instant& at) {
  const cal::CivilDateTime& c = at.civil;
  if (part == "year") return c.date.year;
  if (part == "quarter") return (c.date.month - 1) / 3 + 1;
  if (part == "month") return c.date.month;
  if (part == "week") return iso_week(at.days).week;
  if (part == "day") return c.date.day;
  if (part == "dow") return (monday_based_weekday(at.days) + 1) % 7;
  if (part == "doy") return day_of_year(c.date);
  if (part == "hour") return c.hour;
  if (part == "minute") return c.minute;
  if (part == "second") return c.second;
  if (part == "epoch") return at.timestamp;
  return std::nullopt;
}

// A field of an interval, read as one with the years carried into months and the
// hours and minutes into one clock part, as a length of time is read: 14 months are a
// year and 2 months, 90 minutes an hour and 30 minutes. The epoch counts a year as
// 365.25 days and a month as 30.
std::optional<double> interval_part_of(std::string_view part, const ast::Interval& interval) {
  const double total_months = static_cast<double>(interval.years) * 12 + static_cast<double>(interval.months);
  const double clock = static_cast<double>(interval.hours) * 3600 + static_cast<double>(interval.minutes) * 60 +
                       interval.seconds;
  if (part == "year") return std::trunc(total_months / 12);
  if (part == "quarter") return std::trunc(std::fmod(total_months, 12) / 3) + 1;
  if (part == "month") return std::fmod(total_months, 12);
  if (part == "day") return static_cast<double>(interval.days);
  if (part == "hour") return std::trunc(clock / 3600);
  if (part == "minute") return std::trunc(std::fmod(clock, 3600) / 60);
  if (part == "second") return std::fmod(clock, 60);
  if (part == "epoch") {
    constexpr double kDay = cal::kSecondsPerDay;
    return std::trunc(total_months / 12) * 365.25 * kDay + std::fmod(total_months, 12) * 30 * kDay +
           static_cast<double>(interval.days) * kDay + clock;
  }
  return std::nullopt;
}

ValuePtr fn_date_part(ValueList& args) {
  const auto part = part_arg(args, 0);
  if (const auto* interval = argument(args, 1) ? argument(args, 1)->as_if<core::IntervalValue>() : nullptr) {
    const auto value = part ? interval_part_of(*part, interval->interval) : std::nullopt;
    // A part that truncates to zero from below is 0, not -0.
    return value ? make_float(*value + 0.0) : make_null();
  }
  const auto at = instant_arg(args, 1);
  if (!part || !at) return make_null();
  const auto value = part_of(*part, *at);
  return value ? make_int(*value) : make_null();
}

// The first second of the period of `part` that holds the instant.
std::optional<std::int64_t> truncated(std::string_view part, const Instant& at) {
  const cal::CivilDate& d = at.civil.date;
  const std::int64_t day_start = at.days * cal::kSecondsPerDay;
  if (part == "second") return at.timestamp;
  if (part == "minute") return at.timestamp - cal::floor_mod(at.timestamp, 60);
  if (part == "hour") return at.timestamp - cal::floor_mod(at.timestamp, 3600);
  if (part == "day") return day_start;
  if (part == "week") return day_start - monday_based_weekday(at.days) * cal::kSecondsPerDay;
  if (part == "month") return cal::days_from_civil(d.year, d.month, 1) * cal::kSecondsPerDay;
  if (part == "quarter") return cal::days_from_civil(d.year, (d.month - 1) / 3 * 3 + 1, 1) * cal::kSecondsPerDay;
  if (part == "year") return cal::days_from_civil(d.year, 1, 1) * cal::kSecondsPerDay;
  return std::nullopt;
}

ValuePtr fn_date_trunc(ValueList& args) {
  const auto part = part_arg(args, 0);
  const auto at = instant_arg(args, 1);
  if (!part || !at) return make_null();
  const auto start = truncated(*part, *at);
  // The Monday of the first week of the earliest year lies before it.
  if (!start || !instant_of(*start, at->is_date)) return make_null();
  if (at->is_date) return std::make_unique<core::DateValue>(*start);
  return std::make_unique<core::DateTimeValue>(*start);
}

constexpr const char* kDayNames[] = {"Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"};
constexpr const char* kMonthNames[] = {"January", "February", "March",     "April",   "May",      "June",
                                       "July",    "August",   "September", "October", "November", "December"};

void append_padded(std::string& out, std::int64_t value, std::size_t width, char pad = '0') {
  std::string digits = std::to_string(value);
  if (digits.size() < width) out.append(width - digits.size(), pad);
  out += digits;
}

// Appends what one directive stands for; false for a letter that is no directive.
bool append_directive(std::string& out, char directive, const Instant& at) {
  const cal::CivilDateTime& c = at.civil;
  const std::int64_t weekday = monday_based_weekday(at.days);
  switch (directive) {
    case 'a': out.append(kDayNames[weekday], 3); return true;
    case 'A': out += kDayNames[weekday]; return true;
    case 'b': out.append(kMonthNames[c.date.month - 1], 3); return true;
    case 'B': out += kMonthNames[c.date.month - 1]; return true;
    case 'd': append_padded(out, c.date.day, 2); return true;
    case 'e': append_padded(out, c.date.day, 2, ' '); return true;
    case 'F':
      out += cal::format_year(c.date.year);
      out.push_back('-');
      append_padded(out, c.date.month, 2);
      out.push_back('-');
      append_padded(out, c.date.day, 2);
      return true;
    case 'G': out += cal::format_year(iso_week(at.days).year); return true;
    case 'H': append_padded(out, c.hour, 2); return true;
    case 'I': append_padded(out, (c.hour + 11) % 12 + 1, 2); return true;
    case 'j': append_padded(out, day_of_year(c.date), 3); return true;
    case 'm': append_padded(out, c.date.month, 2); return true;
    case 'M': append_padded(out, c.minute, 2); return true;
    case 'p': out += c.hour < 12 ? "AM" : "PM"; return true;
    case 's': out += std::to_string(at.timestamp); return true;
    case 'S': append_padded(out, c.second, 2); return true;
    case 'T':
      append_padded(out, c.hour, 2);
      out.push_back(':');
      append_padded(out, c.minute, 2);
      out.push_back(':');
      append_padded(out, c.second, 2);
      return true;
    case 'u': out += std::to_string(weekday + 1); return true;
    case 'V': append_padded(out, iso_week(at.days).week, 2); return true;
    case 'w': out += std::to_string((weekday + 1) % 7); return true;
    case 'y': append_padded(out, cal::floor_mod(c.date.year, 100), 2); return true;
    case 'Y': out += cal::format_year(c.date.year); return true;
    case '%': out.push_back('%'); return true;
    default: return false;
  }
}

ValuePtr fn_strftime(ValueList& args) {
  const auto at = instant_arg(args, 0);
  const std::string* format = text_arg(args, 1);
  if (!at || !format) return make_null();
  std::string out;
  for (std::size_t i = 0; i < format->size(); ++i) {
    const char c = (*format)[i];
    if (c != '%') {
      out.push_back(c);
    } else if (++i == format->size() || !append_directive(out, (*format)[i], *at)) {
      return make_null();
    }
    if (out.size() > kMaxResultBytes) return make_null();
  }
  return make_text(std::move(out));
}

core::Signature sig(ast::TypeList params, ast::TypePtr ret) { return core::Signature(std::move(params), std::move(ret)); }

ast::TypePtr date_or_datetime() {
  return ast::make_variant_type(ast::make_type_list(ast::make_date_type(), ast::make_date_time_type()));
}

// A field of a date is a whole number; one of an interval may hold a fraction of a
// second, and the epoch of a month is no whole number of days.
ast::TypePtr date_part_type(const ast::TypeList& types) {
  if (types.size() < 2 || !types[1]) return ast::make_int_type();
  if (types[1]->is(ast::DataTypeKind::Variant)) return ast::make_any_type();
  return types[1]->is(ast::DataTypeKind::Interval) ? ast::make_float_type() : ast::make_int_type();
}

}  // namespace

void register_date_part_functions(ScalarRegistrar& r) {
  using namespace ast;
  r.add("date_part", fn_date_part,
        sig(make_type_list(make_text_type(),
                           make_variant_type(make_type_list(make_date_type(), make_date_time_type(),
                                                            make_interval_type()))),
            make_dynamic_type(date_part_type)),
        "Of ('part', x): one field of x as an Int, also written `extract(part FROM x)`. The parts: `year`, "
        "`quarter` (1 to 4), `month` (1 to 12), `week` (the ISO week, 1 to 53, weeks starting on Monday), `day` "
        "(of the month), `dow` (0 for Sunday to 6 for Saturday), `doy` (1 to 366), `hour`, `minute`, `second`, and "
        "`epoch` (seconds since 1970-01-01 00:00:00 UTC). The part is not case-sensitive; a Date counts as "
        "midnight. Of an Interval, a Float: `year`, `quarter`, `month` (the months past whole years), `day`, "
        "`hour`, `minute` (the minutes past whole hours), `second` (past whole minutes, with its fraction) and "
        "`epoch` (the length in seconds, a year counted as 365.25 days and a month as 30 days); `week`, `dow` and "
        "`doy` are Null. Null for Null, another part, or a date outside the years -262143 to 262142.");
  r.add("date_trunc", fn_date_trunc,
        sig(make_type_list(make_text_type(), date_or_datetime()), make_dynamic_type(second_argument_type)),
        "Of ('part', x): the start of the `year`, `quarter`, `month`, `week` (its Monday), `day`, `hour`, `minute` "
        "or `second` that holds x, of the same type as x (a Date stays a Date, at midnight). The part is not "
        "case-sensitive. Null for Null, another part, or an answer outside the years -262143 to 262142.");
  r.add("strftime", fn_strftime, sig(make_type_list(date_or_datetime(), make_text_type()), make_text_type()),
        "Of (x, format): the format with each directive replaced by a field of x: `%Y` year, `%m` month 01-12, "
        "`%d` day 01-31, `%e` day padded with a space, `%H` hour 00-23, `%I` hour 01-12, `%p` AM or PM, `%M` "
        "minute, `%S` second, `%j` day of the year 001-366, `%a`/`%A` weekday name short/full, `%b`/`%B` month name "
        "short/full, `%u` weekday 1 (Monday) to 7, `%w` weekday 0 (Sunday) to 6, `%V` ISO week 01-53, `%G` its "
        "year, `%y` year 00-99, `%s` seconds since 1970, `%F` as `%Y-%m-%d`, `%T` as `%H:%M:%S`, `%%` a `%`. A "
        "Date counts as midnight. Null for Null, a `%` before any other character or at the end, or a date outside "
        "the years -262143 to 262142.");
}

}  // namespace lorvo::stdlib
