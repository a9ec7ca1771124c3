// Which commits a release holds, and the author's own time: counts of ranges against
// git's rev-list, the same answers whether the table walks only the range or the WHERE
// decides it row by row, and times and zone offsets against git log.
#include <algorithm>
#include <set>

#include "e2e_support.h"

namespace lorvo::e2e {
namespace {

using Rows = std::vector<std::map<std::string, std::string>>;

// main:   A - B - C ------ M - E - F     v1 (annotated) on B, v2 on M, v3 (light) on F
//              \          /
// topic:        T1 - T2 --              T2's clock ran an hour behind B's
// side:                S                from C, never merged; HEAD stays on main
// Authors write in +05:30 and -07:00, committers in +01:00 and UTC.
struct Releases {
  // The helper that owns the scratch repository "w".
  GitFixture fx;
  // Maps each step name, and "M", to its full commit hash, filled in while the history is built.
  std::map<std::string, std::string> id;
  // The repository path returned by init, passed to -r for every query.
  std::string repo;

  // Branches are checked out in this order so that T1 and T2 land on topic and S on side. main is
  // checked out again before the merge, which leaves HEAD on main.
  Releases() {
    repo = fx.init("w");
    step("A", "+0530", "+0100", 1700000000);
    step("B", "-0700", "+0000", 1700000100);
    tag("-a v1 -m v1");
    fx.git("w", "checkout -q -b topic");
    step("T1", "+0530", "+0100", 1700000200);
    // 1699996500 is B's 1700000100 minus 3600, so T2's time is earlier than its own parent's. Any
    // answer based on times rather than on the graph would show up here.
    step("T2", "+0530", "+0100", 1699996500);
    fx.git("w", "checkout -q main");
    step("C", "-0700", "+0000", 1700000300);
    fx.git("w", "checkout -q -b side");
    step("S", "+0000", "+0000", 1700000350);
    fx.git("w", "checkout -q main");
    // The merge is made by fx.git and not by step, so its date is set here and its id is recorded
    // by hand.
    fx.set_date(1700000400);
    fx.git("w", "merge -q --no-ff -m M topic");
    id["M"] = fx.rev_parse("w", "HEAD");
    tag("-a v2 -m v2");
    step("E", "-0700", "+0100", 1700000500);
    step("F", "+0530", "+0000", 1700000600);
    // Without -a this tag is lightweight, unlike v1 and v2.
    tag("v3");
  }

