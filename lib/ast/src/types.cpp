/*
 * Defines the type checker's data types: each type gives its literal name, which types it equals,
 * and, for each operator, the operand types it accepts and the result it yields. Binary operators
 * come in pairs from LORVO_BINARY_OP: a list of accepted right-hand types, and a result type that
 * ignores the actual operand. Text reaches Boolean, Date, Time and DateTime through
 * has_implicit_cast_from, which runs the format checks on a literal or on a variable's known text.
 * Composite types compare their elements and accept Any. The make_* functions at the end box each
 * type, and the operator methods call them to build fresh instances.
 */
#include "lorvo/ast/types.h"

#include <string_view>
#include <vector>

#include "lorvo/ast/expr.h"
#include "lorvo/ast/format_checker.h"
#include "lorvo/unicode.h"

namespace lorvo::ast {

namespace detail {

// The returned list takes ownership of the type.
TypeList list_of(TypePtr type) {
  TypeList list;
  list.push_back(std::move(type));
  return list;
}

// The element type is wrapped in an Array, and that Array is the list's only member.
TypeList list_of_array_of(TypePtr element_type) { return list_of(make_array_type(std::move(element_type))); }

// A variant's members are judged by kind alone: an Any member or a nested variant
// does not make the scalar accept it.
bool scalar_equals(DataTypeKind own, const DataType& other) {
  // An Any argument always matches a scalar.
  if (other.kind() == own || other.kind() == DataTypeKind::Any) return true;
  if (const auto* variant = other.as_if<VariantType>()) {
    // Null members are skipped, and one member of the same kind is enough, so Int equals [Int |
    // Text].
    for (const auto& member : variant->variants) {
      if (member && member->kind() == own) return true;
    }
  }
  return false;
}

}  // namespace detail

namespace {

using detail::list_of;
using detail::scalar_equals;

// A variant argument is accepted by a composite receiver when one of its members
// accepts a copy of the receiver.
bool variant_member_accepts(const DataType& other, const DataType& receiver) {
  // Used by composite receivers. Array(Int) equals [Array(Int) | Null] because the Array member
  // equals the receiver, while the Null member fails through scalar_equals.
  const auto* variant = other.as_if<VariantType>();
  if (!variant) return false;
  for (const auto& member : variant->variants) {
    if (member && member->equals(receiver)) return true;
  }
  return false;
}

// A missing element type on either side makes the pair unequal, even when both are missing. The
// comparison runs from expected to actual, which matters for one-sided types such as Any.
bool element_equals(const TypePtr& expected, const TypePtr& actual) {
  return expected && actual && expected->equals(*actual);
}

// A missing type renders as empty text, so an Array without an element type prints "Array()".
std::string literal_of(const TypePtr& t) { return t ? t->literal() : std::string(); }

std::string join_literals(const TypeList& types, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < types.size(); ++i) {
    if (i > 0) out.append(separator);
    out += literal_of(types[i]);
  }
  return out;
}

// Only a literal, not a variable, which is narrower than date_text.
const StringExpr* text_literal(const Expr& expr) { return expr.as_if<StringExpr>(); }

// The text a date kind may read as its own value: a text literal, or a variable last set
// to one.
const std::string* date_text(const Expr& expr) {
  // The pointer aims into the expression node, so it is valid only while that node lives.
  if (const auto* literal = expr.as_if<StringExpr>()) return &literal->value;
  if (const auto* variable = expr.as_if<GlobalVariableExpr>()) {
    // A variable counts only when it has known text and its result type is Text; otherwise nothing
    // is returned.
    if (variable->known_text && variable->result_type && variable->result_type->is(DataTypeKind::Text)) {
      return &*variable->known_text;
    }
  }
  return nullptr;
}

bool is_boolean_text(std::string_view text) {
  // Matches are exact and case-sensitive, so "TRUE" or " yes" are rejected.
  static constexpr std::string_view kTexts[] = {"t", "f", "y", "n", "1", "0", "on", "no", "yes", "off", "true", "false"};
  for (auto candidate : kTexts) {
    if (text == candidate) return true;
  }
  return false;
}

bool is_date_time_text(std::string_view text) {
  // The length is checked on UTF-8 bytes before decoding: a 10-character date, one space and an 8
  // to 12 character time give 19 to 23.
  if (text.size() < 19 || text.size() > 23) return false;
  std::vector<std::u32string> words;
  std::u32string current;
  // Any Unicode white space splits words and runs of it collapse, so padding or a double space is
  // allowed as long as the byte length stays in range.
  for (char32_t c : unicode::decode_utf8(text)) {
    if (unicode::is_white_space(c)) {
      if (!current.empty()) words.push_back(std::move(current));
      current.clear();
    } else {
      current.push_back(c);
    }
  }
  if (!current.empty()) words.push_back(std::move(current));
  if (words.size() != 2) return false;
  // Each word is re-encoded to UTF-8 because the format checks read byte text.
  return is_valid_date_format(unicode::encode_utf8(words[0])) && is_valid_time_format(unicode::encode_utf8(words[1]));
}

}  // namespace

