// Queries as a new user writes them over the history fixture: an aliased column named
// again by its own name, a join on a name both tables share, aggregations over no rows
// in every output format, and diagnostics marked where the fault is.
#include <filesystem>
#include <fstream>
#include <sstream>

#include "e2e_support.h"

namespace lorvo::e2e {
namespace {

std::string without_first_line(const std::string& text) {
  const auto end = text.find('\n');
  return end == std::string::npos ? std::string() : text.substr(end + 1);
}

// Each query answers what it answers without the alias, under the alias as title.
TEST(EverydayQueriesTest, AnAliasedColumnIsStillNamedByItsOwnName) {
  struct Case {
    std::string aliased, plain, titles;
  };
  const std::vector<Case> cases = {
      {"SELECT parents_count AS a, parents_count + 1 AS b FROM commits",
       "SELECT parents_count, parents_count + 1 AS b FROM commits", "a,b"},
      {"SELECT title AS t, upper(title) AS u FROM commits", "SELECT title, upper(title) AS u FROM commits", "t,u"},
      {"SELECT parents_count AS p, sum(parents_count) AS s FROM commits GROUP BY p",
       "SELECT parents_count, sum(parents_count) AS s FROM commits GROUP BY parents_count", "p,s"},
      {"SELECT author_name AS a, row_number() OVER (PARTITION BY author_name ORDER BY datetime) AS r FROM commits",
       "SELECT author_name, row_number() OVER (PARTITION BY author_name ORDER BY datetime) AS r FROM commits", "a,r"},
      {"SELECT author_name AS a, row_number() OVER (ORDER BY author_name, datetime) AS r FROM commits",
       "SELECT author_name, row_number() OVER (ORDER BY author_name, datetime) AS r FROM commits", "a,r"},
      {"SELECT parents_count AS p, files_changed FROM commits JOIN diffs ON parents_count = files_changed",
       "SELECT parents_count, files_changed FROM commits JOIN diffs ON parents_count = files_changed",
       "p,files_changed"},
      {"SELECT DISTINCT ON (author_name) author_name AS a FROM commits",
       "SELECT DISTINCT ON (author_name) author_name FROM commits", "a"},
  };
  for (const auto& c : cases) {
    const auto plain = run_in_history({"-o", "csv", "-q", c.plain});
    ASSERT_EQ(plain.exit_code, 0) << c.plain << "\n" << plain.out;
    const auto aliased = run_in_history({"-o", "csv", "-q", c.aliased});
    EXPECT_EQ(aliased.exit_code, 0) << c.aliased;
    EXPECT_EQ(aliased.out, c.titles + "\n" + without_first_line(plain.out)) << c.aliased;
  }
  // One row per author, not one row.
  const auto authors =
      run_in_history({"-o", "csv", "-q", "SELECT DISTINCT ON (author_name) author_name AS a FROM commits"});
  EXPECT_EQ(authors.out, "a\nZo\xc3\xab \xc3\x9cnicode\nAda Author\n\n");
}

TEST(EverydayQueriesTest, AJoinOnANameBothTablesShareIsRefused) {
  const std::string query = "SELECT title, insertions FROM commits JOIN diffs ON commit_id = commit_id";
  const auto r = run_in_history({"-q", query});
  EXPECT_EQ(r.out, kRed +
                       "[Error]: Column `commit_id` is in both tables, so this condition compares the first table's "
                       "`commit_id` with itself\n"
                       "  --> Location 1:52\n"
                       "   |\n"
                       "-> | " +
                       query +
                       "\n"
                       "   | \n"
                       "   | " +
                       std::string(52, '-') + kYellow + std::string(21, '^') + "\n" + kRed + "   |\n" + kCyan +
                       " = Help: Name each side with its table or alias: `commits.commit_id = diffs.commit_id`" +
                       kReset + "\n");
  EXPECT_EQ(r.exit_code, 1);
}

// Without GROUP BY the answer is one row also when no commit is left; with GROUP BY
// there is no group and so no row.
TEST(EverydayQueriesTest, AnAggregateOverNoRowsAnswersOneRowInEveryFormat) {
  const std::string query =
      "SELECT count() AS n, sum(parents_count) AS s, max(title) AS m, array_agg(title) AS a FROM commits "
      "WHERE author_name = 'nobody'";
  // Grouped, the same rows make no group: the result has no rows, which each format
  // writes as its document of nothing.
  struct Case {
    std::string format, expected, grouped;
  };
  const std::vector<Case> cases = {
      {"render",
       "╭───┬──────┬──────┬────╮\n"
       "│ n ┆ s    ┆ m    ┆ a  │\n"
       "╞═══╪══════╪══════╪════╡\n"
       "│ 0 ┆ Null ┆ Null ┆ [] │\n"
       "╰───┴──────┴──────┴────╯\n",
       ""},
      {"json", "[{\"a\":\"[]\",\"m\":\"Null\",\"n\":\"0\",\"s\":\"Null\"}]\n", "[]\n"},
      {"csv", "n,s,m,a\n0,Null,Null,[]\n\n", "n,s,m,a\n\n"},
      {"yaml", "---\n- n: \"0\"\n  s: \"Null\"\n  m: \"Null\"\n  a: \"[]\"\n", "---\n[]\n"},
  };
  for (const auto& c : cases) {
    const auto r = run_in_history({"-o", c.format, "-q", query});
    EXPECT_EQ(r.out, c.expected) << c.format;
    EXPECT_EQ(r.exit_code, 0) << c.format;
    const auto grouped = run_in_history({"-o", c.format, "-q", query + " GROUP BY author_name"});
    EXPECT_EQ(grouped.out, c.grouped) << c.format;
    EXPECT_EQ(grouped.exit_code, 0) << c.format;
  }

  const std::string file = ::testing::TempDir() + "/no_rows_into.txt";
  std::filesystem::remove(file);
  const auto r = run_in_history({"-q", query + " INTO OUTFILE '" + file + "'"});
  EXPECT_EQ(r.exit_code, 0) << r.out;
  std::ifstream in(file);
  std::stringstream written;
  written << in.rdbuf();
  EXPECT_EQ(written.str(), "n,s,m,a\n0,Null,Null,[]\n");
  std::filesystem::remove(file);
}

// The marker stands under what the user wrote, whatever follows it.
TEST(EverydayQueriesTest, DiagnosticsMarkTheirCause) {
  struct Case {
    std::string query, message, location, marker;
  };
  const std::vector<Case> cases = {
      {"SELECT nope FROM commits LIMIT 1", "Unknown column `nope`", "1:7",
       std::string(7, '-') + kYellow + "^^^^"},
      {"SELECT title, nope FROM commits", "Unknown column `nope`", "1:14",
       std::string(14, '-') + kYellow + "^^^^"},
      {"SELECT @nope AS x", "Global variable `@nope` has no value", "1:7", std::string(7, '-') + kYellow + "^^^^^"},
  };
  for (const auto& c : cases) {
    const auto r = run_in_history({"-q", c.query});
    EXPECT_EQ(r.out.rfind(kRed + "[Error]: " + c.message + "\n  --> Location " + c.location + "\n   |\n-> | " +
                              c.query + "\n   | \n   | " + c.marker + "\n",
                          0),
              0u)
        << r.out;
    EXPECT_EQ(r.exit_code, 1);
  }
}

}  // namespace
}  // namespace lorvo::e2e
