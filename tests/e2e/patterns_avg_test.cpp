// The pattern operators and avg over a small history of eight commits: one root, one
// merge, six with one parent.
//
//   add a - add b - add c - remove c - add d - Merge branch 'side'
//                         \                  /
//                          add f --- edit f        (side)
#include <string>
#include <vector>

#include "e2e_support.h"

namespace lorvo::e2e {
namespace {

// Builds the eight-commit repository once and hands the same instance to every test in the
// process, so no query sees a half-built history.
class EightCommits {
 public:
  // A function-local static, so construction runs on the first call only.
  static EightCommits& get() {
    static EightCommits fixture;
    return fixture;
  }

  GitFixture git;

 private:
  // Commits are dated 100 seconds apart from t, so their order by time is fixed. side branches off
  // after add c, so add f has add c as its parent, while main goes on with remove c and add d.
  EightCommits() {
    constexpr long long t = 1700000000;
    git.init("eight");
    // Turns signing off so that a global git setting asking for signed commits cannot make these
    // commits fail.
    git.git("eight", "config commit.gpgsign false");
    git.write("eight/a", "a\n");
    git.commit("eight", "add a\n", t);
    git.write("eight/b", "b\n");
    git.commit("eight", "add b\n", t + 100);
    git.write("eight/c", "c\n");
    git.commit("eight", "add c\n", t + 200);
    git.git("eight", "checkout -q -b side");
    git.write("eight/f", "f\n");
    git.commit("eight", "add f\n", t + 300);
    git.write("eight/f", "f\nf\n");
    git.commit("eight", "edit f\n", t + 400);
    git.git("eight", "checkout -q main");
    std::filesystem::remove(git.path("eight/c"));
    // The body's last line, needed., is what the message REGEXP and GLOB cases look for at the
    // start of a line.
    git.commit("eight", "remove c\n\nThe file c is no longer\nneeded.\n", t + 500);
    git.write("eight/d", "d\n");
    git.commit("eight", "add d\n", t + 600);
    // The merge is made by a raw git command rather than commit(), so its date is set here; t +
    // 700 makes it the newest commit.
    git.set_date(t + 700);
    git.git("eight", "merge -q --no-ff -m \"Merge branch 'side'\" side");
  }
};

// Runs the binary on the fixture repository with CSV output; each call starts a separate process.
ProcessResult query(const std::string& text) {
  return run_lorvo({"-r", EightCommits::get().git.path("eight"), "-o", "csv", "-q", text});
}

// Guards the counts the other tests rely on: eight commits, six with one parent, one root and one
// merge.
TEST(PatternsAvgTest, TheFixtureHasTheShapeTheQueriesAssume) {
  auto& git = EightCommits::get().git;
  EXPECT_EQ(trim_newline(git.git("eight", "rev-list --count HEAD")), "8");
  EXPECT_EQ(trim_newline(git.git("eight", "rev-list --count --min-parents=1 --max-parents=1 HEAD")), "6");
  EXPECT_EQ(trim_newline(git.git("eight", "rev-list --count --max-parents=0 HEAD")), "1");
  EXPECT_EQ(trim_newline(git.git("eight", "rev-list --count --min-parents=2 HEAD")), "1");
}

// avg is the mean of the values that are not Null, and a Float: divided by a Float, the
// fraction stays.
TEST(PatternsAvgTest, AvgIsTheMeanOfTheValuesThatAreNotNull) {
  struct Case {
    std::string query, expected;
  };
  // In the grouped case, the root add a gives 1. The one-parent group has add b, add c, add d and
  // add f at 1, edit f at 2 and remove c as Null, so the mean is 6 / 5 = 1.2. The merge alone
  // gives Null. In the window case, QUALIFY keeps the two titles ending in f plus the root and the
  // merge.
  const std::vector<Case> cases = {
      {"SELECT avg(CASE WHEN parents_count = 1 THEN 3 ELSE NULL END) AS a FROM commits", "a\n3\n"},
      {"SELECT avg(CASE WHEN parents_count = 1 THEN 3 ELSE NULL END) / 2.0 AS half FROM commits", "half\n1.5\n"},
      {"SELECT avg(CASE WHEN title = 'add f' THEN 1 WHEN title = 'remove c' THEN 2 ELSE NULL END) AS a "
       "FROM commits",
       "a\n1.5\n"},
      // 0 + 2 + 6 parents over 8 commits.
      {"SELECT avg(parents_count) AS a FROM commits", "a\n1\n"},
      {"SELECT avg(CASE WHEN title = 'none' THEN 1 ELSE NULL END) AS a FROM commits", "a\nNull\n"},
      {"SELECT parents_count AS p, avg(CASE WHEN title LIKE 'add%' THEN 1 WHEN title LIKE 'edit%' THEN 2 "
       "ELSE NULL END) AS a FROM commits GROUP BY p ORDER BY p",
       "p,a\n0,1\n1,1.2\n2,Null\n"},
      {"SELECT title, avg(CASE WHEN parents_count = 1 THEN 3 ELSE NULL END) OVER () AS a, "
       "avg(CASE WHEN title LIKE 'add%' THEN 1 WHEN title LIKE 'edit%' THEN 2 ELSE NULL END) "
       "OVER (PARTITION BY parents_count) AS b FROM commits QUALIFY title LIKE '%f' OR parents_count != 1 "
       "ORDER BY title",
       "title,a,b\nMerge branch 'side',3,Null\nadd a,3,1\nadd f,3,1.2\nedit f,3,1.2\n"},
  };
  for (const auto& c : cases) {
    const auto r = query(c.query);
    EXPECT_EQ(r.exit_code, 0) << c.query << "\n" << r.err;
    // CSV output ends with an extra empty line, hence the added newline.
    EXPECT_EQ(r.out, c.expected + "\n") << c.query;
  }
}

TEST(PatternsAvgTest, PatternOperatorsAsSqlUsersKnowThem) {
  // REGEXP ignores letter case and is unanchored, so 'Fix the bug' matches 'fix'. % and + are
  // plain characters to REGEXP and GLOB, so g and h are false and c++ matches itself.
  const auto r = query(
      "SELECT 'Fix the bug' REGEXP 'fix' AS a, 'abc' REGEXP 'b' AS b, 'a.c' REGEXP 'a[.]c' AS c, "
      "'abc' REGEXP 'x|c$' AS d, 'abc' NOT REGEXP 'z' AS e, 'abc' REGEXP '^b' AS f, 'abc' REGEXP '%b%' AS g, "
      "'aa' GLOB 'a+' AS h, 'c++' GLOB 'c++' AS i");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "a,b,c,d,e,f,g,h,i\ntrue,true,true,true,true,false,false,false,true\n\n");

