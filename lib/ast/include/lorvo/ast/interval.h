#pragma once
// A length of time in independent calendar parts; nothing carries between parts.
#include <cstdint>
#include <string>

#include "lorvo/result.h"

namespace lorvo::ast {

struct Interval {
  // Every operation that produces an interval keeps each integer part within
  // -kMaxPart..kMaxPart and |seconds| within kMaxSeconds.
  static constexpr std::int64_t kMaxPart = 170'000'000;
  static constexpr double kMaxSeconds = 1.7e8;

  std::int64_t years = 0;
  std::int64_t months = 0;
  std::int64_t days = 0;
  std::int64_t hours = 0;
  std::int64_t minutes = 0;
  double seconds = 0.0;

  // Field-wise; seconds compare as floats.
  bool operator==(const Interval&) const = default;

  Result<Interval> add(const Interval& other) const;
  Result<Interval> subtract(const Interval& other) const;
  Result<Interval> multiply(std::int64_t n) const;
  // Integer parts truncate toward zero; n == 0 is an error, not a result.
  Result<Interval> divide(std::int64_t n) const;

  // A month counts 30.4375 days and a year 365.25; the float total is truncated and
  // saturated to int64 (NaN gives 0). Used for ordering only, never for equality.
  std::int64_t total_seconds() const;

  // "1 year 2 months", "3 days 04:00:00", "-00:30:00", "00:00:5.5", "0 seconds".
  std::string to_string() const;
};

}  // namespace lorvo::ast
