/*
 * Each base Value operator hook here answers an unsupported-operator error, so a value kind that
 * supports an operator must supply its own answer. Null-safe equality alone does real work: it
 * settles any pair that has a Null on either side, and passes every other pair to perform_eq. A
 * kind that answers perform_eq therefore gets null-safe equality too. clone_values copies a list
 * of values entry by entry through clone_box.
 */
#include "lorvo/core/value.h"

#include <memory>

#include "lorvo/core/values/boolean.h"

namespace lorvo::core {

namespace {
// One helper, so that every default below builds the same error.
ValueResult unsupported() { return make_error(kUnsupportedOperator); }
}  // namespace

ValueResult Value::perform_add(const Value&) const { return unsupported(); }
ValueResult Value::perform_sub(const Value&) const { return unsupported(); }
ValueResult Value::perform_mul(const Value&) const { return unsupported(); }
ValueResult Value::perform_div(const Value&) const { return unsupported(); }
ValueResult Value::perform_rem(const Value&) const { return unsupported(); }
ValueResult Value::perform_caret(const Value&) const { return unsupported(); }
ValueResult Value::perform_or(const Value&) const { return unsupported(); }
ValueResult Value::perform_and(const Value&) const { return unsupported(); }
ValueResult Value::perform_xor(const Value&) const { return unsupported(); }
ValueResult Value::perform_logical_or(const Value&) const { return unsupported(); }
ValueResult Value::perform_logical_and(const Value&) const { return unsupported(); }
ValueResult Value::perform_logical_xor(const Value&) const { return unsupported(); }
ValueResult Value::perform_shl(const Value&) const { return unsupported(); }
ValueResult Value::perform_shr(const Value&) const { return unsupported(); }
ValueResult Value::perform_index(const Value&) const { return unsupported(); }
ValueResult Value::perform_slice(const Value*, const Value*) const { return unsupported(); }
ValueResult Value::perform_eq(const Value&) const { return unsupported(); }
ValueResult Value::perform_group_eq(const Value&, GroupComparisonOperator) const { return unsupported(); }
ValueResult Value::perform_not_eq(const Value&) const { return unsupported(); }
ValueResult Value::perform_group_not_eq(const Value&, GroupComparisonOperator) const { return unsupported(); }
// `=` where a Null is a value of its own: equal to a Null and to nothing else, so the
// answer is never unknown.
ValueResult Value::perform_null_safe_eq(const Value& other) const {
  // Examples: Null against Null gives true, while Null against 5 or 5 against Null gives false.
  const bool this_null = is(ValueKind::Null);
  const bool other_null = other.is(ValueKind::Null);
  if (this_null || other_null) return ValuePtr(std::make_unique<BooleanValue>(this_null && other_null));
  // With neither side Null, the kind's own equality decides. Where perform_eq is not supplied, the
  // answer is still the unsupported error.
  return perform_eq(other);
}
// The group form gets no Null handling here and stays unsupported.
ValueResult Value::perform_group_null_safe_eq(const Value&, GroupComparisonOperator) const { return unsupported(); }
ValueResult Value::perform_gt(const Value&) const { return unsupported(); }
ValueResult Value::perform_group_gt(const Value&, GroupComparisonOperator) const { return unsupported(); }
ValueResult Value::perform_gte(const Value&) const { return unsupported(); }
ValueResult Value::perform_group_gte(const Value&, GroupComparisonOperator) const { return unsupported(); }
ValueResult Value::perform_lt(const Value&) const { return unsupported(); }
ValueResult Value::perform_group_lt(const Value&, GroupComparisonOperator) const { return unsupported(); }
ValueResult Value::perform_lte(const Value&) const { return unsupported(); }
ValueResult Value::perform_group_lte(const Value&, GroupComparisonOperator) const { return unsupported(); }
ValueResult Value::perform_bitwise_not() const { return unsupported(); }
ValueResult Value::perform_unary_plus() const { return unsupported(); }
ValueResult Value::perform_unary_minus() const { return unsupported(); }
ValueResult Value::perform_not() const { return unsupported(); }
ValueResult Value::perform_contains(const Value&) const { return unsupported(); }
ValueResult Value::perform_like(const Value&) const { return unsupported(); }
ValueResult Value::perform_glob(const Value&) const { return unsupported(); }
ValueResult Value::perform_regexp(const Value&) const { return unsupported(); }
ValueResult Value::perform_cast(const ast::DataType&) const { return unsupported(); }

// The result has the same length and order as the input.
ValueList clone_values(const ValueList& values) {
  ValueList copies;
  // Reserving up front means the loop's push_back calls never reallocate.
  copies.reserve(values.size());
  // A null entry stays null rather than being dereferenced. Every other entry becomes whatever its
  // clone_box returns.
  for (const auto& value : values) copies.push_back(value ? value->clone_box() : nullptr);
  return copies;
}

}  // namespace lorvo::core
