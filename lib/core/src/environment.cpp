/*
 * Lookups and bookkeeping held by Environment: functions and their signatures by exact name, a
 * Schema of tables and columns, per-statement scope types, type-name aliases, and the place of the
 * last reported error. Function lookups return copies wrapped in optional, while signature and
 * schema lookups return pointers into the stored entries. A Schema keeps replaced tables on a
 * stack, so shadow_table and remove_table work as a pair that hides a table and later restores it.
 */
#include "lorvo/core/environment.h"

#include <algorithm>
#include <iterator>

#include "lorvo/ast/types.h"

namespace lorvo::core {

namespace {

// Builds a std::string for each lookup, so maps keyed by std::string work without heterogeneous
// lookup.
template <typename Map>
auto find_in(const Map& map, std::string_view name) -> decltype(map.find(std::string())) {
  // Keys are compared exactly; no case folding, so `MAX` is not `max`.
  return map.find(std::string(name));
}

}  // namespace

// Returns a copy of the stored function, or nullopt when the name is absent; the other three
// function lookups work the same way.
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

// Points into the map entry instead of copying the signature; null when the name is absent.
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

// Linear scan in declaration order; if two columns share a name, the first one wins.
const SchemaColumn* SchemaTable::find(std::string_view column) const {
  const auto found = std::find_if(columns.begin(), columns.end(),
                                  [&](const SchemaColumn& candidate) { return candidate.name == column; });
  return found == columns.end() ? nullptr : &*found;
}

std::vector<std::string> SchemaTable::column_names() const {
  std::vector<std::string> names;
  names.reserve(columns.size());
  for (const auto& column : columns) names.push_back(column.name);
  return names;
}

const SchemaTable* Schema::find_table(std::string_view name) const {
  const auto found =
      std::find_if(tables.begin(), tables.end(), [&](const SchemaTable& table) { return table.name == name; });
  return found == tables.end() ? nullptr : &*found;
}

std::vector<std::string> Schema::table_names() const {
  std::vector<std::string> names;
  names.reserve(tables.size());
  for (const auto& table : tables) names.push_back(table.name);
  return names;
}

bool Schema::has_column(std::string_view table, std::string_view column) const {
  const SchemaTable* found = find_table(table);
  return found != nullptr && found->find(column) != nullptr;
}

// Null both when the table or column is missing and when the column's type is unset, so callers
// cannot tell these cases apart.
const ast::TypePtr* Schema::column_type(std::string_view table, std::string_view column) const {
  const SchemaTable* found = find_table(table);
  const SchemaColumn* entry = found == nullptr ? nullptr : found->find(column);
  return entry == nullptr || !entry->type ? nullptr : &entry->type;
}

// An unknown table or column answers false, meaning the column is not known to be non-null.
bool Schema::never_null(std::string_view table, std::string_view column) const {
  const SchemaTable* found = find_table(table);
  const SchemaColumn* entry = found == nullptr ? nullptr : found->find(column);
  return entry != nullptr && entry->never_null;
}

// Only tables not marked derived count; the column may be in any one of them.
bool Schema::has_fixed_column(std::string_view column) const {
  return std::any_of(tables.begin(), tables.end(),
                     [&](const SchemaTable& table) { return !table.derived && table.find(column) != nullptr; });
}

// Skips derived tables and untyped matches, so a typed column in a later table wins over an
// untyped one in an earlier table.
const ast::TypePtr* Schema::fixed_column_type(std::string_view column) const {
  for (const auto& table : tables) {
    if (table.derived) continue;
    const SchemaColumn* entry = table.find(column);
    if (entry != nullptr && entry->type) return &entry->type;
  }
  return nullptr;
}

// Replaces a table of the same name in place, keeping its position, and leaves the shadow stack
// untouched.
void Schema::add_table(SchemaTable table) {
  for (auto& existing : tables) {
    if (existing.name == table.name) {
      existing = std::move(table);
      return;
    }
  }
  tables.push_back(std::move(table));
}

// The replaced table goes onto the shadow stack for remove_table to restore later. When no table
// has the name, the new table is appended and nothing is pushed.
void Schema::shadow_table(SchemaTable table) {
  for (auto& existing : tables) {
    if (existing.name == table.name) {
      shadowed.push_back(std::move(existing));
      existing = std::move(table);
      return;
    }
  }
  tables.push_back(std::move(table));
}

// Searches the shadow stack from its newest end, so the most recently hidden table with this name
// is restored first. Only when nothing is hidden does removal actually delete the entries.
void Schema::remove_table(std::string_view name) {
  const auto hidden = std::find_if(shadowed.rbegin(), shadowed.rend(),
                                   [&](const SchemaTable& table) { return table.name == name; });
  if (hidden != shadowed.rend()) {
    for (auto& existing : tables) {
      if (existing.name == name) existing = std::move(*hidden);
    }
    // std::next(hidden).base() is the forward iterator to the element the reverse iterator hidden
    // points at.
    shadowed.erase(std::next(hidden).base());
    return;
  }
  std::erase_if(tables, [&](const SchemaTable& table) { return table.name == name; });
}

// Redefining a name overwrites its previous type instead of keeping both.
void Environment::define_scope_type(std::string name, ast::TypePtr type) {
  scopes.insert_or_assign(std::move(name), std::move(type));
}

// clear() keeps the bucket storage, which the next statement reuses.
void Environment::clear_scopes() { scopes.clear(); }

// The long and short spellings map to the same kinds. Calling this again only overwrites the
// entries with equal types.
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

// Keeps only the latest place, but counts every call, so callers can tell whether anything was
// recorded since a given moment.
void Environment::place_error(const std::string& text, const ast::SourceLocation& location) {
  error_place = ErrorPlace{text, location};
  ++error_places_recorded;
}

// Keeps a place recorded since recorded_before when it carries the same text, so the inner
// location of that message survives; otherwise records this location.
void Environment::place_error_outside(std::uint64_t recorded_before, const std::string& text,
                                      const ast::SourceLocation& location) {
  if (error_places_recorded != recorded_before && error_place && error_place->text == text) return;
  place_error(text, location);
}

}  // namespace lorvo::core
