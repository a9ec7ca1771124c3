/*
 * Each data type kind is a small class that gets `kind()` and deep `clone_box()` from the
 * KindedType base it names itself in. The ordered scalar kinds also inherit every plain and
 * ALL/ANY comparison from OrderedScalarType, and declare only the operators they add. Composite
 * and special kinds own their child types through TypePtr fields, so a whole type tree is copied
 * whenever its root is. The checker asks the `can_perform_*_with` lists and `*_result_type`
 * answers; every operator a kind does not override keeps DataType's refusing default. The free
 * `make_*` functions hand back each kind already boxed.
 */
#pragma once
// Every kind of data type. The scalar kinds answer the operator rules of their values;
// the composite kinds describe arrays, ranges and rows; the special kinds (Any, Undef,
// Dynamic, Optional, Varargs, Variant) only appear in function signatures and in the
// checker's view of names it cannot resolve.
#include <memory>
#include <string>
#include <utility>

#include "lorvo/ast/data_type.h"

namespace lorvo::ast {

// Every kind derives from KindedType<Kind>, which answers `kind()` from `Kind::kKind`
// and clones by copying; the kinds that own boxed types copy them deeply through TypePtr.
template <typename Derived>
class KindedType : public DataType {
 public:
  // The static_cast holds only because `Derived` is the real dynamic type, so each kind must
  // derive from KindedType of itself. The copy runs Derived's copy constructor, and each TypePtr
  // member then clones its own child, e.g. copying Array(Range(Int)) builds three new objects.
  TypePtr clone_box() const override { return std::make_unique<Derived>(static_cast<const Derived&>(*this)); }
  // Reads the same `kKind` constant that `as_if` tests, so the tag `kind()` reports and the tag a
  // downcast checks cannot disagree.
  DataTypeKind kind() const override { return Derived::kKind; }
};

// ---- Scalar kinds -------------------------------------------------------------------

namespace detail {
// Scalar kinds accept their own kind, Any, and a variant holding their own kind.
bool scalar_equals(DataTypeKind own, const DataType& other);
TypeList list_of(TypePtr type);
TypeList list_of_array_of(TypePtr element_type);
}  // namespace detail

// A scalar kind whose values are ordered among themselves: every comparison accepts
// its own kind, and every ALL/ANY form an array of its own kind. `Derived` names its
// `kKind` and is default-constructible.
template <typename Derived>
class OrderedScalarType : public KindedType<Derived> {
 public:
  // Ordered scalars carry no fields, so every instance of one kind compares equal to every other;
  // which other kinds also pass is left to `scalar_equals`.
  bool equals(const DataType& other) const override { return detail::scalar_equals(Derived::kKind, other); }

  // With these lists `Date < Date` and `Int = Int` pass, while `Int = Text` is refused unless the
  // checker finds a cast; each call builds a fresh list.
  TypeList can_perform_eq_op_with() const override { return own_kind(); }
  // The ALL/ANY forms want an array on the right, so `x > ALL(arr)` passes only when `arr` is an
  // array of x's own kind.
  TypeList can_perform_group_eq_op_with() const override { return array_of_own_kind(); }
  TypeList can_perform_not_eq_op_with() const override { return own_kind(); }
  TypeList can_perform_group_not_eq_op_with() const override { return array_of_own_kind(); }
  TypeList can_perform_gt_op_with() const override { return own_kind(); }
  TypeList can_perform_group_gt_op_with() const override { return array_of_own_kind(); }
  TypeList can_perform_gte_op_with() const override { return own_kind(); }
  TypeList can_perform_group_gte_op_with() const override { return array_of_own_kind(); }
  TypeList can_perform_lt_op_with() const override { return own_kind(); }
  TypeList can_perform_group_lt_op_with() const override { return array_of_own_kind(); }
  TypeList can_perform_lte_op_with() const override { return own_kind(); }
  TypeList can_perform_group_lte_op_with() const override { return array_of_own_kind(); }

 private:
  // A new object per call, because a TypeList owns its entries; this is why `Derived` must be
  // default-constructible.
  static TypeList own_kind() { return detail::list_of(std::make_unique<Derived>()); }
  static TypeList array_of_own_kind() { return detail::list_of_array_of(std::make_unique<Derived>()); }
};

// Int alone among the kinds here answers the bitwise and shift operators, and both unary signs;
// NOT and `~` are not overridden, so they keep the refusing default.
class IntType final : public OrderedScalarType<IntType> {
 public:
  static constexpr DataTypeKind kKind = DataTypeKind::Int;
  std::string literal() const override;

