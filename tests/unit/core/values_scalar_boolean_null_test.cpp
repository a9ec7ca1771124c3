/*
 * Checks how scalar, Boolean and Null values answer the operator interface, and how a scalar
 * compares with ANY or ALL elements of an array. show folds every ValueResult into one string
 * ("Int ...", "Bool ...", "other ..." or "error: ..."), so a single expectation checks the result
 * kind, the value and the error text together. Tables of member-function pointers (Binary for one
 * argument, Group for a group operator) drive one loop per family of operators. every_operator
 * lists one call per interface operator for the Null sweep. Null-safe equality, three-valued logic
 * and deep copying through clone_values are covered as well.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "lorvo/ast/types.h"
#include "lorvo/core/values.h"

namespace lorvo::core {
namespace {

// Only Int and Boolean get their own tag, so a successful Null or Float result shows as "other
// <literal>". For example, a Null result reads "other Null".
std::string show(const ValueResult& result) {
  if (!result) return "error: " + result.error();
  const Value& v = **result;
  switch (v.kind()) {
    case ValueKind::Int: return "Int " + v.literal();
    case ValueKind::Boolean: return "Bool " + v.literal();
    default: return "other " + v.literal();
  }
}

using Binary = ValueResult (Value::*)(const Value&) const;
using Group = ValueResult (Value::*)(const Value&, GroupComparisonOperator) const;

// Booleans order false before true, so true > false holds and false >= true does not. compare
// against another kind gives None.
TEST(BooleanValue, LogicalOperatorsAndOrder) {
  struct Case {
    const char* name;
    Binary op;
    bool left, right, expected;
  };
  const std::vector<Case> cases = {
      {"or", &Value::perform_logical_or, false, true, true},
      {"or", &Value::perform_logical_or, false, false, false},
      {"and", &Value::perform_logical_and, true, true, true},
      {"and", &Value::perform_logical_and, true, false, false},
      {"xor", &Value::perform_logical_xor, true, true, false},
      {"xor", &Value::perform_logical_xor, true, false, true},
      {"xor", &Value::perform_logical_xor, false, false, false},
      {"=", &Value::perform_eq, false, false, true},
      {"!=", &Value::perform_not_eq, true, false, true},
      {">", &Value::perform_gt, true, false, true},
      {">", &Value::perform_gt, true, true, false},
      {"<", &Value::perform_lt, false, true, true},
      {"<", &Value::perform_lt, true, false, false},
      {">=", &Value::perform_gte, true, true, true},
      {">=", &Value::perform_gte, false, true, false},
      {"<=", &Value::perform_lte, true, false, false},
      {"<=", &Value::perform_lte, false, false, true},
  };
  // Each operator is called through its member pointer on a fresh BooleanValue.
  for (const auto& c : cases) {
    EXPECT_EQ(show((BooleanValue(c.left).*c.op)(BooleanValue(c.right))), c.expected ? "Bool true" : "Bool false")
        << c.left << " " << c.name << " " << c.right;
  }
  EXPECT_EQ(show(BooleanValue(true).perform_not()), "Bool false");
  // For Booleans, `~` acts like NOT.
  EXPECT_EQ(show(BooleanValue(true).perform_bitwise_not()), "Bool false");
  EXPECT_EQ(show(BooleanValue(false).perform_bitwise_not()), "Bool true");
  EXPECT_EQ(BooleanValue(true).compare(BooleanValue(false)), Ordering::Greater);
  EXPECT_EQ(BooleanValue(false).compare(BooleanValue(true)), Ordering::Less);
  EXPECT_EQ(BooleanValue(true).compare(BooleanValue(true)), Ordering::Equal);
  EXPECT_EQ(BooleanValue(true).compare(IntValue(1)), Ordering::None);
  EXPECT_TRUE(BooleanValue(false).equals(BooleanValue(false)));
  EXPECT_FALSE(BooleanValue(true).equals(IntValue(1)));
  EXPECT_EQ(BooleanValue(true).literal(), "true");
  EXPECT_EQ(BooleanValue(false).literal(), "false");
  EXPECT_TRUE(BooleanValue(true).data_type()->is(ast::DataTypeKind::Boolean));
}

// With an Int argument, the logical and comparison operators name themselves in their error.
// Arithmetic and bitwise operators, and unary minus, give the generic unsupported message.
TEST(BooleanValue, WrongKindsAndCasts) {
  const IntValue one(1);
  const std::vector<std::pair<Binary, std::string>> cases = {
      {&Value::perform_logical_or, "Unexpected type to perform `||` with"},
      {&Value::perform_logical_and, "Unexpected type to perform `&&` with"},
      {&Value::perform_logical_xor, "Unexpected type to perform `^` with"},
      {&Value::perform_eq, "Unexpected type to perform `=` with"},
      {&Value::perform_not_eq, "Unexpected type to perform `!=` with"},
      {&Value::perform_gt, "Unexpected type to perform `>` with"},
      {&Value::perform_gte, "Unexpected type to perform `>=` with"},
      {&Value::perform_lt, "Unexpected type to perform `<` with"},
      {&Value::perform_lte, "Unexpected type to perform `<=` with"},
      {&Value::perform_and, "Unsupported operator for this type"},
      {&Value::perform_add, "Unsupported operator for this type"},
  };
  for (const auto& [op, text] : cases) EXPECT_EQ(show((BooleanValue(true).*op)(one)), "error: " + text) << text;
  EXPECT_EQ(show(BooleanValue(true).perform_unary_minus()), "error: Unsupported operator for this type");

  // Only a cast to Int succeeds, giving 1 or 0. Boolean, Float and Text targets are refused,
  // including Boolean's own type.
  EXPECT_EQ(show(BooleanValue(true).perform_cast(ast::IntType())), "Int 1");
  EXPECT_EQ(show(BooleanValue(false).perform_cast(ast::IntType())), "Int 0");
  for (const auto& target : ast::make_type_list(ast::make_boolean_type(), ast::make_float_type(), ast::make_text_type())) {
    EXPECT_EQ(show(BooleanValue(true).perform_cast(*target)), "error: Unexpected value to perform `CAST` with");
  }
}

// Every operator of the interface, called with harmless arguments.
std::vector<std::pair<std::string, std::function<ValueResult(const Value&)>>> every_operator() {
  // These are static so the capture-less lambdas can refer to them and they outlive the returned
  // functions.
  static const IntValue arg(1);
  static const ast::IntType int_type;
  // `all` is a local, so the group lambdas capture it by value.
  const auto all = GroupComparisonOperator::All;
  return {
      {"+", [](const Value& v) { return v.perform_add(arg); }},
      {"-", [](const Value& v) { return v.perform_sub(arg); }},
      {"*", [](const Value& v) { return v.perform_mul(arg); }},
      {"/", [](const Value& v) { return v.perform_div(arg); }},
      {"%", [](const Value& v) { return v.perform_rem(arg); }},
      {"^", [](const Value& v) { return v.perform_caret(arg); }},
      {"|", [](const Value& v) { return v.perform_or(arg); }},
      {"&", [](const Value& v) { return v.perform_and(arg); }},
      {"#", [](const Value& v) { return v.perform_xor(arg); }},
      {"OR", [](const Value& v) { return v.perform_logical_or(arg); }},
      {"AND", [](const Value& v) { return v.perform_logical_and(arg); }},
      {"XOR", [](const Value& v) { return v.perform_logical_xor(arg); }},
      {"<<", [](const Value& v) { return v.perform_shl(arg); }},
      {">>", [](const Value& v) { return v.perform_shr(arg); }},
      {"[]", [](const Value& v) { return v.perform_index(arg); }},
      {"[:]", [](const Value& v) { return v.perform_slice(&arg, nullptr); }},
      {"[:] open", [](const Value& v) { return v.perform_slice(nullptr, nullptr); }},
      {"=", [](const Value& v) { return v.perform_eq(arg); }},
      {"= ALL", [all](const Value& v) { return v.perform_group_eq(arg, all); }},
      {"!=", [](const Value& v) { return v.perform_not_eq(arg); }},
      {"!= ALL", [all](const Value& v) { return v.perform_group_not_eq(arg, all); }},
      {"<=>", [](const Value& v) { return v.perform_null_safe_eq(arg); }},
      {"<=> ALL", [all](const Value& v) { return v.perform_group_null_safe_eq(arg, all); }},
      {">", [](const Value& v) { return v.perform_gt(arg); }},
      {"> ALL", [all](const Value& v) { return v.perform_group_gt(arg, all); }},
      {">=", [](const Value& v) { return v.perform_gte(arg); }},
      {">= ALL", [all](const Value& v) { return v.perform_group_gte(arg, all); }},
      {"<", [](const Value& v) { return v.perform_lt(arg); }},
      {"< ALL", [all](const Value& v) { return v.perform_group_lt(arg, all); }},
      {"<=", [](const Value& v) { return v.perform_lte(arg); }},
      {"<= ALL", [all](const Value& v) { return v.perform_group_lte(arg, all); }},
      {"~", [](const Value& v) { return v.perform_bitwise_not(); }},
      {"unary +", [](const Value& v) { return v.perform_unary_plus(); }},
      {"unary -", [](const Value& v) { return v.perform_unary_minus(); }},
      {"NOT", [](const Value& v) { return v.perform_not(); }},
      {"@>", [](const Value& v) { return v.perform_contains(arg); }},
      {"LIKE", [](const Value& v) { return v.perform_like(arg); }},
      {"GLOB", [](const Value& v) { return v.perform_glob(arg); }},
      {"REGEXP", [](const Value& v) { return v.perform_regexp(arg); }},
      {"CAST", [](const Value& v) { return v.perform_cast(int_type); }},
  };
}

// A Null equals only another Null, never the text "Null", and compare gives None even against
// Null.
TEST(NullValue, AllAlikeButUnorderedAndOnlyLogicalOperators) {
  const NullValue null;
  EXPECT_EQ(null.literal(), "Null");
  EXPECT_TRUE(null.equals(NullValue()));
  EXPECT_FALSE(null.equals(IntValue(0)));
  EXPECT_FALSE(TextValue("Null").equals(null));
  EXPECT_EQ(null.compare(NullValue()), Ordering::None);
  EXPECT_EQ(null.compare(IntValue(0)), Ordering::None);
  EXPECT_TRUE(null.data_type()->is(ast::DataTypeKind::Null));
  EXPECT_TRUE(null.clone_box()->is(ValueKind::Null));
  // The evaluator answers Null for the other operators before asking the value; NOT and
  // its `~` spelling negate an unknown into an unknown, and `<=>` knows a Null is not 1.
  for (const auto& [name, call] : every_operator()) {
    // The expected result is chosen by the operator's name: for instance, "+" falls through to the
    // generic unsupported error, "NOT" yields a Null result, and "<=>" answers false against Int
    // 1.
    const std::string expected = name == "NOT" || name == "~" ? "other Null"
                                 : name == "<=>"               ? "Bool false"
                                                               : "error: Unsupported operator for this type";
    EXPECT_EQ(show(call(null)), expected) << name;
  }
}

// false decides AND, true decides OR, and XOR with a Null on either side stays Null. The operand
// order does not matter in any listed case.
TEST(NullValue, LogicFollowsTheThreeValuedTables) {
  const NullValue null;
  const BooleanValue yes(true);
  const BooleanValue no(false);
  struct Case {
    const char* name;
    const Value& left;
    Binary op;
    const Value& right;
    const char* expected;
  };
  // The cases hold references to null, yes and no, which live for the whole test.
  const Case cases[] = {
      {"Null AND false", null, &Value::perform_logical_and, no, "Bool false"},
      {"false AND Null", no, &Value::perform_logical_and, null, "Bool false"},
      {"Null AND true", null, &Value::perform_logical_and, yes, "other Null"},
      {"true AND Null", yes, &Value::perform_logical_and, null, "other Null"},
      {"Null AND Null", null, &Value::perform_logical_and, null, "other Null"},
      {"Null OR true", null, &Value::perform_logical_or, yes, "Bool true"},
      {"true OR Null", yes, &Value::perform_logical_or, null, "Bool true"},
      {"Null OR false", null, &Value::perform_logical_or, no, "other Null"},
      {"false OR Null", no, &Value::perform_logical_or, null, "other Null"},
      {"Null XOR true", null, &Value::perform_logical_xor, yes, "other Null"},
      {"false XOR Null", no, &Value::perform_logical_xor, null, "other Null"},
  };
  for (const auto& c : cases) EXPECT_EQ(show((c.left.*c.op)(c.right)), c.expected) << c.name;
}

// With [1, Null], a found match decides ANY and a failing element decides ALL. 1 = ANY is true,
// and 2 = ALL is false because of the 1. 2 = ANY and 1 = ALL rest on the Null element, so they are
// Null.
TEST(ArrayValue, GroupComparisonOverANullElementIsUnknownUnlessDecided) {
  ValueList elements;
  elements.push_back(std::make_unique<IntValue>(1));
  elements.push_back(std::make_unique<NullValue>());
  const ArrayValue array(std::move(elements), ast::make_int_type());
  const auto any = GroupComparisonOperator::Any;
  const auto all = GroupComparisonOperator::All;
  EXPECT_EQ(show(IntValue(1).perform_group_eq(array, any)), "Bool true");
  EXPECT_EQ(show(IntValue(2).perform_group_eq(array, any)), "other Null");
  EXPECT_EQ(show(IntValue(2).perform_group_eq(array, all)), "Bool false");
  EXPECT_EQ(show(IntValue(1).perform_group_eq(array, all)), "other Null");
}

// Null-safe equality treats Null as an ordinary value: Null <=> Null is true and 1 <=> Null is
// false. Text compares case-sensitively, so "a" and "A" differ.
TEST(ScalarValues, NullSafeEqualityIsEqualityWithNullAsAValue) {
  const auto any = GroupComparisonOperator::Any;
  const NullValue null;
  struct Case {
    ValuePtr left, right;
    std::string expected;
  };
  std::vector<Case> cases;
  cases.push_back({std::make_unique<IntValue>(1), std::make_unique<IntValue>(1), "Bool true"});
  cases.push_back({std::make_unique<IntValue>(1), std::make_unique<IntValue>(2), "Bool false"});
  cases.push_back({std::make_unique<FloatValue>(0.5), std::make_unique<FloatValue>(0.5), "Bool true"});
  cases.push_back({std::make_unique<TextValue>("a"), std::make_unique<TextValue>("A"), "Bool false"});
  cases.push_back({std::make_unique<BooleanValue>(true), std::make_unique<BooleanValue>(true), "Bool true"});
  cases.push_back({std::make_unique<IntValue>(1), std::make_unique<NullValue>(), "Bool false"});
  cases.push_back({std::make_unique<NullValue>(), std::make_unique<TextValue>("Null"), "Bool false"});
  cases.push_back({std::make_unique<NullValue>(), std::make_unique<NullValue>(), "Bool true"});
  // Kinds that `=` refuses stay refused.
  cases.push_back({std::make_unique<TextValue>("1"), std::make_unique<IntValue>(1),
                   "error: Unexpected type to perform `=` with"});
  for (const auto& c : cases) {
    EXPECT_EQ(show(c.left->perform_null_safe_eq(*c.right)), c.expected) << c.left->literal() << " " << c.right->literal();
  }
  // No group form: `<=> ANY` is refused before it runs.
  EXPECT_EQ(show(IntValue(1).perform_group_null_safe_eq(null, any)), "error: Unsupported operator for this type");
}

// Each copy is a new object that equals its original.
TEST(ScalarValues, CloneValuesIsDeepAndKeepsKinds) {
  ValueList originals;
  originals.push_back(std::make_unique<IntValue>(7));
  originals.push_back(std::make_unique<TextValue>("x"));
  originals.push_back(std::make_unique<NullValue>());
  const ValueList copies = clone_values(originals);
  ASSERT_EQ(copies.size(), 3u);
  for (std::size_t i = 0; i < copies.size(); ++i) {
    EXPECT_NE(copies[i].get(), originals[i].get());
    EXPECT_TRUE(copies[i]->equals(*originals[i]));
  }
  // The cast relies on element 1 being the TextValue pushed above. Changing the original
  // afterwards leaves the copy at "x", showing the text was copied.
  static_cast<TextValue&>(*originals[1]).value = "changed";
  EXPECT_EQ(copies[1]->literal(), "x");
}

// Group comparisons: the receiver against every element of an array of its own type.
ValuePtr array_of(ast::TypePtr element_type, ValueList values) {
  // The array takes ownership of both the element list and the element type.
  return std::make_unique<ArrayValue>(std::move(values), std::move(element_type));
}

ValueList ints(std::initializer_list<std::int64_t> values) {
  ValueList list;
  for (const auto v : values) list.push_back(std::make_unique<IntValue>(v));
  return list;
}

// Against [1, 2, 3]: 3 > ALL fails at 3, 3 > ANY holds through 1 and 2, and 2 <= ALL fails at 1. 0
// < ALL holds for every element, while 0 >= ANY holds for none.
TEST(ScalarValues, GroupComparisons) {
  const auto all = GroupComparisonOperator::All, any = GroupComparisonOperator::Any;
  const auto one_to_three = array_of(ast::make_int_type(), ints({1, 2, 3}));
  struct Case {
    const char* name;
    Group op;
    std::int64_t left;
    GroupComparisonOperator group;
    bool expected;
  };
  const std::vector<Case> cases = {
      {"5 > ALL", &Value::perform_group_gt, 5, all, true},   {"3 > ALL", &Value::perform_group_gt, 3, all, false},
      {"3 > ANY", &Value::perform_group_gt, 3, any, true},   {"1 > ANY", &Value::perform_group_gt, 1, any, false},
      {"1 <= ALL", &Value::perform_group_lte, 1, all, true}, {"2 <= ALL", &Value::perform_group_lte, 2, all, false},
      {"2 = ANY", &Value::perform_group_eq, 2, any, true},   {"2 = ALL", &Value::perform_group_eq, 2, all, false},
      {"4 != ALL", &Value::perform_group_not_eq, 4, all, true},
      {"0 >= ANY", &Value::perform_group_gte, 0, any, false},
      {"0 < ALL", &Value::perform_group_lt, 0, all, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(show((IntValue(c.left).*c.op)(*one_to_three, c.group)), c.expected ? "Bool true" : "Bool false")
        << c.name;
  }

  // Empty arrays, typed or untyped (ARRAY[]): ALL holds, ANY does not, for every operator and kind.
  const std::vector<Group> groups = {&Value::perform_group_eq, &Value::perform_group_not_eq, &Value::perform_group_gt,
                                     &Value::perform_group_gte, &Value::perform_group_lt, &Value::perform_group_lte};
  // Each receiver is paired with its own type, so the empty arrays below can be typed to match or
  // left as Any.
  std::vector<std::pair<ValuePtr, ast::TypePtr>> receivers;
  receivers.emplace_back(std::make_unique<IntValue>(1), ast::make_int_type());
  receivers.emplace_back(std::make_unique<FloatValue>(1.0), ast::make_float_type());
  receivers.emplace_back(std::make_unique<TextValue>("a"), ast::make_text_type());
  receivers.emplace_back(std::make_unique<BooleanValue>(true), ast::make_boolean_type());
  for (const auto& [receiver, type] : receivers) {
    // The type list owns its types, so each array gets its own clone.
    for (const auto& element_type : ast::make_type_list(type->clone_box(), ast::make_any_type())) {
      const auto empty = array_of(element_type->clone_box(), {});
      for (const auto op : groups) {
        // Over an empty array ALL holds and ANY fails for every operator, whether the array is
        // typed or Any.
        EXPECT_EQ(show((*receiver.*op)(*empty, all)), "Bool true") << receiver->literal();
        EXPECT_EQ(show((*receiver.*op)(*empty, any)), "Bool false") << receiver->literal();
      }
    }
  }

  ValueList floats;
  floats.push_back(std::make_unique<FloatValue>(1.0));
  const auto float_array = array_of(ast::make_float_type(), std::move(floats));
  // There is no Int-to-Float promotion: an Int against a Float array gets an operator-specific
  // error, while Float 1.0 > ANY [1.0] is simply false.
  EXPECT_EQ(show(IntValue(1).perform_group_eq(*float_array, any)), "error: Unexpected type to perform `=` with");
  EXPECT_EQ(show(IntValue(1).perform_group_lte(*float_array, all)), "error: Unexpected type to perform `<=` with");
  EXPECT_EQ(show(FloatValue(1.0).perform_group_gt(*float_array, any)), "Bool false");
  // A non-array group argument is refused with the operator's message.
  EXPECT_EQ(show(TextValue("a").perform_group_gt(IntValue(1), any)), "error: Unexpected type to perform `>` with");
  EXPECT_EQ(show(BooleanValue(true).perform_group_not_eq(*one_to_three, all)),
            "error: Unexpected type to perform `!=` with");

  // An untyped array may still hold a value of another kind; that is an error, not a crash.
  ValueList mixed;
  mixed.push_back(std::make_unique<TextValue>("x"));
  const auto untyped = array_of(ast::make_any_type(), std::move(mixed));
  EXPECT_EQ(show(IntValue(1).perform_group_lt(*untyped, any)), "error: Unexpected type to perform `<` with");
}

}  // namespace
}  // namespace lorvo::core
