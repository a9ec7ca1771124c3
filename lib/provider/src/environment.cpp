/*
 * Builds the three views of the callable functions: a cached map of standard plus git functions, a
 * full Environment with schema and signatures, and reference documentation grouped by family. Each
 * view runs register_git_functions with a ScalarRegistrar aimed at different targets, passing
 * nullptr for those it does not fill.
 */
#include "lorvo/provider/environment.h"

#include "lorvo/provider/commit_functions.h"
#include "lorvo/provider/diff_functions.h"
#include "lorvo/provider/schema.h"

namespace lorvo::provider {

const stdlib::StandardFunctionMap& git_function_registry() {
  // Function-local static, built once on first call and shared afterwards.
  static const stdlib::StandardFunctionMap registry = [] {
    stdlib::StandardFunctionMap map = stdlib::standard_function_registry();
    stdlib::ScalarRegistrar registrar(&map, nullptr);
    register_git_functions(registrar);
    return map;
  }();
  return registry;
}

core::Environment create_environment() {
  core::Environment env;
  env.schema = build_schema();
  stdlib::add_standard_functions(env);
  stdlib::ScalarRegistrar git_functions(&env.std_functions, &env.std_signatures);
  register_git_functions(git_functions);
  // Runs last, once the schema and every function are already in env.
  env.register_type_names();
  return env;
}

std::vector<stdlib::FamilyReference> function_reference() {
  auto families = stdlib::standard_function_reference();
  // The git family goes after all standard families.
  stdlib::FamilyReference git{"Git", {}, {}};
  stdlib::ScalarRegistrar registrar(nullptr, &git.signatures, &git.descriptions);
  register_git_functions(registrar);
  families.push_back(std::move(git));
  return families;
}

}  // namespace lorvo::provider