  TypeList can_perform_add_op_with() const override;
  TypePtr add_op_result_type(const DataType& other) const override;
  TypeList can_perform_sub_op_with() const override;
  TypePtr sub_op_result_type(const DataType& other) const override;
  TypeList can_perform_mul_op_with() const override;
  TypePtr mul_op_result_type(const DataType& other) const override;
  TypeList can_perform_div_op_with() const override;
  TypePtr div_op_result_type(const DataType& other) const override;
  TypeList can_perform_rem_op_with() const override;
  TypePtr rem_op_result_type(const DataType& other) const override;
  TypeList can_perform_caret_op_with() const override;
  TypePtr caret_op_result_type(const DataType& other) const override;
  TypeList can_perform_or_op_with() const override;
  TypePtr or_op_result_type(const DataType& other) const override;
  TypeList can_perform_and_op_with() const override;
  TypePtr and_op_result_type(const DataType& other) const override;
  TypeList can_perform_xor_op_with() const override;
  TypePtr xor_op_result_type(const DataType& other) const override;
  TypeList can_perform_shl_op_with() const override;
  TypePtr shl_op_result_type(const DataType& other) const override;
  TypeList can_perform_shr_op_with() const override;
  TypePtr shr_op_result_type(const DataType& other) const override;
  bool can_perform_unary_plus_op() const override;
  TypePtr unary_plus_op_result_type() const override;
  bool can_perform_unary_minus_op() const override;
  TypePtr unary_minus_op_result_type() const override;
  TypeList can_perform_explicit_cast_op_to() const override;
};

// Float declares add, sub, mul, div and unary minus only; remainder, `^`, bitwise operators and
// unary plus fall back to DataType's refusing defaults.
class FloatType final : public OrderedScalarType<FloatType> {
 public:
  static constexpr DataTypeKind kKind = DataTypeKind::Float;
  std::string literal() const override;

  TypeList can_perform_add_op_with() const override;
  TypePtr add_op_result_type(const DataType& other) const override;
  TypeList can_perform_sub_op_with() const override;
  TypePtr sub_op_result_type(const DataType& other) const override;
  TypeList can_perform_mul_op_with() const override;
  TypePtr mul_op_result_type(const DataType& other) const override;
  TypeList can_perform_div_op_with() const override;
  TypePtr div_op_result_type(const DataType& other) const override;
  bool can_perform_unary_minus_op() const override;
  TypePtr unary_minus_op_result_type() const override;
  TypeList can_perform_explicit_cast_op_to() const override;
};

// Text adds no arithmetic: apart from the inherited comparisons it answers only LIKE, GLOB, REGEXP
// and explicit casts.
class TextType final : public OrderedScalarType<TextType> {
 public:
  static constexpr DataTypeKind kKind = DataTypeKind::Text;
  std::string literal() const override;

  TypeList can_perform_like_op_with() const override;
  TypeList can_perform_glob_op_with() const override;
  TypeList can_perform_regexp_op_with() const override;
  TypeList can_perform_explicit_cast_op_to() const override;
};

// `has_implicit_cast_from` takes the expression, not only its type, so whether a cast to Boolean
// is allowed can depend on the node itself.
class BooleanType final : public OrderedScalarType<BooleanType> {
 public:
  static constexpr DataTypeKind kKind = DataTypeKind::Boolean;
  std::string literal() const override;

  TypeList can_perform_logical_or_op_with() const override;
  TypePtr logical_or_op_result_type(const DataType& other) const override;
  TypeList can_perform_logical_and_op_with() const override;
  TypePtr logical_and_op_result_type(const DataType& other) const override;
  TypeList can_perform_logical_xor_op_with() const override;
  TypePtr logical_xor_op_result_type(const DataType& other) const override;
  bool can_perform_bitwise_not_op() const override;
  TypePtr bitwise_not_op_result_type() const override;
  bool can_perform_not_op() const override;
  TypePtr not_op_result_type() const override;
  bool has_implicit_cast_from(const Expr& expr) const override;
  TypeList can_perform_explicit_cast_op_to() const override;
};

// Date takes add and sub from both sides of the checker's rules, plus an implicit cast decided per
// expression, as Boolean's is.
class DateType final : public OrderedScalarType<DateType> {
 public:
  static constexpr DataTypeKind kKind = DataTypeKind::Date;
  std::string literal() const override;

  TypeList can_perform_add_op_with() const override;
  TypePtr add_op_result_type(const DataType& other) const override;
  TypeList can_perform_sub_op_with() const override;
  TypePtr sub_op_result_type(const DataType& other) const override;
  bool has_implicit_cast_from(const Expr& expr) const override;
  TypeList can_perform_explicit_cast_op_to() const override;
};

// Time declares no explicit cast targets, so `CAST(... AS ...)` from a Time is refused by default;
// it only accepts implicit casts.
class TimeType final : public OrderedScalarType<TimeType> {
 public:
  static constexpr DataTypeKind kKind = DataTypeKind::Time;
  std::string literal() const override;

