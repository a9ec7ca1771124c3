/*
 * Checks the SQL tokenizer from the outside: tokenize turns a text into a list of tokens, each a
 * TokenKind with an optional payload and a SourceLocation, or else into one Diagnostic.
 * Table-driven cases compare kinds and payloads, locations, and error messages with their helps
 * and notes, one case at a time. tokens_of and kinds_of turn a failed tokenize into a test
 * failure. Further tests pin how TokenKind displays and compares. The last test checks that a
 * Tokenizer's report of what the end of a text lies inside agrees with whether tokenize fails on
 * that text.
 */
#include "lorvo/parser/tokenizer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "lorvo/format_message.h"
#include "lorvo/unicode.h"

namespace lorvo::parser {
namespace {

using K = TokenKind;

// A tokenize failure is recorded as a non-fatal failure carrying the diagnostic's message. An
// empty list is returned so the caller's own checks still run and fail on their own terms.
TokenList tokens_of(const std::string& text) {
  auto result = tokenize(text);
  if (!result) {
    ADD_FAILURE() << "tokenizing [" << text << "] failed: " << result.error()->message;
    return {};
  }
  return std::move(*result);
}

std::vector<TokenKind> kinds_of(const std::string& text) {
  std::vector<TokenKind> kinds;
  for (auto& token : tokens_of(text)) kinds.push_back(token.kind);
  return kinds;
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"  // g++ 12 false positive in prepending to a string
// Each kind is printed as "[number display]", so a failure message shows both the raw enum value
// and its text.
std::string describe(const std::vector<TokenKind>& kinds) {
  std::string out;
  for (const auto& k : kinds) out += "[" + std::to_string(static_cast<int>(k.value)) + " " + k.display() + "]";
  return out;
}
#pragma GCC diagnostic pop

struct KindCase {
  std::string text;
  std::vector<TokenKind> expected;
};

// Unquoted words are fully lower-cased, while backtick names keep their case. Neither "1e5" nor
// ".5" is one number, so exponents and a leading dot are not read. Underscores and leading zeros
// are dropped, so "1_.5" is 1.5 and "007" is 7. "0b102" stops at the first non-binary digit and
// gives 2 then 2. A doubled quote ends one string and starts another. The longest operator wins,
// so "!=!" is != then !.
TEST(Tokenizer, KindsAndPayloads) {
  const std::vector<KindCase> cases = {
      {"", {}},
      {"  \t\n -- only a comment\n /* and a block */ ", {}},
      {"SELECT", {K::Select}},
      {"Select", {K::Select}},
      {"select", {K::Select}},
      {"`SELECT`", {K::make_symbol("SELECT")}},
      {"`a b\nc`", {K::make_symbol("a b\nc")}},
      {"``", {K::make_symbol("")}},
      {"Élan", {K::make_symbol("élan")}},
      // Full lower-casing: a capital sigma ending a word becomes final sigma.
      {"ΟΔΟΣ", {K::make_symbol("οδος")}},
      {"x٣_y", {K::make_symbol("x٣_y")}},
      {"inf INFINITY nan", {K::Infinity, K::Infinity, K::NaN}},
      {"a div b MOD c", {K::make_symbol("a"), K::Slash, K::make_symbol("b"), K::Percent, K::make_symbol("c")}},
      {"a--b", {K::make_symbol("a")}},
      {"a -- b", {K::make_symbol("a")}},
      {"a -- b\nc", {K::make_symbol("a"), K::make_symbol("c")}},
      {"1.2.3", {K::make_float(1.2), K::Dot, K::make_integer(3)}},
      {"12abc", {K::make_integer(12), K::make_symbol("abc")}},
      {"1.", {K::make_float(1.0)}},
      {"1_000", {K::make_integer(1000)}},
      {"1_.5", {K::make_float(1.5)}},
      {"1e5", {K::make_integer(1), K::make_symbol("e5")}},
      {".5", {K::Dot, K::make_integer(5)}},
      {"0 0.5 00 007", {K::make_integer(0), K::make_float(0.5), K::make_integer(0), K::make_integer(7)}},
      {"0b102", {K::make_integer(2), K::make_integer(2)}},
      {"0xFF 0Xff_ff 0o17 0O7 0B11 0b1", {K::make_integer(255), K::make_integer(65535), K::make_integer(15),
                                           K::make_integer(7), K::make_integer(3), K::make_integer(1)}},
      {"0x7fffffffffffffff", {K::make_integer(9223372036854775807)}},
      {"9223372036854775807", {K::make_integer(9223372036854775807)}},
      {"-1", {K::Minus, K::make_integer(1)}},
      {"<=> <> <= < << <@ == = >= >> > @> !=! && & || | :: := :",
       {K::LessEqualGreater, K::BangEqual, K::LessEqual, K::Less, K::LessLess, K::LessAt, K::Equal,
        K::Equal, K::Equal, K::GreaterEqual, K::GreaterGreater, K::Greater, K::AtGreater, K::BangEqual,
        K::Bang, K::AmpAmp, K::Amp, K::PipePipe, K::Pipe, K::ColonColon, K::ColonEqual, K::Colon}},
      {"#%()*+,.;=[]^~-/", {K::Hash, K::Percent, K::LeftParen, K::RightParen, K::Star, K::Plus, K::Comma,
                            K::Dot, K::Semicolon, K::Equal, K::LeftBracket, K::RightBracket, K::Caret,
                            K::Tilde, K::Minus, K::Slash}},
      {"@Name @a_1b @é", {K::make_global_variable("@name"), K::make_global_variable("@a_1b"),
                          K::make_global_variable("@é")}},
      {"'it''s'", {K::make_string("it"), K::make_string("s")}},
      {"'\\\"' \"\\'\"", {K::make_string("\""), K::make_string("'")}},
      {"'a\\nb\\tc\\rd\\\\e'", {K::make_string("a\nb\tc\rd\\e")}},
      // An unknown escape keeps its backslash.
      {"'a\\qb' '\\\\'", {K::make_string("a\\qb"), K::make_string("\\")}},
      {"\"it's\" 'say \"hi\"'", {K::make_string("it's"), K::make_string("say \"hi\"")}},
      {"'a\nb' 'a\rb'", {K::make_string("a\nb"), K::make_string("a\rb")}},
      {"'-- not a comment'", {K::make_string("-- not a comment")}},
      {"/**/1", {K::make_integer(1)}},
      {"/* outer /* inner */ still outer */ 1", {K::make_integer(1)}},
      // A "/*" inside a comment only opens a nested level: its "*" cannot also close it.
      {"/*/ */ 2", {K::make_integer(2)}},
      {"1 /* a\n b */ 2", {K::make_integer(1), K::make_integer(2)}},
  };
  for (const auto& c : cases) {
    auto actual = kinds_of(c.text);
    EXPECT_EQ(actual, c.expected) << "text [" << c.text << "] gave " << describe(actual);
  }
}

// Floats beyond the finite range do not fail. A 1 followed by 400 zeros becomes positive infinity
// and displays as "inf", and a value below the smallest double becomes 0.0. Integers instead fail
// when too large.
TEST(Tokenizer, FloatsBeyondTheFiniteRange) {
  auto big = kinds_of("1" + std::string(400, '0') + ".0");
  ASSERT_EQ(big.size(), 1u);
  EXPECT_EQ(big[0].value, K::Float);
  EXPECT_TRUE(std::isinf(big[0].float_value()));
  EXPECT_GT(big[0].float_value(), 0);
  EXPECT_EQ(big[0].display(), "inf");

  auto tiny = kinds_of("0." + std::string(400, '0') + "1");
  ASSERT_EQ(tiny.size(), 1u);
  EXPECT_EQ(tiny[0], K::make_float(0.0));
}

// Every keyword kind is produced by its own display text in lower case, so a
// misspelt or missing entry of the keyword table shows up here.
TEST(Tokenizer, EveryKeywordReadsBackAsItsKind) {
  // The two ranges are the values this test treats as keyword kinds; the values between them are
  // left out. The ASSERT on the size stops the test at the first word that splits into more than
  // one token.
  std::vector<int> keyword_kinds;
  for (int v = 0; v <= 61; ++v) keyword_kinds.push_back(v);
  for (int v = 67; v <= 75; ++v) keyword_kinds.push_back(v);
  for (int v : keyword_kinds) {
    const auto kind = static_cast<TokenKind::Value>(v);
    const std::string word = unicode::to_lower(display(kind));
    auto kinds = kinds_of(word);
    ASSERT_EQ(kinds.size(), 1u) << word;
    EXPECT_EQ(kinds[0], TokenKind(kind)) << word;
  }
}

struct LocationCase {
  std::string text;
  std::size_t index;
  TokenKind kind;
  SourceLocation location;
};

// A location is {first_line, last_line, start_column, end_column}, with lines counted from 1 and
// columns from 0, end exclusive. For example, x on the second line of "select\n  x" is {2, 2, 2,
// 3}. An integer with a base prefix starts after the prefix, so "0xFF" spans columns 2 to 4. An
// operator such as "@>" has equal start and end.
TEST(Tokenizer, Locations) {
  const std::vector<LocationCase> cases = {
      {"select\n  x", 1, K::make_symbol("x"), {2, 2, 2, 3}},
      {"0xFF", 0, K::make_integer(255), {1, 1, 2, 4}},
      {"a 0b101", 1, K::make_integer(5), {1, 1, 4, 7}},
      {"@>1", 0, K::AtGreater, {1, 1, 0, 0}},
      {"@>1", 1, K::make_integer(1), {1, 1, 2, 3}},
      {"a <= b", 1, K::LessEqual, {1, 1, 2, 2}},
      {"a <=> b", 2, K::make_symbol("b"), {1, 1, 6, 7}},
      {"'ab' x", 0, K::make_string("ab"), {1, 1, 0, 4}},
      {"'ab' x", 1, K::make_symbol("x"), {1, 1, 5, 6}},
      {"`a b`", 0, K::make_symbol("a b"), {1, 1, 0, 5}},
      {"x @Ab+1", 1, K::make_global_variable("@ab"), {1, 1, 2, 5}},
      {"12.50;", 0, K::make_float(12.5), {1, 1, 0, 5}},
      {"12.50;", 1, K::Semicolon, {1, 1, 5, 5}},
      {"-- c\nx", 0, K::make_symbol("x"), {2, 2, 0, 1}},
      {"a\n\nb", 1, K::make_symbol("b"), {3, 3, 0, 1}},
      // Newlines inside block comments and strings do not start a new line.
      {"/* a\nb */ x", 0, K::make_symbol("x"), {1, 1, 10, 11}},
      {"'a\nb' x", 1, K::make_symbol("x"), {1, 1, 6, 7}},
      // Columns count code points and a tab counts one.
      {"'é' é", 1, K::make_symbol("é"), {1, 1, 4, 5}},
      {"\tx", 0, K::make_symbol("x"), {1, 1, 1, 2}},
  };
  for (const auto& c : cases) {
    auto tokens = tokens_of(c.text);
    // The check stops this case before indexing when the text yields too few tokens.
    ASSERT_LT(c.index, tokens.size()) << c.text;
    EXPECT_EQ(tokens[c.index].kind, c.kind) << c.text;
    const auto& l = tokens[c.index].location;
    EXPECT_EQ(l, c.location) << "text [" << c.text << "] token " << c.index << " at " << l.first_line << ","
                             << l.last_line << "," << l.start_column << "," << l.end_column;
  }
}

// Every token, even a string holding a newline, must start and end on the same line. The width
// check relies on the order of TokenKind values: each kind at or after Greater must have zero
// width, and each kind before it a positive width.
TEST(Tokenizer, TokensStayOnOneLineAndOperatorsHaveZeroWidth) {
  const std::string text =
      "SELECT a, `b c`, @v := 0x1F + 2.5 * 'x\ny'\n"
      "FROM t /* multi\nline */ WHERE a <=> b -- tail\n"
      "AND c @> d <@ e :: f;";
  for (const auto& token : tokens_of(text)) {
    EXPECT_EQ(token.location.first_line, token.location.last_line) << token.kind.display();
    const int v = token.kind.value;
    if (v >= K::Greater) {
      EXPECT_EQ(token.location.start_column, token.location.end_column) << token.kind.display();
    } else {
      EXPECT_LT(token.location.start_column, token.location.end_column) << token.kind.display();
    }
  }
}

struct ErrorCase {
  std::string text;
  std::string message;
  std::vector<std::string> helps;
  std::vector<std::string> notes;
  SourceLocation location;
};

// Expected texts shared by the error table. Helps and notes are compared as whole vectors, so
// their order matters.
const std::string kIntegerRange = "Value must be between -9223372036854775808 and 9223372036854775807";
const std::vector<std::string> kHexHelps = {"Expect at least one hex digits after the prefix 0x",
                                            "Hex digit mean 0 to 9 and a to f"};
const std::vector<std::string> kOctalHelps = {"Expect at least one octal digits after the prefix 0o",
                                              "Octal digit mean 0 to 8 number"};
const std::vector<std::string> kBinaryHelps = {"Expect at least one binary digits after the prefix 0b",
                                               "Binary digit mean 0 or 1"};
const std::vector<std::string> kGlobalHelp = {"Add at least one alphabetic character after @"};
const std::string kUnexpected = "Unexpected character";
const std::string kGlobal = "Global variable name must start with alphabetic character";
const std::string kPrefix = "Missing digits after the integer base prefix";

// Each case gives the message, helps, notes and location of the single diagnostic expected.
// Characters outside the grammar, such as a carriage return, a NUL byte, a euro sign or an invalid
// UTF-8 byte, give "Unexpected character" with a zero-width location at that character. Missing
// digits after a base prefix are reported just past the prefix. A digit string that then fails to
// convert spans those digits, as "0x_" does at columns 2 to 3.
TEST(Tokenizer, Errors) {
  // The bounds are written the way a Float token displays them.
  const std::string float_range =
      format_message("Value must be between {} and {}", K::make_float(std::numeric_limits<double>::lowest()),
                     K::make_float(std::numeric_limits<double>::max()));
  const std::vector<ErrorCase> cases = {
      {"a\r\nb", kUnexpected, {}, {}, {1, 1, 1, 1}},
      {"\r", kUnexpected, {}, {}, {1, 1, 0, 0}},
      {"select\n  $", kUnexpected, {}, {}, {2, 2, 2, 2}},
      {"?", kUnexpected, {}, {}, {1, 1, 0, 0}},
      {"a \\ b", kUnexpected, {}, {}, {1, 1, 2, 2}},
      {"_a", kUnexpected, {}, {}, {1, 1, 0, 0}},
      {"{", kUnexpected, {}, {}, {1, 1, 0, 0}},
      {"}", kUnexpected, {}, {}, {1, 1, 0, 0}},
      {"\x7f", kUnexpected, {}, {}, {1, 1, 0, 0}},
      {std::string("a\0b", 3), kUnexpected, {}, {}, {1, 1, 1, 1}},
      {"é €", kUnexpected, {}, {}, {1, 1, 2, 2}},
      {"\xff", kUnexpected, {}, {}, {1, 1, 0, 0}},
      {"@", kGlobal, kGlobalHelp, {}, {1, 1, 0, 1}},
      {"x @ y", kGlobal, kGlobalHelp, {}, {1, 1, 2, 3}},
      {"@1", kGlobal, kGlobalHelp, {}, {1, 1, 0, 1}},
      {"@_a", kGlobal, kGlobalHelp, {}, {1, 1, 0, 1}},
      {"0x", kPrefix, kHexHelps, {}, {1, 1, 2, 2}},
      {"0x 1", kPrefix, kHexHelps, {}, {1, 1, 2, 2}},
      {"0xg", kPrefix, kHexHelps, {}, {1, 1, 2, 2}},
      {"a 0X", kPrefix, kHexHelps, {}, {1, 1, 4, 4}},
      {"0o", kPrefix, kOctalHelps, {}, {1, 1, 2, 2}},
      {"0O9", kPrefix, kOctalHelps, {}, {1, 1, 2, 2}},
      {"0b", kPrefix, kBinaryHelps, {}, {1, 1, 2, 2}},
      {" 0B2", kPrefix, kBinaryHelps, {}, {1, 1, 3, 3}},
      {"0x_", "cannot parse integer from empty string", {}, {kIntegerRange}, {1, 1, 2, 3}},
      {"0b__", "cannot parse integer from empty string", {}, {kIntegerRange}, {1, 1, 2, 4}},
      {"0o8", "invalid digit found in string", {}, {kIntegerRange}, {1, 1, 2, 3}},
      {"0o178", "invalid digit found in string", {}, {kIntegerRange}, {1, 1, 2, 5}},
      {"٣", "invalid digit found in string", {}, {kIntegerRange}, {1, 1, 0, 1}},
      {"1٣", "invalid digit found in string", {}, {kIntegerRange}, {1, 1, 0, 2}},
      {"9223372036854775808", "number too large to fit in target type", {}, {kIntegerRange}, {1, 1, 0, 19}},
      {"99999999999999999999999", "number too large to fit in target type", {}, {kIntegerRange}, {1, 1, 0, 23}},
      {"0x8000000000000000", "number too large to fit in target type", {}, {kIntegerRange}, {1, 1, 2, 18}},
      {"1.٣", "invalid float literal", {}, {float_range}, {1, 1, 0, 3}},
      {"'abc", "Unterminated single quote string", {"Add ' at the end of the String literal"}, {}, {1, 1, 0, 4}},
      {"x \"abc", "Unterminated double quote string", {"Add \" at the end of the String literal"}, {}, {1, 1, 2, 6}},
      {"'abc\\", "Unterminated single quote string", {"Add ' at the end of the String literal"}, {}, {1, 1, 0, 5}},
      {"'a\\'", "Unterminated single quote string", {"Add ' at the end of the String literal"}, {}, {1, 1, 0, 4}},
      {"\"a\nb", "Unterminated double quote string", {"Add \" at the end of the String literal"}, {}, {1, 1, 0, 4}},
      {"/* /* */", "C Style comment must end with */", {"Add */ at the end of C Style comments"}, {}, {1, 1, 0, 8}},
      {"x /*", "C Style comment must end with */", {"Add */ at the end of C Style comments"}, {}, {1, 1, 2, 4}},
      {"/*/", "C Style comment must end with */", {"Add */ at the end of C Style comments"}, {}, {1, 1, 0, 3}},
      {"`abc", "Unterminated backtick quoted name", {"Add ` at the end of the quoted name"}, {}, {1, 1, 0, 4}},
      // The first error wins and nothing read before it is returned.
      {"select 1, 'x", "Unterminated single quote string", {"Add ' at the end of the String literal"}, {}, {1, 1, 10, 12}},
  };
  // An unterminated string spans from its opening quote to the end of the text, as "x \"abc" does
  // at columns 2 to 6. A backslash before the last quote, as in "'a\\'", escapes that quote, so
  // the string stays open.
  for (const auto& c : cases) {
    auto result = tokenize(c.text);
    // The whole test stops at the first text that tokenizes, since the checks below dereference
    // error().
    ASSERT_FALSE(result.has_value()) << "text [" << c.text << "] tokenized";
    const Diagnostic& d = *result.error();
    EXPECT_EQ(d.label, "Error") << c.text;
    EXPECT_EQ(d.message, c.message) << c.text;
    EXPECT_EQ(d.helps, c.helps) << c.text;
    EXPECT_EQ(d.notes, c.notes) << c.text;
    // Every tokenizer error here must carry a location, and the comparison below dereferences it.
    ASSERT_TRUE(d.location.has_value()) << c.text;
    const auto& l = *d.location;
    EXPECT_EQ(l, c.location) << "text [" << c.text << "] at " << l.first_line << "," << l.last_line << ","
                             << l.start_column << "," << l.end_column;
  }
}

// A Float displays without a trailing ".0" or trailing zeros, and the 22-digit value is written
// out in full. An integer loses its leading zeros, and a string shows its unescaped text. A
// backtick name keeps its case, while a global variable is lower-cased.
TEST(TokenKind, DisplayTexts) {
  EXPECT_EQ(kinds_of("3.0")[0].display(), "3");
  EXPECT_EQ(kinds_of("0.10")[0].display(), "0.1");
  EXPECT_EQ(kinds_of("1.5")[0].display(), "1.5");
  EXPECT_EQ(kinds_of("1000000000000000000000.0")[0].display(), "1000000000000000000000");
  EXPECT_EQ(kinds_of("007")[0].display(), "7");
  EXPECT_EQ(TokenKind::make_integer(-42).display(), "-42");
  EXPECT_EQ(kinds_of("'a\\nb'")[0].display(), "a\nb");
  EXPECT_EQ(kinds_of("`Mixed Case`")[0].display(), "Mixed Case");
  EXPECT_EQ(kinds_of("@Count")[0].display(), "@count");

  // Each pair is a raw value and the exact text display must give for it, case included, so a
  // change to the display table shows up here.
  const std::vector<std::pair<int, std::string>> fixed = {
      {61, "Row"},  {67, "True"}, {68, "False"}, {69, "Null"},  {71, "Infinity"}, {72, "NaN"},
      {74, "Some"}, {75, "Any"},  {73, "ALL"},   {50, "XOR"},   {70, "NULLS"},    {0, "DO"},
      {82, "!="},   {83, "<=>"},  {104, "/"},    {105, "%"},    {109, ";"},       {86, "("},
  };
  for (const auto& [value, text] : fixed) {
    EXPECT_EQ(display(static_cast<TokenKind::Value>(value)), text) << value;
  }
  // Messages print a kind through its display text.
  EXPECT_EQ(format_message("after `{}`", TokenKind(K::All)), "after `ALL`");
  // A bare value is accepted as well as a TokenKind and prints through the same display text.
  EXPECT_EQ(format_message("after `{}`", K::Some), "after `Some`");
}

// Two kinds built with payloads compare both value and payload, so a symbol and a string that both
// hold "a" differ. Comparing with a bare value checks only the kind. integer_value of a symbol is
// 0, and text() of a keyword is empty.
TEST(TokenKind, EqualityComparesPayloadsUnlessTestedByValue) {
  EXPECT_EQ(K::make_symbol("a"), K::make_symbol("a"));
  EXPECT_NE(K::make_symbol("a"), K::make_symbol("b"));
  EXPECT_NE(K::make_symbol("a"), K::make_string("a"));
  EXPECT_NE(K::make_integer(1), K::make_integer(2));
  EXPECT_TRUE(K::make_symbol("anything") == K::Symbol);
  EXPECT_FALSE(K::make_symbol("anything") == K::String);
  EXPECT_EQ(K::make_integer(5).integer_value(), 5);
  EXPECT_EQ(K::make_symbol("x").integer_value(), 0);
  EXPECT_EQ(TokenKind(K::Select).text(), "");
}

// What a text's end is inside of agrees with what tokenizing it reports: a text left
// inside a string, a quoted name or a block comment fails to tokenize; one that is not
// tokenizes, or fails for another reason.
TEST(Tokenizer, TellsWhatItsEndIsInside) {
  struct Case {
    std::string text;
    OpenAtEnd open;
  };
  // "SELECT 'it\\'s" is String because the escaped quote does not close it. "SELECT '-- not a
  // comment" is String too, since comment markers inside a string are not read as comments.
  const std::vector<Case> cases = {
      {"SELECT 1", OpenAtEnd::Nothing},
      {"SELECT 'a", OpenAtEnd::String},
      {"SELECT \"a 'b' c", OpenAtEnd::String},
      {"SELECT 'it\\'s", OpenAtEnd::String},
      {"SELECT 'it\\'s'", OpenAtEnd::Nothing},
      {"SELECT 'a\\\\'", OpenAtEnd::Nothing},
      {"SELECT 'a\\q'", OpenAtEnd::Nothing},
      {"SELECT `odd name", OpenAtEnd::QuotedName},
      {"SELECT `it's` FROM t", OpenAtEnd::Nothing},
      {"SELECT 1 -- 'not a string", OpenAtEnd::LineComment},
      {"SELECT 1 --", OpenAtEnd::LineComment},
      {"SELECT 1 -- done\nFROM t", OpenAtEnd::Nothing},
      {"SELECT 1 /* a /* nested */ still", OpenAtEnd::BlockComment},
      {"SELECT 1 /* a /* nested */ done */ 'x'", OpenAtEnd::Nothing},
      {"SELECT '-- not a comment", OpenAtEnd::String},
      {"SELECT '/* not a comment' , 2", OpenAtEnd::Nothing},
      {"SELECT \"\u00e9t\u00e9 'x", OpenAtEnd::String},
  };
  for (const auto& c : cases) {
    // open_at_end is read from a Tokenizer built straight from the text and then set against
    // tokenize on the same text.
    EXPECT_EQ(Tokenizer::from_text(c.text).open_at_end(), c.open) << c.text;
    const bool inside = c.open == OpenAtEnd::String || c.open == OpenAtEnd::QuotedName ||
                        c.open == OpenAtEnd::BlockComment;
    // A line comment left open at the end still tokenizes, since the end of the text closes it.
    // The other three open states must make tokenize fail.
    if (inside) EXPECT_FALSE(tokenize(c.text)) << c.text;
    if (c.open == OpenAtEnd::Nothing || c.open == OpenAtEnd::LineComment) EXPECT_TRUE(tokenize(c.text)) << c.text;
  }
}

}  // namespace
}  // namespace lorvo::parser
