// Counting values, characters and mixed numbers through the whole program, over a
// history of eight commits: one root, six with one parent, one merge; Ada wrote four,
// Bob three and Cy one. Three commits are titled after releases that have tags.
//
//   Git 2.41 - Git 2.42 - b1 - b2 - Git 2.43 - Merge
//                       \                      /
//                        c1 ----------------- b3       (side)
#include <string>
#include <vector>

#include "e2e_support.h"

namespace lorvo::e2e {
namespace {

class Releases {
 public:
  static Releases& get() {
    static Releases fixture;
    return fixture;
  }

  GitFixture git;
  std::string path;

 private:
  Releases() {
    git.init("releases");
    struct Commit {
      const char* author;
      const char* title;
      const char* from;   // mark of the first parent, or none
      const char* merge;  // mark of the second parent, or none
    };
    const Commit commits[] = {
        {"Ada", "Git 2.41", nullptr, nullptr}, {"Ada", "Git 2.42", "1", nullptr}, {"Bob", "b1", "2", nullptr},
        {"Cy", "c1", "2", nullptr},            {"Bob", "b2", "3", nullptr},       {"Ada", "Git 2.43", "5", nullptr},
        {"Bob", "b3", "4", nullptr},           {"Ada", "Merge", "6", "7"},
    };
    std::string stream;
    int mark = 0;
    for (const Commit& c : commits) {
      ++mark;
      const std::string when = std::to_string(1700000000 + mark * 100) + " +0000\n";
      const std::string who = std::string(c.author) + " <" + c.author + "@example.com> ";
      const std::string message = std::string(c.title) + "\n";
      stream += "commit refs/heads/" + std::string(mark == 4 || mark == 7 ? "side" : "main") + "\n";
      stream += "mark :" + std::to_string(mark) + "\n";
      stream += "author " + who + when + "committer " + who + when;
      stream += "data " + std::to_string(message.size()) + "\n" + message;
      if (c.from) stream += "from :" + std::string(c.from) + "\n";
      if (c.merge) stream += "merge :" + std::string(c.merge) + "\n";
      stream += "M 100644 inline file\ndata 2\n" + std::to_string(mark) + "\n\n";
    }
    for (const char* tag : {"v2.41.0", "v2.42.0", "v2.43.0", "v2.44.0"}) {
      stream += "reset refs/tags/" + std::string(tag) + "\nfrom :1\n\n";
    }
    git.write("stream", stream);
    git.git("releases", "fast-import --quiet < " + git.path("stream"));
    git.git("releases", "checkout -q main");
    path = git.path("releases");
  }
};

ProcessResult query(const std::string& text) { return run_lorvo({"-r", Releases::get().path, "-o", "csv", "-q", text}); }

struct Case {
  std::string query, expected;
};

void expect_answers(const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    const auto r = query(c.query);
    EXPECT_EQ(r.exit_code, 0) << c.query << "\n" << r.out << r.err;
    EXPECT_EQ(r.out, c.expected + "\n") << c.query;
  }
}

TEST(ScalarRulesTest, TheFixtureHasTheShapeTheQueriesAssume) {
  auto& git = Releases::get().git;
  EXPECT_EQ(trim_newline(git.git("releases", "rev-list --count HEAD")), "8");
  EXPECT_EQ(trim_newline(git.git("releases", "rev-list --count --min-parents=1 --max-parents=1 HEAD")), "6");
  EXPECT_EQ(trim_newline(git.git("releases", "shortlog -sn HEAD")), "     4\tAda\n     3\tBob\n     1\tCy");
}

// count(x) counts the rows where x is not Null, in groups and windows alike.
TEST(ScalarRulesTest, CountCountsValues) {
  expect_answers({
      {"SELECT count(CASE WHEN parents_count = 1 THEN 1 ELSE NULL END) AS single, count() AS all_rows, "
       "count(*) AS star FROM commits",
       "single,all_rows,star\n6,8,8\n"},
      {"SELECT author_name, count(CASE WHEN parents_count = 1 THEN 1 ELSE NULL END) AS single, count() AS n "
       "FROM commits GROUP BY author_name ORDER BY n DESC",
       "author_name,single,n\nAda,2,4\nBob,3,3\nCy,1,1\n"},
      {"SELECT DISTINCT author_name, count(CASE WHEN title LIKE 'Git%' THEN title ELSE NULL END) "
       "OVER (PARTITION BY author_name) AS releases FROM commits ORDER BY author_name",
       "author_name,releases\nAda,3\nBob,0\nCy,0\n"},
  });
}

// Text functions count characters; the release titles meet their tags.
TEST(ScalarRulesTest, TextFunctionsCountCharacters) {
  expect_answers({
      {"SELECT substring('Git 2.43', 5, 10) AS s, right('aé', 1) AS r, len('é') AS l, datalength('é') AS d, "
       "substring('abc', 0, 2) AS z, concat('a', NULL, 'b') AS c, concat_ws('-', 'a', NULL, 'b') AS w",
       "s,r,l,d,z,c,w\n2.43,é,1,2,a,ab,a-b\n"},
      {"SELECT title, name FROM commits JOIN tags ON concat('v', substring(title, 5, 10), '.0') = name "
       "ORDER BY title",
       "title,name\nGit 2.41,v2.41.0\nGit 2.42,v2.42.0\nGit 2.43,v2.43.0\n"},
  });
}

TEST(ScalarRulesTest, NumbersMixAndTextsCastToNumbers) {
  expect_answers({
      {"SELECT 1 + 1.5 AS a, 7 / 2 AS b, 7 / 2.0 AS c, CAST('12' AS Int) AS d, ' -3 '::Int * 2 AS e, "
       "'2.5e1'::Float AS f, CAST(42 AS Text) AS g",
       "a,b,c,d,e,f,g\n2.5,3,3.5,12,-6,25,42\n"},
      // 0 + 6 + 2 parents over 8 commits.
      {"SELECT avg(parents_count) * 100 AS pct, sum(parents_count) / 8.0 AS mean FROM commits", "pct,mean\n100,1\n"},
      {"SELECT title FROM commits WHERE parents_count < 1.5 AND parents_count > 0.5 AND title LIKE 'Git%' "
       "ORDER BY title",
       "title\nGit 2.42\nGit 2.43\n"},
      {"SELECT coalesce(NULL, title) AS t, nullif(parents_count, 1) AS p FROM commits WHERE title = 'Merge'",
       "t,p\nMerge,2\n"},
  });
  // A text that spells no number stops the query with an error that names it: the
  // title of the first commit read, HEAD.
  const auto r = query("SELECT CAST(title AS Int) AS n FROM commits");
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, kRed + "[Exception]: 'Merge' is not an Int\n" +  //
                       "  --> Location 1:7\n"
                       "   |\n"
                       "-> | SELECT CAST(title AS Int) AS n FROM commits\n"
                       "   | \n"
                       "   | -------" +
                       kYellow + "^^^^^^^^^^^^^^^^^^\n" + kRed + "   |" + kReset + "\n");
}

