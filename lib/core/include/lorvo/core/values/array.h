#pragma once
// An ordered list of values of one element type, 1-based in the query language.
#include "lorvo/ast/types.h"
#include "lorvo/core/values/kinded.h"
#include "lorvo/core/values/null.h"

namespace lorvo::core {

class ArrayValue final : public KindedValue<ArrayValue> {
 public:
  static constexpr ValueKind kKind = ValueKind::Array;
  // A missing element type reads as Any and a missing element as Null, so nothing
  // that prints, compares or copies the array dereferences null.
  ArrayValue(ValueList values, ast::TypePtr base_type)
      : values(std::move(values)), base_type(base_type ? std::move(base_type) : ast::make_any_type()) {
    for (auto& value : this->values) {
      if (!value) value = std::make_unique<NullValue>();
    }
  }

  ValuePtr clone_box() const override;
  std::string literal() const override;
  bool equals(const Value& other) const override;
  Ordering compare(const Value& other) const override;
  ast::TypePtr data_type() const override;

  // `||`: whether any element of one array equals any element of the other.
  ValueResult perform_logical_or(const Value& other) const override;
  ValueResult perform_index(const Value& index) const override;
  ValueResult perform_slice(const Value* start, const Value* end) const override;
  // `@>`: an element equal to the argument; for an array of the same element type,
  // whether every element of the argument is an element of this array.
  ValueResult perform_contains(const Value& other) const override;

  ValueList values;
  ast::TypePtr base_type;
};

// The ALL/ANY form of a comparison, shared by every kind that has group comparisons.
// `other` must be an array whose element type is the receiver's own type, or Any (an
// empty ARRAY[]); anything else answers the error text of the plain comparison `plain`.
// Each element is compared by `plain` (receiver on the left); an element the plain
// comparison refuses ends it with that error. ALL over no elements is true, ANY false.
ValueResult perform_group_comparison(const Value& receiver, const Value& other, GroupComparisonOperator op,
                                     ValueResult (Value::*plain)(const Value&) const);

}  // namespace lorvo::core
