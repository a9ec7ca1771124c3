// The columns that name other things (a change's old path and kind, a commit's
// parents, the commit a reference names, a tag's own fields) and the title, read
// through the program and compared with what git itself answers on one repository
// that holds each case: a rename, a file that became a link and one that became a
// file, a mode-only change, a merge, tags light, annotated, of a tag and of a blob,
// a symbolic reference, and titles cut by a line of only white space.
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <tuple>

#include "e2e_support.h"

namespace lorvo::e2e {
namespace {

using Rows = std::vector<std::map<std::string, std::string>>;

class NamedObjects : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    fx_ = new GitFixture();
    GitFixture& fx = *fx_;
    constexpr long long t = 1700000000;
    fx.init("named");
    fx.write("named/a.txt", "one\ntwo\nthree\n");
    fx.write("named/sub/x.txt", "x\n");
    fx.write("named/run.sh", "echo\n");
    fx.write("named/target.txt", "target\n");
    std::filesystem::create_symlink("target.txt", fx.path("named/link"));
    fx.commit("named", "Title\n \nBody after a line of one space\n", t);
    fx.git("named", "mv a.txt moved.txt");
    std::filesystem::remove(fx.path("named/link"));
    fx.write("named/link", "a file now\n");
    std::filesystem::remove(fx.path("named/target.txt"));
    std::filesystem::create_symlink("moved.txt", fx.path("named/target.txt"));
    ::chmod(fx.path("named/run.sh").c_str(), 0755);
    fx.commit("named", "Two\nlines\n\t \nthree\n", t + 100);
    fx.git("named", "checkout -q -b side");
    fx.write("named/side.txt", "side\n");
    fx.commit("named", "  Side work\n", t + 200);
    fx.git("named", "checkout -q main");
    fx.write("named/sub/x.txt", "x\ny\n");
    fx.commit("named", "Main work\n", t + 300);
    fx.set_date(t + 400);
    fx.git("named", "merge -q --no-ff -m 'Merge side' side");
    fx.git("named", "tag light HEAD~1");
    fx.git("named", "tag -a annotated -m 'First release' HEAD~2");
    fx.git("named", "tag -a outer -m 'A tag of a tag' annotated");
    fx.git("named", "tag blob " + fx.rev_parse("named", "HEAD:moved.txt"));
    fx.git("named", "update-ref refs/remotes/origin/main HEAD~1");
    fx.git("named", "symbolic-ref refs/remotes/origin/HEAD refs/remotes/origin/main");
  }
  static void TearDownTestSuite() {
    delete fx_;
    fx_ = nullptr;
  }

  static std::string repo() { return fx_->path("named"); }
  static std::string git(const std::string& args) { return fx_->git("named", args); }

  static Rows query(const std::string& text) {
    const auto r = run_lorvo({"-r", repo(), "-o", "json", "-q", text});
    EXPECT_EQ(r.exit_code, 0) << text << "\n" << r.out << r.err;
    return json_rows(r.out);
  }

  // What `name^{commit}` names, or Null (as JSON shows it) where git names no commit.
  static std::string peeled(const std::string& name) {
    const std::string out = trim_newline(fx_->git("named", "rev-parse -q --verify '" + name + "^{commit}'", true));
    return out.empty() ? "Null" : out;
  }

  static GitFixture* fx_;
};

GitFixture* NamedObjects::fx_ = nullptr;

std::string kind_of(const std::string& mode) {
  if (mode == "120000") return "symlink";
  if (mode == "160000") return "submodule";
  return "file";
}

TEST_F(NamedObjects, ChangesMatchGitsRawStatusesOldPathsAndKinds) {
  // commit, mode, type, old path, path
  using Change = std::tuple<std::string, std::string, std::string, std::string, std::string>;
  std::set<Change> theirs;
  std::string commit;
  bool has_parent = false;
  for (const auto& line : split(git("log -M --raw --no-abbrev --diff-merges=first-parent --format='C %H %P'"), '\n')) {
    if (line.starts_with("C ")) {
      const auto fields = split(line, ' ');
      commit = fields[1];
      has_parent = fields.size() > 2 && !fields[2].empty();
      continue;
    }
    if (!line.starts_with(":") || !has_parent) continue;
    const auto columns = split(line, '\t');
    const auto modes = split(columns[0].substr(1), ' ');
    const std::string letter = modes[4].substr(0, 1);
    const bool paired = letter == "R" || letter == "C";
    theirs.emplace(commit, letter, kind_of(letter == "D" ? modes[0] : modes[1]), paired ? columns[1] : "Null",
                   paired ? columns[2] : columns[1]);
  }
  std::set<Change> ours;
  for (const auto& row : query("SELECT commit_id, mode, type, old_path, path FROM diffs_changes WHERE type <> 'directory'")) {
    ours.emplace(row.at("commit_id"), row.at("mode"), row.at("type"), row.at("old_path"), row.at("path"));
  }
  EXPECT_EQ(ours, theirs);
  // Each case is there: the rename, both type changes, and the mode-only change.
  const std::string second = trim_newline(git("rev-parse HEAD~2"));
  EXPECT_TRUE(ours.contains({second, "R", "file", "a.txt", "moved.txt"}));
  EXPECT_TRUE(ours.contains({second, "T", "file", "Null", "link"}));
  EXPECT_TRUE(ours.contains({second, "T", "symlink", "Null", "target.txt"}));
  // Only a rename has an old path: the others' is Null, not a text.
  EXPECT_EQ(query("SELECT path FROM diffs_changes WHERE old_path IS NOT NULL"), (Rows{{{"path", "moved.txt"}}}));
  EXPECT_EQ(query("SELECT path FROM diffs_changes WHERE old_path = ''"), Rows{});

  // A mode-only change is an M without lines; the directory rows are the rest.
  EXPECT_EQ(query("SELECT mode, insertions, removals FROM diffs_changes WHERE path = 'run.sh'"),
            (Rows{{{"mode", "M"}, {"insertions", "0"}, {"removals", "0"}}}));
  EXPECT_EQ(query("SELECT path FROM diffs_changes WHERE type = 'directory'"), (Rows{{{"path", "sub"}}}));
}