// Each expansion defines the accepted-operand list and a result type that ignores which accepted
// operand was given.
#define LORVO_BINARY_OP(Class, op, make_operand, make_result)                           \
  TypeList Class::can_perform_##op##_op_with() const { return list_of(make_operand()); } \
  TypePtr Class::op##_op_result_type(const DataType&) const { return make_result(); }

// ---- Int ---------------------------------------------------------------------------

std::string IntType::literal() const { return "Int"; }
// Int arithmetic, bitwise and shift operators accept only Int and yield Int.
LORVO_BINARY_OP(IntType, add, make_int_type, make_int_type)
LORVO_BINARY_OP(IntType, sub, make_int_type, make_int_type)
LORVO_BINARY_OP(IntType, mul, make_int_type, make_int_type)
LORVO_BINARY_OP(IntType, div, make_int_type, make_int_type)
LORVO_BINARY_OP(IntType, rem, make_int_type, make_int_type)
LORVO_BINARY_OP(IntType, caret, make_int_type, make_int_type)
// `or`, `and` and `xor` are operator names in C++, so these cannot be pasted.
TypeList IntType::can_perform_or_op_with() const { return list_of(make_int_type()); }
TypePtr IntType::or_op_result_type(const DataType&) const { return make_int_type(); }
TypeList IntType::can_perform_and_op_with() const { return list_of(make_int_type()); }
TypePtr IntType::and_op_result_type(const DataType&) const { return make_int_type(); }
TypeList IntType::can_perform_xor_op_with() const { return list_of(make_int_type()); }
TypePtr IntType::xor_op_result_type(const DataType&) const { return make_int_type(); }
LORVO_BINARY_OP(IntType, shl, make_int_type, make_int_type)
LORVO_BINARY_OP(IntType, shr, make_int_type, make_int_type)
bool IntType::can_perform_unary_plus_op() const { return true; }
TypePtr IntType::unary_plus_op_result_type() const { return make_int_type(); }
bool IntType::can_perform_unary_minus_op() const { return true; }
TypePtr IntType::unary_minus_op_result_type() const { return make_int_type(); }
// The explicit targets of Int are Float, Boolean and Text.
TypeList IntType::can_perform_explicit_cast_op_to() const {
  return make_type_list(make_float_type(), make_boolean_type(), make_text_type());
}

// ---- Float -------------------------------------------------------------------------

std::string FloatType::literal() const { return "Float"; }
// Float arithmetic accepts only Float, so mixing Int and Float needs a cast.
LORVO_BINARY_OP(FloatType, add, make_float_type, make_float_type)
LORVO_BINARY_OP(FloatType, sub, make_float_type, make_float_type)
LORVO_BINARY_OP(FloatType, mul, make_float_type, make_float_type)
LORVO_BINARY_OP(FloatType, div, make_float_type, make_float_type)
bool FloatType::can_perform_unary_minus_op() const { return true; }
TypePtr FloatType::unary_minus_op_result_type() const { return make_float_type(); }
// Float casts explicitly to Int and Text only.
TypeList FloatType::can_perform_explicit_cast_op_to() const {
  return make_type_list(make_int_type(), make_text_type());
}

// ---- Text --------------------------------------------------------------------------

