#pragma once
#include "lorvo/std/registry.h"

namespace lorvo::provider {

core::ValuePtr commit_conventional(core::ValueList& arguments);

// Registers `commit_conventional`, the eleven diff functions, `is_ancestor` and `merge_base`.
void register_git_functions(stdlib::ScalarRegistrar& registrar);

}  // namespace lorvo::provider
