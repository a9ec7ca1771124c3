// The statement level: how a text splits into queries, and DO, SET, DESCRIBE and SHOW.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "query_test_support.h"

namespace lorvo::parser::testing {
namespace {

using StatementTest = QueryTest;

// A trailing semicolon after the last statement is accepted and adds no empty statement, so
// "SELECT 1; SELECT 2;" yields two queries. Statements of different kinds can follow one another
// in one text.
TEST_F(StatementTest, SemicolonsSeparateStatements) {
  const auto& list = queries("SELECT 1; SELECT 2;");
  ASSERT_EQ(list.size(), 2U);
  EXPECT_EQ(list[0].kind(), QueryKind::Select);
  EXPECT_EQ(list[1].kind(), QueryKind::Select);

  EXPECT_EQ(queries("SELECT 1").size(), 1U);
  EXPECT_EQ(queries("SHOW TABLES; DESCRIBE commits; DO 1; SET @a = 2").size(), 4U);
}

TEST_F(StatementTest, StrayTokensBetweenStatementsAreRejected) {
  // A second semicolon with nothing before it is reported at that second ";" (occurrence 1) with
  // no help text, unlike a leading semicolon, which gets one.
  const Diagnostic& doubled = failure("SELECT 1;;", "Unexpected statement");
  EXPECT_EQ(doubled.location, at(";", 1));
  EXPECT_TRUE(doubled.helps.empty());

  const Diagnostic& start = failure("; SELECT 1", "Unexpected query start");
  EXPECT_EQ(start.location, at(";"));
  EXPECT_EQ(start.helps,
            std::vector<std::string>{
                "Expect query to start with `SELECT`, `WITH`, `EXPLAIN`, `DO`, `SET`, `DESCRIBE` or `SHOW` keyword"});

  // WITH RECURSIVE is refused, and the diagnostic points at the RECURSIVE word rather than at
  // WITH.
  failure_at("WITH RECURSIVE t AS (SELECT 1 AS n) SELECT n FROM t",
             "`WITH RECURSIVE` is not supported: a `WITH` entry cannot read itself", "RECURSIVE");
  // A table may still be called so.
  EXPECT_EQ(queries("WITH recursive AS (SELECT 1 AS n) SELECT n FROM recursive").size(), 1U);
  // DO ends its expression list at the first token that is not a comma, so the stray "2" is
  // reported as the start of an unexpected statement.
  failure_at("DO 1 2", "Unexpected statement", "2");
  // Everything before the garbage parsed, yet nothing of the text is handed on.
  failure_at("SELECT 1; DO 2; commits", "Unexpected statement", "commits");
}

TEST_F(StatementTest, ExplainAndExplainAnalyzeTakeTheQueryAfterThem) {
  struct Case {
    const char* text;
    bool analyze;
  };
  // Both keywords match in any case. analyze records whether ANALYZE was written, and a WITH query
  // is accepted after it like a plain SELECT.
  for (const Case& c : {Case{"EXPLAIN SELECT 1", false}, Case{"explain analyze SELECT 1", true},
                        Case{"EXPLAIN ANALYZE WITH t AS (SELECT 1 AS n) SELECT n FROM t", true}}) {
    const auto& list = queries(c.text);
    ASSERT_EQ(list.size(), 1U) << c.text;
    ASSERT_EQ(list[0].kind(), QueryKind::Explain) << c.text;
    EXPECT_EQ(list[0].as<ExplainQuery>().analyze, c.analyze) << c.text;
  }
  // Neither word is reserved: they name tables and columns elsewhere.
  EXPECT_EQ(queries("WITH analyze AS (SELECT 1 AS explain) SELECT explain FROM analyze")[0].kind(),
            QueryKind::Select);
  // Only a query may follow EXPLAIN, so DO there fails with the same message as a text that starts
  // with a wrong word.
  failure("EXPLAIN ANALYZE DO 1", "Unexpected query start");
}

TEST_F(StatementTest, DoKeepsEveryExpression) {
  const auto& list = queries("DO 1, 'a', lower('B')");
  ASSERT_EQ(list.size(), 1U);
  // Expressions are kept in written order, so the third one is the lower call.
  const auto& expressions = list[0].as<DoQuery>().expressions;
  ASSERT_EQ(expressions.size(), 3U);
  EXPECT_EQ(expressions[2]->kind(), ast::ExprKind::Call);

  failure_at("DO", "Expect expression after Do Statement keyword", "DO");
}

// SET stores the value's type in env.globals_types under the variable name. A later statement in
// the same text reads it back, so SELECT @a gets type Int from the 1 assigned before.
TEST_F(StatementTest, SetRecordsTheVariableTypeForLaterStatements) {
  const auto& list = queries("SET @a = 1; SELECT @a");
  ASSERT_EQ(list.size(), 2U);
  EXPECT_EQ(list[0].as<SetGlobalQuery>().name, "@a");
  const auto& select = list[1].as<SelectQuery>();
  const auto& selected = statement_of<SelectStatement>(select, "select").selected_exprs;
  ASSERT_EQ(selected.size(), 1U);
  EXPECT_EQ(selected[0]->expr_type()->literal(), "Int");
  ASSERT_TRUE(env.globals_types.contains("@a"));

  // Both assignment signs give the same query; names are lower case.
  const auto& colon = queries("SET @X := 'text'");
  ASSERT_EQ(colon.size(), 1U);
  EXPECT_EQ(colon[0].as<SetGlobalQuery>().name, "@x");
  EXPECT_EQ(env.globals_types.at("@x")->literal(), "Text");
}

// A missing or malformed variable name is reported at SET, and a missing assignment sign is
// reported at the variable itself.
TEST_F(StatementTest, SetErrors) {
  failure_at("SET x = 1", "Expect Global variable name start with `@` after `SET` keyword", "SET");
  failure_at("SET", "Expect Global variable name start with `@` after `SET` keyword", "SET");
  failure_at("SET @x 1", "Expect `=` or `:=` and Value after Variable name", "@x");
  failure_at("SET @x", "Expect `=` or `:=` and Value after Variable name", "@x");
  failure_at("SET @x = count(title) + 1", "Aggregation value can't be assigned to global variable", "1");
}

// The type stored by SET stays in env even though the statement after it fails, so earlier
// statements keep their effect on the environment.
TEST_F(StatementTest, SetTypesSurviveALaterFailure) {
  failure("SET @kept = 1.5; SELECT", "Incomplete input for select statement");
  ASSERT_TRUE(env.globals_types.contains("@kept"));
  EXPECT_EQ(env.globals_types.at("@kept")->literal(), "Float");
}

// Scopes are cleared when a statement starts, not when it ends, so the alias t is still in
// env.scopes after the text is done.
TEST_F(StatementTest, ScopesAreEmptiedBeforeEachStatement) {
  // The alias belongs to the first query; the second cannot see it.
  queries("SELECT title AS t FROM commits");
  EXPECT_TRUE(env.scopes.contains("t"));
  failure("SELECT title AS t FROM commits; SELECT commit_id FROM commits WHERE t = 'x'",
          "Unknown column `t`");
}

// A missing table gets two fixed notes, plus a help naming a close table name when one exists:
// "comits" suggests "commits", while "xyzzy" gets none. A keyword in place of the name, or no name
// at all, fails at that keyword or at DESCRIBE.
TEST_F(StatementTest, Describe) {
  const auto& list = queries("DESCRIBE commits");
  ASSERT_EQ(list.size(), 1U);
  EXPECT_EQ(list[0].as<DescribeQuery>().table_name, "commits");

  const Diagnostic& missing = failure("DESCRIBE comits", "Cannot find table with name `comits`");
  EXPECT_EQ(missing.location, at("comits"));
  EXPECT_EQ(missing.notes,
            (std::vector<std::string>{"You can use the `SHOW TABLES` query to get list of current tables",
                                      "Check the documentations to see available tables"}));
  EXPECT_EQ(missing.helps, std::vector<std::string>{"a table with a similar name exists: `commits`"});

  EXPECT_TRUE(failure("DESCRIBE xyzzy", "Cannot find table with name `xyzzy`").helps.empty());
  failure_at("DESCRIBE select", "Expect table name after DESCRIBE Statement", "select");
  failure_at("DESCRIBE", "Expect table name after DESCRIBE Statement", "DESCRIBE");
}

TEST_F(StatementTest, ShowTables) {
  // TABLES is accepted as a keyword in any case, as a single-quoted string or as a backtick name.
  // Any other word, or none, is reported at SHOW with the same single help.
  for (const char* text : {"SHOW TABLES", "show tables", "SHOW 'tables'", "SHOW `tables`"}) {
    const auto& list = queries(text);
    ASSERT_EQ(list.size(), 1U) << text;
    EXPECT_EQ(list[0].kind(), QueryKind::ShowTables) << text;
  }
  for (const char* text : {"SHOW COLUMNS", "SHOW"}) {
    const Diagnostic& diagnostic = failure(text, "Show can not be followed by names other than tables");
    EXPECT_EQ(diagnostic.location, at("SHOW")) << text;
    EXPECT_EQ(diagnostic.helps, std::vector<std::string>{"A correct statement will be `SHOW TABLES`"});
  }
}

}  // namespace
}  // namespace lorvo::parser::testing
