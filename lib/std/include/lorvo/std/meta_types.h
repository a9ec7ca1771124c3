#pragma once
// Resolvers of dynamic types: each computes a call's type from a list of types (first
// the signature's parameter types, then, when that is not decisive, the arguments').
#include "lorvo/ast/data_type.h"

namespace lorvo::stdlib {

// A copy of the first type.
ast::TypePtr first_argument_type(const ast::TypeList& types);
// The element type of the first type; Any when the first type is not an array (only
// an argument typed Any gets that far past the argument check).
ast::TypePtr first_argument_element_type(const ast::TypeList& types);
// An array of the first type.
ast::TypePtr array_of_first_argument_type(const ast::TypeList& types);

}  // namespace lorvo::stdlib
