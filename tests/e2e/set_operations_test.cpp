// UNION, INTERSECT and EXCEPT through the program on the history fixture. The answers
// were worked out from the fixture's rows (six commits: five by Ada Author, one by Zoë
// Ünicode; parents counted 1, 2, 1, 1, 1, 0; branches feature 3, loose-after-pack 2,
// main 6 commits; tags release-2, v1, v2).
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "e2e_support.h"

namespace lorvo::e2e {
namespace {

// The expected text leaves out the title line, so a case checks only the rows and not how the
// program names its columns.
struct Case {
  const char* query;
  const char* csv;  // the rows after the title line, each ended by a line feed
};

// The answers follow from the fixture's values. For example, the parents counts 1, 2, 1, 1, 1, 0
// and the branch commit counts 3, 2, 6 share only 2 under INTERSECT. UNION ALL of the same two
// columns, sorted descending and cut to four rows, gives 6, 3, 2, 2.
TEST(SetOperationsTest, AnswersOfTheFixture) {
  const Case cases[] = {
      {"SELECT author_name FROM commits UNION SELECT name FROM tags ORDER BY 1",
       "Ada Author\nZoë Ünicode\nrelease-2\nv1\nv2\n"},
      {"SELECT parents_count FROM commits UNION ALL SELECT commit_count FROM branches ORDER BY 1 DESC LIMIT 4",
       "6\n3\n2\n2\n"},
      {"SELECT parents_count FROM commits INTERSECT SELECT commit_count FROM branches", "2\n"},
      {"SELECT name FROM refs WHERE type = 'Tag' EXCEPT SELECT 'v1' UNION SELECT 'main' ORDER BY name",
       "main\nrelease-2\nv2\n"},
      // INTERSECT binds tighter: the branches stay, the tags but v2 go.
      {"SELECT name FROM refs WHERE type = 'LocalBranch' UNION SELECT name FROM refs WHERE type = 'Tag' INTERSECT "
       "SELECT 'v2' ORDER BY 1",
       "feature\nloose-after-pack\nmain\nv2\n"},
      {"SELECT NULL AS x UNION SELECT NULL UNION SELECT parents_count FROM commits WHERE parents_count = 2 ORDER BY x",
       "2\nNull\n"},
      {"SELECT parents_count FROM commits WHERE parents_count = 0 UNION SELECT 0.5 ORDER BY 1 DESC", "0.5\n0\n"},
      {"SELECT parents_count FROM commits INTERSECT ALL (SELECT 1 UNION ALL SELECT 1 UNION ALL SELECT 0) ORDER BY 1",
       "0\n1\n1\n"},
      {"SELECT parents_count FROM commits EXCEPT ALL SELECT 1 ORDER BY 1", "0\n1\n1\n1\n2\n"},
      {"SELECT count() AS n FROM (SELECT author_name FROM commits UNION ALL SELECT name FROM tags) AS t", "9\n"},
      {"SELECT title FROM commits WHERE parents_count IN (SELECT commit_count FROM branches EXCEPT SELECT 6)",
       "Merge branch 'feature'\n"},
      {"SELECT name FROM tags AS t WHERE EXISTS (SELECT name FROM refs WHERE name = t.name AND type = 'Tag' EXCEPT "
       "SELECT 'v1') ORDER BY name",
       "release-2\nv2\n"},
      {"WITH a AS (SELECT author_name AS who FROM commits) SELECT who FROM a INTERSECT SELECT 'Ada Author'",
       "Ada Author\n"},
      {"SELECT author_name AS a, count() AS n FROM commits GROUP BY author_name UNION SELECT name, commit_count FROM "
       "branches WHERE commit_count > 5 ORDER BY n DESC, a",
       "refs/heads/main,6\nAda Author,5\nZoë Ünicode,1\n"},
      {"SELECT name FROM tags UNION SELECT name FROM tags ORDER BY name LIMIT 2 OFFSET 1", "v1\nv2\n"},
  };
  for (const Case& c : cases) {
    const ProcessResult r = run_in_history({"-o", "csv", "-q", c.query});
    EXPECT_EQ(r.exit_code, 0) << c.query << "\n" << r.out << r.err;
    // The CSV document puts the title line first and ends with one empty line. That is why the
    // rest is compared with the case's rows plus one more line feed.
    const auto title_end = r.out.find('\n');
    // ASSERT ends the whole test, not just this case, so substr is never reached without a title
    // line.
    ASSERT_NE(title_end, std::string::npos) << c.query;
    EXPECT_EQ(r.out.substr(title_end + 1), std::string(c.csv) + "\n") << c.query;
  }
}

// The tags are release-2, v1 and v2, and removing every tag but v1 leaves one row. That row must
// come out under the first query's name, tag, and not other.
TEST(SetOperationsTest, TheResultTakesTheFirstQuerysNames) {
  const ProcessResult r =
      run_in_history({"-o", "json", "-q", "SELECT name AS tag FROM tags EXCEPT SELECT name AS other FROM tags "
                                          "WHERE name <> 'v1'"});
  EXPECT_EQ(r.exit_code, 0) << r.out;
  // The row is looked up by column name, so a result keyed under the second query's name would
  // fail the at() lookup.
  const auto rows = json_rows(r.out);
  ASSERT_EQ(rows.size(), 1U) << r.out;
  EXPECT_EQ(rows.front().at("tag"), "v1");
}

// Each query gives no rows in its own way. A table EXCEPT itself, commit titles that meet no
// branch name, and LIMIT 0 all leave the result empty.
TEST(SetOperationsTest, EveryFormatWritesADocumentForAnEmptyResult) {
  const std::vector<std::string> queries = {
      "SELECT name AS title, 1 AS n FROM tags EXCEPT SELECT name, 1 FROM tags",
      "SELECT title, parents_count AS n FROM commits INTERSECT SELECT name, commit_count FROM branches ORDER BY n",
      "SELECT title, parents_count AS n FROM commits UNION ALL SELECT name, commit_count FROM branches LIMIT 0",
  };
  // Even with no rows, CSV still writes the title line from the first query's names and then the
  // empty line that ends the document.
  const std::vector<std::pair<std::string, std::string>> formats = {
      {"json", "[]\n"}, {"csv", "title,n\n\n"}, {"yaml", "---\n[]\n"}};
  for (const auto& text : queries) {
    for (const auto& [format, document] : formats) {
      const ProcessResult r = run_in_history({"-o", format, "-q", text});
      EXPECT_EQ(r.exit_code, 0) << format << ": " << text << "\n" << r.err;
      EXPECT_EQ(r.out, document) << format << ": " << text;
    }
  }
}

// The process id in the file name keeps runs that happen at the same time from writing one file.
TEST(SetOperationsTest, IntoWritesTheWholeResult) {
  const auto file = std::filesystem::temp_directory_path() / ("lorvo-setops-" + std::to_string(::getpid()) + ".csv");
  const ProcessResult r = run_in_history(
      {"-q", "SELECT name FROM tags UNION ALL SELECT 'x' ORDER BY name DESC INTO OUTFILE '" + file.string() + "'"});
  // With INTO OUTFILE the rows go only to the file, so nothing is printed.
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(r.out, "");
  std::ifstream in(file);
  std::stringstream written;
  written << in.rdbuf();
  // Sorted descending by bytes, lowercase x comes before v2, then v1, then release-2. The title
  // line is written first as in any CSV result.
  EXPECT_EQ(written.str(), "name\nx\nv2\nv1\nrelease-2\n");
  // EXPECT failures do not return, so the file is removed even when a check above fails.
  std::filesystem::remove(file);
}

// The column counts from zero. In the first query, "SELECT name FROM tags UNION " is 28
// characters, so 1:28 is where the second SELECT starts. In the second query, "SELECT name FROM
// tags INTERSECT " is 32 characters, so 1:32 is where its second SELECT starts.
TEST(SetOperationsTest, AMismatchIsADiagnosticAtTheQuery) {
  const ProcessResult count = run_in_history({"-q", "SELECT name FROM tags UNION SELECT name, 1 FROM tags"});
  EXPECT_EQ(count.exit_code, 1);
  expect_in_order(count.out, {"Each query of `UNION` must select as many columns as the first one: it selects 1, "
                              "this one selects 2",
                              "--> Location 1:28"});
  const ProcessResult type =
      run_in_history({"-q", "SELECT name FROM tags INTERSECT SELECT commit_count FROM branches"});
  EXPECT_EQ(type.exit_code, 1);
  expect_in_order(type.out,
                  {"Column 1 of this query has type Int, but Text in the queries before `INTERSECT`", "--> Location 1:32"});
}

// The Union's five rows are the three tag names plus the two distinct authors drawn from the six
// commit rows. Each select appears indented under the Union, followed by the scan it reads.
TEST(SetOperationsTest, ThePlanShowsTheOperationOverItsQueries) {
  const ProcessResult r = run_in_history(
      {"-o", "csv", "-q", "EXPLAIN ANALYZE SELECT name FROM tags UNION SELECT author_name FROM commits ORDER BY name"});
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  expect_in_order(r.out, {"Sort by name (rows: 5,", "  Union (rows: 5,", "    Select name (rows: 3)", "Scan tags",
                          "    Select author_name (rows: 6)", "Scan commits"});
}

}  // namespace
}  // namespace lorvo::e2e

