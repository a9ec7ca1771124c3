// The refusals every data type starts from: a kind accepts only the operators it
// overrides, so each default is an empty list, false or the Null type.
#include "lorvo/ast/data_type.h"

#include "lorvo/ast/types.h"

namespace lorvo::ast {

// Each binary operator comes as a pair: the list of right-hand types the kind accepts, and the
// type the result takes for a given right operand. The base answers an empty list and the Null
// type. A kind that overrides only the list still reports Null as the result type for that
// operator.
TypeList DataType::can_perform_add_op_with() const { return {}; }
TypePtr DataType::add_op_result_type(const DataType&) const { return make_null_type(); }
TypeList DataType::can_perform_sub_op_with() const { return {}; }
TypePtr DataType::sub_op_result_type(const DataType&) const { return make_null_type(); }
TypeList DataType::can_perform_mul_op_with() const { return {}; }
TypePtr DataType::mul_op_result_type(const DataType&) const { return make_null_type(); }
TypeList DataType::can_perform_div_op_with() const { return {}; }
TypePtr DataType::div_op_result_type(const DataType&) const { return make_null_type(); }
TypeList DataType::can_perform_rem_op_with() const { return {}; }
TypePtr DataType::rem_op_result_type(const DataType&) const { return make_null_type(); }
TypeList DataType::can_perform_caret_op_with() const { return {}; }
TypePtr DataType::caret_op_result_type(const DataType&) const { return make_null_type(); }
TypeList DataType::can_perform_or_op_with() const { return {}; }
TypePtr DataType::or_op_result_type(const DataType&) const { return make_null_type(); }
TypeList DataType::can_perform_and_op_with() const { return {}; }
TypePtr DataType::and_op_result_type(const DataType&) const { return make_null_type(); }
TypeList DataType::can_perform_xor_op_with() const { return {}; }
TypePtr DataType::xor_op_result_type(const DataType&) const { return make_null_type(); }
TypeList DataType::can_perform_shl_op_with() const { return {}; }
TypePtr DataType::shl_op_result_type(const DataType&) const { return make_null_type(); }
TypeList DataType::can_perform_shr_op_with() const { return {}; }
TypePtr DataType::shr_op_result_type(const DataType&) const { return make_null_type(); }
TypeList DataType::can_perform_logical_or_op_with() const { return {}; }
TypePtr DataType::logical_or_op_result_type(const DataType&) const { return make_null_type(); }
TypeList DataType::can_perform_logical_and_op_with() const { return {}; }
TypePtr DataType::logical_and_op_result_type(const DataType&) const { return make_null_type(); }
TypeList DataType::can_perform_logical_xor_op_with() const { return {}; }
TypePtr DataType::logical_xor_op_result_type(const DataType&) const { return make_null_type(); }
// Indexing uses the same pair, with the type of the index as the right operand.
TypeList DataType::can_perform_index_op_with() const { return {}; }
TypePtr DataType::index_op_result_type(const DataType&) const { return make_null_type(); }
// Slicing has a yes-or-no answer for the kind itself as well as a list of accepted types, and it
// has no result-type method here.
bool DataType::can_perform_slice_op() const { return false; }
TypeList DataType::can_perform_slice_op_with() const { return {}; }
// Comparisons have only the list and no result-type method; ComparisonExpr::expr_type answers
// Boolean whatever the operands.
TypeList DataType::can_perform_eq_op_with() const { return {}; }
// The group lists stand apart from the plain ones: a kind that overrides only
// can_perform_eq_op_with still gets an empty group list from here.
TypeList DataType::can_perform_group_eq_op_with() const { return {}; }
TypeList DataType::can_perform_not_eq_op_with() const { return {}; }
TypeList DataType::can_perform_group_not_eq_op_with() const { return {}; }
// `a <=> b` (`a IS NOT DISTINCT FROM b`) compares what `=` compares, and a Null on
// either side is a value of its own, so the null literal is welcome beside any type.
TypeList DataType::can_perform_null_safe_eq_op_with() const {
  // The result is built on whatever `=` list the kind overrides. A kind whose `=` list is [Int]
  // gets [Int, Null].
  TypeList accepted = can_perform_eq_op_with();
  // An empty `=` list stays empty, so a kind that refuses `=` does not come to accept `<=>` with
  // Null alone.
  if (!accepted.empty()) accepted.push_back(make_null_type());
  return accepted;
}
// Unlike the plain form, the group null-safe list is not derived from the group `=` list and
// starts empty.
TypeList DataType::can_perform_group_null_safe_eq_op_with() const { return {}; }
TypeList DataType::can_perform_gt_op_with() const { return {}; }
TypeList DataType::can_perform_group_gt_op_with() const { return {}; }
TypeList DataType::can_perform_gte_op_with() const { return {}; }
TypeList DataType::can_perform_group_gte_op_with() const { return {}; }
TypeList DataType::can_perform_lt_op_with() const { return {}; }
TypeList DataType::can_perform_group_lt_op_with() const { return {}; }
TypeList DataType::can_perform_lte_op_with() const { return {}; }
TypeList DataType::can_perform_group_lte_op_with() const { return {}; }
TypeList DataType::can_perform_contains_op_with() const { return {}; }
// Unary operators have no right operand, so the question is a bool, and the result type depends on
// the kind alone.
bool DataType::can_perform_bitwise_not_op() const { return false; }
TypePtr DataType::bitwise_not_op_result_type() const { return make_null_type(); }
bool DataType::can_perform_unary_plus_op() const { return false; }
TypePtr DataType::unary_plus_op_result_type() const { return make_null_type(); }
bool DataType::can_perform_unary_minus_op() const { return false; }
TypePtr DataType::unary_minus_op_result_type() const { return make_null_type(); }
bool DataType::can_perform_not_op() const { return false; }
TypePtr DataType::not_op_result_type() const { return make_null_type(); }
// This takes the expression rather than its type, so an override can decide from the node itself;
// the base accepts no implicit cast from anything.
bool DataType::has_implicit_cast_from(const Expr&) const { return false; }
// Lists the target types an explicit CAST from this kind may name; by default there are none.
TypeList DataType::can_perform_explicit_cast_op_to() const { return {}; }
// The pattern operators LIKE, GLOB and REGEXP each keep their own list of accepted pattern types,
// all empty here.
TypeList DataType::can_perform_like_op_with() const { return {}; }
TypeList DataType::can_perform_glob_op_with() const { return {}; }
TypeList DataType::can_perform_regexp_op_with() const { return {}; }

// Gives the same text that expression_text prints after AS in a CAST.
std::string display_data_type(const DataType& type) { return type.literal(); }

}  // namespace lorvo::ast
