#include "lorvo/core/values/array.h"
#include "lorvo/core/values/null.h"

#include <optional>

#include "lorvo/ast/types.h"
#include "lorvo/core/values/boolean.h"
#include "lorvo/core/values/integer.h"

namespace lorvo::core {

ValuePtr ArrayValue::clone_box() const {
  return std::make_unique<ArrayValue>(clone_values(values), base_type->clone_box());
}

std::string ArrayValue::literal() const {
  std::string out = "[";
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i > 0) out += ", ";
    out += values[i]->literal();
  }
  out += "]";
  return out;
}

bool ArrayValue::equals(const Value& other) const {
  const auto* array = other.as_if<ArrayValue>();
  if (array == nullptr || !base_type->equals(*array->base_type)) return false;
  if (values.size() != array->values.size()) return false;
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (!values[i]->equals(*array->values[i])) return false;
  }
  return true;
}

Ordering ArrayValue::compare(const Value&) const { return Ordering::None; }

ast::TypePtr ArrayValue::data_type() const { return ast::make_array_type(base_type->clone_box()); }

namespace {

bool holds(const ValueList& values, const Value& wanted) {
  for (const auto& v : values) {
    if (v->equals(wanted)) return true;
  }
  return false;
}

}  // namespace

ValueResult ArrayValue::perform_logical_or(const Value& other) const {
  // An unknown array may or may not overlap.
  if (other.is(ValueKind::Null)) return std::make_unique<NullValue>();
  const auto* array = other.as_if<ArrayValue>();
  if (array == nullptr) return make_error("Unexpected Array overlap type");
  for (const auto& mine : values) {
    if (holds(array->values, *mine)) return std::make_unique<BooleanValue>(true);
  }
  return std::make_unique<BooleanValue>(false);
}

ValueResult ArrayValue::perform_contains(const Value& other) const {
  // An array of our own element type is a set of wanted elements, not one element;
  // compared as one element it could never match.
  const auto* array = other.as_if<ArrayValue>();
  if (array != nullptr && base_type->equals(*array->base_type)) {
    for (const auto& wanted : array->values) {
      if (!holds(values, *wanted)) return std::make_unique<BooleanValue>(false);
    }
    return std::make_unique<BooleanValue>(true);
  }
  return std::make_unique<BooleanValue>(holds(values, other));
}

ValueResult ArrayValue::perform_index(const Value& index) const {
  const auto* i = index.as_if<IntValue>();
  if (i == nullptr) return make_error("Unexpected Array Index type");
  // Unsigned compare keeps the bound test free of size/sign conversions.
  if (i->value < 1 || static_cast<std::uint64_t>(i->value) > values.size()) {
    return make_error("Array Index must be between 1 and length of Array");
  }
  return values[static_cast<std::size_t>(i->value - 1)]->clone_box();
}

ValueResult ArrayValue::perform_slice(const Value* start, const Value* end) const {
  const auto n = static_cast<std::int64_t>(values.size());
  std::int64_t first = 0;  // 0-based position of the first element taken
  std::int64_t lower = 0;  // the start the end is tested against
  if (start != nullptr) {
    if (const auto* s = start->as_if<IntValue>()) {
      if (s->value < 1 || s->value > n) return make_error("Slice start must be between 1 and length of Array");
      first = s->value - 1;
      lower = s->value;
    }
  }
  std::int64_t last = n;  // one past the last element taken
  if (end != nullptr) {
    if (const auto* e = end->as_if<IntValue>()) {
      if (e->value < lower || e->value > n) return make_error("Slice end must be between start and length of Array");
      last = e->value;
    }
  }
  ValueList slice;
  for (std::int64_t i = first; i < last; ++i) slice.push_back(values[static_cast<std::size_t>(i)]->clone_box());
  return std::make_unique<ArrayValue>(std::move(slice), base_type->clone_box());
}

namespace {

// The plain comparison's own text for an argument it does not accept: every kind with
// group comparisons refuses an array as the plain argument, so asking it with one
// yields exactly the text the group form must answer.
ValueResult plain_error(const Value& receiver, ValueResult (Value::*plain)(const Value&) const) {
  static const ArrayValue probe(ValueList{}, ast::make_any_type());
  ValueResult r = (receiver.*plain)(probe);
  if (!r) return r;
  return make_error(kUnsupportedOperator);
}

// The element type a group comparison expects of its array: the receiver's own type.
// Told from the value kind so that no type is built per row.
std::optional<ast::DataTypeKind> own_type_kind(ValueKind kind) {
  switch (kind) {
    case ValueKind::Int: return ast::DataTypeKind::Int;
    case ValueKind::Float: return ast::DataTypeKind::Float;
    case ValueKind::Text: return ast::DataTypeKind::Text;
    case ValueKind::Boolean: return ast::DataTypeKind::Boolean;
    case ValueKind::Date: return ast::DataTypeKind::Date;
    case ValueKind::Time: return ast::DataTypeKind::Time;
    case ValueKind::DateTime: return ast::DataTypeKind::DateTime;
    case ValueKind::Interval: return ast::DataTypeKind::Interval;
    default: return std::nullopt;
  }
}

}  // namespace

ValueResult perform_group_comparison(const Value& receiver, const Value& other, GroupComparisonOperator op,
                                     ValueResult (Value::*plain)(const Value&) const) {
  const auto* array = other.as_if<ArrayValue>();
  if (array == nullptr) return plain_error(receiver, plain);
  const auto own = own_type_kind(receiver.kind());
  const bool same_type = own ? array->base_type->kind() == *own : array->base_type->kind() == receiver.data_type()->kind();
  if (!same_type && !array->base_type->is(ast::DataTypeKind::Any)) return plain_error(receiver, plain);

  // A Null element is an unknown comparison: it decides nothing itself, but leaves the
  // answer unknown when no other element decides it, as in SQL.
  const bool want_all = op == GroupComparisonOperator::All;
  bool unknown = false;
  for (const auto& element : array->values) {
    if (element->is(ValueKind::Null)) {
      unknown = true;
      continue;
    }
    ValueResult r = (receiver.*plain)(*element);
    if (!r) return r;
    const auto* b = (*r)->as_if<BooleanValue>();
    if (b == nullptr) return plain_error(receiver, plain);
    if (want_all && !b->value) return std::make_unique<BooleanValue>(false);
    if (!want_all && b->value) return std::make_unique<BooleanValue>(true);
  }
  if (unknown) return std::make_unique<NullValue>();
  return std::make_unique<BooleanValue>(want_all);
}

}  // namespace lorvo::core
