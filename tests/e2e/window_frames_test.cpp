// Running totals, sliding sums and shares of a total over a small history of eight
// commits by three authors (Ada 4, Bob 3, Cy 1), one root, one merge and six commits with
// one parent. Two commits share a time, so they are peers under ORDER BY datetime.
//
//   a1 - b1 - a2 - b2 - a3 - b3 - Merge branch 'side'     (main)
//               \                /
//                c1 -------------                         (side)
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
  ThreeAuthors() {
    constexpr long long t = 1700000000;
    git.init("three");
    git.git("three", "config commit.gpgsign false");
    add("a.txt", "1\n2\n3\n", "", "a1", t);                                  // 3 lines
    add("b.txt", "1\n2\n", "Bob Builder <bob@example.com>", "b1", t + 100);  // 2
    add("a.txt", "1\n2\n3\n4\n", "", "a2", t + 200);                         // 1
    git.git("three", "checkout -q -b side");
    add("c.txt", "1\n2\n3\n4\n5\n", "Cy Coder <cy@example.com>", "c1", t + 300);  // 5
    git.git("three", "checkout -q main");
    add("b.txt", "1\n2\n3\n4\n5\n6\n", "Bob Builder <bob@example.com>", "b2", t + 400);  // 4
    add("d.txt", "1\n", "", "a3", t + 400);                                              // 1, same time
    add("e.txt", "1\n2\n", "Bob Builder <bob@example.com>", "b3", t + 600);              // 2
    git.set_date(t + 700);
    git.git("three", "merge -q --no-ff -m \"Merge branch 'side'\" side");  // brings c.txt: 5
  }

  // Writes the file and commits it as `author` (empty: the fixture's Ada Author).
  void add(const std::string& file, const std::string& text, const std::string& author, const std::string& title,
           long long seconds) {
    git.write("three/" + file, text);
    git.set_date(seconds);
    git.git("three", "add -A");
    git.git("three", "commit -q -m " + title + (author.empty() ? "" : " --author='" + author + "'"));
  }
};

ProcessResult query(const std::string& text) {
  return run_lorvo({"-r", ThreeAuthors::get().git.path("three"), "-o", "csv", "-q", text});
}

TEST(WindowFramesTest, TheFixtureHasTheShapeTheQueriesAssume) {
  auto& git = ThreeAuthors::get().git;
  EXPECT_EQ(trim_newline(git.git("three", "rev-list --count HEAD")), "8");
  EXPECT_EQ(trim_newline(git.git("three", "rev-list --count --min-parents=1 --max-parents=1 HEAD")), "6");
  EXPECT_EQ(query("SELECT author_name, count() AS n FROM commits GROUP BY author_name ORDER BY n DESC").out,
            "author_name,n\nAda Author,4\nBob Builder,3\nCy Coder,1\n\n");
  // a1 b1 a2 c1 a3 b2 b3 merge: a root commit counts no lines, and the merge brings c.txt
  // against its first parent.
  EXPECT_EQ(query("SELECT author_name, insertions FROM diffs ORDER BY datetime, insertions").out,
            "author_name,insertions\nAda Author,0\nBob Builder,2\nAda Author,1\nCy Coder,5\nAda Author,1\n"
            "Bob Builder,4\nBob Builder,2\nAda Author,5\n\n");
}

// The share of a total: each group's count against the sum of all groups' counts.
TEST(WindowFramesTest, ShareOfATotal) {
  const std::vector<std::string> queries = {
      "SELECT author_name, count() * 100 / sum(count()) OVER () AS share FROM commits GROUP BY author_name "
      "ORDER BY share DESC",
      "SELECT author_name, count()::Float * 100.0 / (sum(count()) OVER ())::Float AS share FROM commits "
      "GROUP BY author_name ORDER BY share DESC",
      "SELECT author_name, CAST(count() AS Real) * 100.0 / CAST(sum(count()) OVER () AS Real) AS share "
      "FROM commits GROUP BY author_name ORDER BY share DESC",
  };
  const std::vector<std::string> expected = {
      "author_name,share\nAda Author,50\nBob Builder,37\nCy Coder,12\n\n",
      "author_name,share\nAda Author,50\nBob Builder,37.5\nCy Coder,12.5\n\n",
      "author_name,share\nAda Author,50\nBob Builder,37.5\nCy Coder,12.5\n\n",
  };
  for (std::size_t i = 0; i < queries.size(); ++i) {
    const auto r = query(queries[i]);
    EXPECT_EQ(r.exit_code, 0) << queries[i] << "\n" << r.err;
    EXPECT_EQ(r.out, expected[i]) << queries[i];
  }
}

