// Argument checks against signatures, dynamic types, common types of value lists and
// the split of selected names over the tables read.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "lorvo/ast/expr.h"
#include "lorvo/ast/types.h"
#include "lorvo/core/environment.h"
#include "lorvo/parser/primary.h"

namespace lorvo::parser {
namespace {

// Passed as the name location to every check; the error cases compare against it to show that an
// error always points at the function name, even when a later argument is the one that fails.
const SourceLocation kNameLocation{1, 1, 7, 10};

// A string literal; the messages below report its type as `Text`.
ast::ExprPtr text(std::string v) { return std::make_unique<ast::StringExpr>(std::move(v)); }
// An integer literal; the messages below report its type as `Int`.
ast::ExprPtr integer(std::int64_t v) { return std::make_unique<ast::NumberExpr>(ast::Number::make_int(v)); }
ast::ExprPtr symbol(std::string name, ast::TypePtr type) {
  // A symbol with a type chosen by the test, so an argument can be given Undefined or Any type
  // without a schema or scope behind it.
  return std::make_unique<ast::SymbolExpr>(std::move(name), std::move(type), ast::SymbolFlag::None);
}

// Answers the first type it is given, the way "same type as the first argument" resolvers do.
ast::TypePtr first_type(const ast::TypeList& types) {
  // An empty list answers Any, so the resolver still gives a type when nothing is known to follow.
  return types.empty() ? ast::make_any_type() : types.front()->clone_box();
}

// Lists each argument's type literal in order, read after a successful check to see which text
// literals were rewritten as casts.
std::vector<std::string> argument_types(const ast::ExprList& arguments) {
  std::vector<std::string> types;
  for (const auto& argument : arguments) types.push_back(argument->expr_type()->literal());
  return types;
}

// One row of the signature table: the name labels failures, and the two factories build fresh
// parameter and argument lists for each run, since the argument list holds unique pointers and the
// check may rewrite it in place.
struct ArgumentCase {
  std::string name;
  std::function<ast::TypeList()> parameters;
  std::function<ast::ExprList()> arguments;
  std::string message;  // empty: accepted
};

// A parse that has read these tables, each by its own name.
QueryParseState reading(std::vector<std::string> tables) {
  // Only the tables are set, kept in order and with repeats, because the selection tests count one
  // entry for each read of a table.
  QueryParseState state;
  state.from_tables = std::move(tables);
  return state;
}

TEST(CheckFunctionArguments, CountsAndTypesAgainstTheSignature) {
  using ast::make_type_list;
  // Too few arguments report the required count as "at least n"; too many report the full count
  // with optional parameters included, as in (Int, Text?) given three values giving "expects `2`
  // arguments but got `3`". Type errors name the argument by its ordinal and quote the parameter,
  // so a varargs mismatch shows `...Int`.
  const std::vector<ArgumentCase> cases = {
      {"too few required", [] { return make_type_list(ast::make_int_type(), ast::make_text_type()); },
       [] { return ast::make_expr_list(integer(1)); }, "Function `f` expects at least `2` arguments but got `1`"},
      {"optional left out", [] { return make_type_list(ast::make_int_type(), ast::make_optional_type(ast::make_text_type())); },
       [] { return ast::make_expr_list(integer(1)); }, ""},
      {"optional given", [] { return make_type_list(ast::make_int_type(), ast::make_optional_type(ast::make_text_type())); },
       [] { return ast::make_expr_list(integer(1), text("a")); }, ""},
      {"too many with optional", [] { return make_type_list(ast::make_int_type(), ast::make_optional_type(ast::make_text_type())); },
       [] { return ast::make_expr_list(integer(1), text("a"), text("b")); },
       "Function `f` expects `2` arguments but got `3`"},
      {"no parameters", [] { return ast::TypeList{}; }, [] { return ast::make_expr_list(integer(1)); },
       "Function `f` expects `0` arguments but got `1`"},
      {"varargs with none", [] { return make_type_list(ast::make_text_type(), ast::make_varargs_type(ast::make_int_type())); },
       [] { return ast::make_expr_list(text("a")); }, ""},
      {"varargs with many", [] { return make_type_list(ast::make_text_type(), ast::make_varargs_type(ast::make_int_type())); },
       [] { return ast::make_expr_list(text("a"), integer(1), integer(2), integer(3)); }, ""},
      {"varargs mismatch names the varargs type",
       [] { return make_type_list(ast::make_text_type(), ast::make_varargs_type(ast::make_int_type())); },
       [] { return ast::make_expr_list(text("a"), integer(1), text("x")); },
       "Function `f`: the third argument has type `Text`, where `...Int` is expected"},
      {"varargs still needs the required ones",
       [] { return make_type_list(ast::make_text_type(), ast::make_varargs_type(ast::make_int_type())); },
       [] { return ast::ExprList{}; }, "Function `f` expects at least `1` arguments but got `0`"},
      {"optional then varargs", [] {
         // Optional and varargs parameters may follow one another: Int, Text, Boolean is accepted,
         // and the Boolean is taken by the varargs.
         return make_type_list(ast::make_int_type(), ast::make_optional_type(ast::make_text_type()),
                               ast::make_varargs_type(ast::make_boolean_type()));
       }, [] { return ast::make_expr_list(integer(1), text("a"), std::make_unique<ast::BooleanExpr>(true)); }, ""},
      {"text where Int is expected", [] { return make_type_list(ast::make_int_type()); },
       [] { return ast::make_expr_list(text("1")); },
       "Function `f`: the first argument has type `Text`, where `Int` is expected"},
      {"optional Date does not cast a text literal", [] { return make_type_list(ast::make_optional_type(ast::make_date_type())); },
       [] { return ast::make_expr_list(text("2024-01-01")); },
       "Function `f`: the first argument has type `Text`, where `Date?` is expected"},
      {"variant accepts a member", [] {
         // A variant accepts an argument whose type is one of its members, here Text.
         return make_type_list(ast::make_variant_type(make_type_list(ast::make_int_type(), ast::make_text_type())));
       }, [] { return ast::make_expr_list(text("a")); }, ""},
      {"variant refuses a non-member", [] {
         // Boolean is no member, and the message spells the variant as `[Int | Text]`.
         return make_type_list(ast::make_variant_type(make_type_list(ast::make_int_type(), ast::make_text_type())));
       }, [] { return ast::make_expr_list(std::make_unique<ast::BooleanExpr>(true)); },
       "Function `f`: the first argument has type `Boolean`, where `[Int | Text]` is expected"},
      {"undefined argument even for Any", [] { return make_type_list(ast::make_any_type()); },
       [] { return ast::make_expr_list(symbol("nope", ast::make_undef_type())); },
       "Function `f`: the first argument has Undefined type"},
      {"dynamic parameter follows the first argument",
       [] { return make_type_list(ast::make_any_type(), ast::make_dynamic_type(first_type)); },
       [] { return ast::make_expr_list(integer(1), text("a")); },
       "Function `f`: the second argument has type `Text`, where `Int` is expected"},
      {"dynamic parameter accepts the same type",
       [] { return make_type_list(ast::make_any_type(), ast::make_dynamic_type(first_type)); },
       [] { return ast::make_expr_list(integer(1), integer(2)); }, ""},
      {"stops at the first failing argument", [] { return make_type_list(ast::make_int_type(), ast::make_int_type()); },
       [] { return ast::make_expr_list(symbol("a", ast::make_undef_type()), text("x")); },
       "Function `f`: the first argument has Undefined type"},
  };
  // Parameters stay const, but the argument list must be mutable because the check may replace a
  // literal with a cast.
  for (const auto& c : cases) {
    const ast::TypeList parameters = c.parameters();
    ast::ExprList arguments = c.arguments();
    // The name "f" is embedded in every expected message.
    auto result = check_function_arguments(arguments, parameters, "f", kNameLocation);
    if (c.message.empty()) {
      // gtest evaluates the streamed text only when the expectation fails, so `error()` is read
      // only on a result that holds no value.
      EXPECT_TRUE(result.has_value()) << c.name << ": " << result.error()->message;
      continue;
    }
    // ASSERT keeps `error()` from being read on an unexpected success, though it also ends the
    // whole test and skips the remaining cases.
    ASSERT_FALSE(result.has_value()) << c.name;
    EXPECT_EQ(result.error()->message, c.message) << c.name;
    // The location is the name's location even for the "third argument" case, never the argument's
    // own.
    EXPECT_EQ(result.error()->location, kNameLocation) << c.name;
  }
}

// An Undefined argument brings two helps in a fixed order: first the field-name hint, then the
// pointer to `DESCRIBE`.
TEST(CheckFunctionArguments, UndefinedArgumentCarriesBothHelps) {
  const ast::TypeList parameters = ast::make_type_list(ast::make_any_type());
  ast::ExprList arguments = ast::make_expr_list(symbol("nope", ast::make_undef_type()));
  auto result = check_function_arguments(arguments, parameters, "f", kNameLocation);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error()->helps, (std::vector<std::string>{"Make sure you used a correct field name",
                                                            "`DESCRIBE <table>` lists a table's columns; "
                                                            "docs/tables.md describes every table"}));
}

// A text literal given to a Date or Boolean parameter is wrapped in a cast typed as that
// parameter, and a Text parameter leaves it alone; the types therefore read Date, Boolean, Text.
TEST(CheckFunctionArguments, TextLiteralsBecomeCastsWhereTheParameterTakesThem) {
  const ast::TypeList parameters =
      ast::make_type_list(ast::make_date_type(), ast::make_boolean_type(), ast::make_text_type());
  ast::ExprList arguments = ast::make_expr_list(text("2024-01-01"), text("yes"), text("2024-01-01"));
  ASSERT_TRUE(check_function_arguments(arguments, parameters, "f", kNameLocation).has_value());
  EXPECT_EQ(argument_types(arguments), (std::vector<std::string>{"Date", "Boolean", "Text"}));

  // The cast keeps the original literal as its operand, with the literal's text unchanged.
  ASSERT_TRUE(arguments[0]->is(ast::ExprKind::Cast));
  EXPECT_EQ(arguments[0]->expr_type()->literal(), "Date");
  EXPECT_EQ(arguments[0]->as<ast::CastExpr>().value->as<ast::StringExpr>().value, "2024-01-01");
  ASSERT_TRUE(arguments[1]->is(ast::ExprKind::Cast));
  EXPECT_EQ(arguments[1]->expr_type()->literal(), "Boolean");
  // A Text parameter takes the literal as it is.
  EXPECT_TRUE(arguments[2]->is(ast::ExprKind::String));
}

// A plain Date parameter would cast the literal, but a varargs of Date refuses it, and the message
// quotes the parameter as `...Date`.
TEST(CheckFunctionArguments, VarargsNeverWrapTheirArguments) {
  const ast::TypeList parameters = ast::make_type_list(ast::make_varargs_type(ast::make_date_type()));
  ast::ExprList arguments = ast::make_expr_list(text("2024-01-01"));
  auto result = check_function_arguments(arguments, parameters, "f", kNameLocation);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error()->message, "Function `f`: the first argument has type `Text`, where `...Date` is expected");
}

