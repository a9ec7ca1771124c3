/*
 * Checks Text values of the core value model: byte-wise ordering, kind errors, the LIKE, REGEXP
 * and GLOB operators, casts from text to booleans, days, moments, times and numbers, and the
 * RegexCache that holds compiled RE2 expressions. Most tests are tables of rows that call a Value
 * member pointer and compare a one-line show() rendering, so each row expects a kind with its
 * text, or an error, as one string. The cache tests call get_or_compile directly. They show that
 * entries are keyed by pattern text and syntax, the cache holds a bounded number of them and
 * evicts the least recently used, expressions stay usable after eviction, and the cache works when
 * shared by four threads.
 */
#include <gtest/gtest.h>

#include <re2/re2.h>

#include <string>
#include <thread>
#include <vector>

#include "lorvo/ast/types.h"
#include "lorvo/core/regex_cache.h"
#include "lorvo/core/values.h"

namespace lorvo::core {
namespace {

// Day and moment results render through their timestamp field, not their literal, so rows compare
// a plain number. Time keeps its literal, and Null has no text at all.
std::string show(const ValueResult& result) {
  if (!result) return "error: " + result.error();
  const Value& v = **result;
  switch (v.kind()) {
    case ValueKind::Boolean: return "Bool " + v.literal();
    case ValueKind::Null: return "Null";
    case ValueKind::Time: return "Time " + v.literal();
    case ValueKind::Date: return "Date " + std::to_string(v.as<DateValue>().timestamp);
    case ValueKind::DateTime: return "DateTime " + std::to_string(v.as<DateTimeValue>().timestamp);
    default: return "other " + v.literal();
  }
}

using Binary = ValueResult (Value::*)(const Value&) const;

// Ordering compares raw bytes as unsigned values. "B" sorts before "a" because capital letters
// come first in ASCII. A multi-byte character's lead byte sorts above every ASCII letter. The
// first differing byte decides, so "b" beats "a\xFF" however large the later byte is.
TEST(TextValue, ByteWiseOrder) {
  struct Case {
    const char* left;
    const char* right;
    Ordering order;
  };
  const std::vector<Case> cases = {
      {"abc", "abd", Ordering::Less},   {"ab", "abc", Ordering::Less},
      {"B", "a", Ordering::Less},       {"z", "\xC3\xA9", Ordering::Less},  // 'z' < 'é'
      {"abc", "abc", Ordering::Equal},  {"", "", Ordering::Equal},
      {"b", "a\xFF", Ordering::Greater},
  };
  for (const auto& c : cases) {
    const TextValue left(c.left), right(c.right);
    EXPECT_EQ(left.compare(right), c.order) << c.left << " vs " << c.right;
    // All six operators are checked against the one expected Ordering, so they cannot drift from
    // compare().
    const bool less = c.order == Ordering::Less, equal = c.order == Ordering::Equal;
    EXPECT_EQ(show(left.perform_lt(right)), less ? "Bool true" : "Bool false");
    EXPECT_EQ(show(left.perform_lte(right)), less || equal ? "Bool true" : "Bool false");
    EXPECT_EQ(show(left.perform_gt(right)), !less && !equal ? "Bool true" : "Bool false");
    EXPECT_EQ(show(left.perform_gte(right)), !less ? "Bool true" : "Bool false");
    EXPECT_EQ(show(left.perform_eq(right)), equal ? "Bool true" : "Bool false");
    EXPECT_EQ(show(left.perform_not_eq(right)), equal ? "Bool false" : "Bool true");
  }
  EXPECT_TRUE(TextValue("a").equals(TextValue("a")));
  // equals is case-sensitive, unlike LIKE and REGEXP.
  EXPECT_FALSE(TextValue("a").equals(TextValue("A")));
  EXPECT_FALSE(TextValue("1").equals(IntValue(1)));
  EXPECT_EQ(TextValue("1").compare(IntValue(1)), Ordering::None);
  // The literal is the text itself, with quotes and apostrophes left unescaped.
  EXPECT_EQ(TextValue("it's \"x\"").literal(), "it's \"x\"");
  EXPECT_TRUE(TextValue("").data_type()->is(ast::DataTypeKind::Text));
}

// Comparisons against another kind are kind errors. The null-safe equality reports its operator as
// "=", and addition and contains do not exist for text.
TEST(TextValue, WrongKindsAndMissingOperators) {
  const IntValue one(1);
  const std::vector<std::pair<Binary, std::string>> cases = {
      {&Value::perform_eq, "Unexpected type to perform `=` with"},
      {&Value::perform_not_eq, "Unexpected type to perform `!=` with"},
      {&Value::perform_gt, "Unexpected type to perform `>` with"},
      {&Value::perform_gte, "Unexpected type to perform `>=` with"},
      {&Value::perform_lt, "Unexpected type to perform `<` with"},
      {&Value::perform_lte, "Unexpected type to perform `<=` with"},
      {&Value::perform_add, "Unsupported operator for this type"},
      {&Value::perform_null_safe_eq, "Unexpected type to perform `=` with"},
      {&Value::perform_contains, "Unsupported operator for this type"},
  };
  // Each row uses the text "1" against the Int 1, so a match on the numeric value could not hide a
  // kind error.
  for (const auto& [op, text] : cases) EXPECT_EQ(show((TextValue("1").*op)(one)), "error: " + text) << text;
  // A pattern that is not text never reaches these at run time, but must not crash.
  EXPECT_EQ(show(TextValue("a").perform_like(one)), "error: Unexpected type to perform `LIKE` with");
  EXPECT_EQ(show(TextValue("a").perform_glob(one)), "error: Unexpected type to perform `GLOB` with");
  EXPECT_EQ(show(TextValue("a").perform_regexp(one)), "error: Unexpected type to perform `REGEXP` with");
}

// A row for the pattern operators: the operator, the subject text, the pattern text and the
// expected show() string.
struct MatchCase {
  const char* name;
  Binary op;
  std::string subject;
  std::string pattern;
  std::string expected;
};

// LIKE compares lower-cased subject and pattern, applying full case mapping. The subject is split
// at each line feed, and the result is true when any one line matches the whole pattern. "x\n"
// therefore has an empty last line that the empty pattern matches. A carriage return is not a
// separator, so "a\r" is a two-character line that "a_" matches.
TEST(TextValue, Like) {
  const Binary like = &Value::perform_like;
  const std::vector<MatchCase> cases = {
      {"like is case-blind", like, "Hello", "h%", "Bool true"},
      {"underscores", like, "100", "1__", "Bool true"},
      {"underscore is a code point", like, "\xC3\xA9", "_", "Bool true"},
      {"whole line must match", like, "abcd", "abc", "Bool false"},
      {"first line", like, "fix: a\nb", "fix%", "Bool true"},
      {"second line", like, "fix: a\nb", "b", "Bool true"},
      {"no line spans both", like, "fix: a\nb", "%a%b%", "Bool false"},
      {"empty last line", like, "x\n", "", "Bool true"},
      {"empty text", like, "", "", "Bool true"},
      {"carriage return is ordinary", like, "a\r\nb", "a", "Bool false"},
      {"carriage return is a character", like, "a\r\nb", "a_", "Bool true"},
      {"final sigma in the subject", like, "\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3", "\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x82",
       "Bool true"},  // 'ΟΔΟΣ' LIKE 'οδος'
      {"full mapping lengthens", like, "\xC4\xB0", "i_", "Bool true"},  // 'İ' lower-cases to two code points
      {"full mapping lengthens 2", like, "\xC4\xB0", "_", "Bool false"},
      {"pattern is lower-cased", like, "abc", "ABC", "Bool true"},
  };
  // Both subject and pattern are TextValues here, so every row reaches the matcher instead of the
  // kind check.
  for (const auto& c : cases) {
    EXPECT_EQ(show((TextValue(c.subject).*c.op)(TextValue(c.pattern))), c.expected) << c.name;
  }
}

// Only "%" and "_" are wildcards of LIKE: every other character, the engine's
// operators included, stands for itself.
TEST(TextValue, LikeTakesEveryOtherCharacterLiterally) {
  struct Case {
    std::string subject;
    std::string pattern;
    bool matches;
  };
  // Most rows pair a pattern that uses a regex operator with a subject that a regex reading would
  // match, such as "cc" against "c+", and expect false. Backslash escapes nothing: "a\_" still
  // matches "a\b" because "_" stays a wildcard. The last line-feed rows show lines are matched
  // separately: "%c%r%" fails because no single line has a c followed by an r, although the whole
  // text does.
  const std::vector<Case> cases = {
      {"docs/cmd", "%.md", false},
      {"docs/a.md", "%.md", true},
      {"abc", "a.c", false},
      {"a.c", "a.c", true},
      {"c++", "c++", true},
      {"cc", "c+", false},
      {"a+b", "a+b", true},
      {"aab", "a+b", false},
      {"a|b", "a|b", true},
      {"a", "a|b", false},
      {"xb", "%a|b", false},
      {"[abc]", "[abc]", true},
      {"b", "[abc]", false},
      {"[a", "[%", true},
      {"a]", "%]", true},
      {"a\\b", "a\\b", true},
      {"a\\b", "a\\_", true},
      {"ab", "a\\b", false},
      {"a\\%b", "a\\%", true},
      {"cost $5", "%$5", true},
      {"cost 5", "%5$", false},
      {"^x", "^x", true},
      {"x", "^x", false},
      {"2*3", "2*3", true},
      {"223", "2*3", false},
      {"a?", "a?", true},
      {"", "a?", false},
      {"f(x)", "f(%)", true},
      {"f(", "f(", true},
      {"a{2}", "a{2}", true},
      {"aa", "a{2}", false},
      {"\\d", "\\d", true},
      {"1", "\\d", false},
      {"(?i)x", "(?i)x", true},
      {"one\ntwo", "one\ntwo", true},
      {"one\ntwo", "one_two", false},
      {"C++ Parser", "c++%", true},
      {"README.MD", "%.md", true},
      {"\xC3\x89T\xC3\x89.txt", "\xC3\xA9t\xC3\xA9._xt", true},  // 'ÉTÉ.txt' LIKE 'été._xt'
      {"src/a.c\nREADME.md", "readme.md", true},
      {"src/a.c\nREADME.md", "%.c", true},
      {"src/a.c\nREADME.md", "%c%r%", false},
      {"100%", "100%", true},
      {"1_0", "1_0", true},
      {"100", "1_0", true},
  };
  // The failure message spells the row out as a LIKE expression, so the bad row is readable
  // without the table.
  for (const auto& c : cases) {
    const std::string expected = c.matches ? "Bool true" : "Bool false";
    EXPECT_EQ(show(TextValue(c.subject).perform_like(TextValue(c.pattern))), expected)
        << "'" << c.subject << "' LIKE '" << c.pattern << "'";
  }
}

// REGEXP reads the query language's regular expressions, ignores letter case as LIKE
// does and matches anywhere in the text unless the pattern anchors itself; "^" and "$"
// are the ends of the whole text, "%" and "_" plain characters.
TEST(TextValue, Regexp) {
  // REGEXP ignores case without lower-casing the pattern, which keeps escapes like \W and \D
  // intact. Compile failures come back as errors naming the pattern text, and RE2's single-byte \C
  // is refused.
  const Binary regexp = &Value::perform_regexp;
  const std::vector<MatchCase> cases = {
      {"case ignored", regexp, "Fix the bug", "fix", "Bool true"},
      {"case ignored in the pattern", regexp, "abc", "B", "Bool true"},
      {"case ignored beyond ASCII", regexp, "\xC3\x89T\xC3\x89", "\xC3\xA9t\xC3\xA9", "Bool true"},  // ÉTÉ, été
      {"anywhere", regexp, "abc", "b", "Bool true"},
      {"dot in a class", regexp, "a.c", "a[.]c", "Bool true"},
      {"dot is any character", regexp, "ABC", "a.c", "Bool true"},
      {"alternative with an anchor", regexp, "abc", "x|c$", "Bool true"},
      {"anchored start", regexp, "abc", "^b", "Bool false"},
      {"both anchors", regexp, "abc", "^abc$", "Bool true"},
      {"percent is plain", regexp, "abc", "%b%", "Bool false"},
      {"percent matches itself", regexp, "50%", "0%", "Bool true"},
      {"underscore is plain", regexp, "axb", "a_b", "Bool false"},
      {"no match", regexp, "abc", "z", "Bool false"},
      // A lower-cased pattern would turn \W into \w and \D into \d.
      {"upper-case class kept", regexp, "ABC", "\\W", "Bool false"},
      {"upper-case class kept 2", regexp, "ABC", "^\\D+$", "Bool true"},
      {"digits beyond ASCII", regexp, "\xD9\xA3", "^\\d$", "Bool true"},  // ARABIC-INDIC DIGIT THREE
      {"named group", regexp, "2024-05", "^(?<year>\\d{4})-", "Bool true"},
      {"caret is the text's start", regexp, "fix: a\nb", "^b", "Bool false"},
      {"dollar is the text's end", regexp, "fix: a\nb", "a$", "Bool false"},
      {"dollar not before a final line feed", regexp, "ab\n", "b$", "Bool false"},
      {"lines on request", regexp, "fix: a\nb", "(?m)^b$", "Bool true"},
      {"dot stops at a line feed", regexp, "a\nb", "a.b", "Bool false"},
      {"dot crosses on request", regexp, "a\nb", "(?s)a.b", "Bool true"},
      {"pattern spans lines", regexp, "fix: a\nb", "a\nb", "Bool true"},
      {"empty pattern", regexp, "abc", "", "Bool true"},
      {"empty text", regexp, "", "", "Bool true"},
      {"empty text, some pattern", regexp, "", "a", "Bool false"},
      {"unclosed class", regexp, "abc", "a[b", "error: missing ]: [b"},
      {"unclosed group", regexp, "abc", "a(b", "error: missing ): a(b"},
      {"error names the text as written", regexp, "abc", "[\\d", "error: missing ]: [\\d"},
      {"single bytes refused", regexp, "abc", "a\\Cb", "error: \\C matches single bytes, which may split a character"},
  };
  // Same row shape as LIKE, so both operators run through one loop form.
  for (const auto& c : cases) {
    EXPECT_EQ(show((TextValue(c.subject).*c.op)(TextValue(c.pattern))), c.expected) << c.name;
  }
}

// GLOB: "*" any text, "?" one character, "[...]" and "[^...]" a class, every other
// character itself; case kept; the whole text, line feeds included.
TEST(TextValue, Glob) {
  // GLOB classes follow the rows below. A "]" right after "[" or "[^" is a member. "!" does not
  // negate. A range written backwards, like [c-a], adds only its first character. A "-" first,
  // last, or right after a range is a plain member. An unclosed "[" makes the whole pattern match
  // nothing, even when the subject holds that same text.
  const Binary glob = &Value::perform_glob;
  const std::vector<MatchCase> cases = {
      {"question mark", glob, "abc", "a?c", "Bool true"},
      {"question mark is a code point", glob, "\xC3\xA9", "?", "Bool true"},
      {"question mark is one code point", glob, "\xC3\xA9\xC3\xA9", "?", "Bool false"},
      {"case kept", glob, "abc", "A*", "Bool false"},
      {"star", glob, "abc", "*", "Bool true"},
      {"star over nothing", glob, "", "*", "Bool true"},
      {"empty pattern", glob, "", "", "Bool true"},
      {"empty pattern, some text", glob, "a", "", "Bool false"},
      {"whole text", glob, "xabc", "abc", "Bool false"},
      {"dot is plain", glob, "a.c", "a.c", "Bool true"},
      {"dot is plain 2", glob, "abc", "a.c", "Bool false"},
      {"plus is plain", glob, "aa", "a+", "Bool false"},
      {"plus matches itself", glob, "c++", "c++", "Bool true"},
      {"bar is plain", glob, "a", "a|b", "Bool false"},
      {"bar matches itself", glob, "a|b", "a|b", "Bool true"},
      {"parentheses are plain", glob, "f(x)", "f(*)", "Bool true"},
      {"lone parenthesis", glob, "f(", "f(", "Bool true"},
      {"braces are plain", glob, "aa", "a{2}", "Bool false"},
      {"anchors are plain", glob, "^x$", "^x$", "Bool true"},
      {"backslash is plain", glob, "a\\b", "a\\b", "Bool true"},
      {"backslash escapes nothing", glob, "a*", "a\\*", "Bool false"},
      {"star crosses a line feed", glob, "fix: a\nb", "fix*b", "Bool true"},
      {"question mark is a line feed", glob, "a\nb", "a?b", "Bool true"},
      {"end is the very end", glob, "a\n", "a", "Bool false"},
      {"class", glob, "b", "[abc]", "Bool true"},
      {"class misses", glob, "d", "[abc]", "Bool false"},
      {"class keeps case", glob, "B", "[abc]", "Bool false"},
      {"range", glob, "m", "[a-z]", "Bool true"},
      {"range keeps case", glob, "M", "[a-z]", "Bool false"},
      {"range beyond ASCII", glob, "\xC3\xA9", "[\xC3\xA0-\xC3\xAA]", "Bool true"},  // é in [à-ê]
      {"negated", glob, "x", "[^a-c]", "Bool true"},
      {"negated misses", glob, "b", "[^a-c]", "Bool false"},
      {"negated takes a line feed", glob, "\n", "[^a]", "Bool true"},
      {"bracket first is a member", glob, "]", "[]]", "Bool true"},
      {"bracket first after caret", glob, "]", "[^]]", "Bool false"},
      {"bracket first after caret 2", glob, "x", "[^]]", "Bool true"},
      {"opening bracket in a class", glob, "[", "[[]", "Bool true"},
      {"dash last", glob, "-", "[a-]", "Bool true"},
      {"dash first", glob, "-", "[-a]", "Bool true"},
      {"dash after a range", glob, "-", "[a-c-e]", "Bool true"},
      {"dash after a range 2", glob, "d", "[a-c-e]", "Bool false"},
      {"backwards range keeps its first", glob, "c", "[c-a]", "Bool true"},
      {"backwards range adds nothing else", glob, "b", "[c-a]", "Bool false"},
      {"exclamation mark is a member", glob, "!", "[!a]", "Bool true"},
      {"exclamation mark does not negate", glob, "b", "[!a]", "Bool false"},
      {"wildcards in a class are plain", glob, "*", "[*?]", "Bool true"},
      {"wildcards in a class are plain 2", glob, "x", "[*?]", "Bool false"},
      {"backslash in a class", glob, "\\", "[\\]", "Bool true"},
      {"unclosed bracket matches nothing", glob, "[", "[", "Bool false"},
      {"unclosed bracket matches nothing 2", glob, "a[b", "a[b", "Bool false"},
      {"unclosed bracket after a star", glob, "abc", "*[", "Bool false"},
      {"bracket closed later", glob, "ab]", "a[b]]", "Bool true"},
  };
  // Both sides are TextValues, so every row tests matching, not kind checks.
  for (const auto& c : cases) {
    EXPECT_EQ(show((TextValue(c.subject).*c.op)(TextValue(c.pattern))), c.expected) << c.name;
  }
}

// Only these exact lower-case spellings convert. Any other text, including other letter cases,
// surrounding spaces and the empty text, gives Null rather than an error.
TEST(TextValue, CastToBoolean) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"1", "Bool true"},   {"t", "Bool true"},     {"y", "Bool true"},     {"yes", "Bool true"},
      {"true", "Bool true"}, {"on", "Bool true"},   {"0", "Bool false"},    {"f", "Bool false"},
      {"n", "Bool false"},  {"no", "Bool false"},   {"false", "Bool false"}, {"off", "Bool false"},
      {"Yes", "Null"},      {"TRUE", "Null"},       {"", "Null"},           {" true", "Null"},
      {"true ", "Null"},    {"2", "Null"},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(show(TextValue(text).perform_cast(ast::BooleanType())), expected) << "'" << text << "'";
  }
}