// Per-commit insertions in time order (insertions break the tie of a3 and b2):
// a1 0, b1 2, a2 1, c1 5, a3 1, b2 4, b3 2, merge 5.
TEST(WindowFramesTest, RunningAndSlidingTotals) {
  struct Case {
    std::string window;
    std::string values;  // one per commit, in the order above
  };
  const std::vector<Case> cases = {
      // The default frame under ORDER BY: a3 and b2 share a time, so they are peers.
      {"sum(insertions) OVER (ORDER BY datetime)", "0,2,3,8,13,13,15,20"},
      {"sum(insertions) OVER (ORDER BY datetime, insertions ROWS UNBOUNDED PRECEDING)", "0,2,3,8,9,13,15,20"},
      {"sum(insertions) OVER (ORDER BY datetime, insertions ROWS 2 PRECEDING)", "0,2,3,8,7,10,7,11"},
      {"sum(insertions) OVER (ORDER BY datetime, insertions ROWS BETWEEN 6 PRECEDING AND CURRENT ROW)",
       "0,2,3,8,9,13,15,20"},
      {"count() OVER (ORDER BY datetime, insertions ROWS UNBOUNDED PRECEDING)", "1,2,3,4,5,6,7,8"},
      {"count() OVER (ORDER BY datetime)", "1,2,3,4,6,6,7,8"},
      // Per author: Ada a1 a2 a3 merge, Bob b1 b2 b3, Cy c1.
      {"sum(insertions) OVER (PARTITION BY author_name ORDER BY datetime)", "0,2,1,5,2,6,8,7"},
      {"sum(insertions) OVER w", "0,2,1,5,2,6,8,7"},
  };
  const std::string authors = "Ada,Bob,Ada,Cy,Ada,Bob,Bob,Ada";
  for (const auto& c : cases) {
    const std::string text = "SELECT author_name, " + c.window + " AS total FROM diffs " +
                             "WINDOW w AS (PARTITION BY author_name ORDER BY datetime) ORDER BY datetime, insertions";
    const auto r = query(text);
    ASSERT_EQ(r.exit_code, 0) << text << "\n" << r.err;
    const auto lines = GitFixture::lines(r.out);
    ASSERT_GE(lines.size(), 9U) << r.out;
    std::string got_authors;
    std::string got_values;
    for (std::size_t i = 1; i < 9; ++i) {
      if (i > 1) {
        got_authors += ',';
        got_values += ',';
      }
      got_authors += lines[i].substr(0, lines[i].find(' '));
      got_values += lines[i].substr(lines[i].rfind(',') + 1);
    }
    EXPECT_EQ(got_authors, authors) << text;
    EXPECT_EQ(got_values, c.values) << text;
  }
}

// A window key over aggregations, and an aggregation with OVER in ORDER BY.
TEST(WindowFramesTest, AggregationsInWindowsAndOrderBy) {
  auto r = query("SELECT author_name, count() AS n, count() OVER (PARTITION BY year(date(min(datetime)))) AS authors "
                 "FROM commits GROUP BY author_name ORDER BY n DESC");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "author_name,n,authors\nAda Author,4,3\nBob Builder,3,3\nCy Coder,1,3\n\n");

  r = query("SELECT title FROM commits ORDER BY count() OVER (PARTITION BY author_name) DESC, datetime, title");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "title\na1\na2\na3\nMerge branch 'side'\nb1\nb2\nb3\nc1\n\n");
}

}  // namespace
}  // namespace lorvo::e2e
