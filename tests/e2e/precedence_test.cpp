// Conditions written without parentheses, as SQL users write them, answer what git
// says about the same commits; and the forms the language refuses say why.
#include <algorithm>
#include <cctype>
#include <functional>

#include "e2e_support.h"

namespace lorvo::e2e {
namespace {

// Author of four commits; it is quoted into SQL conditions and compared against git's author names
// in the expected predicates.
constexpr const char* kPat = "Pat Prime";

// Eight commits on main: a root and three more by Pat Prime, four by Ada Author, one
// of them the merge of a two-commit branch.
//
//   R - c2 - c3 - c4 - M - c5     (main)
//              \      /
//               f1 - f2           (feature)
class PrecedenceRepo {
 public:
  // Built once on first use and shared by every test in this file.
  static PrecedenceRepo& get() {
    static PrecedenceRepo repo;
    return repo;
  }

  std::string path() const { return git.path("repo"); }

  GitFixture git;

 private:
  // Pat Prime authors Start the project, Add a parser, Fix feature one and Tidy up. The other
  // commits, the merge included, keep the repository's default author. The merge takes its date
  // from set_date, between Write docs and Tidy up.
  PrecedenceRepo() {
    constexpr long long t = 1700000000;
    git.init("repo");
    git.git("repo", "config commit.gpgsign false");
    commit("a.txt", "1\n", "Start the project", t, kPat);
    commit("a.txt", "2\n", "Fix the tokenizer", t + 100, "");
    commit("b.txt", "b\n", "Add a parser", t + 200, kPat);
    git.git("repo", "checkout -q -b feature");
    commit("f.txt", "f\n", "Feature one", t + 300, "");
    commit("f.txt", "g\n", "Fix feature one", t + 400, kPat);
    git.git("repo", "checkout -q main");
    commit("docs.txt", "d\n", "Write docs", t + 500, "");
    git.set_date(t + 600);
    git.git("repo", "merge -q --no-ff -m \"Merge branch 'feature'\" feature");
    commit("a.txt", "3\n", "Tidy up", t + 700, kPat);
  }

