#pragma once
// The process-wide function registries and the per-run scalar signature map. Each
// function family registers its members through one `register_<family>_functions`
// hook, so a family's names, functions, signatures and descriptions are written in
// one place.
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "lorvo/core/environment.h"
#include "lorvo/core/signature.h"

namespace lorvo::stdlib {

using StandardFunctionMap = std::unordered_map<std::string, core::StandardFunction>;
using AggregationFunctionMap = std::unordered_map<std::string, core::AggregationFunction>;
using WindowFunctionMap = std::unordered_map<std::string, core::WindowFunction>;
using FrameAccumulatorMap = std::unordered_map<std::string, core::FrameAccumulatorFactory>;
using SignatureMap = std::unordered_map<std::string, core::Signature>;
using DescriptionMap = std::unordered_map<std::string, std::string>;

// Collects a family's entries into whichever maps are given: the engine asks for the
// functions, each environment for the signatures, and only the function reference for
// the descriptions, so a run never stores a description.
template <typename F>
class FamilyRegistrar {
 public:
  FamilyRegistrar(std::unordered_map<std::string, F>* functions, SignatureMap* signatures,
                  DescriptionMap* descriptions = nullptr)
      : functions_(functions), signatures_(signatures), descriptions_(descriptions) {}
  // `description` says what the function answers, and what it answers for Null and
  // out-of-range arguments: one or two sentences for the function reference.
  void add(const std::string& name, F function, core::Signature signature, std::string_view description) {
    if (functions_) (*functions_)[name] = function;
    if (signatures_) (*signatures_)[name] = std::move(signature);
    if (descriptions_) (*descriptions_)[name] = description;
  }
 private:
  std::unordered_map<std::string, F>* functions_;
  SignatureMap* signatures_;
  DescriptionMap* descriptions_;
};
using ScalarRegistrar = FamilyRegistrar<core::StandardFunction>;
using AggregationRegistrar = FamilyRegistrar<core::AggregationFunction>;
using WindowRegistrar = FamilyRegistrar<core::WindowFunction>;

// Built once on first use (thread-safe), read-only afterwards.
const StandardFunctionMap& standard_function_registry();
const AggregationFunctionMap& aggregation_function_registry();
const WindowFunctionMap& window_function_registry();
// The running forms of the aggregations that have one (see core::FrameAccumulator).
const FrameAccumulatorMap& frame_accumulator_registry();

// Fresh signature maps, one per environment.
SignatureMap build_standard_signatures();
SignatureMap build_aggregation_signatures();
SignatureMap build_window_signatures();

// Adds every standard scalar, aggregation and window function with its signature to
// `env`, next to what it holds already (a function of the same name is replaced).
void add_standard_functions(core::Environment& env);

// One family as the function reference shows it: a title, and per function name its
// signature and description.
struct FamilyReference {
  std::string title;
  SignatureMap signatures;
  DescriptionMap descriptions;
};

// The standard families in a fixed order: the scalar families, then the aggregation and
// the window functions. Built afresh on each call; only the documentation asks for it.
std::vector<FamilyReference> standard_function_reference();

// Family hooks; each family's source file defines its own.
void register_text_functions(ScalarRegistrar& registrar);
void register_datetime_functions(ScalarRegistrar& registrar);
// `date_part`, `date_trunc` and `strftime`, registered with the date and time family.
void register_date_part_functions(ScalarRegistrar& registrar);
void register_number_functions(ScalarRegistrar& registrar);
void register_general_functions(ScalarRegistrar& registrar);
void register_regex_functions(ScalarRegistrar& registrar);
void register_array_functions(ScalarRegistrar& registrar);
void register_range_functions(ScalarRegistrar& registrar);
void register_aggregation_functions(AggregationRegistrar& registrar);
void register_window_functions(WindowRegistrar& registrar);
// In the aggregation family's file, next to the functions they follow.
void register_frame_accumulators(FrameAccumulatorMap& map);

}  // namespace lorvo::stdlib