  bool has_implicit_cast_from(const Expr& expr) const override;
};

class DateTimeType final : public OrderedScalarType<DateTimeType> {
 public:
  static constexpr DataTypeKind kKind = DataTypeKind::DateTime;
  std::string literal() const override;

  TypeList can_perform_sub_op_with() const override;
  TypePtr sub_op_result_type(const DataType& other) const override;

  bool has_implicit_cast_from(const Expr& expr) const override;
  TypeList can_perform_explicit_cast_op_to() const override;
};

// Interval is not an OrderedScalarType, so it spells out its own `equals` and plain comparisons
// and declares no ALL/ANY forms; those stay refused.
class IntervalType final : public KindedType<IntervalType> {
 public:
  static constexpr DataTypeKind kKind = DataTypeKind::Interval;
  std::string literal() const override;
  bool equals(const DataType& other) const override;

  TypeList can_perform_add_op_with() const override;
  TypePtr add_op_result_type(const DataType& other) const override;
  TypeList can_perform_sub_op_with() const override;
  TypePtr sub_op_result_type(const DataType& other) const override;
  TypeList can_perform_mul_op_with() const override;
  TypePtr mul_op_result_type(const DataType& other) const override;
  TypeList can_perform_div_op_with() const override;
  TypePtr div_op_result_type(const DataType& other) const override;
  TypeList can_perform_eq_op_with() const override;
  TypeList can_perform_not_eq_op_with() const override;
  TypeList can_perform_gt_op_with() const override;
  TypeList can_perform_gte_op_with() const override;
  TypeList can_perform_lt_op_with() const override;
  TypeList can_perform_lte_op_with() const override;
};

// Null is an ordinary kind, not a wildcard: apart from `IS [NOT] DISTINCT FROM` every operator on
// it keeps the refusing default.
class NullType final : public KindedType<NullType> {
 public:
  static constexpr DataTypeKind kKind = DataTypeKind::Null;
  std::string literal() const override;
  bool equals(const DataType& other) const override;

  // `NULL IS [NOT] DISTINCT FROM x` is a Null test of x, whatever its type.
  TypeList can_perform_null_safe_eq_op_with() const override;
};

// ---- Special kinds ------------------------------------------------------------------

// Accepts every type as an argument.
class AnyType final : public KindedType<AnyType> {
 public:
  static constexpr DataTypeKind kKind = DataTypeKind::Any;
  std::string literal() const override;
  // Accepting any argument is done through this `equals`, not through the operator lists, which
  // Any leaves at their defaults.
  bool equals(const DataType& other) const override;
};

// The type of a name the parser could not resolve.
class UndefType final : public KindedType<UndefType> {
 public:
  static constexpr DataTypeKind kKind = DataTypeKind::Undef;
  std::string literal() const override;
  bool equals(const DataType& other) const override;
};

// A type computed for each call by `resolver` from a list of types.
class DynamicType final : public KindedType<DynamicType> {
 public:
  static constexpr DataTypeKind kKind = DataTypeKind::Dynamic;
  // Only the function pointer is stored, so every copy made by `clone_box` calls the same
  // resolver.
  explicit DynamicType(MetaTypeFunction resolver) : resolver(resolver) {}
  std::string literal() const override;
  bool equals(const DataType& other) const override;

  MetaTypeFunction resolver;
};

// ---- Composite kinds ----------------------------------------------------------------

class ArrayType final : public KindedType<ArrayType> {
 public:
  static constexpr DataTypeKind kKind = DataTypeKind::Array;
  // The base is owned; a copied ArrayType gets its own copy of the element type tree.
  explicit ArrayType(TypePtr base_type) : base_type(std::move(base_type)) {}
  std::string literal() const override;
  bool equals(const DataType& other) const override;

  TypeList can_perform_logical_or_op_with() const override;
  TypePtr logical_or_op_result_type(const DataType& other) const override;
  // Indexing and slicing are answered by the array type, and the result type of `arr[i]` comes
  // from `index_op_result_type` given the index's type.
  TypeList can_perform_index_op_with() const override;
  TypePtr index_op_result_type(const DataType& other) const override;
  bool can_perform_slice_op() const override;
  TypeList can_perform_slice_op_with() const override;
  TypeList can_perform_contains_op_with() const override;

