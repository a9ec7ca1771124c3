#include "lorvo/core/values/boolean.h"

#include "lorvo/ast/types.h"
#include "lorvo/core/values/array.h"
#include "lorvo/core/values/integer.h"

namespace lorvo::core {

namespace {

ValueResult bool_result(bool v) { return std::make_unique<BooleanValue>(v); }

template <typename Compute>
ValueResult binary(const Value& other, const char* error, Compute compute) {
  const auto* rhs = other.as_if<BooleanValue>();
  if (rhs == nullptr) return make_error(error);
  return bool_result(compute(rhs->value));
}

}  // namespace

ValuePtr BooleanValue::clone_box() const { return std::make_unique<BooleanValue>(value); }

std::string BooleanValue::literal() const { return value ? "true" : "false"; }

bool BooleanValue::equals(const Value& other) const {
  const auto* rhs = other.as_if<BooleanValue>();
  return rhs != nullptr && rhs->value == value;
}

Ordering BooleanValue::compare(const Value& other) const {
  const auto* rhs = other.as_if<BooleanValue>();
  if (rhs == nullptr) return Ordering::None;
  if (value == rhs->value) return Ordering::Equal;
  return value ? Ordering::Greater : Ordering::Less;
}

ast::TypePtr BooleanValue::data_type() const { return std::make_unique<ast::BooleanType>(); }

// Both operands arrive evaluated, so the logical operators have nothing to short-circuit.
ValueResult BooleanValue::perform_logical_or(const Value& other) const {
  return binary(other, "Unexpected type to perform `||` with", [&](bool r) { return value || r; });
}

ValueResult BooleanValue::perform_logical_and(const Value& other) const {
  return binary(other, "Unexpected type to perform `&&` with", [&](bool r) { return value && r; });
}

ValueResult BooleanValue::perform_logical_xor(const Value& other) const {
  return binary(other, "Unexpected type to perform `^` with", [&](bool r) { return value != r; });
}

ValueResult BooleanValue::perform_eq(const Value& other) const {
  return binary(other, "Unexpected type to perform `=` with", [&](bool r) { return value == r; });
}

ValueResult BooleanValue::perform_not_eq(const Value& other) const {
  return binary(other, "Unexpected type to perform `!=` with", [&](bool r) { return value != r; });
}

ValueResult BooleanValue::perform_gt(const Value& other) const {
  return binary(other, "Unexpected type to perform `>` with", [&](bool r) { return value && !r; });
}

ValueResult BooleanValue::perform_gte(const Value& other) const {
  return binary(other, "Unexpected type to perform `>=` with", [&](bool r) { return value || !r; });
}

ValueResult BooleanValue::perform_lt(const Value& other) const {
  return binary(other, "Unexpected type to perform `<` with", [&](bool r) { return !value && r; });
}

ValueResult BooleanValue::perform_lte(const Value& other) const {
  return binary(other, "Unexpected type to perform `<=` with", [&](bool r) { return !value || r; });
}

ValueResult BooleanValue::perform_group_eq(const Value& other, GroupComparisonOperator op) const {
  return perform_group_comparison(*this, other, op, &Value::perform_eq);
}

ValueResult BooleanValue::perform_group_not_eq(const Value& other, GroupComparisonOperator op) const {
  return perform_group_comparison(*this, other, op, &Value::perform_not_eq);
}

ValueResult BooleanValue::perform_group_gt(const Value& other, GroupComparisonOperator op) const {
  return perform_group_comparison(*this, other, op, &Value::perform_gt);
}

ValueResult BooleanValue::perform_group_gte(const Value& other, GroupComparisonOperator op) const {
  return perform_group_comparison(*this, other, op, &Value::perform_gte);
}

ValueResult BooleanValue::perform_group_lt(const Value& other, GroupComparisonOperator op) const {
  return perform_group_comparison(*this, other, op, &Value::perform_lt);
}

ValueResult BooleanValue::perform_group_lte(const Value& other, GroupComparisonOperator op) const {
  return perform_group_comparison(*this, other, op, &Value::perform_lte);
}

// `~` on a boolean is logical negation, like NOT.
ValueResult BooleanValue::perform_bitwise_not() const { return bool_result(!value); }

ValueResult BooleanValue::perform_not() const { return bool_result(!value); }

ValueResult BooleanValue::perform_cast(const ast::DataType& target) const {
  if (target.kind() == ast::DataTypeKind::Int) return std::make_unique<IntValue>(value ? 1 : 0);
  return make_error("Unexpected value to perform `CAST` with");
}

}  // namespace lorvo::core
