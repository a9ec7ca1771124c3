/*
 * A row is a tuple of values together with its row type. Rows are equal only when their types
 * match and every value matches in order, and they are never ordered. `=` and `!=` build on
 * `equals`.
 */
#include "lorvo/core/values/row.h"

#include "lorvo/core/values/boolean.h"

namespace lorvo::core {

// Both the values and the row type are copied into the new row.
ValuePtr RowValue::clone_box() const { return std::make_unique<RowValue>(clone_values(values), row_type); }

std::string RowValue::literal() const {
  std::string out = "(";
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i > 0) out += ", ";
    out += values[i]->literal();
  }
  out += ")";
  return out;
}

bool RowValue::equals(const Value& other) const {
  const auto* row = other.as_if<RowValue>();
  if (row == nullptr || !row_type.equals(row->row_type)) return false;
  // Equal row types have equal lengths; the size test only guards a row whose
  // values and types disagree in number.
  const std::size_t n = row_type.tuple.size();
  // A row with fewer values than its type declares is never equal.
  if (values.size() < n || row->values.size() < n) return false;
  for (std::size_t i = 0; i < n; ++i) {
    if (!values[i]->equals(*row->values[i])) return false;
  }
  return true;
}

Ordering RowValue::compare(const Value&) const { return Ordering::None; }

// Reports a copy of the stored row type, not a type computed from the values.
ast::TypePtr RowValue::data_type() const { return row_type.clone_box(); }

ValueResult RowValue::perform_eq(const Value& other) const {
  if (!other.is(ValueKind::Row)) return make_error("Unexpected type to perform `=` with");
  // A non-row is an error, while a row of another type just gives false, or true for `!=`.
  return std::make_unique<BooleanValue>(equals(other));
}

ValueResult RowValue::perform_not_eq(const Value& other) const {
  if (!other.is(ValueKind::Row)) return make_error("Unexpected type to perform `!=` with");
  return std::make_unique<BooleanValue>(!equals(other));
}

}  // namespace lorvo::core