TEST(TextValue, CastToDateTimeAndTime) {
  struct Case {
    std::string text;
    // The row holds a reference to the target type. The locals below outlive the vector, so every
    // reference stays valid through the loop.
    const ast::DataType& target;
    std::string expected;
  };
  const ast::DateType date;
  const ast::DateTimeType datetime;
  const ast::TimeType time;
  // An error comes only from a text with the shape of a day or moment that names no real one, such
  // as 2024-02-30 or 2023-02-29, since 2023 is not a leap year. Text without the shape yields 0.
  // The time target takes any text unchecked, so "not a time" becomes a Time with that literal.
  const std::vector<Case> cases = {
      {"2024-01-02", date, "Date 1704153600"},
      {"2024-02-29", date, "Date 1709164800"},
      {"1969-12-31", date, "Date -86400"},
      {"2024-02-30", date, "error: Invalid Date value `2024-02-30`"},
      {"2023-02-29", date, "error: Invalid Date value `2023-02-29`"},
      // Texts without the shape of a date keep the old answer, the first day.
      {"02.01.2024", date, "Date 0"},
      {"", date, "Date 0"},
      {"2024-01-02 03:04:05", date, "Date 0"},
      {"2024-01-02 03:04:05.678", datetime, "DateTime 1704164645"},
      {"2024-01-02 03:04:05", datetime, "DateTime 1704164645"},
      // A day alone is its midnight.
      {"2024-01-02", datetime, "DateTime 1704153600"},
      {"2024-02-30", datetime, "error: Invalid DateTime value `2024-02-30`"},
      {"yesterday", datetime, "DateTime 0"},
      {"2024-02-30 00:00:00", datetime, "error: Invalid DateTime value `2024-02-30 00:00:00`"},
      // Shaped like a literal (a fourth time field is not looked at) yet no moment.
      {"2024-01-02 03:04:05:99", datetime, "error: Invalid DateTime value `2024-01-02 03:04:05:99`"},
      {"2024-01-02 24:00:00", datetime, "DateTime 0"},
      // Every text the literal checks accept as a date or a moment and that names a real
      // one reads back as it: the checks allow a "+", wider fields and any white space.
      {"20-01-0001", date, "Date -61536067200"},
      {"+202-01-01", date, "Date -55792713600"},
      {"2024-+1-+1", date, "Date 1704067200"},
      {"2024-001-1", date, "Date 1704067200"},
      {"9999999-1-", date, "Date 0"},
      {"999999-1-1", date, "error: Invalid Date value `999999-1-1`"},  // beyond the calendar's years
      {"2024-01-02  03:04:05", datetime, "DateTime 1704164645"},
      {" 2024-01-02 03:04:05", datetime, "DateTime 1704164645"},
      {"2024-01-02 03:04:05\n", datetime, "DateTime 1704164645"},
      {"2024-01-02\t03:04:05", datetime, "DateTime 1704164645"},
      {"2024-01-02\xE2\x80\x83" "03:04:05", datetime, "DateTime 1704164645"},  // an em space
      {"2024-01-02 +3:04:05", datetime, "DateTime 1704164645"},
      {"20-01-0001 03:04:05.6", datetime, "DateTime -61536056155"},
      {"2024-01-02 03:04:05.6.7", datetime, "error: Invalid DateTime value `2024-01-02 03:04:05.6.7`"},
      {"12:30:00", time, "Time 12:30:00"},
      {"not a time", time, "Time not a time"},
      {"", time, "Time "},
  };
  // The original text is quoted in the failure message, so white-space rows stay legible.
  for (const auto& c : cases) {
    EXPECT_EQ(show(TextValue(c.text).perform_cast(c.target)), c.expected) << "'" << c.text << "'";
  }
  // Text cannot be cast to Text itself or to an interval; both are refused with the generic CAST
  // error.
  for (const auto& target : ast::make_type_list(ast::make_text_type(), ast::make_interval_type())) {
    EXPECT_EQ(show(TextValue("1").perform_cast(*target)), "error: Unexpected value to perform `CAST` with");
  }
}

