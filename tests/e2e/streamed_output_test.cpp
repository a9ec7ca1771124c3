// A SELECT whose rows come in walk order writes them as they come in CSV, JSON and
// YAML. What it prints is byte for byte what the whole result prints; a query that
// fails after some rows prints them, ends the document, then its error.
#include <string>
#include <vector>

#include "e2e_support.h"

namespace lorvo::e2e {
namespace {

const std::vector<std::string> kFormats = {"csv", "json", "yaml"};

// A statement after the query that never streams (it reads no table) makes the whole
// text run the whole-table way: the query's result is printed from the whole table,
// followed by the mark's own.
ProcessResult run_whole(const std::string& format, const std::string& query) {
  return run_in_history({"-o", format, "-q", query + "; SELECT 1 AS end_mark"});
}

TEST(StreamedOutputTest, RowsReadTheSameAsTheWholeResult) {
  const std::vector<std::string> queries = {
      "SELECT * FROM commits",
      "SELECT * FROM diffs_changes",
      // Aliases, a WHERE over a column not shown, computed selections read by the WHERE.
      "SELECT commit_id AS id, title AS t FROM commits WHERE author_email LIKE '%example%'",
      "SELECT title, parents_count + 1 AS p FROM commits WHERE p > 1",
      "SELECT title FROM commits WHERE parents_count = 1 LIMIT 2 OFFSET 1",
      "SELECT path, insertions FROM diffs_changes WHERE insertions > 0 OFFSET 2",
      "SELECT name AS tag, repo FROM tags",
      // No rows: none at all, none through the WHERE, none after the OFFSET.
      "SELECT path FROM diffs_changes WHERE path = 'nosuch'",
      "SELECT title FROM commits WHERE title = 'nosuch' AND parents_count > 0",
      "SELECT name FROM tags OFFSET 10",
      "SELECT name FROM tags LIMIT 0",
  };
  for (const auto& format : kFormats) {
    const std::string mark = run_in_history({"-o", format, "-q", "SELECT 1 AS end_mark"}).out;
    for (const auto& query : queries) {
      SCOPED_TRACE(format + ": " + query);
      const auto streamed = run_in_history({"-o", format, "-q", query});
      const auto whole = run_whole(format, query);
      ASSERT_EQ(whole.exit_code, 0) << whole.out;
      EXPECT_EQ(streamed.exit_code, 0) << streamed.out;
      EXPECT_EQ(streamed.out + mark, whole.out);
    }
  }
}

// The walk meets an error on the second commit (the merge): the first row has been
// written by then. The result is ended as usual, so a JSON or YAML reader still gets
// one whole document, and the error follows it with exit code 1.
TEST(StreamedOutputTest, AQueryThatFailsAfterSomeRowsPrintsThemThenItsError) {
  struct Case {
    std::string failing;
    std::string rows_before;  // the same first row, from a query that does not fail
  };
  const std::vector<Case> cases = {
      {"SELECT commit_id, 10 / (2 - parents_count) AS x FROM commits",
       "SELECT commit_id, 10 AS x FROM commits LIMIT 1"},
      {"SELECT commit_id FROM commits WHERE 10 / (2 - parents_count) > 0", "SELECT commit_id FROM commits LIMIT 1"},
      // The whole-table run computes every row's selection before any row's WHERE, so
      // the selection's error on the root commit wins over the WHERE's on the merge.
      {"SELECT title, 10 % parents_count AS x FROM commits WHERE 10 / (2 - parents_count) > 0",
       "SELECT title, 0 AS x FROM commits LIMIT 1"},
  };
  for (const auto& format : kFormats) {
    for (const auto& c : cases) {
      SCOPED_TRACE(format + ": " + c.failing);
      // The rendered table never streams: it prints the error alone, as every format did.
      const auto error = run_in_history({"-q", c.failing});
      ASSERT_EQ(error.exit_code, 1);
      ASSERT_EQ(error.out.find(kRed + "[Exception]: "), 0u) << error.out;
      const auto rows = run_in_history({"-o", format, "-q", c.rows_before});
      const auto streamed = run_in_history({"-o", format, "-q", c.failing});
      EXPECT_EQ(streamed.out, rows.out + error.out);
      EXPECT_EQ(streamed.exit_code, 1);
    }
  }
}

// Statements before the streamed one print first, and an error before any row of it
// prints nothing of the text, as for a text that runs the whole-table way.
TEST(StreamedOutputTest, EarlierResultsComeFirstAndAnEarlyErrorPrintsNoResult) {
  auto r = run_in_history({"-o", "csv", "-q", "SET @n = 2; SELECT @n AS n; SELECT name FROM tags WHERE name = 'v1'"});
  EXPECT_EQ(r.out, "n\n2\n\nname\nv1\n\n");
  EXPECT_EQ(r.exit_code, 0);

  r = run_in_history({"-o", "csv", "-q", "SELECT 2 AS n; SELECT commit_id, 1 / 0 AS x FROM commits"});
  EXPECT_EQ(r.out.find(kRed + "[Exception]: "), 0u) << r.out;
  EXPECT_EQ(r.exit_code, 1);
}

}  // namespace
}  // namespace lorvo::e2e
