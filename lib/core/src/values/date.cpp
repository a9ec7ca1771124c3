#include "lorvo/core/values/date.h"

#include "lorvo/ast/types.h"
#include "lorvo/core/calendar.h"
#include "lorvo/core/values/datetime.h"
#include "lorvo/core/values/integer.h"
#include "lorvo/core/values/null.h"

namespace lorvo::core {

namespace {

// Days move the timestamp by whole days, the time of day held inside the value kept.
// A day outside the calendar's years has no date: the answer is Null, as `makedate`
// answers there, never a date wrapped around to somewhere else.
ValueResult shift_days(const DateValue& self, const Value& other, const char* error, bool forward) {
  const auto* days = other.as_if<IntValue>();
  if (days == nullptr) return make_error(error);
  static const __int128 kFirstDay = calendar::days_from_civil(calendar::kMinYear, 1, 1);
  static const __int128 kLastDay = calendar::days_from_civil(calendar::kMaxYear, 12, 31);
  const __int128 day = calendar::floor_div(self.timestamp, calendar::kSecondsPerDay);
  const __int128 moved = forward ? day + days->value : day - days->value;
  if (moved < kFirstDay || moved > kLastDay) return std::make_unique<NullValue>();
  const std::int64_t second_of_day = calendar::floor_mod(self.timestamp, calendar::kSecondsPerDay);
  return std::make_unique<DateValue>(static_cast<std::int64_t>(moved) * calendar::kSecondsPerDay + second_of_day);
}

}  // namespace

std::string DateValue::literal() const { return calendar::format_date(timestamp); }

ast::TypePtr DateValue::data_type() const { return ast::make_date_type(); }

ValueResult DateValue::perform_add(const Value& other) const {
  return shift_days(*this, other, "Unexpected type to perform `+` with", true);
}

ValueResult DateValue::perform_sub(const Value& other) const {
  if (const auto* date = other.as_if<DateValue>()) {
    // Both days lie within the calendar's years, so the difference fits easily.
    return std::make_unique<IntValue>(calendar::floor_div(timestamp, calendar::kSecondsPerDay) -
                                      calendar::floor_div(date->timestamp, calendar::kSecondsPerDay));
  }
  return shift_days(*this, other, "Unexpected type to perform `-` with", false);
}

ValueResult DateValue::perform_cast(const ast::DataType& target) const {
  // The type checker offers Date -> DateTime; midnight (or the kept time of day) stays.
  if (target.is(ast::DataTypeKind::DateTime)) return std::make_unique<DateTimeValue>(timestamp);
  return make_error("Unexpected type to perform `Cast` with");
}

}  // namespace lorvo::core
