#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <memory>
#include <string>
#include <vector>

#include "lorvo/ast/types.h"
#include "lorvo/core/values.h"
#include "lorvo/std/arguments.h"
#include "lorvo/std/meta_types.h"
#include "lorvo/std/registry.h"
#include "lorvo/std/result_size.h"

namespace lorvo::stdlib {

using core::ValueList;
using core::ValuePtr;
using Rows = std::vector<ValueList>;

namespace {

const core::Value* first_value(const ValueList& row) { return argument(row, 0); }

std::int64_t wrap_add(std::int64_t a, std::int64_t b) {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) + static_cast<std::uint64_t>(b));
}

// The value that wins every comparison against the current one, earlier ones winning
// ties; values that cannot be ordered against it are passed over. Null is passed over
// wherever it stands, so the answer does not hang on the order of the rows.
template <core::Ordering Replace>
const core::Value* extreme_step(const core::Value* current, const core::ValueList& row) {
  const core::Value* value = first_value(row);
  if (!value || value->is(core::ValueKind::Null)) return current;
  if (!current) return value;
  return current->compare(*value) == Replace ? value : current;
}

template <core::Ordering Replace>
ValuePtr extreme(Rows& rows) {
  const core::Value* current = nullptr;
  for (const auto& row : rows) current = extreme_step<Replace>(current, row);
  return current ? current->clone_box() : make_null();
}

ValuePtr fn_max(Rows& rows) { return extreme<core::Ordering::Less>(rows); }
ValuePtr fn_min(Rows& rows) { return extreme<core::Ordering::Greater>(rows); }

// The wrapping total of the integers, Null values passed over; Null when none is left,
// as SQL's sum answers over nothing but Nulls.
ValuePtr fn_sum(Rows& rows) {
  std::int64_t total = 0;
  bool added = false;
  for (const auto& row : rows) {
    if (auto v = int_arg(row, 0)) {
      total = wrap_add(total, *v);
      added = true;
    }
  }
  return added ? make_int(total) : make_null();
}

ValuePtr mean(__int128 total, std::int64_t count) {
  if (count == 0) return make_null();
  const __int128 whole = total / count;
  const __int128 remainder = total % count;
  return make_float(static_cast<double>(whole) + static_cast<double>(remainder) / static_cast<double>(count));
}

// The mean of the integers, Null and other values passed over; Null when none is left.
// The total is kept in 128 bits, which no count of 64-bit values can overflow, and the
// whole part is divided apart from the remainder, so a large mean keeps its digits.
ValuePtr fn_avg(Rows& rows) {
  __int128 total = 0;
  std::int64_t count = 0;
  for (const auto& row : rows) {
    if (auto v = int_arg(row, 0)) {
      total += *v;
      ++count;
    }
  }
  return mean(total, count);
}

// `count()` and `count(*)` pass no argument and count every row; `count(x)` counts the
// rows where x is not Null.
ValuePtr fn_count(Rows& rows) {
  std::int64_t counted = 0;
  for (const auto& row : rows) {
    const core::Value* value = first_value(row);
    if (row.empty() || (value && !value->is(core::ValueKind::Null))) ++counted;
  }
  return make_int(counted);
}

// A row with a Null among its arguments adds nothing, so `group_concat(name, ',')` leaves
// no lone separator for a Null name; Null when no row is left.
ValuePtr fn_group_concat(Rows& rows) {
  TextParts parts;
  bool added = false;
  for (const auto& row : rows) {
    const bool has_null =
        std::any_of(row.begin(), row.end(), [](const ValuePtr& v) { return !v || v->is(core::ValueKind::Null); });
    if (has_null) continue;
    for (const auto& value : row) parts.add(value.get());
    added = true;
  }
  return added ? parts.join_value() : make_null();
}

// Null values are passed over; Null when none is left.
ValuePtr fn_bool_and(Rows& rows) {
  bool seen = false;
  for (const auto& row : rows) {
    if (auto v = bool_arg(row, 0)) {
      if (!*v) return make_bool(false);
      seen = true;
    }
  }
  return seen ? make_bool(true) : make_null();
}

