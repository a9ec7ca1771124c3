/*
 * A 64-bit integer for the evaluator, with arithmetic, bitwise, shift, unary and cast operators
 * declared here. OrderedValue supplies equality, ordering and the comparisons from payload(), and
 * accepts only another IntValue, so an Int compared with a Float answers the plain comparison's
 * type error instead of a truth value.
 */
#pragma once
#include <cstdint>

#include "lorvo/core/values/ordered.h"

namespace lorvo::core {

// A signed 64-bit integer. Arithmetic wraps modulo 2^64 instead of failing.
class IntValue final : public OrderedValue<IntValue> {
 public:
  static constexpr ValueKind kKind = ValueKind::Int;

  explicit IntValue(std::int64_t value) : value(value) {}

  std::int64_t value;

  // Compared with int64_t's own operators, so ordering is plain signed order: -1 sorts before 0,
  // and INT64_MIN before every other value.
  std::int64_t payload() const { return value; }

  std::string literal() const override;
  ast::TypePtr data_type() const override;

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
  ValueResult perform_unary_plus() const override;
  ValueResult perform_unary_minus() const override;
  ValueResult perform_cast(const ast::DataType& target) const override;
};

}  // namespace lorvo::core
