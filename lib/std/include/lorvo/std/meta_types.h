#pragma once
// Resolvers of dynamic types: each computes a call's type from a list of types (first
// the signature's parameter types, then, when that is not decisive, the arguments').
#include "lorvo/ast/data_type.h"

namespace lorvo::stdlib {

// A copy of the first type.
ast::TypePtr first_argument_type(const ast::TypeList& types);
// A copy of the second type; Any when there is none.
ast::TypePtr second_argument_type(const ast::TypeList& types);
// The element type of the first type; Any when the first type is not an array (only
// an argument typed Any gets that far past the argument check).
ast::TypePtr first_argument_element_type(const ast::TypeList& types);
// An array of the first type.
ast::TypePtr array_of_first_argument_type(const ast::TypeList& types);
// The first type that is not Null (the type of the NULL literal); Null when all are.
ast::TypePtr first_not_null_argument_type(const ast::TypeList& types);
// That type or Null, for a parameter that also takes the NULL literal.
ast::TypePtr first_not_null_argument_type_or_null(const ast::TypeList& types);

}  // namespace lorvo::stdlib
