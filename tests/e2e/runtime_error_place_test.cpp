// An error met while a query runs is shown at the part of the query that raised it, as
// the errors found before anything runs are; one that belongs to no part of it keeps its
// message line alone.
#include <algorithm>
#include <string>
#include <vector>

#include "e2e_support.h"

namespace lorvo::e2e {
namespace {

// The report of `message` with the marker under `marked`, which stands once, on one
// line, in `query`.
std::string located(const std::string& message, const std::string& query, const std::string& marked) {
  const std::size_t at = query.find(marked);
  EXPECT_NE(at, std::string::npos) << marked;
  EXPECT_EQ(query.rfind(marked), at) << marked << " stands more than once";
  if (at == std::string::npos) return "";
  const std::size_t line_start = query.rfind('\n', at) == std::string::npos ? 0 : query.rfind('\n', at) + 1;
  const std::size_t line_end = std::min(query.find('\n', at), query.size());
  const std::size_t line_number = 1 + static_cast<std::size_t>(std::count(query.begin(), query.begin() + at, '\n'));
  const std::size_t column = at - line_start;
  return kRed + "[Exception]: " + message + "\n" +  //
         "  --> Location " + std::to_string(line_number) + ":" + std::to_string(column) + "\n" +
         "   |\n" +  //
         "-> | " + query.substr(line_start, line_end - line_start) + "\n" +
         "   | \n" +  //
         "   | " + std::string(column, '-') + kYellow + std::string(marked.size(), '^') + "\n" + kRed + "   |" +
         kReset + "\n";
}

const std::string kDivision = "Can't perform `/` operator with 0 value";

struct Case {
  std::string where;
  std::string query;
  std::string message;
  std::string marked;
};

TEST(RuntimeErrorPlaceTest, TheMarkerStandsUnderThePartThatFailed) {
  const std::vector<Case> cases = {
      {"selection", "SELECT title, 10 / (parents_count - 1) AS x FROM commits", kDivision, "10 / (parents_count - 1)"},
      {"WHERE", "SELECT title FROM commits WHERE title = 'x' OR 1 / (parents_count - 1) > 0", kDivision,
       "1 / (parents_count - 1)"},
      {"ORDER BY", "SELECT title FROM commits ORDER BY 10 / (parents_count - 1)", kDivision,
       "10 / (parents_count - 1)"},
      {"HAVING", "SELECT author_name, count() AS n FROM commits GROUP BY author_name HAVING count() / 0 > 1",
       kDivision, "count() / 0"},
      // The innermost part that failed, not the operator around it.
      {"CAST", "SELECT title, CAST('12a' AS Int) + parents_count AS n FROM commits", "'12a' is not an Int",
       "CAST('12a' AS Int)"},
      {"::", "SELECT title FROM commits WHERE '1x'::Int > parents_count", "'1x' is not an Int", "'1x'::Int"},
      {"REGEXP", "SELECT title FROM commits WHERE title REGEXP 'a[b'", "missing ]: [b", "title REGEXP 'a[b'"},
      {"a variable never set", "DO @nope", "The value of `@nope` may be not exists or calculated yet", "@nope"},
      {"a scalar subquery of several rows",
       "SELECT title, (SELECT name FROM branches WHERE name <> c.title) AS b FROM commits c",
       "A subquery used as a value gave more than one row (3 rows)",
       "(SELECT name FROM branches WHERE name <> c.title)"},
      {"a scalar subquery of several rows read once", "SELECT title, (SELECT name FROM branches) AS b FROM commits",
       "A subquery used as a value gave more than one row (3 rows)", "(SELECT name FROM branches)"},
      // Inside a nested query the place is in that query's text.
      {"IN subquery", "SELECT title FROM commits WHERE title IN (SELECT title FROM commits WHERE 10 / (parents_count - 1) > 0)",
       kDivision, "10 / (parents_count - 1)"},
      {"WITH entry", "WITH t AS (SELECT 10 / (parents_count - 1) AS v FROM commits) SELECT v FROM t", kDivision,
       "10 / (parents_count - 1)"},
      {"FROM subquery", "SELECT v FROM (SELECT 10 / (parents_count - 1) AS v FROM commits) AS s", kDivision,
       "10 / (parents_count - 1)"},
  };
  for (const auto& c : cases) {
    const auto r = run_in_history({"-q", c.query});
    EXPECT_EQ(r.out, located(c.message, c.query, c.marked)) << c.where;
    EXPECT_EQ(r.exit_code, 1) << c.where;
  }
}

// The place counts lines and columns in the whole text, whichever statement of it failed.
TEST(RuntimeErrorPlaceTest, AFailureInALaterStatementAndLineIsPlacedInTheWholeText) {
  const std::string text = "SELECT name FROM tags;\nSELECT title,\n  10 / (parents_count - 1) AS x FROM commits";
  const auto r = run_in_history({"-o", "csv", "-q", text});
  EXPECT_EQ(r.out, located(kDivision, text, "10 / (parents_count - 1)"));
  EXPECT_EQ(r.exit_code, 1);
}

// Rows written before the error keep their document whole, and the report after them is
// the same in every format.
TEST(RuntimeErrorPlaceTest, RowsBeforeTheErrorAreFollowedByThePlacedReport) {
  const std::string query = "SELECT title, 10 / parents_count AS x FROM commits";
  const std::string report = located(kDivision, query, "10 / parents_count");
  for (const std::string format : {"json", "csv", "yaml", "render"}) {
    const auto r = run_in_history({"-o", format, "-q", query});
    ASSERT_TRUE(r.out.ends_with(report)) << format << "\n" << r.out;
    const std::string rows = r.out.substr(0, r.out.size() - report.size());
    EXPECT_EQ(rows.empty(), format == "render") << format << "\n" << rows;
    EXPECT_EQ(r.exit_code, 1) << format;
  }
}

// Each row of the first repository looks 'a' up in a list whose last member fails; the
// first member answers first, so that failure changes no answer. The second repository
// then fails to be read: that error belongs to no part of the query, and the list's
// member must not lend it its place.
TEST(RuntimeErrorPlaceTest, AFailureThatWasGotOverLendsNoPlaceToALaterError) {
  auto& f = Fixtures::get();
  const std::string query = "SELECT title FROM commits WHERE 'a' IN ('a', CAST(CAST('x' AS INT) AS TEXT))";
  auto r = run_lorvo({"-r", f.path("history"), "-q", query});
  EXPECT_EQ(r.exit_code, 0) << r.out;
  r = run_lorvo({"-r", f.path("history"), "-r", f.path("empty"), "-q", query});
  EXPECT_EQ(r.out, kRed + "[Exception]: Branch 'refs/heads/main' does not have any commits" + kReset + "\n");
  EXPECT_EQ(r.exit_code, 1);
}

}  // namespace
}  // namespace lorvo::e2e
