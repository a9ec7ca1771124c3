/*
 * Int arithmetic wraps modulo 2^64 instead of failing. The only errors are a wrong operand type,
 * division or remainder by zero, and a negative exponent. Add, subtract, multiply, negate and left
 * shift go through unsigned values. Shift counts are masked to 0..63, and casts reach Boolean,
 * Float and Text.
 */
#include "lorvo/core/values/integer.h"

#include <string>

#include "lorvo/ast/types.h"
#include "lorvo/core/values/float.h"
#include "lorvo/core/values/text.h"

namespace lorvo::core {

namespace {

// Wrapping arithmetic goes through unsigned 64-bit values, where overflow is defined;
// converting back to signed is modular since C++20.
std::uint64_t bits(std::int64_t v) { return static_cast<std::uint64_t>(v); }
std::int64_t from_bits(std::uint64_t v) { return static_cast<std::int64_t>(v); }

ValueResult int_result(std::int64_t v) { return std::make_unique<IntValue>(v); }

template <typename Compute>
ValueResult binary(const Value& other, const char* error, Compute compute) {
  return with_same_kind<IntValue>(other, error, compute);
}

}  // namespace

std::string IntValue::literal() const { return std::to_string(value); }

ast::TypePtr IntValue::data_type() const { return std::make_unique<ast::IntType>(); }

ValueResult IntValue::perform_add(const Value& other) const {
  return binary(other, "Unexpected type to perform `+` with",
                [&](std::int64_t r) { return int_result(from_bits(bits(value) + bits(r))); });
}

ValueResult IntValue::perform_sub(const Value& other) const {
  return binary(other, "Unexpected type to perform `-` with",
                [&](std::int64_t r) { return int_result(from_bits(bits(value) - bits(r))); });
}

ValueResult IntValue::perform_mul(const Value& other) const {
  return binary(other, "Unexpected type to perform `*` with",
                [&](std::int64_t r) { return int_result(from_bits(bits(value) * bits(r))); });
}

ValueResult IntValue::perform_div(const Value& other) const {
  return binary(other, "Unexpected type to perform `/` with", [&](std::int64_t r) -> ValueResult {
    // Checked first, since dividing by zero in C++ is undefined behaviour.
    if (r == 0) return make_error("Can't perform `/` operator with 0 value");
    // The one quotient that does not fit wraps like every other overflow.
    if (r == -1) return int_result(from_bits(0 - bits(value)));
    // Truncates toward zero: -7 / 2 is -3.
    return int_result(value / r);
  });
}

ValueResult IntValue::perform_rem(const Value& other) const {
  return binary(other, "Unexpected type to perform `%` with", [&](std::int64_t r) -> ValueResult {
    if (r == 0) return make_error("Can't perform `%` operator with 0 value");
    // INT64_MIN % -1 traps on x86 although the answer is plainly 0.
    if (r == -1) return int_result(0);
    // The sign follows the dividend: -7 % 2 is -1 and 7 % -2 is 1.
    return int_result(value % r);
  });
}

ValueResult IntValue::perform_caret(const Value& other) const {
  return binary(other, "Unexpected type to perform `^` with", [&](std::int64_t e) -> ValueResult {
    if (e < 0) return make_error("Caret right side hand can't be negative value");
    auto n = static_cast<std::uint32_t>(bits(e));
    // The base is multiplied as unsigned, so powers that overflow wrap instead of being undefined.
    std::uint64_t base = bits(value);
    std::uint64_t acc = 1;
    // Square-and-multiply. For an exponent of 5 (binary 101), acc becomes b, then the base becomes
    // b^2 and then b^4, and finally acc becomes b*b^4 = b^5. An exponent of 0 skips the loop and
    // gives 1.
    while (n != 0) {
      if ((n & 1U) != 0) {
        acc *= base;
        // Stops on the last set bit, so no final squaring is computed that nothing would use.
        if (n == 1) break;
      }
      n >>= 1U;
      base *= base;
    }
    return int_result(from_bits(acc));
  });
}

ValueResult IntValue::perform_or(const Value& other) const {
  return binary(other, "Unexpected type to perform `|` with", [&](std::int64_t r) { return int_result(value | r); });
}

ValueResult IntValue::perform_and(const Value& other) const {
  return binary(other, "Unexpected type to perform `&` with", [&](std::int64_t r) { return int_result(value & r); });
}

// This is bitwise exclusive or; `perform_caret` is the power operator.
ValueResult IntValue::perform_xor(const Value& other) const {
  return binary(other, "Unexpected type to perform `^` with", [&](std::int64_t r) { return int_result(value ^ r); });
}

ValueResult IntValue::perform_shl(const Value& other) const {
  return binary(other, "Unexpected type to perform `<<` with",
                [&](std::int64_t r) { return int_result(from_bits(bits(value) << (bits(r) & 63U))); });
}

ValueResult IntValue::perform_shr(const Value& other) const {
  // Right shift of a negative signed value is arithmetic since C++20.
  return binary(other, "Unexpected type to perform `>>` with",
                [&](std::int64_t r) { return int_result(value >> (bits(r) & 63U)); });
}

ValueResult IntValue::perform_unary_plus() const { return int_result(value); }

// Wraps: negating INT64_MIN gives INT64_MIN.
ValueResult IntValue::perform_unary_minus() const { return int_result(from_bits(0 - bits(value))); }

ValueResult IntValue::perform_cast(const ast::DataType& target) const {
  switch (target.kind()) {
    case ast::DataTypeKind::Boolean:
      // Zero is false and every other value is true.
      return make_boolean_result(value != 0);
    case ast::DataTypeKind::Float:
      // Values beyond 2^53 in size round to the nearest double.
      return std::make_unique<FloatValue>(static_cast<double>(value));
    case ast::DataTypeKind::Text:
      return std::make_unique<TextValue>(literal());
    default:
      return make_error("Unexpected value to perform `CAST` with");
  }
}

}  // namespace lorvo::core
