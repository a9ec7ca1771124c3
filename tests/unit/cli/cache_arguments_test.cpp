#include <gtest/gtest.h>

#include "lorvo/cli/arguments.h"

namespace lorvo::cli {
namespace {

CommandLine parse(std::vector<std::string> args) {
  args.insert(args.begin(), "lorvo");
  return parse_command_line(args, [] { return std::optional<std::string>("/work/here"); });
}

TEST(CacheArgumentsTest, NoCacheAndCacheDirAreTaken) {
  CommandLine command = parse({"-q", "SELECT 1"});
  EXPECT_FALSE(command.arguments.no_cache);
  EXPECT_FALSE(command.arguments.cache_dir);

  command = parse({"--no-cache", "-q", "SELECT 1", "--cache-dir", "/c/one", "--cache-dir", "/c/two"});
  ASSERT_EQ(command.action, CommandAction::Run) << command.error;
  EXPECT_TRUE(command.arguments.no_cache);
  EXPECT_EQ(command.arguments.cache_dir, "/c/two");  // the last one given wins, as for the other options

  // A directory is bytes as the system takes it: it need not be UTF-8.
  command = parse({"--cache-dir", "/caf\xe9"});
  ASSERT_EQ(command.action, CommandAction::Run) << command.error;
  EXPECT_EQ(command.arguments.cache_dir, "/caf\xe9");

  command = parse({"-q", "SELECT 1", "--cache-dir"});
  EXPECT_EQ(command.action, CommandAction::Fail);
  EXPECT_EQ(command.error, "Argument --cache-dir must be followed by the directory");
}

}  // namespace
}  // namespace lorvo::cli