TEST_F(NamedObjects, ParentsMatchGitsList) {
  const auto rows = query("SELECT commit_id, parents, first_parent FROM commits");
  ASSERT_EQ(rows.size(), 5u);
  for (const auto& row : rows) {
    const std::string listed = trim_newline(git("log -1 --format=%P " + row.at("commit_id")));
    const auto parents = listed.empty() ? std::vector<std::string>() : split(listed, ' ');
    std::string shown;
    for (const auto& parent : parents) shown += (shown.empty() ? "" : ", ") + parent;
    EXPECT_EQ(row.at("parents"), "[" + shown + "]");
    EXPECT_EQ(row.at("first_parent"), parents.empty() ? "Null" : parents.front());
  }
}

TEST_F(NamedObjects, ReferencesNameTheCommitsGitPeelsThemTo) {
  for (const auto& row : query("SELECT full_name, commit_id FROM refs")) {
    EXPECT_EQ(row.at("commit_id"), peeled(row.at("full_name"))) << row.at("full_name");
  }
  const auto branches = query("SELECT name, commit_id FROM branches");
  ASSERT_EQ(branches.size(), 4u);  // main, side, origin/HEAD, origin/main
  for (const auto& row : branches) EXPECT_EQ(row.at("commit_id"), peeled(row.at("name"))) << row.at("name");

  const auto tags = query("SELECT name, commit_id, tagger_name, tagger_email, tagger_date, message FROM tags");
  ASSERT_EQ(tags.size(), 4u);
  for (const auto& row : tags) {
    const std::string& name = row.at("name");
    EXPECT_EQ(row.at("commit_id"), peeled("refs/tags/" + name)) << name;
    const auto fields = split(git("for-each-ref --format='%(objecttype)%00%(taggername)%00%(taggeremail:trim)%00"
                                  "%(taggerdate:unix)%00%(contents)' refs/tags/" + name),
                              '\0');
    ASSERT_EQ(fields.size(), 5u) << name;
    if (fields[0] != "tag") {
      EXPECT_EQ(row.at("tagger_name"), "Null") << name;
      EXPECT_EQ(row.at("message"), "Null") << name;
      continue;
    }
    EXPECT_EQ(row.at("tagger_name"), fields[1]) << name;
    EXPECT_EQ(row.at("tagger_email"), fields[2]) << name;
    EXPECT_EQ(row.at("tagger_date"), datetime_text(std::stoll(fields[3]))) << name;
    // for-each-ref ends its line after the contents.
    EXPECT_EQ(row.at("message") + "\n", fields[4]) << name;
  }
  // The tag of a blob names no commit; served and unserved reads agree on it.
  EXPECT_EQ(query("SELECT name FROM tags WHERE commit_id IS NULL"), (Rows{{{"name", "blob"}}}));
  EXPECT_EQ(query("SELECT name FROM tags WHERE commit_id = ''"), Rows{});
  EXPECT_EQ(query("SELECT name FROM tags WHERE concat(commit_id, '') = ''"), (Rows{{{"name", "blob"}}}));
  EXPECT_EQ(query("SELECT name FROM tags WHERE commit_id = '" + peeled("annotated") + "' ORDER BY name"),
            (Rows{{{"name", "annotated"}}, {{"name", "outer"}}}));
}

TEST_F(NamedObjects, TitlesAreGitsSubjectsBarLeadingBlanks) {
  const auto rows = query("SELECT commit_id, title FROM commits");
  for (const auto& row : rows) {
    std::string subject = trim_newline(git("log -1 --format=%s " + row.at("commit_id")));
    subject.erase(0, subject.find_first_not_of(' '));
    EXPECT_EQ(row.at("title"), subject) << row.at("commit_id");
  }
  EXPECT_EQ(query("SELECT title FROM commits WHERE parents_count = 0"), (Rows{{{"title", "Title"}}}));
}

}  // namespace
}  // namespace lorvo::e2e
