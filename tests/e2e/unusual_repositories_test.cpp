// Repositories git reads but no everyday command makes: long chains of tags,
// a reference to a commit whose bytes are damaged, and packed-refs files that
// are damaged or not what their header says.
#include <filesystem>

#include "e2e_support.h"

namespace lorvo::e2e {
namespace {

ProcessResult csv(const std::string& repo, const std::string& text) {
  return run_lorvo({"-r", repo, "-o", "csv", "-q", text});
}

// Makes a tag object naming `object` (of kind `type`) and answers its id.
std::string make_tag(GitFixture& fx, const std::string& dir, const std::string& object, const std::string& type,
                     const std::string& name) {
  const std::string text = "object " + object + "\ntype " + type + "\ntag " + name +
                           "\ntagger Tess Tagger <tess@example.com> 1700000000 +0000\n\n" + name + "\n";
  fx.write("tag-text", text);
  return trim_newline(fx.git(dir, "mktag < ../tag-text"));
}

// A chain of annotated tags, each naming the one before, 64 deep: as deep as
// git follows, so do the tables, to the commit at the bottom.
TEST(UnusualRepositoriesTest, ALongChainOfTagsLeadsToItsCommit) {
  GitFixture fx;
  fx.init("w");
  fx.write("w/a.txt", "one\n");
  const std::string commit = fx.commit("w", "first", 1700000000);
  std::string top = commit;
  for (int k = 1; k <= 64; ++k) top = make_tag(fx, "w", top, k == 1 ? "commit" : "tag", "t" + std::to_string(k));
  fx.git("w", "update-ref refs/tags/deep " + top);
  fx.write("w/.git/refs/heads/tagged", top + "\n");  // git makes no branch of a tag, but reads one
  ASSERT_EQ(fx.rev_parse("w", "deep^{commit}"), commit);

  const auto tags = csv(fx.path("w"), "SELECT name, commit_id FROM tags");
  EXPECT_EQ(tags.exit_code, 0) << tags.out << tags.err;
  EXPECT_EQ(tags.out, "name,commit_id\ndeep," + commit + "\n\n");
  const auto refs = csv(fx.path("w"), "SELECT full_name, commit_id FROM refs");
  EXPECT_EQ(refs.exit_code, 0) << refs.out << refs.err;
  EXPECT_EQ(refs.out, "full_name,commit_id\nrefs/heads/main," + commit + "\nrefs/heads/tagged," + commit +
                          "\nrefs/tags/deep," + commit + "\n\n");
  // A branch that names the chain counts and dates the commit at its end, as git does.
  ASSERT_EQ(fx.git("w", "rev-list --count tagged"), "1\n");
  const auto branches = csv(fx.path("w"), "SELECT name, commit_count, updated, commit_id FROM branches");
  EXPECT_EQ(branches.exit_code, 0) << branches.out << branches.err;
  EXPECT_EQ(branches.out, "name,commit_count,updated,commit_id\nrefs/heads/main,1," + datetime_text(1700000000) + "," +
                              commit + "\nrefs/heads/tagged,1," + datetime_text(1700000000) + "," + commit + "\n\n");
}

// Tags name their objects by hash, so only `git replace` makes a chain of
// them come back on itself; git then never answers. The tables end: the chain
// leads to no commit (Null), and counting a branch on it is an error.
TEST(UnusualRepositoriesTest, AChainOfTagsThatComesBackOnItselfEnds) {
  GitFixture fx;
  fx.init("w");
  fx.write("w/a.txt", "one\n");
  const std::string commit = fx.commit("w", "first", 1700000000);
  const std::string a = make_tag(fx, "w", commit, "commit", "a");
  const std::string b = make_tag(fx, "w", a, "tag", "b");
  fx.git("w", "replace " + a + " " + make_tag(fx, "w", b, "tag", "a"));  // a now names b, which names a
  fx.git("w", "update-ref refs/tags/b " + b);
  fx.write("w/.git/refs/heads/looped", b + "\n");

  const auto tags = csv(fx.path("w"), "SELECT name, commit_id FROM tags");
  EXPECT_EQ(tags.exit_code, 0) << tags.out << tags.err;
  EXPECT_EQ(tags.out, "name,commit_id\nb,Null\n\n");
  const auto branches = csv(fx.path("w"), "SELECT name, commit_id, updated FROM branches");
  EXPECT_EQ(branches.exit_code, 0) << branches.out << branches.err;
  EXPECT_EQ(branches.out, "name,commit_id,updated\nrefs/heads/looped,Null,Null\nrefs/heads/main," + commit + "," +
                              datetime_text(1700000000) + "\n\n");
  const auto counted = csv(fx.path("w"), "SELECT name, commit_count FROM branches");
  EXPECT_EQ(counted.exit_code, 1);
  EXPECT_NE(counted.out.find("Branch 'refs/heads/looped' leads to "), std::string::npos) << counted.out;
  EXPECT_NE(counted.out.find("a tag whose chain of tags comes back to it"), std::string::npos) << counted.out;
}

// A reference to a commit whose stored bytes are damaged names no commit that
// can be read: git's rev-parse fails on it, and every table's commit_id is Null.
TEST(UnusualRepositoriesTest, AReferenceToACommitThatCannotBeReadNamesNoCommit) {
  GitFixture fx;
  fx.init("w");
  fx.write("w/a.txt", "one\n");
  const std::string first = fx.commit("w", "first", 1700000000);
  fx.write("w/a.txt", "two\n");
  const std::string second = fx.commit("w", "second", 1700000060);
  fx.git("w", "tag light " + first);
  fx.git("w", "tag -a -m note annotated " + first);
  fx.git("w", "branch old " + first);
  const std::string path = fx.loose_object_path("w", first);
  std::filesystem::permissions(path, std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
  std::string bytes = testing::file_bytes(path);
  bytes[bytes.size() / 2] ^= 0x01;
  testing::overwrite_file(path, bytes);
  ASSERT_EQ(fx.git("w", "rev-parse --verify --quiet 'light^{commit}'", true), "");

  const auto refs = csv(fx.path("w"), "SELECT full_name, commit_id FROM refs");
  EXPECT_EQ(refs.exit_code, 0) << refs.out << refs.err;
  EXPECT_EQ(refs.out, "full_name,commit_id\nrefs/heads/main," + second +
                          "\nrefs/heads/old,Null\nrefs/tags/annotated,Null\nrefs/tags/light,Null\n\n");
  const auto tags = csv(fx.path("w"), "SELECT name, commit_id FROM tags");
  EXPECT_EQ(tags.exit_code, 0) << tags.out << tags.err;
  EXPECT_EQ(tags.out, "name,commit_id\nannotated,Null\nlight,Null\n\n");
  const auto branches = csv(fx.path("w"), "SELECT name, commit_id, updated FROM branches");
  EXPECT_EQ(branches.exit_code, 0) << branches.out << branches.err;
  EXPECT_EQ(branches.out, "name,commit_id,updated\nrefs/heads/main," + second + "," + datetime_text(1700000060) +
                              "\nrefs/heads/old,Null,Null\n\n");
}

class PackedRefsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fx_.init("w");
    fx_.write("w/a.txt", "one\n");
    commit_ = fx_.commit("w", "first", 1700000000);
    fx_.git("w", "branch unstable");
    fx_.git("w", "branch alpha");
    fx_.git("w", "tag v1");
    fx_.git("w", "checkout -q unstable");
    fx_.git("w", "pack-refs --all");
    path_ = fx_.path("w/.git/packed-refs");
  }
  // A packed-refs file of git's header and these lines, each a reference to the commit.
  void write_packed_refs(const std::vector<std::string>& names) {
    std::string text = "# pack-refs with: peeled fully-peeled sorted \n";
    for (const std::string& name : names) text += commit_ + " " + name + "\n";
    testing::overwrite_file(path_, text);
  }

