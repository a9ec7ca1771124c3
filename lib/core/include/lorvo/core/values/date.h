#pragma once
// A calendar day as seconds since 1970-01-01 00:00:00 UTC. A date cast from a
// datetime keeps its time of day in the seconds: it is not shown, but it takes part
// in equality and ordering.
#include <cstdint>

#include "lorvo/core/value.h"

namespace lorvo::core {

class DateValue final : public Value {
 public:
  static constexpr ValueKind kKind = ValueKind::Date;
  explicit DateValue(std::int64_t timestamp) : timestamp(timestamp) {}

  ValuePtr clone_box() const override;
  std::string literal() const override;
  bool equals(const Value& other) const override;
  Ordering compare(const Value& other) const override;
  ast::TypePtr data_type() const override;
  ValueKind kind() const override { return kKind; }

  // Int days; wraps in 64 bits like integer arithmetic.
  ValueResult perform_add(const Value& other) const override;
  ValueResult perform_sub(const Value& other) const override;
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
  // To DateTime only, keeping the seconds.
  ValueResult perform_cast(const ast::DataType& target) const override;

  std::int64_t timestamp;
};

}  // namespace lorvo::core