// The resolver first answers from the parameter types; when that answer is the variant `[Int |
// Text]` and arguments are given, it answers again from the argument types, giving Int.
TEST(ResolveDynamicType, ResolvesFromArgumentsWhenParametersLeaveItOpen) {
  const ast::TypeList parameters =
      ast::make_type_list(ast::make_variant_type(ast::make_type_list(ast::make_int_type(), ast::make_text_type())));
  const ast::TypePtr dynamic = ast::make_dynamic_type(first_type);

  ast::ExprList arguments = ast::make_expr_list(integer(1));
  EXPECT_EQ(resolve_dynamic_type(parameters, arguments, *dynamic)->literal(), "Int");

  // Without arguments the first answer stands.
  EXPECT_EQ(resolve_dynamic_type(parameters, {}, *dynamic)->literal(), "[Int | Text]");

  // A concrete first answer is not asked again.
  const ast::TypeList concrete = ast::make_type_list(ast::make_float_type());
  // Float is concrete, so the Int argument is not consulted and Float stands.
  EXPECT_EQ(resolve_dynamic_type(concrete, arguments, *dynamic)->literal(), "Float");

  // Varargs of a dynamic base resolve their base.
  const ast::TypePtr varargs = ast::make_varargs_type(ast::make_dynamic_type(first_type));
  // Varargs resolve their dynamic base and keep the varargs wrapper: `...Int`.
  EXPECT_EQ(resolve_dynamic_type(parameters, arguments, *varargs)->literal(), "...Int");

  // An optional dynamic parameter is only copied.
  const ast::TypePtr optional = ast::make_optional_type(ast::make_dynamic_type(first_type));
  // An optional wrapper is not looked into, so its literal stays `Dynamic?`; a type that is not
  // dynamic comes back as it is.
  EXPECT_EQ(resolve_dynamic_type(parameters, arguments, *optional)->literal(), "Dynamic?");
  EXPECT_EQ(resolve_dynamic_type(parameters, arguments, *ast::make_text_type())->literal(), "Text");
}

