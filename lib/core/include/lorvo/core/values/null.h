#pragma once
#include "lorvo/core/values/kinded.h"

namespace lorvo::core {

// NULL: equal to every other NullValue, yet never ordered. Of the operators it answers
// only the logical ones, by the three-valued truth tables (`NULL AND false` is false,
// `NULL OR true` is true, anything else Null); the evaluator gives every other operator
// that meets a Null the answer Null without asking the values.
class NullValue final : public KindedValue<NullValue> {
 public:
  static constexpr ValueKind kKind = ValueKind::Null;

  NullValue() = default;

  ValuePtr clone_box() const override;
  std::string literal() const override;
  bool equals(const Value& other) const override;
  Ordering compare(const Value& other) const override;
  ast::TypePtr data_type() const override;

  ValueResult perform_logical_or(const Value& other) const override;
  ValueResult perform_logical_and(const Value& other) const override;
  ValueResult perform_logical_xor(const Value& other) const override;
  ValueResult perform_not() const override;
  ValueResult perform_bitwise_not() const override;
};

}  // namespace lorvo::core
