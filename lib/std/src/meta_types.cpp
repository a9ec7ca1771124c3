/*
 * Derives a call's result or parameter type from its argument types: each resolver takes the list
 * of argument types and returns a fresh copy of the chosen type, falling back to Any when the list
 * lacks the needed entry. first_not_null_argument_type_or_null builds on
 * first_not_null_argument_type, allowing either that type or Null.
 */
#include "lorvo/std/meta_types.h"

#include "lorvo/ast/types.h"

namespace lorvo::stdlib {

// An empty list never comes from a signature that uses these resolvers; Any keeps such a
// call checkable instead of failing.
namespace {
const ast::DataType* first_of(const ast::TypeList& types) {
  return types.empty() ? nullptr : types.front().get();
}
}  // namespace

ast::TypePtr first_argument_type(const ast::TypeList& types) {
  const auto* first = first_of(types);
  return first ? first->clone_box() : ast::make_any_type();
}

ast::TypePtr second_argument_type(const ast::TypeList& types) {
  return types.size() > 1 && types[1] ? types[1]->clone_box() : ast::make_any_type();
}

ast::TypePtr first_argument_element_type(const ast::TypeList& types) {
  const auto* first = first_of(types);
  const auto* array = first ? first->as_if<ast::ArrayType>() : nullptr;
  // Any when the first argument is not an array or has no base type.
  if (!array || !array->base_type) return ast::make_any_type();
  return array->base_type->clone_box();
}

ast::TypePtr array_of_first_argument_type(const ast::TypeList& types) {
  const auto* first = first_of(types);
  return ast::make_array_type(first ? first->clone_box() : ast::make_any_type());
}

// Skips null entries and Null types: (Null, Int, Text) gives Int. All Null gives Null, and an
// empty list gives Any.
ast::TypePtr first_not_null_argument_type(const ast::TypeList& types) {
  for (const auto& type : types) {
    if (type && !type->is(ast::DataTypeKind::Null)) return type->clone_box();
  }
  return types.empty() ? ast::make_any_type() : ast::make_null_type();
}

ast::TypePtr first_not_null_argument_type_or_null(const ast::TypeList& types) {
  ast::TypePtr type = first_not_null_argument_type(types);
  // Only Null was found, so Null is returned as is rather than a variant of Null with Null.
  if (type->is(ast::DataTypeKind::Null)) return type;
  return ast::make_variant_type(ast::make_type_list(std::move(type), ast::make_null_type()));
}

}  // namespace lorvo::stdlib