ValuePtr fn_bool_or(Rows& rows) {
  bool seen = false;
  for (const auto& row : rows) {
    if (auto v = bool_arg(row, 0)) {
      if (*v) return make_bool(true);
      seen = true;
    }
  }
  return seen ? make_bool(false) : make_null();
}

template <typename Combine>
ValuePtr bit_fold(const Rows& rows, std::uint64_t start, Combine combine) {
  std::uint64_t accumulator = start;
  bool combined = false;
  for (const auto& row : rows) {
    if (auto v = int_arg(row, 0)) {
      accumulator = combine(accumulator, static_cast<std::uint64_t>(*v));
      combined = true;
    }
  }
  return combined ? make_int(static_cast<std::int64_t>(accumulator)) : make_null();
}

ValuePtr fn_bit_and(Rows& rows) {
  return bit_fold(rows, ~std::uint64_t{0}, [](std::uint64_t a, std::uint64_t b) { return a & b; });
}
ValuePtr fn_bit_or(Rows& rows) {
  return bit_fold(rows, 0, [](std::uint64_t a, std::uint64_t b) { return a | b; });
}
ValuePtr fn_bit_xor(Rows& rows) {
  return bit_fold(rows, 0, [](std::uint64_t a, std::uint64_t b) { return a ^ b; });
}

// The argument lists belong to the function, so the elements are moved, not copied.
ValuePtr fn_array_agg(Rows& rows) {
  ResultSize size;
  for (const auto& row : rows) {
    if (!size.add_element(first_value(row)).fits()) return make_null();
  }
  ast::TypePtr element_type;
  ValueList elements;
  elements.reserve(rows.size());
  for (auto& row : rows) {
    ValuePtr value = !row.empty() && row.front() ? std::move(row.front()) : make_null();
    if (!element_type) element_type = value->data_type();
    elements.push_back(std::move(value));
  }
  if (!element_type) element_type = ast::make_null_type();
  return std::make_unique<core::ArrayValue>(std::move(elements), std::move(element_type));
}

// The fraction of `percentile_cont` and `percentile_disc`, read from the group's first
// row; nothing for Null, NaN or a fraction outside [0, 1].
std::optional<double> fraction_of(const Rows& rows) {
  if (rows.empty()) return std::nullopt;
  std::optional<double> f = float_arg(rows.front(), 1);
  if (auto whole = int_arg(rows.front(), 1)) f = static_cast<double>(*whole);
  if (!f || !(*f >= 0.0 && *f <= 1.0)) return std::nullopt;
  return f;
}

// The group's numbers in ascending order, Null passed over and NaN last.
std::vector<double> sorted_numbers(const Rows& rows) {
  std::vector<double> numbers;
  numbers.reserve(rows.size());
  for (const auto& row : rows) {
    if (auto v = int_arg(row, 0)) numbers.push_back(static_cast<double>(*v));
    if (auto v = float_arg(row, 0)) numbers.push_back(*v);
  }
  std::sort(numbers.begin(), numbers.end(),
            [](double a, double b) { return a < b || (!std::isnan(a) && std::isnan(b)); });
  return numbers;
}

// Interpolates linearly between the two values around position f * (n - 1) of the
// sorted values.
ValuePtr continuous_percentile(const std::vector<double>& numbers, double f) {
  if (numbers.empty()) return make_null();
  const double position = f * static_cast<double>(numbers.size() - 1);
  const auto lower = static_cast<std::size_t>(std::floor(position));
  const auto upper = static_cast<std::size_t>(std::ceil(position));
  if (lower == upper) return make_float(numbers[lower]);
  return make_float(numbers[lower] + (numbers[upper] - numbers[lower]) * (position - static_cast<double>(lower)));
}

ValuePtr fn_percentile_cont(Rows& rows) {
  const auto f = fraction_of(rows);
  return f ? continuous_percentile(sorted_numbers(rows), *f) : make_null();
}

ValuePtr fn_median(Rows& rows) { return continuous_percentile(sorted_numbers(rows), 0.5); }

