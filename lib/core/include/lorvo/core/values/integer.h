#pragma once
#include <cstdint>

#include "lorvo/core/value.h"

namespace lorvo::core {

// A signed 64-bit integer. Arithmetic wraps modulo 2^64 instead of failing.
class IntValue final : public Value {
 public:
  static constexpr ValueKind kKind = ValueKind::Int;

  explicit IntValue(std::int64_t value) : value(value) {}

  std::int64_t value;

  ValuePtr clone_box() const override;
  std::string literal() const override;
  bool equals(const Value& other) const override;
  Ordering compare(const Value& other) const override;
  ast::TypePtr data_type() const override;
  ValueKind kind() const override { return kKind; }

  ValueResult perform_add(const Value& other) const override;
  ValueResult perform_sub(const Value& other) const override;
  ValueResult perform_mul(const Value& other) const override;
  ValueResult perform_div(const Value& other) const override;
  ValueResult perform_rem(const Value& other) const override;
  ValueResult perform_caret(const Value& other) const override;
  ValueResult perform_or(const Value& other) const override;
  ValueResult perform_and(const Value& other) const override;
  ValueResult perform_xor(const Value& other) const override;
  ValueResult perform_shl(const Value& other) const override;
  ValueResult perform_shr(const Value& other) const override;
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
  ValueResult perform_unary_plus() const override;
  ValueResult perform_unary_minus() const override;
  ValueResult perform_cast(const ast::DataType& target) const override;
};

}  // namespace lorvo::core
