#include "lorvo/core/values/time.h"

#include "lorvo/ast/types.h"
#include "lorvo/core/values/array.h"
#include "lorvo/core/values/boolean.h"

namespace lorvo::core {

namespace {

// std::string::compare orders as unsigned bytes, a proper prefix first.
template <typename Relation>
ValueResult compare_times(const TimeValue& self, const Value& other, const char* error, Relation relation) {
  const auto* time = other.as_if<TimeValue>();
  if (time == nullptr) return make_error(error);
  return std::make_unique<BooleanValue>(relation(self.value.compare(time->value), 0));
}

}  // namespace

ValuePtr TimeValue::clone_box() const { return std::make_unique<TimeValue>(value); }

std::string TimeValue::literal() const { return value; }

bool TimeValue::equals(const Value& other) const {
  const auto* time = other.as_if<TimeValue>();
  return time != nullptr && time->value == value;
}

Ordering TimeValue::compare(const Value& other) const {
  const auto* time = other.as_if<TimeValue>();
  if (time == nullptr) return Ordering::None;
  const int c = value.compare(time->value);
  if (c < 0) return Ordering::Less;
  if (c > 0) return Ordering::Greater;
  return Ordering::Equal;
}

ast::TypePtr TimeValue::data_type() const { return ast::make_time_type(); }

ValueResult TimeValue::perform_eq(const Value& other) const {
  return compare_times(*this, other, "Unexpected type to perform `=` with", [](int c, int z) { return c == z; });
}
ValueResult TimeValue::perform_not_eq(const Value& other) const {
  return compare_times(*this, other, "Unexpected type to perform `!=` with", [](int c, int z) { return c != z; });
}
ValueResult TimeValue::perform_gt(const Value& other) const {
  return compare_times(*this, other, "Unexpected type to perform `>` with", [](int c, int z) { return c > z; });
}
ValueResult TimeValue::perform_gte(const Value& other) const {
  return compare_times(*this, other, "Unexpected type to perform `>=` with", [](int c, int z) { return c >= z; });
}
ValueResult TimeValue::perform_lt(const Value& other) const {
  return compare_times(*this, other, "Unexpected type to perform `<` with", [](int c, int z) { return c < z; });
}
ValueResult TimeValue::perform_lte(const Value& other) const {
  return compare_times(*this, other, "Unexpected type to perform `<=` with", [](int c, int z) { return c <= z; });
}

ValueResult TimeValue::perform_group_eq(const Value& other, GroupComparisonOperator op) const {
  return perform_group_comparison(*this, other, op, &Value::perform_eq);
}
ValueResult TimeValue::perform_group_not_eq(const Value& other, GroupComparisonOperator op) const {
  return perform_group_comparison(*this, other, op, &Value::perform_not_eq);
}
ValueResult TimeValue::perform_group_gt(const Value& other, GroupComparisonOperator op) const {
  return perform_group_comparison(*this, other, op, &Value::perform_gt);
}
ValueResult TimeValue::perform_group_gte(const Value& other, GroupComparisonOperator op) const {
  return perform_group_comparison(*this, other, op, &Value::perform_gte);
}
ValueResult TimeValue::perform_group_lt(const Value& other, GroupComparisonOperator op) const {
  return perform_group_comparison(*this, other, op, &Value::perform_lt);
}
ValueResult TimeValue::perform_group_lte(const Value& other, GroupComparisonOperator op) const {
  return perform_group_comparison(*this, other, op, &Value::perform_lte);
}

}  // namespace lorvo::core
