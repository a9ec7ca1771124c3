/*
 * A range holds start and end values of one base type, each with its own inclusivity flag, and a
 * Null bound leaves that side unbounded. `&&` tests whether two ranges overlap, and `@>` tests
 * whether a range holds another range or a single value of its base type. Ranges never take a
 * place in an order.
 */
#include "lorvo/core/values/range.h"

#include "lorvo/ast/types.h"
#include "lorvo/core/values/boolean.h"
#include "lorvo/core/values/null.h"

namespace lorvo::core {

ValuePtr RangeValue::clone_box() const {
  // A deep copy: both bounds and the base type are cloned.
  return std::make_unique<RangeValue>(start->clone_box(), end->clone_box(), base_type->clone_box(), is_lower_inclusive,
                                      is_upper_inclusive);
}

std::string RangeValue::literal() const {
  std::string out = is_lower_inclusive ? "[" : "(";
  out += start->literal();
  out += "..";
  out += end->literal();
  out += is_upper_inclusive ? "]" : ")";
  return out;
}

bool RangeValue::equals(const Value& other) const {
  const auto* range = other.as_if<RangeValue>();
  // Two ranges are equal only when the base type, both bounds and both inclusivity flags all
  // match.
  return range != nullptr && base_type->equals(*range->base_type) && start->equals(*range->start) &&
         end->equals(*range->end) && is_lower_inclusive == range->is_lower_inclusive &&
         is_upper_inclusive == range->is_upper_inclusive;
}

Ordering RangeValue::compare(const Value&) const { return Ordering::None; }

ast::TypePtr RangeValue::data_type() const { return ast::make_range_type(base_type->clone_box()); }

namespace {

bool is_null(const ValuePtr& bound) { return bound->is(ValueKind::Null); }

}  // namespace

ValueResult RangeValue::perform_logical_and(const Value& other) const {
  // An unknown range may or may not overlap.
  if (other.is(ValueKind::Null)) return std::make_unique<NullValue>();
  const auto* range = other.as_if<RangeValue>();
  if (range == nullptr) return make_error("Unexpected type to perform `Range Overlap &&` with");
  // Range(own bound type) accepts the argument's Range type exactly when the bound
  // types are compatible; asking the bound types saves building two types per row.
  if (!base_type->equals(*range->base_type)) {
    return make_error("Overlap operator expect both Ranges to have the same type");
  }
  // A Null start is minus infinity and a Null end plus infinity, as in containment.
  const Value* greater_start = nullptr;  // nullptr: unbounded below
  if (is_null(start)) {
    greater_start = is_null(range->start) ? nullptr : range->start.get();
  } else if (is_null(range->start)) {
    greater_start = start.get();
  } else {
    // The later of the two starts is kept. If the starts are Equal or unordered, the own start is
    // kept.
    greater_start = start->compare(*range->start) == Ordering::Less ? range->start.get() : start.get();
  }
  const Value* smaller_end = nullptr;  // nullptr: unbounded above
  if (is_null(end)) {
    smaller_end = is_null(range->end) ? nullptr : range->end.get();
  } else if (is_null(range->end)) {
    smaller_end = end.get();
  } else {
    smaller_end = end->compare(*range->end) == Ordering::Greater ? range->end.get() : end.get();
  }
  // If either side is unbounded, the answer is an overlap. This also covers two ranges that are
  // both unbounded below, whatever their ends.
  if (greater_start == nullptr || smaller_end == nullptr) return std::make_unique<BooleanValue>(true);
  // The test is strict and does not look at the inclusivity flags. [1..5] && [3..9] gives 5 > 3,
  // which is true, while [1..5] && [5..9] gives false.
  return std::make_unique<BooleanValue>(smaller_end->compare(*greater_start) == Ordering::Greater);
}

ValueResult RangeValue::perform_contains(const Value& other) const {
  // Containment of a range: the inner start must not lie below ours and the inner end must not lie
  // above ours.
  if (const auto* range = other.as_if<RangeValue>()) {
    if (!is_null(start)) {
      // An inner range unbounded below never fits inside one that has a lower bound.
      if (is_null(range->start)) return std::make_unique<BooleanValue>(false);
      const Ordering c = range->start->compare(*start);
      const bool lower = c == Ordering::Greater ||
                         (c == Ordering::Equal && (is_lower_inclusive || !range->is_lower_inclusive));
      if (!lower) return std::make_unique<BooleanValue>(false);
    }
    // An unbounded end holds any inner end, even an unbounded one.
    if (is_null(end)) return std::make_unique<BooleanValue>(true);
    if (is_null(range->end)) return std::make_unique<BooleanValue>(false);
    const Ordering c = range->end->compare(*end);
    return std::make_unique<BooleanValue>(c == Ordering::Less ||
                                          (c == Ordering::Equal && (is_upper_inclusive || !range->is_upper_inclusive)));
  }

  // A single value must have exactly the base type; no conversion is tried.
  if (!base_type->equals(*other.data_type())) return make_error("Unexpected type to perform `Range contains @>` with");
  bool lower = true;
  if (!is_null(start)) {
    // An unordered comparison counts as neither Greater nor Equal, so the value is not contained.
    const Ordering c = other.compare(*start);
    lower = c == Ordering::Greater || (c == Ordering::Equal && is_lower_inclusive);
  }
  bool upper = true;
  if (!is_null(end)) {
    const Ordering c = other.compare(*end);
    upper = c == Ordering::Less || (c == Ordering::Equal && is_upper_inclusive);
  }
  return std::make_unique<BooleanValue>(lower && upper);
}

}  // namespace lorvo::core
