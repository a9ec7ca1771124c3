#pragma once
// A length of time in independent calendar parts; nothing carries between parts.
#include <cstdint>
#include <string>

#include "lorvo/result.h"

namespace lorvo::ast {

struct Interval {
  std::int64_t years = 0;
  std::int64_t months = 0;
  std::int64_t days = 0;
  std::int64_t hours = 0;
  std::int64_t minutes = 0;
  double seconds = 0.0;

  bool operator==(const Interval&) const = default;

  Result<Interval> add(const Interval& other) const;
  Result<Interval> subtract(const Interval& other) const;
  Result<Interval> multiply(std::int64_t n) const;
  Result<Interval> divide(std::int64_t n) const;
  std::string to_string() const;
};

}  // namespace lorvo::ast
