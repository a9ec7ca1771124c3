#pragma once
// An instant to the second, as seconds since 1970-01-01 00:00:00 UTC.
#include <cstdint>

#include "lorvo/core/values/ordered.h"

namespace lorvo::core {

class DateTimeValue final : public OrderedValue<DateTimeValue> {
 public:
  static constexpr ValueKind kKind = ValueKind::DateTime;
  explicit DateTimeValue(std::int64_t timestamp) : timestamp(timestamp) {}

  std::int64_t payload() const { return timestamp; }

  std::string literal() const override;
  ast::TypePtr data_type() const override;

  // DateTime - DateTime: the Interval between them.
  ValueResult perform_sub(const Value& other) const override;

  // To Date only: the day the instant falls on.
  ValueResult perform_cast(const ast::DataType& target) const override;

  std::int64_t timestamp;
};

}  // namespace lorvo::core
