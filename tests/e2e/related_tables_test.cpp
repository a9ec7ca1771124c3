// Questions that relate one table to another: subqueries, WITH, table aliases and
// qualified names, a table joined with itself, DISTINCT in aggregates. Over a history
// of eight commits whose file rows are, by author: Ada 4 commits and 6 rows, Bob 3 and
// 5, Cy 1 and 1 (a root commit has no file rows).
#include <string>
#include <vector>

#include "e2e_support.h"

namespace lorvo::e2e {
namespace {

class ThreeAuthors {
 public:
  static ThreeAuthors& get() {
    static ThreeAuthors fixture;
    return fixture;
  }

  GitFixture git;

 private:
  void commit_as(const std::string& author, const std::string& message, long long seconds) {
    git.set_date(seconds);
    git.git("three", "add -A");
    git.git("three", "commit -q -m " + testing::shell_quote(message) + " --author=" +
                         testing::shell_quote(author + " <" + author.substr(0, author.find(' ')) + "@example.com>"));
  }

  ThreeAuthors() {
    constexpr long long t = 1700000000;
    git.init("three");
    git.git("three", "config commit.gpgsign false");
    git.write("three/README", "readme\n");
    commit_as("Ada Lovelace", "root", t);
    git.write("three/a1", "1\n");
    git.write("three/a2", "2\n");
    commit_as("Ada Lovelace", "a one", t + 100);
    git.write("three/a1", "1\n1\n");
    git.write("three/a3", "3\n");
    commit_as("Ada Lovelace", "a two", t + 200);
    git.write("three/url.c", "url\n");
    git.write("three/x", "x\n");
    commit_as("Ada Lovelace", "a three", t + 300);
    git.write("three/url.c", "url\nurl\n");
    git.write("three/http.c", "http\n");
    commit_as("Bob Builder", "b one", t + 400);
    git.write("three/url.c", "url\nurl\nurl\n");
    git.write("three/ftp.c", "ftp\n");
    commit_as("Bob Builder", "b two", t + 500);
    git.write("three/docs", "docs\n");
    commit_as("Bob Builder", "b three", t + 600);
    git.write("three/http.c", "http\nhttp\n");
    commit_as("Cy Young", "c one", t + 700);
  }
};

ProcessResult query(const std::string& text) {
  return run_lorvo({"-r", ThreeAuthors::get().git.path("three"), "-o", "csv", "-q", text});
}

// The answer of a query that must succeed.
std::string answer(const std::string& text) {
  const ProcessResult r = query(text);
  EXPECT_EQ(r.exit_code, 0) << text << "\n" << r.out << r.err;
  return r.out;
}

TEST(RelatedTablesTest, TheFixtureHasTheShapeTheQueriesAssume) {
  EXPECT_EQ(answer("SELECT count() AS n FROM commits"), "n\n8\n\n");
  EXPECT_EQ(answer("SELECT count() AS n FROM diffs_changes"), "n\n12\n\n");
}

TEST(RelatedTablesTest, SubqueriesAnswerAsSqlDoes) {
  EXPECT_EQ(answer("SELECT count() AS n FROM diffs_changes WHERE commit_id IN "
                   "(SELECT commit_id FROM commits WHERE author_name = 'Ada Lovelace')"),
            "n\n6\n\n");
  EXPECT_EQ(answer("SELECT count() AS n FROM diffs_changes WHERE commit_id NOT IN "
                   "(SELECT commit_id FROM commits WHERE author_name = 'Ada Lovelace')"),
            "n\n6\n\n");
  // A scalar subquery, in WHERE and in the selection.
  EXPECT_EQ(answer("SELECT title FROM commits WHERE datetime = (SELECT max(datetime) FROM commits)"),
            "title\nc one\n\n");
  EXPECT_EQ(answer("SELECT (SELECT count() FROM diffs_changes) AS rows_total, count() AS commits_total FROM commits"),
            "rows_total,commits_total\n12,8\n\n");
  // No row gives Null; EXISTS and NOT EXISTS.
  EXPECT_EQ(answer("SELECT (SELECT title FROM commits WHERE title = 'none') IS NULL AS empty, "
                   "EXISTS (SELECT * FROM commits WHERE author_name = 'Cy Young') AS cy, "
                   "NOT EXISTS (SELECT * FROM tags) AS no_tags"),
            "empty,cy,no_tags\ntrue,true,true\n\n");
  // A subquery in FROM is a table of its titles.
  EXPECT_EQ(answer("SELECT t.who, t.n FROM (SELECT author_name AS who, count() AS n FROM commits GROUP BY who) AS t "
                   "WHERE t.n > 1 ORDER BY t.n DESC"),
            "who,n\nAda Lovelace,4\nBob Builder,3\n\n");
  // A value set by a subquery.
  const ProcessResult set = run_lorvo({"-r", ThreeAuthors::get().git.path("three"), "-o", "csv", "-q",
                                       "SET @n = (SELECT count() FROM commits); SELECT @n * 2 AS twice"});
  EXPECT_EQ(set.out, "twice\n16\n\n");
}

TEST(RelatedTablesTest, WithAliasesAndSelfJoins) {
  const std::string per_author = "who,files\nAda Lovelace,6\nBob Builder,5\nCy Young,1\n\n";
  EXPECT_EQ(answer("WITH a AS (SELECT commit_id AS cid, author_name AS who FROM commits) "
                   "SELECT who, count() AS files FROM diffs_changes JOIN a ON commit_id = cid GROUP BY who ORDER BY who"),
            per_author);
  EXPECT_EQ(answer("SELECT c.author_name AS who, count() AS files FROM diffs_changes d "
                   "JOIN commits c ON d.commit_id = c.commit_id GROUP BY c.author_name ORDER BY who"),
            per_author);
  EXPECT_EQ(answer("SELECT commits.author_name AS who, count() AS files FROM diffs_changes "
                   "JOIN commits ON diffs_changes.commit_id = commits.commit_id GROUP BY who ORDER BY who"),
            per_author);
  // One WITH entry read twice, and an entry reading the one before it.
  EXPECT_EQ(answer("WITH a AS (SELECT author_name AS who, count() AS n FROM commits GROUP BY who), "
                   "b AS (SELECT who, n * 10 AS m FROM a) "
                   "SELECT x.who, y.m FROM a x JOIN b y ON x.who = y.who WHERE x.n < 4 ORDER BY y.m DESC"),
            "who,m\nBob Builder,30\nCy Young,10\n\n");

  // Files changed with url.c: a subquery and a self-join give the same rows.
  const std::string together = "path,together\nftp.c,1\nhttp.c,1\nx,1\n\n";
  EXPECT_EQ(answer("SELECT path, count() AS together FROM diffs_changes WHERE commit_id IN "
                   "(SELECT commit_id FROM diffs_changes WHERE path = 'url.c') AND path != 'url.c' "
                   "GROUP BY path ORDER BY path"),
            together);
  EXPECT_EQ(answer("SELECT b.path, count() AS together FROM diffs_changes a "
                   "JOIN diffs_changes b ON b.commit_id = a.commit_id "
                   "WHERE a.path = 'url.c' AND b.path != 'url.c' GROUP BY b.path ORDER BY b.path"),
            together);

  // Columns stand in the order of the selection; `c.*` is one table's columns.
  EXPECT_EQ(answer("SELECT d.path, c.title FROM commits c JOIN diffs_changes d ON d.commit_id = c.commit_id "
                   "WHERE c.author_name = 'Cy Young'"),
            "path,title\nhttp.c,c one\n\n");
  EXPECT_EQ(answer("SELECT d.* FROM commits c JOIN diffs_changes d ON d.commit_id = c.commit_id "
                   "WHERE c.title = 'c one'")
                .substr(0, 40),
            "commit_id,insertions,removals,mode,path,");
}

TEST(RelatedTablesTest, DistinctAggregatesTakeEachValueOnce) {
  EXPECT_EQ(answer("SELECT count(DISTINCT author_name) AS n, count(DISTINCT c.repo) AS r FROM commits c"),
            "n,r\n3,1\n\n");
  EXPECT_EQ(answer("SELECT author_name, count(DISTINCT insertions) AS sizes, sum(DISTINCT insertions) AS s "
                   "FROM diffs_changes d JOIN commits c ON c.commit_id = d.commit_id GROUP BY author_name ORDER BY author_name"),
            "author_name,sizes,s\nAda Lovelace,1,1\nBob Builder,1,1\nCy Young,1,1\n\n");
  EXPECT_EQ(answer("SELECT array_agg(DISTINCT author_name) AS a FROM commits WHERE parents_count = 1"),
            "a\n\"[Cy Young, Bob Builder, Ada Lovelace]\"\n\n");
}

TEST(RelatedTablesTest, WhatCannotBeAskedIsAnErrorThatSaysWhy) {
  struct Case {
    std::string query;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"SELECT title FROM commits c WHERE commit_id IN (SELECT commit_id FROM diffs_changes WHERE title = 'x')",
       "Correlated subqueries are not supported: `title` belongs to the query around this subquery"},
      {"SELECT title FROM commits c WHERE EXISTS (SELECT * FROM diffs_changes d WHERE d.commit_id = c.commit_id)",
       "Correlated subqueries are not supported: `c` belongs to the query around this subquery"},
      {"SELECT title FROM commits WHERE commit_id IN (SELECT commit_id, path FROM diffs_changes)",
       "A subquery after `IN` must select one column, this one selects 2"},
      {"SELECT (SELECT * FROM tags) AS t", "A subquery used as a value must select one column, this one selects 7"},
      {"SELECT title FROM commits WHERE commit_id IN (SELECT insertions FROM diffs_changes)",
       "Argument and Values of In Expression must have the same type"},
      {"SELECT * FROM (SELECT title FROM commits)", "A subquery in `FROM` or `JOIN` needs a name"},
      {"WITH commits AS (SELECT name FROM tags) SELECT * FROM commits", "A table named `commits` exists already"},
      {"SELECT t.x FROM (SELECT title AS x, author_name AS y FROM commits) AS t WHERE t.z = 1",
       "Table `t` has no column `z`"},
      {"SELECT count(DISTINCT title) OVER () FROM commits",
       "`DISTINCT` is not supported in a window: aggregate with `GROUP BY` instead"},
      {"SELECT a.path, b.path FROM diffs_changes a JOIN diffs_changes b ON TRUE JOIN (SELECT a.path, b.path FROM "
       "diffs_changes a JOIN diffs_changes b ON TRUE) AS t ON TRUE",
       "Column `path` stands twice in the result of `t`"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    const ProcessResult r = query(c.query);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
  }
  // A scalar subquery with more than one row fails when it runs.
  const ProcessResult many = query("SELECT title FROM commits WHERE title = (SELECT title FROM commits)");
  EXPECT_EQ(many.exit_code, 1);
  EXPECT_NE(many.out.find("A subquery used as a value gave more than one row (8 rows)"), std::string::npos)
      << many.out;
}

}  // namespace
}  // namespace lorvo::e2e
