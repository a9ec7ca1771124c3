#pragma once
// Our own proleptic Gregorian calendar on signed 64-bit counts, UTC, no leap seconds.
// Every function is total over its stated domain: any int64 timestamp can be split
// into a civil date and time and written, so date arithmetic that wanders far out
// still prints a true (if exotic) date instead of failing.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace lorvo::core::calendar {

inline constexpr std::int64_t kSecondsPerDay = 86400;

// Dates that the text forms read back: January 1 of -262143 to December 31 of 262142.
inline constexpr std::int64_t kMinYear = -262143;
inline constexpr std::int64_t kMaxYear = 262142;

struct CivilDate {
  std::int64_t year = 1970;
  unsigned month = 1;  // 1..12
  unsigned day = 1;    // 1..31
  bool operator==(const CivilDate&) const = default;
};

struct CivilDateTime {
  CivilDate date;
  unsigned hour = 0;    // 0..23
  unsigned minute = 0;  // 0..59
  unsigned second = 0;  // 0..59
  bool operator==(const CivilDateTime&) const = default;
};

// a / b and a mod b rounded toward minus infinity (b > 0). Safe for INT64_MIN.
std::int64_t floor_div(std::int64_t a, std::int64_t b);
std::int64_t floor_mod(std::int64_t a, std::int64_t b);

bool is_leap_year(std::int64_t year);
// 28..31; 0 for a month outside 1..12.
unsigned days_in_month(std::int64_t year, unsigned month);

// Days since 1970-01-01 of a civil date. Exact for |year| up to 10^15 (far past
// anything a 64-bit second count reaches); month and day must be in range.
std::int64_t days_from_civil(std::int64_t year, unsigned month, unsigned day);
// The civil date of a day count since 1970-01-01; every int64 is accepted.
CivilDate civil_from_days(std::int64_t days);

// Splits seconds since 1970-01-01 00:00:00 UTC; -1 is 1969-12-31 23:59:59.
CivilDateTime civil_from_timestamp(std::int64_t timestamp);

// Midnight UTC of a valid civil date as a timestamp; nullopt when the date is not a
// real day (2024-02-30) or the year lies outside kMinYear..kMaxYear.
std::optional<std::int64_t> timestamp_from_civil(std::int64_t year, unsigned month, unsigned day);
std::optional<std::int64_t> timestamp_from_civil(const CivilDateTime& when);

// "YYYY-MM-DD": at least four year digits, zero padded; a year outside 0..9999 carries
// its sign ("+10000-01-01", "-0001-12-31").
std::string format_year(std::int64_t year);
std::string format_date(std::int64_t timestamp);
// "YYYY-MM-DD HH:MM:SS.000" (the payload has no fraction of a second).
std::string format_datetime(std::int64_t timestamp);

// Reads "%Y-%m-%d": the year is an optional sign and one to seven digits, month and
// day one or two digits each; the whole text must match, the day must exist and the
// year lie within kMinYear..kMaxYear. Answers midnight UTC, or nullopt for any other
// text (callers turn that into their own error, never into 1970-01-01).
std::optional<std::int64_t> parse_date(std::string_view text);
// Reads "%Y-%m-%d %H:%M:%S" or, when the text contains a "." anywhere,
// "%Y-%m-%d %H:%M:%S%.3f" (a "." and one to nine digits, dropped). One space between
// date and time; hour, minute and second one or two digits (00..23, 00..59, 00..59).
std::optional<std::int64_t> parse_datetime(std::string_view text);

}  // namespace lorvo::core::calendar
