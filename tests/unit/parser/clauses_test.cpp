// The clauses after SELECT: conditions, grouping, ordering, limits, output files and
// named windows.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "query_test_support.h"

namespace lorvo::parser::testing {
namespace {

using ClausesTest = QueryTest;
using Names = std::vector<std::string>;

// WHERE, HAVING and QUALIFY conditions must have type Boolean. The one exception is a text literal
// that reads as a Boolean, which is wrapped in a cast instead of being refused.
TEST_F(ClausesTest, ConditionsMustBeBoolean) {
  const auto& kept = statement_of<WhereStatement>(select("SELECT title FROM commits WHERE parents_count > 1"), "where");
  EXPECT_EQ(kept.condition->kind(), ast::ExprKind::Comparison);

  // A text that reads as a Boolean is cast rather than refused.
  const auto& cast = statement_of<WhereStatement>(select("SELECT title FROM commits WHERE 'true'"), "where");
  // The condition node becomes a Cast typed Boolean, the one-step cast that check_cast makes for a
  // text literal.
  ASSERT_EQ(cast.condition->kind(), ast::ExprKind::Cast);
  EXPECT_EQ(cast.condition->expr_type()->literal(), "Boolean");

  // `nth` picks which token spelt like `at` the diagnostic must point at, counting from zero. In
  // "SELECT title ... WHERE title" the first title is the selection's, so the case uses 1.
  struct Case {
    const char* text;
    const char* message;
    const char* note;
    const char* at;
    std::size_t nth = 0;
  };
  const Case cases[] = {
      {"SELECT title FROM commits WHERE 1", "Expect `WHERE` condition to be type Boolean but got Int",
       "`WHERE` statement condition must be Boolean", "1"},
      {"SELECT title FROM commits WHERE title", "Expect `WHERE` condition to be type Boolean but got Text",
       "`WHERE` statement condition must be Boolean", "title", 1},
      {"SELECT title FROM commits WHERE 'maybe'", "Expect `WHERE` condition to be type Boolean but got Text",
       "`WHERE` statement condition must be Boolean", "maybe"},
      {"SELECT title FROM commits GROUP BY title HAVING len(title)",
       "Expect `HAVING` condition to be type Boolean but got Int", "`HAVING` statement condition must be Boolean",
       "len"},
      {"SELECT title FROM commits QUALIFY 2.5", "Expect `QUALIFY` condition to be type Boolean but got Float",
       "`QUALIFY` statement condition must be Boolean", "2.5"},
      // A count is no Boolean: the type check comes before the aggregation check.
      {"SELECT title FROM commits WHERE count(title)", "Expect `WHERE` condition to be type Boolean but got Int",
       "`WHERE` statement condition must be Boolean", "count"},
  };
  // Each refusal carries exactly one note, and the note names the clause.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(failure_at(c.text, c.message, c.at, c.nth).notes, Names{c.note});
  }
}

// A global of type Any is refused as a condition too; the condition check accepts only Boolean,
// even though check_cast treats Any as every type.
TEST_F(ClausesTest, ConditionsOfAnyTypeAreRefused) {
  env.globals_types["@any"] = ast::make_any_type();
  failure_at("SELECT title FROM commits WHERE @any", "Expect `WHERE` condition to be type Boolean but got Any", "@any");
}

// When the clause keyword ends the input, the diagnostic points at the keyword itself. WHERE and
// QUALIFY also carry a help suggesting a boolean expression; for HAVING only the note is checked.
TEST_F(ClausesTest, MissingConditions) {
  for (const char* keyword : {"WHERE", "QUALIFY"}) {
    SCOPED_TRACE(keyword);
    const std::string text = std::string("SELECT title FROM commits ") + keyword;
    const std::string k = keyword;
    const Diagnostic& diagnostic = failure_at(text, "Expect expression after `" + k + "` keyword", keyword);
    EXPECT_EQ(diagnostic.helps, Names{"Try to add boolean expression after `" + k + "` keyword"});
    EXPECT_EQ(diagnostic.notes, Names{"`" + k + "` statement expects expression as condition"});
  }
  const Diagnostic& having = failure_at("SELECT title FROM commits GROUP BY title HAVING",
                                        "Expect expression after `HAVING` keyword", "HAVING");
  EXPECT_EQ(having.notes, Names{"`HAVING` statement expects expression as condition"});
}

// Tokens 0 to 4 are SELECT, title, FROM, commits and WHERE. Index 5 is therefore count in the
// first text and "(" in the second, so the aggregation is reported at the start of the condition
// even when it is parenthesised.
TEST_F(ClausesTest, WhereRefusesAggregations) {
  for (const char* text :
       {"SELECT title FROM commits WHERE count(title) > 1", "SELECT title FROM commits WHERE (count(title) > 1)"}) {
    SCOPED_TRACE(text);
    const Diagnostic& diagnostic = failure(text, "Can't use Aggregation functions in `WHERE` statement");
    EXPECT_EQ(diagnostic.location, tokens.at(5).location);  // the token after WHERE
    EXPECT_EQ(diagnostic.notes, (Names{"Aggregation functions must be used after `GROUP BY` statement",
                                       "Aggregation functions evaluated after later after `GROUP BY` statement"}));
  }
}

// GROUP BY keeps its list of values and a flag for WITH ROLLUP, and the query records the clause
// in group_by.
TEST_F(ClausesTest, GroupBy) {
  const SelectQuery& query = select("SELECT repo FROM commits GROUP BY repo, author_name WITH ROLLUP");
  const auto& group = statement_of<GroupByStatement>(query, "group");
  EXPECT_EQ(group.values.size(), 2U);
  EXPECT_TRUE(group.has_with_rollup);
  EXPECT_TRUE(query.group_by.has_value());

  EXPECT_FALSE(
      statement_of<GroupByStatement>(select("SELECT repo FROM commits GROUP BY repo"), "group").has_with_rollup);
  // Input that ends right after BY, or after a comma, keeps what was read.
  EXPECT_TRUE(statement_of<GroupByStatement>(select("SELECT repo FROM commits GROUP BY"), "group").values.empty());
  // A trailing comma with nothing after it is no error; the one value already read is kept.
  EXPECT_EQ(statement_of<GroupByStatement>(select("SELECT repo FROM commits GROUP BY repo,"), "group").values.size(),
            1U);

  // The error points at the token standing where BY should be, or at GROUP when nothing follows
  // it.
  failure_at("SELECT repo FROM commits GROUP repo", "Expect keyword `BY` after keyword `group`", "repo", 1);
  failure_at("SELECT repo FROM commits GROUP", "Expect keyword `BY` after keyword `group`", "GROUP");
  failure_at("SELECT repo FROM commits GROUP BY repo WITH CUBE", "Expect keyword `ROLLUP` after keyword `with`",
             "cube");
}

// Besides the aggregated column title, the table's hidden selections get two generated names,
// column_0 and column_1, for the values computed after grouping.
TEST_F(ClausesTest, CompoundAggregationsAfterGroupByAreFetched) {
  // After GROUP BY a compound expression's own column is requested as well.
  const SelectQuery& query = select("SELECT repo FROM commits GROUP BY repo ORDER BY count(title) + 1");
  EXPECT_EQ(query.hidden_selections.at("commits"), (Names{"title", "column_0", "column_1"}));
}

// GROUP BY written after HAVING is refused at GROUP, with a help to move it.
TEST_F(ClausesTest, HavingComesAfterGroupByOrMakesOneGroup) {
  const Diagnostic& diagnostic = failure_at("SELECT repo FROM commits HAVING TRUE GROUP BY repo",
                                            "`GROUP BY` must come before `HAVING`", "GROUP");
  EXPECT_EQ(diagnostic.helps, Names{"Move `GROUP BY` before `HAVING`"});

  // Without GROUP BY the whole input is one group, aggregated or not.
  EXPECT_TRUE(select("SELECT count(title) AS n FROM commits HAVING count(title) > 1").has_aggregation_function);
  // HAVING without GROUP BY sets has_aggregation_function even when there is no aggregate call,
  // which makes the whole input one group. With GROUP BY and no aggregate call, the flag stays
  // false.
  EXPECT_TRUE(select("SELECT repo FROM commits HAVING true").has_aggregation_function);
  EXPECT_FALSE(select("SELECT repo FROM commits GROUP BY repo HAVING true").has_aggregation_function);

  // HAVING may read the selection alias of an aggregate, here c for count(title).
  const auto& having = statement_of<HavingStatement>(
      select("SELECT repo, count(title) AS c FROM commits GROUP BY repo HAVING c > 1"), "having");
  EXPECT_EQ(having.condition->kind(), ast::ExprKind::Comparison);
}

// QUALIFY can read a window value by its alias r or by its generated name column_0. In the
// failures, nth 1 points at the second c or r, the one inside the condition.
TEST_F(ClausesTest, QualifyFiltersOnWindowValues) {
  // By alias and by generated name.
  const SelectQuery& by_alias = select("SELECT title, row_number() OVER () AS r FROM commits QUALIFY r > 1");
  EXPECT_EQ(statement_of<QualifyStatement>(by_alias, "qualify").condition->kind(), ast::ExprKind::Comparison);
  ASSERT_EQ(statement_of<WindowFunctionsStatement>(by_alias, "window_functions").window_values.size(), 1U);
  select("SELECT title, row_number() OVER () FROM commits QUALIFY column_0 = 1");

  // Aggregation values stay out of QUALIFY, and the window values still stay out of WHERE.
  failure_at("SELECT count(title) AS c FROM commits QUALIFY c > 1",
             "Can't use the value of aggregation function outside selection or order by", "c", 1);
  failure_at("SELECT row_number() OVER () AS r FROM commits WHERE r > 1",
             "Can't use the value of window function outside selection or order by", "r", 1);
}

// The generated names must also appear in the hidden selections of commits, since the window step
// fills them as columns before QUALIFY reads the condition.
TEST_F(ClausesTest, QualifyTakesWindowCallsDirectly) {
  // The call becomes a generated column of its own that no selection shows, and the
  // condition over it another, both filled by the window step before QUALIFY reads the
  // second; an aggregation with OVER likewise.
  for (const char* text : {"SELECT title FROM commits QUALIFY row_number() OVER (PARTITION BY repo ORDER BY title) = 1",
                           "SELECT title FROM commits QUALIFY count(title) OVER (PARTITION BY repo) > 1"}) {
    SCOPED_TRACE(text);
    const SelectQuery& query = select(text);
    const ast::Expr& condition = *statement_of<QualifyStatement>(query, "qualify").condition;
    EXPECT_EQ(condition.expr_type()->literal(), "Boolean");
    const auto& values = statement_of<WindowFunctionsStatement>(query, "window_functions").window_values;
    ASSERT_EQ(values.size(), 2U);
    ASSERT_TRUE(values.find("column_0"));
    EXPECT_TRUE(values.find("column_0")->is<WindowValue::Function>());
    const auto& hidden = query.hidden_selections.at("commits");
    for (const auto& [name, value] : values) {
      EXPECT_NE(std::find(hidden.begin(), hidden.end(), name), hidden.end()) << name;
    }
  }
  // The same call in the selection and in QUALIFY is computed twice, under two names.
  const SelectQuery& twice =
      select("SELECT title, row_number() OVER () AS r FROM commits QUALIFY row_number() OVER () = r");
  // Three values: the selection's call under r, the separate call written in QUALIFY, and the
  // condition over it.
  EXPECT_EQ(statement_of<WindowFunctionsStatement>(twice, "window_functions").window_values.size(), 3U);
}

// An alias condition records no value of its own, so only the selection's call, column_0, is kept.
// In the refused texts the r tokens are AS r, QUALIFY r and a third r, so nth 2 points at the r in
// the clause after QUALIFY.
TEST_F(ClausesTest, WindowValuesAreAdmittedOnlyInsideTheQualifyCondition) {
  // Admitted in compound conditions, and whatever clause comes next; the recorded calls
  // themselves stay in place for the engine.
  for (const char* text : {
           "SELECT title, row_number() OVER () AS r FROM commits QUALIFY r > 1 AND r < 10 ORDER BY r",
           "SELECT row_number() OVER w AS r FROM commits QUALIFY r = 1 WINDOW w AS (ORDER BY title)",
           "SELECT title, first_value(title) OVER () FROM commits QUALIFY lower(column_0) = 'a' LIMIT 2",
       }) {
    SCOPED_TRACE(text);
    const SelectQuery& query = select(text);
    EXPECT_EQ(statement_of<QualifyStatement>(query, "qualify").condition->expr_type()->literal(), "Boolean");
    const auto& values = statement_of<WindowFunctionsStatement>(query, "window_functions").window_values;
    ASSERT_EQ(values.size(), 1U);
    EXPECT_TRUE(values.find("column_0")->is<WindowValue::Function>());
  }

  // Once the condition is read, the clauses after it refuse window values again.
  for (const char* text : {
           "SELECT row_number() OVER () AS r FROM commits QUALIFY r > 1 WHERE r > 1",
           "SELECT title, row_number() OVER () AS r FROM commits GROUP BY title QUALIFY r > 1 HAVING r > 2",
           "SELECT row_number() OVER () AS r FROM commits QUALIFY r > 1 OFFSET r",
       }) {
    SCOPED_TRACE(text);
    failure_at(text, "Can't use the value of window function outside selection or order by", "r", 2);
  }
}

// In the first text the tokens are SELECT, title, FROM, commits, LIMIT and 5, so the 5 is at index
// 5. In the second, ", 2" follows, putting the 2 at index 7.
TEST_F(ClausesTest, NegativeCountsAreRefused) {
  // The tokenizer never makes a negative literal, but the counts must not wrap when a
  // token list carries one.
  struct Case {
    const char* text;
    std::size_t literal;  // index of the integer token made negative
    const char* message;
  };
  const Case cases[] = {
      {"SELECT title FROM commits LIMIT 5", 5, "Expect positive number after `LIMIT` keyword"},
      {"SELECT title FROM commits LIMIT 5, 2", 7, "Expect positive number after `OFFSET` keyword"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto tokenized = tokenize(c.text);
    ASSERT_TRUE(tokenized.has_value());
    tokens = std::move(*tokenized);
    ASSERT_EQ(tokens.at(c.literal).kind, TokenKind::Integer);
    // Negates the integer inside the token and leaves its location unchanged, so the error is
    // expected at that same token.
    tokens[c.literal].kind = TokenKind::make_integer(-tokens[c.literal].kind.integer_value());
    // Parses the patched token list directly; the text helpers take a string.
    auto parsed = parse_queries(tokens, env);
    ASSERT_FALSE(parsed.has_value());
    EXPECT_EQ(parsed.error()->message, c.message);
    EXPECT_EQ(parsed.error()->location, tokens[c.literal].location);
  }
}

// LIMIT 0 is accepted. In "LIMIT 10, 3" the first number is the count and the second becomes a
// separate OffsetStatement holding the Number 3.
TEST_F(ClausesTest, Limit) {
  EXPECT_EQ(statement_of<LimitStatement>(select("SELECT title FROM commits LIMIT 0"), "limit").count, 0U);

  // The count comes first, then the offset.
  const SelectQuery& both = select("SELECT title FROM commits LIMIT 10, 3");
  EXPECT_EQ(statement_of<LimitStatement>(both, "limit").count, 10U);
  const auto& offset = statement_of<OffsetStatement>(both, "offset");
  ASSERT_EQ(offset.count->kind(), ast::ExprKind::Number);
  EXPECT_EQ(offset.count->as<ast::NumberExpr>().value.int_value, 3);

  failure_at("SELECT title FROM commits LIMIT 'a'", "Expect number after `LIMIT` keyword", "LIMIT");
  failure_at("SELECT title FROM commits LIMIT", "Expect number after `LIMIT` keyword", "LIMIT");
  // "-1" is refused with the same message as a missing number, and the error points at LIMIT.
  failure_at("SELECT title FROM commits LIMIT -1", "Expect number after `LIMIT` keyword", "LIMIT");

  const Diagnostic& comma =
      failure_at("SELECT title FROM commits LIMIT 1, a", "Expects `OFFSET` amount as Integer value after `,`", "LIMIT");
  EXPECT_EQ(comma.helps, Names{"Try to add constant Integer after comma"});
  EXPECT_EQ(comma.notes, Names{"`OFFSET` value must be a constant Integer"});

  // Either way round, the two forms of OFFSET clash.
  failure_at("SELECT title FROM commits LIMIT 1, 2 OFFSET 3", "You already used `OFFSET` statement", "OFFSET");
  // This clash also carries a note that a query may have only one OFFSET.
  EXPECT_EQ(
      failure_at("SELECT title FROM commits OFFSET 3 LIMIT 1, 2", "You already used `OFFSET` statement", "LIMIT").notes,
      Names{"Can't use more than one `OFFSET` statement in the same query"});
}

// Unlike LIMIT's constant count, OFFSET takes any Int expression, including arithmetic and a
// global typed Int. A Float or Text value is refused at the value's token, and a missing value at
// the OFFSET keyword.
TEST_F(ClausesTest, Offset) {
  env.globals_types["@skip"] = ast::make_int_type();
  for (const char* text : {"SELECT title FROM commits OFFSET 2", "SELECT title FROM commits OFFSET 1 + 2 * 3",
                           "SELECT title FROM commits OFFSET @skip"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(statement_of<OffsetStatement>(select(text), "offset").count->expr_type()->literal(), "Int");
  }
  failure_at("SELECT title FROM commits OFFSET 1.5", "Expect int after `OFFSET` keyword", "1.5");
  failure_at("SELECT title FROM commits OFFSET 'a' LIMIT 1", "Expect int after `OFFSET` keyword", "a");
  failure_at("SELECT title FROM commits OFFSET", "Expect number after `OFFSET` keyword", "OFFSET");
}

// OUTFILE defaults to newline-terminated lines, comma-separated fields and no enclosing, while
// DUMPFILE leaves all three empty. Options may come in any order, an empty string is a valid
// value, and a following LIMIT is still read.
TEST_F(ClausesTest, IntoDefaultsAndOptions) {
  const auto& outfile = statement_of<IntoStatement>(select("SELECT title FROM commits INTO OUTFILE 'out.csv'"), "into");
  EXPECT_EQ(outfile.file_path, "out.csv");
  EXPECT_EQ(outfile.lines_terminated, "\n");
  EXPECT_EQ(outfile.fields_terminated, ",");
  EXPECT_EQ(outfile.enclosed, "");

  const auto& dump = statement_of<IntoStatement>(select("SELECT title FROM commits INTO DUMPFILE 'out.bin'"), "into");
  EXPECT_EQ(dump.lines_terminated, "");
  EXPECT_EQ(dump.fields_terminated, "");
  EXPECT_EQ(dump.enclosed, "");

  const auto& options = statement_of<IntoStatement>(
      select("SELECT title FROM commits INTO OUTFILE 'o' ENCLOSED '\"' LINES TERMINATED BY ';' FIELDS TERMINATED BY '' "
             "LIMIT 1"),
      "into");
  EXPECT_EQ(options.enclosed, "\"");
  EXPECT_EQ(options.lines_terminated, ";");
  EXPECT_EQ(options.fields_terminated, "");
}

// Each error points at the token that broke the form, and a repeated option points at its second
// occurrence (nth 1). ENCLOSED takes its string directly, so "ENCLOSED BY" fails at BY. None of
// these errors carries a help.
TEST_F(ClausesTest, IntoErrors) {
  struct Case {
    const char* text;
    const char* message;
    const char* at;
    std::size_t nth;
  };
  const Case cases[] = {
      {"SELECT title FROM commits INTO 'x'", "Expect Keyword `OUTFILE` or `DUMPFILE` after keyword `INTO`", "x", 0},
      {"SELECT title FROM commits INTO", "Expect Keyword `OUTFILE` or `DUMPFILE` after keyword `INTO`", "INTO", 0},
      {"SELECT title FROM commits INTO OUTFILE x",
       "Expect String literal as file path after OUTFILE or DUMPFILE keyword", "x", 0},
      {"SELECT title FROM commits INTO DUMPFILE",
       "Expect String literal as file path after OUTFILE or DUMPFILE keyword", "DUMPFILE", 0},
      {"SELECT title FROM commits INTO OUTFILE 'f' LINES TERMINATED BY 'a' LINES TERMINATED BY 'b'",
       "You already used `LINES TERMINATED` option", "LINES", 1},
      {"SELECT title FROM commits INTO OUTFILE 'f' FIELDS TERMINATED BY 'a' FIELDS TERMINATED BY 'b'",
       "You already used `FIELDS TERMINATED` option", "FIELDS", 1},
      {"SELECT title FROM commits INTO OUTFILE 'f' ENCLOSED 'a' ENCLOSED 'b'", "You already used ENCLOSED option",
       "ENCLOSED", 1},
      {"SELECT title FROM commits INTO OUTFILE 'f' LINES BY 'a'", "Expect `TERMINATED` keyword after `LINES` keyword",
       "BY", 0},
      {"SELECT title FROM commits INTO OUTFILE 'f' FIELDS BY 'a'", "Expect `TERMINATED` keyword after `FIELDS` keyword",
       "BY", 0},
      {"SELECT title FROM commits INTO OUTFILE 'f' LINES TERMINATED 'a'", "Expect `BY` after `TERMINATED` keyword", "a",
       0},
      {"SELECT title FROM commits INTO OUTFILE 'f' FIELDS TERMINATED", "Expect `BY` after `TERMINATED` keyword",
       "TERMINATED", 0},
      {"SELECT title FROM commits INTO OUTFILE 'f' LINES TERMINATED BY 1",
       "Expect String literal as lines terminated value after BY keyword", "1", 0},
      {"SELECT title FROM commits INTO OUTFILE 'f' FIELDS TERMINATED BY",
       "Expect String literal as Field terminated value after BY keyword", "BY", 0},
      {"SELECT title FROM commits INTO OUTFILE 'f' ENCLOSED BY 'a'",
       "Expect String literal as enclosed value after ENCLOSED keyword", "BY", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_TRUE(failure_at(c.text, c.message, c.at, c.nth).helps.empty());
  }

  // DUMPFILE refuses every format option at the option keyword, even FIELDS with nothing after it,
  // and each refusal offers switching to OUTFILE.
  const Case dumpfile[] = {
      {"SELECT title FROM commits INTO DUMPFILE 'f' LINES TERMINATED BY 'a'",
       "`LINES TERMINATED` option can't be used with INTO DUMPFILE", "LINES", 0},
      {"SELECT title FROM commits INTO DUMPFILE 'f' FIELDS",
       "`FIELDS TERMINATED` option can't be used with INTO DUMPFILE", "FIELDS", 0},
      {"SELECT title FROM commits INTO DUMPFILE 'f' ENCLOSED 'a'", "`ENCLOSED` option can't be used with INTO DUMPFILE",
       "ENCLOSED", 0},
  };
  for (const Case& c : dumpfile) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(failure_at(c.text, c.message, c.at, c.nth).helps,
              Names{"To customize the format replace `DUMPFILE` with `OUTFILE` option"});
  }
}

// The nulls policy follows the direction unless NULLS overrides it: ascending sorts nulls last and
// descending puts them first. USING > counts as descending, so parents_count gets Descending with
// NullsFirst, and USING < gives Ascending with NullsLast.
TEST_F(ClausesTest, OrderByDirectionsAndNulls) {
  const auto& order = statement_of<OrderByStatement>(
      select("SELECT title FROM commits ORDER BY title, repo DESC, message NULLS FIRST, author_name DESC NULLS LAST, "
             "parents_count USING >, datetime USING <"),
      "order");
  using S = SortingOrder;
  using N = NullsOrderPolicy;
  EXPECT_EQ(order.arguments.size(), 6U);
  EXPECT_EQ(order.sorting_orders,
            (std::vector<S>{S::Ascending, S::Descending, S::Ascending, S::Descending, S::Descending, S::Ascending}));
  EXPECT_EQ(order.nulls_order_policies,
            (std::vector<N>{N::NullsLast, N::NullsFirst, N::NullsFirst, N::NullsLast, N::NullsFirst, N::NullsLast}));
}

// Each argument takes at most one direction, and the direction must come before NULLS. The token
// left unread makes the query fail with "Unexpected statement".
TEST_F(ClausesTest, OrderByStopsAtTokensItDoesNotRead) {
  // A second direction, or a direction after NULLS, is left for the caller.
  failure_at("SELECT title FROM commits ORDER BY title ASC DESC", "Unexpected statement", "DESC");
  failure_at("SELECT title FROM commits ORDER BY title NULLS LAST DESC", "Unexpected statement", "DESC");
}

// USING followed by anything other than > or <, or by nothing, is reported at USING. An unknown
// word after NULLS and an input ending at NULLS give the same diagnostic.
TEST_F(ClausesTest, OrderByErrors) {
  failure_at("SELECT title FROM commits ORDER title", "Expect keyword `BY` after keyword `ORDER", "title", 1);
  failure_at("SELECT title FROM commits ORDER", "Expect keyword `BY` after keyword `ORDER", "ORDER");
  failure_at("SELECT title FROM commits ORDER BY title USING =", "Expect `>` or `<` after `USING` keyword", "USING");
  failure_at("SELECT title FROM commits ORDER BY title USING", "Expect `>` or `<` after `USING` keyword", "USING");

  for (const char* text :
       {"SELECT title FROM commits ORDER BY title NULLS LOW", "SELECT title FROM commits ORDER BY title NULLS"}) {
    SCOPED_TRACE(text);
    const Diagnostic& diagnostic = failure_at(text, "Unexpected NULL ordering policy", "$");
    EXPECT_EQ(diagnostic.notes, Names{"Null ordering policy must be `FIRST` or `LAST`"});
    EXPECT_EQ(diagnostic.helps, Names{"Please use `NULL FIRST` or `NULL LAST`"});
  }
}

// A window named after its use in the selection still resolves, and a defined but unused window is
// accepted. The partition and order columns, repo and datetime, join title in the hidden
// selections.
TEST_F(ClausesTest, NamedWindowsResolveWhereverTheyStand) {
  const SelectQuery& query = select(
      "SELECT row_number() OVER w, first_value(title) OVER w FROM commits "
      "WINDOW w AS (PARTITION BY repo ORDER BY datetime DESC) WINDOW unused AS ()");
  const auto& values = statement_of<WindowFunctionsStatement>(query, "window_functions").window_values;
  ASSERT_EQ(values.size(), 2U);
  for (const auto& [name, value] : values) {
    SCOPED_TRACE(name);
    const WindowDefinition& window = value.as<WindowValue::Function>().window;
    // The named definition itself, which was written out, replaces the reference.
    EXPECT_FALSE(window.name);
    ASSERT_TRUE(window.partition_by);
    EXPECT_EQ(symbol_name(*window.partition_by), "repo");
    ASSERT_TRUE(window.ordering);
    EXPECT_EQ(window.ordering->sorting_orders, std::vector<SortingOrder>{SortingOrder::Descending});
  }
  // Columns of the window are fetched.
  EXPECT_EQ(query.hidden_selections.at("commits"), (Names{"title", "repo", "datetime"}));

  // One lookup only: a window that is just another name stays that name.
  const SelectQuery& chained =
      select("SELECT row_number() OVER a FROM commits WINDOW a AS b WINDOW b AS (ORDER BY title)");
  // a resolves to its definition, which is only the name b. b is not looked up again, so the
  // window keeps name b and no ordering.
  const auto& chained_window = statement_of<WindowFunctionsStatement>(chained, "window_functions")
                                   .window_values.find("column_0")
                                   ->as<WindowValue::Function>()
                                   .window;
  EXPECT_EQ(chained_window.name, std::optional<std::string>("b"));
  EXPECT_FALSE(chained_window.ordering);
}

// A repeated window name is reported at its second occurrence, with a note that names must be
// unique.
TEST_F(ClausesTest, WindowClauseErrors) {
  const Diagnostic& twice = failure_at("SELECT title FROM commits WINDOW w AS () WINDOW w AS (ORDER BY title)",
                                       "There is already defined window clauses with name w", "w", 1);
  EXPECT_EQ(twice.notes, Names{"Window over clauses names must be unique from each other"});
  // The second specification is read before the name is compared.
  failure_at("SELECT title FROM commits WINDOW w AS () WINDOW w AS (LIMIT)",
             "`OVER` clause can only support `PARTITION BY`, `ORDER BY` and a frame (`ROWS ...` or `RANGE ...`)",
             "LIMIT");

  // A missing name is reported at the token after WINDOW, or at WINDOW itself when the input ends
  // there.
  failure_at("SELECT title FROM commits WINDOW (", "Expect `Identifier` as window over clauses name.", "(");
  failure_at("SELECT title FROM commits WINDOW", "Expect `Identifier` as window over clauses name.", "WINDOW");
  failure_at("SELECT title FROM commits WINDOW w ()", "Expect `AS` keyword after window name.", "(");

  // A reference to an undefined window fails with no location, and a note to define it first.
  const Diagnostic& unresolved =
      failure("SELECT row_number() OVER nowhere FROM commits", "Can't resolve `WINDOW Definition` with name nowhere");
  EXPECT_EQ(unresolved.notes, Names{"Make sure you already defined window over clause with this name"});
  EXPECT_FALSE(unresolved.location.has_value());
}

}  // namespace
}  // namespace lorvo::parser::testing