std::string TextType::literal() const { return "Text"; }
// Pattern operators on Text accept only a Text pattern.
TypeList TextType::can_perform_like_op_with() const { return list_of(make_text_type()); }
TypeList TextType::can_perform_glob_op_with() const { return list_of(make_text_type()); }
TypeList TextType::can_perform_regexp_op_with() const { return list_of(make_text_type()); }
// A text that spells a number; any other text fails when the cast runs.
TypeList TextType::can_perform_explicit_cast_op_to() const { return make_type_list(make_int_type(), make_float_type()); }

// ---- Boolean -----------------------------------------------------------------------

std::string BooleanType::literal() const { return "Boolean"; }
// The logical operators on Boolean accept and yield Boolean.
LORVO_BINARY_OP(BooleanType, logical_or, make_boolean_type, make_boolean_type)
LORVO_BINARY_OP(BooleanType, logical_and, make_boolean_type, make_boolean_type)
LORVO_BINARY_OP(BooleanType, logical_xor, make_boolean_type, make_boolean_type)
bool BooleanType::can_perform_bitwise_not_op() const { return true; }
TypePtr BooleanType::bitwise_not_op_result_type() const { return make_boolean_type(); }
bool BooleanType::can_perform_not_op() const { return true; }
TypePtr BooleanType::not_op_result_type() const { return make_boolean_type(); }
// Only a literal counts: 'yes' converts, but a variable holding "yes" does not.
bool BooleanType::has_implicit_cast_from(const Expr& expr) const {
  const auto* literal = text_literal(expr);
  return literal && is_boolean_text(literal->value);
}
// Boolean casts explicitly only to Int.
TypeList BooleanType::can_perform_explicit_cast_op_to() const { return list_of(make_int_type()); }

// ---- Date, Time, DateTime ----------------------------------------------------------

std::string DateType::literal() const { return "Date"; }
// The Int operand of Date + and - is a number of days, and the days between two Dates
// are an Int too, so that `d - n` and `d - e` undo `e + n`.
LORVO_BINARY_OP(DateType, add, make_int_type, make_date_type)
TypeList DateType::can_perform_sub_op_with() const { return make_type_list(make_int_type(), make_date_type()); }
// The result depends on the operand: Date - Date gives Int, and Date - Int gives Date.
TypePtr DateType::sub_op_result_type(const DataType& other) const {
  return other.is(DataTypeKind::Date) ? make_int_type() : make_date_type();
}
// The date check bounds the day by 31 whatever the month, so a day 31 in any month passes here.
bool DateType::has_implicit_cast_from(const Expr& expr) const {
  const auto* text = date_text(expr);
  return text && is_valid_date_format(*text);
}
TypeList DateType::can_perform_explicit_cast_op_to() const { return list_of(make_date_time_type()); }

std::string TimeType::literal() const { return "Time"; }
// Accepts hh:mm:ss text with an optional fraction of up to three digits.
bool TimeType::has_implicit_cast_from(const Expr& expr) const {
  const auto* text = date_text(expr);
  return text && is_valid_time_format(*text);
}

std::string DateTimeType::literal() const { return "DateTime"; }
// The time between two instants, in days and a clock part.
LORVO_BINARY_OP(DateTimeType, sub, make_date_time_type, make_interval_type)
// A day alone stands for its midnight, as users write a day where a moment is asked.
bool DateTimeType::has_implicit_cast_from(const Expr& expr) const {
  // Either a full date and time or a date alone is accepted.
  const auto* text = date_text(expr);
  return text && (is_date_time_text(*text) || is_valid_date_format(*text));
}
TypeList DateTimeType::can_perform_explicit_cast_op_to() const { return list_of(make_date_type()); }

// ---- Interval ----------------------------------------------------------------------

