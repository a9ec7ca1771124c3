#include "lorvo/core/values/datetime.h"

#include "lorvo/ast/types.h"
#include "lorvo/core/calendar.h"
#include "lorvo/core/values/date.h"

namespace lorvo::core {

std::string DateTimeValue::literal() const { return calendar::format_datetime(timestamp); }

ast::TypePtr DateTimeValue::data_type() const { return ast::make_date_time_type(); }

ValueResult DateTimeValue::perform_cast(const ast::DataType& target) const {
  if (target.is(ast::DataTypeKind::Date)) {
    return std::make_unique<DateValue>(timestamp - calendar::floor_mod(timestamp, calendar::kSecondsPerDay));
  }
  return make_error("Unexpected type to perform `Cast` with");
}

}  // namespace lorvo::core
