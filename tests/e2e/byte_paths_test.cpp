/*
 * Runs the program on a clone whose directory name holds a byte that is not valid UTF-8, and on
 * such a path that does not exist: queries still answer, and every printed path shows U+FFFD in
 * place of that byte.
 */
#include <filesystem>

#include "e2e_support.h"

namespace lorvo::e2e {
namespace {

TEST(RepositoryPathTest, APathThatIsNotUtf8OpensAndAnswers) {
  GitFixture local;
  const std::string latin1 = local.path("caf\xe9");
  local.shell("git clone -q " + testing::shell_quote(Fixtures::get().path("history")) + " " +
              testing::shell_quote(latin1));
  const auto r = run_lorvo({"-r", latin1, "-o", "csv", "-q", "SELECT count() AS n, max(repo) AS r FROM commits"});
  // The repo column reads back as the path with the byte replaced, followed by /.git.
  EXPECT_EQ(r.out, "n,r\n6," + local.path("caf\xef\xbf\xbd") + "/.git\n\n") << r.err;
  EXPECT_EQ(r.exit_code, 0);
  const auto sum = run_lorvo({"-r", latin1, "-o", "csv", "-q", "SELECT sum(insertions) AS s FROM diffs"});
  // The clone must give the same diff sum as the history it was cloned from.
  const auto reference = run_in_history({"-o", "csv", "-q", "SELECT sum(insertions) AS s FROM diffs"});
  EXPECT_EQ(sum.out, reference.out) << sum.err;
  EXPECT_EQ(sum.exit_code, 0);
}


TEST(RepositoryPathTest, AMissingPathThatIsNotUtf8IsNamedInValidText) {
  const auto r = run_lorvo({"-r", "/nowhere/caf\xe9", "-q", "SELECT 1"});
  EXPECT_NE(r.out.find("/nowhere/caf\xef\xbf\xbd"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("caf\xe9"), std::string::npos) << r.out;
  EXPECT_EQ(r.exit_code, 1);
}

}  // namespace
}  // namespace lorvo::e2e
