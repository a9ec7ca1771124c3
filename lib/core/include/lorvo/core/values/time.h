#pragma once
// A time of day kept exactly as received and compared as bytes: 9:00:00 sorts after
// 10:00:00, and 12:00 is not 12:00:00.
#include <string>

#include "lorvo/core/values/ordered.h"

namespace lorvo::core {

class TimeValue final : public OrderedValue<TimeValue> {
 public:
  static constexpr ValueKind kKind = ValueKind::Time;
  explicit TimeValue(std::string value) : value(std::move(value)) {}

  const std::string& payload() const { return value; }

  std::string literal() const override;
  ast::TypePtr data_type() const override;

  std::string value;
};

}  // namespace lorvo::core
