#include "lorvo/core/values/date.h"

#include "lorvo/ast/types.h"
#include "lorvo/core/calendar.h"
#include "lorvo/core/values/datetime.h"
#include "lorvo/core/values/integer.h"

namespace lorvo::core {

namespace {

// Days move the timestamp by whole 86400-second steps, wrapping in 64 bits.
ValueResult shift_days(const DateValue& self, const Value& other, const char* error, bool forward) {
  const auto* days = other.as_if<IntValue>();
  if (days == nullptr) return make_error(error);
  const std::uint64_t delta = static_cast<std::uint64_t>(days->value) * static_cast<std::uint64_t>(calendar::kSecondsPerDay);
  const std::uint64_t base = static_cast<std::uint64_t>(self.timestamp);
  return std::make_unique<DateValue>(static_cast<std::int64_t>(forward ? base + delta : base - delta));
}

}  // namespace

std::string DateValue::literal() const { return calendar::format_date(timestamp); }

ast::TypePtr DateValue::data_type() const { return ast::make_date_type(); }

ValueResult DateValue::perform_add(const Value& other) const {
  return shift_days(*this, other, "Unexpected type to perform `+` with", true);
}

ValueResult DateValue::perform_sub(const Value& other) const {
  return shift_days(*this, other, "Unexpected type to perform `-` with", false);
}

ValueResult DateValue::perform_cast(const ast::DataType& target) const {
  // The type checker offers Date -> DateTime; midnight (or the kept time of day) stays.
  if (target.is(ast::DataTypeKind::DateTime)) return std::make_unique<DateTimeValue>(timestamp);
  return make_error("Unexpected type to perform `Cast` with");
}

}  // namespace lorvo::core
