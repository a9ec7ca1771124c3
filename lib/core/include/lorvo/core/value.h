/*
 * Declares the abstract Value base, owned through ValuePtr and gathered in ValueList, with each
 * operator's outcome carried as ValueResult. A concrete kind overrides the six pure virtual
 * members that copy, print, compare and identify it, and overrides only the perform_ operators it
 * supports. Callers test kind() before downcasting with as, or let as_if make that test, which
 * needs each concrete type to expose a static kKind.
 */
#pragma once
// The interface every runtime value implements: a text form, equality and ordering
// outside operators, its data type, and one operation per operator. Operators answer
// a new value or an error text; a kind that lacks an operator keeps the default,
// which answers "Unsupported operator for this type".
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lorvo/ast/data_type.h"
#include "lorvo/ast/group_comparison.h"
#include "lorvo/result.h"

namespace lorvo::core {

class Value;
using ValuePtr = std::unique_ptr<Value>;
using ValueList = std::vector<ValuePtr>;
using ValueResult = Result<ValuePtr>;

// The kind that kind() answers; is and as_if compare against it, so each concrete value type maps
// to one enumerator here.
enum class ValueKind : std::uint8_t {
  Int, Float, Text, Boolean, Date, Time, DateTime, Interval, Array, Range, Row, Null,
  DiffChanges,
};

// Less, Equal and Greater carry -1, 0 and 1 so a sign test reads them; None, at 2, lies outside
// that range and is not a sign.
enum class Ordering : std::int8_t { Less = -1, Equal = 0, Greater = 1, None = 2 };

using GroupComparisonOperator = ast::GroupComparisonOperator;

inline constexpr const char* kUnsupportedOperator = "Unsupported operator for this type";

class Value {
 public:
  virtual ~Value() = default;

  // Answers a new owned copy behind the base type, since a ValuePtr is a unique_ptr and cannot
  // itself be copied.
  virtual ValuePtr clone_box() const = 0;
  virtual std::string literal() const = 0;
  virtual bool equals(const Value& other) const = 0;
  // Unlike the comparison operators this answers a bare Ordering, with no error text: a pair
  // without an order has only None to say so.
  virtual Ordering compare(const Value& other) const = 0;
  virtual ast::TypePtr data_type() const = 0;
  virtual ValueKind kind() const = 0;

  // Each operator takes the other operand as a Value of any kind, so an override checks that
  // operand's kind itself before reading it.
  virtual ValueResult perform_add(const Value& other) const;
  virtual ValueResult perform_sub(const Value& other) const;
  virtual ValueResult perform_mul(const Value& other) const;
  virtual ValueResult perform_div(const Value& other) const;
  virtual ValueResult perform_rem(const Value& other) const;
  virtual ValueResult perform_caret(const Value& other) const;
  virtual ValueResult perform_or(const Value& other) const;
  virtual ValueResult perform_and(const Value& other) const;
  virtual ValueResult perform_xor(const Value& other) const;
  virtual ValueResult perform_logical_or(const Value& other) const;
  virtual ValueResult perform_logical_and(const Value& other) const;
  virtual ValueResult perform_logical_xor(const Value& other) const;
  virtual ValueResult perform_shl(const Value& other) const;
  virtual ValueResult perform_shr(const Value& other) const;
  virtual ValueResult perform_index(const Value& index) const;
  // The bounds are pointers so that either may be absent as nullptr.
  virtual ValueResult perform_slice(const Value* start, const Value* end) const;
  virtual ValueResult perform_eq(const Value& other) const;
  virtual ValueResult perform_group_eq(const Value& other, GroupComparisonOperator op) const;
  virtual ValueResult perform_not_eq(const Value& other) const;
  virtual ValueResult perform_group_not_eq(const Value& other, GroupComparisonOperator op) const;
  virtual ValueResult perform_null_safe_eq(const Value& other) const;
  virtual ValueResult perform_group_null_safe_eq(const Value& other, GroupComparisonOperator op) const;
  virtual ValueResult perform_gt(const Value& other) const;
  virtual ValueResult perform_group_gt(const Value& other, GroupComparisonOperator op) const;
  virtual ValueResult perform_gte(const Value& other) const;
  virtual ValueResult perform_group_gte(const Value& other, GroupComparisonOperator op) const;
  virtual ValueResult perform_lt(const Value& other) const;
  virtual ValueResult perform_group_lt(const Value& other, GroupComparisonOperator op) const;
  virtual ValueResult perform_lte(const Value& other) const;
  virtual ValueResult perform_group_lte(const Value& other, GroupComparisonOperator op) const;
  virtual ValueResult perform_bitwise_not() const;
  virtual ValueResult perform_unary_plus() const;
  virtual ValueResult perform_unary_minus() const;
  virtual ValueResult perform_not() const;
  virtual ValueResult perform_contains(const Value& other) const;
  virtual ValueResult perform_like(const Value& pattern) const;
  virtual ValueResult perform_glob(const Value& pattern) const;
  virtual ValueResult perform_regexp(const Value& pattern) const;
  virtual ValueResult perform_cast(const ast::DataType& target) const;

  bool is(ValueKind k) const { return kind() == k; }
  // Exact downcast after a kind test: `v.as<IntValue>()`.
  template <typename T>
  const T& as() const { return static_cast<const T&>(*this); }
  // Tests kind() against T::kKind and answers nullptr for any other kind, so as_if<IntValue>() on
  // a Text value gives nullptr where as would hand back a wrong reference.
  template <typename T>
  const T* as_if() const { return kind() == T::kKind ? static_cast<const T*>(this) : nullptr; }
};

// Needed because a ValueList holds unique_ptrs and so cannot be copied by plain assignment.
ValueList clone_values(const ValueList& values);

}  // namespace lorvo::core