// A text becomes an Int or a Float when it spells one, white space around allowed;
// any other text is an error that names it.
TEST(TextValue, CastToNumbers) {
  const ast::IntType integer;
  const ast::FloatType real;
  // Renders Int and Float results with their kind, so "Int 5" and "Float 5" stay distinct.
  const auto number = [](const ValueResult& result) -> std::string {
    if (!result) return "error: " + result.error();
    const Value& v = **result;
    if (v.is(ValueKind::Int)) return "Int " + v.literal();
    if (v.is(ValueKind::Float)) return "Float " + v.literal();
    return "other " + v.literal();
  };
  // An array of an unnamed struct whose target member refers to the local integer and real types
  // declared above.
  const struct {
    std::string text;
    const ast::DataType& target;
    std::string expected;
  } cases[] = {
      {"12", integer, "Int 12"},
      {"  -7\t\n", integer, "Int -7"},
      {"+0", integer, "Int 0"},
      {"\u3000" "5\u00a0", integer, "Int 5"},  // Unicode white space
      {"007", integer, "Int 7"},
      {"9223372036854775807", integer, "Int 9223372036854775807"},
      {"-9223372036854775808", integer, "Int -9223372036854775808"},
      {"9223372036854775808", integer, "error: '9223372036854775808' is outside the Int range"},
      {"-99999999999999999999", integer, "error: '-99999999999999999999' is outside the Int range"},
      {"x", integer, "error: 'x' is not an Int"},
      {"", integer, "error: '' is not an Int"},
      {"  ", integer, "error: '  ' is not an Int"},
      {"1.5", integer, "error: '1.5' is not an Int"},
      {"1 2", integer, "error: '1 2' is not an Int"},
      {"-", integer, "error: '-' is not an Int"},
      {"--1", integer, "error: '--1' is not an Int"},
      {"0x1F", integer, "error: '0x1F' is not an Int"},
      {"1_000", integer, "error: '1_000' is not an Int"},
      {"yes", integer, "error: 'yes' is not an Int"},
      {"\u0661", integer, "error: '\u0661' is not an Int"},  // only ASCII digits
      {"1.5", real, "Float 1.5"},
      {" -2 ", real, "Float -2"},
      {"+.5", real, "Float 0.5"},
      {"5.", real, "Float 5"},
      {"1e3", real, "Float 1000"},
      {"2.5E-3", real, "Float 0.0025"},
      {"1e+2", real, "Float 100"},
      {"inf", real, "Float inf"},
      {"-Infinity", real, "Float -inf"},
      {"NaN", real, "Float NaN"},
      {"1e999", real, "error: '1e999' is outside the Float range"},
      {"1e-999", real, "error: '1e-999' is outside the Float range"},
      {".", real, "error: '.' is not a Float"},
      {"e5", real, "error: 'e5' is not a Float"},
      {"1e", real, "error: '1e' is not a Float"},
      {"-nan", real, "error: '-nan' is not a Float"},
      {"nan(1)", real, "error: 'nan(1)' is not a Float"},
      {"0x1p3", real, "error: '0x1p3' is not a Float"},
      {"1,5", real, "error: '1,5' is not a Float"},
  };
  // Each row's text is streamed on failure.
  for (const auto& c : cases) EXPECT_EQ(number(TextValue(c.text).perform_cast(c.target)), c.expected) << c.text;
  // A long text is named by its first 40 characters; a broken sequence shows as U+FFFD.
  EXPECT_EQ(number(TextValue(std::string(100, 'z')).perform_cast(integer)),
            "error: '" + std::string(40, 'z') + "...' is not an Int");
  // The invalid byte 0xFF is shown as the replacement character U+FFFD, so the message is always
  // well-formed UTF-8.
  EXPECT_EQ(number(TextValue("\xff").perform_cast(real)), "error: '\uFFFD' is not a Float");
}

