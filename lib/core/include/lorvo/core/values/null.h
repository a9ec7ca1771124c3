#pragma once
#include "lorvo/core/values/kinded.h"

namespace lorvo::core {

// NULL: equal to every other NullValue, yet never ordered, and with no operators.
class NullValue final : public KindedValue<NullValue> {
 public:
  static constexpr ValueKind kKind = ValueKind::Null;

  NullValue() = default;

  ValuePtr clone_box() const override;
  std::string literal() const override;
  bool equals(const Value& other) const override;
  Ordering compare(const Value& other) const override;
  ast::TypePtr data_type() const override;
};

}  // namespace lorvo::core
