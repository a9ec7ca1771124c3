#include "lorvo/core/values/datetime.h"

#include "lorvo/ast/types.h"
#include "lorvo/core/calendar.h"
#include "lorvo/core/values/array.h"
#include "lorvo/core/values/boolean.h"
#include "lorvo/core/values/date.h"

namespace lorvo::core {

namespace {

template <typename Relation>
ValueResult compare_datetimes(const DateTimeValue& self, const Value& other, const char* error, Relation relation) {
  const auto* when = other.as_if<DateTimeValue>();
  if (when == nullptr) return make_error(error);
  return std::make_unique<BooleanValue>(relation(self.timestamp, when->timestamp));
}

}  // namespace

ValuePtr DateTimeValue::clone_box() const { return std::make_unique<DateTimeValue>(timestamp); }

std::string DateTimeValue::literal() const { return calendar::format_datetime(timestamp); }

bool DateTimeValue::equals(const Value& other) const {
  const auto* when = other.as_if<DateTimeValue>();
  return when != nullptr && when->timestamp == timestamp;
}

Ordering DateTimeValue::compare(const Value& other) const {
  const auto* when = other.as_if<DateTimeValue>();
  if (when == nullptr) return Ordering::None;
  if (timestamp < when->timestamp) return Ordering::Less;
  if (timestamp > when->timestamp) return Ordering::Greater;
  return Ordering::Equal;
}

ast::TypePtr DateTimeValue::data_type() const { return ast::make_date_time_type(); }

ValueResult DateTimeValue::perform_eq(const Value& other) const {
  return compare_datetimes(*this, other, "Unexpected type to perform `=` with", [](auto a, auto b) { return a == b; });
}
ValueResult DateTimeValue::perform_not_eq(const Value& other) const {
  return compare_datetimes(*this, other, "Unexpected type to perform `!=` with", [](auto a, auto b) { return a != b; });
}
ValueResult DateTimeValue::perform_gt(const Value& other) const {
  return compare_datetimes(*this, other, "Unexpected type to perform `>` with", [](auto a, auto b) { return a > b; });
}
ValueResult DateTimeValue::perform_gte(const Value& other) const {
  return compare_datetimes(*this, other, "Unexpected type to perform `>=` with", [](auto a, auto b) { return a >= b; });
}
ValueResult DateTimeValue::perform_lt(const Value& other) const {
  return compare_datetimes(*this, other, "Unexpected type to perform `<` with", [](auto a, auto b) { return a < b; });
}
ValueResult DateTimeValue::perform_lte(const Value& other) const {
  return compare_datetimes(*this, other, "Unexpected type to perform `<=` with", [](auto a, auto b) { return a <= b; });
}

ValueResult DateTimeValue::perform_group_eq(const Value& other, GroupComparisonOperator op) const {
  return perform_group_comparison(*this, other, op, &Value::perform_eq);
}
ValueResult DateTimeValue::perform_group_not_eq(const Value& other, GroupComparisonOperator op) const {
  return perform_group_comparison(*this, other, op, &Value::perform_not_eq);
}
ValueResult DateTimeValue::perform_group_gt(const Value& other, GroupComparisonOperator op) const {
  return perform_group_comparison(*this, other, op, &Value::perform_gt);
}
ValueResult DateTimeValue::perform_group_gte(const Value& other, GroupComparisonOperator op) const {
  return perform_group_comparison(*this, other, op, &Value::perform_gte);
}
ValueResult DateTimeValue::perform_group_lt(const Value& other, GroupComparisonOperator op) const {
  return perform_group_comparison(*this, other, op, &Value::perform_lt);
}
ValueResult DateTimeValue::perform_group_lte(const Value& other, GroupComparisonOperator op) const {
  return perform_group_comparison(*this, other, op, &Value::perform_lte);
}

ValueResult DateTimeValue::perform_cast(const ast::DataType& target) const {
  if (target.is(ast::DataTypeKind::Date)) return std::make_unique<DateValue>(timestamp);
  return make_error("Unexpected type to perform `Cast` with");
}

}  // namespace lorvo::core
