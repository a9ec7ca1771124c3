#pragma once
// The environment of one run: the git schema, the standard and git functions with
// their signatures, the aggregation and window families and the CAST type names.
#include <vector>

#include "lorvo/core/environment.h"
#include "lorvo/std/registry.h"

namespace lorvo::provider {

// The standard scalar registry plus the fourteen git functions; built once.
const stdlib::StandardFunctionMap& git_function_registry();

core::Environment create_environment();

// Every function family with its signatures and descriptions: the standard families,
// then the git functions. Only the function reference asks for it; a run never does.
std::vector<stdlib::FamilyReference> function_reference();

}  // namespace lorvo::provider
