// The tables of named revisions: `files` against `git ls-tree -r -l`, and
// `revision_changes` against `git diff -M`, on a repository with links, an
// executable, a submodule entry, nested directories and a rename.
#include <filesystem>
#include <set>

#include "e2e_support.h"

namespace lorvo::e2e {
namespace {

// v1 (annotated) and its parent v0 (light), then two commits on top: a rename with an
// edit, a deletion, a link turned into a file and a new nested file.
struct Releases {
  GitFixture fx;
  std::string repo;
  Releases() {
    repo = fx.init("r");
    fx.write("r/README", "readme\n");
    fx.write("r/src/main.c", "int main(void) {\n  return 0;\n}\n");
    fx.commit("r", "v0\n", 1700000000);
    fx.git("r", "tag v0");
    fx.write("r/src/lib/util.c", "one\ntwo\nthree\nfour\nfive\nsix\nseven\neight\n");
    fx.write("r/src/lib-x.h", "x\n");
    fx.write("r/src/lib.h", "h\n");
    fx.write("r/tools/build.sh", "#!/bin/sh\nmake\n");
    std::filesystem::permissions(fx.path("r/tools/build.sh"), std::filesystem::perms::owner_exec,
                                 std::filesystem::perm_options::add);
    std::filesystem::create_symlink("src/main.c", fx.path("r/entry"));
    fx.write("r/logo.bin", std::string("\x89PNG\0\0\x01", 7));
    fx.write("r/gone.txt", "gone\n");
    // An unpopulated submodule: its empty directory keeps the entry through `add -A`.
    std::filesystem::create_directories(fx.path("r/vendor/dep"));
    fx.git("r", "update-index --add --cacheinfo 160000,2222222222222222222222222222222222222222,vendor/dep");
    fx.commit("r", "v1\n", 1700000100);
    fx.set_date(1700000100);
    fx.git("r", "tag -a v1 -m v1");
    fx.git("r", "mv src/lib/util.c src/util.c");
    fx.write("r/src/util.c", "one\ntwo\nthree\nfour\nfive\nsix\nseven\neight\nnine\n");
    std::filesystem::remove(fx.path("r/gone.txt"));
    std::filesystem::remove(fx.path("r/entry"));
    fx.write("r/entry", "now a file\n");
    fx.commit("r", "after v1\n", 1700000200);
    fx.write("r/docs/deep/er/guide.md", "# Guide\n\nText\n");
    fx.git("r", "update-index --add --cacheinfo 160000,3333333333333333333333333333333333333333,vendor/dep");
    fx.commit("r", "head\n", 1700000300);
  }

