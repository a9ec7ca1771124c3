/*
 * Converts between seconds since the Unix epoch and proleptic Gregorian dates, prints them as
 * year-month-day and year-month-day hour:minute:second.000, and parses the same shapes back.
 * Parsing moves code points through a Reader into a CivilDate. timestamp_from_civil then checks
 * the year range and the day of the month before days_from_civil turns the date into a day count.
 * Printing goes the other way through civil_from_days. Floor division and modulo keep instants
 * before the epoch on the right day and time.
 */
#include "lorvo/core/calendar.h"

#include <string>

#include "lorvo/unicode.h"

namespace lorvo::core::calendar {

// Rounds toward negative infinity where C++ division truncates toward zero: floor_div(-1, 86400)
// is -1, not 0, so one second before the epoch falls on the previous day. b must be non-zero.
std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

// The result takes the sign of b: floor_mod(-1, 86400) is 86399, which reads as 23:59:59.
std::int64_t floor_mod(std::int64_t a, std::int64_t b) {
  std::int64_t r = a % b;
  if (r != 0 && ((r < 0) != (b < 0))) r += b;
  return r;
}

// Floor modulo keeps negative years right: year 0 and year -400 are leap, and year -100 is not.
bool is_leap_year(std::int64_t year) {
  return floor_mod(year, 4) == 0 && (floor_mod(year, 100) != 0 || floor_mod(year, 400) == 0);
}

unsigned days_in_month(std::int64_t year, unsigned month) {
  static constexpr unsigned kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // A month outside 1..12 answers 0 days, so timestamp_from_civil refuses every day of it, since
  // no day is both at least 1 and at most 0.
  if (month < 1 || month > 12) return 0;
  if (month == 2 && is_leap_year(year)) return 29;
  return kDays[month - 1];
}

// Eras of 400 years (146097 days) starting on March 1 make leap days fall at the end
// of each year of the era, so the day of the year is a linear formula.
std::int64_t days_from_civil(std::int64_t year, unsigned month, unsigned day) {
  // Trace for the first day of March 2000: y 2000, era 5, yoe 0, mp 0, doy 0, doe 0, so 5*146097 -
  // 719468 = 11017. Tracing the epoch day the same way gives era*146097 + doe = 719468, so the
  // subtraction puts the epoch at 0.
  const std::int64_t y = year - (month <= 2 ? 1 : 0);
  const std::int64_t era = floor_div(y, 400);
  const std::int64_t yoe = y - era * 400;  // 0..399
  // Months are counted from March: March is 0 and February 11. (153*mp+2)/5 is the number of days
  // before that month, for example 306 when mp is 10 (January).
  const std::int64_t mp = month > 2 ? month - 3 : month + 9;
  const std::int64_t doy = (153 * mp + 2) / 5 + day - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

CivilDate civil_from_days(std::int64_t days) {
  // 128 bits so that the shift to the era origin cannot overflow at the extremes.
  const __int128 z = static_cast<__int128>(days) + 719468;
  __int128 era = z / 146097;
  // Moves the quotient down for a negative remainder, so era is floored the same way floor_div
  // floors.
  if (z % 146097 < 0) --era;
  const std::int64_t doe = static_cast<std::int64_t>(z - era * 146097);  // 0..146096
  // Removes the leap days inside the era to get a year of the era in 0..399. The doe/146096 term
  // only matters on the era's last day, which would otherwise count as year 400.
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const unsigned d = static_cast<unsigned>(doy - (153 * mp + 2) / 5 + 1);
  // Maps mp back to a month: 0..9 become March..December and 10..11 become January..February,
  // which the next step places in the following year.
  const unsigned m = static_cast<unsigned>(mp < 10 ? mp + 3 : mp - 9);
  const __int128 y = static_cast<__int128>(yoe) + era * 400 + (m <= 2 ? 1 : 0);
  return CivilDate{static_cast<std::int64_t>(y), m, d};
}

// Days and seconds are both floored, so timestamp -1 gives the previous day at 23:59:59 instead of
// a negative time of day.
CivilDateTime civil_from_timestamp(std::int64_t timestamp) {
  const std::int64_t days = floor_div(timestamp, kSecondsPerDay);
  const std::int64_t secs = floor_mod(timestamp, kSecondsPerDay);
  CivilDateTime out;
  out.date = civil_from_days(days);
  out.hour = static_cast<unsigned>(secs / 3600);
  out.minute = static_cast<unsigned>(secs / 60 % 60);
  out.second = static_cast<unsigned>(secs % 60);
  return out;
}

std::optional<std::int64_t> timestamp_from_civil(std::int64_t year, unsigned month, unsigned day) {
  // Nothing is computed outside kMinYear..kMaxYear; the day check then covers both the month range
  // and leap years.
  if (year < kMinYear || year > kMaxYear) return std::nullopt;
  if (day < 1 || day > days_in_month(year, month)) return std::nullopt;
  return days_from_civil(year, month, day) * kSecondsPerDay;
}

std::optional<std::int64_t> timestamp_from_civil(const CivilDateTime& when) {
  // Rejects an hour of 24 and a leap second of 60 before any arithmetic is done.
  if (when.hour > 23 || when.minute > 59 || when.second > 59) return std::nullopt;
  auto midnight = timestamp_from_civil(when.date.year, when.date.month, when.date.day);
  if (!midnight) return std::nullopt;
  return *midnight + when.hour * 3600 + when.minute * 60 + when.second;
}

namespace {

// Pads to width but never truncates: 12345 with width 4 stays 12345.
void append_padded(std::string& out, std::uint64_t n, std::size_t width) {
  std::string digits = std::to_string(n);
  if (digits.size() < width) out.append(width - digits.size(), '0');
  out += digits;
}

void append_date(std::string& out, const CivilDate& date) {
  out += format_year(date.year);
  out.push_back('-');
  append_padded(out, date.month, 2);
  out.push_back('-');
  append_padded(out, date.day, 2);
}

}  // namespace

// Years 0..9999 print as exactly four digits. Any other year gets an explicit sign and at least
// four digits, so year 5 prints as 0005, -1 as -0001 and 10000 as +10000.
std::string format_year(std::int64_t year) {
  std::string out;
  if (year >= 0 && year <= 9999) {
    append_padded(out, static_cast<std::uint64_t>(year), 4);
    return out;
  }
  out.push_back(year < 0 ? '-' : '+');
  // Magnitude through unsigned arithmetic: negating INT64_MIN is undefined.
  const std::uint64_t magnitude = year < 0 ? 0 - static_cast<std::uint64_t>(year) : static_cast<std::uint64_t>(year);
  append_padded(out, magnitude, 4);
  return out;
}

std::string format_date(std::int64_t timestamp) {
  std::string out;
  append_date(out, civil_from_days(floor_div(timestamp, kSecondsPerDay)));
  return out;
}

std::string format_datetime(std::int64_t timestamp) {
  const CivilDateTime when = civil_from_timestamp(timestamp);
  std::string out;
  append_date(out, when.date);
  out.push_back(' ');
  append_padded(out, when.hour, 2);
  out.push_back(':');
  append_padded(out, when.minute, 2);
  out.push_back(':');
  append_padded(out, when.second, 2);
  // A timestamp holds whole seconds, so the fraction is always zero.
  out += ".000";
  return out;
}

namespace {

// A cursor over code points: a multi-byte character is one mismatch, never a stray
// byte that happens to look like a digit.
struct Reader {
  std::u32string text;
  std::size_t pos = 0;

  bool at_end() const { return pos >= text.size(); }
  bool eat(char32_t c) {
    if (!at_end() && text[pos] == c) { ++pos; return true; }
    return false;
  }
  bool is_digit() const { return !at_end() && text[pos] >= U'0' && text[pos] <= U'9'; }

  // min_digits..max_digits ASCII digits.
  std::optional<std::int64_t> number(std::size_t min_digits, std::size_t max_digits) {
    std::int64_t value = 0;
    std::size_t count = 0;
    while (is_digit() && count < max_digits) {
      value = value * 10 + static_cast<std::int64_t>(text[pos] - U'0');
      ++pos;
      ++count;
    }
    if (count < min_digits) return std::nullopt;
    return value;
  }
};

// A leading '-' negates the year and a leading '+' is accepted and ignored; month and day take one
// or two digits each.
std::optional<CivilDate> read_date(Reader& r) {
  bool negative = false;
  if (r.eat(U'-')) negative = true;
  else r.eat(U'+');
  // Six digits cover every representable year; a seventh digit is refused, not
  // silently split, because the next character must be "-".
  auto year = r.number(1, 7);
  if (!year || !r.eat(U'-')) return std::nullopt;
  auto month = r.number(1, 2);
  if (!month || !r.eat(U'-')) return std::nullopt;
  auto day = r.number(1, 2);
  if (!day) return std::nullopt;
  return CivilDate{negative ? -*year : *year, static_cast<unsigned>(*month), static_cast<unsigned>(*day)};
}

}  // namespace

// The whole text must be consumed; range and day-of-month checks are left to timestamp_from_civil.
std::optional<std::int64_t> parse_date(std::string_view text) {
  Reader r{unicode::decode_utf8(text)};
  auto date = read_date(r);
  if (!date || !r.at_end()) return std::nullopt;
  return timestamp_from_civil(date->year, date->month, date->day);
}

std::optional<std::int64_t> parse_datetime(std::string_view text) {
  // Checked on the raw bytes before decoding: a '.' anywhere makes a fraction of 1..9 digits
  // required after the seconds. The fraction is read and dropped, since timestamps keep whole
  // seconds.
  const bool with_fraction = text.find('.') != std::string_view::npos;
  Reader r{unicode::decode_utf8(text)};
  auto date = read_date(r);
  if (!date || !r.eat(U' ')) return std::nullopt;
  auto hour = r.number(1, 2);
  if (!hour || !r.eat(U':')) return std::nullopt;
  auto minute = r.number(1, 2);
  if (!minute || !r.eat(U':')) return std::nullopt;
  auto second = r.number(1, 2);
  if (!second) return std::nullopt;
  if (with_fraction) {
    if (!r.eat(U'.') || !r.number(1, 9)) return std::nullopt;
  }
  if (!r.at_end()) return std::nullopt;
  CivilDateTime when{*date, static_cast<unsigned>(*hour), static_cast<unsigned>(*minute),
                     static_cast<unsigned>(*second)};
  return timestamp_from_civil(when);
}

}  // namespace lorvo::core::calendar
