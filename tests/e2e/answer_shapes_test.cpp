// Query shapes that once answered wrongly on large histories, asked of a history small
// enough to count by hand:
//
//   day 1 (2023-11-14)              day 2 (2023-11-15)
//   c1 Ada - c2 Bob - c3 Ada ------ c5 Ada (merge) - c6 Bob        main
//     |            \               /
//     |             c4 Cy --------                                  side
//     |
//     c7 Dan                                                        other (not merged)
//
// c1 changes nothing (a root); c2 adds 4 lines in 1 file, c3 9 lines in 3 files, c4 2
// lines in 1 file, c5 brings c4's file (2 lines) to c3, c6 7 lines in 2 files.
// Annotated tags: v1 on c3 by Ada, v2 on c7 by Cy (a commit HEAD does not reach), v3 on
// c6 by Eve (who wrote no commit).
#include <string>
#include <vector>

#include "e2e_support.h"

namespace lorvo::e2e {
namespace {

class Shapes {
 public:
  static Shapes& get() {
    static Shapes fixture;
    return fixture;
  }

  GitFixture git;
  std::string path;

 private:
  Shapes() {
    git.init("shapes");
    struct File {
      const char* name;
      int lines;
    };
    struct Commit {
      const char* author;
      const char* branch;
      const char* from;   // mark of the first parent, or none
      const char* merge;  // mark of the second parent, or none
      long long when;
      std::vector<File> files;
    };
    const long long day1 = 1699956000;  // 2023-11-14 10:00:00 UTC
    const long long day2 = day1 + 86400;
    const Commit commits[] = {
        {"Ada", "main", nullptr, nullptr, day1, {}},
        {"Bob", "main", "1", nullptr, day1 + 3600, {{"b.txt", 4}}},
        {"Ada", "main", "2", nullptr, day1 + 7200, {{"a1.txt", 3}, {"a2.txt", 3}, {"a3.txt", 3}}},
        {"Cy", "side", "2", nullptr, day2, {{"c.txt", 2}}},
        {"Ada", "main", "3", "4", day2 + 3600, {{"c.txt", 2}}},
        {"Bob", "main", "5", nullptr, day2 + 7200, {{"d1.txt", 5}, {"d2.txt", 2}}},
        {"Dan", "other", "1", nullptr, day2 + 9000, {{"e.txt", 1}}},
    };
    std::string stream;
    int mark = 0;
    for (const Commit& c : commits) {
      ++mark;
      const std::string who = std::string(c.author) + " <" + c.author + "@example.com> ";
      const std::string when = std::to_string(c.when) + " +0000\n";
      const std::string message = "c" + std::to_string(mark) + "\n";
      stream += "commit refs/heads/" + std::string(c.branch) + "\nmark :" + std::to_string(mark) + "\n";
      stream += "author " + who + when + "committer " + who + when;
      stream += "data " + std::to_string(message.size()) + "\n" + message;
      if (c.from) stream += "from :" + std::string(c.from) + "\n";
      if (c.merge) stream += "merge :" + std::string(c.merge) + "\n";
      if (mark == 1) stream += "M 100644 inline root.txt\ndata 5\nroot\n";
      for (const File& f : c.files) {
        std::string content;
        for (int i = 0; i < f.lines; ++i) content += "line " + std::to_string(i) + "\n";
        stream += "M 100644 inline " + std::string(f.name) + "\ndata " + std::to_string(content.size()) + "\n" +
                  content;
      }
      stream += "\n";
    }
    const struct {
      const char* name;
      const char* mark;
      const char* tagger;
    } tags[] = {{"v1", "3", "Ada"}, {"v2", "7", "Cy"}, {"v3", "6", "Eve"}};
    for (const auto& t : tags) {
      stream += "tag " + std::string(t.name) + "\nfrom :" + t.mark + "\ntagger " + t.tagger + " <" + t.tagger +
                "@example.com> " + std::to_string(day2 + 20000) + " +0000\ndata 3\n" + t.name + "\n\n";
    }
    git.write("stream", stream);
    git.git("shapes", "fast-import --quiet < " + git.path("stream"));
    git.git("shapes", "checkout -q main");
    path = git.path("shapes");
  }
};

struct Case {
  std::string query, expected;
};

void expect_answers(const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    const auto r = run_lorvo({"-r", Shapes::get().path, "-o", "csv", "-q", c.query});
    EXPECT_EQ(r.exit_code, 0) << c.query << "\n" << r.out << r.err;
    EXPECT_EQ(r.out, c.expected + "\n") << c.query;
  }
}

TEST(AnswerShapesTest, TheFixtureHasTheShapeTheQueriesAssume) {
  auto& git = Shapes::get().git;
  EXPECT_EQ(trim_newline(git.git("shapes", "rev-list --count HEAD")), "6");
  EXPECT_EQ(trim_newline(git.git("shapes", "rev-list --count --all")), "7");
  EXPECT_EQ(trim_newline(git.git("shapes", "diff --shortstat HEAD~2 HEAD~1")), " 1 file changed, 2 insertions(+)");
  EXPECT_EQ(trim_newline(git.git("shapes", "for-each-ref --format='%(refname:short),%(taggername)' refs/tags")),
            "v1,Ada\nv2,Cy\nv3,Eve");
}

// A subquery that reads a column of the query around it, in HAVING, the selection,
// ORDER BY and GROUP BY.
TEST(AnswerShapesTest, CorrelatedExistsAnswersForEachRowOrGroup) {
  expect_answers({
      {"SELECT author_name, count(*) AS n FROM commits c GROUP BY author_name "
       "HAVING EXISTS (SELECT 1 FROM tags t WHERE t.tagger_name = c.author_name) ORDER BY author_name",
       "author_name,n\nAda,3\nCy,1\n"},
      {"SELECT t.name AS tag FROM tags t WHERE EXISTS (SELECT 1 FROM commits c WHERE c.commit_id = t.commit_id) "
       "ORDER BY tag",
       "tag\nv1\nv3\n"},
      {"SELECT t.name, EXISTS (SELECT 1 FROM commits c WHERE c.commit_id = t.commit_id) AS reached FROM tags t "
       "ORDER BY t.name",
       "name,reached\nv1,true\nv2,false\nv3,true\n"},
      {"SELECT t.name FROM tags t ORDER BY EXISTS (SELECT 1 FROM commits c WHERE c.commit_id = t.commit_id), t.name",
       "name\nv2\nv1\nv3\n"},
      {"SELECT EXISTS (SELECT 1 FROM commits c WHERE c.commit_id = t.commit_id) AS reached, count(*) AS n "
       "FROM tags t GROUP BY reached ORDER BY reached",
       "reached,n\nfalse,1\ntrue,2\n"},
      // The value after a null-safe comparison's FROM is a subquery, not a table.
      {"SELECT t.name FROM tags t WHERE t.tagger_name IS NOT DISTINCT FROM "
       "(SELECT max(c.author_name) FROM commits c WHERE c.commit_id = t.commit_id) ORDER BY t.name",
       "name\nv1\n"},
      {"SELECT count(*) AS n FROM tags WHERE tagger_name IS DISTINCT FROM (SELECT 'Cy')", "n\n2\n"},
  });
}

// A CASE of Ints and Floats answers numbers: they filter, sort and rank as numbers.
// Ratios of insertions to files: c1 0 (no file), c2 4, c3 3, c4 2, c5 2, c6 3.5.
TEST(AnswerShapesTest, MixedIntAndFloatValuesSortAndRankAsNumbers) {
  const std::string ratio = "CASE WHEN files_changed = 0 THEN 0 ELSE insertions * 1.0 / files_changed END";
  expect_answers({
      {"SELECT count(*) AS n FROM diffs WHERE " + ratio + " > 3", "n\n2\n"},
      {"SELECT title, " + ratio + " AS r FROM diffs JOIN commits ON commits.commit_id = diffs.commit_id "
       "ORDER BY r DESC, title",
       "title,r\nc2,4\nc6,3.5\nc3,3\nc4,2\nc5,2\nc1,0\n"},
      {"SELECT title, rank() OVER (ORDER BY " + ratio + ") AS place, sum(insertions) OVER (ORDER BY " + ratio +
           ") AS running FROM diffs JOIN commits ON commits.commit_id = diffs.commit_id ORDER BY place, title",
       "title,place,running\nc1,1,0\nc4,2,4\nc5,2,4\nc3,4,13\nc6,5,20\nc2,6,24\n"},
      {"SELECT count(*) AS n FROM commits WHERE CASE WHEN parents_count = 2 THEN 2 ELSE 1.0 END = 2", "n\n1\n"},
  });
}

// Days as values: grouped, compared with a text, subtracted; moments subtracted.
TEST(AnswerShapesTest, DaysAndMomentsCompareAndSubtract) {
  expect_answers({
      {"SELECT date(datetime) AS day, count(*) AS n FROM commits GROUP BY date(datetime) ORDER BY day",
       "day,n\n2023-11-14,3\n2023-11-15,3\n"},
      {"SELECT count(*) AS n FROM commits WHERE date(datetime) = '2023-11-15'", "n\n3\n"},
      {"SELECT max(date(datetime)) - min(date(datetime)) AS days, max(datetime) - min(datetime) AS span, "
       "min(datetime) - max(datetime) AS back, extract(epoch FROM max(datetime) - min(datetime)) AS seconds "
       "FROM commits",
       "days,span,back,seconds\n1,1 day 02:00:00,-1 day -02:00:00,93600\n"},
  });
}

// The values IN, joins, windows and aggregations tell apart or take together.
TEST(AnswerShapesTest, OperatorsAndAggregationsOverSeveralKeys) {
  expect_answers({
      {"SELECT 9007199254740993 IN (9007199254740992.0) AS exact, 1 IN (1.0) AS same", "exact,same\nfalse,true\n"},
      {"SELECT count(*) AS n FROM (SELECT 9007199254740993 AS i) a JOIN (SELECT 9007199254740992.0 AS f) b "
       "ON a.i = b.f",
       "n\n1\n"},
      {"SELECT count(*) AS n FROM diffs WHERE insertions > 0 AND 18 / insertions > 4", "n\n2\n"},
      {"SELECT title, count(*) OVER (PARTITION BY author_name, parents_count) AS n FROM commits ORDER BY title",
       "title,n\nc1,1\nc2,2\nc3,1\nc4,1\nc5,1\nc6,2\n"},
      // Each value once, in the order first read, each followed by the separator.
      {"SELECT group_concat(DISTINCT author_name, '+') AS who FROM commits WHERE parents_count = 1",
       "who\nBob+Ada+Cy+\n"},
      {"SELECT count(*) AS n FROM commits HAVING count(*) > 5", "n\n6\n"},
      {"SELECT count(*) AS n FROM commits HAVING count(*) > 6", "n\n"},
  });
}

}  // namespace
}  // namespace lorvo::e2e
