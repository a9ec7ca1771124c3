/*
 * Turns elapsed times into the analysis line printed after a query: a Duration holds whole seconds
 * plus a nanosecond remainder, sums carry between them, and format_duration shows the largest unit
 * with a nonzero whole part and a trimmed fraction.
 */
#include "lorvo/cli/analysis.h"

#include "lorvo/format_message.h"

namespace lorvo::cli {

namespace {

constexpr std::uint32_t kNanosPerSecond = 1'000'000'000;

// The whole part, then "." and the remainder's `digits` digits without trailing zeros.
std::string with_fraction(std::uint64_t whole, std::uint64_t remainder, int digits, const char* unit) {
  std::string text = std::to_string(whole);
  if (remainder != 0) {
    std::string fraction = std::to_string(remainder);
    // Padding restores the leading zeros the number lost: with_fraction(1, 5000, 6, "ms") pads
    // "5000" to "005000", trims it to "005" and gives "1.005ms".
    fraction.insert(0, static_cast<std::size_t>(digits) - fraction.size(), '0');
    while (fraction.back() == '0') fraction.pop_back();
    text.push_back('.');
    text.append(fraction);
  }
  text.append(unit);
  return text;
}

}  // namespace

Duration Duration::from(std::chrono::nanoseconds elapsed) {
  // A negative elapsed time is answered as zero instead of wrapping when cast to unsigned.
  if (elapsed.count() < 0) return Duration{};
  const auto count = static_cast<std::uint64_t>(elapsed.count());
  return Duration{count / kNanosPerSecond, static_cast<std::uint32_t>(count % kNanosPerSecond)};
}

Duration operator+(Duration a, Duration b) {
  Duration sum{a.seconds + b.seconds, a.nanoseconds + b.nanoseconds};
  // Operands made by from() each hold under a second of nanoseconds, so one carry normalises the
  // sum.
  if (sum.nanoseconds >= kNanosPerSecond) {
    sum.nanoseconds -= kNanosPerSecond;
    ++sum.seconds;
  }
  return sum;
}

// Examples: 1 s and 500'000'000 ns give "1.5s"; 1'230'000 ns gives "1.23ms"; 999 ns gives "999ns".
std::string format_duration(Duration duration) {
  const std::uint64_t n = duration.nanoseconds;
  if (duration.seconds > 0) return with_fraction(duration.seconds, n, 9, "s");
  if (n >= 1'000'000) return with_fraction(n / 1'000'000, n % 1'000'000, 6, "ms");
  if (n >= 1'000) return with_fraction(n / 1'000, n % 1'000, 3, "\u00b5s");
  return std::to_string(n) + "ns";
}

std::string analysis_line(std::uint64_t row_count, Duration front, Duration engine) {
  return format_message("{} row in set (total: {}, front: {}, engine: {})\n", row_count,
                        format_duration(front + engine), format_duration(front), format_duration(engine));
}

}  // namespace lorvo::cli
