#include "lorvo/core/values/boolean.h"

#include "lorvo/ast/types.h"
#include "lorvo/core/values/integer.h"
#include "lorvo/core/values/null.h"

namespace lorvo::core {

namespace {

template <typename Compute>
ValueResult binary(const Value& other, const char* error, Compute compute) {
  return with_same_kind<BooleanValue>(other, error, compute);
}

}  // namespace

std::string BooleanValue::literal() const { return value ? "true" : "false"; }

ast::TypePtr BooleanValue::data_type() const { return std::make_unique<ast::BooleanType>(); }

// Both operands arrive evaluated, so the logical operators have nothing to short-circuit.
// A Null on the other side is an unknown truth: the answer is known only when this side
// decides it alone (true OR unknown, false AND unknown), else it is Null.
ValueResult BooleanValue::perform_logical_or(const Value& other) const {
  if (other.is(ValueKind::Null)) {
    if (value) return make_boolean_result(true);
    return ValuePtr(std::make_unique<NullValue>());
  }
  return binary(other, "Unexpected type to perform `||` with", [&](bool r) { return value || r; });
}

ValueResult BooleanValue::perform_logical_and(const Value& other) const {
  if (other.is(ValueKind::Null)) {
    if (!value) return make_boolean_result(false);
    return ValuePtr(std::make_unique<NullValue>());
  }
  return binary(other, "Unexpected type to perform `&&` with", [&](bool r) { return value && r; });
}

ValueResult BooleanValue::perform_logical_xor(const Value& other) const {
  if (other.is(ValueKind::Null)) return ValuePtr(std::make_unique<NullValue>());
  return binary(other, "Unexpected type to perform `^` with", [&](bool r) { return value != r; });
}

// `~` on a boolean is logical negation, like NOT.
ValueResult BooleanValue::perform_bitwise_not() const { return make_boolean_result(!value); }

ValueResult BooleanValue::perform_not() const { return make_boolean_result(!value); }

ValueResult BooleanValue::perform_cast(const ast::DataType& target) const {
  if (target.kind() == ast::DataTypeKind::Int) return std::make_unique<IntValue>(value ? 1 : 0);
  return make_error("Unexpected value to perform `CAST` with");
}

}  // namespace lorvo::core
