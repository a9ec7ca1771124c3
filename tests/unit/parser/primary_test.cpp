// Primary expressions read through the whole expression grammar, so nested expressions,
// locations and parse-state records are checked as a query would produce them.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <utility>
#include <string>
#include <tuple>
#include <vector>

#include "lorvo/ast/expr.h"
#include "lorvo/ast/types.h"
#include "lorvo/core/environment.h"
#include "lorvo/parser/expression.h"
#include "lorvo/parser/function_call.h"
#include "lorvo/parser/primary.h"
#include "lorvo/parser/tokenizer.h"

namespace lorvo::parser {
namespace {

// Sentinel for expect_failure's token_index. It selects tokens.size() - 1, the last token in the
// list. It is used where the parser runs out of input, as in "[1, 2", so the diagnostic points at
// the final token.
constexpr int kLastToken = -1;

// Each test gets a fresh fixture, so env and state start over. Within one test, state is never
// reset between parse calls, so its records (referenced_columns, implicit_columns,
// qualified_columns) build up across calls, and several tests depend on that.
class PrimaryTest : public ::testing::Test {
 protected:
  // Registers type names and a single commits table. Its columns give the Text, Int and Any symbol
  // types the cases use: name is Text, parents_count is Int, and anything is Any, which
  // BENCHMARK's first argument must refuse.
  void SetUp() override {
    env.register_type_names();
    env.schema.add_table({"commits",
                          {{"name", ast::make_text_type()},
                           {"parents_count", ast::make_int_type()},
                           {"anything", ast::make_any_type()}}});
  }

  // Runs the full expression grammar from token 0. position is reset on each call, but state is
  // not. After the call, position shows how far parsing read, which EveryFormBuildsItsNodeAndType
  // and OnlyOneMemberAccessDotIsTaken compare against.
  DiagResult<ast::ExprPtr> parse(std::string_view text) {
    auto tokenized = tokenize(text);
    EXPECT_TRUE(tokenized.has_value()) << text;
    // If tokenizing fails, parsing still runs on an empty list, so the test also reports the parse
    // outcome and does not stop here.
    tokens = tokenized ? std::move(*tokenized) : TokenList{};
    position = 0;
    return parse_expression(state, env, tokens, position);
  }

  // Parses text that must fail and checks the message and the token it points at.
  const Diagnostic& expect_failure(std::string_view text, std::string_view message, int token_index) {
    // The result is stored in the member `last`, so the Diagnostic reference returned below stays
    // valid after this call returns. That holds until the next expect_failure or an assignment to
    // `last`.
    last = parse(text);
    EXPECT_FALSE(last.has_value()) << text;
    // A static placeholder, so there is still something to return by reference when the text
    // parses after all. Callers then compare its empty helps and notes, which adds to the failure
    // already reported.
    static const Diagnostic kNone = Diagnostic::error("<parsed>");
    if (last.has_value()) return kNone;
    const Diagnostic& diagnostic = *last.error();
    EXPECT_EQ(diagnostic.label, "Error") << text;
    EXPECT_EQ(diagnostic.message, message) << text;
    // Maps the case's index onto the token list. For "[1, 2" with four tokens, kLastToken gives
    // index 3. On an empty list, size() - 1 wraps around, and the bound check below then skips the
    // comparison.
    const std::size_t index = token_index == kLastToken ? tokens.size() - 1 : static_cast<std::size_t>(token_index);
    EXPECT_TRUE(diagnostic.location.has_value()) << text;
    // Compares the whole location, not just the column, so a diagnostic pointing at the right text
    // but at a different token still fails.
    if (diagnostic.location && index < tokens.size()) {
      EXPECT_EQ(*diagnostic.location, tokens[index].location) << text << " expected at token " << index;
    }
    return diagnostic;
  }