// A CASE that answers an Int on one branch and a Float on another answers Floats, which
// compare, order and join as numbers.
TEST(ScalarRulesTest, ACaseOfIntsAndFloatsAnswersNumbersThatCompare) {
  expect_answers({
      {"SELECT count() AS n FROM commits WHERE CASE WHEN parents_count = 2 THEN 2 ELSE 1.0 END = 2", "n\n1\n"},
      {"SELECT count() AS n FROM commits WHERE CASE WHEN parents_count = 1 THEN 1.5 ELSE 0 END > 1", "n\n6\n"},
      {"SELECT DISTINCT CASE WHEN parents_count = 2 THEN 5 WHEN parents_count = 0 THEN 0 ELSE 2.5 END AS x "
       "FROM commits ORDER BY x",
       "x\n0\n2.5\n5\n"},
      {"SELECT count() AS n FROM commits a JOIN commits b "
       "ON CASE WHEN a.parents_count = 2 THEN 2 ELSE 0.5 END = b.parents_count",
       "n\n1\n"},
  });
}

// AND and OR read left to right and stop once the answer is known: a guard guards.
TEST(ScalarRulesTest, AndAndOrStopOnceTheAnswerIsKnown) {
  expect_answers({
      {"SELECT count() AS n FROM commits WHERE parents_count > 0 AND 10 / parents_count >= 5", "n\n7\n"},
      {"SELECT count() AS n FROM commits WHERE parents_count = 0 OR 10 / parents_count >= 5", "n\n8\n"},
      {"SELECT title FROM commits WHERE parents_count != 0 AND 10 / parents_count = 5 ORDER BY title", "title\nMerge\n"},
      {"SELECT sum(CASE WHEN parents_count > 0 AND 10 / parents_count = 10 THEN 1 ELSE 0 END) AS n FROM commits",
       "n\n6\n"},
  });
  // Written the other way round the division runs first and fails on the root commit.
  const auto r = query("SELECT count() AS n FROM commits WHERE 10 / parents_count >= 5 AND parents_count > 0");
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.out.find("Can't perform `/` operator with 0 value"), std::string::npos) << r.out;
}

