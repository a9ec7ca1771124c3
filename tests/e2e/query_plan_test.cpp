// What the plan does to a query: a join reads each table through its own conditions and
// hands the keys it read to its partner, the diff walk skips the commits a time or an
// author rules out, and the selection is computed in SQL's order, for the rows and groups
// that reach it. None of it changes an answer, and EXPLAIN shows it.
#include <algorithm>
#include <string>
#include <vector>

#include "e2e_support.h"

namespace lorvo::e2e {
namespace {

ProcessResult history_query(const std::string& text) { return run_in_history({"-o", "csv", "-q", text}); }

std::string answer(const std::string& text) {
  const ProcessResult r = history_query(text);
  EXPECT_EQ(r.exit_code, 0) << text << "\n" << r.out << r.err;
  return r.out;
}

// Pairs of queries that must answer alike: the first lets the plan narrow the reads,
// the second says the same in a form nothing is handed down for.
TEST(QueryPlanTest, NarrowedReadsAnswerAsTheWholeRead) {
  const std::string since = datetime_text(1700000100);
  const std::string until = datetime_text(1700000300);
  const std::vector<std::pair<std::string, std::string>> pairs = {
      {"SELECT b.path FROM diffs_changes a JOIN diffs_changes b ON b.commit_id = a.commit_id "
       "WHERE a.path = 'a.txt' AND b.path != 'a.txt' ORDER BY b.path",
       "SELECT path FROM diffs_changes WHERE commit_id IN (SELECT commit_id FROM diffs_changes WHERE path = 'a.txt') "
       "AND path != 'a.txt' ORDER BY path"},
      {"SELECT a.path, b.path FROM diffs_changes a JOIN diffs_changes b ON a.commit_id = b.commit_id AND a.path < b.path",
       "SELECT a.path, b.path FROM diffs_changes a JOIN diffs_changes b ON a.commit_id = b.commit_id "
       "WHERE a.path < b.path"},
      {"SELECT c.title, d.path FROM commits c JOIN diffs_changes d ON d.commit_id = c.commit_id "
       "WHERE c.title LIKE 'Fix%' ORDER BY d.path",
       "SELECT c.title, d.path FROM commits c JOIN diffs_changes d ON d.commit_id = c.commit_id "
       "WHERE concat(c.title, '') LIKE 'Fix%' ORDER BY d.path"},
      {"SELECT c.title, d.path FROM commits c LEFT JOIN diffs_changes d ON d.commit_id = c.commit_id "
       "WHERE c.parents_count = 1 AND c.title != 'x'",
       "SELECT c.title, d.path FROM commits c LEFT JOIN diffs_changes d ON d.commit_id = c.commit_id "
       "WHERE c.parents_count + 0 = 1 AND concat(c.title, '') != 'x'"},
      {"SELECT commit_id, insertions FROM diffs WHERE datetime >= '" + since + "' AND datetime < '" + until + "'",
       "SELECT commit_id, insertions FROM diffs WHERE NOT (datetime < '" + since + "') AND NOT (datetime >= '" +
           until + "')"},
      {"SELECT commit_id, author_name FROM diffs WHERE author_email LIKE 'ZOE@%'",
       "SELECT commit_id, author_name FROM diffs WHERE concat(author_email, '') LIKE 'ZOE@%'"},
      {"SELECT count() AS n FROM diffs WHERE datetime BETWEEN '" + since + "' AND '" + until + "'",
       "SELECT count() AS n FROM diffs WHERE NOT (datetime > '" + until + "' OR datetime < '" + since + "')"},
  };
  for (const auto& [narrowed, whole] : pairs) {
    const std::string expected = answer(whole);
    EXPECT_NE(expected, "") << whole;
    EXPECT_EQ(answer(narrowed), expected) << narrowed;
  }
}

// A conjunct of an ON that reads one table narrows that table's read where the join
// would drop the rows it rules out; the whole form writes each ON so that it may fail,
// which keeps every read whole.
TEST(QueryPlanTest, OnConditionsNarrowOnlyWhereTheJoinDropsTheRows) {
  const std::vector<std::pair<std::string, std::string>> pairs = {
      {"SELECT DISTINCT b.path FROM diffs_changes a JOIN diffs_changes b "
       "ON a.commit_id = b.commit_id AND a.path = 'a.txt' ORDER BY b.path",
       "SELECT DISTINCT b.path FROM diffs_changes a JOIN diffs_changes b "
       "ON a.commit_id = b.commit_id AND concat(a.path, '') = 'a.txt' ORDER BY b.path"},
      // The table a LEFT join brings in is narrowed; the one it keeps whole is not.
      {"SELECT c.title, d.path FROM commits c LEFT JOIN diffs_changes d "
       "ON d.commit_id = c.commit_id AND d.path = 'a.txt' AND c.parents_count = 1 ORDER BY c.title, d.path",
       "SELECT c.title, d.path FROM commits c LEFT JOIN diffs_changes d "
       "ON d.commit_id = c.commit_id AND concat(d.path, '') = 'a.txt' AND c.parents_count = 1 "
       "ORDER BY c.title, d.path"},
      // A table an earlier outer join pads reads Null there, which IS NULL accepts.
      {"SELECT c.title, d.path FROM commits c LEFT JOIN diffs_changes d "
       "ON d.commit_id = c.commit_id AND d.path = 'a.txt' "
       "JOIN commits e ON e.commit_id = c.commit_id AND d.path IS NULL ORDER BY c.title",
       "SELECT c.title, d.path FROM commits c LEFT JOIN diffs_changes d "
       "ON d.commit_id = c.commit_id AND concat(d.path, '') = 'a.txt' "
       "JOIN commits e ON e.commit_id = c.commit_id AND d.path IS NULL ORDER BY c.title"},
      // A join the ON empties is not a WHERE that removed every row.
      {"SELECT count() FROM commits a JOIN commits b ON a.commit_id = b.commit_id AND a.title = 'nope' "
       "GROUP BY a.title",
       "SELECT count() FROM commits a JOIN commits b ON a.commit_id = b.commit_id AND concat(a.title, '') = 'nope' "
       "GROUP BY a.title"},
  };
  for (const auto& [narrowed, whole] : pairs) {
    const std::string expected = answer(whole);
    EXPECT_NE(expected, "") << whole;
    EXPECT_EQ(answer(narrowed), expected) << narrowed;
  }
  const std::string plan = answer(
      "EXPLAIN SELECT b.path FROM diffs_changes a JOIN diffs_changes b ON a.commit_id = b.commit_id "
      "AND a.path = 'a.txt'");
  expect_in_order(plan, {"Scan diffs_changes AS a", "served by the table: a.path = 'a.txt'",
                         "Scan diffs_changes AS b", "keys: commit_id IN the values of a.commit_id read from a"});
}

// A row left out as a table is read would only have met conditions that cannot fail on
// it: where one can, the rows are all read, and the error is the whole read's.
TEST(QueryPlanTest, AConditionThatMayFailKeepsTheWholeReadsError) {
  const ProcessResult r = history_query(
      "SELECT c.title FROM commits c JOIN diffs d ON d.commit_id = c.commit_id "
      "WHERE 10 / (d.insertions - d.insertions) = 1 AND c.title = 'no such title'");
  EXPECT_EQ(r.exit_code, 1) << r.out;
  const std::string printed = r.out + r.err;
  EXPECT_NE(printed.find("Can't perform `/` operator with 0 value"), std::string::npos) << printed;
}

TEST(QueryPlanTest, TheSelectionSeesOnlyTheRowsThatReachIt) {
  EXPECT_EQ(answer("SELECT CAST(title AS Int) AS x FROM commits WHERE parents_count = 99"), "x\n\n");
  EXPECT_EQ(answer("SELECT title, 10 / (parents_count - 1) AS x FROM commits WHERE parents_count = 2"),
            "title,x\nMerge branch 'feature',10\n\n");
  EXPECT_EQ(answer("SET @n = 0; SELECT @n := @n + 1 AS k FROM commits WHERE parents_count = 1 LIMIT 3"),
            "k\n1\n2\n3\n\n");
  EXPECT_EQ(answer("SELECT author_name, 10 / (count() - 1) AS x FROM commits GROUP BY author_name "
                   "HAVING count() > 1 ORDER BY author_name"),
            answer("SELECT author_name, 10 / (count() - 1) AS x FROM commits GROUP BY author_name "
                   "HAVING count() > 1 AND count() - 1 != 0 ORDER BY author_name"));
}

// A value shown under the name of a column it reads is computed from the column.
TEST(QueryPlanTest, AnAliasThatNamesAColumnItReadsIsComputedFromTheColumn) {
  EXPECT_EQ(answer("SELECT max(x) AS x FROM (SELECT 5 AS x) AS t"), "x\n5\n\n");
  EXPECT_EQ(answer("SELECT x + 1 AS x FROM (SELECT 5 AS x) AS t"), "x\n6\n\n");
  const std::string with = "WITH t AS (SELECT insertions AS ins FROM diffs_changes WHERE mode = 'M') ";
  const std::string total = answer(with + "SELECT sum(ins) AS total FROM t");
  ASSERT_EQ(total.rfind("total\n", 0), 0u) << total;
  EXPECT_NE(total, "total\n0\n\n");
  EXPECT_EQ(answer(with + "SELECT sum(ins) AS ins FROM t"), "ins\n" + total.substr(6));
}

TEST(QueryPlanTest, ExplainShowsEachScanWithItsConditionsAndTheKeysHandedOn) {
  EXPECT_EQ(answer("EXPLAIN SELECT b.path, count() AS together FROM diffs_changes a JOIN diffs_changes b "
                   "ON b.commit_id = a.commit_id WHERE a.path = 'a.txt' AND b.path != 'a.txt' "
                   "GROUP BY b.path ORDER BY together DESC LIMIT 5"),
            "plan\n"
            "Limit 5\n"
            "  Sort by together DESC\n"
            "\"    Select b.path, count() AS together\"\n"
            "\"      Aggregate count() by b.path, as the rows come\"\n"
            "\"        Join, pairs by a hash of b.commit_id = a.commit_id\"\n"
            "          Scan diffs_changes AS a\n"
            "            served by the table: a.path = 'a.txt'\n"
            "            changes read from the cache where it kept them\n"
            "          Scan diffs_changes AS b\n"
            "            changes read from the cache where it kept them\n"
            "            checked as the rows are read: b.path != 'a.txt'\n"
            "            keys: commit_id IN the values of a.commit_id read from a\n\n");
  const std::string plan = answer("EXPLAIN SELECT author_name, sum(removals) AS removed FROM diffs "
                                  "WHERE datetime >= '2023-11-14 00:00:00' AND author_email LIKE 'zoe@%' "
                                  "GROUP BY author_name");
  EXPECT_NE(plan.find("served by the table: datetime >= CAST('2023-11-14 00:00:00' AS DateTime) AND "
                      "author_email LIKE 'zoe@%'"),
            std::string::npos)
      << plan;
  // Nothing is read: a table that fails to read still explains.
  EXPECT_EQ(answer("EXPLAIN SELECT 1 AS one"), "plan\nSelect 1 AS one\n  One row without a table\n\n");
}

// The lines of a plan, each without the quotes CSV puts around a line with a comma.
std::vector<std::string> plan_lines(const std::string& csv) {
  std::vector<std::string> lines;
  std::size_t start = csv.find('\n') + 1;  // past the title
  while (start < csv.size()) {
    const std::size_t end = csv.find('\n', start);
    std::string line = csv.substr(start, end == std::string::npos ? std::string::npos : end - start);
    start = end == std::string::npos ? csv.size() : end + 1;
    if (line.empty()) continue;
    if (line.size() >= 2 && line.front() == '"' && line.back() == '"') line = line.substr(1, line.size() - 2);
    std::string unquoted;
    for (std::size_t i = 0; i < line.size(); ++i) {
      unquoted += line[i];
      if (line[i] == '"' && i + 1 < line.size() && line[i + 1] == '"') ++i;
    }
    lines.push_back(std::move(unquoted));
  }
  return lines;
}

// What a line of EXPLAIN ANALYZE counted, cut off the line: "rows: 3, time: 0.1 ms".
std::string cut_counts(std::string& line) {
  for (const char* start : {" (runs: ", " (rows: ", " (never ran)"}) {
    const std::size_t at = line.rfind(start);
    if (at == std::string::npos || line.back() != ')') continue;
    std::string counts = line.substr(at + 2, line.size() - at - 3);
    line.erase(at);
    return counts;
  }
  return {};
}

// EXPLAIN ANALYZE runs the query by the very plan EXPLAIN prints: line for line the same
// steps, each that ran with the rows it handed on, the top one with the result's rows.
TEST(QueryPlanTest, ExplainAnalyzeRunsThePlanExplainShows) {
  const std::vector<std::string> queries = {
      "SELECT b.path, count() AS together FROM diffs_changes a JOIN diffs_changes b ON b.commit_id = a.commit_id "
      "WHERE a.path = 'a.txt' AND b.path != 'a.txt' GROUP BY b.path ORDER BY together DESC LIMIT 5",
      "SELECT title FROM commits WHERE title LIKE 'M%' LIMIT 1",
      "SELECT title FROM commits WHERE commit_id IN (SELECT commit_id FROM diffs_changes WHERE path = 'a.txt') "
      "ORDER BY title",
      "WITH f AS (SELECT commit_id, path FROM diffs_changes), a AS (SELECT commit_id, author_name FROM commits) "
      "SELECT a.author_name, f.path FROM f JOIN a ON f.commit_id = a.commit_id ORDER BY f.path, a.author_name",
      "SELECT DISTINCT author_name FROM commits ORDER BY author_name OFFSET 1 LIMIT 2",
      "SELECT t.name AS tag FROM tags t WHERE EXISTS "
      "(SELECT 1 FROM commits c WHERE c.commit_id = t.commit_id AND c.parents_count = 2) ORDER BY tag",
      "SELECT path, row_number() OVER (ORDER BY path) AS n FROM diffs_changes QUALIFY n <= 2",
      "SELECT 1 AS one",
  };
  for (const auto& query : queries) {
    const std::vector<std::string> shown = plan_lines(answer("EXPLAIN " + query));
    std::vector<std::string> ran = plan_lines(answer("EXPLAIN ANALYZE " + query));
    std::vector<std::string> counts;
    for (auto& line : ran) counts.push_back(cut_counts(line));
    EXPECT_EQ(ran, shown) << query;
    ASSERT_FALSE(counts.empty()) << query;
    // The top step hands on the rows the query answers.
    const std::string rows = answer(query);
    const auto answered = static_cast<std::size_t>(std::count(rows.begin(), rows.end(), '\n')) - 2;
    EXPECT_EQ(counts.front().substr(0, counts.front().find(',')), "rows: " + std::to_string(answered))
        << query << "\n" << answer("EXPLAIN ANALYZE " + query);
  }
}

// A grouping that keeps only the groups the sort shows first still counts every group
// its rows made.
TEST(QueryPlanTest, ExplainAnalyzeCountsEveryGroupMade) {
  const std::string distinct = answer("SELECT count(DISTINCT path) AS n FROM diffs_changes");
  const std::string groups = distinct.substr(2, distinct.find('\n', 2) - 2);
  ASSERT_NE(groups, "1");
  std::vector<std::string> lines = plan_lines(
      answer("EXPLAIN ANALYZE SELECT path, count() AS n FROM diffs_changes GROUP BY path ORDER BY n DESC, path LIMIT 1"));
  bool aggregate_seen = false;
  for (auto& line : lines) {
    const std::string counts = cut_counts(line);
    if (line.find("Aggregate") == std::string::npos) continue;
    aggregate_seen = true;
    EXPECT_EQ(counts.substr(0, counts.find(',')), "rows: " + groups) << line;
  }
  EXPECT_TRUE(aggregate_seen);
}

// Every run of a correlated subquery counts into the one plan it runs by, and a scan
// counts the rows it handed on.
TEST(QueryPlanTest, ExplainAnalyzeCountsEveryRunAndEveryRow) {
  std::vector<std::string> lines = plan_lines(answer(
      "EXPLAIN ANALYZE SELECT name, (SELECT count() FROM commits c WHERE c.author_name < t.name) AS n FROM tags t"));
  const std::string tags = answer("SELECT count() AS n FROM tags");
  std::size_t scans_of_tags = 0;
  bool runs_counted = false;
  for (auto& line : lines) {
    const std::string counts = cut_counts(line);
    if (line.find("Scan tags") != std::string::npos) {
      ++scans_of_tags;
      EXPECT_EQ(counts.substr(0, counts.find(',')), "rows: " + tags.substr(2, tags.find('\n', 2) - 2)) << line;
    }
    if (line.find("Scan commits") != std::string::npos) runs_counted = counts.rfind("runs: ", 0) == 0;
  }
  EXPECT_EQ(scans_of_tags, 1u);
  EXPECT_TRUE(runs_counted) << answer("EXPLAIN ANALYZE SELECT name, (SELECT count() FROM commits c "
                                      "WHERE c.author_name < t.name) AS n FROM tags t");
}

// How a query's tables are read, from its EXPLAIN: the served conditions, the keys
// handed on and how each join finds its pairs, in a fixed order.
std::vector<std::string> reads_of(const std::string& text) {
  const std::string plan = answer("EXPLAIN " + text);
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < plan.size()) {
    const std::size_t end = plan.find('\n', start);
    std::string line = plan.substr(start, end == std::string::npos ? std::string::npos : end - start);
    start = end == std::string::npos ? plan.size() : end + 1;
    const std::size_t first = line.find_first_not_of(" \"");
    if (first == std::string::npos) continue;
    line = line.substr(first);
    if (!line.empty() && line.back() == '"') line.pop_back();
    if (line.rfind("served", 0) == 0 || line.rfind("keys", 0) == 0 || line.find("every pair") != std::string::npos) {
      lines.push_back(line);
    } else if (const std::size_t hash = line.find("pairs by a hash of"); hash != std::string::npos) {
      lines.push_back("hash");
    }
  }
  std::sort(lines.begin(), lines.end());
  return lines;
}

// An alias is only the name a column is shown by: a query that shows a column under
// another name reads its tables as the same query without it, and answers the same rows.
TEST(QueryPlanTest, AnAliasOnASelectedColumnChangesNeitherThePlanNorTheRows) {
  struct Spelling {
    std::string plain;
    std::string aliased;
    std::vector<std::string> reads;
  };
  const std::vector<Spelling> cases = {
      {"SELECT commit_id, path, insertions FROM diffs_changes WHERE path = 'a.txt' ORDER BY commit_id",
       "SELECT commit_id, path AS file, insertions FROM diffs_changes WHERE path = 'a.txt' ORDER BY commit_id",
       {"served by the table: path = 'a.txt'"}},
      {"SELECT b.path, count() AS n FROM diffs_changes a JOIN diffs_changes b ON a.commit_id = b.commit_id "
       "WHERE a.path = 'a.txt' GROUP BY b.path ORDER BY n DESC, b.path",
       "SELECT b.path AS p, count() AS n FROM diffs_changes a JOIN diffs_changes b ON a.commit_id = b.commit_id "
       "WHERE a.path = 'a.txt' GROUP BY p ORDER BY n DESC, p",
       {"hash", "keys: commit_id IN the values of a.commit_id read from a", "served by the table: a.path = 'a.txt'"}},
      {"SELECT a.path, b.path FROM diffs_changes a JOIN diffs_changes b ON a.commit_id = b.commit_id "
       "AND a.path < b.path ORDER BY a.path, b.path",
       "SELECT a.path AS x, b.path AS y FROM diffs_changes a JOIN diffs_changes b ON a.commit_id = b.commit_id "
       "AND a.path < b.path ORDER BY x, y",
       {"hash"}},
      {"SELECT c.commit_id, d.path FROM commits c JOIN diffs_changes d ON c.commit_id = d.commit_id "
       "WHERE c.parents_count = 1 AND c.commit_id = '" + Fixtures::get().ids["B"] + "' ORDER BY d.path",
       "SELECT c.commit_id AS id, d.path AS file FROM commits c JOIN diffs_changes d ON c.commit_id = d.commit_id "
       "WHERE c.parents_count = 1 AND c.commit_id = '" + Fixtures::get().ids["B"] + "' ORDER BY file",
       {"hash", "keys: commit_id IN the values of c.commit_id read from c",
        "served by the table: c.commit_id = '" + Fixtures::get().ids["B"] + "'"}},
  };
  for (const auto& [plain, aliased, reads] : cases) {
    EXPECT_EQ(reads_of(plain), reads) << plain;
    EXPECT_EQ(reads_of(aliased), reads) << aliased;
    const std::string rows = answer(plain);
    const std::string aliased_rows = answer(aliased);
    ASSERT_NE(rows.find('\n'), std::string::npos) << rows;
    EXPECT_EQ(aliased_rows.substr(aliased_rows.find('\n')), rows.substr(rows.find('\n'))) << aliased;
    EXPECT_NE(rows.substr(rows.find('\n')), "\n\n") << plain;
  }
}

// A join of tables the query defines for itself finds its pairs by a hash of its keys,
// as EXPLAIN says, and a WITH entry that hides a repository table is read as itself.
TEST(QueryPlanTest, AJoinOfTheQuerysOwnTablesHashesItsKeys) {
  const std::string joined = "WITH f AS (SELECT commit_id, path FROM diffs_changes), "
                             "a AS (SELECT commit_id, author_name FROM commits) "
                             "SELECT a.author_name, f.path FROM f JOIN a ON f.commit_id = a.commit_id "
                             "ORDER BY f.path, a.author_name";
  EXPECT_EQ(reads_of(joined), std::vector<std::string>{"hash"});
  EXPECT_EQ(answer(joined), answer("SELECT c.author_name, d.path FROM diffs_changes d JOIN commits c "
                                   "ON d.commit_id = c.commit_id ORDER BY d.path, c.author_name"));
  // `commits` here is the entry, whose `title` is a number: no plan may treat it as text.
  const std::string hidden = "WITH commits AS (SELECT commit_id, parents_count AS title FROM commits) "
                             "SELECT count() AS n FROM commits c JOIN diffs_changes d ON c.commit_id = d.commit_id "
                             "WHERE c.title = 2";
  EXPECT_EQ(reads_of(hidden), std::vector<std::string>{"hash"});
  EXPECT_EQ(answer(hidden), answer("SELECT count() AS n FROM commits c JOIN diffs_changes d "
                                   "ON c.commit_id = d.commit_id WHERE c.parents_count = 2"));
}

// A subquery reads the outer query's column by its own name, whatever the selection
// calls it, and after a grouping as before it.
TEST(QueryPlanTest, ASubqueryReadsAnOuterColumnWhateverTheSelectionCallsIt) {
  EXPECT_EQ(answer("SELECT t.name AS tag FROM tags t WHERE EXISTS "
                   "(SELECT 1 FROM commits c WHERE c.commit_id = t.commit_id AND c.parents_count = 2) ORDER BY tag"),
            "tag\nv2\n\n");
  EXPECT_EQ(answer("SELECT t.name AS tag, (SELECT c.title FROM commits c WHERE c.commit_id = t.commit_id) AS title "
                   "FROM tags t ORDER BY t.name"),
            "tag,title\nrelease-2,\"Say \"\"hi\"\", world\"\nv1,Initial import\nv2,Merge branch 'feature'\n\n");
  // The grouped query keeps the column its HAVING's subquery reads under the table's name.
  EXPECT_EQ(answer("SELECT author_name, count() AS n FROM commits c GROUP BY author_name "
                   "HAVING EXISTS (SELECT 1 FROM commits d WHERE d.author_name = c.author_name "
                   "AND d.parents_count = 2) ORDER BY author_name"),
            answer("SELECT author_name, count() AS n FROM commits GROUP BY author_name "
                   "HAVING author_name IN (SELECT author_name FROM commits WHERE parents_count = 2) "
                   "ORDER BY author_name"));
  const std::string counted = answer(
      "SELECT author_name, count() AS n, (SELECT count() FROM commits d WHERE d.author_name = c.author_name "
      "AND d.parents_count = 2) AS merges FROM commits c GROUP BY author_name ORDER BY author_name");
  EXPECT_NE(counted.find(",1\n"), std::string::npos) << counted;
}

}  // namespace
}  // namespace lorvo::e2e
