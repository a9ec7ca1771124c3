// Arrays, ranges, rows and diff changes: text forms, equality, and their operators.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "lorvo/ast/types.h"
#include "lorvo/core/calendar.h"
#include "lorvo/core/values.h"

namespace lorvo::core {
namespace {

// Turns a result into one comparable string: the error text on failure, or "(no error: <literal>)"
// on success. An unexpected success then shows its value in the failure message, and a test can
// also check a successful literal this way.
std::string error_of(const ValueResult& r) { return r ? "(no error: " + (*r)->literal() + ")" : r.error(); }

// Adds a non-fatal failure, with the error text, when the result is an error. It returns true only
// for a successful Boolean true, so an error or any other kind reads as false. An error passed to
// EXPECT_FALSE still fails the test through the inner EXPECT_TRUE.
bool boolean(const ValueResult& r) {
  EXPECT_TRUE(r.has_value()) << (r ? "" : r.error());
  return r && (*r)->is(ValueKind::Boolean) && (*r)->as<BooleanValue>().value;
}

ValuePtr i(std::int64_t v) { return std::make_unique<IntValue>(v); }
ValuePtr t(std::string v) { return std::make_unique<TextValue>(std::move(v)); }
ValuePtr null() { return std::make_unique<NullValue>(); }
// The text is dereferenced straight from calendar::parse_date, so callers pass only dates it
// accepts.
ValuePtr date(const char* text) { return std::make_unique<DateValue>(*calendar::parse_date(text)); }

// Builds an owning list of fresh IntValues in the given order; an empty vector gives an empty
// list.
ValueList ints(std::vector<std::int64_t> values) {
  ValueList out;
  for (auto v : values) out.push_back(i(v));
  return out;
}
// The element type is Int for every array built here, including empty ones, which matters for the
// typed-equality checks below.
ArrayValue int_array(std::vector<std::int64_t> values) { return ArrayValue(ints(std::move(values)), ast::make_int_type()); }

// The two flags are (true, false), which TextForms shows prints as "[1..5)". The first flag
// includes the start and the second includes the end, as ContainsValues confirms with (false,
// true).
RangeValue int4range(ValuePtr start, ValuePtr end) {
  return RangeValue(std::move(start), std::move(end), ast::make_int_type(), true, false);
}
RangeValue int4range(std::int64_t start, std::int64_t end) { return int4range(i(start), i(end)); }

// Elements print unquoted, joined by ", " inside brackets. Nested arrays print recursively, so an
// inner empty array shows as "[]" inside the outer one.
TEST(ArrayValues, TextForms) {
  ValueList texts;
  texts.push_back(t("a"));
  texts.push_back(t("b"));
  EXPECT_EQ(ArrayValue(std::move(texts), ast::make_text_type()).literal(), "[a, b]");
  EXPECT_EQ(int_array({}).literal(), "[]");
  ValueList nested;
  nested.push_back(int_array({1, 2}).clone_box());
  nested.push_back(int_array({}).clone_box());
  EXPECT_EQ(ArrayValue(std::move(nested), ast::make_array_type(ast::make_int_type())).literal(), "[[1, 2], []]");
}

// Equality needs the same length, order and element type, so two empty arrays of Int and Text
// differ. compare answers None, meaning arrays have no order.
TEST(ArrayValues, EqualityAndCopies) {
  EXPECT_TRUE(int_array({1, 2}).equals(int_array({1, 2})));
  EXPECT_FALSE(int_array({1, 2}).equals(int_array({2, 1})));
  EXPECT_FALSE(int_array({1, 2}).equals(int_array({1, 2, 3})));
  EXPECT_TRUE(int_array({}).equals(int_array({})));
  EXPECT_FALSE(int_array({}).equals(ArrayValue({}, ast::make_text_type())));
  EXPECT_FALSE(int_array({1}).equals(IntValue(1)));
  EXPECT_EQ(int_array({1}).compare(int_array({1})), Ordering::None);

  const ArrayValue original = int_array({7, 8});
  ValuePtr copy = original.clone_box();
  EXPECT_TRUE(copy->equals(original));
  // A deep copy gives fresh element objects, so the first element pointers differ while the values
  // stay equal.
  EXPECT_NE(copy->as<ArrayValue>().values[0].get(), original.values[0].get());  // deep
  auto type = original.data_type();
  ASSERT_TRUE(type->is(ast::DataTypeKind::Array));
  EXPECT_TRUE(type->as<ast::ArrayType>().base_type->is(ast::DataTypeKind::Int));
}

// Indexing is 1-based: 1 gives the first element (7) and 3 gives the last (9). Anything outside
// 1..length, including both int64 extremes, gets the same message. An empty array has no valid
// index.
TEST(ArrayValues, Index) {
  const ArrayValue a = int_array({7, 8, 9});
  EXPECT_EQ((*a.perform_index(IntValue(1)))->literal(), "7");
  EXPECT_EQ((*a.perform_index(IntValue(3)))->literal(), "9");
  for (std::int64_t bad : std::vector<std::int64_t>{0, 4, -1, std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max()}) {
    EXPECT_EQ(error_of(a.perform_index(IntValue(bad))), "Array Index must be between 1 and length of Array") << bad;
  }
  EXPECT_EQ(error_of(int_array({}).perform_index(IntValue(1))), "Array Index must be between 1 and length of Array");
  // A non-Int index is refused with a different message from an out-of-range Int.
  EXPECT_EQ(error_of(a.perform_index(FloatValue(1.0))), "Unexpected Array Index type");
}

// Both slice bounds are 1-based and inclusive. A missing bound defaults to 1 for the start and to
// the length for the end. For example, 2..3 of [10, 20, 30, 40] gives the 2nd and 3rd elements
// [20, 30], and 4..4 gives [40].
TEST(ArrayValues, Slice) {
  const ArrayValue a = int_array({10, 20, 30, 40});
  const IntValue n0(0), n1(1), n2(2), n3(3), n4(4), n5(5);
  const TextValue text("x");
  // perform_slice takes pointers so that nullptr can mean an omitted bound.
  struct Case {
    const Value* start;
    const Value* end;
    const char* expected;
  };
  // An absent start with end 0 yields an empty slice, while an explicit start 0 is rejected. The
  // start is checked first, so 5..0 reports the start error. An explicit 3..2 fails the end check.
  const Case cases[] = {
      {&n2, &n3, "[20, 30]"},
      {&n2, nullptr, "[20, 30, 40]"},
      {nullptr, &n2, "[10, 20]"},
      {&n1, &n2, "[10, 20]"},
      {&n4, &n4, "[40]"},
      {nullptr, &n0, "[]"},
      {nullptr, nullptr, "[10, 20, 30, 40]"},
      {&text, &n2, "[10, 20]"},  // a bound that is not an Int counts as absent
      {&n3, &text, "[30, 40]"},
      {&n5, nullptr, "Slice start must be between 1 and length of Array"},
      {&n0, &n2, "Slice start must be between 1 and length of Array"},
      {&n5, &n0, "Slice start must be between 1 and length of Array"},
      {&n3, &n2, "Slice end must be between start and length of Array"},
      {nullptr, &n5, "Slice end must be between start and length of Array"},
  };
  // One expected string covers both outcomes: the slice literal on success or the error text on
  // failure.
  for (const auto& c : cases) {
    auto r = a.perform_slice(c.start, c.end);
    EXPECT_EQ(r ? (*r)->literal() : r.error(), c.expected);
  }
  const IntValue minus(-1);
  EXPECT_EQ(error_of(a.perform_slice(nullptr, &minus)), "Slice end must be between start and length of Array");
  // On an empty array no explicit start fits in 1..0, but the fully open slice still returns "[]".
  EXPECT_EQ(error_of(int_array({}).perform_slice(&n1, nullptr)), "Slice start must be between 1 and length of Array");
  EXPECT_EQ((*int_array({}).perform_slice(nullptr, nullptr))->literal(), "[]");
}

// For arrays, `||` means overlap: true when at least one element is shared. An empty side shares
// nothing, so it gives false, and a non-array argument is an error.
TEST(ArrayValues, Overlap) {
  EXPECT_TRUE(boolean(int_array({1, 2}).perform_logical_or(int_array({2, 3}))));
  EXPECT_FALSE(boolean(int_array({1, 2}).perform_logical_or(int_array({3, 4}))));
  EXPECT_FALSE(boolean(int_array({1, 2}).perform_logical_or(int_array({}))));
  EXPECT_FALSE(boolean(int_array({}).perform_logical_or(int_array({1}))));
  EXPECT_EQ(error_of(int_array({1}).perform_logical_or(IntValue(1))), "Unexpected Array overlap type");
}

// A scalar argument is tested for membership, and a value of another kind simply matches nothing
// rather than raising an error.
TEST(ArrayValues, Containment) {
  const ArrayValue a = int_array({1, 2});
  EXPECT_TRUE(boolean(a.perform_contains(IntValue(2))));
  EXPECT_FALSE(boolean(a.perform_contains(IntValue(3))));
  EXPECT_FALSE(boolean(int_array({}).perform_contains(IntValue(1))));
  EXPECT_FALSE(boolean(a.perform_contains(TextValue("1"))));  // another kind matches nothing

  // An array of the same element type: every one of its elements must be present.
  EXPECT_TRUE(boolean(int_array({1, 2, 3}).perform_contains(int_array({3, 1}))));
  // This is a subset test, not a multiset test: [2, 2] is inside [1, 2] because duplicates are not
  // counted. An empty argument is always contained.
  EXPECT_TRUE(boolean(a.perform_contains(int_array({2, 2}))));
  EXPECT_FALSE(boolean(a.perform_contains(int_array({2, 5}))));
  EXPECT_TRUE(boolean(a.perform_contains(int_array({}))));
  EXPECT_FALSE(boolean(int_array({}).perform_contains(int_array({1}))));

  // In an array of arrays, an inner array is one element.
  ValueList nested;
  nested.push_back(int_array({1, 2}).clone_box());
  const ArrayValue outer(std::move(nested), ast::make_array_type(ast::make_int_type()));
  // [1, 2] matches the stored inner array as a whole. [1] is not an element, so it is not found,
  // even though it is a subset of that element.
  EXPECT_TRUE(boolean(outer.perform_contains(int_array({1, 2}))));
  EXPECT_FALSE(boolean(outer.perform_contains(int_array({1}))));
}

// Beyond indexing, slicing, overlap and containment, arrays refuse operators, `=` included, with
// kUnsupportedOperator. Comparing whole arrays goes through equals instead.
TEST(ArrayValues, NoOtherOperators) {
  const ArrayValue a = int_array({1});
  EXPECT_EQ(error_of(a.perform_eq(int_array({1}))), kUnsupportedOperator);
  EXPECT_EQ(error_of(a.perform_add(int_array({1}))), kUnsupportedOperator);
  EXPECT_EQ(error_of(a.perform_cast(ast::TextType())), kUnsupportedOperator);
  EXPECT_EQ(error_of(a.perform_logical_and(int_array({1}))), kUnsupportedOperator);
}

// The opening bracket follows the start flag ("[" or "(") and the closing one follows the end flag
// ("]" or ")"), with ".." between. A Null bound prints as "Null", and dates print in their ISO
// form.
TEST(RangeValues, TextForms) {
  EXPECT_EQ(int4range(1, 5).literal(), "[1..5)");
  EXPECT_EQ(RangeValue(i(1), i(5), ast::make_int_type(), false, true).literal(), "(1..5]");
  EXPECT_EQ(int4range(i(1), null()).literal(), "[1..Null)");
  EXPECT_EQ(RangeValue(date("2024-01-01"), date("2024-02-01"), ast::make_date_type(), true, false).literal(),
            "[2024-01-01..2024-02-01)");
  auto type = int4range(1, 5).data_type();
  ASSERT_TRUE(type->is(ast::DataTypeKind::Range));
  EXPECT_TRUE(type->as<ast::RangeType>().base_type->is(ast::DataTypeKind::Int));
}

// Equal ranges need equal bounds, equal inclusivity flags and the same base type. The same Int
// bounds under a Float base type therefore differ. Null bounds equal Null bounds.
TEST(RangeValues, Equality) {
  EXPECT_TRUE(int4range(1, 5).equals(int4range(1, 5)));
  EXPECT_TRUE(int4range(1, 5).clone_box()->equals(int4range(1, 5)));
  EXPECT_FALSE(int4range(1, 5).equals(int4range(1, 6)));
  EXPECT_FALSE(int4range(1, 5).equals(RangeValue(i(1), i(5), ast::make_int_type(), true, true)));
  EXPECT_FALSE(int4range(1, 5).equals(RangeValue(i(1), i(5), ast::make_float_type(), true, false)));
  EXPECT_TRUE(int4range(i(1), null()).equals(int4range(i(1), null())));
  EXPECT_EQ(int4range(1, 5).compare(int4range(1, 5)), Ordering::None);
}

// For [1..5): 0 is below, 1 is in because the start is included, 4 is in, and 5 is out because the
// end is excluded.
TEST(RangeValues, ContainsValues) {
  const RangeValue r = int4range(1, 5);
  const struct {
    std::int64_t value;
    bool inside;
  } cases[] = {{0, false}, {1, true}, {4, true}, {5, false}};
  for (const auto& c : cases) EXPECT_EQ(boolean(r.perform_contains(IntValue(c.value))), c.inside) << c.value;

  const RangeValue closed(i(1), i(5), ast::make_int_type(), false, true);
  EXPECT_FALSE(boolean(closed.perform_contains(IntValue(1))));
  EXPECT_TRUE(boolean(closed.perform_contains(IntValue(5))));

  // A Null end has no upper limit, so even int64 max is inside [3..Null). Two Null bounds contain
  // any Int.
  const RangeValue from_three = int4range(i(3), null());
  EXPECT_FALSE(boolean(from_three.perform_contains(IntValue(2))));
  EXPECT_TRUE(boolean(from_three.perform_contains(IntValue(3))));
  EXPECT_TRUE(boolean(from_three.perform_contains(IntValue(std::numeric_limits<std::int64_t>::max()))));
  EXPECT_TRUE(boolean(int4range(null(), null()).perform_contains(IntValue(-7))));

  // The argument must match the base type exactly, so Float 2.0 is refused by an Int range instead
  // of being converted.
  EXPECT_EQ(error_of(r.perform_contains(FloatValue(2.0))), "Unexpected type to perform `Range contains @>` with");
  EXPECT_EQ(error_of(r.perform_contains(TextValue("2"))), "Unexpected type to perform `Range contains @>` with");
}

// A range contains another when every value of the inner one lies inside. Against r = [1..5), the
// range (1..4] covers 2, 3 and 4, so it is contained, while any inner range with a Null
// (unbounded) side is not.
TEST(RangeValues, ContainsRanges) {
  const RangeValue r = int4range(1, 5);
  struct Case {
    RangeValue inner;
    bool contained;
  };
  Case cases[] = {
      {int4range(2, 5), true},
      {int4range(1, 5), true},
      {int4range(2, 3), true},
      {int4range(0, 3), false},
      {int4range(1, 6), false},
      {RangeValue(i(1), i(5), ast::make_int_type(), true, true), false},   // takes 5, which r lacks
      {RangeValue(i(1), i(4), ast::make_int_type(), false, true), true},
      {int4range(i(2), null()), false},
      {int4range(null(), i(3)), false},
  };
  // The inner range's literal labels each failing case.
  for (const auto& c : cases) EXPECT_EQ(boolean(r.perform_contains(c.inner)), c.contained) << c.inner.literal();
  // Containment is not symmetric: [2..5) does not hold the 1 of [1..5).
  EXPECT_FALSE(boolean(int4range(2, 5).perform_contains(int4range(1, 5))));
  EXPECT_TRUE(boolean(int4range(i(1), null()).perform_contains(int4range(i(3), null()))));
  EXPECT_TRUE(boolean(int4range(null(), null()).perform_contains(int4range(null(), i(3)))));
}

// For ranges, `&&` means overlap: some value lies in both. [1..5) and [5..10) only touch, because
// 5 is excluded from the left range, so they do not overlap.
TEST(RangeValues, Overlap) {
  struct Case {
    RangeValue left;
    RangeValue right;
    bool overlaps;
  };
  Case cases[] = {
      {int4range(1, 5), int4range(4, 10), true},
      {int4range(1, 5), int4range(1, 5), true},
      {int4range(1, 5), int4range(5, 10), false},  // touching only
      {int4range(5, 10), int4range(1, 5), false},
      {int4range(1, 5), int4range(7, 9), false},
      // A Null start is minus infinity and a Null end plus infinity.
      {int4range(i(1), null()), int4range(100, 200), true},
      {int4range(i(1), null()), int4range(-5, 1), false},
      {int4range(null(), i(3)), int4range(2, 9), true},
      {int4range(null(), i(3)), int4range(3, 9), false},
      {int4range(null(), i(3)), int4range(null(), i(-10)), true},
      {int4range(i(5), null()), int4range(i(9), null()), true},
      {int4range(null(), null()), int4range(4, 5), true},
      {int4range(null(), i(3)), int4range(i(3), null()), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(boolean(c.left.perform_logical_and(c.right)), c.overlaps) << c.left.literal() << " && " << c.right.literal();
  }
  const RangeValue dates(date("2024-01-01"), date("2024-02-01"), ast::make_date_type(), true, false);
  // Ranges over different base types are refused instead of answering false, and a non-range
  // argument gets its own message.
  EXPECT_EQ(error_of(int4range(1, 5).perform_logical_and(dates)), "Overlap operator expect both Ranges to have the same type");
  EXPECT_EQ(error_of(int4range(1, 5).perform_logical_and(IntValue(3))), "Unexpected type to perform `Range Overlap &&` with");
  // Unlike arrays, ranges do not use `||` for overlap; it is unsupported here.
  EXPECT_EQ(error_of(int4range(1, 5).perform_logical_or(int4range(1, 5))), kUnsupportedOperator);
}

// Each member's data type is taken before the values are moved into the list, since the moved-from
// pointers are empty afterwards. The row type is built from those two types in order.
RowValue row(ValuePtr a, ValuePtr b) {
  ValueList values;
  ast::TypeList types;
  types.push_back(a->data_type());
  types.push_back(b->data_type());
  values.push_back(std::move(a));
  values.push_back(std::move(b));
  return RowValue(std::move(values), ast::RowType(std::move(types)));
}

// A row prints as its members in parentheses, separated by ", ". It equals another row only when
// the members and the row type match, so (1, a) and (1, 2) differ by type alone.
TEST(RowValues, TextEqualityAndOperators) {
  const RowValue r = row(i(1), t("a"));
  EXPECT_EQ(r.literal(), "(1, a)");
  EXPECT_TRUE(r.equals(row(i(1), t("a"))));
  EXPECT_TRUE(r.clone_box()->equals(r));
  EXPECT_FALSE(r.equals(row(i(1), t("b"))));
  EXPECT_FALSE(r.equals(row(i(1), i(2))));  // row types differ
  EXPECT_EQ(r.compare(row(i(1), t("a"))), Ordering::None);
  EXPECT_TRUE(r.data_type()->is(ast::DataTypeKind::Row));

  // Rows support only `=` and `!=`, and both answer with a Boolean. Ordering and group comparisons
  // are unsupported, and a non-row argument gets an operator-specific message.
  EXPECT_TRUE(boolean(r.perform_eq(row(i(1), t("a")))));
  EXPECT_FALSE(boolean(r.perform_not_eq(row(i(1), t("a")))));
  EXPECT_FALSE(boolean(r.perform_eq(row(i(1), t("b")))));
  EXPECT_TRUE(boolean(r.perform_not_eq(row(i(1), t("b")))));
  EXPECT_EQ(error_of(r.perform_eq(IntValue(1))), "Unexpected type to perform `=` with");
  EXPECT_EQ(error_of(r.perform_not_eq(IntValue(1))), "Unexpected type to perform `!=` with");
  EXPECT_EQ(error_of(r.perform_gt(row(i(1), t("a")))), kUnsupportedOperator);
  EXPECT_EQ(error_of(r.perform_group_eq(row(i(1), t("a")), GroupComparisonOperator::All)), kUnsupportedOperator);
}

// A null pointer element prints and clones as "Null", is skipped by contains, and is returned as a
// NullValue by indexing.
TEST(CompositeValues, MissingMembersReadAsNull) {
  // A builder that leaves a hole (a function answering nothing) must not make the
  // container crash when it is printed, compared, indexed or copied.
  ValueList elements;
  elements.push_back(i(1));
  elements.push_back(nullptr);
  const ArrayValue array(std::move(elements), ast::make_int_type());
  EXPECT_EQ(array.literal(), "[1, Null]");
  EXPECT_EQ(array.clone_box()->literal(), "[1, Null]");
  EXPECT_FALSE(boolean(array.perform_contains(IntValue(2))));
  // The hole is an unknown element: 1 = ALL of [1, Null] is unknown.
  EXPECT_EQ(error_of(IntValue(1).perform_group_eq(array, GroupComparisonOperator::All)), "(no error: Null)");
  auto second = array.perform_index(IntValue(2));
  ASSERT_TRUE(second);
  EXPECT_TRUE((*second)->is(ValueKind::Null));

  ValueList members;
  members.push_back(nullptr);
  members.push_back(t("a"));
  // A null member in a row also prints as Null, and the row still equals its own clone.
  const RowValue r(std::move(members), ast::RowType(ast::make_type_list(ast::make_null_type(), ast::make_text_type())));
  EXPECT_EQ(r.literal(), "(Null, a)");
  EXPECT_TRUE(r.equals(*r.clone_box()));
}

// The literal counts the records and ignores their contents, so three default records give "3
// Changes".
TEST(DiffChangesValues, CountsAndNeverEqual) {
  const DiffChangesValue none({});
  EXPECT_EQ(none.literal(), "0 Changes");
  DiffChangeList changes(3);
  changes[0].path = "src/a.cpp";
  const DiffChangesValue three(changes);
  EXPECT_EQ(three.literal(), "3 Changes");
  // equals is false even for the same object, and compare answers None, so a change list never
  // matches anything.
  EXPECT_FALSE(three.equals(three));
  EXPECT_EQ(three.compare(three), Ordering::None);
  EXPECT_TRUE(three.data_type()->is(ast::DataTypeKind::DiffChanges));
  ValuePtr copy = three.clone_box();
  // The clone keeps the record fields, shown by the path set on the first record.
  EXPECT_EQ(copy->as<DiffChangesValue>().changes[0].path, "src/a.cpp");
  EXPECT_EQ(error_of(three.perform_eq(three)), kUnsupportedOperator);
  EXPECT_EQ(error_of(three.perform_index(IntValue(1))), kUnsupportedOperator);
}

}  // namespace
}  // namespace lorvo::core

namespace lorvo::core {
namespace {

// Answers "blob:<first byte>" for ids whose first byte is not zero, and counts its reads.
class CountingSource final : public DiffContentSource {
 public:
  // For a non-zero first byte it returns "blob:" followed by that byte in decimal, and for zero it
  // returns nullopt. Each call increments reads, which is mutable because read is const.
  std::optional<std::string> read(const ContentId& id) const override {
    ++reads;
    if (id[0]) return "blob:" + std::to_string(id[0]);
    return std::nullopt;
  }
  mutable int reads = 0;
};

// content_of prefers the record's inline content and reads the source only for an id. With no id
// it answers "", and when the source cannot read the id it answers nullopt. Only changes[1] and
// changes[3] reach the source, which gives the count of 2 reads.
TEST(DiffChangesValues, ContentsComeFromTheRecordOrTheSharedSource) {
  auto source = std::make_shared<CountingSource>();
  DiffChangeList changes(4);
  changes[0].content = "inline";
  changes[0].content_id = ContentId{9};   // eager bytes win over the id
  changes[1].content_id = ContentId{7};
  // changes[2]: no id (a directory or a submodule)
  changes[3].content_id = ContentId{0};   // the source cannot read it
  const DiffChangesValue lazy(changes, source);
  const std::optional<std::string> expected[] = {"inline", "blob:7", "", std::nullopt};
  for (std::size_t i = 0; i < changes.size(); ++i) EXPECT_EQ(lazy.content_of(changes[i]), expected[i]) << i;
  EXPECT_EQ(source->reads, 2);

  // Copies share the source, and it lives as long as any copy does.
  ValuePtr copy = lazy.clone_box();
  std::weak_ptr<CountingSource> alive = source;
  source.reset();
  EXPECT_EQ(copy->as<DiffChangesValue>().source.get(), lazy.source.get());
  EXPECT_EQ(copy->as<DiffChangesValue>().content_of(changes[1]), "blob:7");
  EXPECT_FALSE(alive.expired());

  // Without a source only eager contents exist.
  const DiffChangesValue bare(changes);
  EXPECT_EQ(bare.content_of(changes[0]), "inline");
  EXPECT_EQ(bare.content_of(changes[1]), "");
}

}  // namespace
}  // namespace lorvo::core