// The first expression's type is answered when the others match it, and nullptr otherwise.
TEST(CheckAllValuesAreSameType, AnswersTheFirstTypeWhenAllAgree) {
  auto same = check_all_values_are_same_type(ast::make_expr_list(integer(1), integer(2), integer(3)));
  ASSERT_NE(same, nullptr);
  EXPECT_EQ(same->literal(), "Int");

  // Int then Text does not match, so the answer is nullptr.
  EXPECT_EQ(check_all_values_are_same_type(ast::make_expr_list(integer(1), text("a"))), nullptr);

  // Asked on the first type only, so Any in front accepts everything after it.
  auto any_first = check_all_values_are_same_type(
      ast::make_expr_list(symbol("x", ast::make_any_type()), text("a"), integer(1)));
  ASSERT_NE(any_first, nullptr);
  EXPECT_EQ(any_first->literal(), "Any");
  // Int in front also accepts an Any after it, and the answer is still the first type, Int.
  auto int_first = check_all_values_are_same_type(ast::make_expr_list(integer(1), symbol("x", ast::make_any_type())));
  ASSERT_NE(int_first, nullptr);
  EXPECT_EQ(int_first->literal(), "Int");
}

// ---- table selections ----

class TableSelectionsTest : public ::testing::Test {
 protected:
  // Two tables share the column "shared", and each has one column of its own; the column types are
  // left null because these tests need none.
  void SetUp() override {
    env.schema.add_table({"t", {{"a", nullptr}, {"shared", nullptr}}});
    env.schema.add_table({"u", {{"b", nullptr}, {"shared", nullptr}}});
  }
  // gtest builds a new fixture for each test, so scopes and globals set in one test never reach
  // another.
  core::Environment env;
};

