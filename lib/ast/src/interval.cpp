/*
 * Implements arithmetic and text output for Interval values, which hold five integer parts (years,
 * months, days, hours, minutes) and a floating seconds part. add, subtract, multiply and divide
 * all go through combine, which applies one operation to each integer part in 128-bit arithmetic
 * and returns an error Result when any part leaves ±kMaxPart or the seconds are NaN or beyond
 * kMaxSeconds. total_seconds flattens the parts into one saturated count, and to_string writes the
 * date parts as words and the clock parts as a signed hh:mm:ss.
 */
#include "lorvo/ast/interval.h"

#include <array>
#include <cmath>
#include <limits>
#include <string>

#include "lorvo/float_text.h"
#include "lorvo/format_message.h"

namespace lorvo::ast {

namespace {

using Wide = __int128;

// Digits come out least significant first and are reversed at the end, so -120 builds "021-" and
// returns "-120". The magnitude is negated in unsigned arithmetic, so the most negative value does
// not overflow.
std::string wide_to_string(Wide v) {
  if (v == 0) return "0";
  const bool negative = v < 0;
  unsigned __int128 magnitude = negative ? static_cast<unsigned __int128>(0) - static_cast<unsigned __int128>(v)
                                         : static_cast<unsigned __int128>(v);
  std::string digits;
  while (magnitude > 0) {
    digits.push_back(static_cast<char>('0' + static_cast<int>(magnitude % 10)));
    magnitude /= 10;
  }
  if (negative) digits.push_back('-');
  return std::string(digits.rbegin(), digits.rend());
}

// Integer parts are computed in 128 bits, so a sum or product is reported exactly
// in the range message instead of wrapping first.
template <typename Op>
Result<Interval> combine(const Interval& left, Op&& part_op, double seconds) {
  // Member pointers let one loop visit each integer part; part_op gets the pointer so add and
  // subtract can read the same part of the other interval.
  const std::array<std::int64_t Interval::*, 5> parts = {
      &Interval::years, &Interval::months, &Interval::days, &Interval::hours, &Interval::minutes};
  Interval out;
  for (auto part : parts) {
    const Wide value = part_op(static_cast<Wide>(left.*part), part);
    // The check runs on the widened value, so the message shows the true sum or product rather
    // than a wrapped 64-bit one.
    if (value < -Interval::kMaxPart || value > Interval::kMaxPart) {
      return make_error(format_message("Interval value out of range {}", wide_to_string(value)));
    }
    out.*part = static_cast<std::int64_t>(value);
  }
  // Seconds are checked only after every integer part has passed, so an integer error is the one
  // reported.
  if (std::isnan(seconds) || std::fabs(seconds) > Interval::kMaxSeconds) {
    return make_error("Interval value out of range");
  }
  out.seconds = seconds;
  return out;
}

// Only shorter text is padded: "5" becomes "05", while "123" stays as it is.
std::string pad2(std::string digits) {
  if (digits.size() < 2) digits.insert(0, 2 - digits.size(), '0');
  return digits;
}

// Negating in unsigned arithmetic gives 9223372036854775808 for the smallest int64 instead of
// overflowing.
std::uint64_t magnitude(std::int64_t v) {
  return v < 0 ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
}

}  // namespace

Result<Interval> Interval::add(const Interval& other) const {
  return combine(*this, [&](Wide v, auto part) { return v + static_cast<Wide>(other.*part); },
                 seconds + other.seconds);
}

Result<Interval> Interval::subtract(const Interval& other) const {
  return combine(*this, [&](Wide v, auto part) { return v - static_cast<Wide>(other.*part); },
                 seconds - other.seconds);
}

Result<Interval> Interval::multiply(std::int64_t n) const {
  return combine(*this, [&](Wide v, auto) { return v * static_cast<Wide>(n); },
                 seconds * static_cast<double>(n));
}

// Integer parts truncate toward zero and drop their remainder rather than carrying it down, so 3
// hours / 2 gives 1 hour, while the seconds divide exactly.
Result<Interval> Interval::divide(std::int64_t n) const {
  if (n == 0) return make_error("Can't perform `/` operator with 0 value");
  return combine(*this, [&](Wide v, auto) { return v / static_cast<Wide>(n); },
                 seconds / static_cast<double>(n));
}

// A month counts as 30.4375 days and a year as 365.25 days, so 1 month adds 2629800 seconds; the
// final cast truncates any fraction toward zero.
std::int64_t Interval::total_seconds() const {
  const double d = static_cast<double>(days) +
                   (static_cast<double>(months) * 30.4375 + static_cast<double>(years) * 365.25);
  double t = d * 24 * 60 * 60 + static_cast<double>(hours) * 60 * 60;
  t = static_cast<double>(minutes) * 60 + t;
  const double total = t + seconds;
  if (std::isnan(total)) return 0;
  // 2^63 is exact as a double; anything at or above it saturates.
  if (total >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
  if (total < -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(total);
}

std::string Interval::to_string() const {
  std::string out;
  auto add_part = [&](std::string part) {
    if (!out.empty()) out.push_back(' ');
    out += part;
  };
  auto date_part = [&](std::int64_t n, const char* unit) {
    // The plural "s" is added only for n >= 2, so -3 days prints as "-3 day".
    if (n != 0) add_part(format_message("{} {}{}", n, unit, n >= 2 ? "s" : ""));
  };
  date_part(years, "year");
  date_part(months, "month");
  date_part(days, "day");

  if (hours != 0 || minutes != 0 || seconds != 0.0) {
    // A zero seconds part that happens to be -0.0 (from multiplying by a negative
    // number) must not turn "+1 hour" into "-01:00:00", so a zero never signs the
    // clock; a negative NaN (written as "-nan seconds") still does.
    const bool negative = (std::signbit(seconds) && seconds != 0.0) || hours < 0 || minutes < 0;
    std::string time = negative ? "-" : "";
    // Hours and minutes print as magnitudes behind a single sign, so hours -1 and minutes 30 print
    // "-01:30:00".
    time += pad2(std::to_string(magnitude(hours)));
    time += ':';
    time += pad2(std::to_string(magnitude(minutes)));
    time += ':';
    time += pad2(format_float(std::fabs(seconds)));
    add_part(std::move(time));
  }
  // An interval with every part zero still prints a value.
  if (out.empty()) return "0 seconds";
  return out;
}

}  // namespace lorvo::ast
