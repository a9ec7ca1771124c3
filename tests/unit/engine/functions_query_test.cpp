// The scalar functions of the standard library called through whole query texts:
// the signature check of each call (counts, optional, variadic and variant
// parameters, implicit casts of text literals, result types resolved from the
// arguments), the diagnostics of wrong calls, and values of unexpected kinds or Nulls
// reaching the functions at run time. The functions' own edge cases are tested
// directly in the library's tests; here each family is called with the cases that
// only the whole road can get wrong.
#ifdef LORVO_ENGINE_TESTS_WITH_STD

#include <algorithm>
#include <cctype>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine_test_support.h"
#include "lorvo/parser/query.h"
#include "lorvo/std/registry.h"

namespace lorvo::engine::testing {
namespace {

// Seconds in one day. D and DT take seconds counted from 1970-01-01, so whole days are built as
// multiples of this: 19723 * kDay renders as 2024-01-01 and -kDay as 1969-12-31 in the events
// expectations below.
constexpr std::int64_t kDay = 86400;

// Wraps a seconds-from-1970 count in a Date value for the rows of a test table; callers pass whole
// multiples of kDay.
core::ValuePtr D(std::int64_t timestamp) { return std::make_unique<core::DateValue>(timestamp); }
// Wraps a seconds-from-1970 count in a DateTime value; unlike D, any second is allowed, so DT(-1)
// is the last second of 1969.
core::ValuePtr DT(std::int64_t timestamp) { return std::make_unique<core::DateTimeValue>(timestamp); }

// Fixture that runs whole query texts against an environment holding the standard functions. value
// and static_type are for texts that must succeed, and failure is for texts that must not parse.
// parse_select and failure keep the tokens and parse result in members, so token_location and the
// returned references read the latest parse. Each parse therefore invalidates what the previous
// one returned.
class FunctionsQueryTest : public EngineTest {
 public:
  FunctionsQueryTest() {
    // Queries are checked against env while they are parsed, so the functions must be registered
    // here, before any test body parses a call; without this every call fails as an unknown
    // function.
    stdlib::add_standard_functions(env);

    // events(day Date, stamp DateTime, word Text): the middle row is all Nulls; the
    // last lies just before 1970.
    add_table("events", {"day", "stamp", "word"},
              {{"day", ast::make_date_type}, {"stamp", ast::make_date_time_type}, {"word", ast::make_text_type}});
    // Rows go straight into the provider's table that add_table just declared; the table must
    // exist before this lookup.
    auto& events = provider.tables["events"].rows;
    // 19783 * kDay plus 10 h 20 min 30 s renders as 2024-03-01 10:20:30. The sharp s makes upper()
    // grow the text (STRASSE) while len() still counts 6 characters.
    events.push_back(values(D(19723 * kDay), DT(19783 * kDay + 10 * 3600 + 20 * 60 + 30), T("Straße")));
    // One row of all Nulls, so every function over these columns is also reached with Null
    // arguments at run time.
    events.push_back(values(N(), N(), N()));
    // Values before 1970 have negative seconds: -kDay is 1969-12-31, and -1 is 23:59:59 of that
    // day. The text holds a space, a tab, a space, "pad" and a no-break space, 7 characters, so
    // trim() must remove both ASCII and Unicode white space.
    events.push_back(values(D(-kDay), DT(-1), T(" \t pad\u00a0")));
  }

  // The one value of `SELECT <expression>`, as text, or "error: <text>".
  std::string value(std::string_view expression) {
    // The alias fixes the rendered header to "v", so a one-row result renders as "v\n<value>\n".
    const std::string rendered = table("SELECT " + std::string(expression) + " AS v");
    // Errors are already rendered as "error: <text>" and are returned unchanged so expectations
    // can compare them.
    if (rendered.starts_with("error: ")) return rendered;
    // Any rendering that does not start with the "v" header and end in a newline is wrapped in a
    // marker, so the expectation fails visibly instead of comparing a mangled substring.
    if (!rendered.starts_with("v\n") || rendered.back() != '\n') return "<unexpected: " + rendered + ">";
    // Drops the two-character header line and the final newline. For example, "v\n5\n" has size 4,
    // so substr(2, 1) gives "5".
    return rendered.substr(2, rendered.size() - 3);
  }

  // The static type that the front end gives the first selected expression.
  std::string static_type(std::string_view text) {
    // The statement pointer refers into the parsed member and stays valid only until the next
    // parse through this fixture.
    const parser::SelectStatement* select = parse_select(text);
    if (!select || select->selected_exprs.empty()) return "<none>";
    // The type's literal text is what expectations compare, e.g. "Array(Any)" or "Range(Date)".
    return select->selected_exprs.front()->expr_type()->literal();
  }

  // Parses text and returns its last query's select statement. Tokens and result are stored in
  // members because the returned pointer, and later token_location calls, read from them.
  const parser::SelectStatement* parse_select(std::string_view text) {
    // A text that fails to tokenize becomes an empty token list, so the failure surfaces as a
    // parse diagnostic rather than an exception from value().
    tokens = parser::tokenize(text).value_or(parser::TokenList{});
    parsed = parser::parse_queries(tokens, env);
    // A parse failure is recorded as a non-fatal test failure, and null is returned so callers can
    // ASSERT on it.
    if (!parsed) {
      ADD_FAILURE() << text << ": " << parsed.error()->message;
      return nullptr;
    }
    // The last query is taken and assumed to be a select; the texts given here hold one SELECT.
    const auto& query = parsed->back().as<parser::SelectQuery>();
    return &query.select.value();
  }

  // The diagnostic of a text that must fail to parse.
  const parser::Diagnostic& failure(std::string_view text) {
    // Tokenizing must succeed, so that a test of a signature check cannot pass on a lexical error.
    auto tokenized = parser::tokenize(text);
    EXPECT_TRUE(tokenized.has_value()) << text;
    tokens = tokenized.value_or(parser::TokenList{});
    parsed = parser::parse_queries(tokens, env);
    // A text that parses is itself a test failure; the code then goes on with a placeholder
    // diagnostic.
    EXPECT_FALSE(parsed.has_value()) << text << " parsed";
    // Function-local static, so the returned reference stays valid after this call; it has no
    // location, helps or notes.
    static const parser::Diagnostic kParsed = parser::Diagnostic::error("<parsed>");
    // The error reference points into parsed and is invalidated by the next parse through the
    // fixture.
    return parsed ? kParsed : *parsed.error();
  }

