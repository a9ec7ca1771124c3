#pragma once
// A time of day kept exactly as received and compared as bytes: 9:00:00 sorts after
// 10:00:00, and 12:00 is not 12:00:00.
#include <string>

#include "lorvo/core/value.h"

namespace lorvo::core {

class TimeValue final : public Value {
 public:
  static constexpr ValueKind kKind = ValueKind::Time;
  explicit TimeValue(std::string value) : value(std::move(value)) {}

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

  std::string value;
};

}  // namespace lorvo::core