// The first value, in ascending order, whose share of the values at or below it
// reaches f: the value at position ceil(f * n), counted from 1 (the first for f = 0).
ValuePtr fn_percentile_disc(Rows& rows) {
  const auto f = fraction_of(rows);
  if (!f) return make_null();
  std::vector<const core::Value*> values;
  values.reserve(rows.size());
  for (const auto& row : rows) {
    const core::Value* value = first_value(row);
    if (value && !value->is(core::ValueKind::Null)) values.push_back(value);
  }
  if (values.empty()) return make_null();
  std::stable_sort(values.begin(), values.end(), [](const core::Value* a, const core::Value* b) {
    return a->compare(*b) == core::Ordering::Less;
  });
  const double wanted = std::ceil(*f * static_cast<double>(values.size()));
  const std::size_t index = wanted <= 1.0 ? 0 : std::min(static_cast<std::size_t>(wanted), values.size()) - 1;
  return values[index]->clone_box();
}

// An aggregating query without GROUP BY answers one row even when no row reaches the
// aggregation. There is then nothing to total, compare, join or test: the answer is
// Null, where `count` answers 0 and `array_agg` an empty array by their own rules.
template <ValuePtr (*Function)(Rows&)>
ValuePtr null_without_rows(Rows& rows) {
  return rows.empty() ? make_null() : Function(rows);
}

// ---- running forms, for window frames ----

// For an aggregation whose answer over rows is the wrapping total of its answers over
// each row alone (`count`): a row adds what the function answers for that row
// by itself, so the running form follows the function's own rules for Null.
template <ValuePtr (*Function)(Rows&)>
class AdditiveAccumulator final : public core::FrameAccumulator {
 public:
  void enter(const ValueList& row) override { total_ = wrap_add(total_, share(row)); }
  bool can_leave() const override { return true; }
  void leave(const ValueList& row) override {
    total_ = static_cast<std::int64_t>(static_cast<std::uint64_t>(total_) - static_cast<std::uint64_t>(share(row)));
  }
  ValuePtr value() const override { return make_int(total_); }

 private:
  std::int64_t share(const ValueList& row) {
    one_[0].clear();
    for (const auto& value : row) one_[0].push_back(value ? value->clone_box() : make_null());
    const ValuePtr answer = Function(one_);
    const auto* integer = answer ? answer->as_if<core::IntValue>() : nullptr;
    return integer ? integer->value : 0;
  }

  std::int64_t total_ = 0;
  Rows one_ = Rows(1);
};

// `sum` over a frame: the wrapping total and how many integers make it, Null for none.
class SumAccumulator final : public core::FrameAccumulator {
 public:
  void enter(const ValueList& row) override {
    if (auto v = int_arg(row, 0)) {
      total_ = wrap_add(total_, *v);
      ++count_;
    }
  }
  bool can_leave() const override { return true; }
  void leave(const ValueList& row) override {
    if (auto v = int_arg(row, 0)) {
      total_ = static_cast<std::int64_t>(static_cast<std::uint64_t>(total_) - static_cast<std::uint64_t>(*v));
      --count_;
    }
  }
  ValuePtr value() const override { return count_ > 0 ? make_int(total_) : make_null(); }

 private:
  std::int64_t total_ = 0;
  std::int64_t count_ = 0;
};

class AvgAccumulator final : public core::FrameAccumulator {
 public:
  void enter(const ValueList& row) override {
    if (auto v = int_arg(row, 0)) {
      total_ += *v;
      ++count_;
    }
  }
  bool can_leave() const override { return true; }
  void leave(const ValueList& row) override {
    if (auto v = int_arg(row, 0)) {
      total_ -= *v;
      --count_;
    }
  }
  ValuePtr value() const override { return mean(total_, count_); }

 private:
  __int128 total_ = 0;
  std::int64_t count_ = 0;
};

// Only grows: the frames whose start moves recompute `min` and `max` per row. Keeps
// its own copy of the winner, so the rows may go once entered.
template <core::Ordering Replace>
class ExtremeAccumulator final : public core::FrameAccumulator {
 public:
  void enter(const ValueList& row) override {
    const core::Value* winner = extreme_step<Replace>(current_.get(), row);
    if (winner != current_.get()) current_ = winner->clone_box();
  }
  ValuePtr value() const override { return current_ ? current_->clone_box() : make_null(); }