// A table read twice has the same columns in each of its entries: the engine lays each
// entry's values out under that entry's titles.
TEST_F(TableSelectionsTest, NamesGoToEveryTableThatHasThem) {
  // Reads t, u, t and selects a, shared, b. Each entry takes the selected names its table has, in
  // selection order: t gets a and shared, u gets shared and b. The shared name goes to both
  // tables, and the second read of t repeats the first.
  auto result = build_table_selections(env, reading({"t", "u", "t"}), {"a", "shared", "b"}, kNameLocation);
  ASSERT_TRUE(result.has_value()) << result.error()->message;
  ASSERT_EQ(result->size(), 3u);
  EXPECT_EQ((*result)[0].table_name, "t");
  EXPECT_EQ((*result)[0].columns_names, (std::vector<std::string>{"a", "shared"}));
  EXPECT_EQ((*result)[1].table_name, "u");
  EXPECT_EQ((*result)[1].columns_names, (std::vector<std::string>{"shared", "b"}));
  EXPECT_EQ((*result)[2].table_name, "t");
  EXPECT_EQ((*result)[2].columns_names, (std::vector<std::string>{"a", "shared"}));
}

// Computed names ride with one entry only, and every read of a repeated table must
// fetch alike, so they go to the first table read once.
TEST_F(TableSelectionsTest, ComputedNamesAvoidARepeatedTable) {
  // A name found in scopes counts as a computed value, not as a column.
  env.scopes["column_0"] = ast::make_int_type();
  // t is read twice, so column_0 goes to u, the first table read only once, and both t entries
  // keep just "a".
  auto result = build_table_selections(env, reading({"t", "u", "t"}), {"a", "column_0"}, kNameLocation);
  ASSERT_TRUE(result.has_value()) << result.error()->message;
  EXPECT_EQ((*result)[0].columns_names, (std::vector<std::string>{"a"}));
  EXPECT_EQ((*result)[1].columns_names, (std::vector<std::string>{"column_0"}));
  EXPECT_EQ((*result)[2].columns_names, (std::vector<std::string>{"a"}));

  // One location for each selected name; the refusal must point at the computed one, the second.
  const std::vector<SourceLocation> locations = {kNameLocation, SourceLocation{1, 1, 9, 17}};
  // Both t and u are read twice, so no table can carry column_0 and the selection is refused.
  auto refused = build_table_selections(env, reading({"t", "u", "t", "u"}), {"a", "column_0"}, kNameLocation, locations);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error()->message, "Can't select a computed value when every table is read more than once");
  EXPECT_EQ(refused.error()->location, locations[1]);
}