  // The author date is 30 seconds before the committer date and carries its own zone, so every
  // author column differs from its committer column. The dates are passed as environment variables
  // to a single shell command.
  void step(const std::string& name, const std::string& author_zone, const std::string& committer_zone,
            long long seconds) {
    fx.write("w/" + name + ".txt", name + "\n");
    fx.git("w", "add -A");
    const std::string dates = "GIT_AUTHOR_DATE='" + std::to_string(seconds - 30) + " " + author_zone +
                              "' GIT_COMMITTER_DATE='" + std::to_string(seconds) + " " + committer_zone + "' ";
    fx.shell("cd " + testing::shell_quote(fx.path("w")) + " && " + dates + "git commit -q -m " + name);
    id[name] = fx.rev_parse("w", "HEAD");
  }
  void tag(const std::string& args) { fx.git("w", "tag " + args); }
};

// Built on first use and shared by all tests in this file.
Releases& releases() {
  static Releases r;
  return r;
}

// The JSON output is parsed into rows of name-to-text maps, which lets whole answers be compared
// with ==.
Rows query(const std::string& text) {
  const auto r = run_lorvo({"-r", releases().repo, "-o", "json", "-q", text});
  EXPECT_EQ(r.exit_code, 0) << text << "\n" << r.out << r.err;
  return json_rows(r.out);
}

// Runs EXPLAIN in CSV. The tests search its text for "served by the table".
std::string plan(const std::string& text) {
  const auto r = run_lorvo({"-r", releases().repo, "-o", "csv", "-q", "EXPLAIN " + text});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  return r.out;
}

// Trims the final newline so that a one-line answer, such as a hash, compares directly.
std::string git(const std::string& args) { return trim_newline(releases().fx.git("w", args)); }

// row.at throws on a missing column, which fails the test instead of yielding empty values.
std::vector<std::string> column(const Rows& rows, const std::string& name) {
  std::vector<std::string> out;
  for (const auto& row : rows) out.push_back(row.at(name));
  return out;
}

TEST(ReleaseRangesTest, CountsEqualRevListCount) {
  const std::vector<std::pair<std::string, std::string>> ranges = {
      {"v1", "v2"}, {"v2", "v3"}, {"v1", "v3"}, {"v3", "v1"}, {"topic", "main"}, {"main", "side"},
      {"HEAD~2", "HEAD"}, {"v1", "topic"}};
  // from..to means in to but not in from, which is the same rule the SQL condition states.
  for (const auto& [from, to] : ranges) {
    const auto rows = query("SELECT count(*) AS n FROM commits WHERE is_ancestor(commit_id, '" + to +
                            "') AND NOT is_ancestor(commit_id, '" + from + "')");
    ASSERT_EQ(rows.size(), 1u);
    // The table holds HEAD's history: what `side` alone has is not in it.
    std::set<std::string> theirs;
    // Only the commits of the range that HEAD's history also holds are counted. For example,
    // main..side is S alone, which is not in HEAD, so the count is 0. v3..v1 is empty.
    for (const auto& line : GitFixture::lines(git("rev-list " + from + ".." + to))) theirs.insert(line);
    std::set<std::string> head;
    for (const auto& line : GitFixture::lines(git("rev-list HEAD"))) head.insert(line);
    std::size_t in_head = 0;
    for (const auto& commit : theirs) in_head += head.count(commit);
    EXPECT_EQ(rows[0].at("n"), std::to_string(in_head)) << from << ".." << to;
  }
}

// A WHERE the table serves (a walk of the range) answers what the same condition
// decided row by row answers (an OR it cannot serve), rows in the same order.
TEST(ReleaseRangesTest, ServedRangesAnswerAsTheFunctionRowByRow) {
  auto& r = releases();
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"commits", "is_ancestor(commit_id, 'v2') AND NOT is_ancestor(commit_id, 'v1')"},
      {"commits", "is_ancestor(commit_id, 'v3') AND NOT is_ancestor(commit_id, 'topic')"},
      {"commits", "NOT is_ancestor(commit_id, 'v2')"},
      {"commits", "is_ancestor(commit_id, 'side')"},  // only what HEAD's history shares with it
      {"commits", "is_ancestor(commit_id, 'topic') AND is_ancestor(commit_id, 'C')"},
      {"commits", "is_ancestor(commit_id, '" + r.id["E"].substr(0, 7) + "~1') AND title <> 'A'"},
      {"commits", "is_ancestor(commit_id, 'no-such-tag')"},
      {"commits", "NOT is_ancestor(commit_id, 'no-such-tag')"},
      {"commits", "is_ancestor(commit_id, 'v2') AND author_datetime >= '2023-11-14 22:15:00'"},
      {"diffs", "is_ancestor(commit_id, 'v2') AND NOT is_ancestor(commit_id, 'v1')"},
      {"diffs_changes", "is_ancestor(commit_id, 'v3') AND NOT is_ancestor(commit_id, 'v2')"},
  };
  for (const auto& [table, condition] : cases) {
    // A commit has several rows in diffs_changes, so path is added to make the rows
    // distinguishable.
    const std::string columns = table == "diffs_changes" ? "commit_id, path" : "commit_id";
    const std::string served = "SELECT " + columns + " FROM " + table + " WHERE " + condition;
    // The always-false IS NULL branch turns the condition into an OR the table cannot serve, so it
    // is decided row by row.
    const std::string row_by_row =
        "SELECT " + columns + " FROM " + table + " WHERE (" + condition + ") OR commit_id IS NULL";
    const std::string shown = plan(served);
    // Only the plan's "served" line is searched, so is_ancestor must appear in that line.
    const std::size_t line = shown.find("served by the table: ");
    ASSERT_NE(line, std::string::npos) << served;
    EXPECT_NE(shown.substr(line, shown.find('\n', line) - line).find("is_ancestor"), std::string::npos) << shown;
    EXPECT_EQ(plan(row_by_row).find("served by the table"), std::string::npos) << row_by_row;
    const auto walked = query(served);
    EXPECT_EQ(walked, query(row_by_row)) << served;
    // The count is checked only on commits, where each commit is one row.
    if (table == "commits") {
      const auto counted = query("SELECT count(*) AS n FROM " + table + " WHERE " + condition);
      EXPECT_EQ(counted.at(0).at("n"), std::to_string(walked.size())) << condition;
    }
  }
}