TEST(RegexCache, TranslatesWildcards) {
  // LIKE becomes an anchored RE2 pattern. Letters are lower-cased, "%" becomes ".*", "_" becomes
  // ".", and every other character is quoted, so "." becomes "\.".
  EXPECT_EQ(like_to_regex("A%b_.c"), "^a.*b.\\.c$");
  // Every character outside the wildcards and classes is quoted, and a class is spelt
  // out by code point so that nothing in it keeps a meaning of RE2's own.
  EXPECT_EQ(glob_to_regex("a.*?+[b-c\\]"), "^a\\..*.\\+[\\x{62}\\x{62}-\\x{63}\\x{5C}]$");
}

// The capacity is 2. After "a+" (Regex) and "a+" (Like) are inserted, touching the Regex entry
// leaves the Like entry least recent. Inserting "b" then evicts the Like entry, so a fresh Like
// lookup compiles a new expression while the Regex one keeps its address.
TEST(RegexCache, ReusesCompiledPatternsAndEvictsTheLeastRecent) {
  RegexCache cache(2);
  const auto a = cache.get_or_compile("a+");
  ASSERT_TRUE(a);
  // A hit returns the same compiled object, compared by address.
  EXPECT_EQ(cache.get_or_compile("a+")->get(), a->get());
  // The same text read as another syntax is another expression.
  const auto a_like = cache.get_or_compile("a+", PatternSyntax::Like);
  ASSERT_TRUE(a_like);
  EXPECT_NE(a_like->get(), a->get());
  EXPECT_EQ(cache.size(), 2u);

  // "a+" (Regex) was used last but one; touching it makes the Like entry the oldest.
  EXPECT_EQ(cache.get_or_compile("a+")->get(), a->get());
  ASSERT_TRUE(cache.get_or_compile("b"));
  EXPECT_EQ(cache.size(), 2u);
  EXPECT_EQ(cache.get_or_compile("a+")->get(), a->get());
  EXPECT_NE(cache.get_or_compile("a+", PatternSyntax::Like)->get(), a_like->get());
  // An evicted expression stays usable by whoever holds it.
  EXPECT_TRUE(RE2::PartialMatch("xaay", **a_like) == false);
  EXPECT_TRUE(RE2::FullMatch("aa", **a));

  // Failures are answered but not kept.
  const auto bad = cache.get_or_compile("(");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "missing ): (");
  EXPECT_EQ(cache.size(), 2u);
}

