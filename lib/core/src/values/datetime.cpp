/*
 * Holds a moment as a count of seconds, the unit `calendar::kSecondsPerDay` divides. Subtracting
 * two moments gives an interval of whole days plus a clock part, and casting to Date drops the
 * time of day.
 */
#include "lorvo/core/values/datetime.h"

#include "lorvo/ast/types.h"
#include "lorvo/core/calendar.h"
#include "lorvo/core/values/date.h"
#include "lorvo/core/values/interval.h"

namespace lorvo::core {

std::string DateTimeValue::literal() const { return calendar::format_datetime(timestamp); }

ast::TypePtr DateTimeValue::data_type() const { return ast::make_date_time_type(); }

ValueResult DateTimeValue::perform_sub(const Value& other) const {
  const auto* start = other.as_if<DateTimeValue>();
  if (start == nullptr) return make_error("Unexpected type to perform `-` with");
  // Whole days and a clock part of one sign, as `1 day 02:00:00` or `-1 day -02:00:00`;
  // nothing becomes months, whose length depends on where they fall.
  const __int128 difference = static_cast<__int128>(timestamp) - start->timestamp;
  // Division truncates toward zero, so `days` and `rest` share the sign of `difference`. For
  // example, a difference of -93600 gives days -1 and rest -7200, which becomes hours -2. The
  // check runs before the narrowing cast to 64 bits.
  const __int128 days = difference / calendar::kSecondsPerDay;
  if (days > ast::Interval::kMaxPart || days < -ast::Interval::kMaxPart) {
    return make_error("Interval value out of range");
  }
  // `rest` is smaller in size than one day, so it always fits in 64 bits.
  const auto rest = static_cast<std::int64_t>(difference % calendar::kSecondsPerDay);
  ast::Interval interval;
  interval.days = static_cast<std::int64_t>(days);
  interval.hours = rest / 3600;
  interval.minutes = rest % 3600 / 60;
  interval.seconds = static_cast<double>(rest % 60);
  return std::make_unique<IntervalValue>(interval);
}

ValueResult DateTimeValue::perform_cast(const ast::DataType& target) const {
  if (target.is(ast::DataTypeKind::Date)) {
    // `floor_mod` rather than `%` sends a moment before the epoch to the day it falls in. For
    // -3600, floor_mod gives 82800 and the result is -86400, not 0.
    return std::make_unique<DateValue>(timestamp - calendar::floor_mod(timestamp, calendar::kSecondsPerDay));
  }
  return make_error("Unexpected type to perform `Cast` with");
}

}  // namespace lorvo::core
