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

ast::TypePtr first_argument_element_type(const ast::TypeList& types) {
  const auto* first = first_of(types);
  const auto* array = first ? first->as_if<ast::ArrayType>() : nullptr;
  if (!array || !array->base_type) return ast::make_any_type();
  return array->base_type->clone_box();
}

ast::TypePtr array_of_first_argument_type(const ast::TypeList& types) {
  const auto* first = first_of(types);
  return ast::make_array_type(first ? first->clone_box() : ast::make_any_type());
}

}  // namespace lorvo::stdlib
