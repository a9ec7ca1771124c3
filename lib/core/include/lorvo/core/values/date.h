#pragma once
// A calendar day as seconds since 1970-01-01 00:00:00 UTC. A date cast from a
// datetime keeps its time of day in the seconds: it is not shown, but it takes part
// in equality and ordering.
#include <cstdint>

#include "lorvo/core/values/ordered.h"

namespace lorvo::core {

class DateValue final : public OrderedValue<DateValue> {
 public:
  static constexpr ValueKind kKind = ValueKind::Date;
  explicit DateValue(std::int64_t timestamp) : timestamp(timestamp) {}

  std::int64_t payload() const { return timestamp; }

  std::string literal() const override;
  ast::TypePtr data_type() const override;

  // Int days; wraps in 64 bits like integer arithmetic.
  ValueResult perform_add(const Value& other) const override;
  ValueResult perform_sub(const Value& other) const override;
  // To DateTime only, keeping the seconds.
  ValueResult perform_cast(const ast::DataType& target) const override;

  std::int64_t timestamp;
};

}  // namespace lorvo::core