TEST_F(TableSelectionsTest, ComputedNamesGoToTheFirstTable) {
  env.scopes["column_0"] = ast::make_int_type();
  // A name in globals_types counts as computed as well.
  env.globals_types["@limit"] = ast::make_int_type();
  // u is read first and only once, so both computed names go to it in selection order, while "a"
  // goes to t.
  auto result = build_table_selections(env, reading({"u", "t"}), {"column_0", "a", "@limit"}, kNameLocation);
  ASSERT_TRUE(result.has_value()) << result.error()->message;
  EXPECT_EQ((*result)[0].columns_names, (std::vector<std::string>{"column_0", "@limit"}));
  EXPECT_EQ((*result)[1].columns_names, (std::vector<std::string>{"a"}));
}

TEST_F(TableSelectionsTest, WithoutTablesOneUnnamedEntryHoldsTheComputedNames) {
  env.scopes["x"] = ast::make_int_type();
  env.scopes["y"] = ast::make_text_type();
  // With no tables, a single entry with an empty table name carries every computed name.
  auto result = build_table_selections(env, reading({}), {"x", "y"}, kNameLocation);
  ASSERT_TRUE(result.has_value()) << result.error()->message;
  ASSERT_EQ(result->size(), 1u);
  EXPECT_EQ((*result)[0].table_name, "");
  EXPECT_EQ((*result)[0].columns_names, (std::vector<std::string>{"x", "y"}));
}

TEST_F(TableSelectionsTest, UnknownNamesAreRefused) {
  // A scoped name with Undefined type is refused, and so is an @ name found only in scopes and not
  // in globals_types.
  env.scopes["undefined"] = ast::make_undef_type();
  env.scopes["@scoped_only"] = ast::make_int_type();
  for (const std::string name : {"missing", "undefined", "@scoped_only"}) {
    // Each name is tried alone against table t, and every one gives the same message, help and
    // location.
    auto result = build_table_selections(env, reading({"t"}), {name}, kNameLocation);
    ASSERT_FALSE(result.has_value()) << name;
    EXPECT_EQ(result.error()->message, "Unknown column `" + name + "`");
    EXPECT_EQ(result.error()->helps,
              std::vector<std::string>{"`DESCRIBE <table>` lists a table's columns; docs/tables.md describes every table"});
    EXPECT_EQ(result.error()->location, kNameLocation);
  }
}

}  // namespace
}  // namespace lorvo::parser
