// Subqueries that read columns of the query around them answer as the joins that ask
// the same question. Over a history of eight commits: Ada 4 (the root among them), Bob
// 3, Cy 1; every commit but the root has file rows.
#include <string>
#include <vector>

#include "e2e_support.h"

namespace lorvo::e2e {
namespace {

class Authors {
 public:
  static Authors& get() {
    static Authors fixture;
    return fixture;
  }

  GitFixture git;

 private:
  void commit_as(const std::string& author, const std::string& message, long long seconds) {
    git.commit_by("repo", author, message, seconds);
  }

  Authors() {
    constexpr long long t = 1700000000;
    git.init("repo");
    git.git("repo", "config commit.gpgsign false");
    git.write("repo/README", "readme\n");
    commit_as("Ada Lovelace", "root", t);
    git.write("repo/a1", "1\n");
    git.write("repo/a2", "2\n");
    commit_as("Ada Lovelace", "a one", t + 100);
    git.write("repo/a1", "1\n1\n");
    commit_as("Ada Lovelace", "a two", t + 200);
    git.write("repo/url.c", "url\n");
    commit_as("Bob Builder", "b one", t + 300);
    git.write("repo/url.c", "url\nurl\n");
    git.write("repo/http.c", "http\n");
    commit_as("Bob Builder", "b two", t + 400);
    git.write("repo/docs", "docs\n");
    commit_as("Ada Lovelace", "a three", t + 500);
    git.write("repo/ftp.c", "ftp\n");
    commit_as("Bob Builder", "b three", t + 600);
    git.write("repo/http.c", "http\nhttp\n");
    commit_as("Cy Young", "c one", t + 700);
  }
};

ProcessResult query(const std::string& text) {
  return run_lorvo({"-r", Authors::get().git.path("repo"), "-o", "csv", "-q", text});
}

std::string answer(const std::string& text) {
  const ProcessResult r = query(text);
  EXPECT_EQ(r.exit_code, 0) << text << "\n" << r.out << r.err;
  return r.out;
}

struct SameAnswer {
  std::string correlated;
  std::string join;
  // The answer both give, so that two wrong answers cannot agree unseen.
  std::string expected;
};

void expect_same(const std::vector<SameAnswer>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.correlated);
    const std::string correlated = answer(c.correlated);
    EXPECT_EQ(correlated, answer(c.join));
    EXPECT_EQ(correlated, c.expected);
  }
}

