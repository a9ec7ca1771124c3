// What a bare name means where an alias of the selection takes the name of a column, as
// the records tell the engine; qualified names in DISTINCT ON; aliases inside OVER.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "query_test_support.h"

namespace lorvo::parser::testing {
namespace {

using AliasNamesTest = QueryTest;
using Hidden = std::map<std::string, std::vector<std::string>>;
using Names = std::vector<std::string>;

Hidden hidden_of(const SelectQuery& query) {
  return Hidden(query.hidden_selections.begin(), query.hidden_selections.end());
}

std::string symbol_of(const ast::ExprPtr& expr) {
  const auto* symbol = expr ? expr->as_if<ast::SymbolExpr>() : nullptr;
  return symbol ? symbol->value : "<not a name>";
}

// The column travels under its qualified name wherever a clause means it, so that the
// working table never holds the column and the alias under one title.
TEST_F(AliasNamesTest, TheShadowedColumnTravelsUnderItsQualifiedName) {
  const SelectQuery& query =
      select("SELECT len(title) AS title FROM commits WHERE title = 'x' GROUP BY title ORDER BY title");
  EXPECT_EQ(hidden_of(query), (Hidden{{"commits", {"commits.title"}}}));
  EXPECT_EQ(query.qualified_columns.at("commits.title"), "title");
  const auto& where = query.where->condition->as<ast::ComparisonExpr>();
  EXPECT_EQ(symbol_of(where.left), "commits.title");
  EXPECT_TRUE(where.left->expr_type()->is(ast::DataTypeKind::Text));
  EXPECT_EQ(symbol_of(query.group_by->values.front()), "commits.title");
  // ORDER BY reads the alias, an Int.
  EXPECT_EQ(symbol_of(query.order_by->arguments.front()), "title");
  EXPECT_TRUE(query.order_by->arguments.front()->expr_type()->is(ast::DataTypeKind::Int));
  const auto& statement = *query.select;
  EXPECT_EQ(statement.selected_expr_titles, Names{"title"});

  // HAVING reads the alias; an aggregation's argument reads the column.
  const SelectQuery& grouped =
      select("SELECT author_name AS name, count(title) AS author_name FROM commits GROUP BY name "
             "HAVING author_name > 1 AND max(len(author_name)) > 2");
  EXPECT_EQ(grouped.select->selected_expr_titles, (Names{"name", "author_name"}));

  // Type checks follow the meaning: the column is Text, the alias an Int.
  select("SELECT count(message) AS title FROM commits GROUP BY author_name HAVING title > 1 AND max(len(title)) > 1");
  select("SELECT len(title) AS title FROM commits WHERE title LIKE 'a%' ORDER BY title + 1");

  // `x AS x` is the column itself.
  EXPECT_EQ(hidden_of(select("SELECT title AS title FROM commits WHERE title = 'x'")), (Hidden{{"commits", {}}}));
}

TEST_F(AliasNamesTest, DistinctOnTakesQualifiedNames) {
  const SelectQuery& query = select("SELECT DISTINCT ON (c.author_name, repo) c.title FROM commits c");
  EXPECT_EQ(query.select->distinct.as<DistinctOn>().fields, (Names{"c.author_name", "repo"}));
  EXPECT_EQ(query.qualified_columns.at("c.author_name"), "author_name");
  EXPECT_EQ(hidden_of(query), (Hidden{{"c", {"c.author_name", "repo"}}}));

  failure("SELECT DISTINCT ON (x.title) title FROM commits c", "No table of this query is read as `x`");
  const Diagnostic& missing =
      failure("SELECT DISTINCT ON (c.titel) title FROM commits c", "Table `commits`, read as `c`, has no column `titel`");
  EXPECT_EQ(missing.helps, Names{"a column with a similar name exists: `c.title`"});
  failure_at("SELECT DISTINCT ON (c.title d.title) title FROM commits c", "Expect `)` after `DISTINCT ON fields`", "d");
}

TEST_F(AliasNamesTest, AnAliasInsideOverIsRefusedWithTheExpressionToWrite) {
  struct Case {
    const char* text;
    const char* alias;
    std::size_t nth;  // of the tokens spelt as the alias, the one inside OVER
    const char* expression;
  };
  const Case cases[] = {
      {"SELECT author_name AS a, count(title) OVER (PARTITION BY a) FROM commits", "a", 1, "author_name"},
      {"SELECT count(title) OVER (ORDER BY n DESC), len(title) + 1 AS n FROM commits", "n", 0, "len(title) + 1"},
      {"SELECT lower(c.title) AS t FROM commits c QUALIFY row_number() OVER (PARTITION BY t) = 1", "t", 1,
       "lower(c.title)"},
      {"SELECT 'x' AS k, title FROM commits ORDER BY row_number() OVER (ORDER BY k)", "k", 1, "'x'"},
      {"SELECT title AS t, row_number() OVER w FROM commits WINDOW w AS (PARTITION BY t)", "t", 1, "title"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string message =
        std::string("An alias cannot be used inside `OVER`: `") + c.alias + "` is an alias of the selection";
    const Diagnostic& refused = failure_at(c.text, message, c.alias, c.nth);
    EXPECT_EQ(refused.helps, Names{std::string("Write the expression it names instead: `") + c.expression + "`"});
  }
  // A name that is a column too means the column there.
  select("SELECT count(message) AS title, row_number() OVER (PARTITION BY title) FROM commits GROUP BY author_name");
}

}  // namespace
}  // namespace lorvo::parser::testing
