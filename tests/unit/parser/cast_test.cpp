// Type names and the cast decision: no node, one cast, or a cast through a middle type.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lorvo/ast/expr.h"
#include "lorvo/ast/types.h"
#include "lorvo/core/environment.h"
#include "lorvo/parser/expression.h"
#include "lorvo/parser/primary.h"
#include "lorvo/parser/tokenizer.h"

namespace lorvo::parser {
namespace {

// Fixture for reading a type name on its own. Each test tokenizes some text, hands the tokens to
// parse_type and then checks the cursor `position` to see how many tokens the type took.
class TypeNameTest : public ::testing::Test {
 protected:
  // Without this call the environment knows no type name at all. EmptyTypeTableKnowsNoName clears
  // the table again to show that every lookup then fails.
  void SetUp() override { env.register_type_names(); }

  // Replaces the fixture's tokens and resets the cursor to zero, so cases run in one loop never
  // see each other's tokens. A text that fails to tokenize is recorded as a failure and an empty
  // token list is parsed instead.
  DiagResult<ast::TypePtr> parse_type_text(std::string_view text) {
    auto tokenized = tokenize(text);
    EXPECT_TRUE(tokenized.has_value()) << text;
    tokens = tokenized ? std::move(*tokenized) : TokenList{};
    position = 0;
    // parse_type moves `position` forward, by reference, past what it read. Tests compare it with
    // tokens.size() to prove that the whole text was one type.
    return parse_type(env, tokens, position);
  }

  core::Environment env;
  // Kept in the fixture so tests can look up token locations after the parse and compare them with
  // a diagnostic's location.
  TokenList tokens;
  std::size_t position = 0;
};

// Names are looked up lower-cased, so "INT", "`Int`" and "int" all reach Int, and aliases such as
// "integer" or "real" reach other types. Each trailing "[]" wraps one more Array: "text[][]" gives
// Array(Array(Text)).
TEST_F(TypeNameTest, NamesAreLowerCasedAndBracketsMakeArrays) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"int", "Int"},          {"INT", "Int"},          {"`Int`", "Int"},
      {"integer", "Int"},      {"real", "Float"},       {"Bool", "Boolean"},
      {"datetime", "DateTime"}, {"interval", "Interval"}, {"INTERVAL", "Interval"},
      {"int[]", "Array(Int)"}, {"text[][]", "Array(Array(Text))"},
  };
  for (const auto& [text, literal] : cases) {
    auto type = parse_type_text(text);
    ASSERT_TRUE(type.has_value()) << text << ": " << type.error()->message;
    EXPECT_EQ((*type)->literal(), literal) << text;
    // Every case must consume all of its tokens; a token left over would mean the type reader
    // stopped early.
    EXPECT_EQ(position, tokens.size()) << text;
  }
}

// "int[] )" becomes the tokens int, [, ] and ). The type takes the first three and leaves the
// parenthesis at index 3 for the caller, as a CAST's closing parenthesis would be left.
TEST_F(TypeNameTest, TypeNameStopsBeforeWhatFollows) {
  auto type = parse_type_text("int[] )");
  ASSERT_TRUE(type.has_value());
  EXPECT_EQ(position, 3u);
}

struct TypeFailure {
  std::string text;
  std::string message;
  int token;  // -1: the last token
};

// The name in each message is lower-cased even when it was written in capitals or backticks.
// Bracket errors point at the "[" token, not at the token that broke the pair: "int[][" tokenizes
// as int, [, ], [, so index 3 is the second opening bracket.
TEST_F(TypeNameTest, BadTypeNamesPointAtTheirToken) {
  const std::vector<TypeFailure> cases = {
      {"string", "No available type in TypeTable with name `string`", 0},
      {"DOUBLE", "No available type in TypeTable with name `double`", 0},
      {"`Text Type`", "No available type in TypeTable with name `text type`", 0},
      {"1", "Expect Symbol to represent Type name", 0},
      {"int[", "Expect ']' After '[' in Array DataType", 1},
      {"int[x]", "Expect ']' After '[' in Array DataType", 1},
      {"int[][", "Expect ']' After '[' in Array DataType", 3},
  };
  for (const auto& c : cases) {
    auto type = parse_type_text(c.text);
    ASSERT_FALSE(type.has_value()) << c.text;
    EXPECT_EQ(type.error()->message, c.message) << c.text;
    // Turns the -1 marker into the last token's index.
    const std::size_t index = c.token < 0 ? tokens.size() - 1 : static_cast<std::size_t>(c.token);
    EXPECT_EQ(type.error()->location, tokens[index].location) << c.text;
    EXPECT_TRUE(type.error()->helps.empty() && type.error()->notes.empty()) << c.text;
  }
}