  ProcessResult query(const std::string& text, const std::string& format = "json") const {
    return run_lorvo({"-r", repo, "-o", format, "-q", text});
  }
};

Releases& releases() {
  static Releases r;
  return r;
}

// The rows written as `git ls-tree -r -l -z` writes its lines.
std::string as_ls_tree(const std::vector<std::map<std::string, std::string>>& rows) {
  std::string out;
  for (const auto& row : rows) {
    std::string size = row.at("size") == "Null" ? "-" : row.at("size");
    if (size.size() < 7) size.insert(0, 7 - size.size(), ' ');
    const std::string type = row.at("type") == "submodule" ? "commit" : "blob";
    out += row.at("mode") + " " + type + " " + row.at("blob_id") + " " + size + "\t" + row.at("path") + '\0';
  }
  return out;
}

TEST(FilesTableTest, ListsWhatLsTreeListsAtHeadAndAtTags) {
  auto& r = releases();
  const std::map<std::string, std::string> queries = {
      {"HEAD", "SELECT mode, type, blob_id, size, path FROM files"},
      {"v1", "SELECT mode, type, blob_id, size, path FROM files WHERE revision = 'v1'"},
      {"v0", "SELECT mode, type, blob_id, size, path FROM files WHERE revision = 'v0'"},
  };
  for (const auto& [revision, query] : queries) {
    SCOPED_TRACE(revision);
    const auto result = r.query(query);
    ASSERT_EQ(result.exit_code, 0) << result.out << result.err;
    EXPECT_EQ(as_ls_tree(json_rows(result.out)), r.fx.git("r", "ls-tree -r -l -z " + revision));
  }
}

TEST(FilesTableTest, TypesModesAndLinesOfEachKindOfEntry) {
  auto& r = releases();
  const auto result = r.query(
      "SELECT path, type, mode, size, line_count, revision FROM files WHERE revision = 'v1' ORDER BY path", "csv");
  EXPECT_EQ(result.out,
            "path,type,mode,size,line_count,revision\n"
            "README,file,100644,7,1,v1\n"
            "entry,symlink,120000,10,1,v1\n"
            "gone.txt,file,100644,5,1,v1\n"
            "logo.bin,file,100644,7,Null,v1\n"
            "src/lib-x.h,file,100644,2,1,v1\n"
            "src/lib.h,file,100644,2,1,v1\n"
            "src/lib/util.c,file,100644,40,8,v1\n"
            "src/main.c,file,100644,31,3,v1\n"
            "tools/build.sh,file,100755,15,2,v1\n"
            "vendor/dep,submodule,160000,Null,Null,v1\n\n")
      << result.err;
  EXPECT_EQ(result.exit_code, 0);
}

// Any spelling git reads names the revision; each listed revision's rows come in the
// order the query lists them, each revision once, with the text the query gave.
// The sum of the sizes `git ls-tree -l` lists.
long long total_size(const std::string& listing) {
  long long total = 0;
  for (const auto& line : GitFixture::lines(listing)) {
    const std::string head = line.substr(0, line.find('\t'));
    const std::string size = head.substr(head.rfind(' ') + 1);
    if (!size.empty() && size != "-") total += std::stoll(size);
  }
  return total;
}

TEST(FilesTableTest, SeveralRevisionsInOneQuery) {
  auto& r = releases();
  const std::string v1 = r.fx.rev_parse("r", "v1^{commit}");
  const auto result = r.query("SELECT revision, count() AS n, sum(size) AS bytes FROM files WHERE revision IN ('HEAD~2', '" +
                              v1.substr(0, 10) + "', 'v0', '" + v1 + "', 'v0') GROUP BY revision");
  ASSERT_EQ(result.exit_code, 0) << result.out;
  std::map<std::string, std::string> listed;
  for (const auto& row : json_rows(result.out)) listed[row.at("revision")] = row.at("n") + " " + row.at("bytes");
  const std::string v1_files = "10 " + std::to_string(total_size(r.fx.git("r", "ls-tree -r -l v1")));
  EXPECT_EQ(listed, (std::map<std::string, std::string>{{"HEAD~2", v1_files},
                                                        {v1.substr(0, 10), v1_files},
                                                        {v1, v1_files},
                                                        {"v0", "2 38"}}));

  const auto ordered = r.query("SELECT revision FROM files WHERE revision IN ('v0', 'HEAD')", "csv");
  const auto lines = GitFixture::lines(ordered.out);
  ASSERT_GT(lines.size(), 3U);
  EXPECT_EQ(lines[1], "v0");
  EXPECT_EQ(lines[2], "v0");
  EXPECT_EQ(lines[3], "HEAD");
}

TEST(FilesTableTest, AnUnknownRevisionIsAnError) {
  auto& r = releases();
  for (const std::string& query : {std::string("SELECT path FROM files WHERE revision = 'v9'"),
                                   std::string("SELECT count() FROM files WHERE revision IN ('v1', 'v9')"),
                                   std::string("SELECT path FROM revision_changes WHERE from_revision = 'v9' AND "
                                               "to_revision = 'v1'")}) {
    const auto result = r.query(query);
    EXPECT_EQ(result.exit_code, 1) << query;
    EXPECT_NE(result.out.find("The revision \"v9\" names no commit"), std::string::npos) << result.out;
  }
}

// A filter that leaves no row still reads the table at the revision the query named,
// not at HEAD, which here has no commits.
TEST(FilesTableTest, AnEmptiedFilterKeepsTheNamedRevision) {
  GitFixture fx;
  fx.git(".", "clone -q " + testing::shell_quote(releases().repo) + " c");
  fx.git("c", "checkout -q --orphan fresh");
  const std::string repo = fx.path("c");
  const auto counted = run_lorvo({"-r", repo, "-o", "csv", "-q",
                                  "SELECT count() AS n FROM files WHERE revision = 'v1' AND path = 'nowhere'"});
  EXPECT_EQ(counted.out, "n\n0\n\n") << counted.err;
  EXPECT_EQ(counted.exit_code, 0);
  const auto head = run_lorvo({"-r", repo, "-o", "csv", "-q", "SELECT count() AS n FROM files"});
  EXPECT_EQ(head.exit_code, 1);
  EXPECT_NE(head.out.find("does not have any commits"), std::string::npos) << head.out;
}

// Sizes and lines read blobs only for the queries that show them.
TEST(FilesTableTest, BlobsAreReadOnlyForTheColumnsThatNeedThem) {
  GitFixture fx;
  // A copy of its loose objects, so that one blob can go missing without damaging a pack.
  fx.shell("cp -a " + testing::shell_quote(releases().repo) + " " + testing::shell_quote(fx.path("c")));
  const std::string blob = fx.rev_parse("c", "HEAD:README");
  std::filesystem::remove(fx.loose_object_path("c", blob));
  const std::string repo = fx.path("c");
  const auto paths = run_lorvo({"-r", repo, "-o", "csv", "-q", "SELECT count() AS n FROM files"});
  EXPECT_EQ(paths.out, "n\n10\n\n") << paths.err;
  for (const char* column : {"size", "line_count"}) {
    const auto read = run_lorvo({"-r", repo, "-o", "csv", "-q", std::string("SELECT ") + column + " FROM files"});
    EXPECT_EQ(read.exit_code, 1) << column;
    EXPECT_NE(read.out.find("Could not read blob " + blob), std::string::npos) << read.out;
  }
}

// The list of `git diff -M --name-status` and the counts of `git diff -M --numstat`,
// in git's order, either way round.
TEST(RevisionChangesTest, EqualsGitDiffBetweenTwoRevisions) {
  auto& r = releases();
  for (const auto& [from, to] : {std::pair<std::string, std::string>{"v1", "HEAD"}, {"HEAD", "v1"}, {"v0", "v1"}}) {
    SCOPED_TRACE(from + ".." + to);
    const auto result = r.query("SELECT status, old_path, path, insertions, removals, type FROM revision_changes "
                                "WHERE from_revision = '" + from + "' AND to_revision = '" + to + "'");
    ASSERT_EQ(result.exit_code, 0) << result.out;
    // As `--raw -z` and `--numstat -z` write them: a rename's two paths apart.
    std::string statuses, counts;
    for (const auto& row : json_rows(result.out)) {
      const bool moved = row.at("old_path") != "Null";
      statuses += row.at("status") + '\0' + (moved ? row.at("old_path") + '\0' : "") + row.at("path") + '\0';
      if (row.at("type") == "submodule") continue;  // git counts a line "Subproject commit …" there
      const bool binary = row.at("path") == "logo.bin";
      counts += (binary ? std::string("-\t-") : row.at("insertions") + "\t" + row.at("removals")) + "\t" +
                (moved ? '\0' + row.at("old_path") + '\0' : "") + row.at("path") + '\0';
    }
    // Each record of --raw starts with the modes and ids, then the status and its score.
    std::string git_statuses;
    for (const auto& field : GitFixture::split(r.fx.git("r", "diff -M --raw -z " + from + " " + to), '\0')) {
      git_statuses += field.starts_with(":") ? field.substr(field.rfind(' ') + 1, 1) : field;
      git_statuses += '\0';
    }
    std::string git_counts = r.fx.git("r", "diff -M --numstat -z " + from + " " + to);
    if (const auto at = git_counts.find("\tvendor/dep"); at != std::string::npos) {
      const auto start = git_counts.rfind('\0', at);
      const auto begin = start == std::string::npos ? 0 : start + 1;
      git_counts.erase(begin, git_counts.find('\0', at) + 1 - begin);
    }
    EXPECT_EQ(statuses, git_statuses);
    EXPECT_EQ(counts, git_counts);
  }
}

// Each pair of the two lists, the old side's revision first; conditions on the
// change's own columns leave the same rows as a filter after the read would.
TEST(RevisionChangesTest, PairsAndFilters) {
  auto& r = releases();
  const auto pairs = r.query("SELECT from_revision, to_revision, count() AS n FROM revision_changes "
                             "WHERE from_revision IN ('v0', 'v1') AND to_revision IN ('HEAD', 'v1') "
                             "GROUP BY from_revision, to_revision ORDER BY from_revision, to_revision",
                             "csv");
  EXPECT_EQ(pairs.out, "from_revision,to_revision,n\nv0,HEAD,8\nv0,v1,8\nv1,HEAD,5\n\n") << pairs.err;
  const std::string both = "WHERE from_revision = 'v1' AND to_revision = 'HEAD'";
  for (const std::string& condition : {std::string("status = 'R'"), std::string("type = 'submodule'"),
                                       std::string("path IN ('src/util.c', 'gone.txt')"),
                                       std::string("old_path = 'src/lib/util.c'")}) {
    SCOPED_TRACE(condition);
    const auto served = r.query("SELECT path, status FROM revision_changes " + both + " AND " + condition, "csv");
    const auto after = r.query("SELECT path, status FROM (SELECT * FROM revision_changes " + both + ") AS c WHERE " +
                                   condition,
                               "csv");
    EXPECT_EQ(served.exit_code, 0) << served.out;
    EXPECT_EQ(served.out, after.out);
    EXPECT_GT(GitFixture::lines(served.out).size(), 2U) << served.out;
  }
}

TEST(RevisionChangesTest, BothRevisionsMustBeNamed) {
  auto& r = releases();
  for (const std::string& where : {std::string(""), std::string(" WHERE from_revision = 'v1'"),
                                   std::string(" WHERE to_revision = 'v1' OR from_revision = 'v0'")}) {
    const auto result = r.query("SELECT path FROM revision_changes" + where);
    EXPECT_EQ(result.exit_code, 1) << where;
    EXPECT_NE(result.out.find("name them in the WHERE"), std::string::npos) << result.out;
  }
}

// A path that is not UTF-8 reads as the diff tables read it.
TEST(FilesTableTest, PathsThatAreNotUtf8ReadAsInTheDiffTables) {
  GitFixture fx;
  fx.init("odd");
  fx.write("odd/base.txt", "b\n");
  fx.commit("odd", "base\n", 1700000000);
  fx.write("odd/caf\xe9.txt", "x\n");
  fx.commit("odd", "odd name\n", 1700000100);
  const std::string repo = fx.path("odd");
  const auto files = run_lorvo({"-r", repo, "-o", "csv", "-q", "SELECT path FROM files WHERE path <> 'base.txt'"});
  const auto changes = run_lorvo({"-r", repo, "-o", "csv", "-q", "SELECT path FROM diffs_changes"});
  EXPECT_EQ(files.out, "path\ncaf\xef\xbf\xbd.txt\n\n") << files.err;
  EXPECT_EQ(files.out, changes.out);
  const auto exact = run_lorvo({"-r", repo, "-o", "csv", "-q",
                                "SELECT count() AS n FROM files WHERE path = 'caf\xef\xbf\xbd.txt'"});
  EXPECT_EQ(exact.out, "n\n1\n\n") << exact.err;
}

TEST(FilesTableTest, DescribedAndListed) {
  auto& r = releases();
  const auto files = r.query("DESCRIBE files", "csv");
  EXPECT_EQ(files.out,
            "field,type\npath,Text\ntype,Text\nmode,Text\nsize,Int\nblob_id,Text\nrevision,Text\nrepo,Text\n"
            "line_count,Int\n\n");
  const auto changes = r.query("DESCRIBE revision_changes", "csv");
  EXPECT_EQ(changes.out,
            "field,type\nfrom_revision,Text\nto_revision,Text\npath,Text\nold_path,Text\nstatus,Text\n"
            "insertions,Int\nremovals,Int\ntype,Text\nrepo,Text\n\n");
  const auto tables = r.query("SHOW TABLES", "csv");
  EXPECT_NE(tables.out.find("\nfiles\nrevision_changes\n"), std::string::npos) << tables.out;
}

}  // namespace
}  // namespace lorvo::e2e
