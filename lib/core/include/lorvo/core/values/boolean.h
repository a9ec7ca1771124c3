/*
 * A truth value for the evaluator. OrderedValue supplies cloning, equality, ordering and the six
 * plain and ALL/ANY comparisons from payload(), so only the logical, bitwise-not, not and cast
 * operators are declared here.
 */
#pragma once
#include "lorvo/core/values/ordered.h"

namespace lorvo::core {

// A truth value; ordered false before true.
class BooleanValue final : public OrderedValue<BooleanValue> {
 public:
  static constexpr ValueKind kKind = ValueKind::Boolean;

  explicit BooleanValue(bool value) : value(value) {}

  bool value;

  // OrderedValue compares by this; a comparison whose argument is not a BooleanValue answers its
  // type error text.
  bool payload() const { return value; }

  std::string literal() const override;
  ast::TypePtr data_type() const override;

  ValueResult perform_logical_or(const Value& other) const override;
  ValueResult perform_logical_and(const Value& other) const override;
  ValueResult perform_logical_xor(const Value& other) const override;
  ValueResult perform_bitwise_not() const override;
  ValueResult perform_not() const override;
  ValueResult perform_cast(const ast::DataType& target) const override;
};

}  // namespace lorvo::core
