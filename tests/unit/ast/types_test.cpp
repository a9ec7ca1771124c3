/*
 * Tests the data type classes: which operators each kind accepts and what they yield, the text
 * each type prints, how `equals` matches an expected type against an actual one, and how copies
 * behave. `answers` asks a type every `can_perform_*` question and the matching result-type
 * question. It keeps only the answers that differ from the refusal (an empty list or a Null
 * result), so each table row can state a kind's whole rule set as one map. `comparisons` and
 * `merge` build the expected maps. The remaining tests use case tables with a message that names
 * the failing row.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "lorvo/ast/expr.h"
#include "lorvo/ast/types.h"

namespace lorvo::ast {
namespace {

// Joins the display text of each type with ", ". For [Int, Text] this gives "Int, Text", and an
// empty list gives an empty string.
std::string texts(const TypeList& list) {
  std::string out;
  for (const auto& t : list) {
    if (!out.empty()) out += ", ";
    out += display_data_type(*t);
  }
  return out;
}

// Every answer of a type that differs from the interface's refusal, keyed by
// operation. Comparing whole maps catches an operator a kind accepts by mistake as
// well as one it forgets.
std::map<std::string, std::string> answers(const DataType& t) {
  // Keys are operator spellings; values hold the accepted operand types and, for binary operators,
  // the result type.
  std::map<std::string, std::string> out;
  // Every result-type question gets this Int as its right operand. The expected tables therefore
  // show results for an Int right operand: Date's "-" reads "Int, Date -> Date" because the probe
  // is Int.
  IntType probe;
  // A binary operator is recorded when it accepts any operand type or answers a non-Null result. A
  // kind that lists no operands but still answers a result type therefore shows up as " -> X" and
  // makes the map comparison fail.
  auto binary = [&](const char* name, TypeList list, TypePtr result) {
    if (!list.empty() || !result->is(DataTypeKind::Null)) out[name] = texts(list) + " -> " + result->literal();
  };
  binary("+", t.can_perform_add_op_with(), t.add_op_result_type(probe));
  binary("-", t.can_perform_sub_op_with(), t.sub_op_result_type(probe));
  binary("*", t.can_perform_mul_op_with(), t.mul_op_result_type(probe));
  binary("/", t.can_perform_div_op_with(), t.div_op_result_type(probe));
  binary("%", t.can_perform_rem_op_with(), t.rem_op_result_type(probe));
  binary("^", t.can_perform_caret_op_with(), t.caret_op_result_type(probe));
  binary("|", t.can_perform_or_op_with(), t.or_op_result_type(probe));
  binary("&", t.can_perform_and_op_with(), t.and_op_result_type(probe));
  binary("#", t.can_perform_xor_op_with(), t.xor_op_result_type(probe));
  binary("<<", t.can_perform_shl_op_with(), t.shl_op_result_type(probe));
  binary(">>", t.can_perform_shr_op_with(), t.shr_op_result_type(probe));
  binary("OR", t.can_perform_logical_or_op_with(), t.logical_or_op_result_type(probe));
  binary("AND", t.can_perform_logical_and_op_with(), t.logical_and_op_result_type(probe));
  binary("XOR", t.can_perform_logical_xor_op_with(), t.logical_xor_op_result_type(probe));
  binary("[]", t.can_perform_index_op_with(), t.index_op_result_type(probe));
  // These operators have no result-type question, so only a non-empty list of accepted types is
  // recorded.
  auto list = [&](const char* name, TypeList l) {
    if (!l.empty()) out[name] = texts(l);
  };
  list("slice with", t.can_perform_slice_op_with());
  list("=", t.can_perform_eq_op_with());
  list("= ALL", t.can_perform_group_eq_op_with());
  list("!=", t.can_perform_not_eq_op_with());
  list("!= ALL", t.can_perform_group_not_eq_op_with());
  list("<=>", t.can_perform_null_safe_eq_op_with());
  list("<=> ALL", t.can_perform_group_null_safe_eq_op_with());
  list(">", t.can_perform_gt_op_with());
  list("> ALL", t.can_perform_group_gt_op_with());
  list(">=", t.can_perform_gte_op_with());
  list(">= ALL", t.can_perform_group_gte_op_with());
  list("<", t.can_perform_lt_op_with());
  list("< ALL", t.can_perform_group_lt_op_with());
  list("<=", t.can_perform_lte_op_with());
  list("<= ALL", t.can_perform_group_lte_op_with());
  list("@>", t.can_perform_contains_op_with());
  list("CAST", t.can_perform_explicit_cast_op_to());
  list("LIKE", t.can_perform_like_op_with());
  list("GLOB", t.can_perform_glob_op_with());
  list("REGEXP", t.can_perform_regexp_op_with());
  // The "yes"/"no" prefix records a refusal that still answers a non-Null type. For example, a
  // refused operator answering Int would read "no -> Int" rather than being left out.
  auto unary = [&](const char* name, bool allowed, TypePtr result) {
    if (allowed || !result->is(DataTypeKind::Null)) out[name] = (allowed ? "yes -> " : "no -> ") + result->literal();
  };
  unary("~x", t.can_perform_bitwise_not_op(), t.bitwise_not_op_result_type());
  unary("+x", t.can_perform_unary_plus_op(), t.unary_plus_op_result_type());
  unary("-x", t.can_perform_unary_minus_op(), t.unary_minus_op_result_type());
  unary("!x", t.can_perform_not_op(), t.not_op_result_type());
  // Slicing has only a yes/no answer, so it appears just when allowed.
  if (t.can_perform_slice_op()) out["slice"] = "yes";
  return out;
}

using Answers = std::map<std::string, std::string>;

// Builds the six ordinary comparison entries, each taking the kind's own type. With `with_groups`,
// each also gets an "op ALL" entry taking an Array of that type. `comparisons("Int", true)`
// therefore gives 13 entries: six plain, six group and "<=>" taking "Int, Null".
Answers comparisons(const std::string& own, bool with_groups) {
  Answers a;
  for (const char* op : {"=", "!=", ">", ">=", "<", "<="}) {
    a[op] = own;
    if (with_groups) a[std::string(op) + " ALL"] = "Array(" + own + ")";
  }
  // What `=` takes, and the null literal; no group form.
  a["<=>"] = own + ", Null";
  return a;
}

// `std::map::insert` never overwrites, so on a repeated key the entry from `a` (the comparisons)
// is kept and the one from `b` is ignored.
Answers merge(Answers a, const Answers& b) {
  a.insert(b.begin(), b.end());
  return a;
}

// Short factories keep the nested type expressions in the tables readable.
TypePtr int_t() { return make_int_type(); }
TypePtr text_t() { return make_text_type(); }

TEST(DataTypeOperators, EveryKindAnswersExactlyItsOwnRules) {
  struct Case {
    TypePtr type;
    Answers expected;
  };
  // Interval alone takes comparisons without group forms. Null answers only "<=>" against Any. The
  // wrapper kinds (Any, Undef, Dynamic, Optional, Varargs, Variant, DiffChanges) answer nothing.
  // Array, Range and Row list their rules in full, without calling `comparisons`.
  Case cases[] = {
      {make_int_type(),
       merge(comparisons("Int", true),
             {{"+", "Int -> Int"}, {"-", "Int -> Int"}, {"*", "Int -> Int"}, {"/", "Int -> Int"},
              {"%", "Int -> Int"}, {"^", "Int -> Int"}, {"|", "Int -> Int"}, {"&", "Int -> Int"},
              {"#", "Int -> Int"}, {"<<", "Int -> Int"}, {">>", "Int -> Int"},
              {"+x", "yes -> Int"}, {"-x", "yes -> Int"}, {"CAST", "Float, Boolean, Text"}})},
      {make_float_type(),
       merge(comparisons("Float", true),
             {{"+", "Float -> Float"}, {"-", "Float -> Float"}, {"*", "Float -> Float"}, {"/", "Float -> Float"},
              {"-x", "yes -> Float"}, {"CAST", "Int, Text"}})},
      {make_text_type(),
       merge(comparisons("Text", true),
             {{"LIKE", "Text"}, {"GLOB", "Text"}, {"REGEXP", "Text"}, {"CAST", "Int, Float"}})},
      {make_boolean_type(),
       merge(comparisons("Boolean", true),
             {{"OR", "Boolean -> Boolean"}, {"AND", "Boolean -> Boolean"}, {"XOR", "Boolean -> Boolean"},
              {"!x", "yes -> Boolean"}, {"~x", "yes -> Boolean"}, {"CAST", "Int"}})},
      {make_date_type(),
       merge(comparisons("Date", true), {{"+", "Int -> Date"}, {"-", "Int, Date -> Date"}, {"CAST", "DateTime"}})},
      {make_time_type(), comparisons("Time", true)},
      {make_date_time_type(), merge(comparisons("DateTime", true), {{"-", "DateTime -> Interval"}, {"CAST", "Date"}})},
      {make_interval_type(),
       merge(comparisons("Interval", false),
             {{"+", "Interval -> Interval"}, {"-", "Interval -> Interval"}, {"*", "Int -> Interval"},
              {"/", "Int -> Interval"}})},
      {make_null_type(), {{"<=>", "Any"}}},
      {make_any_type(), {}},
      {make_undef_type(), {}},
      {make_dynamic_type(nullptr), {}},
      {make_optional_type(int_t()), {}},
      {make_varargs_type(int_t()), {}},
      {make_variant_type(make_type_list(int_t(), text_t())), {}},
      {make_diff_changes_type(), {}},
      {make_array_type(text_t()),
       {{"OR", "Array(Text) -> Boolean"}, {"[]", "Int -> Text"}, {"slice", "yes"}, {"slice with", "Int"},
        {"@>", "Array(Text), Text"}}},
      {make_range_type(int_t()), {{"AND", "Range(Int) -> Boolean"}, {"@>", "Range(Int), Int"}}},
      {make_row_type(make_type_list(int_t(), text_t())), {{"=", "Row(Int, Text)"}, {"!=", "Row(Int, Text)"}, {"<=>", "Row(Int, Text), Null"}}},
  };
  // The whole map is compared, so an extra operator fails as surely as a missing one, and the
  // message names the kind.
  for (const auto& c : cases) {
    EXPECT_EQ(answers(*c.type), c.expected) << c.type->literal();
  }
  // The result of `-` follows the right operand: days between Dates, a Date moved by days.
  EXPECT_EQ(make_date_type()->sub_op_result_type(DateType())->literal(), "Int");
  // The table only ever probes with an Int right operand, so these two calls cover the Date right
  // operand, whose `-` result differs.
  EXPECT_EQ(make_date_type()->sub_op_result_type(IntType())->literal(), "Date");
}

// Text forms nest. An Optional without a base prints "None", an empty Variant prints "[]", and
// Varargs of an Optional Array reads "...Array(Text)?", the prefix and suffix wrapping the inner
// text.
TEST(DataTypeText, TextFormsNest) {
  struct Case {
    TypePtr type;
    const char* text;
  };
  Case cases[] = {
      {make_int_type(), "Int"},
      {make_float_type(), "Float"},
      {make_text_type(), "Text"},
      {make_boolean_type(), "Boolean"},
      {make_date_type(), "Date"},
      {make_time_type(), "Time"},
      {make_date_time_type(), "DateTime"},
      {make_interval_type(), "Interval"},
      {make_null_type(), "Null"},
      {make_any_type(), "Any"},
      {make_undef_type(), "Undef"},
      {make_dynamic_type(nullptr), "Dynamic"},
      {make_diff_changes_type(), "DiffChangesType"},
      {make_array_type(int_t()), "Array(Int)"},
      {make_range_type(make_date_type()), "Range(Date)"},
      {make_row_type(make_type_list(int_t(), text_t())), "Row(Int, Text)"},
      {make_row_type({}), "Row()"},
      {make_variant_type(make_type_list(int_t(), text_t())), "[Int | Text]"},
      {make_variant_type({}), "[]"},
      {make_optional_type(int_t()), "Int?"},
      {make_optional_type(), "None"},
      {make_varargs_type(int_t()), "...Int"},
      {make_array_type(make_variant_type(make_type_list(int_t(), make_float_type()))), "Array([Int | Float])"},
      {make_varargs_type(make_optional_type(make_array_type(text_t()))), "...Array(Text)?"},
  };
  // Each form is checked through the free display function and through a clone's `literal`, so
  // cloning must keep the whole nested structure.
  for (const auto& c : cases) {
    EXPECT_EQ(display_data_type(*c.type), c.text);
    EXPECT_EQ(c.type->clone_box()->literal(), c.text);
  }
}

// `equals` is called on the expected type with the actual one as argument, and it isn't symmetric.
// Undef doesn't accept Any, yet Any accepts Undef; and Int accepts a variant holding Int only by
// kind, not a nested variant.
TEST(DataTypeEquals, CompatibilityTable) {
  // These lambdas take any number of types and move them into the list, so a row can be written as
  // `variant(int_t(), text_t())`.
  auto variant = [](auto... ts) { return make_variant_type(make_type_list(std::move(ts)...)); };
  auto row = [](auto... ts) { return make_row_type(make_type_list(std::move(ts)...)); };
  struct Case {
    TypePtr expected;
    TypePtr actual;
    bool equal;
  };
  Case cases[] = {
      // Scalars: own kind, Any, a variant holding the own kind (by kind only).
      {make_int_type(), make_int_type(), true},
      {make_int_type(), make_float_type(), false},
      {make_float_type(), make_int_type(), false},
      {make_int_type(), make_any_type(), true},
      {make_any_type(), make_int_type(), true},
      {make_int_type(), variant(int_t(), text_t()), true},
      {variant(int_t(), text_t()), make_int_type(), true},
      {make_int_type(), variant(make_any_type(), text_t()), false},
      {make_int_type(), variant(variant(int_t())), false},
      {make_int_type(), make_undef_type(), false},
      {make_null_type(), make_null_type(), true},
      {make_text_type(), make_null_type(), false},
      {make_date_type(), make_date_time_type(), false},
      // Undef and Dynamic.
      {make_undef_type(), make_any_type(), false},
      {make_undef_type(), make_undef_type(), true},
      {make_any_type(), make_undef_type(), true},
      {make_dynamic_type(nullptr), make_dynamic_type(nullptr), false},
      {make_dynamic_type(nullptr), make_any_type(), false},
      // Arrays and ranges compare element types, receiver first.
      {make_array_type(int_t()), make_array_type(int_t()), true},
      {make_array_type(int_t()), make_array_type(make_any_type()), true},
      {make_array_type(make_any_type()), make_array_type(int_t()), true},
      {make_array_type(int_t()), make_array_type(make_float_type()), false},
      {make_array_type(int_t()), make_int_type(), false},
      {make_array_type(int_t()), make_any_type(), true},
      {make_array_type(int_t()), variant(text_t(), make_array_type(int_t())), true},
      {make_array_type(int_t()), variant(make_array_type(text_t())), false},
      {make_range_type(int_t()), make_range_type(int_t()), true},
      {make_range_type(int_t()), make_range_type(make_date_type()), false},
      {make_range_type(int_t()), make_array_type(int_t()), false},
      {make_range_type(int_t()), variant(make_range_type(make_any_type())), true},
      // Rows: same length, pairwise.
      {row(int_t(), text_t()), row(int_t(), text_t()), true},
      {row(int_t(), text_t()), row(int_t(), make_any_type()), true},
      {row(int_t(), text_t()), row(int_t()), false},
      {row(int_t(), text_t()), row(text_t(), int_t()), false},
      {row(), row(), true},
      {row(int_t()), make_any_type(), true},
      {row(int_t()), variant(int_t(), row(int_t())), true},
      // Optional, Varargs, Variant.
      {make_optional_type(), make_undef_type(), true},
      {make_optional_type(), make_text_type(), true},
      {make_optional_type(int_t()), make_int_type(), true},
      {make_optional_type(int_t()), make_any_type(), true},
      {make_optional_type(int_t()), make_text_type(), false},
      {make_varargs_type(int_t()), make_int_type(), true},
      {make_varargs_type(int_t()), make_any_type(), true},
      {make_varargs_type(int_t()), make_text_type(), false},
      {variant(int_t(), text_t()), make_text_type(), true},
      {variant(int_t(), text_t()), make_any_type(), true},
      {variant(int_t(), text_t()), make_float_type(), false},
      {variant(), make_int_type(), false},
      {variant(), make_any_type(), true},
      // DiffChanges asks each variant member's own equals.
      {make_diff_changes_type(), make_diff_changes_type(), true},
      {make_diff_changes_type(), make_any_type(), true},
      {make_diff_changes_type(), make_text_type(), false},
      {make_diff_changes_type(), variant(text_t(), make_diff_changes_type()), true},
      {make_diff_changes_type(), variant(make_any_type()), true},
      {make_diff_changes_type(), variant(text_t()), false},
      {make_text_type(), make_diff_changes_type(), false},
  };
  // The message reads "expected <- actual", the direction in which `equals` was asked.
  for (const auto& c : cases) {
    EXPECT_EQ(c.expected->equals(*c.actual), c.equal) << c.expected->literal() << " <- " << c.actual->literal();
  }
}

TEST(DataTypeClone, CopiesAreDeepAndKeepTheResolver) {
  // The unary plus turns the captureless lambda into a plain function pointer, so the copy's
  // resolver can be compared with `==`.
  auto resolver = +[](const TypeList&) -> TypePtr { return make_text_type(); };
  DynamicType dynamic(resolver);
  auto dynamic_copy = dynamic.clone_box();
  EXPECT_EQ(dynamic_copy->as<DynamicType>().resolver, resolver);

  // An array of arrays: both nesting levels of the copy must be new objects.
  ArrayType array(make_array_type(int_t()));
  auto copy = array.clone_box();
  EXPECT_NE(copy->as<ArrayType>().base_type.get(), array.base_type.get());
  EXPECT_NE(copy->as<ArrayType>().base_type->as<ArrayType>().base_type.get(),
            array.base_type->as<ArrayType>().base_type.get());

  // Copying a RowType by its copy constructor, not `clone_box`, must also deep-copy the tuple.
  RowType row(make_type_list(int_t(), text_t()));
  RowType row_copy = row;
  ASSERT_EQ(row_copy.tuple.size(), 2u);
  EXPECT_NE(row_copy.tuple[0].get(), row.tuple[0].get());
  EXPECT_EQ(row_copy.literal(), "Row(Int, Text)");

  // A base-less Optional clones to one whose base is still null.
  auto optional = OptionalType().clone_box();
  EXPECT_EQ(optional->as<OptionalType>().base_type, nullptr);

  // Copying a TypeList gives new element objects (different addresses below), so copying a TypePtr
  // clones the type it points to.
  TypeList list = make_type_list(int_t(), make_variant_type(make_type_list(text_t())));
  TypeList list_copy = list;
  ASSERT_EQ(list_copy.size(), 2u);
  EXPECT_EQ(texts(list_copy), "Int, [Text]");
  EXPECT_NE(list_copy[1].get(), list[1].get());

  // Assigning over a type, and onto itself, leaves a copy that outlives its source.
  TypePtr assigned = int_t();
  // The copy replaces the Int. Assigning the variable to itself through a reference must then
  // leave it intact.
  assigned = list[1];
  const TypePtr& same = assigned;
  assigned = same;
  // Clearing the list destroys the source variant; `assigned` still prints "[Text]" because it
  // holds its own copy.
  list.clear();
  EXPECT_EQ(assigned->literal(), "[Text]");
}

// Any equals an Array in the compatibility table, yet `as_if<ArrayType>` on Any answers null: the
// cast checks the exact kind, not compatibility.
TEST(DataTypeKinds, AsIfIsAnExactKindTest) {
  auto t = make_array_type(int_t());
  EXPECT_NE(t->as_if<ArrayType>(), nullptr);
  EXPECT_EQ(t->as_if<RangeType>(), nullptr);
  EXPECT_EQ(make_any_type()->as_if<ArrayType>(), nullptr);
}

}  // namespace
}  // namespace lorvo::ast
