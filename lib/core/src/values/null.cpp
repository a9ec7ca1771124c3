#include "lorvo/core/values/null.h"

#include "lorvo/ast/types.h"

namespace lorvo::core {

ValuePtr NullValue::clone_box() const { return std::make_unique<NullValue>(); }

std::string NullValue::literal() const { return "Null"; }

bool NullValue::equals(const Value& other) const { return other.is(kKind); }

// Nulls are alike for membership tests but never take a place in an order.
Ordering NullValue::compare(const Value&) const { return Ordering::None; }

ast::TypePtr NullValue::data_type() const { return std::make_unique<ast::NullType>(); }

}  // namespace lorvo::core
