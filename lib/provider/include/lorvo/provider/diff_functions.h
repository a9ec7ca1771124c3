/*
 * Declares the hook that adds the diff functions to a scalar registrar.
 */
#pragma once
#include "lorvo/core/value.h"
#include "lorvo/std/registry.h"

namespace lorvo::provider {

void register_diff_functions(stdlib::ScalarRegistrar& registrar);

}  // namespace lorvo::provider