TEST(ReleaseRangesTest, FunctionsAnswerAsGit) {
  auto& r = releases();
  // Forty f's form a well-formed id of no commit and give false, while an unknown revision name
  // gives Null. B's six-character prefix must resolve. merge_base('v3','v1') is B, the commit v1
  // tags.
  const auto rows = query(
      "SELECT is_ancestor('" + r.id["T2"] + "', 'v2') AS t2_in_v2, is_ancestor('v2', 'v1') AS v2_in_v1, "
      "is_ancestor('v1', 'v1') AS itself, is_ancestor('" + r.id["B"].substr(0, 6) + "', 'side') AS abbreviated, "
      "is_ancestor('" + r.id["C"] + "', 'nothing') AS unknown_revision, "
      "is_ancestor('" + std::string(40, 'f') + "', 'v3') AS missing_commit, "
      "merge_base('side', 'topic') AS side_topic, merge_base('v3', 'v1') AS v3_v1, "
      "merge_base('v3', 'nothing') AS unknown_base");
  ASSERT_EQ(rows.size(), 1u);
  const auto& row = rows[0];
  EXPECT_EQ(row.at("t2_in_v2"), "true");
  EXPECT_EQ(row.at("v2_in_v1"), "false");
  EXPECT_EQ(row.at("itself"), "true");
  EXPECT_EQ(row.at("abbreviated"), "true");
  EXPECT_EQ(row.at("unknown_revision"), "Null");
  EXPECT_EQ(row.at("missing_commit"), "false");
  EXPECT_EQ(row.at("side_topic"), git("merge-base side topic"));
  EXPECT_EQ(row.at("v3_v1"), r.id["B"]);
  EXPECT_EQ(row.at("unknown_base"), "Null");
  // Which release first held a commit: the oldest tag whose history holds it.
  const auto first = query("SELECT name FROM tags WHERE is_ancestor('" + r.id["T1"] +
                           "', name) ORDER BY tagger_date LIMIT 1");
  // T1 reaches main only through the merge M, which is tagged v2. v1 on B is older than T1.
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0].at("name"), "v2");
}