std::string IntervalType::literal() const { return "Interval"; }
// scalar_equals lets a variant with an Interval member match.
bool IntervalType::equals(const DataType& other) const { return scalar_equals(kKind, other); }
LORVO_BINARY_OP(IntervalType, add, make_interval_type, make_interval_type)
LORVO_BINARY_OP(IntervalType, sub, make_interval_type, make_interval_type)
LORVO_BINARY_OP(IntervalType, mul, make_int_type, make_interval_type)
LORVO_BINARY_OP(IntervalType, div, make_int_type, make_interval_type)
// Intervals have no group comparisons.
TypeList IntervalType::can_perform_eq_op_with() const { return list_of(make_interval_type()); }
TypeList IntervalType::can_perform_not_eq_op_with() const { return list_of(make_interval_type()); }
TypeList IntervalType::can_perform_gt_op_with() const { return list_of(make_interval_type()); }
TypeList IntervalType::can_perform_gte_op_with() const { return list_of(make_interval_type()); }
TypeList IntervalType::can_perform_lt_op_with() const { return list_of(make_interval_type()); }
TypeList IntervalType::can_perform_lte_op_with() const { return list_of(make_interval_type()); }

// ---- Null, Any, Undef, Dynamic -----------------------------------------------------

std::string NullType::literal() const { return "Null"; }
// Null equals Null, Any, or a variant with a Null member.
bool NullType::equals(const DataType& other) const { return scalar_equals(kKind, other); }
// Null-safe equality takes an operand of any type.
TypeList NullType::can_perform_null_safe_eq_op_with() const { return list_of(make_any_type()); }

std::string AnyType::literal() const { return "Any"; }
bool AnyType::equals(const DataType&) const { return true; }

std::string UndefType::literal() const { return "Undef"; }
// Unlike the scalars, Undef does not match Any.
bool UndefType::equals(const DataType& other) const { return other.kind() == DataTypeKind::Undef; }

std::string DynamicType::literal() const { return "Dynamic"; }
// Its real type is only known per call, so nothing can be checked against it.
bool DynamicType::equals(const DataType&) const { return false; }

// ---- Array -------------------------------------------------------------------------

std::string ArrayType::literal() const { return "Array(" + literal_of(base_type) + ")"; }
// Matches Any, a variant with a member that accepts this array, or an array whose element type
// this element type equals.
bool ArrayType::equals(const DataType& other) const {
  if (other.kind() == DataTypeKind::Any) return true;
  if (variant_member_accepts(other, *this)) return true;
  if (const auto* array = other.as_if<ArrayType>()) return element_equals(base_type, array->base_type);
  return false;
}
// `||` on arrays is the overlap test.
TypeList ArrayType::can_perform_logical_or_op_with() const { return list_of(clone_box()); }
TypePtr ArrayType::logical_or_op_result_type(const DataType&) const { return make_boolean_type(); }
TypeList ArrayType::can_perform_index_op_with() const { return list_of(make_int_type()); }
// An array without an element type indexes to Any.
TypePtr ArrayType::index_op_result_type(const DataType&) const {
  return base_type ? base_type->clone_box() : make_any_type();
}
bool ArrayType::can_perform_slice_op() const { return true; }
TypeList ArrayType::can_perform_slice_op_with() const { return list_of(make_int_type()); }
// Accepts either an array of this type or a single element; a missing element type falls back to
// Any.
TypeList ArrayType::can_perform_contains_op_with() const {
  return make_type_list(clone_box(), base_type ? base_type->clone_box() : make_any_type());
}

// ---- Range -------------------------------------------------------------------------

std::string RangeType::literal() const { return "Range(" + literal_of(base_type) + ")"; }
// Same rules as ArrayType::equals, applied to ranges.
bool RangeType::equals(const DataType& other) const {
  if (other.kind() == DataTypeKind::Any) return true;
  if (variant_member_accepts(other, *this)) return true;
  if (const auto* range = other.as_if<RangeType>()) return element_equals(base_type, range->base_type);
  return false;
}
// `&&` on ranges is the overlap test.
TypeList RangeType::can_perform_logical_and_op_with() const { return list_of(clone_box()); }
TypePtr RangeType::logical_and_op_result_type(const DataType&) const { return make_boolean_type(); }
// Like arrays, a range accepts either a range of its own type or one element, with Any for a
// missing element type.
TypeList RangeType::can_perform_contains_op_with() const {
  return make_type_list(clone_box(), base_type ? base_type->clone_box() : make_any_type());
}

// ---- Optional, Varargs, Variant ----------------------------------------------------

