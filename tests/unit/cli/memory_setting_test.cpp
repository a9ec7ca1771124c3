/*
 * Checks how a memory limit is read and chosen. parse_memory_size turns a decimal count with an
 * optional k, m or g suffix into bytes. parse_command_line takes that size after --memory-limit.
 * choose_memory_limit then picks the option first, the environment variable's text second and
 * memory::default_limit() last.
 */
#include "lorvo/cli/memory_setting.h"

#include <gtest/gtest.h>

#include "lorvo/memory_budget.h"

namespace lorvo::cli {
namespace {

// Puts the program name in front so each test lists only its options, and hands a fixed working
// directory to the parser so results do not depend on where the tests run.
CommandLine parse(std::vector<std::string> args) {
  args.insert(args.begin(), "lorvo");
  return parse_command_line(args, [] { return std::optional<std::string>("/work/here"); });
}

TEST(MemorySettingTest, SizesTakeBinarySuffixesInEitherCase) {
  struct Case {
    const char* text;
    std::optional<std::uint64_t> bytes;
  };
  // Each suffix multiplies by a power of 1024, so "64k" is 64 << 10 = 65536, the same as the bare
  // "65536". The largest size accepted is "4294967296G", which is 2^32 << 30 = 2^62. Zero, signs,
  // fractions, inner blanks, two-letter or unknown suffixes, and digits past 64 bits all give no
  // size.
  const Case cases[] = {
      {"65536", 65536},
      {"64k", 64ull << 10},
      {"64K", 64ull << 10},
      {"512m", 512ull << 20},
      {"512M", 512ull << 20},
      {"2g", 2ull << 30},
      {"3G", 3ull << 30},
      {"4294967296G", 1ull << 62},
      {"4294967297G", std::nullopt},  // past 4 EiB
      {"0", std::nullopt},
      {"0M", std::nullopt},
      {"", std::nullopt},
      {"M", std::nullopt},
      {"-1", std::nullopt},
      {"+5M", std::nullopt},
      {"1.5G", std::nullopt},
      {"5 M", std::nullopt},
      {"5MB", std::nullopt},
      {"5T", std::nullopt},
      {"99999999999999999999", std::nullopt},
  };
  // Streaming the text with a failure names the case that broke.
  for (const Case& c : cases) EXPECT_EQ(parse_memory_size(c.text), c.bytes) << c.text;
}

TEST(MemorySettingTest, TheOptionIsParsedWithTheOthers) {
  // The size is parsed along with the other options. A command without the option leaves
  // memory_limit empty rather than filling in a default, which leaves the choice to
  // choose_memory_limit.
  const CommandLine set = parse({"--memory-limit", "256M", "-q", "SELECT 1"});
  ASSERT_EQ(set.action, CommandAction::Run) << set.error;
  EXPECT_EQ(set.arguments.memory_limit, 256ull << 20);
  EXPECT_EQ(parse({"-q", "SELECT 1"}).arguments.memory_limit, std::nullopt);

  // A bad size and a missing size fail with different messages, so a user can tell them apart.
  const CommandLine invalid = parse({"--memory-limit", "lots"});
  EXPECT_EQ(invalid.action, CommandAction::Fail);
  EXPECT_EQ(invalid.error, "Invalid memory limit");
  const CommandLine missing = parse({"--memory-limit"});
  EXPECT_EQ(missing.action, CommandAction::Fail);
  EXPECT_EQ(missing.error, "Argument --memory-limit must be followed by the size");
}

TEST(MemorySettingTest, TheOptionWinsOverTheVariableWhichWinsOverTheDefault) {
  Arguments none;
  Arguments given;
  given.memory_limit = 100ull << 20;
  // A given option wins even when the variable holds nonsense, so the variable's text is only
  // judged when no option was given.
  EXPECT_EQ(choose_memory_limit(given, "2G"), 100ull << 20);
  EXPECT_EQ(choose_memory_limit(given, "nonsense"), 100ull << 20);
  EXPECT_EQ(choose_memory_limit(none, "2G"), 2ull << 30);
  EXPECT_EQ(choose_memory_limit(none, std::nullopt), memory::default_limit());
  // A variable that cannot be parsed is an error, not a silent fall back to the default, and its
  // message names the variable.
  const auto invalid = choose_memory_limit(none, "2 GB");
  ASSERT_FALSE(invalid);
  EXPECT_EQ(invalid.error(), "Invalid memory limit in LORVO_MEMORY_LIMIT");
}

}  // namespace
}  // namespace lorvo::cli
