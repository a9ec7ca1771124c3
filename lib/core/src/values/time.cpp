/*
 * Gives a time value its literal text, unchanged, and the time data type.
 */
#include "lorvo/core/values/time.h"

#include "lorvo/ast/types.h"

namespace lorvo::core {

std::string TimeValue::literal() const { return value; }

ast::TypePtr TimeValue::data_type() const { return ast::make_time_type(); }

}  // namespace lorvo::core