  core::Environment env;
  // Parser state shared with parse_expression. Tests set clause, select_parsed, sources,
  // selection_names and alias_names here before parsing, and read the recorded columns afterwards.
  QueryParseState state;
  TokenList tokens;
  std::size_t position = 0;
  // Keeps the result alive for the references that expect_failure returns.
  DiagResult<ast::ExprPtr> last;
};

struct FormCase {
  std::string text;
  ast::ExprKind kind;
  // Compared with expr_type()->literal(), for example "Array(Int)" or "Row(Int, Text)".
  std::string type;
};

// The cases show several rules. A trailing comma in "[1, 2,]" is accepted. "[]" has element type
// Any. A single parenthesised value is a Column, while two values make a Row. A CASE takes its
// type from the THEN values even when the ELSE differs ('other' gives Int), and ELSE may come
// before WHEN.
TEST_F(PrimaryTest, EveryFormBuildsItsNodeAndType) {
  const std::vector<FormCase> cases = {
      {"'abc'", ast::ExprKind::String, "Text"},
      {"42", ast::ExprKind::Number, "Int"},
      {"1.5", ast::ExprKind::Number, "Float"},
      {"TRUE", ast::ExprKind::Boolean, "Boolean"},
      {"false", ast::ExprKind::Boolean, "Boolean"},
      {"NULL", ast::ExprKind::Null, "Null"},
      {"name", ast::ExprKind::Symbol, "Text"},
      {"unknown_in_selection", ast::ExprKind::Symbol, "Undef"},
      {"@never_set", ast::ExprKind::GlobalVariable, "Undef"},
      {"[]", ast::ExprKind::Array, "Array(Any)"},
      {"[1, 2,]", ast::ExprKind::Array, "Array(Int)"},
      {"ARRAY['a', 'b']", ast::ExprKind::Array, "Array(Text)"},
      {"(1)", ast::ExprKind::Column, "Int"},
      {"(1, 'a')", ast::ExprKind::Row, "Row(Int, Text)"},
      {"ROW(1)", ast::ExprKind::Row, "Row(Int)"},
      {"BENCHMARK(10, 1 + 1)", ast::ExprKind::BenchmarkCall, "Int"},
      {"CASE WHEN TRUE THEN 1 ELSE 2 END", ast::ExprKind::Case, "Int"},
      {"CASE ELSE 'x' WHEN TRUE THEN 1 END", ast::ExprKind::Case, "Int"},
      {"CASE WHEN TRUE THEN 1 WHEN FALSE THEN 2 ELSE 'other' END", ast::ExprKind::Case, "Int"},
      {"INTERVAL '1 day'", ast::ExprKind::Interval, "Interval"},
      {"CAST(1 AS float)", ast::ExprKind::Cast, "Float"},
  };
  for (const auto& c : cases) {
    auto result = parse(c.text);
    // ASSERT stops the whole test at the first form that fails, so later forms are not tried until
    // it passes.
    ASSERT_TRUE(result.has_value()) << c.text << ": " << result.error()->message;
    EXPECT_EQ((*result)->kind(), c.kind) << c.text;
    EXPECT_EQ((*result)->expr_type()->literal(), c.type) << c.text;
    // Every form must consume all its tokens. A form that stopped early, for example before a
    // closing `]`, would otherwise pass on kind and type alone.
    EXPECT_EQ(position, tokens.size()) << c.text << " left tokens unread";
  }
}

// Both "Infinity" and "inf" become positive infinite floats, and "NaN" becomes a float NaN. An
// interval ending in "ago" negates every part: "2 days 03:04" becomes -2 days, -3 hours and -4
// minutes. A global variable name is stored lowercased, so "@Count" becomes "@count".
TEST_F(PrimaryTest, LiteralPayloadsAreKept) {
  auto number = parse("42");
  ASSERT_TRUE(number.has_value());
  EXPECT_EQ((*number)->as<ast::NumberExpr>().value.int_value, 42);

  auto text = parse("'a b'");
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ((*text)->as<ast::StringExpr>().value, "a b");

  for (std::string_view literal : {"Infinity", "inf"}) {
    auto infinity = parse(literal);
    ASSERT_TRUE(infinity.has_value()) << literal;
    const auto& value = (*infinity)->as<ast::NumberExpr>().value;
    EXPECT_TRUE(value.is_float());
    EXPECT_TRUE(std::isinf(value.float_value) && value.float_value > 0);
  }
  auto nan = parse("NaN");
  ASSERT_TRUE(nan.has_value());
  EXPECT_TRUE((*nan)->as<ast::NumberExpr>().value.is_float());
  EXPECT_TRUE(std::isnan((*nan)->as<ast::NumberExpr>().value.float_value));

  auto interval = parse("INTERVAL '2 days 03:04 ago'");
  ASSERT_TRUE(interval.has_value());
  const ast::Interval& value = (*interval)->as<ast::IntervalExpr>().interval;
  EXPECT_EQ(value.days, -2);
  EXPECT_EQ(value.hours, -3);
  EXPECT_EQ(value.minutes, -4);

  auto global = parse("@Count");
  ASSERT_TRUE(global.has_value());
  EXPECT_EQ((*global)->as<ast::GlobalVariableExpr>().name, "@count");
}

TEST_F(PrimaryTest, GlobalVariableTakesItsKnownType) {
  // The key includes the `@`, as the parsed name does. Without this entry the variable is Undef,
  // as "@never_set" shows above.
  env.globals_types["@limit"] = ast::make_int_type();
  auto result = parse("@limit");
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ((*result)->expr_type()->literal(), "Int");
}

TEST_F(PrimaryTest, NestedNodesKeepTheirParts) {
  auto row = parse("ROW(1, 'a', TRUE)");
  ASSERT_TRUE(row.has_value());
  const auto& row_expr = (*row)->as<ast::RowExpr>();
  EXPECT_EQ(row_expr.exprs.size(), 3u);
  // The row type is built from the element types in order.
  EXPECT_EQ(row_expr.row_type.literal(), "Row(Int, Text, Boolean)");

  auto case_expr = parse("CASE WHEN TRUE THEN 1 WHEN FALSE THEN 2 ELSE 3 END");
  ASSERT_TRUE(case_expr.has_value());
  const auto& node = (*case_expr)->as<ast::CaseExpr>();
  // conditions and values hold one entry per WHEN and line up by index. The ELSE value is kept
  // apart in default_value.
  EXPECT_EQ(node.conditions.size(), 2u);
  EXPECT_EQ(node.values.size(), 2u);
  ASSERT_NE(node.default_value, nullptr);
  EXPECT_EQ(node.default_value->kind(), ast::ExprKind::Number);

  auto benchmark = parse("BENCHMARK(3, 'x')");
  ASSERT_TRUE(benchmark.has_value());
  const auto& call = (*benchmark)->as<ast::BenchmarkCallExpr>();
  EXPECT_EQ(call.count->as<ast::NumberExpr>().value.int_value, 3);
  EXPECT_EQ(call.expression->kind(), ast::ExprKind::String);
}

// When there is no WHEN, the ELSE value alone sets the type. That differs from the earlier cases,
// where the THEN values set it.
TEST_F(PrimaryTest, CaseWithOnlyElseTakesTheElseType) {
  auto result = parse("CASE ELSE 'x' END");
  ASSERT_TRUE(result.has_value()) << result.error()->message;
  EXPECT_EQ((*result)->expr_type()->literal(), "Text");
  // values is empty because only WHEN branches add to it.
  EXPECT_TRUE((*result)->as<ast::CaseExpr>().values.empty());
}

struct FailureCase {
  std::string text;
  std::string message;
  int token;  // index of the token the diagnostic points at
  // An empty help or note means the diagnostic must carry none at all. A non-empty one means it
  // must carry exactly that one entry.
  std::string help = {};
  std::string note = {};
};

// Token indices count from 0. "[1, 'a']" points at the closing `]` (index 4). The CASE-condition
// errors point at THEN (index 3), just after the condition. A mismatched branch type points at
// CASE itself (index 0). "() + 1" points at `+` (index 2), while "()" alone points at its last
// token. The split operators point at their second half.
TEST_F(PrimaryTest, MalformedFormsReportTheirDiagnostic) {
  const std::vector<FailureCase> cases = {
      {"[1, 'a']", "Expect Array values to have same types", 4},
      {"ARRAY(1)", "Expect `[` after `ARRAY` keyword", 1, "Try to add '[' after `ARRAY` keyword"},
      {"ARRAY", "Expect `[` after `ARRAY` keyword", 0, "Try to add '[' after `ARRAY` keyword"},
      {"[1, 2", "Expect `]` at the end of array values", kLastToken, "Try to add ']' at the end of array values"},
      {"[1 2]", "Expect `]` at the end of array values", 2, "Try to add ']' at the end of array values"},
      {"()", "Column or Row expression can't be empty", kLastToken},
      {"() + 1", "Column or Row expression can't be empty", 2},
      {"name.a", "Dot token expect composite value between `(` and `)`", 1, "",
       "The syntax for accessing composite element is (composite).member"},
      {"(1).a", "Member access expect Composite type between `(` and `)` but got Int", 3},
      {"CASE END", "Case expression must has at least else branch", 1},
      {"CASE", "Case expression must has at least else branch", 0},
      {"CASE WHEN TRUE THEN 1", "Expect `END` after case branches", kLastToken},
      {"CASE WHEN 1 THEN 1 ELSE 2 END", "Case condition must be a boolean type", 3},
      {"CASE WHEN 'true' THEN 1 ELSE 2 END", "Case condition must be a boolean type", 3},
      {"CASE WHEN TRUE 1 ELSE 2 END", "Expect `THEN` after case condition", 3},
      {"CASE 1 END", "Expect `when` before case condition", 1},
      {"CASE WHEN TRUE THEN 1 WHEN FALSE THEN 'a' ELSE 1 END", "Case value in branch 2 has different type than the last branch",
       0, "", "All values in `CASE` expression must has the same Type"},
      {"CASE ELSE 1 ELSE 2 END", "This `CASE` expression already has else branch", 3, "",
       "`CASE` expression can has only one `ELSE` branch"},
      {"BENCHMARK 1", "Expect `(` after `Benchmark` keyword", 1, "Try to add '(' right after `Benchmark` keyword"},
      {"BENCHMARK(1.5, 1)", "Benchmark expect first argument to be integer", 3,
       "Try to integer value as first argument, eg: `Benchmark(10, 1 + 1)`"},
      {"BENCHMARK(anything, 1)", "Benchmark expect first argument to be integer", 3,
       "Try to integer value as first argument, eg: `Benchmark(10, 1 + 1)`"},
      {"BENCHMARK(1 1)", "Expect `,` after Benchmark first argument value", 3,
       "Make sure you passed two arguments to the Benchmark function"},
      {"BENCHMARK(1, 1", "Expect `)` after `Benchmark` arguments", kLastToken,
       "Try to add ')` after `Benchmark` arguments"},
      {"CAST 1", "Expect '(' after 'CAST' Keyword", 1},
      {"CAST(1 int)", "Expect 'AS' keyword after 'CAST' expression value", 3},
      {"CAST(1 AS)", "Expect Symbol to represent Type name", 4},
      {"CAST(1 AS int", "Expect ')' at the end of 'CAST' expression", kLastToken},
      {"INTERVAL 1", "Expect String after 'Interval' Keyword as interval value", 1},
      {"INTERVAL", "Expect String after 'Interval' Keyword as interval value", 0},
      {"INTERVAL '1 fortnight'", "Invalid input syntax for interval unit `fortnight`", 1,
       "Interval date unit can be `[year | years | mon | mons | months | day or days]`"},
      {"1 +", "Can't complete parsing this expression", kLastToken},
      {"1 > > 2", "Unexpected `> >`, do you mean `>>`?", 2, "Try to remove space between `> >`"},
      {"1 > = 2", "Unexpected `> =`, do you mean `>=`?", 2, "Try to remove space between `> =`"},
      {"1 < < 2", "Unexpected `< <`, do you mean `<<`?", 2, "Try to remove space between `< <`"},
      {"1 < = 2", "Unexpected `< =`, do you mean `<=`?", 2, "Try to remove space between `< =`"},
      {"1 < > 2", "Unexpected `< >`, do you mean `<>`?", 2, "Try to remove space between `< >`"},
      {"1 <= > 2", "Unexpected `<= >`, do you mean `<=>`?", 2, "Try to remove space between `<= >`"},
      {"name = = 1", "Unexpected `==`, Just use `=` to check equality", 2, "Try to remove the extra `=`"},
      {"1 = )", "Can't complete parsing this expression", 2},
  };
  for (const auto& c : cases) {
    const Diagnostic& diagnostic = expect_failure(c.text, c.message, c.token);
    // Help and note are checked in both directions, so a diagnostic that gains an unexpected help
    // also fails.
    if (c.help.empty()) {
      EXPECT_TRUE(diagnostic.helps.empty()) << c.text;
    } else {
      EXPECT_EQ(diagnostic.helps, std::vector<std::string>{c.help}) << c.text;
    }
    if (c.note.empty()) {
      EXPECT_TRUE(diagnostic.notes.empty()) << c.text;
    } else {
      EXPECT_EQ(diagnostic.notes, std::vector<std::string>{c.note}) << c.text;
    }
  }
}

// unexpected_token_diagnostic is called directly on a token list and an index. The ORDER BY
// message is given only for an index past 0, and it takes priority over the split-operator checks
// that would otherwise look at the token before it.
TEST_F(PrimaryTest, UnexpectedTokenDiagnosticNamesAscAndDescOutsideOrderBy) {
  auto tokenized = tokenize("SELECT ASC");
  ASSERT_TRUE(tokenized.has_value());
  auto diagnostic = unexpected_token_diagnostic(*tokenized, 1);
  EXPECT_EQ(diagnostic->message, "`ASC` and `DESC` must be used in `ORDER BY` statement");
  EXPECT_EQ(diagnostic->location, (*tokenized)[1].location);

  // The first token gets the generic message, even ASC itself.
  auto first = unexpected_token_diagnostic(*tokenized, 0);
  EXPECT_EQ(first->message, "Can't complete parsing this expression");

  // ASC wins over the operator pairs: `= DESC` is not read as a split operator.
  auto desc = tokenize("= DESC");
  ASSERT_TRUE(desc.has_value());
  EXPECT_EQ(unexpected_token_diagnostic(*desc, 1)->message, "`ASC` and `DESC` must be used in `ORDER BY` statement");
}

// parse_primary_expression is called directly on an empty list. With no token to point at, the
// diagnostic has no location.
TEST_F(PrimaryTest, EmptyInputIsRefusedWithoutLocation) {
  TokenList none;
  std::size_t at = 0;
  auto result = parse_primary_expression(state, env, none, at);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error()->message, "Can't complete parsing this expression");
  EXPECT_FALSE(result.error()->location.has_value());
}

// Every nested form goes back through the whole grammar, so its depth bound must hold
// for brackets, CASE, CAST and ROW as it does for parentheses.
TEST_F(PrimaryTest, DeeplyNestedFormsAreRefusedNotOverflowed) {
  // With depth 2 the shapes give, for example, "[[1]]" and "CAST(CAST(1 AS int) AS int)". At 20000
  // levels, each form must fail with a located diagnostic rather than exhaust the stack. ASSERT
  // stops the test at the first shape that parses.
  constexpr int kDepth = 20000;
  const std::vector<std::pair<std::string, std::string>> shapes = {
      {"[", "]"}, {"CASE ELSE ", " END"}, {"CAST(", " AS int)"}, {"ROW(", ")"}, {"BENCHMARK(1, ", ")"}};
  for (const auto& [open, close] : shapes) {
    std::string text;
    for (int i = 0; i < kDepth; ++i) text += open;
    text += "1";
    for (int i = 0; i < kDepth; ++i) text += close;
    auto result = parse(text);
    ASSERT_FALSE(result.has_value()) << open;
    EXPECT_TRUE(result.error()->location.has_value()) << open;
  }
}

// In a join's ON the selection is not complete yet, but the tables joined so far are:
// a name none of them has is refused where it stands, as after the selection.
TEST_F(PrimaryTest, InAJoinConditionANameMustBeInScope) {
  // In a join condition the columns of the joined tables are in env.scopes. unknown_in_selection
  // is in scope, but with type Undef it is still refused, as the last case shows.
  state.clause = Clause::JoinCondition;
  env.scopes["name"] = ast::make_text_type();
  env.scopes["unknown_in_selection"] = ast::make_undef_type();
  ASSERT_TRUE(parse("name = 'v1'").has_value());
  // Each tuple gives the text, the index of the token the error must point at, and the name the
  // message must quote. In "(nosuch) = name" index 1 is the name inside the parentheses.
  const std::vector<std::tuple<std::string, int, std::string>> cases = {{"nosuch = name", 0, "nosuch"},
                                                                       {"name = nosuch", 2, "nosuch"},
                                                                       {"(nosuch) = name", 1, "nosuch"},
                                                                       {"unknown_in_selection = name", 0,
                                                                        "unknown_in_selection"}};
  for (const auto& [text, at, name] : cases) {
    const Diagnostic& diagnostic = expect_failure(text, "Unknown column `" + name + "`", at);
    EXPECT_EQ(diagnostic.helps, std::vector<std::string>{
                                    "`DESCRIBE <table>` lists a table's columns; docs/tables.md describes every table"})
        << text;
  }
  // Outside ON, before the selection ends, an unknown name is left to the later checks.
  state.clause = Clause::Other;
  EXPECT_TRUE(parse("nosuch").has_value());
}

// `t.column`, the table part SQL users write, is refused as a whole with the column
// alone as the fix; a name the query knows keeps the member-access message.
TEST_F(PrimaryTest, AQualifiedNameReadsTheColumnOfTheTableOrAliasItNames) {
  // The query reads commits under the alias c, and diffs under its own name. The schema here has
  // no diffs table.
  state.sources = {QuerySource{"c", "commits"}, QuerySource{"diffs", "diffs"}};
  auto parsed = parse("c.parents_count + 1");
  ASSERT_TRUE(parsed.has_value());
  // The qualified text is recorded against the bare column name it resolves to. names_tables marks
  // that the query used a table-qualified name.
  EXPECT_EQ(state.qualified_columns.at("c.parents_count"), "parents_count");
  EXPECT_TRUE(state.names_tables);
  // The type comes from the commits schema entry for parents_count, so `+ 1` type-checks.
  EXPECT_TRUE((*parsed)->expr_type()->is(ast::DataTypeKind::Int));

  struct Case {
    const char* text;
    const char* message;
    // For "x.name" the span covers `x`, `.` and `name`, so it runs from index 0 to index 2.
    std::size_t first;  // the marked span runs from this token to two tokens on
  };
  const Case cases[] = {
      {"x.name", "No table of this query is read as `x`", 0},
      {"commits.title", "No table of this query is read as `commits`", 0},
      {"1 = c.nosuch", "Table `commits`, read as `c`, has no column `nosuch`", 2},
      {"diffs.nosuch", "Table `diffs` has no column `nosuch`", 0},
  };
  for (const Case& c : cases) {
    for (bool after_selection : {false, true}) {
      SCOPED_TRACE(std::string(c.text) + (after_selection ? " after the selection" : ""));
      // The same message and span must come both before and after the selection is parsed, so the
      // qualified-name check does not depend on select_parsed.
      state.select_parsed = after_selection;
      last = parse(c.text);
      ASSERT_FALSE(last.has_value());
      const Diagnostic& diagnostic = *last.error();
      EXPECT_EQ(diagnostic.message, c.message);
      ASSERT_TRUE(diagnostic.location.has_value());
      EXPECT_EQ(diagnostic.location->start_column, tokens[c.first].location.start_column);
      EXPECT_EQ(diagnostic.location->end_column, tokens[c.first + 2].location.end_column);
    }
  }
}

TEST_F(PrimaryTest, OnlyOneMemberAccessDotIsTaken) {
  // The first `.` fails already for a non-parenthesised operand; nothing past it is read.
  expect_failure("name.a.b", "Dot token expect composite value between `(` and `)`", 1);
  // position stops at 1, the `.` token. Neither `a` nor `.b` is consumed.
  EXPECT_EQ(position, 1u);
}

TEST_F(PrimaryTest, FunctionCallsFailAsUnknownFunctions) {
  // This fixture registers no functions, so any call is unknown. The error points at the function
  // name, token 0.
  const Diagnostic& diagnostic = expect_failure("lower('A')", "No such function name", 0);
  EXPECT_EQ(diagnostic.helps,
            std::vector<std::string>{"Function `lower` is not an Aggregation or Standard library function name"});
  // A name without `(` is a column, not a call.
  auto column = parse("name");
  ASSERT_TRUE(column.has_value());
  EXPECT_EQ((*column)->kind(), ast::ExprKind::Symbol);
}

// ---- symbol resolution against the parse state ----

TEST_F(PrimaryTest, NamesBeforeTheSelectClauseEndsAreRecordedForTheEndOfQueryCheck) {
  // Before the selection ends, each occurrence is recorded with its own location, repeats
  // included, for a later check once the selection is known.
  auto result = parse("name = name");
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(state.referenced_columns,
            (std::vector<NamedAt>{{"name", tokens[0].location}, {"name", tokens[2].location}}));
}

// parents_count is a commits column, so it is added to implicit_columns, and only once despite
// being named twice in this call.
TEST_F(PrimaryTest, SchemaColumnsInsideComputedSelectionsAreFetched) {
  auto result = parse("parents_count + parents_count + 1");
  ASSERT_TRUE(result.has_value());
  // Recorded once however often it is named; names outside the schema are not fetched.
  EXPECT_EQ(state.implicit_columns, std::vector<std::string>{"parents_count"});

  auto unknown = parse("missing + 1");
  // The failure comes from the operator, after the symbol has been resolved, so the reference has
  // already been recorded by then. missing is not added to implicit_columns because the schema
  // does not have it.
  ASSERT_FALSE(unknown.has_value());  // Undef has no `+`, but the reference is still recorded
  EXPECT_EQ(state.implicit_columns, std::vector<std::string>{"parents_count"});
  EXPECT_EQ(state.referenced_columns.back().name, "missing");
}

// Inside OVER after the selection, a selected name is still added to implicit_columns, but only
// once across the two parses. It goes into no referenced_columns entry, since that record is only
// for names met before the selection ends.
TEST_F(PrimaryTest, WindowColumnsAreFetchedAfterTheSelectClause) {
  state.select_parsed = true;
  state.in_over_clause = true;
  state.selection_names = {"parents_count"};
  env.scopes["parents_count"] = ast::make_int_type();
  ASSERT_TRUE(parse("parents_count").has_value());
  ASSERT_TRUE(parse("parents_count").has_value());
  EXPECT_EQ(state.implicit_columns, std::vector<std::string>{"parents_count"});
  EXPECT_TRUE(state.referenced_columns.empty());
}

// Once the selection is parsed, a name that is not in env.scopes is refused right away. The error
// points at `name`, token 2.
TEST_F(PrimaryTest, AfterSelectANameMustBeInScope) {
  state.select_parsed = true;
  const Diagnostic& diagnostic = expect_failure("1 = name", "Unknown column `name`", 2);
  EXPECT_EQ(diagnostic.helps, std::vector<std::string>{
                                  "`DESCRIBE <table>` lists a table's columns; docs/tables.md describes every table"});

  // Here, unlike before the selection, a name in scope but not selected is added once per
  // reference, so two parses give two entries.
  env.scopes["name"] = ast::make_text_type();
  state.selection_names = {"title"};
  ASSERT_TRUE(parse("name").has_value());
  ASSERT_TRUE(parse("name").has_value());
  // Not selected, so it is wanted as a hidden column; every reference counts.
  EXPECT_EQ(state.implicit_columns, (std::vector<std::string>{"name", "name"}));
  EXPECT_TRUE(state.referenced_columns.empty());

  // Once name is among the selected names it is no longer added, so the count stays at 2.
  state.selection_names.push_back("name");
  ASSERT_TRUE(parse("name").has_value());
  EXPECT_EQ(state.implicit_columns.size(), 2u);
}

TEST_F(PrimaryTest, AfterSelectAnAliasedNameIsReferredToByItsAlias) {
  state.select_parsed = true;
  // alias_names maps a selected expression's name to its alias. Reading the original name then
  // yields a symbol for the alias, typed from env.scopes["p"].
  state.alias_names["parents_count"] = "p";
  state.selection_names = {"parents_count", "p"};
  env.scopes["p"] = ast::make_int_type();
  auto result = parse("parents_count");
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ((*result)->as<ast::SymbolExpr>().value, "p");
  EXPECT_EQ((*result)->as<ast::SymbolExpr>().flag, ast::SymbolFlag::None);
  EXPECT_EQ((*result)->expr_type()->literal(), "Int");
}

// name is Text in the schema. An Int entry in scopes overrides it, and once scopes is cleared, a
// Float entry in globals overrides the schema too.
TEST_F(PrimaryTest, TypeComesFromScopesThenGlobalsThenSchema) {
  env.scopes["name"] = ast::make_int_type();
  auto scoped = parse("name");
  ASSERT_TRUE(scoped.has_value());
  EXPECT_EQ((*scoped)->expr_type()->literal(), "Int");

  env.scopes.clear();
  env.globals_types["name"] = ast::make_float_type();
  auto global = parse("name");
  ASSERT_TRUE(global.has_value());
  EXPECT_EQ((*global)->expr_type()->literal(), "Float");
}

// Sets up the state after a selection such as `count(...) AS total, row_number() AS rank`.
// column_0 and column_1 are the generated names of the aggregation and the window call, their
// aliases are selected, and both aliases are typed Int in scope.
class GeneratedValuePlacementTest : public PrimaryTest {
 protected:
  void SetUp() override {
    PrimaryTest::SetUp();
    state.select_parsed = true;
    state.aggregations.insert_or_assign("column_0", AggregateValue(AggregateValue::Function{"count", {}}));
    state.window_calls.insert_or_assign("column_1", WindowValue(WindowValue::Function{"row_number", {}, {}, {}}));
    state.alias_names["column_0"] = "total";
    state.alias_names["column_1"] = "rank";
    state.selection_names = {"column_0", "total", "column_1", "rank"};
    env.scopes["total"] = ast::make_int_type();
    env.scopes["rank"] = ast::make_int_type();
  }
};

TEST_F(GeneratedValuePlacementTest, AggregationValuesOnlyInSelectionHavingAndOrderBy) {
  // This first check runs in the clause a fresh state starts in, and that clause refuses the
  // aggregation value.
  expect_failure("total", "Can't use the value of aggregation function outside selection or order by", 0);
  // An aggregation value is allowed in Selection, Having and OrderBy. It is refused in Where,
  // GroupBy, JoinCondition and Qualify.
  for (Clause clause : {Clause::Selection, Clause::Having, Clause::OrderBy}) {
    state.clause = clause;
    EXPECT_TRUE(parse("total").has_value());
  }
  for (Clause clause : {Clause::Where, Clause::GroupBy, Clause::JoinCondition, Clause::Qualify}) {
    state.clause = clause;
    expect_failure("total", "Can't use the value of aggregation function outside selection or order by", 0);
  }
}

TEST_F(GeneratedValuePlacementTest, WindowValuesOnlyInSelectionAndOrderBy) {
  expect_failure("rank", "Can't use the value of window function outside selection or order by", 0);
  // A window value is allowed in Selection, Qualify and OrderBy, and refused in Having. That is
  // the reverse of aggregation values for the Having and Qualify pair.
  for (Clause clause : {Clause::Where, Clause::GroupBy, Clause::JoinCondition, Clause::Having}) {
    state.clause = clause;
    expect_failure("rank", "Can't use the value of window function outside selection or order by", 0);
  }
  for (Clause clause : {Clause::Selection, Clause::Qualify, Clause::OrderBy}) {
    state.clause = clause;
    EXPECT_TRUE(parse("rank").has_value());
  }
}

}  // namespace
}  // namespace lorvo::parser
