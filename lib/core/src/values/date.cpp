#include "lorvo/core/values/date.h"

#include "lorvo/ast/types.h"
#include "lorvo/core/calendar.h"
#include "lorvo/core/values/array.h"
#include "lorvo/core/values/boolean.h"
#include "lorvo/core/values/datetime.h"
#include "lorvo/core/values/integer.h"

namespace lorvo::core {

namespace {

template <typename Relation>
ValueResult compare_dates(const DateValue& self, const Value& other, const char* error, Relation relation) {
  const auto* date = other.as_if<DateValue>();
  if (date == nullptr) return make_error(error);
  return std::make_unique<BooleanValue>(relation(self.timestamp, date->timestamp));
}

// Days move the timestamp by whole 86400-second steps, wrapping in 64 bits.
ValueResult shift_days(const DateValue& self, const Value& other, const char* error, bool forward) {
  const auto* days = other.as_if<IntValue>();
  if (days == nullptr) return make_error(error);
  const std::uint64_t delta = static_cast<std::uint64_t>(days->value) * static_cast<std::uint64_t>(calendar::kSecondsPerDay);
  const std::uint64_t base = static_cast<std::uint64_t>(self.timestamp);
  return std::make_unique<DateValue>(static_cast<std::int64_t>(forward ? base + delta : base - delta));
}

}  // namespace

ValuePtr DateValue::clone_box() const { return std::make_unique<DateValue>(timestamp); }

std::string DateValue::literal() const { return calendar::format_date(timestamp); }

bool DateValue::equals(const Value& other) const {
  const auto* date = other.as_if<DateValue>();
  return date != nullptr && date->timestamp == timestamp;
}

Ordering DateValue::compare(const Value& other) const {
  const auto* date = other.as_if<DateValue>();
  if (date == nullptr) return Ordering::None;
  if (timestamp < date->timestamp) return Ordering::Less;
  if (timestamp > date->timestamp) return Ordering::Greater;
  return Ordering::Equal;
}

ast::TypePtr DateValue::data_type() const { return ast::make_date_type(); }

ValueResult DateValue::perform_add(const Value& other) const {
  return shift_days(*this, other, "Unexpected type to perform `+` with", true);
}

ValueResult DateValue::perform_sub(const Value& other) const {
  return shift_days(*this, other, "Unexpected type to perform `-` with", false);
}

ValueResult DateValue::perform_eq(const Value& other) const {
  return compare_dates(*this, other, "Unexpected type to perform `=` with", [](auto a, auto b) { return a == b; });
}
ValueResult DateValue::perform_not_eq(const Value& other) const {
  return compare_dates(*this, other, "Unexpected type to perform `!=` with", [](auto a, auto b) { return a != b; });
}
ValueResult DateValue::perform_gt(const Value& other) const {
  return compare_dates(*this, other, "Unexpected type to perform `>` with", [](auto a, auto b) { return a > b; });
}
ValueResult DateValue::perform_gte(const Value& other) const {
  return compare_dates(*this, other, "Unexpected type to perform `>=` with", [](auto a, auto b) { return a >= b; });
}
ValueResult DateValue::perform_lt(const Value& other) const {
  return compare_dates(*this, other, "Unexpected type to perform `<` with", [](auto a, auto b) { return a < b; });
}
ValueResult DateValue::perform_lte(const Value& other) const {
  return compare_dates(*this, other, "Unexpected type to perform `<=` with", [](auto a, auto b) { return a <= b; });
}

ValueResult DateValue::perform_group_eq(const Value& other, GroupComparisonOperator op) const {
  return perform_group_comparison(*this, other, op, &Value::perform_eq);
}
ValueResult DateValue::perform_group_not_eq(const Value& other, GroupComparisonOperator op) const {
  return perform_group_comparison(*this, other, op, &Value::perform_not_eq);
}
ValueResult DateValue::perform_group_gt(const Value& other, GroupComparisonOperator op) const {
  return perform_group_comparison(*this, other, op, &Value::perform_gt);
}
ValueResult DateValue::perform_group_gte(const Value& other, GroupComparisonOperator op) const {
  return perform_group_comparison(*this, other, op, &Value::perform_gte);
}
ValueResult DateValue::perform_group_lt(const Value& other, GroupComparisonOperator op) const {
  return perform_group_comparison(*this, other, op, &Value::perform_lt);
}
ValueResult DateValue::perform_group_lte(const Value& other, GroupComparisonOperator op) const {
  return perform_group_comparison(*this, other, op, &Value::perform_lte);
}

ValueResult DateValue::perform_cast(const ast::DataType& target) const {
  // The type checker offers Date -> DateTime; midnight (or the kept time of day) stays.
  if (target.is(ast::DataTypeKind::DateTime)) return std::make_unique<DateTimeValue>(timestamp);
  return make_error("Unexpected type to perform `Cast` with");
}

}  // namespace lorvo::core
