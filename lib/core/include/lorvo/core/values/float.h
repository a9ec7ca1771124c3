/*
 * A double for the evaluator, with arithmetic, unary minus and casts declared here. OrderedValue
 * compares payload() with double's own operators, so a NaN is unequal to everything, itself
 * included, and compare answers None for it.
 */
#pragma once
#include "lorvo/core/values/ordered.h"

namespace lorvo::core {

// An IEEE 754 double; every bit pattern may occur, NaN, infinities and -0 included.
class FloatValue final : public OrderedValue<FloatValue> {
 public:
  static constexpr ValueKind kKind = ValueKind::Float;

  explicit FloatValue(double value) : value(value) {}

  double value;

  // Through double ==, -0 and 0 are equal and ordered Equal.
  double payload() const { return value; }

  std::string literal() const override;
  ast::TypePtr data_type() const override;

  ValueResult perform_add(const Value& other) const override;
  ValueResult perform_sub(const Value& other) const override;
  ValueResult perform_mul(const Value& other) const override;
  ValueResult perform_div(const Value& other) const override;
  ValueResult perform_unary_minus() const override;
  ValueResult perform_cast(const ast::DataType& target) const override;
};

}  // namespace lorvo::core
