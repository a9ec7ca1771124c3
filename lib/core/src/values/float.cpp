/*
 * Float arithmetic is plain IEEE double arithmetic, so no operation reports overflow or division
 * by zero. Operands go through `with_same_kind<FloatValue>` with the operator's error text. A cast
 * to Int saturates instead of hitting undefined behaviour, and a cast to Text uses the same
 * formatting as `literal`.
 */
#include "lorvo/core/values/float.h"

#include <cmath>
#include <cstdint>
#include <limits>

#include "lorvo/ast/types.h"
#include "lorvo/core/values/integer.h"
#include "lorvo/core/values/text.h"
#include "lorvo/float_text.h"

namespace lorvo::core {

namespace {

ValueResult float_result(double v) { return std::make_unique<FloatValue>(v); }

template <typename Compute>
ValueResult binary(const Value& other, const char* error, Compute compute) {
  return with_same_kind<FloatValue>(other, error, compute);
}

// Truncates toward zero and clamps to the Int range; a plain cast of an out-of-range
// or NaN double is undefined behaviour.
std::int64_t saturating_to_int(double v) {
  if (std::isnan(v)) return 0;
  // 2^63 is exactly representable as a double, but INT64_MAX is not. So anything at or above 2^63
  // maps to max, and -2^63, which equals INT64_MIN exactly, maps to min. For example, 1e19 becomes
  // INT64_MAX.
  constexpr double kTwoTo63 = 9223372036854775808.0;
  if (v >= kTwoTo63) return std::numeric_limits<std::int64_t>::max();
  if (v <= -kTwoTo63) return std::numeric_limits<std::int64_t>::min();
  // Truncates toward zero: -2.7 becomes -2 and 2.7 becomes 2.
  return static_cast<std::int64_t>(v);
}

}  // namespace

std::string FloatValue::literal() const { return format_float(value); }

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
  // No zero test: 1/0 gives +inf, -1/0 gives -inf and 0/0 gives NaN.
  return binary(other, "Unexpected value to perform `/` with", [&](double r) { return float_result(value / r); });
}

ValueResult FloatValue::perform_unary_minus() const { return float_result(-value); }

ValueResult FloatValue::perform_cast(const ast::DataType& target) const {
  if (target.kind() == ast::DataTypeKind::Int) return std::make_unique<IntValue>(saturating_to_int(value));
  // The text is exactly what `literal` shows, so a cast to Text and printing always agree.
  if (target.kind() == ast::DataTypeKind::Text) return std::make_unique<TextValue>(literal());
  return make_error("Unexpected value to perform `CAST` with");
}

}  // namespace lorvo::core