 private:
  ValuePtr current_;
};

// `bool_and` (Wanted false: any false makes it false) and `bool_or` (Wanted true); Null
// while the frame holds no truth value.
template <bool Wanted>
class BoolAccumulator final : public core::FrameAccumulator {
 public:
  void enter(const ValueList& row) override { count(row, 1); }
  bool can_leave() const override { return true; }
  void leave(const ValueList& row) override { count(row, -1); }
  ValuePtr value() const override {
    if (truths_ == 0) return make_null();
    return make_bool(matching_ > 0 ? Wanted : !Wanted);
  }

 private:
  void count(const ValueList& row, std::int64_t step) {
    const auto v = bool_arg(row, 0);
    if (!v) return;
    truths_ += step;
    if (*v == Wanted) matching_ += step;
  }

  std::int64_t matching_ = 0;
  std::int64_t truths_ = 0;
};

enum class BitFold : std::uint8_t { And, Or, Xor };

// Counts, per bit, the integers in that have it set, so that one can leave again.
template <BitFold Fold>
class BitAccumulator final : public core::FrameAccumulator {
 public:
  void enter(const ValueList& row) override { count(row, 1); }
  bool can_leave() const override { return true; }
  void leave(const ValueList& row) override { count(row, -1); }
  ValuePtr value() const override {
    if (integers_ == 0) return make_null();
    std::uint64_t bits = 0;
    for (unsigned b = 0; b < 64; ++b) {
      const bool set = Fold == BitFold::And ? set_[b] == integers_
                       : Fold == BitFold::Or ? set_[b] > 0
                                             : set_[b] % 2 != 0;
      if (set) bits |= std::uint64_t{1} << b;
    }
    return make_int(static_cast<std::int64_t>(bits));
  }

 private:
  void count(const ValueList& row, std::int64_t step) {
    const auto v = int_arg(row, 0);
    if (!v) return;
    integers_ += step;
    const auto bits = static_cast<std::uint64_t>(*v);
    for (unsigned b = 0; b < 64; ++b) {
      if ((bits >> b) & 1U) set_[b] += step;
    }
  }

  std::int64_t integers_ = 0;
  std::int64_t set_[64] = {};
};

template <class Accumulator>
std::unique_ptr<core::FrameAccumulator> make_accumulator() {
  return std::make_unique<Accumulator>();
}

core::Signature sig(ast::TypeList parameters, ast::TypePtr return_type) {
  return core::Signature(std::move(parameters), std::move(return_type));
}

ast::TypePtr orderable_type() {
  using namespace ast;
  return make_variant_type(make_type_list(make_int_type(), make_float_type(), make_text_type(), make_date_type(),
                                          make_time_type(), make_date_time_type()));
}

}  // namespace

