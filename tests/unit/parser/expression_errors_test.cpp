// Every refusal of the operator levels: exact message, help and note, and the token
// the diagnostic points at.
#include <optional>

#include "expression_test_support.h"

namespace lorvo::parser::testing {
namespace {

// One expected refusal: a text that must fail to parse, and exactly what its diagnostic holds.
struct ErrorCase {
  const char* text;
  const char* message;
  // The diagnostic spans from the start of this token to the end of `last_token`
  // (-1: the same token).
  int token;
  // nullptr means the diagnostic must carry no help at all, not that any help is accepted. The
  // same holds for note.
  const char* help = nullptr;
  const char* note = nullptr;
  // For "1 NOT LIKE 'a'" the case gives token 1 and last_token 2, so the span runs from the start
  // of NOT to the end of LIKE.
  int last_token = -1;
};

// Builds on ExpressionTest, which supplies parse and token_location, so each expected location is
// given as a token index instead of columns.
class ExpressionErrorTest : public ExpressionTest {
 protected:
  // Compares every part of the diagnostic with the case. The label must be "Error" and the message
  // must match exactly. Helps and notes are each compared as a whole one-element list, so an extra
  // entry fails the case as surely as a missing one.
  void check(const ErrorCase& c) {
    Parsed parsed = parse(c.text);
    // If the text unexpectedly parses, the failure prints the shape it parsed as. The ASSERT
    // returns from check only, so the calling loop still runs the remaining cases.
    ASSERT_FALSE(parsed.ok()) << c.text << " parsed as " << parsed.shape();
    const Diagnostic& d = parsed.diagnostic();
    EXPECT_EQ(d.label, "Error") << c.text;
    EXPECT_EQ(d.message, c.message) << c.text;
    if (c.help != nullptr) {
      EXPECT_EQ(d.helps, std::vector<std::string>{c.help}) << c.text;
    } else {
      EXPECT_TRUE(d.helps.empty()) << c.text;
    }
    if (c.note != nullptr) {
      EXPECT_EQ(d.notes, std::vector<std::string>{c.note}) << c.text;
    } else {
      EXPECT_TRUE(d.notes.empty()) << c.text;
    }
    // ASSERT, not EXPECT, because the location is dereferenced below and must exist.
    ASSERT_TRUE(d.location.has_value()) << c.text;
    // The span starts at the start of token c.token. With last_token set, only last_line and
    // end_column are taken from the later token. For token 1 and last_token 3 in "x IS DISTINCT
    // FROM name", the span starts at IS and ends at FROM.
    SourceLocation expected = token_location(c.token);
    if (c.last_token >= 0) {
      const SourceLocation last = token_location(c.last_token);
      expected.last_line = last.last_line;
      expected.end_column = last.end_column;
    }
    EXPECT_EQ(*d.location, expected) << c.text;
  }
};

// In these cases this help comes only with `+` refusals, including `Int + Date`. A refused `*`
// between the same types carries none.
constexpr const char* kConcatHelp =
    "You can use `CONCAT(Any, Any, ...Any)` function to concatenate values with different types";

// In a two-operand text the operator is token 1. In "1 + 2 + 'a'" the refusal falls on token 3,
// the second `+`, because `1 + 2` is accepted first and the clash only appears when 'a' joins. In
// "ARRAY[TRUE] <@ 'yes'" the tokens ARRAY, [, TRUE, ] come first, so `<@` is token 4.
TEST_F(ExpressionErrorTest, InfixOperatorsRefuseTypesAtTheOperatorToken) {
  const ErrorCase cases[] = {
      {"1 + 'a'", "Operator `+` can't be performed between types `Int` and `Text`", 1, kConcatHelp},
      {"1 + 2 + 'a'", "Operator `+` can't be performed between types `Int` and `Text`", 3, kConcatHelp},
      {"2 * 'a'", "Operator `*` can't be performed between types `Int` and `Text`", 1},
      // An Int beside a Float is read as a Float, whose operators decide; the message still
      // names the types as written.
      {"2 MOD f", "Operator `%` can't be performed between types `Int` and `Float`", 1},
      {"f % 2", "Operator `%` can't be performed between types `Float` and `Int`", 1},
      {"1.5 | 1", "Operator `|` can't be performed between types `Float` and `Int`", 1},
      {"1 + 2.5 + 'a'", "Operator `+` can't be performed between types `Float` and `Text`", 3, kConcatHelp},
      {"2 ^ f", "Operator `^` can't be performed between types `Int` and `Float`", 1},
      {"1 | 'a'", "Operator `|` can't be performed between types `Int` and `Text`", 1},
      {"1 # 'a'", "Operator `#` can't be performed between types `Int` and `Text`", 1},
      {"1 & 'a'", "Operator `&` can't be performed between types `Int` and `Text`", 1},
      {"b & c", "Operator `&` can't be performed between types `Boolean` and `Boolean`", 1},
      {"1 << 'a'", "Operator `<<` can't be performed between types `Int` and `Text`", 1},
      {"1 >> f", "Operator `>>` can't be performed between types `Int` and `Float`", 1},
      // the mirror step only casts a left operand that a listed type accepts; Int accepts none
      {"1 + d", "Operator `+` can't be performed between types `Int` and `Date`", 1, kConcatHelp},
      {"x OR b", "Operator `OR` can't be performed between types `Int` and `Boolean`", 1},
      {"b || x", "Operator `OR` can't be performed between types `Boolean` and `Int`", 1},
      {"b AND 'maybe'", "Operator `AND` can't be performed between types `Boolean` and `Text`", 1},
      {"x && b", "Operator `AND` can't be performed between types `Int` and `Boolean`", 1},
      {"b XOR x", "Operator `XOR` can't be performed between types `Boolean` and `Int`", 1},
      // `||` is the logical OR, looser than REGEXP
      {"'a' || 'b' REGEXP 'c'", "Operator `OR` can't be performed between types `Text` and `Boolean`", 1},
      // containment never mirrors
      {"1 @> a", "Operator `@>` can't be performed between types `Int` and `Array(Int)`", 1},
      {"'yes' @> ARRAY[TRUE]", "Operator `@>` can't be performed between types `Text` and `Array(Boolean)`", 1},
      {"a <@ 1", "Operator `<@` can't be performed between types `Array(Int)` and `Int`", 1},
      {"ARRAY[TRUE] <@ 'yes'", "Operator `<@` can't be performed between types `Array(Boolean)` and `Text`", 4},
  };
  // Each case is checked on its own fresh parse, so one failing case does not hide the others.
  for (const auto& c : cases) check(c);
}

// With NOT the span covers both NOT and the keyword: token 1 to last_token 2. In "1 + 2 LIKE '2'"
// the refusal is at LIKE, token 3, after the sum has been read as an Int, while "1 + 'a' LIKE 'b'"
// stops earlier at the `+`.
TEST_F(ExpressionErrorTest, StringMatchersSpanNotAndTheKeyword) {
  const ErrorCase cases[] = {
      {"1 LIKE 'a'", "Operator `LIKE` can't be performed between types `Int` and `Text`", 1},
      {"1 NOT LIKE 'a'", "Operator `LIKE` can't be performed between types `Int` and `Text`", 1, nullptr, nullptr, 2},
      {"name LIKE 1", "Operator `LIKE` can't be performed between types `Text` and `Int`", 1},
      {"1 GLOB 'a'", "Operator `GLOB` can't be performed between types `Int` and `Text`", 1},
      {"1 REGEXP 'a'", "Operator `REGEXP` can't be performed between types `Int` and `Text`", 1},
      {"1 NOT REGEXP 'a'", "Operator `REGEXP` can't be performed between types `Int` and `Text`", 1, nullptr,
       nullptr, 2},
      // LIKE takes the whole sum as its input
      {"1 + 2 LIKE '2'", "Operator `LIKE` can't be performed between types `Int` and `Text`", 3},
      {"1 + 'a' LIKE 'b'", "Operator `+` can't be performed between types `Int` and `Text`", 1, kConcatHelp},
      // REGEXP binds tighter than OR, so its own check fails first
      {"x OR b REGEXP t", "Operator `REGEXP` can't be performed between types `Boolean` and `Text`", 3},
      {"b OR c REGEXP t", "Operator `REGEXP` can't be performed between types `Boolean` and `Text`", 3},
      {"name REGEXP 'a' OR x", "Operator `OR` can't be performed between types `Boolean` and `Int`", 3},
  };
  for (const auto& c : cases) check(c);
}

// The two-word and three-word operators use last_token so the span ends at FROM. When the text
// ends early, the expected token is the last one present: "x = ANY (a" points at `a`, token 4, and
// "x > ALL" at ALL, token 2. "x IS DISTINCT 1" instead points at `1`, where FROM was expected.
TEST_F(ExpressionErrorTest, Comparisons) {
  const ErrorCase cases[] = {
      {"1 = 'a'", "Operator `=` can't be performed between types `Int` and `Text`", 1},
      {"x <> name", "Operator `!=` can't be performed between types `Int` and `Text`", 1},
      {"x <=> name", "Operator `<=>` can't be performed between types `Int` and `Text`", 1},
      // `<=>` has no group form.
      {"x <=> ANY (a)", "Operator `<=>` can't be performed between types `Int` and `Array(Int)`", 1},
      {"x IS DISTINCT FROM name", "Operator `IS DISTINCT FROM` can't be performed between types `Int` and `Text`", 1,
       nullptr, nullptr, 3},
      {"x IS NOT DISTINCT FROM name",
       "Operator `IS NOT DISTINCT FROM` can't be performed between types `Int` and `Text`", 1, nullptr, nullptr, 4},
      {"x IS DISTINCT 1", "Expects `FROM` after `IS DISTINCT`", 3},
      {"x IS NOT DISTINCT", "Expects `FROM` after `IS NOT DISTINCT`", 3},
      // One operator of the level, as for every comparison.
      {"x IS DISTINCT FROM 1 = true", "Operator `=` can't take the result of `IS DISTINCT FROM` without parentheses",
       5, "Put the part before `=` in parentheses"},
      {"x >= name", "Operator `>=` can't be performed between types `Int` and `Text`", 1},
      {"x <= name", "Operator `<=` can't be performed between types `Int` and `Text`", 1},
      {"x < name", "Operator `<` can't be performed between types `Int` and `Text`", 1},
      {"1 = NULL", "Operator `=` can't be performed between types `Int` and `Null`", 1,
       "Please use `IS NULL` expression", "Operator `=` can't used to check if value is null"},
      {"NULL != 1", "Operator `!=` can't be performed between types `Null` and `Int`", 1,
       "Please use `IS NOT NULL` expression", "Operator `!=` can't used to check if value is null"},
      {"1 > NULL", "Operator `>` can't be performed between types `Int` and `Null`", 1},
      // the group form asks the group list: an Int is compared with an array, not an Int
      {"x = SOME (y)", "Operator `=` can't be performed between types `Int` and `Int`", 1},
      {"x = ALL (NULL)", "Operator `=` can't be performed between types `Int` and `Null`", 1,
       "Please use `IS NULL` expression", "Operator `=` can't used to check if value is null"},
      {"x = ALL y", "Expexts `(` after group operator keyword `ALL`", 3},
      {"x > ALL", "Expexts `(` after group operator keyword `ALL`", 2},
      {"x = ANY (a", "Expexts `)` after group operator  `Any` expression", 4},
      {"x = SOME (a b", "Expexts `)` after group operator  `Some` expression", 5},
  };
  for (const auto& c : cases) check(c);
}

// Prefix refusals point at the operator itself, which is token 0. In "- -'a'" it is token 1, the
// inner minus, because it meets the Text first. A BETWEEN type mismatch points at BETWEEN, or
// spans NOT BETWEEN. A missing AND is reported at the token found in its place: OR or `=` at index
// 3, or the lone bound `1` at index 2.
TEST_F(ExpressionErrorTest, PrefixOperatorsAndBetween) {
  const ErrorCase cases[] = {
      {"-'a'", "Operator unary `-` can't be performed on type `Text`", 0},
      {"+1.5", "Operator unary `+` can't be performed on type `Float`", 0},
      {"NOT 1", "Operator unary `NOT` can't be performed on type `Int`", 0},
      {"!1", "Operator unary `!` can't be performed on type `Int`", 0},
      {"~1", "Operator unary `~` can't be performed on type `Int`", 0},
      {"- -'a'", "Operator unary `-` can't be performed on type `Text`", 1},
      // the minus applies to its operand alone, after the suffixes
      {"-b = c", "Operator unary `-` can't be performed on type `Boolean`", 0},
      {"-a[1:2]", "Operator unary `-` can't be performed on type `Array(Int)`", 0},
      // NOT takes the whole comparison, which is not always a Boolean
      {"NOT x + 1", "Operator unary `NOT` can't be performed on type `Int`", 0},
      {"b = NOT x", "Operator unary `NOT` can't be performed on type `Int`", 2},
      {"1 BETWEEN 'a' AND 2",
       "Expect `BETWEEN` Left hand side type, range start and end to has same type but got Int, Text and Int", 1,
       "Try to make sure all of them has same type"},
      {"x NOT BETWEEN 1 AND 'z'",
       "Expect `BETWEEN` Left hand side type, range start and end to has same type but got Int, Int and Text", 1,
       "Try to make sure all of them has same type", nullptr, 2},
      {"a BETWEEN a AND a", "Type `Array(Int)` used in Between expression can't support `>=` operator", 1},
      // bounds are read at the `|` level, so a comparison or OR ends the start bound
      {"x BETWEEN 1 OR 2", "Expect `AND` after `BETWEEN` range start", 3},
      {"x BETWEEN 1 = 1 AND 2", "Expect `AND` after `BETWEEN` range start", 3},
      {"x BETWEEN 1", "Expect `AND` after `BETWEEN` range start", 2},
      {"x BETWEEN 1 + 'a' AND 2", "Operator `+` can't be performed between types `Int` and `Text`", 3, kConcatHelp},
  };
  for (const auto& c : cases) check(c);
}

// The comparison level takes one operator (then at most one IS NULL); a second one is
// refused at its own token instead of comparing the first one's Boolean result.
TEST_F(ExpressionErrorTest, ComparisonLevelOperatorsDoNotChain) {
  // The refusal is at the second operator and its help names that operator. "x IN (1) = b" gives
  // index 5 and "x NOT IN (1) = b" gives 6, counting the parenthesised list. In "x = y IS NOT NULL
  // IN (TRUE)" the IS NOT NULL after `=` is accepted, and the IN at index 6 is refused.
  const ErrorCase cases[] = {
      {"x = y = z", "Operator `=` can't take the result of `=` without parentheses", 3,
       "Put the part before `=` in parentheses"},
      {"x < y <> b", "Operator `!=` can't take the result of `<` without parentheses", 3,
       "Put the part before `!=` in parentheses"},
      {"x IN (1) = b", "Operator `=` can't take the result of `IN` without parentheses", 5,
       "Put the part before `=` in parentheses"},
      {"x NOT IN (1) = b", "Operator `=` can't take the result of `NOT IN` without parentheses", 6,
       "Put the part before `=` in parentheses"},
      {"x BETWEEN 1 AND 2 = b", "Operator `=` can't take the result of `BETWEEN` without parentheses", 5,
       "Put the part before `=` in parentheses"},
      {"name LIKE t NOT LIKE t", "Operator `NOT LIKE` can't take the result of `LIKE` without parentheses", 3,
       "Put the part before `NOT LIKE` in parentheses", nullptr, 4},
      {"name REGEXP t GLOB t", "Operator `GLOB` can't take the result of `REGEXP` without parentheses", 3,
       "Put the part before `GLOB` in parentheses"},
      {"a @> a @> a", "Operator `@>` can't take the result of `@>` without parentheses", 3,
       "Put the part before `@>` in parentheses"},
      {"1 <@ a <@ a", "Operator `<@` can't take the result of `<@` without parentheses", 3,
       "Put the part before `<@` in parentheses"},
      {"x IS NULL = b", "Operator `=` can't take the result of `IS NULL` without parentheses", 3,
       "Put the part before `=` in parentheses"},
      {"x IS NULL IS NOT NULL", "Operator `IS NOT NULL` can't take the result of `IS NULL` without parentheses", 3,
       "Put the part before `IS NOT NULL` in parentheses"},
      {"x = y IS NOT NULL IN (TRUE)", "Operator `IN` can't take the result of `IS NOT NULL` without parentheses", 6,
       "Put the part before `IN` in parentheses"},
  };
  for (const auto& c : cases) check(c);
}

// The keyword is recognised in any letter case, as "ilike" and "ILike" show. After NOT, only the
// ILIKE token is located (index 2, no last_token), and the help suggests `NOT LIKE` instead.
TEST_F(ExpressionErrorTest, IlikeIsExplainedAtItsToken) {
  constexpr const char* kNoIlike = "There is no `ILIKE` operator: `LIKE` already ignores letter case";
  const ErrorCase cases[] = {
      {"name ILIKE '%fix%'", kNoIlike, 1, "Use `LIKE`"},
      {"name ilike t", kNoIlike, 1, "Use `LIKE`"},
      {"name NOT ILike t", kNoIlike, 2, "Use `NOT LIKE`"},
      {"x + 1 ILIKE t", kNoIlike, 3, "Use `LIKE`"},
      // also where a first operator of the level is already read
      {"x = 1 ILIKE t", kNoIlike, 3, "Use `LIKE`"},
  };
  for (const auto& c : cases) check(c);
}

// In "a[1][2]" the index on the Int result is refused at the second `[`, token 4. "a[1+1]" is
// refused at `+`, token 3, where `]` was expected. The `[:]` refusals without a start are located
// at token 4. Slices with a start whose types fail are located at the opening `[`, token 1.
TEST_F(ExpressionErrorTest, IndexSliceAndCastSuffixes) {
  constexpr const char* kIndexHelp = "Check the Type documentation to know the available Index types";
  const ErrorCase cases[] = {
      {"a[1][2]", "Operator Index `[ ]` can't be performed on type `Int` with index type `Int`", 4, kIndexHelp},
      {"a['x']", "Operator Index `[ ]` can't be performed on type `Array(Int)` with index type `Text`", 1, kIndexHelp},
      {"a[1+1]", "Expect `]` After Index expression", 3},
      {"a[1", "Expect `]` After Index expression", 2},
      {"1[:2]", "Operator `[:]` can't be performed on type `Int`", 4},
      {"a[:'x']", "Operator `[:]` can't be performed with type of index `Text`", 4},
      {"a[:1 2]", "Expect `]` After Slice expression", 4},
      {"1[1:]", "Operator Slice `[:]` can't be performed between on Int with start `Int` and end `None`", 1},
      {"a[1:'x']", "Operator Slice `[:]` start and end types must be equals but found `Int` and  `Text`", 1},
      {"x[1:2]", "Operator Slice `[:]` can't be performed between on Int with start `Int` and end `Int`", 1},
      {"a[1:2 3]", "Expect `]` After Slice expression", 5},
      {"b::Text", "Unsupported `CAST` operator from type `Boolean` to type `Text`", 1},
      {"x::", "Expect Symbol to represent Type name", 1},
  };
  for (const auto& c : cases) check(c);
}

// Refusals of IN point at the IN keyword, and with NOT at IN alone (token 2) rather than spanning
// NOT IN as NOT LIKE does. The IS refusals point at IS (token 1), whether a wrong value or nothing
// follows. The unclosed lists point at the last token present or at the stray value: token 3 in "x
// IN (1", token 4 in "x IN (1 2)".
TEST_F(ExpressionErrorTest, AssignmentInAndIsNull) {
  const ErrorCase cases[] = {
      {"x := 1", "Assignment expressions expect global variable name before `:=`", 1},
      {"x IN 1", "Expects `(` After `IN` Keyword", 1},
      {"x IN", "Expects `(` After `IN` Keyword", 1},
      {"1 IN (1, 'a')", "Expects values between `(` and `)` to have the same type", 1},
      {"x NOT IN (1, 'a')", "Expects values between `(` and `)` to have the same type", 2},
      {"'a' IN (1, 2)", "Argument and Values of In Expression must have the same type", 1},
      {"x IN (1", "Expect `)` at the end of zero or more values", 3},
      {"x IN (1 2)", "Expect `)` at the end of zero or more values", 4},
      {"x IS 1", "Expects `NULL` Keyword after `IS` or `IS NOT`", 1},
      {"x IS NOT", "Expects `NULL` Keyword after `IS` or `IS NOT`", 1},
  };
  for (const auto& c : cases) check(c);
}

// A text literal beside a Date or DateTime must spell a date of that kind, and the message quotes
// the text as written. The location is the operator, or BETWEEN or IN, not the text. In
// "d::DateTime >= '2023-01'" the cast takes tokens 0 to 2, so `>=` is token 3.
TEST_F(ExpressionErrorTest, TextsBesideDatesThatSpellNoDateAreNamed) {
  const char* datetime_help =
      "A text beside a DateTime is read as one when it spells one: a DateTime is written `'2023-01-31'` (midnight), "
      "`'2023-01-31 10:20:30'` or `'2023-01-31 10:20:30.500'`";
  const ErrorCase cases[] = {
      {"d::DateTime >= '2023-01'", "The text `'2023-01'` is not a DateTime", 3, datetime_help},
      {"'soon' < d::DateTime", "The text `'soon'` is not a DateTime", 1, datetime_help},
      {"d BETWEEN '2023-01-01' AND 'soon'", "The text `'soon'` is not a Date", 1,
       "A text beside a Date is read as one when it spells one: a Date is written `'2023-01-31'`"},
      {"d IN ('2023-01-01', '2023-1-2')", "The text `'2023-1-2'` is not a Date", 1,
       "A text beside a Date is read as one when it spells one: a Date is written `'2023-01-31'`"},
      // Only texts written in the query are read so: a Text column stays a type error.
      {"d::DateTime >= name", "Operator `>=` can't be performed between types `DateTime` and `Text`", 3},
      // An operator that takes no date beside a date is refused as before.
      {"d * '2023-01-01'", "Operator `*` can't be performed between types `Date` and `Text`", 1},
      // `-` takes a Date for the days between, so its text must spell one.
      {"d - 'soon'", "The text `'soon'` is not a Date", 1,
       "A text beside a Date is read as one when it spells one: a Date is written `'2023-01-31'`"},
  };
  for (const auto& c : cases) check(c);
}

}  // namespace
}  // namespace lorvo::parser::testing