TEST(CorrelatedSubqueryTest, AValuePerOuterRowAnswersAsTheJoinOrWindow) {
  expect_same({
      // The latest commit of each author, keyed by author and aggregated once.
      {"SELECT author_name, title FROM commits c WHERE datetime = "
       "(SELECT max(datetime) FROM commits c2 WHERE c2.author_name = c.author_name) ORDER BY author_name",
       "SELECT author_name, title FROM commits QUALIFY datetime = max(datetime) OVER (PARTITION BY author_name) "
       "ORDER BY author_name",
       "author_name,title\nAda Lovelace,a three\nBob Builder,b three\nCy Young,c one\n\n"},
      // A count in the selection; every author has rows, so the inner join loses none.
      {"SELECT title, (SELECT count() FROM commits c2 WHERE c2.author_name = c.author_name) AS n FROM commits c "
       "WHERE author_name <> 'Ada Lovelace' ORDER BY title",
       "SELECT c.title, count() AS n FROM commits c JOIN commits c2 ON c2.author_name = c.author_name "
       "WHERE c.author_name <> 'Ada Lovelace' GROUP BY c.title ORDER BY c.title",
       "title,n\nb one,3\nb three,3\nb two,3\nc one,1\n\n"},
      // A key with no rows aggregates no rows: count 0, the others Null.
      {"SELECT title, (SELECT count() FROM diffs_changes d WHERE d.commit_id = c.commit_id) AS n, "
       "(SELECT max(insertions) FROM diffs_changes d WHERE d.commit_id = c.commit_id) AS most "
       "FROM commits c WHERE title IN ('root', 'a one')",
       "SELECT c.title, count(d.commit_id) AS n, max(d.insertions) AS most FROM commits c "
       "LEFT JOIN diffs_changes d ON d.commit_id = c.commit_id WHERE c.title IN ('root', 'a one') GROUP BY c.title",
       "title,n,most\na one,2,1\nroot,0,Null\n\n"},
      // Not an equality: run once for each outer value, remembered.
      {"SELECT title, (SELECT count() FROM commits c2 WHERE c2.author_name = c.author_name "
       "AND c2.datetime < c.datetime) AS earlier FROM commits c ORDER BY title",
       "SELECT c.title, count(c2.commit_id) AS earlier FROM commits c LEFT JOIN commits c2 "
       "ON c2.author_name = c.author_name AND c2.datetime < c.datetime GROUP BY c.title ORDER BY c.title",
       "title,earlier\na one,1\na three,3\na two,2\nb one,0\nb three,2\nb two,1\nc one,0\nroot,0\n\n"},
      // The one row of a key, and Null where a key has none.
      {"SELECT title, (SELECT p.title FROM commits p WHERE p.commit_id = c.first_parent) AS parent FROM commits c "
       "WHERE title IN ('root', 'b one')",
       "SELECT c.title, p.title AS parent FROM commits c LEFT JOIN commits p ON p.commit_id = c.first_parent "
       "WHERE c.title IN ('root', 'b one')",
       "title,parent\nb one,a two\nroot,Null\n\n"},
  });
}

TEST(CorrelatedSubqueryTest, ExistsAndInAnswerAsSemiJoins) {
  expect_same({
      {"SELECT title FROM commits c WHERE EXISTS (SELECT 1 FROM diffs_changes d WHERE d.commit_id = c.commit_id "
       "AND d.path LIKE '%.c') ORDER BY title",
       "SELECT DISTINCT c.title FROM commits c JOIN diffs_changes d ON d.commit_id = c.commit_id "
       "WHERE d.path LIKE '%.c' ORDER BY c.title",
       "title\nb one\nb three\nb two\nc one\n\n"},
      {"SELECT title FROM commits c WHERE NOT EXISTS (SELECT * FROM diffs_changes d WHERE d.commit_id = c.commit_id)",
       "SELECT c.title FROM commits c LEFT JOIN diffs_changes d ON d.commit_id = c.commit_id "
       "WHERE d.commit_id IS NULL",
       "title\nroot\n\n"},
      {"SELECT title FROM commits c WHERE 'http.c' IN (SELECT path FROM diffs_changes d "
       "WHERE d.commit_id = c.commit_id) ORDER BY title",
       "SELECT c.title FROM commits c JOIN diffs_changes d ON d.commit_id = c.commit_id "
       "WHERE d.path = 'http.c' ORDER BY c.title",
       "title\nb two\nc one\n\n"},
      // A bare name the subquery's tables lack belongs to the query around it.
      {"SELECT title FROM commits WHERE EXISTS (SELECT 1 FROM diffs_changes d WHERE d.commit_id = first_parent "
       "AND d.path = 'url.c') ORDER BY title",
       "SELECT DISTINCT c.title FROM commits c JOIN diffs_changes d ON d.commit_id = c.first_parent "
       "WHERE d.path = 'url.c' ORDER BY c.title",
       "title\na three\nb two\n\n"},
      // Two levels down, reading the outermost query.
      {"SELECT title FROM commits c WHERE EXISTS (SELECT 1 FROM diffs_changes d WHERE d.commit_id = c.commit_id "
       "AND EXISTS (SELECT 1 FROM commits p WHERE p.commit_id = c.first_parent AND p.author_name = c.author_name)) "
       "ORDER BY title",
       "SELECT DISTINCT c.title FROM commits c JOIN commits p ON p.commit_id = c.first_parent "
       "JOIN diffs_changes d ON d.commit_id = c.commit_id WHERE p.author_name = c.author_name ORDER BY c.title",
       "title\na one\na two\nb two\n\n"},
  });
}

