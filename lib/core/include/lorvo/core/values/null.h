#pragma once
#include "lorvo/core/value.h"

namespace lorvo::core {

// NULL: equal to every other NullValue, yet never ordered, and with no operators.
class NullValue final : public Value {
 public:
  static constexpr ValueKind kKind = ValueKind::Null;

  NullValue() = default;

  ValuePtr clone_box() const override;
  std::string literal() const override;
  bool equals(const Value& other) const override;
  Ordering compare(const Value& other) const override;
  ast::TypePtr data_type() const override;
  ValueKind kind() const override { return kKind; }
};

}  // namespace lorvo::core
