/*
 * Interval values delegate their arithmetic to `ast::Interval`, whose `Result` failures `wrap`
 * turns into error values. Two intervals add or subtract, and an interval multiplies or divides by
 * an Int. `equals`, `=` and `!=` use the interval's own `==`. `compare` and the ordering operators
 * rank by `total_seconds`, which is a separate test from equality.
 */
#include "lorvo/core/values/interval.h"

#include "lorvo/ast/types.h"
#include "lorvo/core/values/boolean.h"
#include "lorvo/core/values/integer.h"

namespace lorvo::core {

namespace {

ValueResult wrap(Result<ast::Interval> result) {
  // Passes the interval's own error message through, such as an overflow reported by
  // `ast::Interval`.
  if (!result) return make_error(std::move(result.error()));
  return std::make_unique<IntervalValue>(*result);
}

template <typename Relation>
ValueResult order_by_total(const IntervalValue& self, const Value& other, const char* error, Relation relation) {
  const auto* interval = other.as_if<IntervalValue>();
  if (interval == nullptr) return make_error(error);
  return std::make_unique<BooleanValue>(relation(self.interval.total_seconds(), interval->interval.total_seconds()));
}

}  // namespace

ValuePtr IntervalValue::clone_box() const { return std::make_unique<IntervalValue>(interval); }

std::string IntervalValue::literal() const { return interval.to_string(); }

bool IntervalValue::equals(const Value& other) const {
  const auto* o = other.as_if<IntervalValue>();
  return o != nullptr && o->interval == interval;
}

Ordering IntervalValue::compare(const Value& other) const {
  const auto* o = other.as_if<IntervalValue>();
  // Any non-interval is unordered instead of an error, unlike the ordering operators.
  if (o == nullptr) return Ordering::None;
  const std::int64_t a = interval.total_seconds();
  const std::int64_t b = o->interval.total_seconds();
  if (a < b) return Ordering::Less;
  if (a > b) return Ordering::Greater;
  return Ordering::Equal;
}

ast::TypePtr IntervalValue::data_type() const { return ast::make_interval_type(); }

ValueResult IntervalValue::perform_add(const Value& other) const {
  const auto* o = other.as_if<IntervalValue>();
  if (o == nullptr) return make_error("Unexpected type to perform `+` with");
  return wrap(interval.add(o->interval));
}

ValueResult IntervalValue::perform_sub(const Value& other) const {
  const auto* o = other.as_if<IntervalValue>();
  if (o == nullptr) return make_error("Unexpected type to perform `-` with");
  return wrap(interval.subtract(o->interval));
}

ValueResult IntervalValue::perform_mul(const Value& other) const {
  // Only an Int scales an interval; a Float or another interval on the right is an error.
  const auto* n = other.as_if<IntValue>();
  if (n == nullptr) return make_error("Unexpected type to perform `*` with");
  return wrap(interval.multiply(n->value));
}

ValueResult IntervalValue::perform_div(const Value& other) const {
  const auto* n = other.as_if<IntValue>();
  if (n == nullptr) return make_error("Unexpected type to perform `/` with");
  return wrap(interval.divide(n->value));
}

ValueResult IntervalValue::perform_eq(const Value& other) const {
  const auto* o = other.as_if<IntervalValue>();
  // Unlike `equals`, which answers false, a non-interval here is an error.
  if (o == nullptr) return make_error("Unexpected type to perform `=` with");
  return std::make_unique<BooleanValue>(interval == o->interval);
}

ValueResult IntervalValue::perform_not_eq(const Value& other) const {
  const auto* o = other.as_if<IntervalValue>();
  if (o == nullptr) return make_error("Unexpected type to perform `!=` with");
  return std::make_unique<BooleanValue>(!(interval == o->interval));
}

ValueResult IntervalValue::perform_gt(const Value& other) const {
  return order_by_total(*this, other, "Unexpected type to perform `>` with", [](auto a, auto b) { return a > b; });
}
ValueResult IntervalValue::perform_gte(const Value& other) const {
  return order_by_total(*this, other, "Unexpected type to perform `>=` with", [](auto a, auto b) { return a >= b; });
}
ValueResult IntervalValue::perform_lt(const Value& other) const {
  return order_by_total(*this, other, "Unexpected type to perform `<` with", [](auto a, auto b) { return a < b; });
}
ValueResult IntervalValue::perform_lte(const Value& other) const {
  return order_by_total(*this, other, "Unexpected type to perform `<=` with", [](auto a, auto b) { return a <= b; });
}

}  // namespace lorvo::core