// Past the calendar's years a day has no date: Null, never a wrapped-around date.
TEST(ScalarRulesTest, DateArithmeticOutsideTheCalendarIsNull) {
  expect_answers({
      {"SELECT CAST('2024-01-01' AS Date) + 9223372036854775807 AS a, "
       "CAST('2024-01-01' AS Date) + 1000000000000000 AS b, year(CAST('2024-01-01' AS Date) + 100000000) AS c, "
       "CAST('2024-01-01' AS Date) + 366 AS d",
       "a,b,c,d\nNull,Null,Null,2025-01-01\n"},
  });
}

ProcessResult run_limited(long long kib, const std::string& text) {
  const std::vector<std::string> args = {"-c", "ulimit -v " + std::to_string(kib) + " && exec \"$0\" \"$@\"",
                                         lorvo_binary(), "-r", Releases::get().path, "-o", "csv", "-q", text};
  ProcessOptions options;
  const std::string& home = testing::isolated_home();
  options.env.emplace_back("HOME", home);
  options.env.emplace_back("GIT_CONFIG_NOSYSTEM", "1");
  return testing::run_process("/bin/sh", args, options);
}

// A text too large for the memory left is an out-of-memory error; a case mapping that
// could not allocate never answers an empty or shortened text.
TEST(ScalarRulesTest, CaseMappingAnswersTheWholeTextOrRunsOutOfMemory) {
  // The address sanitizer reserves terabytes of address space at start.
  if (run_limited(4LL << 20, "SELECT 1").exit_code != 0) GTEST_SKIP() << "cannot run under a limit (a sanitizer build)";
  struct Sized {
    std::string query, length;
  };
  const std::vector<Sized> cases = {
      {"SELECT len(upper(replicate('ß', 300000000))) AS n", "600000000"},
      {"SELECT len(lower(replicate('AΣ ', 150000000))) AS n", "450000000"},
      {"SELECT len(upper(replicate('ß', 1000000))) AS n", "2000000"},
      {"SELECT len(lower(replicate('AΣ ', 1000000))) AS n", "3000000"},
  };
  for (const auto& c : cases) {
    const auto r = run_limited(1LL << 20, c.query);
    if (r.exit_code == 0) {
      EXPECT_EQ(r.out, "n\n" + c.length + "\n\n") << c.query;
    } else {
      EXPECT_EQ(r.exit_code, 1) << c.query << "\n" << r.out << r.err;
      EXPECT_NE(r.out.find("Out of memory while running the query"), std::string::npos) << c.query << "\n" << r.out;
    }
  }
  // The small ones fit.
  for (std::size_t i = 2; i < cases.size(); ++i) {
    EXPECT_EQ(run_limited(1LL << 20, cases[i].query).out, "n\n" + cases[i].length + "\n\n") << cases[i].query;
  }
}

}  // namespace
}  // namespace lorvo::e2e
