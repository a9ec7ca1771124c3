// SELECT queries as the engine receives them: the clause loop, the SELECT clause
// (DISTINCT, selection, aliases, FROM, JOIN) and the records built at the end.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "lorvo/ast/expr_text.h"
#include "query_test_support.h"

namespace lorvo::parser::testing {
namespace {

using SelectTest = QueryTest;
using Hidden = std::map<std::string, std::vector<std::string>>;
using Names = std::vector<std::string>;

// Copying into a std::map orders the entries by table name, so the comparison does not depend on
// the order in which the query stores its tables; if a table name appeared twice, only the first
// entry would be kept.
Hidden hidden_of(const SelectQuery& query) {
  return Hidden(query.hidden_selections.begin(), query.hidden_selections.end());
}

// With no FROM, the query still yields exactly one table selection whose table name is empty and
// which holds the generated name column_0 for the literal. Nothing is hidden, nothing is
// aggregated and there is no GROUP BY.
TEST_F(SelectTest, SelectAloneHasOneStatement) {
  const SelectQuery& query = select("SELECT 1");
  EXPECT_EQ(keys_of(query), Names{"select"});
  EXPECT_TRUE(query.hidden_selections.empty());
  EXPECT_FALSE(query.has_aggregation_function);
  EXPECT_FALSE(query.group_by.has_value());

  const auto& statement = statement_of<SelectStatement>(query, "select");
  EXPECT_EQ(statement.selected_expr_titles, Names{"column_0"});
  ASSERT_EQ(statement.table_selections.size(), 1U);
  EXPECT_EQ(statement.table_selections[0].table_name, "");
  EXPECT_EQ(statement.table_selections[0].columns_names, Names{"column_0"});
  EXPECT_TRUE(statement.distinct.is<NoDistinct>());
}

// Both texts must produce the same four statement keys and the same LIMIT count, so the clause
// loop accepts WHERE, ORDER BY and LIMIT in any position after SELECT.
TEST_F(SelectTest, ClausesMayComeInAnyOrder) {
  const SelectQuery& usual = select("SELECT title FROM commits WHERE parents_count > 1 ORDER BY title LIMIT 5");
  EXPECT_EQ(keys_of(usual), (Names{"limit", "order", "select", "where"}));
  EXPECT_EQ(statement_of<LimitStatement>(usual, "limit").count, 5U);

  const SelectQuery& shuffled = select("SELECT title FROM commits LIMIT 5 ORDER BY title WHERE parents_count > 1");
  EXPECT_EQ(keys_of(shuffled), (Names{"limit", "order", "select", "where"}));
  EXPECT_EQ(statement_of<LimitStatement>(shuffled, "limit").count, 5U);
  // parents_count is read only by WHERE, which comes last here, so it still has to be recorded as
  // a hidden column of commits.
  EXPECT_EQ(hidden_of(shuffled), (Hidden{{"commits", {"parents_count"}}}));
}

TEST_F(SelectTest, RepeatedClausesAreRejectedAtTheSecondKeyword) {
  // Each case gives the query text, the keyword token the mark must fall on, the expected message
  // and the single expected note.
  struct Case {
    const char* text;
    const char* keyword;
    const char* message;
    const char* note;
  };
  const Case cases[] = {
      {"SELECT 1 SELECT 2", "SELECT", "You already used `SELECT` statement",
       "Can't use more than one `SELECT` statement in the same query"},
      {"SELECT title FROM commits WHERE TRUE WHERE FALSE", "WHERE", "You already used `WHERE` statement",
       "Can't use more than one `WHERE` statement in the same query"},
      {"SELECT title FROM commits GROUP BY title GROUP BY title", "GROUP", "`You already used `GROUP BY` statement",
       "Can't use more than one `GROUP BY` statement in the same query"},
      {"SELECT title FROM commits GROUP BY title HAVING TRUE HAVING TRUE", "HAVING",
       "You already used `HAVING` statement", "Can't use more than one `HAVING` statement in the same query"},
      {"SELECT title FROM commits QUALIFY TRUE QUALIFY TRUE", "QUALIFY", "You already used `QUALIFY` statement",
       "Can't use more than one `QUALIFY` statement in the same query"},
      {"SELECT title FROM commits LIMIT 1 LIMIT 2", "LIMIT", "You already used `LIMIT` statement",
       "Can't use more than one `LIMIT` statement in the same query"},
      {"SELECT title FROM commits OFFSET 1 OFFSET 2", "OFFSET", "You already used `OFFSET` statement",
       "Can't use more than one `OFFSET` statement in the same query"},
      {"SELECT title FROM commits ORDER BY title ORDER BY title", "ORDER", "You already used `ORDER BY` statement",
       "Can't use more than one `ORDER BY` statement in the same query"},
      {"SELECT title FROM commits INTO OUTFILE 'a' INTO DUMPFILE 'b'", "INTO", "You already used `INTO` statement",
       "Can't use more than one `INTO` statement in the same query"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Index 1 picks the second occurrence of the keyword token, counting from 0. The refusal is
    // placed on the repeated keyword, not on the first one.
    const Diagnostic& diagnostic = failure_at(c.text, c.message, c.keyword, 1);
    EXPECT_EQ(diagnostic.notes, Names{c.note});
    // Only a second SELECT earns a help, suggesting that it may start a separate query that needs
    // `;`. Every other repeated clause has no help.
    if (std::string(c.keyword) == "SELECT") {
      EXPECT_EQ(diagnostic.helps, Names{"If you have more than one query, end each one with `;`"});
    } else {
      EXPECT_TRUE(diagnostic.helps.empty());
    }
  }
}

// Without a FROM there is no table to resolve against, so even a real column name is unknown. The
// help points to DESCRIBE and the tables documentation.
TEST_F(SelectTest, ReferencedColumnsMustBelongToATableRead) {
  const Diagnostic& without_from =
      failure_at("SELECT title", "Unknown column `title`", "title");
  EXPECT_EQ(without_from.helps,
            Names{"`DESCRIBE <table>` lists a table's columns; docs/tables.md describes every table"});
  // name is a column of branches, not of commits.
  failure_at("SELECT title, name FROM commits", "Unknown column `name`", "name");
  // The fields of DISTINCT ON are resolved against the FROM tables in the same way as the
  // selection.
  failure_at("SELECT DISTINCT ON (name) title FROM commits", "Unknown column `name`",
             "name");
  // Found in the second table only.
  select("SELECT title, name FROM commits JOIN branches");
}

// Marked where the name or the variable was written, whatever follows it.
TEST_F(SelectTest, UnknownNamesInTheSelectionAreRejected) {
  // Each case gives the text, the expected message and the token the mark must fall on. No index
  // is passed, so the first occurrence of that token is the one expected.
  struct Case {
    const char* text;
    const char* message;
    const char* token;
  };
  const Case cases[] = {
      {"SELECT nothing FROM commits", "Unknown column `nothing`", "nothing"},
      {"SELECT nope FROM commits LIMIT 1", "Unknown column `nope`", "nope"},
      {"SELECT title, nope FROM commits", "Unknown column `nope`", "nope"},
      {"SELECT nope AS x FROM commits", "Unknown column `nope`", "nope"},
      {"SELECT @nope AS x", "Global variable `@nope` has no value", "@nope"},
      {"SELECT title, @nope FROM commits LIMIT 1", "Global variable `@nope` has no value", "@nope"},
  };
  // Columns and global variables are rejected by separate messages, but both are marked at the
  // name itself, even when an alias or a LIMIT follows.
  for (const auto& c : cases) failure_at(c.text, c.message, c.token);
  // The unset-variable diagnostic carries a help that proposes a SET naming the same variable.
  EXPECT_EQ(failure("SELECT @nope", "Global variable `@nope` has no value").helps,
            Names{"Give it one first with `SET @nope = ...`"});
  // A variable set by an earlier statement of the text has a value.
  EXPECT_EQ(queries("SET @known = 1; SELECT @known AS x").size(), 2U);
}

// Every table that is read gets an entry, even an empty one. The listed columns are those that
// other clauses need but the selection does not show.
TEST_F(SelectTest, HiddenSelectionsFetchWhatTheSelectionDoesNotShow) {
  EXPECT_EQ(hidden_of(select("SELECT title FROM commits")), (Hidden{{"commits", {}}}));
  // With `*`, every column is already selected, so both tables have empty hidden lists.
  EXPECT_EQ(hidden_of(select("SELECT * FROM commits JOIN branches")), (Hidden{{"commits", {}}, {"branches", {}}}));
  // parents_count is used twice in WHERE but is listed once, so hidden columns are deduplicated
  // per table.
  EXPECT_EQ(hidden_of(select("SELECT title FROM commits WHERE parents_count > 1 AND parents_count < 9")),
            (Hidden{{"commits", {"parents_count"}}}));
  // A column both tables have goes to the first one read.
  EXPECT_EQ(hidden_of(select("SELECT title FROM commits JOIN branches WHERE repo = 'x'")),
            (Hidden{{"commits", {"repo"}}, {"branches", {}}}));
  // A computed name no table has travels with the first table.
  EXPECT_EQ(hidden_of(select("SELECT name FROM branches JOIN commits ORDER BY count(title)")),
            (Hidden{{"branches", {"column_0"}}, {"commits", {"title"}}}));
}

// The computed selection is fetched under the generated name column_0 and shown under its alias p
// through alias_table. The input column parents_count is fetched hidden.
TEST_F(SelectTest, ColumnsInsideComputedSelectionsAndJoinConditionsAreFetched) {
  const SelectQuery& computed = select("SELECT parents_count + 1 AS p FROM commits");
  EXPECT_EQ(hidden_of(computed), (Hidden{{"commits", {"parents_count"}}}));
  const auto& statement = statement_of<SelectStatement>(computed, "select");
  EXPECT_EQ(statement.selected_expr_titles, Names{"p"});
  EXPECT_EQ(statement.table_selections[0].columns_names, Names{"column_0"});
  EXPECT_EQ(computed.alias_table.at("column_0"), "p");

  // Each ON column goes to the table that owns it: author_name to commits and name to branches.
  const SelectQuery& joined = select("SELECT title FROM commits JOIN branches ON author_name = name");
  EXPECT_EQ(hidden_of(joined), (Hidden{{"commits", {"author_name"}}, {"branches", {"name"}}}));

  // A column used only as a function argument is still fetched, as hidden.
  EXPECT_EQ(hidden_of(select("SELECT lower(message) FROM commits")), (Hidden{{"commits", {"message"}}}));
}

// An aggregation in the selection sets has_aggregation_function and adds an "aggregation"
// statement, even without GROUP BY.
TEST_F(SelectTest, AggregationFlags) {
  const SelectQuery& selected = select("SELECT count(title) FROM commits");
  EXPECT_TRUE(selected.has_aggregation_function);
  EXPECT_FALSE(selected.group_by.has_value());
  EXPECT_EQ(keys_of(selected), (Names{"aggregation", "select"}));
  // The aggregated column is fetched; the aggregation's own column is computed.
  EXPECT_EQ(hidden_of(selected), (Hidden{{"commits", {"title"}}}));
  // The table selection lists the generated name column_0 for count(title), not title itself.
  EXPECT_EQ(statement_of<SelectStatement>(selected, "select").table_selections[0].columns_names, Names{"column_0"});

  // Aggregations outside the selection are still computed, but the flag stays false.
  const SelectQuery& having = select("SELECT title FROM commits GROUP BY title HAVING count(title) > 1");
  // The aggregation inside HAVING still creates the "aggregation" statement. Only the flag tracks
  // whether the selection itself aggregates.
  EXPECT_FALSE(having.has_aggregation_function);
  EXPECT_TRUE(having.group_by.has_value());
  EXPECT_EQ(keys_of(having), (Names{"aggregation", "group", "having", "select"}));
}

// Plain columns keep their names, and each computed expression takes the next number from one
// counter. Here 1 + 2 gets column_0, title stays title and len(title) gets column_1.
TEST_F(SelectTest, GeneratedNamesFollowOneCounter) {
  const auto& statement =
      statement_of<SelectStatement>(select("SELECT 1 + 2, title, len(title) FROM commits"), "select");
  EXPECT_EQ(statement.selected_expr_titles, (Names{"column_0", "title", "column_1"}));

  // Numbering goes inside-out. count(title) gets column_0, the enclosing count(title) + 1 gets
  // column_1, and max(parents_count) gets column_2, which is aliased to m. The shown titles are
  // therefore column_1 and m.
  const SelectQuery& compound = select("SELECT count(title) + 1, max(parents_count) AS m FROM commits");
  const auto& selection = statement_of<SelectStatement>(compound, "select");
  EXPECT_EQ(selection.selected_expr_titles, (Names{"column_1", "m"}));
  EXPECT_EQ(symbol_name(*selection.selected_exprs[0]), "column_1");
  EXPECT_EQ(selection.selected_exprs[1]->as<ast::SymbolExpr>().flag, ast::SymbolFlag::AggregationColumn);
  EXPECT_EQ(compound.alias_table.at("column_2"), "m");

  // These are the three numbered entries from the example above. The inner count is a Function,
  // the compound is an Expression that refers to it, and max is a Function.
  const auto& aggregations = statement_of<AggregationsStatement>(compound, "aggregation").aggregations;
  ASSERT_EQ(aggregations.size(), 3U);
  EXPECT_TRUE(aggregations.find("column_0")->is<AggregateValue::Function>());
  EXPECT_TRUE(aggregations.find("column_1")->is<AggregateValue::Expression>());
  EXPECT_EQ(aggregations.find("column_2")->as<AggregateValue::Function>().function_name, "max");
}

// A bare DISTINCT becomes DistinctAll, while a SELECT without DISTINCT keeps NoDistinct, as the
// first test showed.
TEST_F(SelectTest, Distinct) {
  EXPECT_TRUE(
      statement_of<SelectStatement>(select("SELECT DISTINCT title FROM commits"), "select").distinct.is<DistinctAll>());

  // DISTINCT ON keeps its fields in the order written, here repo then author_name.
  const SelectQuery& on = select("SELECT DISTINCT ON (repo, author_name) title FROM commits");
  const auto& distinct = statement_of<SelectStatement>(on, "select").distinct;
  ASSERT_TRUE(distinct.is<DistinctOn>());
  EXPECT_EQ(distinct.as<DistinctOn>().fields, (Names{"repo", "author_name"}));
  // The fields are fetched even though they are not shown.
  EXPECT_EQ(hidden_of(on), (Hidden{{"commits", {"repo", "author_name"}}}));

  // A trailing comma inside the DISTINCT ON parentheses is dropped rather than refused, leaving
  // one field.
  const auto& trailing =
      statement_of<SelectStatement>(select("SELECT DISTINCT ON (repo,) title FROM commits"), "select");
  EXPECT_EQ(trailing.distinct.as<DistinctOn>().fields, Names{"repo"});
}

TEST_F(SelectTest, DistinctErrors) {
  // Empty parentheses are refused at the token that follows them, here x.
  EXPECT_EQ(failure_at("SELECT DISTINCT ON () x", "DISTINCT ON(...) must be used with one of more column", "x").helps,
            Names{"Try to add one or more columns from current table"});
  // A comma after the closing parenthesis is refused at that comma. Index 0 is the first comma in
  // the text.
  EXPECT_EQ(
      failure_at("SELECT DISTINCT ON (repo), title FROM commits", "No need to add Comma `,` after DISTINCT ON", ",", 0)
          .helps,
      Names{"Try to remove `,` after DISTINCT ON fields"});
  // Without `(`, the mark falls on the token found in its place, here repo.
  EXPECT_EQ(failure_at("SELECT DISTINCT ON repo", "Expect `(` after `DISTINCT ON`", "repo").helps,
            Names{"Try to add `(` after ON and before fields"});
  // Where the text ends, the mark is given as `$`, the end of the input.
  failure_at("SELECT DISTINCT ON", "Expect `(` after `DISTINCT ON`", "$");
  // A missing separator inside DISTINCT ON is reported as a missing `)` at the second field.
  failure_at("SELECT DISTINCT ON (repo title)", "Expect `)` after `DISTINCT ON fields`", "title");
  failure_at("SELECT DISTINCT ON (repo,", "Expect `)` after `DISTINCT ON fields`", "$");
}

// An empty selection is refused with the same help and note whether nothing follows SELECT or FROM
// follows at once. The mark is on SELECT in the first case and on commits in the second.
TEST_F(SelectTest, IncompleteSelection) {
  // The mark is chosen per text: SELECT for the bare keyword, commits for the text with FROM.
  for (const char* text : {"SELECT", "SELECT FROM commits"}) {
    SCOPED_TRACE(text);
    const Diagnostic& diagnostic =
        failure_at(text, "Incomplete input for select statement", std::string(text) == "SELECT" ? "SELECT" : "commits");
    EXPECT_EQ(diagnostic.helps, Names{"Try select one or more values in the `SELECT` statement"});
    EXPECT_EQ(diagnostic.notes, Names{"Select statements requires at least selecting one value"});
  }
  // A comma right before FROM is tolerated.
  EXPECT_EQ(statement_of<SelectStatement>(select("SELECT title, FROM commits"), "select").selected_exprs.size(), 1U);
}

// The duplicate is marked at its second use. In the second query the title tokens are numbered 0
// inside count, 1 in `title AS y` and 2 at the end. The refusal at index 2 shows that an
// aggregation argument does not clash with a selected field.
TEST_F(SelectTest, SelectingTheSameFieldTwice) {
  failure_at("SELECT title, title FROM commits", "Can't select the same field twice", "title", 1);
  failure_at("SELECT count(title), 1 AS x, title AS y, title FROM commits", "Can't select the same field twice",
             "title", 2);
}

// An alias replaces the shown title, and alias_table maps the fetched name to it. The literal 'x'
// is fetched as column_0. Backtick and single-quote aliases keep their case and spaces.
TEST_F(SelectTest, Aliases) {
  const SelectQuery& query = select("SELECT title AS t, 'x' AS `Quoted`, message AS 'm m' FROM commits");
  const auto& statement = statement_of<SelectStatement>(query, "select");
  EXPECT_EQ(statement.selected_expr_titles, (Names{"t", "Quoted", "m m"}));
  EXPECT_EQ(query.alias_table.at("title"), "t");
  EXPECT_EQ(query.alias_table.at("column_0"), "Quoted");
  EXPECT_EQ(query.alias_table.at("message"), "m m");
  // The aliased columns are still what the engine fetches.
  EXPECT_EQ(statement.table_selections[0].columns_names, (Names{"title", "column_0", "message"}));
  // Named again in the SELECT clause by its own name, an aliased column is fetched once
  // more, hidden; named again only by its alias in a later clause, it is not.
  EXPECT_EQ(hidden_of(select("SELECT title AS t, lower(title) AS l FROM commits")), (Hidden{{"commits", {"title"}}}));
  // DISTINCT ON belongs to the SELECT clause and names title by its own name, so title is fetched
  // again, hidden, even though the selection shows it only as t.
  EXPECT_EQ(hidden_of(select("SELECT DISTINCT ON (title) title AS t FROM commits")), (Hidden{{"commits", {"title"}}}));
  EXPECT_EQ(hidden_of(select("SELECT title AS t FROM commits WHERE t = 'x' ORDER BY t")), (Hidden{{"commits", {}}}));

  // An alias may take the name of a column, of another table or of its own.
  EXPECT_EQ(statement_of<SelectStatement>(select("SELECT title AS name FROM commits"), "select").selected_expr_titles,
            Names{"name"});
  // An alias equal to the column's own name is accepted and shown unchanged.
  EXPECT_EQ(statement_of<SelectStatement>(select("SELECT title AS title FROM commits"), "select").selected_expr_titles,
            Names{"title"});

  // Two aliases with the same name are refused at the second one. Index 1 is the second `n` token.
  const Diagnostic& twice =
      failure_at("SELECT title AS n, message AS n FROM commits", "You already have field with the same name", "n", 1);
  EXPECT_EQ(twice.helps, Names{"Try to use a new unique name for alias"});
  // A numeric alias is refused at the number. A missing alias at the end of the text is refused at
  // AS itself.
  failure_at("SELECT title AS 1 FROM commits", "Expect `Symbol` or `Text` as field alias name", "1");
  failure_at("SELECT title AS", "Expect `Symbol` or `Text` as field alias name", "AS");
}

// `*` leaves selected_exprs and selected_expr_titles empty. Instead, each table read gets a
// selection holding all of its schema columns in schema order.
TEST_F(SelectTest, SelectAll) {
  const auto& statement = statement_of<SelectStatement>(select("SELECT * FROM commits JOIN tags"), "select");
  EXPECT_TRUE(statement.selected_exprs.empty());
  EXPECT_TRUE(statement.selected_expr_titles.empty());
  ASSERT_EQ(statement.table_selections.size(), 2U);
  EXPECT_EQ(statement.table_selections[0].columns_names,
            (Names{"commit_id", "title", "message", "author_name", "parents_count", "datetime", "repo"}));
  // repo appears once among the names, but both tables have it.
  EXPECT_EQ(statement.table_selections[1].columns_names, (Names{"repo", "name"}));

  // A bare `*` needs a FROM table. With nothing after it, the mark falls at the end of the input.
  EXPECT_EQ(failure_at("SELECT *", "Expect `FROM` and table name after `SELECT *`", "$").helps,
            Names{"Select all must be used with valid table name"});
  // A `*` followed by more selections is refused at the comma.
  failure_at("SELECT *, title FROM commits", "Expect `FROM` and table name after `SELECT *`", ",");
  // An aggregation needs a table to read from, so `SELECT count(1)` without FROM is refused at the
  // end of the input.
  EXPECT_EQ(failure_at("SELECT count(1)", "Aggregations functions should be used only with tables", "$").notes,
            Names{"Try to select from one of the available tables in current schema"});
}

TEST_F(SelectTest, FromErrors) {
  // With nothing after FROM, the mark falls on FROM. A quoted string in place of the table is
  // marked by its text, commits.
  failure_at("SELECT title FROM", "Expect `Table` value after `FROM` keyword", "FROM");
  failure_at("SELECT title FROM 'commits'", "Expect `Table` value after `FROM` keyword", "commits");

  // The mark falls on the token after the unknown name.
  const Diagnostic& misspelt =
      failure_at("SELECT * FROM comits LIMIT 1", "Cannot find table with name `comits`", "comits");
  // A close misspelling produces a suggestion help naming the nearest table, plus two notes
  // pointing to SHOW TABLES and the documentation.
  EXPECT_EQ(misspelt.helps, Names{"a table with a similar name exists: `commits`"});
  EXPECT_EQ(misspelt.notes, (Names{"You can use the `SHOW TABLES` query to get list of current tables",
                                   "Check the documentations to see available tables"}));
  // The suggestion does not depend on what follows the name.
  EXPECT_EQ(failure_at("SELECT * FROM comits", "Cannot find table with name `comits`", "comits").helps,
            Names{"a table with a similar name exists: `commits`"});
  // A name with no near match gets no help at all.
  EXPECT_TRUE(failure("SELECT * FROM zzzzzz", "Cannot find table with name `zzzzzz`").helps.empty());
}

// A schema column registered without a type cannot be tied to any place in the text, so the
// diagnostic has no location.
TEST_F(SelectTest, ColumnsWithoutATypeAreReportedWithoutLocation) {
  // The table is added to this fixture's schema with a null type for its only column.
  env.schema.add_table({"broken", {{"ghost", nullptr}}});
  const Diagnostic& diagnostic =
      failure("SELECT * FROM broken", "Column name ghost in table broken has no type registered in the schema");
  EXPECT_FALSE(diagnostic.location.has_value());
}

// Each case gives the text, the expected join kind, and whether an ON predicate should be stored.
TEST_F(SelectTest, JoinChain) {
  struct Case {
    const char* text;
    JoinKind kind;
    bool has_predicate;
  };
  // OUTER is absorbed into Left and Right. A plain JOIN and a CROSS JOIN keep no predicate.
  const Case cases[] = {
      {"SELECT title FROM commits JOIN branches", JoinKind::Plain, false},
      {"SELECT title FROM commits CROSS JOIN branches", JoinKind::Cross, false},
      {"SELECT title FROM commits INNER JOIN branches ON repo = name", JoinKind::Inner, true},
      {"SELECT title FROM commits LEFT JOIN branches ON TRUE", JoinKind::Left, true},
      {"SELECT title FROM commits LEFT OUTER JOIN branches ON TRUE", JoinKind::Left, true},
      {"SELECT title FROM commits RIGHT OUTER JOIN branches ON TRUE", JoinKind::Right, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto& statement = statement_of<SelectStatement>(select(c.text), "select");
    ASSERT_EQ(statement.joins.size(), 1U);
    const Join& join = statement.joins[0];
    EXPECT_EQ(join.kind, c.kind);
    EXPECT_EQ(join.predicate != nullptr, c.has_predicate);
    // The first join of a chain holds both the FROM table and the joined table, as left and right.
    ASSERT_TRUE(join.operand.is<JoinOperand::OuterAndInner>());
    EXPECT_EQ(join.operand.as<JoinOperand::OuterAndInner>().left, "commits");
    EXPECT_EQ(join.operand.as<JoinOperand::OuterAndInner>().right, "branches");
  }

  // Only the first join is compared with the FROM table.
  const SelectQuery& chain = select("SELECT title FROM commits JOIN branches JOIN commits");
  const auto& statement = statement_of<SelectStatement>(chain, "select");
  ASSERT_EQ(statement.joins.size(), 2U);
  ASSERT_TRUE(statement.joins[1].operand.is<JoinOperand::Inner>());
  EXPECT_EQ(statement.joins[1].operand.as<JoinOperand::Inner>().table, "commits");
  // Each read of commits fetches its own title, so each stands under its own title.
  ASSERT_EQ(statement.table_selections.size(), 3U);
  EXPECT_EQ(statement.table_selections[0].columns_names, Names{"title"});
  // branches contributes no columns to a selection of title only, but it still has its own, empty,
  // table selection.
  EXPECT_TRUE(statement.table_selections[1].columns_names.empty());
  EXPECT_EQ(statement.table_selections[2].columns_names, Names{"title"});

  // `*` over a table read twice: every read holds the table's columns.
  const auto& all = statement_of<SelectStatement>(select("SELECT * FROM tags JOIN branches JOIN tags"), "select");
  ASSERT_EQ(all.table_selections.size(), 3U);
  EXPECT_EQ(all.table_selections[0].columns_names, (Names{"name", "repo"}));
  EXPECT_EQ(all.table_selections[1].columns_names, (Names{"name", "repo", "commit_count", "is_head"}));
  EXPECT_EQ(all.table_selections[2].columns_names, (Names{"name", "repo"}));
}

// USING names columns both sides have; each refusal marks the word at fault.
TEST_F(SelectTest, UsingErrors) {
  // sizes has a name column of type Int, while tags holds Text under the same name, which produces
  // the type-mismatch case below.
  env.schema.add_table({"sizes", {{"name", ast::make_int_type()}}});
  struct Case {
    const char* query;
    const char* message;
    const char* marked;
  };
  // The first two cases fail on different sides. commit_count belongs to branches only, so it is
  // missing from the earlier table in the first case and from the joined table in the second.
  const Case cases[] = {
      {"SELECT * FROM tags JOIN branches USING (commit_count)",
       "Column `commit_count` of `USING` is not a column of any table joined before it", "commit_count"},
      {"SELECT * FROM branches JOIN tags USING (commit_count)",
       "Column `commit_count` of `USING` is not a column of the joined table `tags`", "commit_count"},
      {"SELECT * FROM branches b FULL JOIN tags t USING (name, repo, name)", "Column `name` is named twice in `USING`",
       "name"},
      {"SELECT * FROM tags JOIN sizes USING (name)", "Column `name` of `USING` holds Text in `tags` but Int in `sizes`",
       "name"},
      {"SELECT * FROM tags CROSS JOIN branches USING (name)", "A `CROSS JOIN` pairs every row and takes no `USING`",
       "USING"},
      {"SELECT * FROM tags JOIN branches USING name", "Expect `(` and column names after `USING`", "name"},
      {"SELECT * FROM tags JOIN branches USING ()", "Expect a column name in `USING (...)`", ")"},
      {"SELECT * FROM tags JOIN branches USING (name", "Expect `)` after the columns of `USING`", "$"},
      {"SELECT * FROM tags FULL JOIN branches", "You must set predicate condition using `ON` or `USING` Keyword for "
       "`LEFT`, `RIGHT` OR `FULL` JOINS", "JOIN"},
  };
  for (const Case& c : cases) {
    // The duplicate is the second `name` of the list.
    const std::size_t nth = std::string_view(c.message).find("twice") != std::string_view::npos ? 1 : 0;
    // Each case is refused at the first occurrence of the marked word, except the duplicate case,
    // which moves to index 1.
    failure_at(c.query, c.message, c.marked, nth);
  }
}

// USING becomes the equality of both sides' columns; a column an earlier USING merged
// is compared by its bare name, the merged value.
TEST_F(SelectTest, UsingComparesBothSidesColumns) {
  // Aliases b, t and c give every column a qualified name. The first USING joins two columns, and
  // the second USING reuses repo, which the first one merged.
  const auto& query = select("SELECT * FROM branches b FULL OUTER JOIN tags t USING (name, repo) "
                             "JOIN commits c USING (repo)");
  const auto& joins = query.select->joins;
  ASSERT_EQ(joins.size(), 2U);
  EXPECT_EQ(joins[0].kind, JoinKind::Full);
  ASSERT_EQ(joins[0].using_columns.size(), 2U);
  // Each USING column becomes a pair of alias-qualified names, left then right.
  EXPECT_EQ(joins[0].using_columns[0].left, "b.name");
  EXPECT_EQ(joins[0].using_columns[0].right, "t.name");
  // The pairs become equalities joined with AND, in the order the columns were listed.
  EXPECT_EQ(ast::expression_text(*joins[0].predicate), "(b.name = t.name) AND (b.repo = t.repo)");
  // The second join compares the bare name repo, meaning the value merged by the first USING, with
  // c.repo.
  EXPECT_EQ(ast::expression_text(*joins[1].predicate), "repo = c.repo");
  // `*`: the merged columns once, first, then the others of each table.
  EXPECT_EQ(query.select->table_selections[0].columns_names, (Names{"name", "repo", "b.commit_count", "b.is_head"}));
  // tags has only name and repo, and both were merged into the first selection, so t's selection
  // is left empty.
  EXPECT_EQ(query.select->table_selections[1].columns_names, Names{});
}

TEST_F(SelectTest, JoinErrors) {
  // LEFT JOIN without ON or USING is refused at JOIN.
  failure_at("SELECT title FROM commits LEFT JOIN branches",
             "You must set predicate condition using `ON` or `USING` Keyword for "
             "`LEFT`, `RIGHT` OR `FULL` JOINS",
             "JOIN");
  // OUTER after CROSS is refused at OUTER itself.
  failure_at("SELECT title FROM commits CROSS OUTER JOIN branches",
             "`OUTER` keyword used with LEFT, RIGHT or FULL JOIN only", "OUTER");
  // A join modifier without JOIN is refused at the token found where JOIN should be.
  failure_at("SELECT title FROM commits INNER branches", "Expect `JOIN` keyword after Cross, Left, Right, Full, Inner",
             "branches");
  // A number in place of the joined table is marked at the number. A missing table at the end of
  // the text is marked at JOIN.
  failure_at("SELECT title FROM commits JOIN 1", "Expect table name after `JOIN` keyword", "1");
  failure_at("SELECT title FROM commits JOIN", "Expect table name after `JOIN` keyword", "JOIN");
  // A table joined with itself needs an alias for each side.
  EXPECT_EQ(failure_at("SELECT title FROM commits JOIN commits", "Two tables of the join are read as `commits`",
                       "commits", 1)
                .helps,
            Names{"Give each its own alias: `FROM commits a JOIN commits b ON ...`"});

  // A missing joined table is refused like a missing FROM table, marked at its name.
  const Diagnostic& missing =
      failure_at("SELECT title FROM commits JOIN branchs ON TRUE", "Cannot find table with name `branchs`", "branchs");
  // A missing joined table gets the same suggestion help and the same two notes as a missing FROM
  // table.
  EXPECT_EQ(missing.helps, Names{"a table with a similar name exists: `branches`"});
  EXPECT_EQ(missing.notes.size(), 2U);
}

// A name has no table part, so `x = x` over a column of both joined tables compares
// one table's column with itself; such a condition is refused, marked as a whole.
TEST_F(SelectTest, JoinConditionComparingASharedColumnWithItselfIsRefused) {
  // first and last locate the refused condition's first and last tokens by their display text and
  // index. The mark must span that whole condition.
  struct Case {
    const char* text;
    const char* name;
    // The condition's first and last tokens, each as its display text and its number
    // among the tokens of that text.
    const char* first;
    std::size_t first_nth;
    const char* last;
    std::size_t last_nth;
  };
  // In the chained case, name is numbered 0 in the first ON, so the second ON's names are 1 and 2.
  // The compared column belongs to tags and to branches, the table before it.
  const Case cases[] = {
      {"SELECT title FROM commits JOIN branches ON repo = repo", "repo", "repo", 0, "repo", 1},
      {"SELECT title FROM commits JOIN branches ON repo != repo", "repo", "repo", 0, "repo", 1},
      {"SELECT title FROM commits LEFT JOIN branches ON repo <> repo", "repo", "repo", 0, "repo", 1},
      {"SELECT title FROM commits JOIN branches ON is_head AND (repo = repo)", "repo", "is_head", 0, ")", 0},
      {"SELECT title FROM commits JOIN branches ON repo = title OR repo = repo", "repo", "repo", 0, "repo", 2},
      // Later in a chain, a column of the new table and of any table before it.
      {"SELECT title FROM commits JOIN branches ON title = name JOIN tags ON name = name", "name", "name", 1, "name",
       2},
      // Every comparison, group comparison, IN and pattern test, in parentheses or cast.
      {"SELECT title FROM commits JOIN branches ON repo < repo", "repo", "repo", 0, "repo", 1},
      {"SELECT title FROM commits JOIN branches ON repo <= repo", "repo", "repo", 0, "repo", 1},
      {"SELECT title FROM commits JOIN branches ON repo > repo", "repo", "repo", 0, "repo", 1},
      {"SELECT title FROM commits JOIN branches ON repo >= repo", "repo", "repo", 0, "repo", 1},
      {"SELECT title FROM commits JOIN branches ON (repo) = CAST(repo AS Text)", "repo", "(", 0, ")", 1},
      {"SELECT title FROM commits JOIN branches ON repo IN (repo)", "repo", "repo", 0, ")", 0},
      {"SELECT title FROM commits JOIN branches ON repo IN ('a', repo)", "repo", "repo", 0, ")", 0},
      {"SELECT title FROM commits JOIN branches ON repo NOT IN (repo)", "repo", "repo", 0, ")", 0},
      {"SELECT title FROM commits JOIN branches ON repo = ANY([repo])", "repo", "repo", 0, ")", 0},
      {"SELECT title FROM commits JOIN branches ON repo LIKE repo", "repo", "repo", 0, "repo", 1},
      {"SELECT title FROM commits JOIN branches ON repo GLOB repo", "repo", "repo", 0, "repo", 1},
      {"SELECT title FROM commits JOIN branches ON repo REGEXP repo", "repo", "repo", 0, "repo", 1},
      // Under NOT, XOR and inside other expressions.
      {"SELECT title FROM commits JOIN branches ON NOT (repo = repo)", "repo", "NOT", 0, ")", 0},
      {"SELECT title FROM commits JOIN branches ON (repo = repo) XOR is_head", "repo", "(", 0, "is_head", 0},
      {"SELECT title FROM commits JOIN branches ON is_head XOR NOT (repo LIKE repo)", "repo", "is_head", 0, ")", 0},
      {"SELECT title FROM commits JOIN branches ON CASE WHEN repo = repo THEN TRUE ELSE FALSE END", "repo", "CASE",
       0, "END", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // The message names the shared column twice, for example "Column `repo` is in both tables, so
    // this condition compares the first table's `repo` with itself".
    const std::string message = std::string("Column `") + c.name +
                                "` is in both tables, so this condition compares the first table's `" + c.name +
                                "` with itself";
    const Diagnostic& diagnostic = failure(c.text, message);
    ASSERT_EQ(diagnostic.helps.size(), 1u);
    // rfind with position 0 only matches at the start, so this checks that the help begins with
    // the commits-qualified comparison. The rest of the help is left unchecked.
    EXPECT_EQ(diagnostic.helps[0].rfind(std::string("Name each side with its table or alias: `commits.") + c.name + " = ",
                                        0),
              0u);
    ASSERT_TRUE(diagnostic.location.has_value());
    // The mark starts at the condition's first token. For `NOT (repo = repo)` that is NOT, not the
    // first repo.
    EXPECT_EQ(diagnostic.location->start_column, at(c.first, c.first_nth).start_column);
    // A closing parenthesis, which has no width of its own, is marked as one column.
    const SourceLocation last = at(c.last, c.last_nth);
    // If the last token is `)` with start and end both at, say, column 40, the expected end is 41.
    // Otherwise the token's own end column is used.
    EXPECT_EQ(diagnostic.location->end_column,
              last.end_column == last.start_column ? last.start_column + 1 : last.end_column);
  }

  // A name of one table only, two different names, or a name against a literal stay.
  for (const char* text : {"SELECT title FROM commits JOIN branches ON title = title",
                           "SELECT title FROM commits JOIN branches ON repo = name",
                           "SELECT title FROM commits JOIN branches ON repo IN (name, 'x')",
                           "SELECT title FROM commits JOIN branches ON NOT (name LIKE repo) XOR is_head",
                           "SELECT title FROM commits JOIN branches ON title LIKE title",
                           "SELECT title FROM commits JOIN branches ON TRUE"}) {
    // These conditions pass. title belongs to commits only, repo and name are different names, and
    // TRUE names no column.
    select(text);
  }
}

// An unknown name in ON is refused at the name, as in WHERE, rather than by the
// operator that meets its undefined type.
TEST_F(SelectTest, UnknownNamesInAJoinConditionAreUnresolved) {
  // Each case gives the text and the unknown name the mark must fall on.
  struct Case {
    const char* text;
    const char* name;
  };
  const Case cases[] = {
      {"SELECT title FROM commits JOIN branches ON nosuch = name", "nosuch"},
      {"SELECT title FROM commits JOIN branches ON name = nosuch", "nosuch"},
      {"SELECT title FROM commits JOIN branches ON lower(nosuch) = name", "nosuch"},
      // A column of a table joined later is not known yet.
      {"SELECT title FROM commits JOIN tags ON commit_count = 1 JOIN branches ON TRUE", "commit_count"},
      {"SELECT nosuch FROM commits JOIN branches ON nosuch = name", "nosuch"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // When nosuch also appears in the selection, the mark lands on its second occurrence, the one
    // in ON. The join condition is therefore refused before the selected name is.
    const std::size_t nth = std::string_view(c.text).starts_with("SELECT nosuch") ? 1 : 0;
    const Diagnostic& diagnostic =
        failure_at(c.text, std::string("Unknown column `") + c.name + "`", c.name, nth);
    ASSERT_FALSE(diagnostic.helps.empty());
    // The last help is the same DESCRIBE hint that WHERE gives for an unknown column.
    EXPECT_EQ(diagnostic.helps.back(), "`DESCRIBE <table>` lists a table's columns; docs/tables.md describes every table");
  }
  // The same diagnostic as in WHERE.
  EXPECT_EQ(failure_at("SELECT title FROM commits WHERE nosuch = 1", "Unknown column `nosuch`",
                       "nosuch")
                .helps.back(),
            "`DESCRIBE <table>` lists a table's columns; docs/tables.md describes every table");
  // The nearest column is offered.
  EXPECT_EQ(failure_at("SELECT title FROM commits WHERE auther_name = 'x'",
                       "Unknown column `auther_name`", "auther_name")
                .helps.front(),
            "a column with a similar name exists: `author_name`");
  // Columns of every table joined so far are known.
  select("SELECT title FROM commits JOIN branches ON title = name AND commit_count > 1 JOIN tags ON is_head");
}

// A table alias is refused at the alias, with the column named alone as the fix.
TEST_F(SelectTest, TablesAreReadByTheirAliases) {
  // sources lists each table read, in order, as the pair of name it is read as and the real table
  // name.
  struct Alias {
    const char* text;
    std::vector<std::pair<std::string, std::string>> sources;  // read-as name, table
  };
  const Alias cases[] = {
      {"SELECT title FROM commits c", {{"c", "commits"}}},
      {"SELECT c.title FROM commits AS c WHERE c.title = 'a'", {{"c", "commits"}}},
      {"SELECT c.title, t.name FROM commits c JOIN tags t ON TRUE", {{"c", "commits"}, {"t", "tags"}}},
      {"SELECT a.title, b.title FROM commits a JOIN commits b ON a.commit_id = b.commit_id",
       {{"a", "commits"}, {"b", "commits"}}},
  };
  for (const Alias& c : cases) {
    SCOPED_TRACE(c.text);
    const SelectQuery& query = select(c.text);
    const auto& selections = statement_of<SelectStatement>(query, "select").table_selections;
    ASSERT_EQ(selections.size(), c.sources.size());
    for (std::size_t i = 0; i < selections.size(); ++i) {
      // source_name holds the alias, while table_name holds the schema table behind it.
      EXPECT_EQ(selections[i].source_name, c.sources[i].first);
      EXPECT_EQ(selections[i].table_name, c.sources[i].second);
    }
    // selection_order must be set for each of these aliased queries.
    EXPECT_TRUE(query.selection_order);
  }
  // A table read twice must be told apart by aliases.
  EXPECT_EQ(failure_at("SELECT title FROM commits c JOIN commits c", "Two tables of the join are read as `c`", "commits",
                       1)
                .helps,
            Names{"Give each its own alias: `FROM commits a JOIN commits b ON ...`"});
  // AS with nothing after it is refused at AS.
  failure_at("SELECT title FROM commits AS", "Expect a name for the table after `AS`", "AS");
}

TEST_F(SelectTest, QueryEndsAtTheFirstTokenThatStartsNoClause) {
  // The WINDOW clause adds no statement key. The query ends at `;`, and SHOW TABLES becomes the
  // second query.
  const auto& list = queries("SELECT title FROM commits WINDOW w AS () ; SHOW TABLES");
  ASSERT_EQ(list.size(), 2U);
  EXPECT_EQ(keys_of(list[0].as<SelectQuery>()), Names{"select"});
  // A stray `)` where a clause should start is refused as an unexpected statement at that token.
  failure_at("SELECT title FROM commits )", "Unexpected statement", ")");
}

TEST_F(SelectTest, EveryTruncationFailsWithALocatedDiagnostic) {
  // Input that stops anywhere must be answered with a diagnostic marking the text, never
  // with a read past the tokens.
  auto full = tokenize(
      "SELECT DISTINCT ON (repo) title AS t, count(title) OVER (PARTITION BY repo ORDER BY datetime DESC NULLS LAST), "
      "first_value(title) OVER w FROM commits LEFT OUTER JOIN branches ON repo = name WHERE parents_count > 1 "
      "GROUP BY title, repo WITH ROLLUP HAVING len(title) > 2 QUALIFY TRUE ORDER BY t USING < LIMIT 5, 2 "
      "WINDOW w AS (ORDER BY title) INTO OUTFILE 'f' LINES TERMINATED BY ';' ENCLOSED '\"'; "
      "SET @v := 1; DESCRIBE commits; SHOW TABLES; DO left('a', 1)");
  // The full text must tokenize and parse, so any later failure comes only from cutting it short.
  ASSERT_TRUE(full.has_value());
  ASSERT_TRUE(parse_queries(*full, env).has_value());
  // Lengths run from 1 to one short of the whole list. The full list was checked above, and the
  // empty list is skipped.
  for (std::size_t length = 1; length < full->size(); ++length) {
    // The prefix copies the first length tokens. The cast gives the iterator arithmetic a signed
    // offset.
    const TokenList prefix(full->begin(), full->begin() + static_cast<std::ptrdiff_t>(length));
    auto parsed = parse_queries(prefix, env);
    // Some cuts leave complete, valid queries, for example at a `;` that ends a statement, and
    // those are skipped.
    if (parsed) continue;
    // The one diagnostic about the query as a whole rather than a place in it.
    if (parsed.error()->message.starts_with("Can't resolve `WINDOW Definition`")) continue;
    EXPECT_TRUE(parsed.error()->location.has_value()) << length << ": " << parsed.error()->message;
  }
}

}  // namespace
}  // namespace lorvo::parser::testing
