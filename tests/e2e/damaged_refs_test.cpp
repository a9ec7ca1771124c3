// References that git refuses or reads in its own way, through the program:
// a branch whose history cannot be counted, a damaged packed-refs file, and
// replace references.
#include <filesystem>

#include "e2e_support.h"

namespace lorvo::e2e {
namespace {

ProcessResult csv(const std::string& repo, const std::string& text, ProcessOptions options = {}) {
  return run_lorvo({"-r", repo, "-o", "csv", "-q", text}, std::move(options));
}

TEST(DamagedRefsTest, BranchesFailOnACommitThatCannotBeRead) {
  GitFixture local;
  local.init("w");
  local.write("w/a.txt", "one\n");
  const std::string first = local.commit("w", "first", 1700000000);
  local.write("w/a.txt", "two\n");
  local.commit("w", "second", 1700000060);
  std::filesystem::remove(local.loose_object_path("w", first));
  const auto counted = csv(local.path("w"), "SELECT name, commit_count FROM branches");
  EXPECT_EQ(counted.exit_code, 1);
  EXPECT_EQ(counted.out, kRed + "[Exception]: Could not read commit " + first + ": the object is missing" + kReset + "\n")
      << counted.err;
  // What needs no count still answers.
  const auto named = csv(local.path("w"), "SELECT name, updated FROM branches");
  EXPECT_EQ(named.exit_code, 0) << named.out << named.err;
  EXPECT_EQ(named.out, "name,updated\nrefs/heads/main,2023-11-14 22:14:20.000\n\n");
}

TEST(DamagedRefsTest, APackedRefsFileWithJunkFailsEveryTable) {
  GitFixture local;
  local.init("w");
  local.write("w/a.txt", "one\n");
  local.commit("w", "first", 1700000000);
  local.git("w", "pack-refs --all");
  const std::string path = local.path("w/.git/packed-refs");
  local.write("w/.git/packed-refs", testing::file_bytes(path) + "junk at end\n");
  const std::string message = "The packed-refs file \"" + path + "\" is damaged: line 3 is not a reference: \"junk at end\"";
  for (const char* table : {"refs", "tags", "branches", "commits", "diffs", "diffs_changes"}) {
    const auto r = csv(local.path("w"), std::string("SELECT * FROM ") + table);
    EXPECT_EQ(r.exit_code, 1) << table;
    EXPECT_EQ(r.out, kRed + "[Exception]: " + message + kReset + "\n") << table << r.err;
  }
}

TEST(DamagedRefsTest, ReplaceRefsCountAsGitCountsThem) {
  GitFixture local;
  local.init("w");
  std::vector<std::string> ids;
  for (int k = 0; k < 5; ++k) {
    local.write("w/a.txt", "version " + std::to_string(k) + "\n");
    ids.push_back(local.commit("w", "c" + std::to_string(k), 1700000000 + 60 * k));
  }
  local.git("w", "replace --graft " + ids[2] + " " + ids[0]);
  ASSERT_EQ(local.git("w", "rev-list --count HEAD"), "4\n");
  const std::string text = "SELECT count() AS n FROM commits";
  const auto replaced = csv(local.path("w"), text);
  EXPECT_EQ(replaced.exit_code, 0) << replaced.out << replaced.err;
  EXPECT_EQ(replaced.out, "n\n4\n\n");
  ProcessOptions off;
  off.env.emplace_back("GIT_NO_REPLACE_OBJECTS", "1");
  const auto original = csv(local.path("w"), text, off);
  EXPECT_EQ(original.exit_code, 0) << original.out << original.err;
  EXPECT_EQ(original.out, "n\n5\n\n");
}

// A directory where the packed-refs file belongs cannot be read: every table
// that reads references says so, naming the file, as git does; a query that
// reads no reference answers.
TEST(DamagedRefsTest, APackedRefsDirectoryIsAnErrorNamingTheFile) {
  GitFixture local;
  local.init("w");
  local.write("w/a.txt", "one\n");
  local.commit("w", "first", 1700000000);
  const std::string path = local.path("w/.git/packed-refs");
  std::filesystem::remove(path);
  std::filesystem::create_directory(path);
  const std::string message = "The packed-refs file \"" + path + "\" could not be read: Is a directory";
  for (const char* table : {"refs", "tags", "branches", "commits", "diffs", "diffs_changes"}) {
    const auto r = csv(local.path("w"), std::string("SELECT * FROM ") + table);
    EXPECT_EQ(r.exit_code, 1) << table;
    EXPECT_EQ(r.out, kRed + "[Exception]: " + message + kReset + "\n") << table << r.err;
  }
  const auto plain = csv(local.path("w"), "SELECT 1 AS one");
  EXPECT_EQ(plain.exit_code, 0) << plain.out << plain.err;
  EXPECT_EQ(plain.out, "one\n1\n\n");
}

// A pack the reader refuses makes its objects look missing; counting a
// branch's commits names the pack's fault, as the other tables do.
TEST(DamagedRefsTest, BranchesNameARefusedPackRatherThanAMissingCommit) {
  GitFixture local;
  local.init("w");
  for (int k = 0; k < 3; ++k) {
    local.write("w/a.txt", "version " + std::to_string(k) + "\n");
    local.commit("w", "c" + std::to_string(k), 1700000000 + 60 * k);
  }
  local.git("w", "repack -adq");
  std::string pack;
  for (const auto& entry : std::filesystem::directory_iterator(local.path("w/.git/objects/pack"))) {
    if (entry.path().extension() == ".pack") pack = entry.path().string();
  }
  ASSERT_FALSE(pack.empty());
  std::string bytes = testing::file_bytes(pack);
  bytes[bytes.size() - 3] ^= 1;  // the trailing checksum no longer matches the index's
  testing::overwrite_file(pack, bytes);

  const auto commits = csv(local.path("w"), "SELECT commit_id FROM commits");
  EXPECT_EQ(commits.exit_code, 1);
  EXPECT_NE(commits.out.find("does not match index"), std::string::npos) << commits.out;
  const auto branches = csv(local.path("w"), "SELECT name, commit_count FROM branches");
  EXPECT_EQ(branches.exit_code, 1);
  EXPECT_EQ(branches.out, commits.out);
}

}  // namespace
}  // namespace lorvo::e2e
