/*
 * Checks the lookup, scope and type-name tables of `Environment`. A helper fills the three
 * function maps and their signature maps with stub functions. The tests compare the stubs'
 * addresses to tell which map entry a lookup returned. Function finders return an optional, and
 * signature finders return a pointer into the map or null. The scope tests define types, replace
 * them and clear them, while the global types stay. The type-name test checks the exact set of
 * cast keywords that `register_type_names` fills.
 */
#include <gtest/gtest.h>

#include <string>

#include "lorvo/ast/types.h"
#include "lorvo/core/environment.h"

namespace lorvo::core {
namespace {

// The stubs are never called, so they return null or empty; only their addresses matter to the
// lookup assertions.
ValuePtr scalar_a(ValueList&) { return nullptr; }
ValuePtr scalar_b(ValueList&) { return nullptr; }
ValuePtr aggregate_count(std::vector<ValueList>&) { return nullptr; }
ValueList window_row_number(WindowPartition&) { return {}; }

Environment small_environment() {
  Environment env;
  env.std_functions["lower"] = scalar_a;
  env.std_functions["upper"] = scalar_b;
  // Only "lower" gets a signature, so a std function may be present with no matching signature.
  env.std_signatures["lower"] = Signature(ast::make_type_list(ast::make_text_type()), ast::make_text_type());
  env.aggregation_functions["count"] = aggregate_count;
  env.aggregation_signatures["count"] = Signature(ast::make_type_list(ast::make_any_type()), ast::make_int_type());
  // "max" has an aggregation signature but no function, which keeps the signature maps independent
  // of the function maps.
  env.aggregation_signatures["max"] = Signature(ast::make_type_list(ast::make_int_type()), ast::make_float_type());
  env.window_functions["row_number"] = window_row_number;
  env.window_signatures["row_number"] = Signature({}, ast::make_int_type());
  return env;
}

TEST(Environment, LookupsAreExactAndReadOnlyTheirOwnMap) {
  Environment env = small_environment();

  ASSERT_TRUE(env.find_std_function("lower").has_value());
  EXPECT_EQ(*env.find_std_function("lower"), &scalar_a);
  EXPECT_EQ(*env.find_std_function("upper"), &scalar_b);
  // Names match exactly, so the upper-case spelling misses.
  EXPECT_FALSE(env.find_std_function("LOWER").has_value());
  // "count" exists only among aggregations, which shows that each finder reads its own map and no
  // other.
  EXPECT_FALSE(env.find_std_function("count").has_value());

  ASSERT_TRUE(env.find_aggregation_function("count").has_value());
  EXPECT_EQ(*env.find_aggregation_function("count"), &aggregate_count);
  EXPECT_FALSE(env.find_aggregation_function("row_number").has_value());

  ASSERT_TRUE(env.find_window_function("row_number").has_value());
  EXPECT_EQ(*env.find_window_function("row_number"), &window_row_number);
  EXPECT_FALSE(env.find_window_function("count").has_value());

  const Signature* max = env.find_aggregation_signature("max");
  ASSERT_NE(max, nullptr);
  EXPECT_EQ(max->return_type->literal(), "Float");
  EXPECT_EQ(max, &env.aggregation_signatures.at("max"));  // borrowed, not copied
  EXPECT_EQ(env.find_aggregation_signature("MAX"), nullptr);
  EXPECT_EQ(env.find_aggregation_signature("row_number"), nullptr);

  const Signature* row_number = env.find_window_signature("row_number");
  ASSERT_NE(row_number, nullptr);
  EXPECT_TRUE(row_number->parameters.empty());
  EXPECT_EQ(env.find_window_signature("count"), nullptr);
  EXPECT_EQ(env.find_window_signature(""), nullptr);
}

TEST(Environment, ScopesAreReplacedAndClearedWhileGlobalsSurvive) {
  Environment env;
  env.clear_scopes();  // nothing to clear
  EXPECT_TRUE(env.scopes.empty());

  env.define_scope_type("name", ast::make_text_type());
  // The second define for "name" replaces the first, so the map holds two entries and "name" reads
  // Int.
  env.define_scope_type("name", ast::make_int_type());
  env.define_scope_type("other", ast::make_date_type());
  ASSERT_EQ(env.scopes.size(), 2u);
  EXPECT_EQ(env.scopes.at("name")->literal(), "Int");

  env.globals_types["@x"] = ast::make_boolean_type();
  // Clearing empties only `scopes`; `globals_types` must keep "@x".
  env.clear_scopes();
  EXPECT_TRUE(env.scopes.empty());
  ASSERT_TRUE(env.globals_types.contains("@x"));
  EXPECT_EQ(env.globals_types.at("@x")->literal(), "Boolean");

  // After a clear, a scope name can be defined again with a new type.
  env.define_scope_type("name", ast::make_float_type());
  EXPECT_EQ(env.scopes.at("name")->literal(), "Float");
}

TEST(Environment, TypeNamesAreTheElevenCastKeywords) {
  Environment env;
  env.register_type_names();
  struct Case {
    const char* key;
    const char* type;
  };
  Case cases[] = {
      {"integer", "Int"}, {"real", "Float"},     {"boolean", "Boolean"},   {"text", "Text"},
      {"date", "Date"},   {"time", "Time"},      {"datetime", "DateTime"}, {"interval", "Interval"},
      {"int", "Int"},     {"float", "Float"},    {"bool", "Boolean"},
  };
  // There are eight long keywords plus the three short aliases int, float and bool, giving eleven
  // keys for eight types. The size check rules out extra keys.
  EXPECT_EQ(env.type_names.size(), std::size(cases));
  for (const auto& c : cases) {
    ASSERT_TRUE(env.type_names.contains(c.key)) << c.key;
    EXPECT_EQ(env.type_names.at(c.key)->literal(), c.type) << c.key;
  }
  // Keys are lower-case keywords only, so neither "INT" nor the type literal "Int" is registered.
  for (const char* missing : {"string", "double", "null", "array", "INT", "Int"}) {
    EXPECT_FALSE(env.type_names.contains(missing)) << missing;
  }
  // Registering again keeps one entry per key.
  env.register_type_names();
  EXPECT_EQ(env.type_names.size(), std::size(cases));
}

}  // namespace
}  // namespace lorvo::core
