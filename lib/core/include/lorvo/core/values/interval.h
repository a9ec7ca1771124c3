/*
 * A span of time held as an ast::Interval. Its parts do not reduce to one payload, so it derives
 * from KindedValue rather than OrderedValue and declares its own clone, equality, ordering and
 * each of the six plain comparisons, next to add, subtract, multiply and divide.
 */
#pragma once
// An interval value. Equality compares the six parts; ordering compares total seconds,
// so 12 months and 1 year are ordered equal yet not `=`.
#include "lorvo/ast/interval.h"
#include "lorvo/core/values/kinded.h"

namespace lorvo::core {

class IntervalValue final : public KindedValue<IntervalValue> {
 public:
  static constexpr ValueKind kKind = ValueKind::Interval;
  explicit IntervalValue(ast::Interval interval) : interval(interval) {}

  ValuePtr clone_box() const override;
  std::string literal() const override;
  bool equals(const Value& other) const override;
  Ordering compare(const Value& other) const override;
  ast::TypePtr data_type() const override;

  ValueResult perform_add(const Value& other) const override;
  ValueResult perform_sub(const Value& other) const override;
  ValueResult perform_mul(const Value& other) const override;
  ValueResult perform_div(const Value& other) const override;
  // KindedValue brings no comparison, so all six are declared here. Under the header's rule, 12
  // months = 1 year is false although compare orders the two as Equal.
  ValueResult perform_eq(const Value& other) const override;
  ValueResult perform_not_eq(const Value& other) const override;
  ValueResult perform_gt(const Value& other) const override;
  ValueResult perform_gte(const Value& other) const override;
  ValueResult perform_lt(const Value& other) const override;
  ValueResult perform_lte(const Value& other) const override;

  ast::Interval interval;
};

}  // namespace lorvo::core