void register_aggregation_functions(AggregationRegistrar& r) {
  using namespace ast;
  auto int_to_int = [] { return sig(make_type_list(make_int_type()), make_int_type()); };
  r.add("max", null_without_rows<fn_max>, sig(make_type_list(orderable_type()), make_dynamic_type(first_argument_type)),
        "The largest value of the group, the first one on ties. Null values are passed over wherever they stand; "
        "Null when all are Null.");
  r.add("min", null_without_rows<fn_min>, sig(make_type_list(orderable_type()), make_dynamic_type(first_argument_type)),
        "The smallest value of the group, the first one on ties. Null values are passed over wherever they stand; "
        "Null when all are Null.");
  r.add("sum", null_without_rows<fn_sum>, int_to_int(),
        "The total of the group's integers, wrapping around past the Int range; Null values are passed over, and "
        "the answer is Null when all are Null.");
  r.add("avg", fn_avg, sig(make_type_list(make_int_type()), make_float_type()),
        "The mean of the group's integers as a Float (`avg` of 1 and 2 is 1.5); Null values are passed over, and "
        "the answer is Null when all are Null.");
  r.add("count", fn_count, sig(make_type_list(make_optional_type(make_any_type())), make_int_type()),
        "The number of rows in the group, written `count()` or `count(*)`; `count(x)` counts the rows where x is "
        "not Null, so `count(CASE WHEN c THEN 1 ELSE NULL END)` counts the rows where c holds, and `count(DISTINCT x)` "
        "the different values of x that are not Null. 0 without rows.");
  r.add("group_concat", null_without_rows<fn_group_concat>,
        sig(make_type_list(make_varargs_type(make_any_type())), make_text_type()),
        "The text forms of all arguments of all rows joined without a separator, so `group_concat(name, ',')` puts a "
        "comma after each name; a row with a Null argument adds nothing, and the answer is Null when no row is "
        "left.");
  r.add("bool_and", null_without_rows<fn_bool_and>, sig(make_type_list(make_boolean_type()), make_boolean_type()),
        "Whether no value of the group is false; Null values are passed over, and the answer is Null when all are "
        "Null.");
  r.add("bool_or", null_without_rows<fn_bool_or>, sig(make_type_list(make_boolean_type()), make_boolean_type()),
        "Whether some value of the group is true; Null values are passed over, and the answer is Null when all are "
        "Null.");
  r.add("bit_and", null_without_rows<fn_bit_and>, int_to_int(),
        "The bitwise AND of the group's integers, Null values passed over; Null when all are Null.");
  r.add("bit_or", null_without_rows<fn_bit_or>, int_to_int(),
        "The bitwise OR of the group's integers, Null values passed over; Null when all are Null.");
  r.add("bit_xor", null_without_rows<fn_bit_xor>, int_to_int(),
        "The bitwise XOR of the group's integers, Null values passed over; Null when all are Null.");
  auto number = [] { return make_variant_type(make_type_list(make_int_type(), make_float_type())); };
  r.add("percentile_cont", fn_percentile_cont, sig(make_type_list(number(), number()), make_float_type()),
        "Of (x, f): the f-th fraction of the group's numbers, as a Float, interpolating linearly between the two "
        "values around position f * (n - 1) of the n values in ascending order; `percentile_cont(x, 0.5)` is the "
        "median. Also written `percentile_cont(f) WITHIN GROUP (ORDER BY x)`. f is read from the group's first row. "
        "Null values are passed over; Null when none is left, or for "
        "an f that is Null or outside 0 to 1.");
  r.add("percentile_disc", fn_percentile_disc, sig(make_type_list(orderable_type(), number()),
                                                   make_dynamic_type(first_argument_type)),
        "Of (x, f): the first of the group's values, in ascending order, at or below which a share f of the values "
        "lies: the value at position ceil(f * n) of n, counted from 1, and the first value for f = 0. It is always "
        "one of the values. Also written `percentile_disc(f) WITHIN GROUP (ORDER BY x)`. f is read from the group's "
        "first row. Null values are passed over; Null when none is "
        "left, or for an f that is Null or outside 0 to 1.");
  r.add("median", fn_median, sig(make_type_list(number()), make_float_type()),
        "The middle of the group's numbers as a Float, the mean of the two middle ones for an even count: "
        "`percentile_cont(x, 0.5)`. Null values are passed over; Null when none is left.");
  r.add("array_agg", fn_array_agg, sig(make_type_list(make_any_type()), make_dynamic_type(array_of_first_argument_type)),
        "The group's values as an array, in row order, Null values included: the array keeps one element per row, "
        "so its positions line up with another `array_agg` of the same group.");
}

void register_frame_accumulators(FrameAccumulatorMap& map) {
  map["sum"] = make_accumulator<SumAccumulator>;
  map["count"] = make_accumulator<AdditiveAccumulator<fn_count>>;
  map["avg"] = make_accumulator<AvgAccumulator>;
  map["max"] = make_accumulator<ExtremeAccumulator<core::Ordering::Less>>;
  map["min"] = make_accumulator<ExtremeAccumulator<core::Ordering::Greater>>;
  map["bool_and"] = make_accumulator<BoolAccumulator<false>>;
  map["bool_or"] = make_accumulator<BoolAccumulator<true>>;
  map["bit_and"] = make_accumulator<BitAccumulator<BitFold::And>>;
  map["bit_or"] = make_accumulator<BitAccumulator<BitFold::Or>>;
  map["bit_xor"] = make_accumulator<BitAccumulator<BitFold::Xor>>;
}

}  // namespace lorvo::stdlib
