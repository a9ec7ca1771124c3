#pragma once
// A range between two bounds of one type; a Null bound means unbounded on that side
// (a missing bound is taken as Null, a missing type as Any).
#include "lorvo/ast/types.h"
#include "lorvo/core/values/kinded.h"
#include "lorvo/core/values/null.h"

namespace lorvo::core {

class RangeValue final : public KindedValue<RangeValue> {
 public:
  static constexpr ValueKind kKind = ValueKind::Range;
  RangeValue(ValuePtr start, ValuePtr end, ast::TypePtr base_type, bool is_lower_inclusive, bool is_upper_inclusive)
      : start(start ? std::move(start) : std::make_unique<NullValue>()),
        end(end ? std::move(end) : std::make_unique<NullValue>()),
        base_type(base_type ? std::move(base_type) : ast::make_any_type()),
        is_lower_inclusive(is_lower_inclusive),
        is_upper_inclusive(is_upper_inclusive) {}

  ValuePtr clone_box() const override;
  std::string literal() const override;
  bool equals(const Value& other) const override;
  Ordering compare(const Value& other) const override;
  ast::TypePtr data_type() const override;

  // `&&`: overlap, strict (ranges that only touch do not overlap).
  ValueResult perform_logical_and(const Value& other) const override;
  // `@>`: another range, or a value of the bound type.
  ValueResult perform_contains(const Value& other) const override;

  ValuePtr start;
  ValuePtr end;
  ast::TypePtr base_type;
  bool is_lower_inclusive;
  bool is_upper_inclusive;
};

}  // namespace lorvo::core