  // The location of the nth token (from 0) whose text is `text`, regardless of case.
  parser::SourceLocation token_location(std::string_view text, std::size_t nth = 0) const {
    for (const auto& token : tokens) {
      const std::string display = token.kind.display();
      // The four-iterator std::equal also requires equal lengths, so "lower" does not match a
      // longer token that starts with it.
      const bool same = std::equal(display.begin(), display.end(), text.begin(), text.end(),
                                   [](char a, char b) { return std::tolower(a) == std::tolower(b); });
      // nth is decremented only on a match because of the &&, so nth = 1 skips the first matching
      // token and returns the second.
      if (same && nth-- == 0) return token.location;
    }
    // Reaching here means the expected token is absent; the failure is recorded and an empty
    // location is returned, which will not equal a real diagnostic location.
    ADD_FAILURE() << "no token " << text;
    return {};
  }

  // Tokens of the latest parse, kept alive for token_location and for anything in parsed that
  // refers to them.
  parser::TokenList tokens;
  // Result of the latest parse: either the queries or the diagnostic that failure() hands out by
  // reference.
  parser::DiagResult<std::vector<parser::Query>> parsed;
};

// One expression to place after SELECT, and the exact text value() must return for it.
struct ValueCase {
  const char* expression;
  const char* expected;
};

// Checks each case independently; SCOPED_TRACE adds the expression to any failure message, so one
// wrong case does not hide the others.
void expect_values(FunctionsQueryTest& test, std::span<const ValueCase> cases) {
  for (const ValueCase& c : cases) {
    SCOPED_TRACE(c.expression);
    EXPECT_EQ(test.value(c.expression), c.expected);
  }
}

// Lets a braced list of cases be passed directly; the span views the list's backing array, which
// lives until the end of the call.
void expect_values(FunctionsQueryTest& test, std::initializer_list<ValueCase> cases) {
  expect_values(test, std::span<const ValueCase>(cases.begin(), cases.size()));
}

// ---- signature check and diagnostics ------------------------------------------------

TEST_F(FunctionsQueryTest, WrongCallsReportTheSignatureMismatchAtTheFunctionName) {
  // One wrong call: the query text, the exact message, and the token text the diagnostic location
  // must match.
  struct Case {
    const char* text;
    const char* message;
    const char* at;  // the token the diagnostic points at
  };
  // The counts show the three message forms: an exact count when there are only required or
  // optional parameters, and "at least" when required parameters are missing. round(1.5, 1, 2)
  // gives "expects `2`" because 2 is the most it accepts.
  const Case cases[] = {
      // Argument counts: no parameters, only required ones, trailing optional ones,
      // and a variadic tail that needs its required ones first.
      {"SELECT pi(1)", "Function `pi` expects `0` arguments but got `1`", "pi"},
      {"SELECT uuid(1, 2)", "Function `uuid` expects `0` arguments but got `2`", "uuid"},
      {"SELECT replace('a', 'b')", "Function `replace` expects at least `3` arguments but got `2`", "replace"},
      {"SELECT round()", "Function `round` expects at least `1` arguments but got `0`", "round"},
      {"SELECT round(1.5, 1, 2)", "Function `round` expects `2` arguments but got `3`", "round"},
      {"SELECT str(1, 2, 3, 4)", "Function `str` expects `3` arguments but got `4`", "str"},
      {"SELECT concat('a')", "Function `concat` expects at least `2` arguments but got `1`", "concat"},
      {"SELECT concat_ws(',', 'a')", "Function `concat_ws` expects at least `3` arguments but got `2`", "concat_ws"},
      {"SELECT greatest(1)", "Function `greatest` expects at least `2` arguments but got `1`", "greatest"},
      // MOD arrives as the `%` token, located over the word.
      {"SELECT mod(7)", "Function `mod` expects at least `2` arguments but got `1`", "%"},
      {"SELECT left('abc')", "Function `left` expects at least `2` arguments but got `1`", "left"},
      // Types: the argument is named as users count it, and the expected type is the
      // parameter's own text (variant, optional, or resolved from the arguments).
      {"SELECT lower(1)", "Function `lower`: the first argument has type `Int`, where `Text` is expected", "lower"},
      {"SELECT lower(NULL)", "Function `lower`: the first argument has type `Null`, where `Text` is expected",
       "lower"},
      {"SELECT sin(1)", "Function `sin`: the first argument has type `Int`, where `Float` is expected", "sin"},
      {"SELECT abs('x')", "Function `abs`: the first argument has type `Text`, where `[Int | Float]` is expected",
       "abs"},
      {"SELECT str('x')", "Function `str`: the first argument has type `Text`, where `[Int | Float]` is expected",
       "str"},
      {"SELECT str(1.5, 'x')", "Function `str`: the second argument has type `Text`, where `Int?` is expected",
       "str"},
      {"SELECT quotename('a', 1)",
       "Function `quotename`: the second argument has type `Int`, where `Text?` is expected", "quotename"},
      {"SELECT rand(0.5)", "Function `rand`: the first argument has type `Float`, where `Int?` is expected",
       "rand"},
      {"SELECT substring('abc', 1, '2')",
       "Function `substring`: the third argument has type `Text`, where `Int` is expected", "substring"},
      {"SELECT right('abc', 1.5)",
       "Function `right`: the second argument has type `Float`, where `Int` is expected", "right"},
      {"SELECT if(true, 1, 2)", "Function `if`: the third argument has type `Int`, where `Boolean` is expected",
       "if"},
      {"SELECT ifnull(1, 'a')", "Function `ifnull`: the second argument has type `Text`, where `[Int | Null]` is expected",
       "ifnull"},
      {"SELECT coalesce(1, NULL, 'a')",
       "Function `coalesce`: the third argument has type `Text`, where `...[Int | Null]` is expected",
       "coalesce"},
      {"SELECT nullif('a', 1)", "Function `nullif`: the second argument has type `Int`, where `[Text | Null]` is expected",
       "nullif"},
      {"SELECT array_append([1, 2], 'x')",
       "Function `array_append`: the second argument has type `Text`, where `Int` is expected", "array_append"},
      {"SELECT array_replace([1], 1, 'x')",
       "Function `array_replace`: the third argument has type `Text`, where `Int` is expected", "array_replace"},
      {"SELECT array_length(1)",
       "Function `array_length`: the first argument has type `Int`, where `Array(Any)` is expected",
       "array_length"},
      {"SELECT isempty([1])",
       "Function `isempty`: the first argument has type `Array(Int)`, where `Range(Any)` is expected", "isempty"},
      // Only a text that reads as a date is cast; any other text stays a Text.
      {"SELECT year('soon')", "Function `year`: the first argument has type `Text`, where `Date` is expected",
       "year"},
      {"SELECT daterange('2024-01-01', 5)",
       "Function `daterange`: the second argument has type `Int`, where `Date` is expected", "daterange"},
      {"SELECT regexp_like('a', 1)",
       "Function `regexp_like`: the second argument has type `Int`, where `Text` is expected", "regexp_like"},
      {"SELECT justify_days(1)",
       "Function `justify_days`: the first argument has type `Int`, where `Interval` is expected",
       "justify_days"},
  };
  // Each case is traced by its text so a mismatch names the failing query.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const parser::Diagnostic& diagnostic = failure(c.text);
    // Every signature mismatch is an Error with no helps or notes, unlike unresolved names in the
    // next test.
    EXPECT_EQ(diagnostic.label, "Error");
    EXPECT_EQ(diagnostic.message, c.message);
    EXPECT_TRUE(diagnostic.helps.empty() && diagnostic.notes.empty());
    // When the text parsed after all, failure() has already recorded it and returned the
    // placeholder without a location, so the location check is skipped.
    if (parsed) continue;
    // The location must be the function's name token; for mod that is the `%` token the word is
    // read as.
    EXPECT_EQ(diagnostic.location, token_location(c.at));
  }
}

// Undefined arguments get a different message and two helps, whatever the parameter type,
// including a variadic position (third argument of concat) and an unset @ variable.
TEST_F(FunctionsQueryTest, UnresolvedNamesAndUnknownFunctionsHaveTheirHelps) {
  // A name no table or scope knows is Undefined, whatever the parameter accepts.
  struct Case {
    const char* text;
    const char* name;
    const char* number;
  };
  const Case cases[] = {
      {"SELECT lower(nosuch)", "lower", "first"},
      {"SELECT typeof(nosuch)", "typeof", "first"},
      {"SELECT concat('a', 'b', nosuch)", "concat", "third"},
      {"SELECT concat('a', 'b', @unset)", "concat", "third"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // The same message pattern is built from the case's function name and ordinal word.
    const parser::Diagnostic& diagnostic = failure(c.text);
    EXPECT_EQ(diagnostic.message,
              std::string("Function `") + c.name + "`: the " + c.number + " argument has Undefined type");
    // The helps are compared as a whole vector, so their order and count are part of the check.
    EXPECT_EQ(diagnostic.helps,
              (std::vector<std::string>{"Make sure you used a correct field name",
                                        "`DESCRIBE <table>` lists a table's columns; docs/tables.md describes every table"}));
    // The location is checked only when the parse failed as expected; the placeholder has none.
    if (!parsed) {
      EXPECT_EQ(diagnostic.location, token_location(c.name));
    }
  }

  // An unknown name is reported even when nested in an operator, with its own message and a help
  // naming the misspelt function.
  const parser::Diagnostic& unknown = failure("SELECT 1 + lowr('A')");
  EXPECT_EQ(unknown.message, "No such function name");
  EXPECT_EQ(unknown.helps, std::vector<std::string>{"Function `lowr` is not an Aggregation or Standard library function name"});
  if (!parsed) {
    EXPECT_EQ(unknown.location, token_location("lowr"));
  }
}

// A failure inside nested calls must be located at the innermost call whose check fails, not at
// upper or concat around it.
TEST_F(FunctionsQueryTest, DiagnosticsPointAtTheCallThatFailsNotAtAnOuterOne) {
  const parser::Diagnostic& inner = failure("SELECT upper(concat('a', lower(2)))");
  EXPECT_EQ(inner.message, "Function `lower`: the first argument has type `Int`, where `Text` is expected");
  if (!parsed) {
    // The location is optional, so it is asserted present before it is dereferenced.
    ASSERT_TRUE(inner.location.has_value());
    EXPECT_EQ(*inner.location, token_location("lower"));
    // The name token itself, on the first line, from column 25.
    EXPECT_EQ(inner.location->first_line, 1u);
    // "SELECT upper(concat('a', " is 25 characters, so the expectation counts columns from 0 and
    // puts "lower" at 25.
    EXPECT_EQ(inner.location->start_column, 25u);
  }
}

// Covers optional parameters left out or given, and variadic tails given several times.
TEST_F(FunctionsQueryTest, OptionalAndVariadicArgumentsMayBeLeftOutOrRepeated) {
  // Covers round's optional digit count (negative rounds to the left of the point), quotename's
  // one- or two-character quotes (three characters give Null), and str's default width of 10 ("5"
  // and nine spaces). A too-small width cuts the text: str(123456.789, 3, 1) gives "123". concat
  // and concat_ws accept mixed kinds, and concat_ws skips Nulls.
  expect_values(*this, {
                           {"round(2.5)", "3"},
                           {"round(1.25, 1)", "1.3"},
                           {"round(1234.5678, -2)", "1200"},
                           {"quotename('x')", "[x]"},
                           {"quotename('x', '<>')", "<x>"},
                           {"quotename('x', '«')", "«x«"},
                           {"quotename('x', 'abc')", "Null"},
                           {"str(5)", "5         "},
                           // A length applies also without decimals; halves go to even.
                           {"str(2.5, 3)", "2  "},
                           {"str(3.14159, 8, 2)", "3.14    "},
                           {"str(123456.789, 3, 1)", "123"},
                           {"str(-42, 0)", "-42"},
                           {"concat('a', 'b')", "ab"},
                           {"concat('a', 1, 2.5, true, NULL, [1, 2])", "a12.5true[1, 2]"},
                           {"concat_ws('-', 'a', 1)", "a-1"},
                           {"concat_ws(', ', 'a', NULL, false, 'z')", "a, false, z"},
                           {"concat_ws('', 'a', 'b', 'c')", "abc"},
                           {"greatest(1, 5, 3, 5)", "5"},
                           {"least(4, 2, 9, 2)", "2"},
                       });
}

// A text literal given where a Date or DateTime parameter is declared is rewritten into a cast
// while the call is checked, not at run time.
TEST_F(FunctionsQueryTest, TextLiteralsAreCastWhereADateOrTimestampIsDeclared) {
  // The cast is part of the checked call: the argument becomes a cast node.
  for (const char* text : {"SELECT year('2024-03-01')", "SELECT hour('2024-03-01 10:20:30')",
                           "SELECT daterange('2024-01-01', '2024-02-01')"}) {
    SCOPED_TRACE(text);
    const parser::SelectStatement* select = parse_select(text);
    ASSERT_TRUE(select);
    // The single selected expression must still be the call itself, with its arguments replaced.
    const auto& call = select->selected_exprs.front()->as<ast::CallExpr>();
    // Every argument is checked, so both bounds of daterange must have become casts.
    for (const auto& argument : call.arguments) EXPECT_EQ(argument->kind(), ast::ExprKind::Cast);
  }
  // Any, Variant and Text parameters take the text as it is.
  expect_values(*this, {
                           {"isdate('2024-01-01')", "false"},
                           {"typeof('2024-01-01')", "Text"},
                           {"len('2024-01-01')", "10"},
                       });
  // date declares a variant, [Date | DateTime], so the text is not cast and the call fails the
  // check instead.
  const parser::Diagnostic& variant = failure("SELECT date('2024-01-01')");
  EXPECT_EQ(variant.message,
            "Function `date`: the first argument has type `Text`, where `[Date | DateTime]` is expected");
}

// The static type of a call can depend on its arguments: variant and Any parameters take the
// argument's type, and fixed parameters keep their declared type.
TEST_F(FunctionsQueryTest, ResultTypesResolvedFromTheArguments) {
  struct Case {
    const char* text;
    const char* type;
  };
  // abs follows its argument (Int or Float), while sign stays Int even for a Float. coalesce of
  // two Nulls is Null, and greatest, which takes mixed kinds, is Any.
  const Case cases[] = {
      {"SELECT abs(-5)", "Int"},
      {"SELECT abs(-2.5)", "Float"},
      {"SELECT abs(n) FROM nums", "Int"},
      {"SELECT abs(ratio) FROM nums", "Float"},
      {"SELECT sign(-2.5)", "Int"},
      {"SELECT if(n > 1, true, ok) FROM nums", "Boolean"},
      {"SELECT ifnull(n, 0) FROM nums", "Int"},
      {"SELECT ifnull(label, 'none') FROM nums", "Text"},
      {"SELECT coalesce(NULL, ratio, 0.5) FROM nums", "Float"},
      {"SELECT coalesce(NULL, NULL)", "Null"},
      {"SELECT nullif(n, 0) FROM nums", "Int"},
      {"SELECT greatest(1, 2)", "Any"},
      // The array results resolve from the declared parameters, Array(Any), which is
      // neither a variant nor Any, so the arguments are not consulted; the values
      // themselves carry their element types (typeof below).
      {"SELECT array_append([1, 2], 3)", "Array(Any)"},
      {"SELECT array_prepend('a', ['b'])", "Array(Any)"},
      {"SELECT array_remove([1.5], 1.5)", "Array(Any)"},
      {"SELECT array_cat([[1]], [[2]])", "Array(Any)"},
      {"SELECT array_shuffle(['x'])", "Array(Any)"},
      {"SELECT array_replace([true], true, false)", "Array(Any)"},
      {"SELECT trim_array([1], 1)", "Array(Any)"},
      {"SELECT array_agg(label) FROM nums", "Array(Any)"},
      {"SELECT array_positions([1], 1)", "Array(Int)"},
      {"SELECT array_length([1])", "Int"},
      {"SELECT max(ratio) FROM nums", "Float"},
      {"SELECT daterange('2024-01-01', '2024-02-01')", "Range(Date)"},
      {"SELECT int4range(1, 2)", "Range(Int)"},
      {"SELECT tsrange(stamp, stamp) FROM events", "Range(DateTime)"},
      {"SELECT current_time()", "Time"},
      {"SELECT justify_hours(INTERVAL '30 hours')", "Interval"},
  };
  // Only the static type is compared here; these queries are parsed but not run.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(static_type(c.text), c.type);
  }
  // The resolved type is what later operators check against.
  expect_values(*this, {
                           {"abs(-2.5) + 0.5", "3"},
                           {"typeof(array_append([1, 2], 3))", "Array(Int)"},
                           {"typeof(array_prepend('a', ['b']))", "Array(Text)"},
                           {"typeof(array_cat([[1]], [[2]]))", "Array(Array(Int))"},
                           {"array_dims(array_append([1, 2], 3))", "Array(Int)"},
                           {"typeof(array_prepend(0, [1, 2]))", "Array(Int)"},
                       });
  // Because abs(-2.5) resolved to Float, adding a Text fails the check, and the message must name
  // Float rather than Any or Int.
  const parser::Diagnostic& mismatch = failure("SELECT abs(-2.5) + 'x'");
  EXPECT_NE(mismatch.message.find("Float"), std::string::npos) << mismatch.message;
}

// ---- every function through a query ---------------------------------------------------
// One table per family; together they call every scalar name (checked at the end).

const ValueCase kNumberCases[] = {
    {"abs(-5)", "5"},
    {"abs(-2.5)", "2.5"},
    {"abs(-9223372036854775807 - 1)", "-9223372036854775808"},
    {"pi()", "3.141592653589793"},
    {"floor(-1.5)", "-2"},
    {"floor(1000000000000000000000.0)", "9223372036854775807"},
    {"floor(-1000000000000000000000.0)", "-9223372036854775808"},
    {"round(-2.5)", "-3"},
    {"round(2.5, 9999999999)", "2.5"},
    {"square(-3)", "9"},
    {"square(4294967296)", "0"},
    {"sin(0.0)", "0"},
    {"asin(1.0)", "1.5707963267948966"},
    {"asin(2.0)", "NaN"},
    {"cos(0.0)", "1"},
    {"acos(1.0)", "0"},
    {"tan(0.0)", "0"},
    {"atan(1.0)", "0.7853981633974483"},
    {"atn2(1.0, -1.0)", "2.356194490192345"},
    {"sign(-0.0)", "0"},
    {"sign(-3)", "-1"},
    {"sign(0.5)", "1"},
    {"mod(-7, 3)", "-1"},
    {"mod(7, -3)", "1"},
    {"mod(7, 0)", "Null"},
    {"mod(-9223372036854775807 - 1, -1)", "0"},
    {"rand(42) = rand(42)", "true"},
    {"rand() >= 0.0 AND rand() < 1.0", "true"},
    {"rand(7) >= 0.0 AND rand(7) < 1.0", "true"},
};

// Text functions count characters, not bytes: len('é') is 1 while datalength('€') is 3. bin and
// to_hex show the 64-bit two's complement of -1. replicate('ab', 2^62) needs 2^63 characters and
// answers Null. char(2^32 + 65) gives "A", the same as char(65). Out-of-range code points give an
// empty text.
const ValueCase kTextCases[] = {
    {"bin(5)", "101"},
    {"bin(-1)", "1111111111111111111111111111111111111111111111111111111111111111"},
    {"lower('ΟΔΟΣ ΣΑ Σ')", "οδος σα σ"},
    {"upper('straße')", "STRASSE"},
    {"reverse('abc')", "cba"},
    {"reverse('e\u0301x')", "x\u0301e"},
    {"replicate('ab', 3)", "ababab"},
    {"replicate('ab', -1)", ""},
    {"replicate('ab', 4611686018427387904)", "Null"},
    {"space(3)", "   "},
    {"space(-5)", ""},
    {"trim(' \t x y\u00a0\u3000')", "x y"},
    {"trim('\u200bx')", "\u200bx"},
    {"ltrim('  a  ')", "a  "},
    {"rtrim('  a  ')", "  a"},
    {"len('é')", "1"},
    {"len('a  ')", "3"},
    {"datalength('€')", "3"},
    {"ascii('é')", "233"},
    {"ascii('')", "0"},
    {"unicode('€')", "8364"},
    {"char(8364)", "€"},
    {"char(4294967361)", "A"},
    {"char(-1)", ""},
    {"nchar(55296)", ""},
    {"charindex('B', 'abc')", "2"},
    {"charindex('b', 'aéb')", "3"},
    {"charindex('', 'abc')", "1"},
    {"charindex('z', 'abc')", "0"},
    {"replace('Hello World', 'WORLD', 'there')", "Hello there"},
    {"replace('aaa', 'aa', 'b')", "ba"},
    {"replace('ab', '', '-')", "-a-b-"},
    // The dotted capital I lower-cases to two characters: positions must still fit.
    {"replace('İab', 'A', '-')", "İ-b"},
    {"replace('xİy', 'İ', '-')", "x-y"},
    {"substring('héllo', 2, 3)", "éll"},
    {"substring('abc', 3, 2)", "c"},
    {"substring('abc', 0, 2)", "a"},
    {"substring('Git 2.43', 5, 10)", "2.43"},
    {"substring('abc', 2, -1)", ""},
    {"stuff('abc', 2, 1, 'XYZ')", "aXYZc"},
    {"stuff('abc', 4, 0, 'd')", "abcd"},
    {"stuff('héllo', 2, 3, 'E')", "hEo"},
    {"stuff('ab', 2, 2, 'Z')", "aZ"},
    {"stuff('', 1, 0, 'Z')", ""},
    {"left('héllo', 2)", "hé"},
    {"left('abc', 10)", "abc"},
    {"left('abc', 0)", ""},
    {"right('héllo', 3)", "llo"},
    {"right('é', 1)", "é"},
    {"right('aé', 1)", "é"},
    {"right('abc', -1)", "abc"},
    {"translate('abc', 'ab', 'ba')", "aac"},
    {"translate('añb', 'ñb', 'nß')", "anß"},
    {"translate('abc', 'a', 'xy')", ""},
    {"soundex('Robert')", "R163"},
    {"soundex('Élan')", "É450"},
    {"soundex('A b')", "A010"},
    {"soundex('\U0001D538bcd')", "\U0001D538123"},
    {"soundex('')", ""},
    {"strcmp('a', 'b')", "1"},
    {"strcmp('b', 'a')", "0"},
    {"strcmp('a', 'a')", "2"},
    {"strcmp('é', 'z')", "0"},
    {"to_hex(255)", "0xff"},
    {"to_hex(-1)", "0xffffffffffffffff"},
    {"to_hex(0)", "0x0"},
    // quotename, str, concat and concat_ws: see OptionalAndVariadicArguments.
};

// Dates and times follow the calendar across 1970 and leap years: makedate(2024, 60) is 31 + 29 =
// 60 days, so 2024-02-29, while day 366 of 2023 is Null. Dates moved 200000000 days away answer
// Null.
const ValueCase kDateTimeCases[] = {
    {"date(CAST('2024-03-01 10:20:30' AS DateTime))", "2024-03-01"},
    {"date(CAST('2024-03-01' AS Date))", "2024-03-01"},
    // A day is a day: the time of day does not stay in a date made from a timestamp.
    {"date(CAST('2024-03-01 10:20:30' AS DateTime)) = CAST('2024-03-01' AS Date)", "true"},
    {"CAST(CAST('2024-03-01 23:59:59' AS DateTime) AS Date) = CAST('2024-03-01' AS Date)", "true"},
    {"date(CAST('1969-12-31 23:00:00' AS DateTime))", "1969-12-31"},
    {"CAST(date(CAST('2024-03-01 10:20:30' AS DateTime)) AS DateTime)", "2024-03-01 00:00:00.000"},
    {"typeof(current_date())", "Date"},
    {"year(current_date()) >= 2024", "true"},
    {"regexp_like(concat(current_time(), ''), '^[0-2][0-9]:[0-5][0-9]:[0-5][0-9]$')", "true"},
    {"typeof(current_timestamp())", "DateTime"},
    {"hour(now()) BETWEEN 0 AND 23", "true"},
    {"typeof(now())", "DateTime"},
    {"makedate(2024, 60)", "2024-02-29"},
    {"makedate(2023, 365)", "2023-12-31"},
    {"makedate(2023, 366)", "Null"},
    {"makedate(2023, 0)", "Null"},
    {"makedate(262143, 1)", "Null"},
    {"maketime(9, 5, 7)", "9:05:07"},
    {"maketime(1, -5, 0)", "1:-5:00"},
    {"day('2024-02-29')", "29"},
    {"dayofmonth('2024-02-29')", "29"},
    {"dayname('2024-01-01')", "Monday"},
    {"dayname('1969-12-31')", "Wednesday"},
    {"monthname('2024-12-31')", "December"},
    {"hour('1969-12-31 23:59:59')", "23"},
    {"minute('1969-12-31 23:59:59')", "59"},
    {"hour('2024-03-01 10:20:30')", "10"},
    {"isdate(CAST('2024-01-01' AS Date))", "true"},
    {"isdate(CAST('2024-01-01 00:00:00' AS DateTime))", "false"},
    {"isdate(NULL)", "false"},
    {"dayofweek('2024-01-07')", "1"},
    {"weekday('2024-01-07')", "6"},
    {"weekday('1970-01-01')", "3"},
    {"dayofyear('2024-12-31')", "366"},
    {"dayofyear('1969-12-31')", "365"},
    {"weekofyear('2023-01-07')", "2"},
    {"weekofyear('2023-01-02')", "1"},
    {"weekofyear('2024-12-31')", "53"},
    {"quarter('2024-05-01')", "2"},
    {"year('1969-12-31')", "1969"},
    {"month('2024-02-29')", "2"},
    {"to_days('0001-01-01')", "365"},
    {"to_days('0001-01-02')", "366"},
    {"last_day('2024-02-10')", "2024-02-29"},
    {"last_day('2023-12-05')", "2023-12-31"},
    {"yearweek('2024-01-10')", "20242"},
    {"justify_days(INTERVAL '45 days')", "1 month 15 days"},
    {"justify_days(INTERVAL '-40 days') = INTERVAL '-40 days'", "true"},
    {"justify_hours(INTERVAL '2 days 48 hours') = INTERVAL '4 days'", "true"},
    {"justify_hours(INTERVAL '23 hours') = INTERVAL '23 hours'", "true"},
    // Dates pushed past the calendar's years answer Null rather than a wrong day.
    {"year(CAST('2024-01-01' AS Date) + 200000000)", "Null"},
    {"last_day(CAST('2024-01-01' AS Date) - 200000000)", "Null"},
    {"dayname(CAST('2024-01-01' AS Date) - 200000000)", "Null"},
};

// A pattern that does not compile, such as '(', gives false, -1, an empty text or the input
// unchanged instead of an error. In '$1x' the name "1x" is read as the group name, which does not
// exist, so "a" is replaced by nothing; '${1}x' keeps the group.
const ValueCase kRegexCases[] = {
    {"regexp_like('abc', 'b')", "true"},
    {"regexp_like('abc', '^b')", "false"},
    {"regexp_like('ABC', '(?i)b')", "true"},
    {"regexp_like('abc', '(')", "false"},
    {"regexp_instr('hello world', 'o')", "5"},
    {"regexp_instr('éa', 'a')", "2"},
    {"regexp_instr('abc', 'z')", "-1"},
    {"regexp_instr('abc', '(')", "-1"},
    {"regexp_substr('abc123def', '[0-9]+')", "123"},
    {"regexp_substr('abc', '(')", ""},
    {"regexp_substr('a٣b', '\\d')", "٣"},
    {"regexp_replace('a1b22', '[0-9]+', '#')", "a#b#"},
    {"regexp_replace('John Smith', '(?P<first>[A-Za-z]+) (?P<last>[A-Za-z]+)', '$last, $first')", "Smith, John"},
    {"regexp_replace('John Smith', '(?<first>\\w+) (?<last>\\w+)', '${last}_$1')", "Smith_John"},
    {"regexp_replace('ab', '(a)', '$1x')", "b"},
    {"regexp_replace('ab', '(a)', '${1}x')", "axb"},
    {"regexp_replace('ab', 'a', 'US$')", "US$b"},
    {"regexp_replace('ab', 'a', '$$')", "$b"},
    {"regexp_replace('abc', 'x*', '-')", "-a-b-c-"},
    {"regexp_replace('abc', 'b*', '-')", "-a-c-"},
    {"regexp_replace('abc', '(', 'x')", "abc"},
};

// array_length counts the outer elements, so a 2x2 nested array has length 2. Removing 1, 2 and 3
// from a shuffled [1, 2, 3] must leave nothing, which shows the shuffle only reorders. Positions
// count from 1, and a missing element is Null.
const ValueCase kArrayCases[] = {
    {"array_append([1, 2], 3)", "[1, 2, 3]"},
    {"array_append([], 'a')", "[a]"},
    {"array_prepend(0, [1, 2])", "[0, 1, 2]"},
    {"array_remove([1, 2, 1, 3], 1)", "[2, 3]"},
    {"array_cat([1], [])", "[1]"},
    {"array_length([[1, 2], [3, 4]])", "2"},
    {"array_length([])", "0"},
    {"cardinality([[1, 2], [3, 4]])", "4"},
    {"cardinality([[1, 2], [3]])", "4"},
    {"cardinality([])", "0"},
    {"cardinality([7])", "1"},
    {"array_shuffle([])", "[]"},
    {"array_shuffle([1])", "[1]"},
    {"array_length(array_remove(array_remove(array_remove(array_shuffle([1, 2, 3]), 1), 2), 3))", "0"},
    {"array_length(array_shuffle([1, 2, 3]))", "3"},
    {"array_position([5, 6, 5], 5)", "1"},
    {"array_position([5, 6], 7)", "Null"},
    {"array_position([], 7)", "Null"},
    {"array_positions([5, 6, 5], 5)", "[1, 3]"},
    {"array_positions([5, 6], 7)", "[]"},
    {"array_dims([['a']])", "Array(Array(Text))"},
    {"array_dims([])", "Array(Any)"},
    {"array_replace([1, 2, 1], 1, 9)", "[9, 2, 9]"},
    {"trim_array([1, 2, 3], 1)", "[1, 2]"},
    {"trim_array([1, 2, 3], 5)", "[]"},
    {"trim_array([1, 2, 3], -2)", "[1, 2, 3]"},
};

// A range keeps its bounds in the order given, so int4range(5, 1) is not empty; only equal bounds
// make a range empty.
const ValueCase kRangeCases[] = {
    {"int4range(1, 10)", "[1..10)"},
    {"int4range(5, 1)", "[5..1)"},
    {"isempty(int4range(5, 1))", "false"},
    {"isempty(int4range(3, 3))", "true"},
    {"daterange('2024-01-01', '2024-02-01')", "[2024-01-01..2024-02-01)"},
    {"typeof(daterange('2024-01-01', '2024-02-01'))", "Range(Date)"},
    {"isempty(tsrange('2024-01-01 10:00:00', '2024-01-01 10:00:00'))", "true"},
    {"tsrange('2024-01-01 10:00:00', '2024-01-02 00:00:00')", "[2024-01-01 10:00:00.000..2024-01-02 00:00:00.000)"},
};

// typeof shows run-time kinds including nested element types. greatest and least accept mixed
// kinds; a leading Null gives Null, and a Null later on is passed over. uuid must be 36 characters
// of version 4 form and differ between two calls.
const ValueCase kGeneralCases[] = {
    {"isnull(NULL)", "true"},
    {"isnull('')", "false"},
    {"isnull(0)", "false"},
    {"isnumeric(1.5)", "true"},
    {"isnumeric('1')", "false"},
    {"typeof(1)", "Int"},
    {"typeof(NULL)", "Null"},
    {"typeof([1, 2])", "Array(Int)"},
    {"typeof(int4range(1, 2))", "Range(Int)"},
    {"greatest(3, 3)", "3"},
    {"greatest('b', 'c', 'a')", "c"},
    {"greatest(NULL, 1)", "Null"},
    {"greatest(1, NULL, 2)", "2"},
    {"greatest(1, 'a')", "1"},
    {"least('b', 'c', 'a')", "a"},
    {"least(NULL, 1)", "Null"},
    {"least(2, 'a', 1)", "1"},
    {"len(uuid())", "36"},
    {"regexp_like(uuid(), '^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$')", "true"},
    {"uuid() = uuid()", "false"},
    {"if(true, true, false)", "true"},
    {"if(1 > 2, 'x', false)", "false"},
    {"ifnull(1, 0)", "1"},
    {"coalesce(NULL, 2, 3)", "2"},
    {"coalesce(NULL, NULL)", "Null"},
    {"typeof(coalesce(NULL, 'a'))", "Text"},
    {"coalesce(CASE WHEN 1 > 2 THEN 'x' ELSE NULL END, 'y')", "y"},
    {"nullif(3, 3)", "Null"},
    {"nullif(3, 4)", "3"},
};

// Text literals of the Date and DateTime forms are cast to the parameter's first type,
// Date; `extract` is read as `date_part`.
const ValueCase kDatePartCases[] = {
    {"date_part('year', CAST('2024-03-02 13:04:05' AS DateTime))", "2024"},
    {"extract(hour FROM CAST('2024-03-02 13:04:05' AS DateTime))", "13"},
    {"extract(epoch FROM CAST('1969-12-31 23:59:59' AS DateTime))", "-1"},
    {"extract(dow FROM CAST('2024-03-03' AS Date))", "0"},
    {"extract(week FROM CAST('2021-01-03' AS Date))", "53"},
    {"date_part('decade', CAST('2024-03-02' AS Date))", "Null"},
    {"date_trunc('quarter', CAST('2024-05-16 13:04:05' AS DateTime))", "2024-04-01 00:00:00.000"},
    {"typeof(date_trunc('month', CAST('2024-05-16' AS Date)))", "Date"},
    {"typeof(date_trunc('month', CAST('2024-05-16 13:04:05' AS DateTime)))", "DateTime"},
    {"strftime(CAST('2024-03-02 13:04:05' AS DateTime), '%d.%m.%Y %H:%M')", "02.03.2024 13:04"},
    {"strftime(CAST('2024-03-02' AS Date), '%A %j')", "Saturday 062"},
    {"strftime(CAST('2024-03-02' AS Date), '%Q')", "Null"},
};

// The date part table in its own test; date_part and extract names are counted in the every-name
// check below.
TEST_F(FunctionsQueryTest, DatePartFunctions) { expect_values(*this, kDatePartCases); }

TEST_F(FunctionsQueryTest, NumberFunctions) { expect_values(*this, kNumberCases); }
TEST_F(FunctionsQueryTest, TextFunctions) { expect_values(*this, kTextCases); }
TEST_F(FunctionsQueryTest, DateAndTimeFunctions) { expect_values(*this, kDateTimeCases); }
TEST_F(FunctionsQueryTest, RegularExpressionFunctions) { expect_values(*this, kRegexCases); }
TEST_F(FunctionsQueryTest, ArrayFunctions) { expect_values(*this, kArrayCases); }
TEST_F(FunctionsQueryTest, RangeFunctions) { expect_values(*this, kRangeCases); }
// Each family runs as its own test, so one family's failure does not hide another's.
TEST_F(FunctionsQueryTest, GeneralFunctions) { expect_values(*this, kGeneralCases); }

// LEFT, RIGHT and MOD are keywords, yet directly before "(" where a value is expected
// they call the functions of those names.
TEST_F(FunctionsQueryTest, LeftRightAndModBeforeAParenthesisAreCalls) {
  // The keyword and call forms must agree in any case of letters. MOD also works as an infix
  // operator, including before a parenthesised operand, and mixes with the call form: mod(7, 3)
  // MOD 2 is 1 MOD 2 = 1.
  expect_values(*this, {
                           {"left('abc', 2)", "ab"},
                           {"LEFT('abc', 2)", "ab"},
                           {"right('abc', 2)", "bc"},
                           {"Right('abc', 2)", "bc"},
                           {"mod(7, 3)", "1"},
                           {"MOD(-7, 3)", "-1"},
                           {"7 MOD 3", "1"},
                           {"7 mod (3)", "1"},
                           {"7 MOD(3)", "1"},
                           {"MOD (7, 3)", "1"},
                           {"7 % 3", "1"},
                           {"mod(7, 3) MOD 2", "1"},
                           {"left(right('abcdef', 4), mod(5, 3))", "cd"},
                       });
  // The join keywords keep their meaning beside the calls.
  EXPECT_EQ(table("SELECT left(name, 1) AS i, right(pet, 2) AS p FROM people LEFT JOIN pets ON name = owner "
                  "WHERE right(name, 1) <> 'n' ORDER BY i"),
            "i|p\nb|ex\nc|Null\n");
  // RIGHT JOIN keeps pets without an owner in people, so len(owner) there is taken on whatever
  // owner the join provides; every row's m is 1.
  EXPECT_EQ(table("SELECT mod(len(owner), 2) AS m, left(pet, 1) AS p FROM people RIGHT JOIN pets ON name = owner "
                  "ORDER BY p"),
            "m|p\n1|k\n1|r\n1|t\n1|t\n");
}

// A call whose argument is typed Any (or a CASE whose ELSE differs from its branches)
// passes the check with whatever kind arrives; a function given another kind than it
// reads answers Null.
TEST_F(FunctionsQueryTest, ArgumentsOfAnotherKindAnswerNull) {
  // The CASE branches pick the arm at run time. 1 > 2 is false, so the ELSE value of another kind
  // reaches the function and most functions answer Null. concat and strcmp read any kind, so they
  // answer a value.
  expect_values(*this, {
                           {"lower(CASE WHEN 1 > 2 THEN 'A' ELSE 5 END)", "Null"},
                           {"lower(CASE WHEN 1 < 2 THEN 'A' ELSE 5 END)", "a"},
                           {"abs(CASE WHEN 1 > 2 THEN 1 ELSE 'x' END)", "Null"},
                           {"round(CASE WHEN 1 > 2 THEN 1.5 ELSE 'x' END, 0)", "Null"},
                           // An Int beside a Float is read as a Float: no other kind.
                           {"round(CASE WHEN 1 > 2 THEN 1.5 ELSE 2 END, 0)", "2"},
                           {"substring(CASE WHEN 1 > 2 THEN 'abc' ELSE 1.5 END, 1, 2)", "Null"},
                           {"replicate('ab', CASE WHEN 1 > 2 THEN 1 ELSE 'x' END)", "Null"},
                           {"str(CASE WHEN 1 > 2 THEN 1 ELSE 'x' END)", "Null"},
                           {"quotename('a', CASE WHEN 1 > 2 THEN '<>' ELSE 1 END)", "Null"},
                           {"strcmp(CASE WHEN 1 > 2 THEN 'a' ELSE 2 END, 'a')", "1"},
                           {"concat(CASE WHEN 1 > 2 THEN 'a' ELSE 2 END, 'b')", "2b"},
                           {"year(CASE WHEN 1 > 2 THEN CAST('2024-01-01' AS Date) ELSE 'x' END)", "Null"},
                           {"hour(CASE WHEN 1 > 2 THEN now() ELSE 3 END)", "Null"},
                           {"justify_days(CASE WHEN 1 > 2 THEN INTERVAL '1 day' ELSE 2 END)", "Null"},
                           {"regexp_like(CASE WHEN 1 > 2 THEN 'a' ELSE 2 END, 'a')", "Null"},
                           {"regexp_replace('abc', 'b', CASE WHEN 1 > 2 THEN 'x' ELSE 2 END)", "Null"},
                           {"array_length(CASE WHEN 1 > 2 THEN [1] ELSE 'x' END)", "Null"},
                           {"cardinality(CASE WHEN 1 > 2 THEN [1] ELSE 'x' END)", "Null"},
                           {"trim_array([1, 2], CASE WHEN 1 > 2 THEN 1 ELSE 'x' END)", "Null"},
                           {"isempty(CASE WHEN 1 > 2 THEN int4range(1, 2) ELSE 3 END)", "Null"},
                           {"int4range(1, CASE WHEN 1 > 2 THEN 2 ELSE 'x' END)", "Null"},
                           {"if(CASE WHEN 1 > 2 THEN true ELSE 1 END, true, false)", "Null"},
                           {"mod(7, CASE WHEN 1 > 2 THEN 3 ELSE 'x' END)", "Null"},
                           {"rand(CASE WHEN 1 > 2 THEN 3 ELSE 'x' END)", "Null"},
                       });

  // A global variable set from an Any-typed call is Any itself.
  auto results = run("SET @g = greatest(2, 1); SET @t = least('B', 'a'); "
                     "SELECT lower(@g) AS l, abs(@g) AS a, upper(@t) AS u, array_append(@g, 1) AS aa, "
                     "year(@t) AS y, typeof(@g) AS tg, concat(@g, @t) AS c");
  // run returns every statement's result; the SELECT is the last of the three.
  ASSERT_TRUE(results.has_value()) << results.error();
  ASSERT_FALSE(results->empty());
  // The last result must be a selected table, not a SET acknowledgement.
  const auto* selected = results->back().as_if<SelectedValuesResult>();
  ASSERT_TRUE(selected);
  // greatest(2, 1) leaves @g an Int 2 and least('B', 'a') leaves @t the Text 'B'. So lower and
  // year get the wrong kind and answer Null, array_append gets a non-array and answers Null, while
  // abs, upper and concat work.
  EXPECT_EQ(render(selected->table), "l|a|u|aa|y|tg|c\nNull|2|B|Null|Null|Int|2B\n");
  // An Any argument to abs gives an Any result, but upper's result is Text whatever its argument.
  EXPECT_EQ(static_type("SELECT abs(@g)"), "Any");
  EXPECT_EQ(static_type("SELECT upper(@t)"), "Text");
}

// Column values with Nulls flow through the functions row by row. Most functions map a Null
// argument to Null, while ifnull, isnull and concat treat it as a value.
TEST_F(FunctionsQueryTest, FunctionsOverColumnsWithNulls) {
  // nums: (3, c, 0.5, true), (Null, n, 1.5, Null), (1, a, Null, false), (2, b, 2.5, true)
  EXPECT_EQ(table("SELECT label, abs(n) AS a, square(n) AS sq, round(ratio) AS r, ifnull(n, -1) AS i, "
                  "isnull(ok) AS z, concat(n, '/', ratio) AS c, if(ok, 'y', false) AS f FROM nums"),
            "label|a|sq|r|i|z|c|f\n"
            "c|3|9|1|3|false|3/0.5|y\n"
            "n|Null|Null|2|-1|true|/1.5|Null\n"
            "a|1|1|Null|1|false|1/|false\n"
            "b|2|4|3|2|false|2/2.5|y\n");
  // A Null seed answers Null too, not an unseeded draw.
  EXPECT_EQ(table("SELECT label, isnull(rand(n)) AS r, typeof(rand(n)) AS t FROM nums"),
            "label|r|t\nc|false|Float\nn|true|Null\na|false|Float\nb|false|Float\n");
  // Null columns in people give Null from upper, len, str and to_hex, and greatest answers Null
  // when one column is Null.
  EXPECT_EQ(table("SELECT name, upper(city) AS u, len(city) AS l, greatest(age, score) AS g, "
                  "str(score, 4) AS s, to_hex(age) AS h FROM people WHERE name <> 'ann'"),
            "name|u|l|g|s|h\n"
            "bob|ROME|4|25|Null|0x19\n"
            "cid|PARIS|5|Null|7   |Null\n"
            "dan|Null|Null|41|3   |0x29\n");
  // events: 2024-01-01 / 2024-03-01 10:20:30 / Straße, all Nulls, 1969-12-31 / one
  // second before 1970 / white space around "pad".
  EXPECT_EQ(table("SELECT year(day) AS y, dayname(day) AS d, hour(stamp) AS h, minute(stamp) AS m, "
                  "date(stamp) AS ds, upper(word) AS u, trim(word) AS t, len(word) AS l FROM events"),
            "y|d|h|m|ds|u|t|l\n"
            "2024|Monday|10|20|2024-03-01|STRASSE|Straße|6\n"
            "Null|Null|Null|Null|Null|Null|Null|Null\n"
            "1969|Wednesday|23|59|1969-12-31| \t PAD\u00a0|pad|7\n");
  // Functions in conditions, ordering and over aggregated values.
  EXPECT_EQ(table("SELECT name FROM people WHERE charindex('a', name) > 0 ORDER BY len(name) DESC, reverse(name)"),
            "name\ndan\nann\nann\n");
  // Functions also take aggregated values: array_agg keeps the element type at run time, and lower
  // applies to the max label.
  EXPECT_EQ(table("SELECT typeof(array_agg(label)) AS t, array_length(array_agg(n)) AS c, lower(max(label)) AS m "
                  "FROM nums"),
            "t|c|m\nArray(Text)|4|n\n");
  // A scalar function is used as a grouping key via its alias and in HAVING over group_concat.
  EXPECT_EQ(table("SELECT left(name, 1) AS i, count() AS c FROM people GROUP BY i HAVING len(group_concat(name)) > 3"),
            "i|c\na|2\n");
  EXPECT_EQ(table("SELECT upper(first_value(name) OVER (ORDER BY name)) AS f FROM people LIMIT 1"), "f\nANN\n");
}

// Joins all family tables into one text and requires every registered name except four to occur
// there as a call, so a newly registered function without a query case fails here.
TEST_F(FunctionsQueryTest, EveryScalarNameIsCalledThroughAQuery) {
  std::string all;
  for (std::span<const ValueCase> family :
       {std::span<const ValueCase>(kNumberCases), std::span<const ValueCase>(kTextCases),
        std::span<const ValueCase>(kDateTimeCases), std::span<const ValueCase>(kRegexCases),
        std::span<const ValueCase>(kArrayCases), std::span<const ValueCase>(kRangeCases),
        std::span<const ValueCase>(kGeneralCases), std::span<const ValueCase>(kDatePartCases)}) {
    // Each expression is preceded by a space, so the text starts with a separator and every match
    // has a character before it.
    for (const ValueCase& c : family) (all += ' ') += c.expression;
  }
  // Called with their optional and variadic arguments in their own test.
  const std::set<std::string> elsewhere = {"quotename", "str", "concat", "concat_ws"};
  const auto& registry = stdlib::standard_function_registry();
  // The registry must hold exactly 103 names; adding or removing one changes this count.
  EXPECT_EQ(registry.size(), 103u);
  for (const auto& [name, function] : registry) {
    if (elsewhere.contains(name)) continue;
    bool called = false;
    // Searches every occurrence of "name(" until one counts as a call, since the first one found
    // may sit inside a longer name.
    for (std::size_t at = all.find(name + "("); at != std::string::npos && !called;
         at = all.find(name + "(", at + 1)) {
      // at is at least 1 because the text starts with a space, so reading the character before a
      // match stays inside the string.
      const char before = all[at - 1];
      // A letter, digit or underscore before the match means it is the end of another name: "day("
      // inside "weekday(" or "position(" inside "array_position(" does not count.
      called = !(std::isalnum(static_cast<unsigned char>(before)) || before == '_');
    }
    // Names the function missing from the tables, so the failure says which case to add.
    EXPECT_TRUE(called) << name << " is called by no family table";
  }
}

}  // namespace
}  // namespace lorvo::engine::testing

#endif  // LORVO_ENGINE_TESTS_WITH_STD
