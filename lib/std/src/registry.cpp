/*
 * Gathers the standard library's functions into lookup maps and into a reference of titled
 * families. Each family has one hook that adds its functions to a registrar, and the same hook is
 * run against a registrar given a function map, a signature map, or a family's signature and
 * description lists, so one set of calls serves all three. Function maps are built once per
 * process in function-local statics, while signature maps are built anew on each call.
 * add_standard_functions copies both kinds into an environment.
 */
#include "lorvo/std/registry.h"

namespace lorvo::stdlib {

namespace {

using ScalarFamilyHook = void (*)(ScalarRegistrar&);

// Pairs a family's title in the reference with the hook that registers its scalar functions.
struct ScalarFamily {
  const char* title;
  ScalarFamilyHook hook;
};

// Families in registration order, which is also the order of the function reference.
constexpr ScalarFamily kScalarFamilies[] = {
    {"Text", register_text_functions},
    {"Date and time", register_datetime_functions},
    {"Number", register_number_functions},
    {"General", register_general_functions},
    {"Regular expressions", register_regex_functions},
    {"Array", register_array_functions},
    {"Range", register_range_functions},
};

void register_scalar_families(ScalarRegistrar& registrar) {
  for (const auto& family : kScalarFamilies) family.hook(registrar);
}

template <typename F>
FamilyReference describe_family(std::string title, void (*hook)(FamilyRegistrar<F>&)) {
  FamilyReference family{std::move(title), {}, {}};
  // Passes no function map, only this family's signature and description lists, for the hook to
  // add to.
  FamilyRegistrar<F> registrar(nullptr, &family.signatures, &family.descriptions);
  hook(registrar);
  return family;
}

}  // namespace

const StandardFunctionMap& standard_function_registry() {
  // Built on the first call only; C++ runs a static's initialiser once even with concurrent
  // callers, so every later call returns this same map.
  static const StandardFunctionMap registry = [] {
    StandardFunctionMap map;
    ScalarRegistrar registrar(&map, nullptr);
    register_scalar_families(registrar);
    return map;
  }();
  return registry;
}

const AggregationFunctionMap& aggregation_function_registry() {
  static const AggregationFunctionMap registry = [] {
    AggregationFunctionMap map;
    AggregationRegistrar registrar(&map, nullptr);
    register_aggregation_functions(registrar);
    return map;
  }();
  return registry;
}

const WindowFunctionMap& window_function_registry() {
  static const WindowFunctionMap registry = [] {
    WindowFunctionMap map;
    WindowRegistrar registrar(&map, nullptr);
    register_window_functions(registrar);
    return map;
  }();
  return registry;
}

const FrameAccumulatorMap& frame_accumulator_registry() {
  static const FrameAccumulatorMap registry = [] {
    FrameAccumulatorMap map;
    register_frame_accumulators(map);
    return map;
  }();
  return registry;
}

// A fresh map on each call, so add_standard_functions can move the signatures out of it.
SignatureMap build_standard_signatures() {
  SignatureMap map;
  ScalarRegistrar registrar(nullptr, &map);
  register_scalar_families(registrar);
  return map;
}

SignatureMap build_aggregation_signatures() {
  SignatureMap map;
  AggregationRegistrar registrar(nullptr, &map);
  register_aggregation_functions(registrar);
  return map;
}

SignatureMap build_window_signatures() {
  SignatureMap map;
  WindowRegistrar registrar(nullptr, &map);
  register_window_functions(registrar);
  return map;
}

void add_standard_functions(core::Environment& env) {
  // insert_or_assign lets a standard function replace an entry of the same name already in the
  // environment.
  for (const auto& [name, function] : standard_function_registry()) env.std_functions.insert_or_assign(name, function);
  for (auto& [name, signature] : build_standard_signatures()) env.std_signatures.insert_or_assign(name, std::move(signature));
  for (const auto& [name, function] : aggregation_function_registry()) {
    env.aggregation_functions.insert_or_assign(name, function);
  }
  for (auto& [name, signature] : build_aggregation_signatures()) {
    env.aggregation_signatures.insert_or_assign(name, std::move(signature));
  }
  for (const auto& [name, factory] : frame_accumulator_registry()) env.frame_accumulators.insert_or_assign(name, factory);
  for (const auto& [name, function] : window_function_registry()) env.window_functions.insert_or_assign(name, function);
  for (auto& [name, signature] : build_window_signatures()) {
    env.window_signatures.insert_or_assign(name, std::move(signature));
  }
}

std::vector<FamilyReference> standard_function_reference() {
  std::vector<FamilyReference> families;
  // Scalar families come first in table order, then aggregation and window, each added as one
  // family.
  for (const auto& family : kScalarFamilies) families.push_back(describe_family(family.title, family.hook));
  families.push_back(describe_family("Aggregation", register_aggregation_functions));
  families.push_back(describe_family("Window", register_window_functions));
  return families;
}

}  // namespace lorvo::stdlib
