#pragma once
// The process-wide function registries and the per-run scalar signature map. Each
// function family registers its members through one `register_<family>_functions`
// hook, so a family's names, functions and signatures are written in one place.
#include <string>
#include <unordered_map>

#include "lorvo/core/signature.h"

namespace lorvo::stdlib {

using StandardFunctionMap = std::unordered_map<std::string, core::StandardFunction>;
using AggregationFunctionMap = std::unordered_map<std::string, core::AggregationFunction>;
using WindowFunctionMap = std::unordered_map<std::string, core::WindowFunction>;
using SignatureMap = std::unordered_map<std::string, core::Signature>;

// Collects a family's entries; either map may be absent when only the other is built.
class ScalarRegistrar {
 public:
  ScalarRegistrar(StandardFunctionMap* functions, SignatureMap* signatures)
      : functions_(functions), signatures_(signatures) {}
  void add(const std::string& name, core::StandardFunction function, core::Signature signature) {
    if (functions_) (*functions_)[name] = function;
    if (signatures_) (*signatures_)[name] = std::move(signature);
  }
 private:
  StandardFunctionMap* functions_;
  SignatureMap* signatures_;
};

template <typename F>
class FamilyRegistrar {
 public:
  FamilyRegistrar(std::unordered_map<std::string, F>* functions, SignatureMap* signatures)
      : functions_(functions), signatures_(signatures) {}
  void add(const std::string& name, F function, core::Signature signature) {
    if (functions_) (*functions_)[name] = function;
    if (signatures_) (*signatures_)[name] = std::move(signature);
  }
 private:
  std::unordered_map<std::string, F>* functions_;
  SignatureMap* signatures_;
};
using AggregationRegistrar = FamilyRegistrar<core::AggregationFunction>;
using WindowRegistrar = FamilyRegistrar<core::WindowFunction>;

// Built once on first use (thread-safe), read-only afterwards.
const StandardFunctionMap& standard_function_registry();
const AggregationFunctionMap& aggregation_function_registry();
const WindowFunctionMap& window_function_registry();

// Fresh signature maps, one per environment.
SignatureMap build_standard_signatures();
SignatureMap build_aggregation_signatures();
SignatureMap build_window_signatures();

// Family hooks; each family's source file defines its own.
void register_text_functions(ScalarRegistrar& registrar);
void register_datetime_functions(ScalarRegistrar& registrar);
void register_number_functions(ScalarRegistrar& registrar);
void register_general_functions(ScalarRegistrar& registrar);
void register_regex_functions(ScalarRegistrar& registrar);
void register_array_functions(ScalarRegistrar& registrar);
void register_range_functions(ScalarRegistrar& registrar);
void register_aggregation_functions(AggregationRegistrar& registrar);
void register_window_functions(WindowRegistrar& registrar);

}  // namespace lorvo::stdlib
