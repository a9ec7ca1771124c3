#pragma once
// The timing line printed after each result with the analysis option.
#include <chrono>
#include <cstdint>
#include <string>

namespace lorvo::cli {

struct Duration {
  std::uint64_t seconds = 0;
  std::uint32_t nanoseconds = 0;  // 0 to 999,999,999

  static Duration from(std::chrono::nanoseconds elapsed);
  friend Duration operator+(Duration a, Duration b);
  friend bool operator==(const Duration&, const Duration&) = default;
};

// "1.5s", "2.000123ms", "15µs", "7ns": the largest unit that leaves a whole part,
// the fraction without trailing zeros and never rounded.
std::string format_duration(Duration duration);

// "{count} row in set (total: ..., front: ..., engine: ...)\n"; the total is
// front plus engine.
std::string analysis_line(std::uint64_t row_count, Duration front, Duration engine);

}  // namespace lorvo::cli