  // Writes the file, sets the date, stages everything with add -A and commits. The title is
  // shell-quoted because it holds spaces, and --author is passed only for a non-empty author, with
  // a fixed email.
  void commit(const std::string& file, const std::string& content, const std::string& title, long long seconds,
              const std::string& author) {
    git.write("repo/" + file, content);
    git.set_date(seconds);
    git.git("repo", "add -A");
    std::string args = "commit -q -m " + testing::shell_quote(title);
    if (!author.empty()) args += " --author=" + testing::shell_quote(author + " <pat@example.com>");
    git.git("repo", args);
  }
};

// One commit as git reports it.
struct GitCommit {
  std::string author;
  int parents = 0;
  std::string title;
};

// Reads the author name, parent hashes and subject of each commit, tab-separated; a line that does
// not split into exactly three fields is skipped.
std::vector<GitCommit> git_commits() {
  std::vector<GitCommit> commits;
  const std::string log = PrecedenceRepo::get().git.git("repo", "log --format='%an%x09%P%x09%s' HEAD");
  for (const auto& line : GitFixture::lines(log)) {
    const auto fields = split(line, '\t');
    if (fields.size() != 3) continue;
    // %P separates parent hashes by single spaces, so a merge's two hashes hold one space and
    // count 2; the root's empty field counts 0.
    const int parents = fields[1].empty() ? 0 : static_cast<int>(std::count(fields[1].begin(), fields[1].end(), ' ')) + 1;
    commits.push_back({fields[0], parents, fields[2]});
  }
  return commits;
}

// Both strings are copies, lowered in place; the cast to unsigned char keeps bytes above 127 from
// reaching tolower as negative values.
bool contains_ignoring_case(std::string text, std::string part) {
  auto lower = [](std::string& s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  };
  lower(text);
  lower(part);
  return text.find(part) != std::string::npos;
}

ProcessResult run_query(const std::string& query) {
  return run_lorvo({"-r", PrecedenceRepo::get().path(), "-o", "csv", "-q", query});
}

// The CSV answer is the header n, the count, then an empty line, so lines[1] is the count. With
// fewer lines the whole output is returned, so a failed query shows up in the mismatch.
std::string count_where(const std::string& condition) {
  const auto r = run_query("SELECT count() AS n FROM commits WHERE " + condition);
  EXPECT_EQ(r.exit_code, 0) << condition << "\n" << r.out << r.err;
  const auto lines = split(r.out, '\n');
  return lines.size() > 1 ? lines[1] : r.out;
}

// Each condition's count must equal what its predicate finds in git's own log; count, where set,
// also pins that figure to the fixture.
TEST(PrecedenceTest, ConditionsWithoutParenthesesCountWhatGitCounts) {
  const auto commits = git_commits();
  ASSERT_EQ(commits.size(), 8u);
  struct Case {
    std::string condition;
    std::function<bool(const GitCommit&)> expected;
    int count = -1;  // the figure the fixture is built for, where it matters
  };
  const std::string pat = std::string("'") + kPat + "'";
  // In the last case AND binds tighter than OR, and the root is Start the project, so the right
  // side is false and Pat's four commits remain. NOT title LIKE 'fix%' negates only the LIKE,
  // leaving Pat's four less Fix feature one, which is 3.
  const std::vector<Case> cases = {
      {"parents_count IN (1, 2) AND author_name = " + pat,
       [](const GitCommit& c) { return c.parents >= 1 && c.author == kPat; }, 3},
      {"author_name = " + pat + " AND parents_count IN (1, 2)",
       [](const GitCommit& c) { return c.parents >= 1 && c.author == kPat; }, 3},
      {"NOT parents_count = 2", [](const GitCommit& c) { return c.parents != 2; }, 7},
      {"title IS NOT NULL AND parents_count = 2", [](const GitCommit& c) { return c.parents == 2; }, 1},
      {"parents_count = 2 OR title IS NULL", [](const GitCommit& c) { return c.parents == 2; }, 1},
      // REGEXP searches anywhere, ignoring letter case; `%` is itself
      {"parents_count = 2 OR title REGEXP 'fix'",
       [](const GitCommit& c) { return c.parents == 2 || contains_ignoring_case(c.title, "fix"); }, 3},
      {"parents_count = 2 OR title REGEXP '%fix%'", [](const GitCommit& c) { return c.parents == 2; }, 1},
      {"parents_count BETWEEN -1 AND 1", [](const GitCommit& c) { return c.parents <= 1; }, 7},
      {"parents_count + 1 BETWEEN 2 AND 2 AND author_name = " + pat,
       [](const GitCommit& c) { return c.parents == 1 && c.author == kPat; }, 3},
      {"NOT title LIKE 'fix%' AND author_name = " + pat,
       [](const GitCommit& c) { return c.author == kPat && !contains_ignoring_case(c.title.substr(0, 3), "fix"); },
       3},
      {"author_name = " + pat + " OR parents_count = 0 AND title LIKE '%docs%'",
       [](const GitCommit& c) { return c.author == kPat; }, 4},
  };
  for (const auto& c : cases) {
    // count_if gives a signed count, printed with to_string to match the text the query returns.
    const auto expected = std::count_if(commits.begin(), commits.end(), c.expected);
    EXPECT_EQ(count_where(c.condition), std::to_string(expected)) << c.condition;
    if (c.count >= 0) {
      EXPECT_EQ(expected, c.count) << c.condition;
    }
  }
}

TEST(PrecedenceTest, OperatorsTakeTheOperandsSqlUsersExpect) {
  // 1 + 2 BETWEEN 2 AND 4 groups as (1 + 2) BETWEEN 2 AND 4, and NOT 1 = 2 as NOT (1 = 2); every
  // column being true shows that grouping.
  const auto r = run_query(
      "SELECT 1 + 2 BETWEEN 2 AND 4 AS a, 2 * 3 IN (6) AS b, 'ab' LIKE 'a%' AND 'b' LIKE 'b' AS c, "
      "NOT 1 = 2 AS d, 1 > 2 OR 'x' IS NOT NULL AS e, NOT 1 IN (2) AS f");
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(r.out, "a,b,c,d,e,f\ntrue,true,true,true,true,true\n\n");

  // IS NULL tests the comparison before it; BETWEEN ends its range at the first AND.
  const auto more = run_query(
      "SELECT 1 = 2 IS NOT NULL AS a, 3 BETWEEN 1 AND 2 AND true AS b, -[1, 2][2] AS c, "
      "true = NOT false AS d");
  EXPECT_EQ(more.exit_code, 0) << more.out << more.err;
  // 1 = 2 IS NOT NULL tests false, so it is true. 3 BETWEEN 1 AND 2 is false, so the AND is false.
  // -[1, 2][2] negates the second element, 2, since indexing binds tighter than minus.
  EXPECT_EQ(more.out, "a,b,c,d\ntrue,false,-2,true\n\n");
}

TEST(PrecedenceTest, RefusedFormsSayWhy) {
  struct Case {
    std::string query;
    std::string message;
    std::string help;
  };
  const std::vector<Case> cases = {
      {"SELECT title FROM commits WHERE title ILIKE '%fix%'",
       "[Error]: There is no `ILIKE` operator: `LIKE` already ignores letter case", "Use `LIKE`"},
      {"SELECT title FROM commits WHERE title NOT ILIKE '%fix%'",
       "[Error]: There is no `ILIKE` operator: `LIKE` already ignores letter case", "Use `NOT LIKE`"},
      {"SELECT title FROM commits WHERE parents_count < 2 = true",
       "[Error]: Operator `=` can't take the result of `<` without parentheses",
       "Put the part before `=` in parentheses"},
  };
  // Each refused query exits with 1. The message may sit anywhere in the output, but the help text
  // must end its line right before kReset.
  for (const auto& c : cases) {
    const auto r = run_query(c.query);
    EXPECT_EQ(r.exit_code, 1) << c.query;
    EXPECT_NE(r.out.find(c.message), std::string::npos) << c.query << "\n" << r.out;
    EXPECT_NE(r.out.find(" = Help: " + c.help + kReset + "\n"), std::string::npos) << c.query << "\n" << r.out;
  }
}

}  // namespace
}  // namespace lorvo::e2e
