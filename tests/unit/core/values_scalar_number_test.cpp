/*
 * Checks the Int and Float values of the core value model through tables of cases. Each row calls
 * a pointer to a const member of Value on two freshly built values and compares a one-line
 * rendering of the result, so the kind, the text and any error meet in a single string comparison.
 * The Int rows pin 64-bit wrapping arithmetic, truncating division, a remainder that takes the
 * sign of the left side, exponent and shift-count reduction, and a kind check that runs before the
 * zero check. The Float rows pin IEEE results, NaN and signed-zero comparisons, shortest
 * positional text and saturating casts to Int.
 */
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "lorvo/ast/types.h"
#include "lorvo/core/values.h"

namespace lorvo::core {
namespace {

// The Int extremes are where wrapping shows. For example, kMax plus 1 is expected to come back as
// kMin rather than an error.
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
// Used both as operands and through their expected renderings "NaN", "inf" and "-inf".
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// The kind and text of a result, or its error, so one string says everything.
std::string show(const ValueResult& result) {
  // A failed result renders as "error: " plus its message, so one expected string in a row can
  // name either outcome.
  if (!result) return "error: " + result.error();
  // The result wraps a handle to the value, hence the two dereferences. They are reached only
  // after the error case has returned.
  const Value& v = **result;
  switch (v.kind()) {
    case ValueKind::Int: return "Int " + v.literal();
    case ValueKind::Float: return "Float " + v.literal();
    case ValueKind::Boolean: return "Bool " + v.literal();
    // Any kind these tests do not expect gets the prefix "other", so a wrong kind fails the
    // comparison visibly instead of passing on matching text.
    default: return "other " + v.literal();
  }
}

// Parses a literal back to a double and requires the whole text to be consumed, so a literal that
// only partly parses fails instead of yielding the value of its prefix.
double read_back(const std::string& text) {
  double value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // This is EXPECT rather than ASSERT because ASSERT cannot be used in a function that returns a
  // value. On failure the test is marked failed and whatever from_chars left in value, 0 if it
  // parsed nothing, is still returned.
  EXPECT_TRUE(ec == std::errc{} && end == text.data() + text.size()) << text;
  return value;
}

using Binary = ValueResult (Value::*)(const Value&) const;

// A row holds the name streamed on failure, the operator as a Binary member pointer, both Int
// operands and the expected show() text.
struct IntCase {
  const char* name;
  Binary op;
  std::int64_t left;
  std::int64_t right;
  std::string expected;
};

// Only division and remainder by zero and negative exponents fail; everything else keeps the low
// 64 bits. For example, kMax*2 is 0x7FFF…F shifted left once, which is all ones but the last bit,
// or -2. The exponent 4294967296 is 2^32, whose low 32 bits are 0, so 2^0 gives 1. Shift counts
// keep their low 6 bits: 70 becomes 6, 68 becomes 4 (256>>4 = 16), -1 becomes 63, and kMin becomes
// 0.
TEST(IntValue, ArithmeticWrapsAndRefusesOnlyWhatItMust) {
  const std::vector<IntCase> cases = {
      {"add", &Value::perform_add, 2, 3, "Int 5"},
      {"add overflow wraps", &Value::perform_add, kMax, 1, "Int -9223372036854775808"},
      {"sub overflow wraps", &Value::perform_sub, kMin, 1, "Int 9223372036854775807"},
      {"mul keeps the low 64 bits", &Value::perform_mul, kMax, 2, "Int -2"},
      {"mul", &Value::perform_mul, -4, 5, "Int -20"},
      {"div truncates toward zero", &Value::perform_div, 7, -2, "Int -3"},
      {"div negative", &Value::perform_div, -7, 2, "Int -3"},
      {"div by zero", &Value::perform_div, 1, 0, "error: Can't perform `/` operator with 0 value"},
      {"div min by -1 wraps", &Value::perform_div, kMin, -1, "Int -9223372036854775808"},
      {"div max by -1", &Value::perform_div, kMax, -1, "Int -9223372036854775807"},
      {"rem sign of left", &Value::perform_rem, -7, 3, "Int -1"},
      {"rem sign of left 2", &Value::perform_rem, 7, -3, "Int 1"},
      {"rem by zero", &Value::perform_rem, 5, 0, "error: Can't perform `%` operator with 0 value"},
      {"rem min by -1", &Value::perform_rem, kMin, -1, "Int 0"},
      {"pow", &Value::perform_caret, 3, 3, "Int 27"},
      {"pow negative base", &Value::perform_caret, -2, 3, "Int -8"},
      {"pow 2^62", &Value::perform_caret, 2, 62, "Int 4611686018427387904"},
      {"pow 2^63 wraps", &Value::perform_caret, 2, 63, "Int -9223372036854775808"},
      {"pow 2^64 wraps to 0", &Value::perform_caret, 2, 64, "Int 0"},
      {"pow 3^40 wraps", &Value::perform_caret, 3, 40, "Int -6289078614652622815"},
      {"pow 0^0", &Value::perform_caret, 0, 0, "Int 1"},
      {"pow exponent low 32 bits are 0", &Value::perform_caret, 2, 4294967296, "Int 1"},
      {"pow exponent low 32 bits are 1", &Value::perform_caret, 2, 4294967297, "Int 2"},
      {"pow negative exponent", &Value::perform_caret, 2, -1, "error: Caret right side hand can't be negative value"},
      {"or", &Value::perform_or, 12, 3, "Int 15"},
      {"and", &Value::perform_and, 12, 10, "Int 8"},
      {"xor", &Value::perform_xor, 12, 10, "Int 6"},
      {"and with negative", &Value::perform_and, -1, kMin, "Int -9223372036854775808"},
      {"shl into the sign bit", &Value::perform_shl, 1, 63, "Int -9223372036854775808"},
      {"shl by 64 is by 0", &Value::perform_shl, 1, 64, "Int 1"},
      {"shl by -1 is by 63", &Value::perform_shl, 1, -1, "Int -9223372036854775808"},
      {"shl loses high bits", &Value::perform_shl, kMax, 1, "Int -2"},
      {"shl of a negative", &Value::perform_shl, -1, 4, "Int -16"},
      {"shr is arithmetic", &Value::perform_shr, -8, 1, "Int -4"},
      {"shr by 70 is by 6", &Value::perform_shr, -1, 70, "Int -1"},
      {"shr by 68 is by 4", &Value::perform_shr, 256, 68, "Int 16"},
      {"shr by min", &Value::perform_shr, 5, kMin, "Int 5"},
  };
  // The operator is applied through the member pointer on temporaries, and the row name labels any
  // failure.
  for (const auto& c : cases) {
    EXPECT_EQ(show((IntValue(c.left).*c.op)(IntValue(c.right))), c.expected) << c.name;
  }
}

// A signed comparison matters in rows such as -1 > kMin, which an unsigned reading would reverse.
TEST(IntValue, ComparisonsAreSigned) {
  struct Case {
    Binary op;
    std::int64_t left, right;
    bool expected;
  };
  const std::vector<Case> cases = {
      {&Value::perform_eq, 3, 3, true},       {&Value::perform_eq, 3, 4, false},
      {&Value::perform_not_eq, 3, 4, true},   {&Value::perform_not_eq, 3, 3, false},
      {&Value::perform_gt, -1, kMin, true},   {&Value::perform_gt, kMin, kMax, false},
      {&Value::perform_gte, 2, 2, true},      {&Value::perform_gte, 1, 2, false},
      {&Value::perform_lt, kMin, 0, true},    {&Value::perform_lt, 0, 0, false},
      {&Value::perform_lte, 0, 0, true},      {&Value::perform_lte, 1, -1, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(show((IntValue(c.left).*c.op)(IntValue(c.right))), c.expected ? "Bool true" : "Bool false")
        << c.left << " vs " << c.right;
  }
  // compare returns an Ordering instead of a Boolean value, which lets a caller tell "not
  // comparable" apart from false.
  EXPECT_EQ(IntValue(-1).compare(IntValue(1)), Ordering::Less);
  EXPECT_EQ(IntValue(kMax).compare(IntValue(kMin)), Ordering::Greater);
  EXPECT_EQ(IntValue(7).compare(IntValue(7)), Ordering::Equal);
  // Int against Float is None even when both sides hold the same number, and equals is false for
  // the same pair. Kinds never mix here.
  EXPECT_EQ(IntValue(1).compare(FloatValue(1.0)), Ordering::None);
  EXPECT_TRUE(IntValue(7).equals(IntValue(7)));
  EXPECT_FALSE(IntValue(1).equals(FloatValue(1.0)));
}

// Checks the literal text and the unary operators. The literal of kMin must print all 19 digits
// with its sign.
TEST(IntValue, TextFormAndUnaryOperators) {
  EXPECT_EQ(IntValue(0).literal(), "0");
  EXPECT_EQ(IntValue(-42).literal(), "-42");
  EXPECT_EQ(IntValue(kMin).literal(), "-9223372036854775808");
  EXPECT_EQ(show(IntValue(5).perform_unary_plus()), "Int 5");
  EXPECT_EQ(show(IntValue(5).perform_unary_minus()), "Int -5");
  // +2^63 does not fit in 64 bits, so negating kMin wraps back to kMin instead of failing.
  EXPECT_EQ(show(IntValue(kMin).perform_unary_minus()), "Int -9223372036854775808");
  EXPECT_TRUE(IntValue(1).data_type()->is(ast::DataTypeKind::Int));
}

// Any right operand of another kind fails with one message per operator, and the message embeds
// the operator's text. Caret and xor both print "^", so the message alone cannot tell them apart.
TEST(IntValue, AnotherKindOnTheRightAnswersTheOperatorsText) {
  const FloatValue zero(0.0);
  const std::vector<std::pair<Binary, std::string>> cases = {
      {&Value::perform_add, "+"},    {&Value::perform_sub, "-"},   {&Value::perform_mul, "*"},
      {&Value::perform_div, "/"},    {&Value::perform_rem, "%"},   {&Value::perform_caret, "^"},
      {&Value::perform_or, "|"},     {&Value::perform_and, "&"},   {&Value::perform_xor, "^"},
      {&Value::perform_shl, "<<"},   {&Value::perform_shr, ">>"},  {&Value::perform_eq, "="},
      {&Value::perform_not_eq, "!="}, {&Value::perform_gt, ">"},   {&Value::perform_gte, ">="},
      {&Value::perform_lt, "<"},     {&Value::perform_lte, "<="},
  };
  // The kind test comes first: dividing by a Float zero is a kind error, not a zero error.
  for (const auto& [op, text] : cases) {
    EXPECT_EQ(show((IntValue(1).*op)(zero)), "error: Unexpected type to perform `" + text + "` with") << text;
  }
}

TEST(IntValue, Casts) {
  EXPECT_EQ(show(IntValue(0).perform_cast(ast::BooleanType())), "Bool false");
  EXPECT_EQ(show(IntValue(-5).perform_cast(ast::BooleanType())), "Bool true");
  // Beyond 2^53 the nearest float wins, ties to even.
  const auto as_float = IntValue(9007199254740993).perform_cast(ast::FloatType());
  // 9007199254740993 is 2^53+1, exactly halfway between the doubles 2^53 and 2^53+2. The tie goes
  // to the even one, 2^53 = 9007199254740992.
  ASSERT_TRUE(as_float);
  EXPECT_EQ((*as_float)->as<FloatValue>().value, 9007199254740992.0);
  EXPECT_EQ(show(IntValue(kMin).perform_cast(ast::FloatType())), "Float -9223372036854776000");  // shortest digits, then zeros
  // Casting to Int itself or to Date is refused like any unsupported target. The list owns its
  // types, so each is reached through *target.
  for (const auto& target : ast::make_type_list(ast::make_int_type(), ast::make_date_type())) {
    EXPECT_EQ(show(IntValue(1).perform_cast(*target)), "error: Unexpected value to perform `CAST` with")
        << target->literal();
  }
}

// Numbers become the texts they print as.
TEST(NumberValues, CastToText) {
  // Accepts only a Text result. Any other kind renders as "other", so a cast that returned a
  // number would fail.
  const auto text_of = [](const ValueResult& result) -> std::string {
    if (!result) return "error: " + result.error();
    return (*result)->is(ValueKind::Text) ? "Text " + (*result)->literal() : "other";
  };
  const ast::TextType text;
  EXPECT_EQ(text_of(IntValue(-42).perform_cast(text)), "Text -42");
  EXPECT_EQ(text_of(IntValue(kMin).perform_cast(text)), "Text -9223372036854775808");
  EXPECT_EQ(text_of(FloatValue(2.5).perform_cast(text)), "Text 2.5");
  // Even at 1e21 the text stays positional, all 22 digits and no exponent.
  EXPECT_EQ(text_of(FloatValue(1e21).perform_cast(text)), "Text 1000000000000000000000");
  EXPECT_EQ(text_of(FloatValue(kNaN).perform_cast(text)), "Text NaN");
  EXPECT_EQ(text_of(FloatValue(-kInf).perform_cast(text)), "Text -inf");
}

// The literal is the shortest digit string that reads back to the same double, written without an
// exponent. Zero keeps its sign, and NaN and the infinities get fixed words.
TEST(FloatValue, TextFormIsShortestPositional) {
  const std::vector<std::pair<double, std::string>> cases = {
      {0.1 + 0.2, "0.30000000000000004"},
      {1e21, "1000000000000000000000"},
      {1e-7, "0.0000001"},
      {1.0, "1"},
      {0.5, "0.5"},
      {-2.5, "-2.5"},
      {-0.0, "-0"},
      {0.0, "0"},
      {kNaN, "NaN"},
      {kInf, "inf"},
      {-kInf, "-inf"},
      {123456789.125, "123456789.125"},
  };
  // Each pair compares only the literal; kind and operators are covered elsewhere.
  for (const auto& [value, text] : cases) EXPECT_EQ(FloatValue(value).literal(), text);

  // The extremes still come out positional and read back exactly.
  const std::string tiny = FloatValue(std::numeric_limits<double>::denorm_min()).literal();
  // rfind with position 0 tests for a prefix: the smallest subnormal must start "0.000" rather
  // than use an exponent.
  EXPECT_EQ(tiny.rfind("0.000", 0), 0u);
  EXPECT_EQ(read_back(tiny), std::numeric_limits<double>::denorm_min());
  const std::string huge = FloatValue(-std::numeric_limits<double>::max()).literal();
  // The largest double has 309 integer digits; with the minus sign that makes 310 characters.
  EXPECT_EQ(huge.size(), 310u);
  // No "." and no "e" means the whole number is written out as plain digits.
  EXPECT_EQ(huge.find_first_of(".e"), std::string::npos);
  EXPECT_EQ(read_back(huge), -std::numeric_limits<double>::max());
}

// Float arithmetic follows IEEE without errors. Division by zero gives a signed infinity, and 0/0
// gives NaN. Every ordered comparison involving NaN is false, while != of NaN is true.
TEST(FloatValue, IeeeArithmeticAndComparisons) {
  struct Case {
    const char* name;
    Binary op;
    double left, right;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"add", &Value::perform_add, 0.1, 0.2, "Float 0.30000000000000004"},
      {"sub", &Value::perform_sub, 1, 3, "Float -2"},
      {"mul overflows to inf", &Value::perform_mul, 1e300, 1e300, "Float inf"},
      {"div by zero", &Value::perform_div, 1, 0, "Float inf"},
      {"div by negative zero", &Value::perform_div, 1, -0.0, "Float -inf"},
      {"zero by zero", &Value::perform_div, 0, 0, "Float NaN"},
      {"nan = nan", &Value::perform_eq, kNaN, kNaN, "Bool false"},
      {"nan != nan", &Value::perform_not_eq, kNaN, kNaN, "Bool true"},
      {"-0 = 0", &Value::perform_eq, -0.0, 0.0, "Bool true"},
      {"-0 != 0", &Value::perform_not_eq, -0.0, 0.0, "Bool false"},
      {"nan > 1", &Value::perform_gt, kNaN, 1, "Bool false"},
      {"nan >= nan", &Value::perform_gte, kNaN, kNaN, "Bool false"},
      {"1 < nan", &Value::perform_lt, 1, kNaN, "Bool false"},
      {"nan <= 1", &Value::perform_lte, kNaN, 1, "Bool false"},
      {"gt", &Value::perform_gt, 2.5, 2, "Bool true"},
      {"gte equal", &Value::perform_gte, 2, 2, "Bool true"},
      {"lt", &Value::perform_lt, -kInf, -1e308, "Bool true"},
      {"lte", &Value::perform_lte, 3, 2, "Bool false"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(show((FloatValue(c.left).*c.op)(FloatValue(c.right))), c.expected) << c.name;
  }
  // Unary minus flips the sign even of zero, giving "-0", and leaves NaN as NaN.
  EXPECT_EQ(show(FloatValue(0.0).perform_unary_minus()), "Float -0");
  EXPECT_EQ(show(FloatValue(-kInf).perform_unary_minus()), "Float inf");
  EXPECT_EQ(show(FloatValue(kNaN).perform_unary_minus()), "Float NaN");
}

// Outside the operators, equals and compare still treat -0 and 0 as equal. NaN is None against any
// side, and a Float is never comparable to an Int.
TEST(FloatValue, EqualityAndOrderingOutsideOperators) {
  EXPECT_TRUE(FloatValue(0.0).equals(FloatValue(-0.0)));
  EXPECT_FALSE(FloatValue(kNaN).equals(FloatValue(kNaN)));
  EXPECT_FALSE(FloatValue(1.0).equals(IntValue(1)));
  EXPECT_EQ(FloatValue(0.0).compare(FloatValue(-0.0)), Ordering::Equal);
  EXPECT_EQ(FloatValue(-1.0).compare(FloatValue(1.0)), Ordering::Less);
  EXPECT_EQ(FloatValue(kInf).compare(FloatValue(1e308)), Ordering::Greater);
  EXPECT_EQ(FloatValue(kNaN).compare(FloatValue(1.0)), Ordering::None);
  EXPECT_EQ(FloatValue(1.0).compare(FloatValue(kNaN)), Ordering::None);
  EXPECT_EQ(FloatValue(1.0).compare(IntValue(1)), Ordering::None);
  EXPECT_TRUE(FloatValue(1.0).data_type()->is(ast::DataTypeKind::Float));
}

// Covers two failure paths. Supported operators given an Int report a kind error, with arithmetic
// and comparisons worded differently. Operators Float lacks report "Unsupported" whatever the
// right operand is.
TEST(FloatValue, WrongKindsAndMissingOperators) {
  const IntValue one(1);
  // Float arithmetic says "value", its comparisons say "type".
  const std::vector<std::pair<Binary, std::string>> cases = {
      {&Value::perform_add, "Unexpected value to perform `+` with"},
      {&Value::perform_sub, "Unexpected value to perform `-` with"},
      {&Value::perform_mul, "Unexpected value to perform `*` with"},
      {&Value::perform_div, "Unexpected value to perform `/` with"},
      {&Value::perform_eq, "Unexpected type to perform `=` with"},
      {&Value::perform_not_eq, "Unexpected type to perform `!=` with"},
      {&Value::perform_gt, "Unexpected type to perform `>` with"},
      {&Value::perform_gte, "Unexpected type to perform `>=` with"},
      {&Value::perform_lt, "Unexpected type to perform `<` with"},
      {&Value::perform_lte, "Unexpected type to perform `<=` with"},
      {&Value::perform_rem, "Unsupported operator for this type"},
      {&Value::perform_caret, "Unsupported operator for this type"},
      {&Value::perform_or, "Unsupported operator for this type"},
      {&Value::perform_shl, "Unsupported operator for this type"},
  };
  for (const auto& [op, text] : cases) EXPECT_EQ(show((FloatValue(1.0).*op)(one)), "error: " + text) << text;
  // Remainder stays unsupported even with a Float on the right: the missing operator is reported
  // before any kind check.
  EXPECT_EQ(show(FloatValue(1.0).perform_rem(FloatValue(1.0))), "error: Unsupported operator for this type");
  EXPECT_EQ(show(FloatValue(1.0).perform_unary_plus()), "error: Unsupported operator for this type");
  EXPECT_EQ(show(FloatValue(1.0).perform_bitwise_not()), "error: Unsupported operator for this type");
}

// Casting to Int truncates toward zero and clamps anything beyond the Int range, infinities
// included, to kMin or kMax; NaN becomes 0. The value 9223372036854775808.0 is 2^63, one past
// kMax, and is clamped. The value 9223372036854774784 is 2^63-1024, the largest double below 2^63,
// so it converts exactly.
TEST(FloatValue, CastToIntTruncatesAndSaturates) {
  const std::vector<std::pair<double, std::int64_t>> cases = {
      {1e300, kMax},  {-1e300, kMin}, {kNaN, 0},     {-2.7, -2},
      {2.7, 2},       {kInf, kMax},   {-kInf, kMin}, {9223372036854775808.0, kMax},
      {-9223372036854775808.0, kMin}, {9223372036854774784.0, 9223372036854774784}, {-0.0, 0},
  };
  for (const auto& [value, expected] : cases) {
    // Each row must produce an Int, not an error. The ASSERTs stop the loop before as<IntValue>()
    // is used on a wrong result.
    const auto result = FloatValue(value).perform_cast(ast::IntType());
    ASSERT_TRUE(result) << value;
    ASSERT_TRUE((*result)->is(ValueKind::Int));
    EXPECT_EQ((*result)->as<IntValue>().value, expected) << value;
  }
  // Float casts only to the targets covered above; Boolean and Float itself are refused.
  EXPECT_EQ(show(FloatValue(1.0).perform_cast(ast::BooleanType())), "error: Unexpected value to perform `CAST` with");
  EXPECT_EQ(show(FloatValue(1.0).perform_cast(ast::FloatType())), "error: Unexpected value to perform `CAST` with");
}

}  // namespace
}  // namespace lorvo::core