namespace lorvo::e2e {
namespace {

// The rows after the title line of a query over the history fixture.
std::string rows_of(const std::string& query) {
  // The output is CSV, so the first line is the title.
  const ProcessResult r = run_in_history({"-o", "csv", "-q", query});
  EXPECT_EQ(r.exit_code, 0) << query << "\n" << r.out << r.err;
  const auto title_end = r.out.find('\n');
  // An output with no line feed is returned whole, so a failed run still gives text to compare.
  return title_end == std::string::npos ? r.out : r.out.substr(title_end + 1);
}

// Reads of one table that the statement shares, each with a condition the provider
// could serve (a prefix of an id, an ancestry), answer as the one read alone: asking
// the provider what it would serve reads no condition's text.
TEST(SetOperationsTest, SharedReadsWithServedConditionsAnswerAsOneRead) {
  // Two characters of the first change's commit id make a LIKE prefix that at least that row
  // matches.
  const std::string first = rows_of("SELECT commit_id FROM diffs_changes LIMIT 1");
  // The check stops the test before substr could take fewer than two characters.
  ASSERT_GE(first.size(), 2u);
  const std::string prefix = first.substr(0, 2);
  const std::string like = "commit_id LIKE '" + prefix + "%'";
  const struct {
    std::string shared;
    std::string alone;
  } cases[] = {
      {"SELECT path FROM diffs_changes WHERE " + like + " UNION SELECT path FROM diffs_changes WHERE " + like +
           " ORDER BY path",
       "SELECT DISTINCT path FROM diffs_changes WHERE " + like + " ORDER BY path"},
      {"SELECT count() AS n FROM diffs_changes a JOIN diffs_changes b ON a.commit_id = b.commit_id AND a.path = "
       "b.path WHERE a." + like,
       "SELECT count() AS n FROM diffs_changes WHERE " + like},
      {"SELECT count() AS n FROM commits WHERE " + like + " AND commit_id IN (SELECT commit_id FROM commits WHERE " +
           like + ")",
       "SELECT count() AS n FROM commits WHERE " + like},
      {"SELECT count() AS n FROM commits a JOIN commits b ON a.commit_id = b.commit_id WHERE "
       "is_ancestor(a.commit_id, 'HEAD~1')",
       "SELECT count() AS n FROM commits WHERE is_ancestor(commit_id, 'HEAD~1')"},
  };
  // Each shared statement must give the same rows as its single-read form.
  for (const auto& c : cases) {
    const std::string alone = rows_of(c.alone);
    // An answer of a lone line feed is an empty CSV body. Refusing it keeps two empty results from
    // passing as equal.
    EXPECT_NE(alone, "\n") << c.alone;
    EXPECT_EQ(rows_of(c.shared), alone) << c.shared;
  }
}

}  // namespace
}  // namespace lorvo::e2e
