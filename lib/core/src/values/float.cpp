#include "lorvo/core/values/float.h"

#include <cmath>
#include <cstdint>
#include <limits>

#include "lorvo/ast/types.h"
#include "lorvo/core/values/array.h"
#include "lorvo/core/values/boolean.h"
#include "lorvo/core/values/integer.h"
#include "lorvo/float_text.h"

namespace lorvo::core {

namespace {

ValueResult float_result(double v) { return std::make_unique<FloatValue>(v); }
ValueResult bool_result(bool v) { return std::make_unique<BooleanValue>(v); }

template <typename Compute>
ValueResult binary(const Value& other, const char* error, Compute compute) {
  const auto* rhs = other.as_if<FloatValue>();
  if (rhs == nullptr) return make_error(error);
  return compute(rhs->value);
}

// Truncates toward zero and clamps to the Int range; a plain cast of an out-of-range
// or NaN double is undefined behaviour.
std::int64_t saturating_to_int(double v) {
  if (std::isnan(v)) return 0;
  constexpr double kTwoTo63 = 9223372036854775808.0;
  if (v >= kTwoTo63) return std::numeric_limits<std::int64_t>::max();
  if (v <= -kTwoTo63) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(v);
}

}  // namespace

ValuePtr FloatValue::clone_box() const { return std::make_unique<FloatValue>(value); }

std::string FloatValue::literal() const { return format_float(value); }

bool FloatValue::equals(const Value& other) const {
  const auto* rhs = other.as_if<FloatValue>();
  return rhs != nullptr && rhs->value == value;
}

Ordering FloatValue::compare(const Value& other) const {
  const auto* rhs = other.as_if<FloatValue>();
  if (rhs == nullptr) return Ordering::None;
  if (value < rhs->value) return Ordering::Less;
  if (value > rhs->value) return Ordering::Greater;
  if (value == rhs->value) return Ordering::Equal;
  return Ordering::None;  // a NaN on either side
}

ast::TypePtr FloatValue::data_type() const { return std::make_unique<ast::FloatType>(); }

ValueResult FloatValue::perform_add(const Value& other) const {
  return binary(other, "Unexpected value to perform `+` with", [&](double r) { return float_result(value + r); });
}

ValueResult FloatValue::perform_sub(const Value& other) const {
  return binary(other, "Unexpected value to perform `-` with", [&](double r) { return float_result(value - r); });
}

ValueResult FloatValue::perform_mul(const Value& other) const {
  return binary(other, "Unexpected value to perform `*` with", [&](double r) { return float_result(value * r); });
}

ValueResult FloatValue::perform_div(const Value& other) const {
  return binary(other, "Unexpected value to perform `/` with", [&](double r) { return float_result(value / r); });
}

ValueResult FloatValue::perform_eq(const Value& other) const {
  return binary(other, "Unexpected type to perform `=` with", [&](double r) { return bool_result(value == r); });
}

ValueResult FloatValue::perform_not_eq(const Value& other) const {
  return binary(other, "Unexpected type to perform `!=` with", [&](double r) { return bool_result(value != r); });
}

ValueResult FloatValue::perform_gt(const Value& other) const {
  return binary(other, "Unexpected type to perform `>` with", [&](double r) { return bool_result(value > r); });
}

ValueResult FloatValue::perform_gte(const Value& other) const {
  return binary(other, "Unexpected type to perform `>=` with", [&](double r) { return bool_result(value >= r); });
}

ValueResult FloatValue::perform_lt(const Value& other) const {
  return binary(other, "Unexpected type to perform `<` with", [&](double r) { return bool_result(value < r); });
}

ValueResult FloatValue::perform_lte(const Value& other) const {
  return binary(other, "Unexpected type to perform `<=` with", [&](double r) { return bool_result(value <= r); });
}

ValueResult FloatValue::perform_group_eq(const Value& other, GroupComparisonOperator op) const {
  return perform_group_comparison(*this, other, op, &Value::perform_eq);
}

ValueResult FloatValue::perform_group_not_eq(const Value& other, GroupComparisonOperator op) const {
  return perform_group_comparison(*this, other, op, &Value::perform_not_eq);
}

ValueResult FloatValue::perform_group_gt(const Value& other, GroupComparisonOperator op) const {
  return perform_group_comparison(*this, other, op, &Value::perform_gt);
}

ValueResult FloatValue::perform_group_gte(const Value& other, GroupComparisonOperator op) const {
  return perform_group_comparison(*this, other, op, &Value::perform_gte);
}

ValueResult FloatValue::perform_group_lt(const Value& other, GroupComparisonOperator op) const {
  return perform_group_comparison(*this, other, op, &Value::perform_lt);
}

ValueResult FloatValue::perform_group_lte(const Value& other, GroupComparisonOperator op) const {
  return perform_group_comparison(*this, other, op, &Value::perform_lte);
}

ValueResult FloatValue::perform_unary_minus() const { return float_result(-value); }

ValueResult FloatValue::perform_cast(const ast::DataType& target) const {
  if (target.kind() == ast::DataTypeKind::Int) return std::make_unique<IntValue>(saturating_to_int(value));
  return make_error("Unexpected value to perform `CAST` with");
}

}  // namespace lorvo::core
