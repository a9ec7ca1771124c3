// Conditions of a WHERE handed down to the tables, and WHERE ... LIMIT read as a
// stream, change nothing but speed: every query answers exactly what the same query
// answers when written so that nothing can be handed down.
#include <algorithm>

#include "e2e_support.h"

namespace lorvo::e2e {
namespace {

// `{name}` in a condition stands for the column `name`: as it is in the query under
// test, and wrapped in a call that answers it unchanged, Null included (which nothing
// looks through), in the one it is compared with.
std::string with_columns(std::string text, bool plain) {
  for (std::size_t at = text.find('{'); at != std::string::npos; at = text.find('{', at)) {
    const std::size_t end = text.find('}', at);
    const std::string name = text.substr(at + 1, end - at - 1);
    const std::string column = plain ? name : "ifnull(" + name + ", NULL)";
    text.replace(at, end - at + 1, column);
    at += column.size();
  }
  return text;
}

ProcessResult run_over(const std::vector<std::string>& repos, const std::string& text) {
  std::vector<std::string> args;
  for (const auto& repo : repos) args.insert(args.end(), {"-r", repo});
  args.insert(args.end(), {"-o", "json", "-q", text});
  return run_lorvo(args);
}

// What one text answered: its output, and the exit code and standard error of the
// run it ended (0 and nothing when the run went on past it).
struct Answer {
  std::string out;
  int exit_code = 0;
  std::string err;
};

// Each text as `-q` would run it, but many in one process: the texts are the lines of
// a piped session, which runs every line as a text of its own. A marker result before
// each text tells where its output starts. A piped session ends at the first text that
// fails; the texts after it are run again in a new process, so every text is answered.
std::vector<Answer> run_each(const std::vector<std::string>& repos, const std::vector<std::string>& texts) {
  auto marker = [](std::size_t i) { return "[{\"case_marker\":\"" + std::to_string(i) + "\"}]\n"; };
  std::vector<std::string> args;
  for (const auto& repo : repos) args.insert(args.end(), {"-r", repo});
  args.insert(args.end(), {"-o", "json"});
  std::vector<Answer> answers;
  while (answers.size() < texts.size()) {
    const std::size_t first = answers.size();
    ProcessOptions input;
    for (std::size_t i = first; i < texts.size(); ++i) {
      EXPECT_EQ(texts[i].find('\n'), std::string::npos) << texts[i];
      input.stdin_text += "SELECT '" + std::to_string(i) + "' AS case_marker\n" + texts[i] + "\n";
    }
    const auto run = run_lorvo(args, input);
    std::size_t at = run.out.find(marker(first));
    if (at != 0) {
      // Not even the first marker came: the run failed before any text.
      ADD_FAILURE() << "no answer to " << texts[first] << "\n" << run.out << run.err;
      answers.push_back(Answer{run.out, run.exit_code, run.err});
      continue;
    }
    for (std::size_t i = first; i < texts.size() && at != std::string::npos; ++i) {
      const std::size_t begin = at + marker(i).size();
      at = i + 1 < texts.size() ? run.out.find(marker(i + 1), begin) : std::string::npos;
      if (at == std::string::npos) {
        answers.push_back(Answer{run.out.substr(begin), run.exit_code, run.err});
      } else {
        answers.push_back(Answer{run.out.substr(begin, at - begin), 0, ""});
      }
    }
  }
  return answers;
}

TEST(FilterPushdownTest, EveryTableAndConditionAnswersAsWithNothingHandedDown) {
  auto& f = Fixtures::get();
  const std::string history = f.path("history");
  const std::string order = f.path("order");
  // References that name no commit: tags of a blob, of a tree, and an annotated one of a tree.
  GitFixture extra;
  extra.init("objects");
  extra.write("objects/a.txt", "a\n");
  const std::string objects_commit = extra.commit("objects", "Only\n", 1700000000);
  extra.git("objects", "tag blob " + extra.rev_parse("objects", "HEAD:a.txt"));
  extra.git("objects", "tag tree " + extra.rev_parse("objects", "HEAD^{tree}"));
  extra.git("objects", "tag -a -m 'A tree' annotated-tree " + extra.rev_parse("objects", "HEAD^{tree}"));
  extra.git("objects", "tag commit HEAD");
  const std::string objects = extra.path("objects");
  const std::string history_repo = history + "/.git";
  std::string upper_b = f.ids["B"].substr(0, 7);
  std::transform(upper_b.begin(), upper_b.end(), upper_b.begin(), [](unsigned char c) { return std::toupper(c); });
  struct Case {
    std::string select;     // up to the WHERE
    std::string condition;  // with {column} marks
  };
  const std::string changes = "SELECT commit_id, path, mode, insertions, removals FROM diffs_changes";
  const std::string diffs = "SELECT commit_id, insertions, removals, files_changed FROM diffs";
  const std::string commits = "SELECT commit_id, title, repo FROM commits";
  const std::string named_changes = "SELECT commit_id, path, mode, type, old_path, insertions FROM diffs_changes";
  const std::vector<Case> cases = {
      {changes, "{path} = 'a.txt'"},
      {changes, "'new.txt' = {path}"},
      {changes, "{path} IN ('a.txt', 'dir/sub/f.txt', 'dir', 'missing')"},
      {changes, "{path} LIKE 'dir/%'"},
      {changes, "{path} LIKE 'DIR/S%'"},
      {changes, "{commit_id} = '" + f.ids["B"] + "'"},
      {changes, "{commit_id} LIKE '" + upper_b + "%'"},
      {changes, "{commit_id} = '" + upper_b + "'"},
      {changes, "{repo} = '" + history_repo + "'"},
      {changes, "{path} = 'a.txt' AND ({commit_id} IN ('" + f.ids["E"] + "', '" + f.ids["B"] + "')) AND insertions > 0"},
      {changes, "({path} IN ('a.txt', 'q1.txt')) AND {path} = 'q1.txt'"},
      // Beside computed conditions that cannot fail.
      {changes, "({commit_id} IN ('" + f.ids["E"] + "', '" + f.ids["B"] + "')) AND insertions + removals > 0"},
      {changes, "({path} IN ('a.txt', 'dir')) AND insertions * 2 - removals >= 0 AND lower({path}) IN ('a.txt')"},
      {diffs, "{commit_id} = '" + f.ids["M"] + "' AND files_changed - 1 < insertions"},
      // Forms that must not narrow anything.
      {changes, "{path} = 'a.txt' OR {path} = 'new.txt'"},
      {changes, "NOT ({path} = 'a.txt')"},
      {changes, "{path} NOT IN ('a.txt')"},
      {changes, "{path} LIKE 'dir_sub%'"},
      {changes, "{path} LIKE 'a.t%'"},
      {changes, "{path} LIKE '%.txt'"},
      {changes, "{path} = {mode}"},
      {diffs, "{commit_id} = '" + f.ids["M"] + "'"},
      {diffs, "{commit_id} IN ('" + f.ids["A"] + "', '" + f.ids["OM"] + "')"},
      {diffs, "{commit_id} LIKE '" + f.ids["D"].substr(0, 5) + "%' AND {repo} LIKE '%history%'"},
      {commits, "{commit_id} = '" + f.ids["C"] + "'"},
      {commits, "{commit_id} LIKE '" + f.ids["P1"].substr(0, 3) + "%'"},
      {commits, "{repo} = '" + history_repo + "' AND {title} LIKE 'f%'"},
      {commits, "{title} = 'Q1' OR {commit_id} = '" + f.ids["A"] + "'"},
      // Conditions the tables apply beside ones the WHERE alone decides, in either order.
      {commits, "{title} != 'Q1' AND {commit_id} LIKE '" + f.ids["D"].substr(0, 2) + "%' AND {repo} = '" +
                    history_repo + "'"},
      {changes, "{mode} = 'M' AND ({repo} IN ('" + order + "/.git', '" + history_repo +
                    "')) AND ({path} IN ('a.txt', 'q1.txt'))"},
      // What a change's diff tells before its lines are counted, and the commit a reference names.
      {named_changes, "{type} = 'file'"},
      {named_changes, "{type} LIKE 'DIR%' AND {path} LIKE 'g%'"},
      {named_changes, "{old_path} LIKE 'OLD%'"},
      {named_changes, "{old_path} = '' AND {mode} IN ('M', 'R')"},
      // A change that is no rename has no old path: Null, which passes no condition but
      // IS NULL, and which NOT, OR and IN answer by three-valued logic.
      {named_changes, "{old_path} = 'old.txt'"},
      {named_changes, "{old_path} IN ('old.txt', 'x') AND {type} = 'file'"},
      {named_changes, "{old_path} > 'a' AND {commit_id} = '" + f.ids["B"] + "'"},
      {named_changes, "{old_path} IS NULL AND {mode} = 'M'"},
      {named_changes, "{old_path} IS NOT NULL"},
      {named_changes, "NOT ({old_path} = 'old.txt')"},
      {named_changes, "{old_path} NOT IN ('x')"},
      {named_changes, "{old_path} LIKE 'old%' OR {mode} = 'A'"},
      {named_changes, "({old_path} = 'old.txt') IS NULL AND {path} LIKE 'a%'"},
      {commits, "{first_parent} = '" + f.ids["B"] + "'"},
      {commits, "{first_parent} LIKE '" + f.ids["A"].substr(0, 4) + "%' OR {first_parent} IS NULL"},
      {"SELECT name, tagger_name FROM tags", "{tagger_name} LIKE 'C%'"},
      {"SELECT name, tagger_name, message FROM tags", "NOT ({message} = 'x') OR {name} = 'v1'"},
      {named_changes, "{mode} = 'R' AND {path} IN ('new.txt', 'a.txt')"},
      {"SELECT name, commit_id FROM tags", "{commit_id} = '" + f.ids["M"] + "'"},
      {"SELECT full_name, commit_id FROM refs", "{commit_id} LIKE '" + f.ids["B"].substr(0, 4) + "%'"},
      {"SELECT name, commit_count, commit_id FROM branches", "{commit_id} IN ('" + f.ids["B"] + "', '')"},
      {"SELECT name, commit_id FROM tags", "{commit_id} IN ('" + objects_commit + "', '" + f.ids["E"] + "', '')"},
      {"SELECT name, commit_id FROM tags", "{commit_id} IS NULL OR {commit_id} LIKE '" + f.ids["A"].substr(0, 3) + "%'"},
      {"SELECT name, commit_id FROM tags", "NOT ({commit_id} = '" + objects_commit + "')"},
      {"SELECT full_name, commit_id FROM refs", "{commit_id} = '' OR {full_name} LIKE 'refs/tags/%'"},
      {"SELECT name, type, repo FROM refs", "{name} LIKE 'v%'"},
      {"SELECT name, repo FROM tags", "{repo} = '" + history_repo + "'"},
      {"SELECT name, is_head FROM branches", "{name} = 'main'"},
  };
  // Counted, ordered, distinct: the WHERE comes before all of them, and an empty table
  // after it must look the same too. With GROUP BY no group is left when the WHERE
  // removed every row, but one empty group when the table had none.
  const std::vector<std::string> whole_queries = {
      "SELECT count(commit_id) FROM diffs_changes WHERE {path} = 'missing'",
      "SELECT count(commit_id), max(insertions) FROM diffs_changes WHERE {path} IN ('a.txt', 'p1.txt')",
      "SELECT DISTINCT mode FROM diffs_changes WHERE {path} IN ('a.txt', 'new.txt') ORDER BY mode DESC",
      "SELECT path FROM diffs_changes WHERE {path} = 'missing' ORDER BY path",
      "SELECT path, count(commit_id) AS n FROM diffs_changes WHERE {path} IN ('a.txt', 'p1.txt') GROUP BY path "
      "ORDER BY path",
      "SELECT mode, max(insertions) FROM diffs_changes WHERE {path} = 'missing' GROUP BY mode",
      // Grouped, aggregated and windowed over the commits the WHERE names, a root
      // commit (no changes) and a commit that does not exist among them.
      "SELECT author_name, sum(insertions) AS s, count() AS n FROM diffs WHERE {commit_id} = '" + f.ids["B"] +
          "' GROUP BY author_name",
      "SELECT mode, count() AS n FROM diffs_changes WHERE ({commit_id} IN ('" + f.ids["E"] + "', '" + f.ids["B"] +
          "', '" + f.ids["A"] + "')) GROUP BY mode ORDER BY mode",
      "SELECT mode, count() AS n FROM diffs_changes WHERE {commit_id} = '" + f.ids["A"] + "' GROUP BY mode",
      "SELECT mode, count() AS n FROM diffs_changes WHERE {commit_id} = '" + std::string(40, 'f') + "' GROUP BY mode",
      "SELECT count() AS n, sum(insertions) AS s FROM diffs WHERE {commit_id} = 'missing'",
      "SELECT author_name, count() AS n FROM commits WHERE {commit_id} LIKE '" + f.ids["D"].substr(0, 4) +
          "%' GROUP BY author_name HAVING n > 0",
      "SELECT path, row_number() OVER (ORDER BY path) AS r FROM diffs_changes WHERE ({commit_id} IN ('" + f.ids["B"] +
          "', '" + f.ids["D"] + "')) QUALIFY r > 1 ORDER BY r DESC",
      "SELECT DISTINCT mode FROM diffs_changes WHERE {commit_id} = '" + f.ids["B"] + "' GROUP BY mode, path",
      "SELECT name, count() AS n FROM tags WHERE {name} = 'none' GROUP BY name",
      "SELECT count() AS n, count(old_path) AS renamed FROM diffs_changes WHERE {old_path} LIKE 'o%'",
      // Keys of a narrowed table handed to the other: a Null key pairs with nothing.
      "SELECT c.title, p.title AS before FROM commits c JOIN commits p ON p.commit_id = {c.first_parent} "
      "WHERE {c.title} IN ('Fix parser', 'Initial import', 'R') ORDER BY c.title",
      "SELECT c.title, p.title AS after FROM commits p JOIN commits c ON {c.first_parent} = p.commit_id "
      "WHERE {p.title} IN ('Initial import', 'R') ORDER BY c.title",
      "SELECT t.name, c.title FROM tags t JOIN commits c ON c.commit_id = {t.commit_id} WHERE {c.title} LIKE '%' "
      "ORDER BY t.name",
  };
  const std::vector<std::vector<std::string>> repositories = {{history}, {history, order}, {objects, history}};
  std::vector<std::string> texts;
  for (const auto& c : cases) {
    // The whole table, and slices that stream through the WHERE and stop early.
    const std::string query = c.select + " WHERE " + c.condition;
    texts.push_back(query + "; " + query + " LIMIT 2; " + query + " LIMIT 1 OFFSET 2; " + query + " LIMIT 0");
  }
  texts.insert(texts.end(), whole_queries.begin(), whole_queries.end());
  std::vector<std::string> plain_texts, wrapped_texts;
  for (const auto& text : texts) {
    plain_texts.push_back(with_columns(text, true));
    wrapped_texts.push_back(with_columns(text, false));
  }
  std::size_t compared = 0;
  for (const auto& repos : repositories) {
    const auto plain = run_each(repos, plain_texts);
    const auto wrapped = run_each(repos, wrapped_texts);
    ASSERT_EQ(plain.size(), texts.size());
    ASSERT_EQ(wrapped.size(), texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i) {
      const std::string& text = plain_texts[i];
      EXPECT_EQ(plain[i].exit_code, 0) << text << "\n" << plain[i].out << plain[i].err;
      EXPECT_EQ(plain[i].out, wrapped[i].out) << text << " over " << repos.size();
      EXPECT_EQ(plain[i].exit_code, wrapped[i].exit_code) << text;
      ++compared;
    }
  }
  EXPECT_EQ(compared, repositories.size() * (cases.size() + whole_queries.size()));
}

// A repository that the conditions rule out is still read far enough to fail.
TEST(FilterPushdownTest, RepositoriesRuledOutStillFail) {
  auto& f = Fixtures::get();
  const std::vector<std::string> repos = {f.path("history"), f.path("empty")};
  for (const std::string table : {"commits", "diffs", "diffs_changes"}) {
    const std::string where = " WHERE repo = '" + f.path("history") + "/.git'";
    for (const std::string& query : {"SELECT commit_id FROM " + table + where + " LIMIT 1",
                                    "SELECT commit_id, count() AS n FROM " + table + where + " GROUP BY commit_id"}) {
      const auto r = run_over(repos, query);
      EXPECT_EQ(r.out, kRed + "[Exception]: Branch 'refs/heads/main' does not have any commits" + kReset + "\n")
          << query;
      EXPECT_EQ(r.exit_code, 1) << query;
    }
  }
}

}  // namespace
}  // namespace lorvo::e2e
