// The type checks that function calls, value lists and the SELECT clause share:
// arguments against signatures, dynamic types, common types of lists, and the split
// of selected names over the tables read.
#include <algorithm>
#include <memory>
#include <string>
#include <utility>

#include "lorvo/ast/expr.h"
#include "lorvo/ast/types.h"
#include "lorvo/format_message.h"
#include "lorvo/parser/primary.h"
#include "lorvo/parser/subquery.h"

#include "expression_support.h"

namespace lorvo::parser {

namespace {

ast::TypePtr run_resolver(ast::MetaTypeFunction resolver, const ast::TypeList& types) {
  ast::TypePtr result = resolver ? resolver(types) : nullptr;
  // A resolver always answers a type; a missing answer must not take the parser down.
  return result ? std::move(result) : ast::make_any_type();
}

ast::TypePtr resolve_dynamic(const ast::DynamicType& dynamic, const ast::TypeList& parameters,
                             const std::vector<ast::ExprPtr>& arguments) {
  ast::TypePtr first = run_resolver(dynamic.resolver, parameters);
  const bool still_open = first->is(ast::DataTypeKind::Variant) || first->is(ast::DataTypeKind::Any);
  if (!still_open || arguments.empty()) return first;

  ast::TypeList argument_types;
  argument_types.reserve(arguments.size());
  for (const auto& argument : arguments) argument_types.push_back(argument->expr_type());
  return run_resolver(dynamic.resolver, argument_types);
}

// Arguments as users count them: "first", "second", ... then "11th".
std::string ordinal(std::size_t index) {
  static constexpr const char* kWords[] = {"first", "second", "third",  "fourth", "fifth",
                                           "sixth", "seventh", "eighth", "ninth",  "tenth"};
  if (index < std::size(kWords)) return kWords[index];
  const std::size_t n = index + 1;
  const bool teen = n % 100 >= 11 && n % 100 <= 13;
  const char* suffix = "th";
  if (!teen && n % 10 == 1) suffix = "st";
  if (!teen && n % 10 == 2) suffix = "nd";
  if (!teen && n % 10 == 3) suffix = "rd";
  return std::to_string(n) + suffix;
}

// A parameter that takes a Date and not a DateTime takes a DateTime too, as its day.
bool takes_date_of_date_time(const ast::DataType& expected, const ast::DataType& actual) {
  return actual.is(ast::DataTypeKind::DateTime) && expected.equals(*ast::make_date_type()) &&
         !expected.equals(*ast::make_date_time_type());
}

// Checks argument `index` against `expected`, wrapping a text literal in a cast when the
// expected type takes it implicitly, and a DateTime in a cast to its day where a Date is
// expected.
DiagResult<void> check_argument(std::vector<ast::ExprPtr>& arguments, std::size_t index,
                                const ast::DataType& expected, std::string_view function_name,
                                const SourceLocation& location) {
  ast::ExprPtr& argument = arguments[index];
  const ast::TypePtr actual = argument->expr_type();

  if (actual->is(ast::DataTypeKind::Undef)) {
    return DiagError(
        Diagnostic::error(
            format_message("Function `{}`: the {} argument has Undefined type", function_name, ordinal(index)))
            .add_help("Make sure you used a correct field name")
            .add_help("`DESCRIBE <table>` lists a table's columns; docs/tables.md describes every table")
            .with_location(location)
            .boxed());
  }

  if (expected.equals(*actual)) return {};

  if (expected.has_implicit_cast_from(*argument)) {
    argument = detail::make_cast(std::move(argument), expected.clone_box());
    return {};
  }

  if (takes_date_of_date_time(expected, *actual)) {
    argument = detail::make_cast(std::move(argument), ast::make_date_type());
    return {};
  }

  return DiagError(Diagnostic::error(format_message("Function `{}`: the {} argument has type `{}`, where `{}` is "
                                                    "expected",
                                                    function_name, ordinal(index), actual->literal(),
                                                    expected.literal()))
                       .with_location(location)
                       .boxed());
}

}  // namespace

ast::TypePtr resolve_dynamic_type(const ast::TypeList& parameters, const std::vector<ast::ExprPtr>& arguments,
                                  const ast::DataType& type) {
  if (const auto* dynamic = type.as_if<ast::DynamicType>()) return resolve_dynamic(*dynamic, parameters, arguments);
  if (const auto* varargs = type.as_if<ast::VarargsType>()) {
    if (varargs->base_type) {
      if (const auto* base = varargs->base_type->as_if<ast::DynamicType>()) {
        return ast::make_varargs_type(resolve_dynamic(*base, parameters, arguments));
      }
    }
  }
  return type.clone_box();
}

DiagResult<void> check_function_arguments(std::vector<ast::ExprPtr>& arguments, const ast::TypeList& parameters,
                                          std::string_view function_name, const SourceLocation& location) {
  const std::size_t parameters_count = parameters.size();
  const std::size_t arguments_count = arguments.size();
  const bool is_variadic = parameters_count > 0 && parameters.back()->is(ast::DataTypeKind::Varargs);
  const auto optional_count = static_cast<std::size_t>(std::count_if(
      parameters.begin(), parameters.end(), [](const auto& p) { return p->is(ast::DataTypeKind::Optional); }));
  // Optional parameters precede the varargs one, so this never goes below zero; the
  // guard only keeps a malformed signature from wrapping around.
  const std::size_t fixed_count = parameters_count - std::min(parameters_count, optional_count);
  const std::size_t required_count = is_variadic && fixed_count > 0 ? fixed_count - 1 : fixed_count;

  if (arguments_count < required_count) {
    return DiagError(Diagnostic::error(format_message("Function `{}` expects at least `{}` arguments but got `{}`",
                                                      function_name, required_count, arguments_count))
                         .with_location(location)
                         .boxed());
  }
  if (!is_variadic && arguments_count > parameters_count) {
    return DiagError(Diagnostic::error(format_message("Function `{}` expects `{}` arguments but got `{}`",
                                                      function_name, parameters_count, arguments_count))
                         .with_location(location)
                         .boxed());
  }

  for (std::size_t i = 0; i < required_count; ++i) {
    const ast::TypePtr expected = resolve_dynamic_type(parameters, arguments, *parameters[i]);
    if (auto checked = check_argument(arguments, i, *expected, function_name, location); !checked) return checked;
  }

  const std::size_t optional_end = std::min(required_count + optional_count, parameters_count);
  for (std::size_t i = required_count; i < optional_end; ++i) {
    if (i >= arguments_count) return {};
    const ast::TypePtr expected = resolve_dynamic_type(parameters, arguments, *parameters[i]);
    if (auto checked = check_argument(arguments, i, *expected, function_name, location); !checked) return checked;
  }

  if (!is_variadic) return {};
  const ast::TypePtr varargs = resolve_dynamic_type(parameters, arguments, *parameters.back());
  for (std::size_t i = optional_end; i < arguments_count; ++i) {
    if (auto checked = check_argument(arguments, i, *varargs, function_name, location); !checked) return checked;
  }
  return {};
}

ast::TypePtr check_all_values_are_same_type(const std::vector<ast::ExprPtr>& values) {
  if (values.empty()) return nullptr;
  ast::TypePtr first = values.front()->expr_type();
  for (std::size_t i = 1; i < values.size(); ++i) {
    if (!first->equals(*values[i]->expr_type())) return nullptr;
  }
  return first;
}

DiagResult<std::vector<TableSelection>> build_table_selections(const core::Environment& env,
                                                               const QueryParseState& state,
                                                               const std::vector<std::string>& selected_names,
                                                               const SourceLocation& location,
                                                               const std::vector<SourceLocation>& name_locations) {
  const std::vector<std::string>& sources = state.from_tables;
  std::vector<TableSelection> selections;
  selections.reserve(sources.size());
  for (const auto& source : sources) selections.push_back(TableSelection{state.table_of(source), {}, source});

  // Computed names ride with one table. Every read of a table is fetched alike, so the
  // one chosen is the first table read only once; the FROM table unless it comes again.
  auto carrier = std::find_if(selections.begin(), selections.end(), [&](const TableSelection& selection) {
    return std::count(sources.begin(), sources.end(), selection.source_name) == 1;
  });

  // A table read twice gets the same columns in each of its entries, so that every
  // entry's values stand under its own titles and each fetch of the table is alike. A
  // query that names its tables gives a bare name to the first table that has it.
  for (std::size_t index = 0; index < selected_names.size(); ++index) {
    const std::string& name = selected_names[index];
    if (const auto qualified = state.qualified_columns.find(name); qualified != state.qualified_columns.end()) {
      const std::string source = name.substr(0, name.size() - qualified->second.size() - 1);
      for (auto& selection : selections) {
        if (selection.source_name == source) selection.columns_names.push_back(name);
      }
      continue;
    }
    bool found = false;
    for (auto& selection : selections) {
      if (!env.schema.has_column(selection.table_name, name)) continue;
      selection.columns_names.push_back(name);
      found = true;
      if (state.names_tables) break;
    }
    if (found) continue;

    const auto& lookup = name.starts_with("@") ? env.globals_types : env.scopes;
    const auto known = lookup.find(name);
    if (known == lookup.end() || !known->second || known->second->is(ast::DataTypeKind::Undef)) {
      std::vector<std::string> candidates;
      for (const auto& selection : selections) {
        if (const core::SchemaTable* table = env.schema.find_table(selection.table_name)) {
          for (auto& column : table->column_names()) {
            if (std::find(candidates.begin(), candidates.end(), column) == candidates.end()) {
              candidates.push_back(std::move(column));
            }
          }
        }
      }
      for (auto& column : outer_column_names(state, env)) {
        if (std::find(candidates.begin(), candidates.end(), column) == candidates.end()) {
          candidates.push_back(std::move(column));
        }
      }
      return DiagError(unresolved_name_diagnostic(name, candidates,
                                                  index < name_locations.size() ? name_locations[index] : location));
    }
    // A computed name, generated column or global.
    if (selections.empty()) {
      selections.push_back(TableSelection{"", {name}, ""});
      carrier = selections.begin();
    } else if (carrier == selections.end()) {
      return DiagError(
          Diagnostic::error("Can't select a computed value when every table is read more than once")
              .add_help("Join one of the tables only once, or select only columns")
              .with_location(index < name_locations.size() ? name_locations[index] : location)
              .boxed());
    } else {
      carrier->columns_names.push_back(name);
    }
  }
  return selections;
}

}  // namespace lorvo::parser
