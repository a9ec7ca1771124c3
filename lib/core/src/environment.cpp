#include "lorvo/core/environment.h"

#include <algorithm>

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

std::optional<FrameAccumulatorFactory> Environment::find_frame_accumulator(std::string_view name) const {
  auto it = find_in(frame_accumulators, name);
  if (it == frame_accumulators.end()) return std::nullopt;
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

bool Schema::has_column(const std::string& table, const std::string& column) const {
  const auto columns = tables_fields_names.find(table);
  return columns != tables_fields_names.end() &&
         std::find(columns->second.begin(), columns->second.end(), column) != columns->second.end();
}

const ast::TypePtr* Schema::column_type(const std::string& table, const std::string& column) const {
  if (!has_column(table, column)) return nullptr;
  if (const auto derived = derived_types.find(table); derived != derived_types.end()) {
    const auto type = derived->second.find(column);
    return type == derived->second.end() || !type->second ? nullptr : &type->second;
  }
  const auto type = tables_fields_types.find(column);
  return type == tables_fields_types.end() || !type->second ? nullptr : &type->second;
}

void Schema::add_derived_table(const std::string& name, std::vector<std::pair<std::string, ast::TypePtr>> columns) {
  std::vector<std::string> names;
  auto& types = derived_types[name];
  types.clear();
  for (auto& [column, type] : columns) {
    names.push_back(column);
    types.insert_or_assign(column, std::move(type));
  }
  add_table(name, std::move(names));
}

void Schema::remove_table(const std::string& name) {
  tables_fields_names.erase(name);
  derived_types.erase(name);
  table_order.erase(std::remove(table_order.begin(), table_order.end(), name), table_order.end());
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