  struct Case {
    std::string where, titles;
  };
  // REGEXP ignores letter case, so '^ADD [A-C]$' finds the lowercase titles, while GLOB honours
  // case and 'ADD*' finds none.
  const std::vector<Case> cases = {
      {"title REGEXP '^ADD [A-C]$'", "add a\nadd b\nadd c\n"},
      {"title NOT REGEXP '^add'", "Merge branch 'side'\nedit f\nremove c\n"},
      {"title REGEXP 'e c|t f'", "edit f\nremove c\n"},
      // "^" is the start of the whole message; "(?m)" makes it the start of each line.
      {"message REGEXP '^needed'", ""},
      {"message REGEXP '(?m)^needed'", "remove c\n"},
      {"title GLOB 'add [a-c]'", "add a\nadd b\nadd c\n"},
      {"title GLOB 'add [^a-c]'", "add d\nadd f\n"},
      {"title GLOB '?dd ?'", "add a\nadd b\nadd c\nadd d\nadd f\n"},
      {"title GLOB 'ADD*'", ""},
      {"title NOT GLOB 'add*'", "Merge branch 'side'\nedit f\nremove c\n"},
      {"message GLOB 'remove c*needed.?'", "remove c\n"},
  };
  for (const auto& c : cases) {
    const auto q = query("SELECT title FROM commits WHERE " + c.where + " ORDER BY title");
    EXPECT_EQ(q.exit_code, 0) << c.where << "\n" << q.err;
    EXPECT_EQ(q.out, "title\n" + c.titles + "\n") << c.where;
  }
}

TEST(PatternsAvgTest, ABadRegularExpressionIsAnError) {
  const auto r = query("SELECT title FROM commits WHERE title REGEXP 'a[b'");
  EXPECT_EQ(r.exit_code, 1);
  // The 32 dashes cover 'SELECT title FROM commits WHERE ', so the 18 carets fall under the 18
  // characters of title REGEXP 'a[b'.
  EXPECT_EQ(r.out, kRed + "[Exception]: missing ]: [b\n" +  //
                       "  --> Location 1:32\n"
                       "   |\n"
                       "-> | SELECT title FROM commits WHERE title REGEXP 'a[b'\n"
                       "   | \n"
                       "   | " + std::string(32, '-') +
                       kYellow + "^^^^^^^^^^^^^^^^^^\n" + kRed + "   |" + kReset + "\n");
}

}  // namespace
}  // namespace lorvo::e2e
