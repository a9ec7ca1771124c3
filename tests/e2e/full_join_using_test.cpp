// FULL JOIN and JOIN ... USING over a repository's tables: each answers what its
// longer spelling answers, EXPLAIN shows the join's kind and how it finds its pairs,
// and a USING column one side lacks is refused with its name.
#include <algorithm>
#include <string>
#include <vector>

#include "e2e_support.h"

namespace lorvo::e2e {
namespace {

std::string answer(const std::string& text) {
  const ProcessResult r = run_in_history({"-o", "csv", "-q", text});
  EXPECT_EQ(r.exit_code, 0) << text << "\n" << r.out << r.err;
  return r.out;
}

// The rows of a CSV answer, title first, the others sorted: for answers whose order no
// ORDER BY fixes.
std::vector<std::string> rows_in_any_order(const std::string& csv) {
  std::vector<std::string> lines = split(trim_newline(csv), '\n');
  lines.erase(std::remove(lines.begin(), lines.end(), std::string()), lines.end());
  if (!lines.empty()) std::sort(lines.begin() + 1, lines.end());
  return lines;
}

TEST(FullJoinUsingTest, AnswersAsTheLongerSpelling) {
  const std::vector<std::pair<std::string, std::string>> pairs = {
      // FULL: the LEFT join's rows and the right rows the LEFT join left out.
      {"SELECT t.name, r.full_name FROM tags t FULL JOIN refs r ON t.commit_id = r.commit_id",
       "SELECT t.name, r.full_name FROM tags t LEFT JOIN refs r ON t.commit_id = r.commit_id UNION ALL "
       "SELECT t.name, r.full_name FROM tags t RIGHT JOIN refs r ON t.commit_id = r.commit_id WHERE t.name IS NULL"},
      {"SELECT c.title, t.name FROM commits c FULL OUTER JOIN tags t ON c.commit_id = t.commit_id AND c.title = 'nope'",
       "SELECT c.title, t.name FROM commits c LEFT JOIN tags t ON c.commit_id = t.commit_id AND c.title = 'nope' "
       "UNION ALL SELECT c.title, t.name FROM commits c RIGHT JOIN tags t ON c.commit_id = t.commit_id "
       "AND c.title = 'nope' WHERE c.title IS NULL"},
      // USING: the equality of the columns, `*` showing them once, first.
      {"SELECT * FROM tags JOIN refs USING (name)",
       "SELECT tags.name, tags.repo, tags.commit_id, tagger_name, tagger_email, tagger_date, tags.message, full_name, "
       "type, refs.repo, refs.commit_id FROM tags JOIN refs ON tags.name = refs.name"},
      {"SELECT name, commit_id, type FROM tags t RIGHT JOIN refs r USING (name, commit_id)",
       "SELECT r.name, r.commit_id, r.type FROM tags t RIGHT JOIN refs r ON t.name = r.name AND "
       "t.commit_id = r.commit_id"},
      {"SELECT name, t.name AS tag, r.name AS ref FROM tags t FULL JOIN refs r USING (name) WHERE name LIKE 'v%'",
       "SELECT coalesce(t.name, r.name) AS name, t.name AS tag, r.name AS ref FROM tags t FULL JOIN refs r "
       "ON t.name = r.name WHERE coalesce(t.name, r.name) LIKE 'v%'"},
      {"SELECT commit_id, count() AS n FROM branches FULL JOIN tags USING (commit_id) GROUP BY commit_id",
       "SELECT coalesce(b.commit_id, t.commit_id) AS commit_id, count() AS n FROM branches b FULL JOIN tags t "
       "ON b.commit_id = t.commit_id GROUP BY coalesce(b.commit_id, t.commit_id)"},
  };
  for (const auto& [short_form, long_form] : pairs) {
    const auto expected = rows_in_any_order(answer(long_form));
    EXPECT_GT(expected.size(), 1u) << long_form;
    EXPECT_EQ(rows_in_any_order(answer(short_form)), expected) << short_form;
  }
}

// A WHERE on either side of a FULL join stays above the join, and the join hashes.
TEST(FullJoinUsingTest, ExplainShowsTheKindAndTheHash) {
  EXPECT_EQ(answer("EXPLAIN SELECT t.name, r.type FROM tags t FULL JOIN refs r ON t.name = r.name "
                   "WHERE r.type = 'Tag' AND t.name != 'v1'"),
            "plan\n"
            "\"Select t.name, r.type\"\n"
            "  Filter (WHERE): r.type = 'Tag' AND t.name != 'v1'\n"
            "\"    Full join, pairs by a hash of t.name = r.name\"\n"
            "      Scan tags AS t\n"
            "      Scan refs AS r\n\n");
  EXPECT_EQ(answer("EXPLAIN SELECT name, type FROM tags FULL JOIN refs USING (name, commit_id)"),
            "plan\n"
            "\"Select name, type\"\n"
            "\"  Full join, pairs by a hash of tags.name = refs.name AND tags.commit_id = refs.commit_id\"\n"
            "    Scan tags\n"
            "    Scan refs\n\n");
  // Grouped, a FULL join hands its pairs on as it finds them; one whose USING value is
  // merged from the right side is joined whole first.
  expect_in_order(answer("EXPLAIN SELECT r.type, count() AS n FROM tags t FULL JOIN refs r ON t.name = r.name "
                         "GROUP BY r.type"),
                  {"Aggregate count() by r.type, as the rows come", "Full join, pairs by a hash of t.name = r.name"});
  const std::string merged =
      answer("EXPLAIN SELECT name, count() AS n FROM tags FULL JOIN refs USING (name) GROUP BY name");
  EXPECT_EQ(merged.find("as the rows come"), std::string::npos) << merged;
}

TEST(FullJoinUsingTest, AUsingColumnOneSideLacksIsRefused) {
  const ProcessResult r = run_in_history({"-q", "SELECT * FROM tags FULL JOIN branches USING (tagger_name)"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.out.find("Column `tagger_name` of `USING` is not a column of the joined table `branches`"),
            std::string::npos)
      << r.out << r.err;
}

}  // namespace
}  // namespace lorvo::e2e
