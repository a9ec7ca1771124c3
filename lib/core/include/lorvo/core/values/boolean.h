#pragma once
#include "lorvo/core/value.h"

namespace lorvo::core {

// A truth value; ordered false before true.
class BooleanValue final : public Value {
 public:
  static constexpr ValueKind kKind = ValueKind::Boolean;

  explicit BooleanValue(bool value) : value(value) {}

  bool value;

  ValuePtr clone_box() const override;
  std::string literal() const override;
  bool equals(const Value& other) const override;
  Ordering compare(const Value& other) const override;
  ast::TypePtr data_type() const override;
  ValueKind kind() const override { return kKind; }

  ValueResult perform_logical_or(const Value& other) const override;
  ValueResult perform_logical_and(const Value& other) const override;
  ValueResult perform_logical_xor(const Value& other) const override;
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
  ValueResult perform_bitwise_not() const override;
  ValueResult perform_not() const override;
  ValueResult perform_cast(const ast::DataType& target) const override;
};

}  // namespace lorvo::core
