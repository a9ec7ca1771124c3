/*
 * Builds the Boolean result values that comparison operators of other value types return.
 */
#include "lorvo/core/values/ordered.h"

#include "lorvo/core/values/boolean.h"

namespace lorvo::core {

ValueResult make_boolean_result(bool value) { return std::make_unique<BooleanValue>(value); }

}  // namespace lorvo::core