// Shapes that run once for each outer value, each reading its table once for all of
// them, answer as their joins: a commit without file rows, and the root's missing
// parent (a Null outer value), find no rows.
TEST(CorrelatedSubqueryTest, RunsForEachOuterValueAnswerAsTheirJoins) {
  expect_same({
      // ORDER BY and LIMIT inside: the largest change of each commit.
      {"SELECT title, (SELECT d.path FROM diffs_changes d WHERE d.commit_id = c.commit_id "
       "ORDER BY d.insertions DESC, d.path LIMIT 1) AS path FROM commits c ORDER BY title",
       "WITH t AS (SELECT commit_id, path FROM diffs_changes QUALIFY row_number() OVER "
       "(PARTITION BY commit_id ORDER BY insertions DESC, path) = 1) "
       "SELECT c.title, t.path FROM commits c LEFT JOIN t ON t.commit_id = c.commit_id ORDER BY c.title",
       "title,path\na one,a1\na three,docs\na two,a1\nb one,url.c\nb three,ftp.c\nb two,http.c\nc one,http.c\n"
       "root,Null\n\n"},
      // An inequality beside a condition that reads both sides.
      {"SELECT title, (SELECT count() FROM commits d WHERE d.datetime < c.datetime "
       "AND d.author_name <> c.author_name) AS n FROM commits c ORDER BY title",
       "SELECT c.title, count(d.commit_id) AS n FROM commits c LEFT JOIN commits d "
       "ON d.datetime < c.datetime AND d.author_name <> c.author_name GROUP BY c.title ORDER BY c.title",
       "title,n\na one,0\na three,2\na two,0\nb one,3\nb three,4\nb two,3\nc one,7\nroot,0\n\n"},
      // A function of the outer column.
      {"SELECT title, (SELECT count() FROM commits d WHERE lower(d.author_name) = lower(upper(c.author_name))) AS n "
       "FROM commits c ORDER BY title",
       "SELECT c.title, count(d.commit_id) AS n FROM commits c LEFT JOIN commits d "
       "ON lower(d.author_name) = lower(upper(c.author_name)) GROUP BY c.title ORDER BY c.title",
       "title,n\na one,4\na three,4\na two,4\nb one,3\nb three,3\nb two,3\nc one,1\nroot,4\n\n"},
      // An OR of two keys: the parent and the child of each commit.
      {"SELECT title, (SELECT count() FROM commits d WHERE d.commit_id = c.first_parent "
       "OR d.first_parent = c.commit_id) AS n FROM commits c ORDER BY title",
       "SELECT c.title, count(d.commit_id) AS n FROM commits c LEFT JOIN commits d "
       "ON d.commit_id = c.first_parent OR d.first_parent = c.commit_id GROUP BY c.title ORDER BY c.title",
       "title,n\na one,2\na three,2\na two,2\nb one,2\nb three,2\nb two,2\nc one,1\nroot,1\n\n"},
      // LIMIT 1 inside EXISTS.
      {"SELECT title FROM commits c WHERE EXISTS (SELECT 1 FROM diffs_changes d WHERE d.commit_id = c.commit_id "
       "AND d.path LIKE '%.c' LIMIT 1) ORDER BY title",
       "SELECT DISTINCT c.title FROM commits c JOIN diffs_changes d ON d.commit_id = c.commit_id "
       "WHERE d.path LIKE '%.c' ORDER BY c.title",
       "title\nb one\nb three\nb two\nc one\n\n"},
      // A Null outer value finds no row.
      {"SELECT title, (SELECT d.title FROM commits d WHERE d.commit_id = "
       "CASE WHEN c.first_parent <> '' THEN c.first_parent END ORDER BY d.title LIMIT 1) AS parent "
       "FROM commits c WHERE title IN ('root', 'a one') ORDER BY title",
       "SELECT c.title, d.title AS parent FROM commits c LEFT JOIN commits d "
       "ON d.commit_id = CASE WHEN c.first_parent <> '' THEN c.first_parent END "
       "WHERE c.title IN ('root', 'a one') ORDER BY c.title",
       "title,parent\na one,root\nroot,Null\n\n"},
  });
}

