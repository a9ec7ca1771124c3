#pragma once
// A fixed sequence of values, as a parenthesised list of expressions; only `=` and
// `!=` apply.
#include "lorvo/ast/types.h"
#include "lorvo/core/values/kinded.h"
#include "lorvo/core/values/null.h"

namespace lorvo::core {

class RowValue final : public KindedValue<RowValue> {
 public:
  static constexpr ValueKind kKind = ValueKind::Row;
  // A missing member reads as Null, so printing or comparing never dereferences null.
  RowValue(ValueList values, ast::RowType row_type) : values(std::move(values)), row_type(std::move(row_type)) {
    for (auto& value : this->values) {
      if (!value) value = std::make_unique<NullValue>();
    }
  }

  ValuePtr clone_box() const override;
  std::string literal() const override;
  bool equals(const Value& other) const override;
  Ordering compare(const Value& other) const override;
  ast::TypePtr data_type() const override;

  ValueResult perform_eq(const Value& other) const override;
  ValueResult perform_not_eq(const Value& other) const override;

  ValueList values;
  ast::RowType row_type;
};

}  // namespace lorvo::core
