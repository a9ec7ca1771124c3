/*
 * Tests the general-purpose functions, the signatures they register, the type resolvers that
 * derive a type from the first argument's type, and the shared function registries. Most tests
 * build their own map through a family hook and compare answer literals. The registry tests
 * instead read the process-wide registries. They check that concurrent first use yields a single
 * map, and that the names, signatures and distinct function counts match fixed lists.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <utility>
#include <string>
#include <thread>
#include <vector>

#include "lorvo/ast/types.h"
#include "lorvo/std/arguments.h"
#include "lorvo/std/meta_types.h"
#include "lorvo/std/registry.h"

namespace lorvo::stdlib {
namespace {

using core::ValueList;
using core::ValuePtr;

// Builds a fresh map for each lookup; at throws on an unregistered name.
core::StandardFunction general_function(const std::string& name) {
  StandardFunctionMap functions;
  ScalarRegistrar registrar(&functions, nullptr);
  register_general_functions(registrar);
  return functions.at(name);
}

// The fold expression pushes the arguments in the order given, moving each owning pointer into the
// list.
template <typename... Args>
ValuePtr call(const std::string& name, Args... args) {
  ValueList arguments;
  (arguments.push_back(std::move(args)), ...);
  return general_function(name)(arguments);
}

std::string text_of(const ValuePtr& v) { return v->is(core::ValueKind::Null) ? "<null>" : v->literal(); }

// Only years and months are set; every other part keeps the default of ast::Interval.
ValuePtr interval_of(std::int64_t years, std::int64_t months) {
  ast::Interval i;
  i.years = years;
  i.months = months;
  return std::make_unique<core::IntervalValue>(i);
}

// isnull is true only for Null, not for 0 or an empty text. isnumeric is true for Int and Float,
// NaN included, but false for a text of digits. typeof names container kinds together with their
// element type, as in Array(Int).
TEST(GeneralFunctions, KindTests) {
  // Each row is evaluated as the array is initialised, so the loop only compares stored texts.
  struct Case {
    std::string got;
    const char* expected;
  } cases[] = {
      {text_of(call("isnull", make_null())), "true"},
      {text_of(call("isnull", make_int(0))), "false"},
      {text_of(call("isnull", make_text(""))), "false"},
      {text_of(call("isnumeric", make_int(1))), "true"},
      {text_of(call("isnumeric", make_float(1.5))), "true"},
      {text_of(call("isnumeric", make_float(std::nan("")))), "true"},
      {text_of(call("isnumeric", make_text("1"))), "false"},
      {text_of(call("isnumeric", make_null())), "false"},
      {text_of(call("typeof", make_int(1))), "Int"},
      {text_of(call("typeof", make_text("a"))), "Text"},
      {text_of(call("typeof", make_null())), "Null"},
      {text_of(call("typeof", std::make_unique<core::ArrayValue>(ValueList{}, ast::make_int_type()))), "Array(Int)"},
      {text_of(call("typeof", std::make_unique<core::RangeValue>(make_int(1), make_int(2), ast::make_int_type(), true,
                                                                 false))),
       "Range(Int)"},
      {text_of(call("typeof", std::make_unique<core::DateTimeValue>(0))), "DateTime"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.expected);
}

// greatest answers the largest and least the smallest; ties keep the earlier argument,
// values without an ordering against the current choice are passed over.
TEST(GeneralFunctions, GreatestAndLeast) {
  // A Null first argument stays the answer, while a later Null is passed over: greatest(1, Null,
  // 5) is 5. NaN behaves the same way: in greatest(1.0, NaN, 2.0) the NaN has no ordering against
  // 1.0 and is skipped, then 2.0 wins.
  struct Case {
    std::string got;
    const char* expected;
  } cases[] = {
      {text_of(call("greatest", make_int(1), make_int(3), make_int(2))), "3"},
      {text_of(call("least", make_int(2), make_int(1), make_int(3))), "1"},
      {text_of(call("greatest", make_text("b"), make_text("a"))), "b"},
      {text_of(call("least", make_text("b"), make_text("a"))), "a"},
      // 1 year and 12 months order equal but are not the same value: the first stays.
      {text_of(call("greatest", interval_of(1, 0), interval_of(0, 12))), "1 year"},
      {text_of(call("least", interval_of(0, 12), interval_of(1, 0))), "12 months"},
      {text_of(call("greatest", make_null(), make_int(1))), "<null>"},
      {text_of(call("least", make_null(), make_int(1))), "<null>"},
      {text_of(call("greatest", make_int(1), make_null(), make_int(5))), "5"},
      {text_of(call("greatest", make_int(1), make_text("a"))), "1"},
      {text_of(call("least", make_int(1), make_text("a"))), "1"},
      {text_of(call("greatest", make_int(1), make_float(9.0))), "1"},  // Int and Float have no ordering
      {text_of(call("greatest", make_float(std::nan("")), make_float(1.0))), "NaN"},
      {text_of(call("greatest", make_float(1.0), make_float(std::nan("")), make_float(2.0))), "2"},
      {text_of(call("least", make_int(std::numeric_limits<std::int64_t>::min()), make_int(0))), "-9223372036854775808"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.expected);
}

// Each of 50 uuids must be 36 lowercase hexadecimal characters with hyphens at positions 8, 13, 18
// and 23. Position 14 must hold version digit 4 and position 19 a variant digit of 8, 9, a or b,
// the layout of a random version 4 UUID. All 50 must differ.
TEST(GeneralFunctions, UuidShape) {
  std::set<std::string> seen;
  for (int i = 0; i < 50; ++i) {
    const auto v = call("uuid");
    ASSERT_TRUE(v->is(core::ValueKind::Text));
    const std::string& u = v->as<core::TextValue>().value;
    ASSERT_EQ(u.size(), 36U) << u;
    for (std::size_t p = 0; p < u.size(); ++p) {
      if (p == 8 || p == 13 || p == 18 || p == 23) {
        EXPECT_EQ(u[p], '-') << u;
      } else {
        EXPECT_TRUE((u[p] >= '0' && u[p] <= '9') || (u[p] >= 'a' && u[p] <= 'f')) << u;
      }
    }
    EXPECT_EQ(u[14], '4') << u;
    EXPECT_NE(std::string("89ab").find(u[19]), std::string::npos) << u;
    seen.insert(u);
  }
  EXPECT_EQ(seen.size(), 50U);
}

// if returns its second or third argument unchanged, Null included. ifnull replaces only a Null
// first argument, so a Null fallback behind a value is never reached.
TEST(GeneralFunctions, IfAndIfnull) {
  EXPECT_EQ(text_of(call("if", make_bool(true), make_bool(true), make_bool(false))), "true");
  EXPECT_EQ(text_of(call("if", make_bool(false), make_int(1), make_int(2))), "2");
  EXPECT_EQ(text_of(call("if", make_bool(true), make_null(), make_int(2))), "<null>");
  EXPECT_EQ(text_of(call("ifnull", make_int(7), make_int(0))), "7");
  EXPECT_EQ(text_of(call("ifnull", make_null(), make_int(0))), "0");
  EXPECT_EQ(text_of(call("ifnull", make_int(0), make_null())), "0");
  // A condition of another kind (through an argument typed Any) answers Null.
  EXPECT_EQ(text_of(call("if", make_int(1), make_int(1), make_int(2))), "<null>");
  EXPECT_EQ(text_of(call("if", make_null(), make_int(1), make_int(2))), "<null>");
}

// coalesce answers the first non-Null argument, or Null when every argument is Null. nullif
// answers Null when its two arguments are equal under `=`, and otherwise the first argument.
TEST(GeneralFunctions, CoalesceAndNullif) {
  EXPECT_EQ(text_of(call("coalesce", make_null(), make_int(2), make_int(3))), "2");
  EXPECT_EQ(text_of(call("coalesce", make_int(1), make_null())), "1");
  EXPECT_EQ(text_of(call("coalesce", make_null(), make_null(), make_null())), "<null>");
  EXPECT_EQ(text_of(call("coalesce", make_text(""), make_text("x"))), "");  // an empty text is a value
  EXPECT_EQ(text_of(call("nullif", make_int(0), make_int(0))), "<null>");
  EXPECT_EQ(text_of(call("nullif", make_int(5), make_int(0))), "5");
  EXPECT_EQ(text_of(call("nullif", make_text("a"), make_text("A"))), "a");  // `=` on texts keeps the case
  EXPECT_EQ(text_of(call("nullif", make_null(), make_int(0))), "<null>");
  EXPECT_EQ(text_of(call("nullif", make_int(5), make_null())), "5");
  // NaN is not equal to itself under `=`.
  EXPECT_EQ(text_of(call("nullif", make_float(std::nan("")), make_float(std::nan("")))), "NaN");
  // A second value of another kind (an Any argument) is not equal.
  EXPECT_EQ(text_of(call("nullif", make_int(1), make_text("1"))), "1");
}

// Signatures are collected without functions by passing a null function map. The count of 10 pins
// the general family against an added or lost name.
TEST(GeneralFunctions, Signatures) {
  SignatureMap signatures;
  ScalarRegistrar registrar(nullptr, &signatures);
  register_general_functions(registrar);
  ASSERT_EQ(signatures.size(), 10U);
  // if: the third parameter and the result follow the first parameter's type.
  const auto& if_sig = signatures.at("if");
  ASSERT_EQ(if_sig.parameters.size(), 3U);
  // The resolver is handed the whole parameter list and answers the type the third parameter
  // takes.
  const auto* third = if_sig.parameters[2]->as_if<ast::DynamicType>();
  ASSERT_NE(third, nullptr);
  EXPECT_EQ(third->resolver(if_sig.parameters)->literal(), "Boolean");
  const auto& greatest = signatures.at("greatest");
  ASSERT_EQ(greatest.parameters.size(), 3U);
  // The third and last parameter of greatest accepts any number of further values.
  EXPECT_NE(greatest.parameters[2]->as_if<ast::VarargsType>(), nullptr);
}

// Every family registers exactly its names, each with a signature, under one hook.
TEST(GeneralFunctions, FamiliesRegisterTheirNames) {
  using Hook = void (*)(ScalarRegistrar&);
  // Expected names per family: a hook that adds, drops or renames a function changes one of these
  // sets.
  const std::pair<Hook, std::set<std::string>> families[] = {
      {register_datetime_functions,
       {"date", "current_date", "current_time", "current_timestamp", "now", "makedate", "maketime", "day", "dayname",
        "monthname", "hour", "minute", "isdate", "dayofweek", "dayofmonth", "dayofyear", "weekofyear", "quarter", "year",
        "month", "weekday", "to_days", "last_day", "yearweek", "justify_days", "justify_hours", "date_part",
        "date_trunc", "strftime"}},
      {register_general_functions,
       {"isnull", "isnumeric", "typeof", "greatest", "least", "uuid", "if", "ifnull", "coalesce", "nullif"}},
      {register_regex_functions, {"regexp_instr", "regexp_like", "regexp_replace", "regexp_substr"}},
      {register_array_functions,
       {"array_append", "array_prepend", "array_remove", "array_cat", "array_length", "array_shuffle",
        "array_position", "array_positions", "array_dims", "array_replace", "trim_array", "cardinality"}},
      {register_range_functions, {"int4range", "daterange", "tsrange", "isempty"}},
  };
  // Each hook fills a map and a signature table on its own. Both name sets must equal the expected
  // set, and no entry may have a null function or a null return type.
  for (const auto& [hook, names] : families) {
    StandardFunctionMap functions;
    SignatureMap signatures;
    ScalarRegistrar registrar(&functions, &signatures);
    hook(registrar);
    std::set<std::string> registered, signed_names;
    for (const auto& [name, function] : functions) {
      EXPECT_NE(function, nullptr) << name;
      registered.insert(name);
    }
    for (const auto& [name, signature] : signatures) {
      EXPECT_NE(signature.return_type, nullptr) << name;
      signed_names.insert(name);
    }
    EXPECT_EQ(registered, names);
    EXPECT_EQ(signed_names, names);
  }
  StandardFunctionMap datetime;
  ScalarRegistrar registrar(&datetime, nullptr);
  register_datetime_functions(registrar);
  // now and current_timestamp are one function registered under two names.
  EXPECT_EQ(datetime.at("now"), datetime.at("current_timestamp"));
}

TEST(MetaTypes, ResolversReadTheFirstType) {
  // Builds a type list from any number of types, moving each one in.
  auto types = [](auto... ts) { return ast::make_type_list(std::move(ts)...); };
  // first_argument_element_type answers the element type of an array first argument,
  // array_of_first_argument_type wraps the first type in an array, and first_argument_type answers
  // the first type itself. In every case, later types in the list are ignored.
  struct Case {
    ast::TypePtr got;
    const char* expected;
  } cases[] = {
      {first_argument_element_type(types(ast::make_array_type(ast::make_int_type()), ast::make_int_type())), "Int"},
      {first_argument_element_type(types(ast::make_array_type(ast::make_array_type(ast::make_text_type())))),
       "Array(Text)"},
      {array_of_first_argument_type(types(ast::make_text_type())), "Array(Text)"},
      {array_of_first_argument_type(types(ast::make_array_type(ast::make_int_type()))), "Array(Array(Int))"},
      {first_argument_type(types(ast::make_float_type(), ast::make_int_type())), "Float"},
      // Only an argument typed Any brings a non-array this far; Any keeps the call checkable.
      {first_argument_element_type(types(ast::make_int_type())), "Any"},
      {first_argument_element_type(types(ast::make_any_type())), "Any"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got->literal(), c.expected);
  // The answer is a copy: the list handed in is left as it was.
  const auto list = types(ast::make_array_type(ast::make_int_type()));
  auto element = first_argument_element_type(list);
  // The answer is a distinct object from the array's own base type, so changing it cannot alter
  // the argument list.
  EXPECT_NE(element.get(), list.front()->as<ast::ArrayType>().base_type.get());
}

// Concurrent first requests see one finished map.
TEST(Registries, FirstUseFromSeveralThreadsSeesOneMap) {
  // Eight threads each record the address of the registry they receive. Every address must match
  // the one read afterwards, and each map must hold all 103 names.
  std::vector<const StandardFunctionMap*> seen(8, nullptr);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < seen.size(); ++i) {
    threads.emplace_back([&seen, i] { seen[i] = &standard_function_registry(); });
  }
  for (auto& t : threads) t.join();
  for (const auto* map : seen) {
    EXPECT_EQ(map, &standard_function_registry());
    EXPECT_EQ(map->size(), 103U);
  }
}

// Collects the keys of any map whose entries expose a first member.
template <typename Map>
std::set<std::string> names_of(const Map& map) {
  std::set<std::string> names;
  for (const auto& entry : map) names.insert(entry.first);
  return names;
}

TEST(Registries, HoldEveryNameOnceWithItsSignature) {
  const std::set<std::string> scalar_names = {
      "bin", "lower", "upper", "reverse", "replicate", "space", "trim", "ltrim", "rtrim", "len", "ascii", "left",
      "datalength", "char", "nchar", "charindex", "replace", "substring", "stuff", "right", "translate", "soundex",
      "concat", "concat_ws", "unicode", "strcmp", "quotename", "str", "to_hex",
      "date", "current_date", "current_time", "current_timestamp", "now", "makedate", "maketime", "day", "dayname",
      "monthname", "hour", "minute", "isdate", "dayofweek", "dayofmonth", "dayofyear", "weekofyear", "quarter",
      "year", "month", "weekday", "to_days", "last_day", "yearweek", "justify_days", "justify_hours",
      "date_part", "date_trunc", "strftime",
      "abs", "pi", "floor", "round", "square", "sin", "asin", "cos", "acos", "tan", "atan", "atn2", "sign", "mod",
      "rand",
      "isnull", "isnumeric", "typeof", "greatest", "least", "uuid", "if", "ifnull", "coalesce", "nullif",
      "regexp_instr", "regexp_like", "regexp_replace", "regexp_substr",
      "array_append", "array_prepend", "array_remove", "array_cat", "array_length", "array_shuffle",
      "array_position", "array_positions", "array_dims", "array_replace", "trim_array", "cardinality",
      "int4range", "daterange", "tsrange", "isempty"};
  // A set silently merges a name written twice, so this count guards the literal list itself.
  ASSERT_EQ(scalar_names.size(), 103U);

  const auto& scalars = standard_function_registry();
  EXPECT_EQ(&scalars, &standard_function_registry());  // built once, the same map after
  EXPECT_EQ(names_of(scalars), scalar_names);
  EXPECT_EQ(names_of(build_standard_signatures()), scalar_names);
  // 103 names for 101 functions: two pairs of names share one function.
  EXPECT_EQ(scalars.at("char"), scalars.at("nchar"));
  EXPECT_EQ(scalars.at("current_timestamp"), scalars.at("now"));
  // Distinct functions are counted through a set: 103 names minus the two shared pairs leaves 101.
  std::set<core::StandardFunction> distinct;
  for (const auto& [name, function] : scalars) distinct.insert(function);
  EXPECT_EQ(distinct.size(), 101U);

  const std::set<std::string> aggregation_names = {"max",     "min",     "sum",    "avg",    "count",   "group_concat",
                                                   "bool_and", "bool_or", "bit_and", "bit_or", "bit_xor", "array_agg",
                                                   "percentile_cont", "percentile_disc", "median"};
  const std::set<std::string> window_names = {"first_value", "nth_value",  "last_value",   "row_number",
                                              "rank",        "dense_rank", "percent_rank", "cume_dist",
                                              "ntile",       "lag",        "lead"};
  // The aggregation and window registries are also built once and return the same map on every
  // call. Their names must match their signature builders' names exactly.
  EXPECT_EQ(&aggregation_function_registry(), &aggregation_function_registry());
  EXPECT_EQ(&window_function_registry(), &window_function_registry());
  EXPECT_EQ(names_of(aggregation_function_registry()), aggregation_names);
  EXPECT_EQ(names_of(build_aggregation_signatures()), aggregation_names);
  EXPECT_EQ(names_of(window_function_registry()), window_names);
  EXPECT_EQ(names_of(build_window_signatures()), window_names);
}

}  // namespace
}  // namespace lorvo::stdlib
