#include <gtest/gtest.h>

#include "lorvo/cli/arguments.h"

namespace lorvo::cli {
namespace {

CommandLine parse(std::vector<std::string> args) {
  args.insert(args.begin(), "lorvo");
  return parse_command_line(args, [] { return std::optional<std::string>("/work/here"); });
}

TEST(RepositoryPathArgumentsTest, PathsAreBytesWhileTextsStayUtf8) {
  // A path is taken as the system gives it, Latin-1 bytes included.
  CommandLine command = parse({"-r", "/srv/caf\xe9", "b\xff\xfe", "-q", "SELECT 1"});
  ASSERT_EQ(command.action, CommandAction::Run) << command.error;
  EXPECT_EQ(command.arguments.repos, (std::vector<std::string>{"/srv/caf\xe9", "b\xff\xfe"}));
  // A query text is still text.
  command = parse({"-r", "/srv/caf\xe9", "-q", "SELECT '\xe9'"});
  EXPECT_EQ(command.action, CommandAction::Fail);
  EXPECT_EQ(command.error, "Argument SELECT '\xef\xbf\xbd' is not valid UTF-8");
}

}  // namespace
}  // namespace lorvo::cli
