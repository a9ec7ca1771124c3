/*
 * Declares the hook that registers diff functions with a scalar registrar.
 */
#pragma once
#include "lorvo/core/value.h"
#include "lorvo/std/registry.h"

namespace lorvo::git {

void register_diff_functions(stdlib::ScalarRegistrar& registrar);

}  // namespace lorvo::git