  // Owned element type, copied deeply with the array.
  TypePtr base_type;
};

class RangeType final : public KindedType<RangeType> {
 public:
  static constexpr DataTypeKind kKind = DataTypeKind::Range;
  // The base type is owned the same way as ArrayType's, so copies of a range do not share it.
  explicit RangeType(TypePtr base_type) : base_type(std::move(base_type)) {}
  std::string literal() const override;
  bool equals(const DataType& other) const override;

  TypeList can_perform_logical_and_op_with() const override;
  TypePtr logical_and_op_result_type(const DataType& other) const override;
  // Ranges answer containment and `&&` (logical and) on their own, but no comparison: every
  // comparison of two ranges is refused by default.
  TypeList can_perform_contains_op_with() const override;

  TypePtr base_type;
};

// A parameter a call may leave out; without a base it accepts every type.
class OptionalType final : public KindedType<OptionalType> {
 public:
  static constexpr DataTypeKind kKind = DataTypeKind::Optional;
  // A default-built OptionalType has a null base, the form that accepts every type.
  explicit OptionalType(TypePtr base_type = nullptr) : base_type(std::move(base_type)) {}
  std::string literal() const override;
  bool equals(const DataType& other) const override;

  // A null base stays null through copies, because ClonePtr copies null without calling
  // `clone_box`.
  TypePtr base_type;  // may be null
};

// A last parameter that may repeat.
class VarargsType final : public KindedType<VarargsType> {
 public:
  static constexpr DataTypeKind kKind = DataTypeKind::Varargs;
  explicit VarargsType(TypePtr base_type) : base_type(std::move(base_type)) {}
  std::string literal() const override;
  bool equals(const DataType& other) const override;

  TypePtr base_type;
};

// A parameter that accepts any one of several types.
class VariantType final : public KindedType<VariantType> {
 public:
  static constexpr DataTypeKind kKind = DataTypeKind::Variant;
  // The alternatives are owned and kept in the order given.
  explicit VariantType(TypeList variants) : variants(std::move(variants)) {}
  std::string literal() const override;
  bool equals(const DataType& other) const override;

  TypeList variants;
};

class RowType final : public KindedType<RowType> {
 public:
  static constexpr DataTypeKind kKind = DataTypeKind::Row;
  // `tuple` holds one type per column, in column order.
  explicit RowType(TypeList tuple) : tuple(std::move(tuple)) {}
  std::string literal() const override;
  bool equals(const DataType& other) const override;

  // Rows answer only `=` and `!=`; ordering comparisons and ALL/ANY on rows keep the refusing
  // default.
  TypeList can_perform_eq_op_with() const override;
  TypeList can_perform_not_eq_op_with() const override;

  TypeList tuple;
};

// The type of a commit's list of file changes; no operator accepts it.
class DiffChangesType final : public KindedType<DiffChangesType> {
 public:
  static constexpr DataTypeKind kKind = DataTypeKind::DiffChanges;
  // With no operator overrides, every operator the checker asks about is refused for this kind.
  std::string literal() const override;
  bool equals(const DataType& other) const override;
};

// ---- Constructors of boxed types ----------------------------------------------------

TypePtr make_int_type();
// Each constructor returns a new boxed object that the caller owns outright.
TypePtr make_float_type();
TypePtr make_text_type();
TypePtr make_boolean_type();
TypePtr make_date_type();
TypePtr make_time_type();
TypePtr make_date_time_type();
TypePtr make_interval_type();
TypePtr make_null_type();
TypePtr make_any_type();
TypePtr make_undef_type();
// The resolver is stored as given; calling it is left to whoever reads the DynamicType.
TypePtr make_dynamic_type(MetaTypeFunction resolver);
TypePtr make_array_type(TypePtr base_type);
TypePtr make_range_type(TypePtr base_type);
// Called with no argument it gives the Optional that accepts every type.
TypePtr make_optional_type(TypePtr base_type = nullptr);
TypePtr make_varargs_type(TypePtr base_type);
TypePtr make_variant_type(TypeList variants);
TypePtr make_row_type(TypeList tuple);
TypePtr make_diff_changes_type();

// Builds a TypeList from boxed types; a braced list would copy each one deeply.
template <typename... Ts>
TypeList make_type_list(Ts... types) {
  // Arguments arrive by value, so callers move their TypePtrs in; e.g.
  // `make_type_list(make_int_type(), make_text_type())` gives Int then Text, in argument order.
  TypeList list;
  // Exactly one slot per argument, so the fold below never reallocates.
  list.reserve(sizeof...(Ts));
  (list.push_back(std::move(types)), ...);
  // The list owns every type passed in; the moved-from arguments are left null.
  return list;
}

}  // namespace lorvo::ast
