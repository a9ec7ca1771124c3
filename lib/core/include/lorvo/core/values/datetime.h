#pragma once
// An instant to the second, as seconds since 1970-01-01 00:00:00 UTC.
#include <cstdint>

#include "lorvo/core/value.h"

namespace lorvo::core {

class DateTimeValue final : public Value {
 public:
  static constexpr ValueKind kKind = ValueKind::DateTime;
  explicit DateTimeValue(std::int64_t timestamp) : timestamp(timestamp) {}

  ValuePtr clone_box() const override;
  std::string literal() const override;
  bool equals(const Value& other) const override;
  Ordering compare(const Value& other) const override;
  ast::TypePtr data_type() const override;
  ValueKind kind() const override { return kKind; }

  ValueResult perform_eq(const Value& other) const override;
  ValueResult perform_group_eq(const Value& other, GroupComparisonOperator op) const override;
  ValueResult perform_not_eq(const Value& other) const override;
  ValueResult perform_group_not_eq(const Value& other, GroupComparisonOperator op) const override;
  ValueResult perform_gt(const Value& other) const override;
  ValueResult perform_group_gt(const Value& other, GroupComparisonOperator op) const override;
  ValueResult perform_gte(const Value& other) const override;
  ValueResult perform_group_gte(const Value& other, GroupComparisonOperator op) const override;
  ValueResult perform_lt(const Value& other) const override;
  ValueResult perform_group_lt(const Value& other, GroupComparisonOperator op) const override;
  ValueResult perform_lte(const Value& other) const override;
  ValueResult perform_group_lte(const Value& other, GroupComparisonOperator op) const override;
  // To Date only; the time of day stays in the seconds.
  ValueResult perform_cast(const ast::DataType& target) const override;

  std::int64_t timestamp;
};

}  // namespace lorvo::core