std::string OptionalType::literal() const { return base_type ? base_type->literal() + "?" : "None"; }
// Without a base type it equals everything; otherwise Int? equals whatever Int equals.
bool OptionalType::equals(const DataType& other) const {
  if (other.kind() == DataTypeKind::Any || !base_type) return true;
  return base_type->equals(other);
}

std::string VarargsType::literal() const { return "..." + literal_of(base_type); }
// A Varargs without a base type matches only Any.
bool VarargsType::equals(const DataType& other) const {
  if (other.kind() == DataTypeKind::Any) return true;
  return base_type && base_type->equals(other);
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"  // g++ 12 false positive in prepending to a string
std::string VariantType::literal() const { return "[" + join_literals(variants, " | ") + "]"; }
#pragma GCC diagnostic pop
// Any member that equals the argument is enough, checked in member order.
bool VariantType::equals(const DataType& other) const {
  if (other.kind() == DataTypeKind::Any) return true;
  for (const auto& member : variants) {
    if (member && member->equals(other)) return true;
  }
  return false;
}

// ---- Row ---------------------------------------------------------------------------

std::string RowType::literal() const { return "Row(" + join_literals(tuple, ", ") + ")"; }
// Rows match only with the same arity, compared position by position.
bool RowType::equals(const DataType& other) const {
  if (other.kind() == DataTypeKind::Any) return true;
  if (variant_member_accepts(other, *this)) return true;
  const auto* row = other.as_if<RowType>();
  if (!row || row->tuple.size() != tuple.size()) return false;
  for (std::size_t i = 0; i < tuple.size(); ++i) {
    if (!element_equals(tuple[i], row->tuple[i])) return false;
  }
  return true;
}
// Equality operators on rows accept only a copy of the same row type.
TypeList RowType::can_perform_eq_op_with() const { return list_of(clone_box()); }
TypeList RowType::can_perform_not_eq_op_with() const { return list_of(clone_box()); }

// ---- DiffChanges -------------------------------------------------------------------

std::string DiffChangesType::literal() const { return "DiffChangesType"; }
// Matches Any, another DiffChanges, or a variant holding one.
bool DiffChangesType::equals(const DataType& other) const {
  if (other.kind() == DataTypeKind::Any || other.kind() == DataTypeKind::DiffChanges) return true;
  return variant_member_accepts(other, *this);
}

#undef LORVO_BINARY_OP

// ---- Boxed constructors ------------------------------------------------------------

TypePtr make_int_type() { return std::make_unique<IntType>(); }
TypePtr make_float_type() { return std::make_unique<FloatType>(); }
TypePtr make_text_type() { return std::make_unique<TextType>(); }
TypePtr make_boolean_type() { return std::make_unique<BooleanType>(); }
TypePtr make_date_type() { return std::make_unique<DateType>(); }
TypePtr make_time_type() { return std::make_unique<TimeType>(); }
TypePtr make_date_time_type() { return std::make_unique<DateTimeType>(); }
TypePtr make_interval_type() { return std::make_unique<IntervalType>(); }
TypePtr make_null_type() { return std::make_unique<NullType>(); }
TypePtr make_any_type() { return std::make_unique<AnyType>(); }
TypePtr make_undef_type() { return std::make_unique<UndefType>(); }
// The resolver is stored in the type, and its real type is decided per call.
TypePtr make_dynamic_type(MetaTypeFunction resolver) { return std::make_unique<DynamicType>(resolver); }
TypePtr make_array_type(TypePtr base_type) { return std::make_unique<ArrayType>(std::move(base_type)); }
TypePtr make_range_type(TypePtr base_type) { return std::make_unique<RangeType>(std::move(base_type)); }
TypePtr make_optional_type(TypePtr base_type) { return std::make_unique<OptionalType>(std::move(base_type)); }
TypePtr make_varargs_type(TypePtr base_type) { return std::make_unique<VarargsType>(std::move(base_type)); }
TypePtr make_variant_type(TypeList variants) { return std::make_unique<VariantType>(std::move(variants)); }
TypePtr make_row_type(TypeList tuple) { return std::make_unique<RowType>(std::move(tuple)); }
TypePtr make_diff_changes_type() { return std::make_unique<DiffChangesType>(); }

}  // namespace lorvo::ast