// Reading the table once changes no error: one on a row of a key that is asked, one
// in the WHERE on a row of a key nobody asks, one an early stop would not reach, and
// more than one row in a value.
TEST(CorrelatedSubqueryTest, RunsForEachOuterValueFailAsTheyDid) {
  const struct {
    const char* query;
    const char* error;
  } cases[] = {
      {"SELECT title, (SELECT d.path FROM diffs_changes d WHERE d.commit_id = c.commit_id "
       "ORDER BY 10 / (d.insertions - 1) LIMIT 1) FROM commits c",
       "Can't perform `/` operator with 0 value"},
      {"SELECT title, (SELECT d.path FROM diffs_changes d WHERE d.commit_id = c.commit_id "
       "AND 10 / (d.insertions - 1) > 0) AS p FROM commits c WHERE title = 'root'",
       "Can't perform `/` operator with 0 value"},
      {"SELECT title FROM commits c WHERE EXISTS (SELECT 1 FROM diffs_changes d WHERE d.commit_id = c.commit_id "
       "AND 10 / (d.insertions - 1) > 0 LIMIT 1)",
       "Can't perform `/` operator with 0 value"},
      {"SELECT title, (SELECT d.title FROM commits d WHERE d.datetime < c.datetime) AS prev FROM commits c",
       "A subquery used as a value gave more than one row (7 rows)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    const ProcessResult r = query(c.query);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.out.find(c.error), std::string::npos) << r.out;
  }
}

TEST(CorrelatedSubqueryTest, NullsFlowAsInSql) {
  // Ada's parents hold a Null for the root, which has none: NOT IN keeps none of her
  // commits, and IN is unknown where nothing matched.
  const std::string parents = "(SELECT CASE WHEN c2.first_parent <> '' THEN c2.first_parent END FROM commits c2 "
                              "WHERE c2.author_name = c.author_name)";
  EXPECT_EQ(answer("SELECT title FROM commits c WHERE commit_id NOT IN " + parents + " ORDER BY title"),
            "title\nb three\nb two\nc one\n\n");
  EXPECT_EQ(answer("SELECT title, commit_id IN " + parents + " AS is_parent FROM commits c "
                   "WHERE title IN ('root', 'a three', 'b one', 'b three') ORDER BY title"),
            "title,is_parent\na three,Null\nb one,true\nb three,false\nroot,true\n\n");
  // The root names no parent: its key has no rows.
  EXPECT_EQ(answer("SELECT title, (SELECT count() FROM commits p WHERE p.commit_id = c.first_parent) AS n "
                   "FROM commits c WHERE title = 'root'"),
            "title,n\nroot,0\n\n");
}

TEST(CorrelatedSubqueryTest, AValueOfMoreThanOneRowFailsForTheRowThatAsks) {
  // Cy's one commit is read first and answers; Bob's three fail.
  for (const std::string text :
       {"SELECT title, (SELECT c2.title FROM commits c2 WHERE c2.author_name = c.author_name) FROM commits c",
        "SELECT title, (SELECT c2.title FROM commits c2 WHERE c2.author_name = c.author_name "
        "AND c2.datetime >= '2000-01-01') FROM commits c"}) {
    SCOPED_TRACE(text);
    const ProcessResult r = query(text);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.out.find("A subquery used as a value gave more than one row (3 rows)"), std::string::npos) << r.out;
  }
  // Where only Cy is asked, nothing fails.
  EXPECT_EQ(answer("SELECT (SELECT c2.title FROM commits c2 WHERE c2.author_name = c.author_name) AS t "
                   "FROM commits c WHERE author_name = 'Cy Young'"),
            "t\nc one\n\n");
}

