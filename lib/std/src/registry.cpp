#include "lorvo/std/registry.h"

namespace lorvo::stdlib {

namespace {

using ScalarFamilyHook = void (*)(ScalarRegistrar&);

// Families in registration order.
constexpr ScalarFamilyHook kScalarFamilies[] = {
    register_text_functions,  register_datetime_functions, register_number_functions,
    register_general_functions, register_regex_functions,  register_array_functions,
    register_range_functions,
};

void register_scalar_families(ScalarRegistrar& registrar) {
  for (auto hook : kScalarFamilies) hook(registrar);
}

}  // namespace

const StandardFunctionMap& standard_function_registry() {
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

}  // namespace lorvo::stdlib