// The cursor starts at the end of the tokens, as when AS is the last word of a CAST. With nothing
// left to read, the error takes the last token's location.
TEST_F(TypeNameTest, MissingTypeNamePointsAtTheLastToken) {
  auto tokenized = tokenize("CAST(1 AS");
  ASSERT_TRUE(tokenized.has_value());
  tokens = std::move(*tokenized);
  position = tokens.size();
  auto type = parse_type(env, tokens, position);
  ASSERT_FALSE(type.has_value());
  EXPECT_EQ(type.error()->message, "Expect Symbol to represent Type name");
  EXPECT_EQ(type.error()->location, tokens.back().location);
}

TEST_F(TypeNameTest, EmptyTypeTableKnowsNoName) {
  env.type_names.clear();
  auto type = parse_type_text("int");
  ASSERT_FALSE(type.has_value());
  EXPECT_EQ(type.error()->message, "No available type in TypeTable with name `int`");
}

// ---- check_cast ----

const SourceLocation kCastLocation{1, 1, 7, 11};

// Each call builds a new node, because check_cast is handed its value as a unique pointer.
ast::ExprPtr text_literal(std::string text) { return std::make_unique<ast::StringExpr>(std::move(text)); }
ast::ExprPtr int_literal(std::int64_t v) { return std::make_unique<ast::NumberExpr>(ast::Number::make_int(v)); }

// The chain of cast targets from the outside in, ending with the kind of the innermost value.
std::vector<std::string> cast_chain(const ast::Expr& expr) {
  // Walks down through nested CastExpr nodes. For example, Text '1' cast to Int gives {"Int",
  // "Text"}.
  std::vector<std::string> chain;
  const ast::Expr* node = &expr;
  while (const auto* cast = node->as_if<ast::CastExpr>()) {
    chain.push_back(cast->result_type->literal());
    node = cast->value.get();
  }
  // The last entry is the type of the innermost node that is not a cast, so a value that needed no
  // cast yields a chain of one.
  chain.push_back(node->expr_type()->literal());
  return chain;
}

// `value` and `target` are factories, so each run gets fresh nodes. In the refused cases `name`
// doubles as the expected message and `chain` stays empty.
struct CastCase {
  std::string name;
  std::function<ast::ExprPtr()> value;
  std::function<ast::TypePtr()> target;
  std::vector<std::string> chain;
};

// When the types already match, the value comes back unwrapped. Other cases here get exactly one
// CastExpr. A value of type Any is returned as it is, even when the target is Date.
TEST(CheckCast, ChoosesNoNodeOneCastOrTwoSteps) {
  const std::vector<CastCase> cases = {
      {"same type keeps the value", [] { return int_literal(1); }, ast::make_int_type, {"Int"}},
      {"Int lists Float", [] { return int_literal(1); }, ast::make_float_type, {"Float", "Int"}},
      {"Int lists Boolean", [] { return int_literal(1); }, ast::make_boolean_type, {"Boolean", "Int"}},
      {"text literal spells a Boolean", [] { return text_literal("yes"); }, ast::make_boolean_type,
       {"Boolean", "Text"}},
      {"text literal spells a Date", [] { return text_literal("2024-02-29"); }, ast::make_date_type,
       {"Date", "Text"}},
      {"Text lists Int", [] { return text_literal("1"); }, ast::make_int_type, {"Int", "Text"}},
      {"Text lists Float", [] { return text_literal("1.5"); }, ast::make_float_type, {"Float", "Text"}},
      // Any Text may be cast to a number: whether it spells one is known when it runs.
      {"a Text column", [] {
         // A column symbol rather than a literal: its text is unknown when the cast is checked,
         // yet the cast to Int is still accepted.
         return std::make_unique<ast::SymbolExpr>("title", ast::make_text_type(), ast::SymbolFlag::None);
       }, ast::make_int_type, {"Int", "Text"}},
      {"Int lists Text", [] { return int_literal(1); }, ast::make_text_type, {"Text", "Int"}},
      {"Float lists Text", [] { return std::make_unique<ast::NumberExpr>(ast::Number::make_float(1.5)); },
       ast::make_text_type, {"Text", "Float"}},
      // A day alone is a DateTime's midnight, read in one step.
      {"a day reaches DateTime", [] { return text_literal("2024-02-29"); }, ast::make_date_time_type,
       {"DateTime", "Text"}},
      {"Any is already every type",
       [] { return std::make_unique<ast::SymbolExpr>("x", ast::make_any_type(), ast::SymbolFlag::None); },
       ast::make_date_type, {"Any"}},
      {"arrays of the same element", [] {
         // An array literal whose element type is Int. It matches the target Array(Int), so no
         // cast node is added.
         return std::make_unique<ast::ArrayExpr>(ast::make_expr_list(int_literal(1)), ast::make_int_type());
       }, [] { return ast::make_array_type(ast::make_int_type()); }, {"Array(Int)"}},
  };
  for (const auto& c : cases) {
    auto result = check_cast(c.value(), c.target(), kCastLocation);
    ASSERT_TRUE(result.has_value()) << c.name << ": " << result.error()->message;
    EXPECT_EQ(cast_chain(**result), c.chain) << c.name;
    // The result's type must equal the outermost link of the chain. For the Any case it stays Any
    // rather than the requested Date.
    EXPECT_EQ((*result)->expr_type()->literal(), c.chain.front()) << c.name;
  }
}

