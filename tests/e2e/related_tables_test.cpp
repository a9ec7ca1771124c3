// Questions that relate one table to another: subqueries, WITH, table aliases and
// qualified names, a table joined with itself, DISTINCT in aggregates. Over a history
// of eight commits whose file rows are, by author: Ada 4 commits and 6 rows, Bob 3 and
// 5, Cy 1 and 1 (a root commit has no file rows).
#include <string>
#include <vector>

#include "e2e_support.h"

namespace lorvo::e2e {
namespace {

// A single shared repository named "three", built once on first use. Every file change inserts
// exactly one line, which the DISTINCT tests rely on.
class ThreeAuthors {
 public:
  static ThreeAuthors& get() {
    static ThreeAuthors fixture;
    return fixture;
  }

  GitFixture git;

 private:
  void commit_as(const std::string& author, const std::string& message, long long seconds) {
    git.commit_by("three", author, message, seconds);
  }

  // Commits are 100 seconds apart from t on, so datetime order equals commit order. The root only
  // adds README and gives no file rows. The rows are 2, 2 and 2 for Ada's later commits, 2, 2 and
  // 1 for Bob and 1 for Cy, which makes 12 in all.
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
  // Both streams are printed on failure, since refusals may appear on stdout.
  const ProcessResult r = query(text);
  EXPECT_EQ(r.exit_code, 0) << text << "\n" << r.out << r.err;
  return r.out;
}

// This pins the counts 8 and 12 that the later answers are derived from, so a changed fixture
// fails here first.
TEST(RelatedTablesTest, TheFixtureHasTheShapeTheQueriesAssume) {
  EXPECT_EQ(answer("SELECT count() AS n FROM commits"), "n\n8\n\n");
  EXPECT_EQ(answer("SELECT count() AS n FROM diffs_changes"), "n\n12\n\n");
}

TEST(RelatedTablesTest, SubqueriesAnswerAsSqlDoes) {
  // Ada's commits hold 6 of the 12 rows, so NOT IN leaves Bob's 5 plus Cy's 1, which is also 6.
  EXPECT_EQ(answer("SELECT count() AS n FROM diffs_changes WHERE commit_id IN "
                   "(SELECT commit_id FROM commits WHERE author_name = 'Ada Lovelace')"),
            "n\n6\n\n");
  EXPECT_EQ(answer("SELECT count() AS n FROM diffs_changes WHERE commit_id NOT IN "
                   "(SELECT commit_id FROM commits WHERE author_name = 'Ada Lovelace')"),
            "n\n6\n\n");
  // A scalar subquery, in WHERE and in the selection.
  EXPECT_EQ(answer("SELECT title FROM commits WHERE datetime = (SELECT max(datetime) FROM commits)"),
            "title\nc one\n\n");
  // The inner count runs over diffs_changes, independent of the outer aggregate over commits.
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
  // run_lorvo is called directly, so only the output is checked. @n holds 8, and twice that is 16.
  EXPECT_EQ(set.out, "twice\n16\n\n");
}

TEST(RelatedTablesTest, WithAliasesAndSelfJoins) {
  // Three spellings of one join are expected to give this same answer: a WITH entry, table
  // aliases, and full table names.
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
  // url.c changes in "a three" with x, in "b one" with http.c and in "b two" with ftp.c. Each of
  // these files therefore counts 1.
  EXPECT_EQ(answer("SELECT path, count() AS together FROM diffs_changes WHERE commit_id IN "
                   "(SELECT commit_id FROM diffs_changes WHERE path = 'url.c') AND path != 'url.c' "
                   "GROUP BY path ORDER BY path"),
            together);
  // Each url.c row pairs with every row of its own commit. Dropping url.c on side b leaves the
  // files it changed with.
  EXPECT_EQ(answer("SELECT b.path, count() AS together FROM diffs_changes a "
                   "JOIN diffs_changes b ON b.commit_id = a.commit_id "
                   "WHERE a.path = 'url.c' AND b.path != 'url.c' GROUP BY b.path ORDER BY b.path"),
            together);

  // Columns stand in the order of the selection; `c.*` is one table's columns.
  EXPECT_EQ(answer("SELECT d.path, c.title FROM commits c JOIN diffs_changes d ON d.commit_id = c.commit_id "
                   "WHERE c.author_name = 'Cy Young'"),
            "path,title\nhttp.c,c one\n\n");
  // The first 40 characters are exactly the first five column names. This shows that d.* brings
  // only the columns of diffs_changes and that none from commits come first.
  EXPECT_EQ(answer("SELECT d.* FROM commits c JOIN diffs_changes d ON d.commit_id = c.commit_id "
                   "WHERE c.title = 'c one'")
                .substr(0, 40),
            "commit_id,insertions,removals,mode,path,");
}

TEST(RelatedTablesTest, DistinctAggregatesTakeEachValueOnce) {
  // Every commit comes from the one repository, so r is 1.
  EXPECT_EQ(answer("SELECT count(DISTINCT author_name) AS n, count(DISTINCT c.repo) AS r FROM commits c"),
            "n,r\n3,1\n\n");
  // Each file row inserts one line, so every author has a single distinct insertion count, and its
  // distinct sum is 1.
  EXPECT_EQ(answer("SELECT author_name, count(DISTINCT insertions) AS sizes, sum(DISTINCT insertions) AS s "
                   "FROM diffs_changes d JOIN commits c ON c.commit_id = d.commit_id GROUP BY author_name ORDER BY author_name"),
            "author_name,sizes,s\nAda Lovelace,1,1\nBob Builder,1,1\nCy Young,1,1\n\n");
  // parents_count = 1 excludes the root. The expected order is the reverse of the commit order,
  // and the value is quoted because it contains commas.
  EXPECT_EQ(answer("SELECT array_agg(DISTINCT author_name) AS a FROM commits WHERE parents_count = 1"),
            "a\n\"[Cy Young, Bob Builder, Ada Lovelace]\"\n\n");
}

// Each case must exit with 1 and carry its message on stdout. The cases include a misspelled
// column inside a subquery, a mismatch between Text and Int for IN, a WITH name used twice and a
// derived table with two columns named path.
TEST(RelatedTablesTest, WhatCannotBeAskedIsAnErrorThatSaysWhy) {
  struct Case {
    std::string query;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"SELECT title FROM commits c WHERE commit_id IN (SELECT commit_id FROM diffs_changes WHERE titel = 'x')",
       "Unknown column `titel`"},
      {"SELECT title FROM commits c WHERE EXISTS (SELECT * FROM diffs_changes d WHERE d.commit_id = c.comit_id)",
       "Table `commits`, read as `c`, has no column `comit_id`"},
      {"SELECT title FROM commits WHERE commit_id IN (SELECT commit_id, path FROM diffs_changes)",
       "A subquery after `IN` must select one column, this one selects 2"},
      {"SELECT (SELECT * FROM tags) AS t", "A subquery used as a value must select one column, this one selects 7"},
      {"SELECT title FROM commits WHERE commit_id IN (SELECT insertions FROM diffs_changes)",
       "Argument and Values of In Expression must have the same type"},
      {"SELECT * FROM (SELECT title FROM commits)", "A subquery in `FROM` or `JOIN` needs a name"},
      {"WITH a AS (SELECT name FROM tags), a AS (SELECT title FROM commits) SELECT * FROM a",
       "A table named `a` exists already"},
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
  // All 8 commits match the inner query, so the count in the message is 8.
  EXPECT_EQ(many.exit_code, 1);
  EXPECT_NE(many.out.find("A subquery used as a value gave more than one row (8 rows)"), std::string::npos)
      << many.out;
}

// Nulls from an unmatched side, a CASE, a subquery without rows: each flows on as SQL
// lets it. The root commit has no file rows; no commit is a merge.
TEST(RelatedTablesTest, NullsFlowAsInSql) {
  struct Case {
    std::string query;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"SELECT count(CASE WHEN parents_count > 0 THEN 1 ELSE NULL END + 1) AS n, "
       "max(CASE WHEN parents_count > 0 THEN 1 ELSE NULL END + 1) AS m FROM commits",
       "n,m\n7,2\n\n"},
      {"SELECT sum(CASE WHEN parents_count > 0 THEN NULL ELSE 1 END) AS s, "
       "count(CASE WHEN parents_count > 0 THEN 1 END) AS c FROM commits",
       "s,c\n1,7\n\n"},
      {"SELECT (SELECT max(insertions) FROM diffs WHERE commit_id = 'nope') + 1 AS x", "x\nNull\n\n"},
      // The unmatched root commit fails the condition and is dropped.
      {"SELECT count() AS n FROM commits c LEFT JOIN diffs_changes d ON c.commit_id = d.commit_id "
       "WHERE d.insertions > 0",
       "n\n12\n\n"},
      {"SELECT count() AS n FROM commits c LEFT JOIN diffs_changes d ON c.commit_id = d.commit_id "
       "WHERE NOT (d.insertions > 0)",
       "n\n0\n\n"},
      // A join chained on the unmatched side of another.
      {"SELECT count() AS n, count(x.path) AS paths FROM commits c LEFT JOIN diffs d ON c.commit_id = d.commit_id "
       "AND c.parents_count > 5 LEFT JOIN diffs_changes x ON x.commit_id = d.commit_id",
       "n,paths\n8,0\n\n"},
      // NOT IN over a set that holds a Null keeps no row; IN still finds the matches.
      {"SELECT count() AS n FROM commits WHERE commit_id NOT IN (SELECT d.commit_id FROM commits c LEFT JOIN "
       "diffs_changes d ON c.commit_id = d.commit_id)",
       "n\n0\n\n"},
      {"SELECT count() AS n FROM commits WHERE commit_id IN (SELECT d.commit_id FROM commits c LEFT JOIN "
       "diffs_changes d ON c.commit_id = d.commit_id)",
       "n\n7\n\n"},
      {"SELECT sum(d.insertions) AS s, group_concat(d.path) AS g FROM commits c LEFT JOIN diffs_changes d "
       "ON c.commit_id = d.commit_id WHERE c.title = 'root'",
       "s,g\nNull,Null\n\n"},
      {"SELECT ifnull(NULL, 2) + 1 AS a, nullif(3, NULL) * 2 AS b, coalesce(NULL, 4) - 1 AS c", "a,b,c\n3,6,3\n\n"},
  };
  // In the CASE without ELSE, non-root rows give NULL, so sum adds only the root's 1. Under the
  // LEFT JOIN, the root's Null insertions make both d.insertions > 0 and its NOT unknown, so the
  // root is dropped. The other 12 rows all have insertions of 1, so the NOT form keeps none. In
  // the chained join, parents_count > 5 never holds, so d stays Null and x never matches.
  for (const auto& c : cases) EXPECT_EQ(answer(c.query), c.expected) << c.query;
}

// Every commit of the fixture is from 2023-11-14, between 22:13:20 and 22:25:00 UTC.
TEST(RelatedTablesTest, DatesAsUsersWriteThem) {
  // Each query that writes a short date is compared against the same query with an explicit
  // midnight time, so the short form must mean 00:00:00.
  struct Case {
    std::string query;
    std::string same_as;
  };
  const std::vector<Case> cases = {
      {"SELECT count() AS n FROM commits WHERE datetime >= '2023-11-14'",
       "SELECT count() AS n FROM commits WHERE datetime >= '2023-11-14 00:00:00'"},
      {"SELECT count() AS n FROM commits WHERE datetime < '2023-11-15'",
       "SELECT count() AS n FROM commits WHERE datetime < '2023-11-15 00:00:00'"},
      {"SELECT count() AS n FROM commits WHERE datetime BETWEEN '2023-01-01' AND '2023-12-31'",
       "SELECT count() AS n FROM commits WHERE datetime BETWEEN '2023-01-01 00:00:00' AND '2023-12-31 00:00:00'"},
      {"SELECT title FROM commits WHERE datetime IN ('2023-11-14 22:15:00', '2023-11-14') ORDER BY title",
       "SELECT title FROM commits WHERE datetime = '2023-11-14 22:15:00' ORDER BY title"},
      {"SELECT year(datetime) AS y, month(datetime) AS m, day(datetime) AS d, weekday(datetime) AS w, "
       "dayofyear(datetime) AS doy, weekofyear(datetime) AS woy, quarter(datetime) AS q, dayname(datetime) AS dn, "
       "to_days(datetime) AS td FROM commits",
       "SELECT year(date(datetime)) AS y, month(date(datetime)) AS m, day(date(datetime)) AS d, "
       "weekday(date(datetime)) AS w, dayofyear(date(datetime)) AS doy, weekofyear(date(datetime)) AS woy, "
       "quarter(date(datetime)) AS q, dayname(date(datetime)) AS dn, to_days(date(datetime)) AS td FROM commits"},
      {"SET @since = '2023-11-14'; SELECT count() AS n FROM commits WHERE datetime >= @since",
       "SELECT count() AS n FROM commits WHERE datetime >= '2023-11-14 00:00:00'"},
      {"SELECT CASE WHEN parents_count = 0 THEN datetime ELSE '2023-11-14' END AS t FROM commits ORDER BY t",
       "SELECT CASE WHEN parents_count = 0 THEN datetime ELSE '2023-11-14 00:00:00' END AS t FROM commits ORDER BY t"},
  };
  // Both sides of each case run against the fixture, so only their equality is checked here, not
  // fixed values.
  for (const auto& c : cases) EXPECT_EQ(answer(c.query), answer(c.same_as)) << c.query;
  // All 8 commits fall late on 2023-11-14, so the count is 8 from midnight that day and 0 from the
  // next.
  EXPECT_EQ(answer("SELECT count() AS n FROM commits WHERE datetime >= '2023-11-14'"), "n\n8\n\n");
  EXPECT_EQ(answer("SELECT count() AS n FROM commits WHERE datetime >= '2023-11-15'"), "n\n0\n\n");
  EXPECT_EQ(answer("SELECT year(datetime) AS y, count() AS n FROM commits GROUP BY y"), "y,n\n2023,8\n\n");

  // A text that is no date of the type, or a Text column, stays refused.
  const std::vector<std::pair<std::string, std::string>> refused = {
      {"SELECT count() FROM commits WHERE datetime >= '2023-01'", "The text `'2023-01'` is not a DateTime"},
      {"SELECT count() FROM commits WHERE datetime BETWEEN '2023-01-01' AND 'soon'",
       "The text `'soon'` is not a DateTime"},
      {"SELECT count() FROM commits WHERE datetime >= title",
       "Operator `>=` can't be performed between types `DateTime` and `Text`"},
  };
  // '2023-01' lacks a day and 'soon' is no date, so neither converts. A Text column such as title
  // is never converted, and the comparison is refused by type.
  for (const auto& [text, message] : refused) {
    const ProcessResult r = query(text);
    EXPECT_EQ(r.exit_code, 1) << text;
    EXPECT_NE(r.out.find(message), std::string::npos) << text << "\n" << r.out;
  }
}

}  // namespace
}  // namespace lorvo::e2e