TEST(AuthorTimesTest, TimesAndOffsetsEqualGitLog) {
  const auto rows = query(
      "SELECT commit_id, author_datetime, author_offset, datetime, committer_offset, author_local_datetime "
      "FROM commits");
  // The table holds HEAD's history, so S is not counted.
  ASSERT_EQ(rows.size(), std::stoul(git("rev-list --count HEAD")));
  for (const auto& row : rows) {
    const std::string& id = row.at("commit_id");
    // %x00 separates the fields with NUL bytes, and format:%z prints each date's zone as +HHMM or
    // -HHMM.
    const auto fields = split(git("log -1 --format=%at%x00%ad%x00%ct%x00%cd --date=format:%z " + id), '\0');
    ASSERT_EQ(fields.size(), 4u);
    // Converts a zone to signed minutes: "+0530" gives 5*60+30 = 330, and "-0700" gives -420.
    const auto minutes = [](const std::string& zone) {
      const int value = std::stoi(zone.substr(1, 2)) * 60 + std::stoi(zone.substr(3, 2));
      return std::to_string(zone[0] == '-' ? -value : value);
    };
    EXPECT_EQ(row.at("author_datetime"), datetime_text(std::stoll(fields[0]))) << id;
    EXPECT_EQ(row.at("author_offset"), minutes(fields[1])) << id;
    EXPECT_EQ(row.at("datetime"), datetime_text(std::stoll(fields[2]))) << id;
    EXPECT_EQ(row.at("committer_offset"), minutes(fields[3])) << id;
    // Local time is UTC seconds plus 60 times the offset; for example, +0530 adds 19800 seconds.
    EXPECT_EQ(row.at("author_local_datetime"),
              datetime_text(std::stoll(fields[0]) + 60 * std::stoll(minutes(fields[1]))))
        << id;
  }
}

TEST(AuthorTimesTest, LocalHoursGroupAndAuthorTimeIsServed) {
  const auto hours = query(
      "SELECT hour(author_local_datetime) AS h, count(*) AS n FROM commits GROUP BY h ORDER BY h");
  std::map<std::string, std::string> by_hour;
  for (const auto& row : hours) by_hour[row.at("h")] = row.at("n");
  // git shows each date in the zone its commit wrote.
  std::map<std::string, int> counted;
  // %H comes in each commit's own zone. stoi turns "05" into "5" to match the integer hours in the
  // query's output.
  for (const auto& hour : GitFixture::lines(git("log --format=%ad --date=format:%H HEAD"))) {
    if (!hour.empty()) ++counted[std::to_string(std::stoi(hour))];
  }
  std::map<std::string, std::string> expected;
  for (const auto& [hour, n] : counted) expected[hour] = std::to_string(n);
  EXPECT_EQ(by_hour, expected);
  // With author zones of +05:30 and -07:00, the local hours must spread over at least three
  // values.
  EXPECT_GE(by_hour.size(), 3u);
  // Author times lie 30 seconds before the committer times. T2's is 21:14:30 because of its slow
  // clock, which makes it the commit the "< 22:00" condition must find. B, T1 and C fall inside
  // the BETWEEN.
  for (const std::string& condition :
       {std::string("author_datetime BETWEEN '2023-11-14 22:14:00' AND '2023-11-14 22:18:00'"),
        std::string("author_datetime < '2023-11-14 22:00:00'")}) {
    const std::string served = "SELECT commit_id FROM commits WHERE " + condition;
    EXPECT_NE(plan(served).find("served by the table"), std::string::npos) << condition;
    const auto rows = query(served);
    EXPECT_FALSE(rows.empty()) << condition;
    // The IS NULL branch forces row-by-row evaluation, and the answer must still be the same rows
    // in the same order.
    EXPECT_EQ(rows, query(served + " OR commit_id IS NULL")) << condition;
  }
}

TEST(AuthorTimesTest, DescribeListsTheNewColumnsLast) {
  const auto rows = query("DESCRIBE commits");
  ASSERT_GE(rows.size(), 4u);
  // Only the last four rows of DESCRIBE are taken, so these columns must come after every other
  // column.
  const auto names = column(Rows(rows.end() - 4, rows.end()), "field");
  EXPECT_EQ(names, (std::vector<std::string>{"author_datetime", "author_offset", "committer_offset",
                                             "author_local_datetime"}));
  EXPECT_EQ(column(Rows(rows.end() - 4, rows.end()), "type"),
            (std::vector<std::string>{"DateTime", "Int", "Int", "DateTime"}));
}

}  // namespace
}  // namespace lorvo::e2e