// The refusals show that a literal's content decides some casts. The text literal "yes" becomes a
// Boolean above, but a Text column does not. "2024-02-29" becomes a Date, but "tomorrow" does not.
// Arrays with different element types are refused, and Undef casts to nothing.
TEST(CheckCast, RefusedCastsNameBothTypesAtTheGivenLocation) {
  const std::vector<CastCase> cases = {
      {"Unsupported `CAST` operator from type `Text` to type `Boolean`", [] {
         return std::make_unique<ast::SymbolExpr>("title", ast::make_text_type(), ast::SymbolFlag::None);
       }, ast::make_boolean_type, {}},
      {"Unsupported `CAST` operator from type `Boolean` to type `Text`", [] {
         return std::make_unique<ast::BooleanExpr>(true);
       }, ast::make_text_type, {}},
      {"Unsupported `CAST` operator from type `Text` to type `Date`", [] { return text_literal("tomorrow"); },
       ast::make_date_type, {}},
      {"Unsupported `CAST` operator from type `Float` to type `Boolean`",
       [] { return std::make_unique<ast::NumberExpr>(ast::Number::make_float(1.5)); }, ast::make_boolean_type, {}},
      {"Unsupported `CAST` operator from type `Array(Int)` to type `Array(Text)`", [] {
         return std::make_unique<ast::ArrayExpr>(ast::make_expr_list(int_literal(1)), ast::make_int_type());
       }, [] { return ast::make_array_type(ast::make_text_type()); }, {}},
      {"Unsupported `CAST` operator from type `Undef` to type `Int`",
       [] { return std::make_unique<ast::SymbolExpr>("x", ast::make_undef_type(), ast::SymbolFlag::None); },
       ast::make_int_type, {}},
  };
  for (const auto& c : cases) {
    auto result = check_cast(c.value(), c.target(), kCastLocation);
    ASSERT_FALSE(result.has_value()) << c.name;
    EXPECT_EQ(result.error()->message, c.name);
    // The error carries exactly the location passed in, not one taken from the value; this is what
    // lets the CAST parser point at its own keyword.
    EXPECT_EQ(result.error()->location, kCastLocation) << c.name;
    EXPECT_TRUE(result.error()->helps.empty() && result.error()->notes.empty()) << c.name;
  }
}

// The full path through parse_expression: CAST('1' AS int) is read and checked, giving the same
// Int-over-Text chain as a direct check_cast call.
TEST_F(TypeNameTest, CastExpressionRunsTheWholeCheck) {
  QueryParseState state;
  auto tokenized = tokenize("CAST('1' AS int)");
  ASSERT_TRUE(tokenized.has_value());
  tokens = std::move(*tokenized);
  position = 0;
  auto result = parse_expression(state, env, tokens, position);
  ASSERT_TRUE(result.has_value()) << result.error()->message;
  EXPECT_EQ(cast_chain(**result), (std::vector<std::string>{"Int", "Text"}));

  // A refused CAST points at the CAST keyword.
  tokenized = tokenize("1 + CAST(TRUE AS real)");
  ASSERT_TRUE(tokenized.has_value());
  tokens = std::move(*tokenized);
  position = 0;
  result = parse_expression(state, env, tokens, position);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error()->message, "Unsupported `CAST` operator from type `Boolean` to type `Float`");
  // "1 + CAST(TRUE AS real)" tokenizes as 1, +, CAST and so on, so index 2 is the CAST keyword. In
  // the message, real appears under its type literal, Float.
  EXPECT_EQ(result.error()->location, tokens[2].location);
}

}  // namespace
}  // namespace lorvo::parser
