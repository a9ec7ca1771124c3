/*
 * Exercises the standard library's array functions by looking each one up by name in a freshly
 * registered function map and calling it with owned values. Helpers build Int arrays or arrays of
 * a chosen element type, pack arguments into a ValueList and turn results into text, with Null
 * shown as "<null>", so most checks compare strings. The tests cover building and trimming arrays,
 * the element types of results, 1-based positions and whole-value equality, sizes of nested
 * arrays, shuffling, and the Null answer for arguments of the wrong kind or number.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <set>
#include <string>

#include "lorvo/ast/types.h"
#include "lorvo/std/arguments.h"
#include "lorvo/std/registry.h"

namespace lorvo::stdlib {
namespace {

using core::ArrayValue;
using core::ValueList;
using core::ValuePtr;

// Registers every array function into a new map on each call, so no state carries over between
// calls; at throws std::out_of_range for a name that was never registered, which fails the test.
core::StandardFunction array_function(const std::string& name) {
  StandardFunctionMap functions;
  ScalarRegistrar registrar(&functions, nullptr);
  register_array_functions(registrar);
  return functions.at(name);
}

ValuePtr int_array(std::initializer_list<std::int64_t> ints) {
  ValueList values;
  for (auto i : ints) values.push_back(make_int(i));
  return std::make_unique<ArrayValue>(std::move(values), ast::make_int_type());
}

ValuePtr array_of(ValueList values, ast::TypePtr element) {
  return std::make_unique<ArrayValue>(std::move(values), std::move(element));
}

// The fold expression pushes the arguments left to right, so call("f", a, b) passes a first and b
// second.
template <typename... Args>
ValueList list(Args... args) {
  ValueList out;
  (out.push_back(std::move(args)), ...);
  return out;
}

// The argument list lives only for this call, so a test that must inspect the arguments
// afterwards, like the shuffle test, builds its own list.
template <typename... Args>
ValuePtr call(const std::string& name, Args... args) {
  auto arguments = list(std::move(args)...);
  return array_function(name)(arguments);
}

std::string text_of(const ValuePtr& v) { return v->is(core::ValueKind::Null) ? "<null>" : v->literal(); }
std::string type_of(const ValuePtr& v) { return v->data_type()->literal(); }

// trim_array drops n elements from the end: 1 on [1, 2, 3] leaves [1, 2]; n equal to or past the
// length, up to the Int64 maximum, empties it; n of zero or below, down to the Int64 minimum,
// leaves it whole. array_remove drops every equal element, and array_replace swaps every match.
TEST(ArrayFunctions, BuildingArrays) {
  struct Case {
    std::string got;
    const char* expected;
  } cases[] = {
      {text_of(call("array_append", int_array({1, 2}), make_int(3))), "[1, 2, 3]"},
      {text_of(call("array_append", int_array({}), make_int(3))), "[3]"},
      {text_of(call("array_prepend", make_int(0), int_array({1, 2}))), "[0, 1, 2]"},
      {text_of(call("array_prepend", make_int(0), int_array({}))), "[0]"},
      {text_of(call("array_remove", int_array({1, 2, 1, 3}), make_int(1))), "[2, 3]"},
      {text_of(call("array_remove", int_array({1, 1}), make_int(1))), "[]"},
      {text_of(call("array_remove", int_array({1, 2}), make_float(1.0))), "[1, 2]"},  // another kind never equals
      {text_of(call("array_cat", int_array({1}), int_array({}))), "[1]"},
      {text_of(call("array_cat", int_array({}), int_array({}))), "[]"},
      {text_of(call("array_cat", int_array({1, 2}), int_array({3}))), "[1, 2, 3]"},
      {text_of(call("array_replace", int_array({1, 2, 1}), make_int(1), make_int(9))), "[9, 2, 9]"},
      {text_of(call("array_replace", int_array({}), make_int(1), make_int(9))), "[]"},
      {text_of(call("trim_array", int_array({1, 2, 3}), make_int(1))), "[1, 2]"},
      {text_of(call("trim_array", int_array({1, 2, 3}), make_int(3))), "[]"},
      {text_of(call("trim_array", int_array({1, 2, 3}), make_int(5))), "[]"},
      {text_of(call("trim_array", int_array({1, 2, 3}), make_int(0))), "[1, 2, 3]"},
      {text_of(call("trim_array", int_array({1, 2, 3}), make_int(-2))), "[1, 2, 3]"},
      {text_of(call("trim_array", int_array({1, 2, 3}), make_int(std::numeric_limits<std::int64_t>::min()))), "[1, 2, 3]"},
      {text_of(call("trim_array", int_array({1, 2, 3}), make_int(std::numeric_limits<std::int64_t>::max()))), "[]"},
      {text_of(call("trim_array", int_array({}), make_int(1))), "[]"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.expected);
}

TEST(ArrayFunctions, ElementTypesOfResults) {
  EXPECT_EQ(type_of(call("array_append", int_array({1, 2}), make_int(3))), "Array(Int)");
  EXPECT_EQ(text_of(call("array_dims", call("array_append", int_array({1, 2}), make_int(3)))), "Array(Int)");
  // The prepended value decides the element type.
  EXPECT_EQ(type_of(call("array_prepend", make_text("a"), array_of({}, ast::make_any_type()))), "Array(Text)");
  // Concatenating an empty Int array with an empty Any array keeps Int as the element type.
  EXPECT_EQ(type_of(call("array_cat", int_array({}), array_of({}, ast::make_any_type()))), "Array(Int)");
  EXPECT_EQ(type_of(call("trim_array", int_array({1}), make_int(1))), "Array(Int)");
  EXPECT_EQ(type_of(call("array_shuffle", int_array({}))), "Array(Int)");
  // array_positions answers an Int array of indexes whatever the element type, here Text with no
  // match.
  EXPECT_EQ(type_of(call("array_positions", array_of(list(make_text("x")), ast::make_text_type()), make_text("y"))),
            "Array(Int)");
}

// Positions count from 1, and array_position returns the first match, so 5 in [5, 6, 5] is at 1,
// not 3; with no match array_position gives Null while array_positions gives [].
TEST(ArrayFunctions, PositionsAndEquality) {
  EXPECT_EQ(text_of(call("array_position", int_array({5, 6, 5}), make_int(5))), "1");
  EXPECT_EQ(text_of(call("array_position", int_array({5, 6, 5}), make_int(6))), "2");
  EXPECT_EQ(text_of(call("array_position", int_array({5, 6}), make_int(7))), "<null>");
  EXPECT_EQ(text_of(call("array_position", int_array({}), make_int(7))), "<null>");
  EXPECT_EQ(text_of(call("array_positions", int_array({5, 6, 5}), make_int(5))), "[1, 3]");
  EXPECT_EQ(text_of(call("array_positions", int_array({5, 6}), make_int(7))), "[]");
  // Null equals only Null.
  auto with_null = [] { return array_of(list(make_int(1), make_null(), make_int(2)), ast::make_int_type()); };
  EXPECT_EQ(text_of(call("array_position", with_null(), make_null())), "2");
  EXPECT_EQ(text_of(call("array_remove", with_null(), make_null())), "[1, 2]");
  // Nested arrays compare whole.
  auto nested = [] { return array_of(list(int_array({1, 2}), int_array({3})), ast::make_array_type(ast::make_int_type())); };
  EXPECT_EQ(text_of(call("array_position", nested(), int_array({3}))), "2");
  // Only the inner array equal to [1, 2] is replaced; [3] is left as it was.
  EXPECT_EQ(text_of(call("array_replace", nested(), int_array({1, 2}), int_array({}))), "[[], [3]]");
}

TEST(ArrayFunctions, LengthCardinalityAndDims) {
  auto nested = [](std::initializer_list<std::initializer_list<std::int64_t>> rows) {
    ValueList values;
    for (auto row : rows) values.push_back(int_array(row));
    return array_of(std::move(values), ast::make_array_type(ast::make_int_type()));
  };
  // cardinality multiplies the length at each level, following first elements down: [[1, 2], [3,
  // 4], [5, 6]] gives 3 * 2 = 6, [[1, 2], [3]] gives 2 * 2 = 4, and [[], [3]] gives 2 * 0 = 0.
  // array_length counts only the outer level, and array_dims prints the array's type.
  struct Case {
    std::string got;
    const char* expected;
  } cases[] = {
      {text_of(call("cardinality", int_array({}))), "0"},
      {text_of(call("cardinality", int_array({7}))), "1"},
      {text_of(call("cardinality", nested({{1, 2}, {3, 4}}))), "4"},
      {text_of(call("cardinality", nested({{1, 2}, {3, 4}, {5, 6}}))), "6"},
      {text_of(call("cardinality", nested({{1, 2}, {3}}))), "4"},  // only first elements are read
      {text_of(call("cardinality", nested({{}, {3}}))), "0"},
      {text_of(call("array_length", nested({{1, 2}, {3, 4}}))), "2"},
      {text_of(call("array_length", int_array({}))), "0"},
      {text_of(call("array_dims", int_array({}))), "Array(Int)"},
      {text_of(call("array_dims", nested({{1}}))), "Array(Array(Int))"},
      {text_of(call("array_dims", array_of({}, ast::make_array_type(ast::make_array_type(ast::make_text_type()))))),
       "Array(Array(Array(Text)))"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.expected);

  // A ragged array can claim more elements than 64 bits count; the count wraps.
  ValuePtr level = int_array({1});
  // Each level puts the previous array first and 999 Nulls after it, so the claim grows by a
  // factor of 1000 per level; after 8 levels it is 10^24, far past 2^64, and the expected text is
  // that product reduced mod 2^64 and read as signed.
  std::uint64_t claimed = 1;
  ast::TypePtr type = ast::make_int_type();
  for (int depth = 0; depth < 8; ++depth) {
    ValueList values;
    values.push_back(std::move(level));
    for (int i = 1; i < 1000; ++i) values.push_back(make_null());
    type = ast::make_array_type(std::move(type));
    level = array_of(std::move(values), type->clone_box());
    claimed *= 1000;
  }
  EXPECT_EQ(text_of(call("cardinality", std::move(level))), std::to_string(static_cast<std::int64_t>(claimed)));
}

TEST(ArrayFunctions, ShuffleIsAPermutationAndLeavesTheArgument) {
  EXPECT_EQ(text_of(call("array_shuffle", int_array({}))), "[]");
  EXPECT_EQ(text_of(call("array_shuffle", int_array({1}))), "[1]");
  // Every draw shuffles this same input, so the check after the loop can see that it is still [1,
  // 2, 3].
  ValueList args = list(int_array({1, 2, 3}));
  // Under a uniform shuffle each order has chance 1/6 per draw, so missing any of the six in 200
  // draws has probability at most 6 * (5/6)^200, about 10^-15.
  std::set<std::string> orders;
  for (int i = 0; i < 200; ++i) {
    auto shuffled = array_function("array_shuffle")(args);
    const auto& elements = shuffled->as<ArrayValue>().values;
    std::vector<std::int64_t> got;
    for (const auto& e : elements) got.push_back(e->as<core::IntValue>().value);
    // Sorting proves each draw is a permutation of 1, 2, 3, whatever order came out.
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (std::vector<std::int64_t>{1, 2, 3}));
    orders.insert(shuffled->literal());
  }
  EXPECT_EQ(args[0]->literal(), "[1, 2, 3]");
  // All six orders turn up in 200 draws unless the shuffle is biased or broken.
  EXPECT_EQ(orders.size(), 6U);
}

// Single-array functions answer Null, not an error, for an Int or Null argument; the others do the
// same when an array slot holds another kind, when trim_array's count is Text, and when
// array_replace gets two arguments instead of three.
TEST(ArrayFunctions, OtherArgumentKindsAnswerNull) {
  for (const char* name : {"array_length", "array_shuffle", "array_dims", "cardinality"}) {
    EXPECT_EQ(text_of(call(name, make_int(1))), "<null>") << name;
    EXPECT_EQ(text_of(call(name, make_null())), "<null>") << name;
  }
  EXPECT_EQ(text_of(call("array_append", make_text("x"), make_int(1))), "<null>");
  EXPECT_EQ(text_of(call("array_prepend", make_int(1), make_int(1))), "<null>");
  EXPECT_EQ(text_of(call("array_cat", int_array({1}), make_int(1))), "<null>");
  EXPECT_EQ(text_of(call("trim_array", int_array({1}), make_text("1"))), "<null>");
  EXPECT_EQ(text_of(call("array_replace", int_array({1}), make_int(1))), "<null>");
}

}  // namespace
}  // namespace lorvo::stdlib
