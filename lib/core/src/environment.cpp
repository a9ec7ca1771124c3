#include "lorvo/core/environment.h"

#include "lorvo/ast/types.h"

namespace lorvo::core {

namespace {

template <typename Map>
auto find_in(const Map& map, std::string_view name) -> decltype(map.find(std::string())) {
  // Keys are compared exactly; no case folding, so `MAX` is not `max`.
  return map.find(std::string(name));
}

}  // namespace

std::optional<StandardFunction> Environment::find_std_function(std::string_view name) const {
  auto it = find_in(std_functions, name);
  if (it == std_functions.end()) return std::nullopt;
  return it->second;
}

std::optional<AggregationFunction> Environment::find_aggregation_function(std::string_view name) const {
  auto it = find_in(aggregation_functions, name);
  if (it == aggregation_functions.end()) return std::nullopt;
  return it->second;
}

std::optional<WindowFunction> Environment::find_window_function(std::string_view name) const {
  auto it = find_in(window_functions, name);
  if (it == window_functions.end()) return std::nullopt;
  return it->second;
}

const Signature* Environment::find_std_signature(std::string_view name) const {
  auto it = find_in(std_signatures, name);
  return it == std_signatures.end() ? nullptr : &it->second;
}

const Signature* Environment::find_aggregation_signature(std::string_view name) const {
  auto it = find_in(aggregation_signatures, name);
  return it == aggregation_signatures.end() ? nullptr : &it->second;
}

const Signature* Environment::find_window_signature(std::string_view name) const {
  auto it = find_in(window_signatures, name);
  return it == window_signatures.end() ? nullptr : &it->second;
}

void Environment::define_scope_type(std::string name, ast::TypePtr type) {
  scopes.insert_or_assign(std::move(name), std::move(type));
}

// clear() keeps the bucket storage, which the next statement reuses.
void Environment::clear_scopes() { scopes.clear(); }

void Environment::register_type_names() {
  type_names.insert_or_assign("integer", ast::make_int_type());
  type_names.insert_or_assign("real", ast::make_float_type());
  type_names.insert_or_assign("boolean", ast::make_boolean_type());
  type_names.insert_or_assign("text", ast::make_text_type());
  type_names.insert_or_assign("date", ast::make_date_type());
  type_names.insert_or_assign("time", ast::make_time_type());
  type_names.insert_or_assign("datetime", ast::make_date_time_type());
  type_names.insert_or_assign("interval", ast::make_interval_type());
  type_names.insert_or_assign("int", ast::make_int_type());
  type_names.insert_or_assign("float", ast::make_float_type());
  type_names.insert_or_assign("bool", ast::make_boolean_type());
}

}  // namespace lorvo::core