TEST(RegexCache, SharedAcrossThreadsWhileEvicting) {
  // More patterns than places, so entries leave the cache while other threads use them.
  RegexCache cache(3);
  std::vector<std::thread> threads;
  // Each thread counts only into its own slot, indexed by t, so the counters need no locking.
  std::vector<int> wrong(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&cache, &wrong, t] {
      for (int i = 0; i < 300; ++i) {
        // The digits run from 0 to 7 and never reach 9. The offset t makes threads ask for
        // different patterns at the same moment.
        const std::string digit = std::to_string((i + t) % 8);
        const auto regex = cache.get_or_compile("x" + digit, PatternSyntax::Glob);
        // A lookup counts as wrong if it fails, if the glob "xN" misses its own text, or if it
        // also matches "x9". That would mean another pattern's expression was handed out.
        if (!regex || !RE2::PartialMatch("x" + digit, **regex) || RE2::PartialMatch("x9", **regex)) ++wrong[t];
      }
    });
  }
  // Every thread is joined before the counters are read, which also keeps the captured references
  // valid until the threads are done.
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(wrong, std::vector<int>(4, 0));
  // However much churn the threads caused, the cache never grows beyond its capacity.
  EXPECT_LE(cache.size(), 3u);
}

}  // namespace
}  // namespace lorvo::core