  GitFixture fx_;
  std::string commit_;
  std::string path_;
};

// A reference name with a NUL byte in it: every table that reads references
// fails, naming the file and the line, as for any other damaged line.
TEST_F(PackedRefsTest, ANulInAReferenceNameIsAnErrorNamingTheFileAndTheLine) {
  write_packed_refs({"refs/heads/alpha", std::string("refs/heads/b\0eta", 16), "refs/heads/unstable", "refs/tags/v1"});
  const std::string message = "The packed-refs file \"" + path_ +
                              "\" is damaged: line 3 names a reference with a NUL byte in it: \"refs/heads/b\\0eta\"";
  for (const char* table : {"refs", "branches", "tags", "commits"}) {
    const auto r = csv(fx_.path("w"), std::string("SELECT * FROM ") + table);
    EXPECT_EQ(r.exit_code, 1) << table;
    EXPECT_EQ(r.out, kRed + "[Exception]: " + message + kReset + "\n") << table << r.err;
  }
}

// A file whose header says "sorted" but whose lines are not: git lists every
// reference, and so do the tables; looking a name up in it must not miss
// one, so HEAD's branch has its commits, its row is the head, and every branch
// has its date.
TEST_F(PackedRefsTest, AFileThatClaimsToBeSortedButIsNotStillFindsEveryReference) {
  write_packed_refs({"refs/tags/v1", "refs/heads/unstable", "refs/remotes/origin/main", "refs/heads/alpha",
                     "refs/heads/main"});
  fx_.write("w/.git/refs/remotes/origin/HEAD", "ref: refs/remotes/origin/main\n");
  ASSERT_EQ(fx_.git("w", "for-each-ref --format='%(refname)'"),
            "refs/heads/alpha\nrefs/heads/main\nrefs/heads/unstable\nrefs/remotes/origin/HEAD\n"
            "refs/remotes/origin/main\nrefs/tags/v1\n");

  const auto refs = csv(fx_.path("w"), "SELECT full_name, commit_id FROM refs");
  EXPECT_EQ(refs.exit_code, 0) << refs.out << refs.err;
  EXPECT_EQ(refs.out, "full_name,commit_id\nrefs/heads/alpha," + commit_ + "\nrefs/heads/main," + commit_ +
                          "\nrefs/heads/unstable," + commit_ + "\nrefs/remotes/origin/HEAD," + commit_ +
                          "\nrefs/remotes/origin/main," + commit_ + "\nrefs/tags/v1," + commit_ + "\n\n");
  const std::string date = datetime_text(1700000000);
  const auto branches = csv(fx_.path("w"), "SELECT name, is_head, commit_count, updated FROM branches");
  EXPECT_EQ(branches.exit_code, 0) << branches.out << branches.err;
  EXPECT_EQ(branches.out, "name,is_head,commit_count,updated\nrefs/heads/alpha,false,1," + date +
                              "\nrefs/heads/main,false,1," + date + "\nrefs/heads/unstable,true,1," + date +
                              "\nrefs/remotes/origin/HEAD,false,0," + date + "\nrefs/remotes/origin/main,false,1," +
                              date + "\n\n");
  const auto commits = csv(fx_.path("w"), "SELECT commit_id FROM commits");
  EXPECT_EQ(commits.exit_code, 0) << commits.out << commits.err;
  EXPECT_EQ(commits.out, "commit_id\n" + commit_ + "\n\n");
}

}  // namespace
}  // namespace lorvo::e2e