TEST(CorrelatedSubqueryTest, AnEarlyStopCountsEveryRowInItsError) {
  const ProcessResult r = query("SELECT (SELECT title FROM commits) AS t");
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.out.find("A subquery used as a value gave more than one row (8 rows)"), std::string::npos) << r.out;
  EXPECT_EQ(answer("SELECT count() AS n FROM commits WHERE EXISTS (SELECT 1 FROM diffs WHERE insertions > 1)"),
            "n\n8\n\n");
  EXPECT_EQ(answer("SELECT count() AS n FROM commits WHERE NOT EXISTS (SELECT title FROM commits WHERE "
                   "title = 'nothing')"),
            "n\n8\n\n");
}

TEST(CorrelatedSubqueryTest, ExplainSaysHowEachSubqueryIsAnswered) {
  expect_in_order(answer("EXPLAIN SELECT title FROM commits c WHERE datetime = "
                         "(SELECT max(datetime) FROM commits c2 WHERE c2.author_name = c.author_name)"),
                  {"Subquery, run once without c2.author_name = c.author_name and looked up by a hash of its keys, "
                   "aggregated by key"});
  expect_in_order(answer("EXPLAIN SELECT title FROM commits c WHERE EXISTS "
                         "(SELECT 1 FROM commits c2 WHERE c2.datetime < c.datetime)"),
                  {"Subquery, run once for each distinct c.datetime of the rows, each run given only the rows its "
                   "outer values can match"});
  // A condition on the outer values that is no comparison with the table's own narrows nothing.
  expect_in_order(answer("EXPLAIN SELECT title FROM commits c WHERE EXISTS "
                         "(SELECT 1 FROM commits c2 WHERE c2.datetime < c.datetime OR c.title = 'x')"),
                  {"Subquery, run once for each distinct c.datetime, c.title of the rows: "});
}

TEST(CorrelatedSubqueryTest, AWithEntryMayHideATable) {
  // The entry reads the table it hides; what follows it reads the entry, and the next
  // statement the table again.
  EXPECT_EQ(answer("WITH commits AS (SELECT title FROM commits WHERE author_name = 'Bob Builder'), "
                   "n AS (SELECT count() AS k FROM commits) SELECT k FROM n; SELECT count() AS all_rows FROM commits"),
            "k\n3\n\nall_rows\n8\n\n");
  EXPECT_EQ(answer("WITH commits AS (SELECT title AS t FROM commits WHERE author_name = 'Cy Young') "
                   "SELECT t FROM commits"),
            "t\nc one\n\n");
}

TEST(CorrelatedSubqueryTest, AnUnknownOuterColumnIsNamedWithItsTable) {
  const ProcessResult r =
      query("SELECT title FROM commits c WHERE EXISTS (SELECT 1 FROM diffs d WHERE d.commit_id = c.comit_id)");
  EXPECT_EQ(r.exit_code, 1);
  expect_in_order(r.out, {"Table `commits`, read as `c`, has no column `comit_id`",
                          "a column with a similar name exists: `c.commit_id`"});
  // A table of FROM or JOIN is read before the rows of the tables beside it.
  const ProcessResult beside = query(
      "SELECT title FROM commits c JOIN (SELECT commit_id FROM diffs d WHERE d.commit_id = c.commit_id) AS t "
      "ON t.commit_id = c.commit_id");
  EXPECT_EQ(beside.exit_code, 1);
  expect_in_order(beside.out, {"A subquery in `FROM` or `JOIN` cannot read `c.commit_id`, a column of a table "
                               "beside it"});
}

}  // namespace
}  // namespace lorvo::e2e
