// What SQL users write out of habit (`count(*)`, `count(DISTINCT x)`, table aliases,
// qualified names, a misspelt name in ON, a shared column compared with itself) gets
// either the answer they meant or a diagnostic that says what to write instead; and a
// table joined twice lines every value up under its own title in every format.
#include <map>
#include <set>
#include <sstream>

#include "e2e_support.h"

namespace lorvo::e2e {
namespace {

// The whole printed diagnostic of a one-line query marked from `start` over `length`
// columns.
std::string diagnostic_text(const std::string& query, const std::string& message, std::size_t start,
                            std::size_t length, const std::vector<std::string>& helps) {
  std::string text = kRed + "[Error]: " + message + "\n" + "  --> Location 1:" + std::to_string(start) +
                     "\n"
                     "   |\n"
                     "-> | " +
                     query +
                     "\n"
                     "   | \n"
                     "   | " +
                     std::string(start, '-') + kYellow + std::string(length, '^') + "\n" + kRed + "   |\n";
  if (!helps.empty()) text += kCyan;
  for (const auto& help : helps) text += " = Help: " + help + "\n";
  text.pop_back();
  return text + kReset + "\n";
}

const std::string kDescribeHelp = "`DESCRIBE <table>` lists a table's columns; docs/tables.md describes every table";

TEST(MessagesTest, HabitsFromOtherSqlGetAMessageThatLeadsToTheFix) {
  struct Case {
    std::string query;
    std::string marked;  // the marked text, found in the query
    std::string message;
    std::vector<std::string> helps;
  };
  const std::vector<Case> cases = {
      {"SELECT sum(*) FROM diffs", "*", "`*` is not an argument of `sum`",
       {"Only `count(*)` takes `*`, and counts the rows as `count()` does; other functions take values, such as a "
        "column name"}},
      {"SELECT x.title FROM commits c", "x.title", "No table of this query is read as `x`",
       {"a table of the query is read as `c`"}},
      {"SELECT title FROM commits c WHERE c.titel = 'a'", "c.titel", "Table `commits`, read as `c`, has no column `titel`",
       {"a column with a similar name exists: `c.title`"}},
      {"SELECT title FROM commits c JOIN tags c ON TRUE", "tags", "Two tables of the join are read as `c`",
       {"Give each its own alias: `FROM tags a JOIN tags b ON ...`"}},
      {"SELECT author_name FROM commits WHERE commit_id IN (SELECT commit_id FROM diffs WHERE titel = 'a')", "titel",
       "Unknown column `titel`", {"a column with a similar name exists: `title`", kDescribeHelp}},
      {"SELECT name FROM branches JOIN refs ON nme = full_name", "nme", "Unknown column `nme`",
       {"a column with a similar name exists: `name`", kDescribeHelp}},
      {"SELECT name FROM tags WHERE nme = 'v1'", "nme", "Unknown column `nme`",
       {"a column with a similar name exists: `name`", kDescribeHelp}},
      {"SELECT title FROM commits JOIN diffs ON commit_id < commit_id", "commit_id < commit_id",
       "Column `commit_id` is in both tables, so this condition compares the first table's `commit_id` with itself",
       {"Name each side with its table or alias: `commits.commit_id = diffs.commit_id`"}},
      {"SELECT title FROM commits JOIN diffs ON NOT (commit_id IN (commit_id))", "NOT (commit_id IN (commit_id))",
       "Column `commit_id` is in both tables, so this condition compares the first table's `commit_id` with itself",
       {"Name each side with its table or alias: `commits.commit_id = diffs.commit_id`"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    // A single character marked (an alias, `*`) is the last one of its kind.
    const std::size_t start = c.marked.size() == 1 ? c.query.rfind(c.marked) : c.query.find(c.marked);
    ASSERT_NE(start, std::string::npos);
    const auto r = run_in_history({"-q", c.query});
    EXPECT_EQ(r.out, diagnostic_text(c.query, c.message, start, c.marked.size(), c.helps));
    EXPECT_EQ(r.exit_code, 1);
  }
}

// `count(*)` answers what `count()` answers, and the form the DISTINCT help shows
// counts what git counts.
TEST(MessagesTest, CountStarAndTheDistinctFormAnswer) {
  const std::vector<std::pair<std::string, std::string>> pairs = {
      {"SELECT count(*) AS n FROM commits", "SELECT count() AS n FROM commits"},
      {"SELECT author_name, count(*) AS n FROM commits GROUP BY author_name ORDER BY n",
       "SELECT author_name, count() AS n FROM commits GROUP BY author_name ORDER BY n"},
      {"SELECT repo, count(*) OVER (PARTITION BY repo) AS n FROM refs",
       "SELECT repo, count() OVER (PARTITION BY repo) AS n FROM refs"},
  };
  for (const auto& [star, empty] : pairs) {
    const auto with_star = run_in_history({"-o", "csv", "-q", star});
    const auto without = run_in_history({"-o", "csv", "-q", empty});
    EXPECT_EQ(with_star.exit_code, 0) << star << "\n" << with_star.out;
    EXPECT_EQ(with_star.out, without.out) << star;
  }
  const std::string commits =
      Fixtures::get().git.git("history", "rev-list --count HEAD");
  EXPECT_EQ(run_in_history({"-o", "csv", "-q", "SELECT count(*) AS n FROM commits"}).out,
            "n\n" + commits + "\n");

  std::istringstream names(Fixtures::get().git.git("history", "log --format=%an HEAD"));
  std::set<std::string> authors;
  for (std::string line; std::getline(names, line);) authors.insert(line);
  ASSERT_GE(authors.size(), 2u);
  const auto r = run_in_history(
      {"-o", "csv", "-q", "SELECT DISTINCT count() OVER () AS n FROM commits GROUP BY author_name"});
  EXPECT_EQ(r.out, "n\n" + std::to_string(authors.size()) + "\n\n");
  EXPECT_EQ(r.exit_code, 0);
}

// One row of a table as the program prints it in CSV, split into its values.
std::vector<std::vector<std::string>> csv_rows(const std::string& query) {
  const auto r = run_in_history({"-o", "csv", "-q", query});
  EXPECT_EQ(r.exit_code, 0) << query << "\n" << r.out;
  std::vector<std::vector<std::string>> rows;
  for (const auto& line : split(r.out, '\n')) {
    if (!line.empty()) rows.push_back(split(line, ','));
  }
  if (!rows.empty()) rows.erase(rows.begin());  // the titles
  return rows;
}

// A table as the program prints it in CSV, quoted values read back as written.
struct Records {
  std::vector<std::string> titles;
  std::vector<std::vector<std::string>> rows;
};

Records records(const std::string& query) {
  const auto r = run_in_history({"-o", "csv", "-q", query});
  EXPECT_EQ(r.exit_code, 0) << query << "\n" << r.out;
  std::vector<std::vector<std::string>> lines(1);
  std::string cell;
  bool quoted = false;
  for (std::size_t i = 0; i < r.out.size(); ++i) {
    const char c = r.out[i];
    if (quoted) {
      if (c == '"' && i + 1 < r.out.size() && r.out[i + 1] == '"') {
        cell += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        cell += c;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      lines.back().push_back(std::move(cell));
      cell.clear();
    } else if (c == '\n') {
      if (!cell.empty() || !lines.back().empty()) lines.back().push_back(std::move(cell));
      cell.clear();
      lines.emplace_back();
    } else {
      cell += c;
    }
  }
  Records out;
  for (auto& line : lines) {
    if (line.empty()) continue;
    if (out.titles.empty()) {
      out.titles = std::move(line);
    } else {
      out.rows.push_back(std::move(line));
    }
  }
  return out;
}

// The objects of a JSON list, each value as CSV shows it: a Null as `Null`.
std::vector<std::map<std::string, std::string>> json_objects(const std::string& out) {
  std::vector<std::map<std::string, std::string>> rows;
  const nlohmann::json doc = nlohmann::json::parse(out, nullptr, false);
  EXPECT_TRUE(doc.is_array()) << out;
  if (!doc.is_array()) return rows;
  for (const auto& object : doc) {
    std::map<std::string, std::string> row;
    for (const auto& [key, value] : object.items()) {
      row[key] = value.is_null() ? "Null" : value.is_string() ? value.get<std::string>() : value.dump();
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

// The rows of a YAML list of flat mappings, each as its keys and values in order; a
// value in double quotes is read without them (none of the values here holds an escape).
std::vector<std::vector<std::pair<std::string, std::string>>> yaml_rows(const std::string& out) {
  std::vector<std::vector<std::pair<std::string, std::string>>> rows;
  for (const auto& line : split(out, '\n')) {
    if (line.empty() || line == "---") continue;
    if (line.starts_with("- ")) rows.emplace_back();
    const auto colon = line.find(": ");
    if (rows.empty() || colon == std::string::npos || line.size() < 2) {
      ADD_FAILURE() << "unexpected YAML line: " << line;
      continue;
    }
    std::string value = line.substr(colon + 2);
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    rows.back().emplace_back(line.substr(2, colon - 2), value);
  }
  return rows;
}

// A table joined twice: titles in join order, every row exactly as wide, each value
// under its own title, in every output format.
TEST(JoinsTest, ATableJoinedTwiceLinesUpInEveryFormat) {
  const std::string query = "SELECT * FROM tags JOIN refs JOIN tags";
  const Records tags = records("SELECT * FROM tags");
  // A joined table lists first the names it shares with the tables before it.
  const Records refs = records("SELECT name, repo, commit_id, full_name, type FROM refs");
  // The tables read alone are git's own.
  std::set<std::string> tag_names;
  for (const auto& tag : tags.rows) tag_names.insert(tag.at(0));
  std::istringstream listed(Fixtures::get().git.git("history", "tag"));
  std::set<std::string> git_tags;
  for (std::string line; std::getline(listed, line);) git_tags.insert(line);
  ASSERT_EQ(tag_names, git_tags);
  ASSERT_FALSE(refs.rows.empty());

  std::vector<std::string> titles = tags.titles;
  titles.insert(titles.end(), refs.titles.begin(), refs.titles.end());
  titles.insert(titles.end(), tags.titles.begin(), tags.titles.end());
  std::vector<std::vector<std::string>> expected;
  for (const auto& first : tags.rows) {
    for (const auto& ref : refs.rows) {
      for (const auto& second : tags.rows) {
        std::vector<std::string> row = first;
        row.insert(row.end(), ref.begin(), ref.end());
        row.insert(row.end(), second.begin(), second.end());
        expected.push_back(std::move(row));
      }
    }
  }

  // CSV: the titles, then the rows.
  const Records joined = records(query);
  EXPECT_EQ(joined.titles, titles);
  EXPECT_EQ(joined.rows, expected);

  // JSON and YAML key a row by title; a title given twice keeps its later column.
  // YAML keeps the key at the place of its last column.
  std::vector<std::map<std::string, std::string>> objects;
  for (const auto& row : expected) {
    std::map<std::string, std::string> object;
    for (std::size_t i = 0; i < titles.size(); ++i) object[titles[i]] = row[i];
    objects.push_back(std::move(object));
  }
  std::vector<std::string> keys;
  for (std::size_t i = 0; i < titles.size(); ++i) {
    if (std::find(titles.begin() + static_cast<std::ptrdiff_t>(i) + 1, titles.end(), titles[i]) == titles.end()) {
      keys.push_back(titles[i]);
    }
  }
  const auto as_json = run_in_history({"-o", "json", "-q", query});
  EXPECT_EQ(json_objects(as_json.out), objects);
  EXPECT_EQ(as_json.exit_code, 0);
  const auto as_yaml = run_in_history({"-o", "yaml", "-q", query});
  const auto members = yaml_rows(as_yaml.out);
  EXPECT_EQ(members.size(), expected.size()) << as_yaml.out;
  for (const auto& member : members) {
    std::vector<std::string> member_keys;
    for (const auto& [key, value] : member) member_keys.push_back(key);
    EXPECT_EQ(member_keys, keys);
  }
  EXPECT_EQ(as_yaml.exit_code, 0);

  // The rendered table: the titles in join order and every row with their number of cells.
  const auto rendered = run_in_history({"-o", "render", "-q", query});
  EXPECT_EQ(rendered.exit_code, 0);
  std::vector<std::string> lines;
  for (const auto& line : split(rendered.out, '\n')) {
    if (line.starts_with("│")) lines.push_back(line);
  }
  ASSERT_GE(lines.size(), expected.size() + 1) << rendered.out;
  std::vector<std::string> shown;
  for (const auto& cell : split(lines.front(), ' ')) {
    if (!cell.empty() && cell != "│" && cell != "┆") shown.push_back(cell);
  }
  EXPECT_EQ(shown, titles);
  for (const auto& line : lines) {
    std::size_t separators = 0;
    for (std::size_t at = line.find("┆"); at != std::string::npos; at = line.find("┆", at + 1)) ++separators;
    EXPECT_EQ(separators, titles.size() - 1) << line;
  }
}

// Clauses that fetch hidden columns, and a computed value, over a table joined twice:
// the hidden values of every read stay apart from the visible ones.
TEST(JoinsTest, ATableJoinedTwiceWithHiddenAndComputedColumns) {
  const auto joined = run_in_history(
      {"-o", "csv", "-q",
       "SELECT name, upper(type) AS kind FROM tags JOIN refs ON full_name = 'refs/heads/main' JOIN tags "
       "WHERE repo != '' ORDER BY name"});
  EXPECT_EQ(joined.exit_code, 0) << joined.out;
  const auto sorted = csv_rows("SELECT name FROM tags ORDER BY name");
  const auto tags = csv_rows("SELECT name FROM tags");
  // name of the first read, name of refs, the computed kind, name of the second read;
  // the sort keeps the pairs of one first name in the order they were formed.
  std::string expected = "name,name,kind,name\n";
  for (const auto& first : sorted) {
    for (const auto& second : tags) expected += first[0] + ",main,LOCALBRANCH," + second[0] + "\n";
  }
  EXPECT_EQ(joined.out, expected + "\n");
}

}  // namespace
}  // namespace lorvo::e2e
