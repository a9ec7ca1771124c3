#pragma once
// The comparisons of the scalar kinds whose values are ordered by one payload (a
// number, a text, a truth value, a timestamp). The six plain comparisons accept only
// the same kind and use the payload's own operators, so a NaN float is unequal to
// everything and unordered; the six ALL/ANY forms run the plain one over an array of
// the receiver's kind.
#include <compare>
#include <functional>
#include <memory>
#include <type_traits>

#include "lorvo/core/values/array.h"
#include "lorvo/core/values/kinded.h"

namespace lorvo::core {

// Out of line because BooleanValue is itself an ordered kind.
ValueResult make_boolean_result(bool value);

// Runs `compute` on the payload of `other` when it is of kind `Kind`, else answers
// `error`; a truth `compute` answers is boxed as a Boolean.
template <typename Kind, typename Compute>
ValueResult with_same_kind(const Value& other, const char* error, Compute compute) {
  const auto* rhs = other.as_if<Kind>();
  if (rhs == nullptr) return make_error(error);
  if constexpr (std::is_same_v<decltype(compute(rhs->payload())), bool>) {
    return make_boolean_result(compute(rhs->payload()));
  } else {
    return compute(rhs->payload());
  }
}

// `Derived` names its `kKind` and answers `payload()`, the field its values are
// compared by; it stays copyable, which is how it is cloned.
template <typename Derived>
class OrderedValue : public KindedValue<Derived> {
 public:
  ValuePtr clone_box() const override { return std::make_unique<Derived>(self()); }

  bool equals(const Value& other) const override {
    const auto* rhs = other.as_if<Derived>();
    return rhs != nullptr && self().payload() == rhs->payload();
  }

  Ordering compare(const Value& other) const override {
    const auto* rhs = other.as_if<Derived>();
    if (rhs == nullptr) return Ordering::None;
    const std::partial_ordering order = self().payload() <=> rhs->payload();
    if (order < 0) return Ordering::Less;
    if (order > 0) return Ordering::Greater;
    if (order == 0) return Ordering::Equal;
    return Ordering::None;  // a NaN on either side
  }

  ValueResult perform_eq(const Value& other) const override {
    return relate(other, "Unexpected type to perform `=` with", std::equal_to<>{});
  }
  ValueResult perform_not_eq(const Value& other) const override {
    return relate(other, "Unexpected type to perform `!=` with", std::not_equal_to<>{});
  }
  ValueResult perform_gt(const Value& other) const override {
    return relate(other, "Unexpected type to perform `>` with", std::greater<>{});
  }
  ValueResult perform_gte(const Value& other) const override {
    return relate(other, "Unexpected type to perform `>=` with", std::greater_equal<>{});
  }
  ValueResult perform_lt(const Value& other) const override {
    return relate(other, "Unexpected type to perform `<` with", std::less<>{});
  }
  ValueResult perform_lte(const Value& other) const override {
    return relate(other, "Unexpected type to perform `<=` with", std::less_equal<>{});
  }

  ValueResult perform_group_eq(const Value& other, GroupComparisonOperator op) const override {
    return perform_group_comparison(*this, other, op, &Value::perform_eq);
  }
  ValueResult perform_group_not_eq(const Value& other, GroupComparisonOperator op) const override {
    return perform_group_comparison(*this, other, op, &Value::perform_not_eq);
  }
  ValueResult perform_group_gt(const Value& other, GroupComparisonOperator op) const override {
    return perform_group_comparison(*this, other, op, &Value::perform_gt);
  }
  ValueResult perform_group_gte(const Value& other, GroupComparisonOperator op) const override {
    return perform_group_comparison(*this, other, op, &Value::perform_gte);
  }
  ValueResult perform_group_lt(const Value& other, GroupComparisonOperator op) const override {
    return perform_group_comparison(*this, other, op, &Value::perform_lt);
  }
  ValueResult perform_group_lte(const Value& other, GroupComparisonOperator op) const override {
    return perform_group_comparison(*this, other, op, &Value::perform_lte);
  }

 private:
  const Derived& self() const { return static_cast<const Derived&>(*this); }

  template <typename Relation>
  ValueResult relate(const Value& other, const char* error, Relation relation) const {
    return with_same_kind<Derived>(other, error, [&](const auto& rhs) { return relation(self().payload(), rhs); });
  }
};

}  // namespace lorvo::core
