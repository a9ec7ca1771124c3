#include "lorvo/core/values/null.h"

#include "lorvo/ast/types.h"
#include "lorvo/core/values/boolean.h"

namespace lorvo::core {

ValuePtr NullValue::clone_box() const { return std::make_unique<NullValue>(); }

std::string NullValue::literal() const { return "Null"; }

bool NullValue::equals(const Value& other) const { return other.is(kKind); }

// Nulls are alike for membership tests but never take a place in an order.
Ordering NullValue::compare(const Value&) const { return Ordering::None; }

ast::TypePtr NullValue::data_type() const { return std::make_unique<ast::NullType>(); }

namespace {

// The answer when `other` alone decides, whatever the unknown side holds. Beside an
// array (`||`) or a range (`&&`) the operator asks whether they overlap, which an
// unknown side leaves unknown.
ValueResult decided_by(const Value& other, bool deciding) {
  const auto* flag = other.as_if<BooleanValue>();
  if (flag && flag->value == deciding) return make_boolean_result(deciding);
  if (flag || other.is(ValueKind::Null)) return ValuePtr(std::make_unique<NullValue>());
  if (other.is(deciding ? ValueKind::Array : ValueKind::Range)) return ValuePtr(std::make_unique<NullValue>());
  return make_error(kUnsupportedOperator);
}

}  // namespace

ValueResult NullValue::perform_logical_or(const Value& other) const { return decided_by(other, true); }
ValueResult NullValue::perform_logical_and(const Value& other) const { return decided_by(other, false); }

ValueResult NullValue::perform_logical_xor(const Value& other) const {
  if (!other.is(ValueKind::Boolean) && !other.is(ValueKind::Null)) return make_error(kUnsupportedOperator);
  return ValuePtr(std::make_unique<NullValue>());
}

ValueResult NullValue::perform_not() const { return ValuePtr(std::make_unique<NullValue>()); }
ValueResult NullValue::perform_bitwise_not() const { return ValuePtr(std::make_unique<NullValue>()); }

}  // namespace lorvo::core
