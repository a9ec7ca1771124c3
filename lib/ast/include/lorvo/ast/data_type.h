#pragma once
// The interface every data type of the query language implements. The type checker
// decides whether an operator, comparison, cast or argument is valid only by asking
// the operand types through these operations; a refusal is an empty list, false or
// NullType, which is what every default answers.
#include <any>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "lorvo/ast/clone_ptr.h"

namespace lorvo::ast {

class Expr;
class DataType;

// Types are small immutable trees: a copy of a TypePtr is a deep copy.
using TypePtr = ClonePtr<DataType>;
using TypeList = std::vector<TypePtr>;

// Exact kind of a type; compatibility is asked through `equals`, never through this tag.
enum class DataTypeKind : std::uint8_t {
  Int, Float, Text, Boolean, Date, Time, DateTime, Interval, Null,
  Any, Undef, Dynamic, Array, Range, Optional, Varargs, Variant, Row,
  DiffChanges,
};

class DataType {
 public:
  virtual ~DataType() = default;

  virtual TypePtr clone_box() const = 0;
  virtual std::string literal() const = 0;
  virtual bool equals(const DataType& other) const = 0;
  virtual DataTypeKind kind() const = 0;

  virtual TypeList can_perform_add_op_with() const;
  virtual TypePtr add_op_result_type(const DataType& other) const;
  virtual TypeList can_perform_sub_op_with() const;
  virtual TypePtr sub_op_result_type(const DataType& other) const;
  virtual TypeList can_perform_mul_op_with() const;
  virtual TypePtr mul_op_result_type(const DataType& other) const;
  virtual TypeList can_perform_div_op_with() const;
  virtual TypePtr div_op_result_type(const DataType& other) const;
  virtual TypeList can_perform_rem_op_with() const;
  virtual TypePtr rem_op_result_type(const DataType& other) const;
  virtual TypeList can_perform_caret_op_with() const;
  virtual TypePtr caret_op_result_type(const DataType& other) const;
  virtual TypeList can_perform_or_op_with() const;
  virtual TypePtr or_op_result_type(const DataType& other) const;
  virtual TypeList can_perform_and_op_with() const;
  virtual TypePtr and_op_result_type(const DataType& other) const;
  virtual TypeList can_perform_xor_op_with() const;
  virtual TypePtr xor_op_result_type(const DataType& other) const;
  virtual TypeList can_perform_shl_op_with() const;
  virtual TypePtr shl_op_result_type(const DataType& other) const;
  virtual TypeList can_perform_shr_op_with() const;
  virtual TypePtr shr_op_result_type(const DataType& other) const;
  virtual TypeList can_perform_logical_or_op_with() const;
  virtual TypePtr logical_or_op_result_type(const DataType& other) const;
  virtual TypeList can_perform_logical_and_op_with() const;
  virtual TypePtr logical_and_op_result_type(const DataType& other) const;
  virtual TypeList can_perform_logical_xor_op_with() const;
  virtual TypePtr logical_xor_op_result_type(const DataType& other) const;
  virtual TypeList can_perform_index_op_with() const;
  virtual TypePtr index_op_result_type(const DataType& other) const;
  virtual bool can_perform_slice_op() const;
  virtual TypeList can_perform_slice_op_with() const;
  virtual TypeList can_perform_eq_op_with() const;
  virtual TypeList can_perform_group_eq_op_with() const;
  virtual TypeList can_perform_not_eq_op_with() const;
  virtual TypeList can_perform_group_not_eq_op_with() const;
  virtual TypeList can_perform_null_safe_eq_op_with() const;
  virtual TypeList can_perform_group_null_safe_eq_op_with() const;
  virtual TypeList can_perform_gt_op_with() const;
  virtual TypeList can_perform_group_gt_op_with() const;
  virtual TypeList can_perform_gte_op_with() const;
  virtual TypeList can_perform_group_gte_op_with() const;
  virtual TypeList can_perform_lt_op_with() const;
  virtual TypeList can_perform_group_lt_op_with() const;
  virtual TypeList can_perform_lte_op_with() const;
  virtual TypeList can_perform_group_lte_op_with() const;
  virtual bool can_perform_bitwise_not_op() const;
  virtual TypePtr bitwise_not_op_result_type() const;
  virtual bool can_perform_unary_plus_op() const;
  virtual TypePtr unary_plus_op_result_type() const;
  virtual bool can_perform_unary_minus_op() const;
  virtual TypePtr unary_minus_op_result_type() const;
  virtual bool can_perform_not_op() const;
  virtual TypePtr not_op_result_type() const;
  virtual TypeList can_perform_contains_op_with() const;
  virtual bool has_implicit_cast_from(const Expr& expr) const;
  virtual TypeList can_perform_explicit_cast_op_to() const;
  virtual TypeList can_perform_like_op_with() const;
  virtual TypeList can_perform_glob_op_with() const;
  virtual TypeList can_perform_regexp_op_with() const;

  bool is(DataTypeKind k) const { return kind() == k; }
  // Exact downcast after a kind test: `t.as<ArrayType>()`; every kind class has `kKind`.
  template <typename T>
  const T& as() const { return static_cast<const T&>(*this); }
  template <typename T>
  const T* as_if() const { return kind() == T::kKind ? static_cast<const T*>(this) : nullptr; }
};

// A function computing a type from a list of types (the resolver of a DynamicType).
using MetaTypeFunction = TypePtr (*)(const TypeList& types);

// The text form of a type, as every message that names a type writes it.
std::string display_data_type(const DataType& type);

}  // namespace lorvo::ast
