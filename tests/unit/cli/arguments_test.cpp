/*
 * Runs `parse_command_line` over argument lists and checks the action it settles on (help,
 * version, failure or run). For a failure it checks the text of the first bad argument, and for a
 * run the values stored in `arguments`, `query` and `script`. It also checks the mode
 * `choose_mode` derives from the result, plus the help and version texts. The `parse` helper puts
 * the program name first and supplies the current directory through a callback, which the parser
 * falls back on when no repository path was taken.
 */
#include "lorvo/cli/arguments.h"

#include <gtest/gtest.h>

#include <sstream>

namespace lorvo::cli {
namespace {

// Passing `std::nullopt` as `cwd` plays a process whose current directory cannot be found.
CommandLine parse(std::vector<std::string> args, std::optional<std::string> cwd = std::string("/work/here")) {
  args.insert(args.begin(), "lorvo");
  return parse_command_line(args, [cwd] { return cwd; });
}

TEST(ArgumentsTest, HelpWinsOverEverythingThenVersion) {
  // Help wins even when an earlier argument is an unknown command, a bad page size, or a version
  // request.
  const std::vector<std::vector<std::string>> help_lines = {
      {"-h"}, {"--help"}, {"-x", "-h"}, {"-v", "-h"}, {"-q", "-h"}, {"select", "--help"}, {"-ps", "bad", "-h"},
  };
  for (const auto& args : help_lines) {
    EXPECT_EQ(parse(args).action, CommandAction::Help) << args.front();
  }
  // The program's own name counts too.
  const std::vector<std::string> named_help = {"-h"};
  EXPECT_EQ(parse_command_line(named_help, [] { return std::optional<std::string>("."); }).action,
            CommandAction::Help);

  // Version wins over everything except help, including an unknown command and an invalid output
  // format given before it.
  const std::vector<std::vector<std::string>> version_lines = {
      {"-v"}, {"--version"}, {"-q", "-v"}, {"-o", "html", "--version"}, {"-x", "-v"},
  };
  for (const auto& args : version_lines) {
    EXPECT_EQ(parse(args).action, CommandAction::Version) << args.front();
  }
}

TEST(ArgumentsTest, EveryOptionErrorStopsAtTheFirstOne) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  // Options are matched whole: a single-dash long name, a lone "-" or "--pagesize=5" is an unknown
  // command. A word not following an option that takes a value is an unknown argument, and "-p"
  // takes no value, so "5" is stray. A page size is ASCII digits with at most one leading '+', no
  // spaces and no minus, and it must fit in 64 bits: 18446744073709551616 is one past the maximum.
  // Ill-formed UTF-8 is shown in the message as U+FFFD.
  const std::vector<Case> cases = {
      {{"-Q"}, "Unknown command -Q"},
      {{"-help"}, "Unknown command -help"},
      {{"-ap"}, "Unknown command -ap"},
      {{"-"}, "Unknown command -"},
      {{"--pagesize=5"}, "Unknown command --pagesize=5"},
      {{"select"}, "Unknown argument select"},
      {{""}, "Unknown argument "},
      {{"-p", "5"}, "Unknown argument 5"},
      {{"-r"}, "Argument -r must be followed by one or more path"},
      {{"-a", "--repos"}, "Argument --repos must be followed by one or more path"},
      {{"-q"}, "Argument -q must be followed by the query"},
      {{"--query"}, "Argument --query must be followed by the query"},
      {{"-s"}, "Argument -s must be followed by the file"},
      {{"--script"}, "Argument --script must be followed by the file"},
      {{"-o"}, "Argument -o must be followed by output format"},
      {{"--output"}, "Argument --output must be followed by output format"},
      {{"-ps"}, "Argument -ps must be followed by the page size"},
      {{"--pagesize"}, "Argument --pagesize must be followed by the page size"},
      {{"-o", "html"}, "Invalid output format"},
      {{"-o", ""}, "Invalid output format"},
      {{"-ps", "-1"}, "Invalid page size"},
      {{"-ps", "1a"}, "Invalid page size"},
      {{"-ps", "+"}, "Invalid page size"},
      {{"-ps", "-"}, "Invalid page size"},
      {{"-ps", ""}, "Invalid page size"},
      {{"-ps", " 1"}, "Invalid page size"},
      {{"-ps", "++1"}, "Invalid page size"},
      {{"-ps", "18446744073709551616"}, "Invalid page size"},
      // The first error wins; what follows it is not looked at.
      {{"-Q", "-o", "html"}, "Unknown command -Q"},
      {{"-o", "html", "-Q"}, "Invalid output format"},
      {{"-q", "select \xff"}, "Argument select \xef\xbf\xbd is not valid UTF-8"},
      {{"\xff"}, "Argument \xef\xbf\xbd is not valid UTF-8"},
      // An argument the walk never reaches is not looked at, whatever its bytes.
      {{"-Q", "\xff"}, "Unknown command -Q"},
      {{"-o", "html", "-q", "\xff"}, "Invalid output format"},
      {{"-p", "5", "\xff"}, "Unknown argument 5"},
  };
  // Every case must fail, and the message must match exactly.
  for (const auto& c : cases) {
    const CommandLine command = parse(c.args);
    EXPECT_EQ(command.action, CommandAction::Fail) << c.message;
    EXPECT_EQ(command.error, c.message);
  }
}

TEST(ArgumentsTest, RepositoryPathsRunUntilTheNextOption) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> repos;
  };
  // Paths are taken until the next argument that starts with '-'. Several -r groups add up in
  // order.
  const std::vector<Case> cases = {
      {{"-r", "a", "b", "-r", "c"}, {"a", "b", "c"}},
      {{"--repos", "a", "-q", "x"}, {"a"}},
      {{"-r", "", "x"}, {"", "x"}},  // an empty argument is a path
      {{"-r", "-a"}, {"/work/here"}},  // nothing taken, so the current directory
      {{"-q", "x"}, {"/work/here"}},
  };
  for (const auto& c : cases) {
    const CommandLine command = parse(c.args);
    ASSERT_EQ(command.action, CommandAction::Run);
    EXPECT_EQ(command.arguments.repos, c.repos);
  }
  // The option that ended the path list is still parsed as an option of its own.
  EXPECT_TRUE(parse({"-r", "-a"}).arguments.analysis);
}

TEST(ArgumentsTest, ValuesAreTakenWhateverTheyLookLikeAndTheLastOneCounts) {
  // A value is taken even when it looks like an option, so "-a" becomes the query and the analysis
  // flag stays off.
  CommandLine command = parse({"-q", "-a"});
  ASSERT_EQ(command.action, CommandAction::Run);
  EXPECT_EQ(command.query, "-a");
  EXPECT_FALSE(command.arguments.analysis);

  command = parse({"-q", "x", "--query", "y"});
  EXPECT_EQ(command.query, "y");
  EXPECT_EQ(choose_mode(command), Mode::Query);

  command = parse({"-s", "f", "-q", "x"});
  EXPECT_EQ(command.script, "f");
  // A script outranks a query when both are given, whatever their order.
  EXPECT_EQ(choose_mode(command), Mode::Script);

  command = parse({"-s", "f", "-s", "g"});
  EXPECT_EQ(command.script, "g");
}

TEST(ArgumentsTest, DefaultsFlagsAndModes) {
  // With no options: page size 10, every flag off, Render output, no query or script, so
  // interactive mode.
  CommandLine command = parse({});
  ASSERT_EQ(command.action, CommandAction::Run);
  EXPECT_EQ(command.arguments.page_size, 10u);
  EXPECT_FALSE(command.arguments.analysis);
  EXPECT_FALSE(command.arguments.pagination);
  EXPECT_FALSE(command.arguments.enable_line_editor);
  EXPECT_EQ(command.arguments.output_format, OutputFormat::Render);
  EXPECT_FALSE(command.query);
  EXPECT_FALSE(command.script);
  EXPECT_EQ(choose_mode(command), Mode::Interactive);

  // Repeating a flag is not an error. Its short and long forms set the same field, and -e selects
  // line-editor mode.
  command = parse({"-a", "-a", "--pagination", "-e", "--analysis", "--editor", "-p"});
  ASSERT_EQ(command.action, CommandAction::Run);
  EXPECT_TRUE(command.arguments.analysis);
  EXPECT_TRUE(command.arguments.pagination);
  EXPECT_TRUE(command.arguments.enable_line_editor);
  EXPECT_EQ(choose_mode(command), Mode::LineEditor);
}

TEST(ArgumentsTest, OutputFormatNamesIgnoreCase) {
  const std::vector<std::pair<std::string, OutputFormat>> cases = {
      {"render", OutputFormat::Render}, {"Table", OutputFormat::Render}, {"TABLE", OutputFormat::Render},
      {"JSON", OutputFormat::Json},     {"csv", OutputFormat::Csv},      {"Csv", OutputFormat::Csv},
      {"yaml", OutputFormat::Yaml},     {"YaMl", OutputFormat::Yaml},
  };
  for (const auto& [name, format] : cases) {
    const CommandLine command = parse({"-o", name});
    ASSERT_EQ(command.action, CommandAction::Run) << name;
    EXPECT_EQ(command.arguments.output_format, format) << name;
  }
  // The last -o counts.
  EXPECT_EQ(parse({"-o", "csv", "--output", "json"}).arguments.output_format, OutputFormat::Json);
}

TEST(ArgumentsTest, PageSizeIsAWholeUnsigned64BitNumber) {
  const std::vector<std::pair<std::string, std::uint64_t>> cases = {
      {"+7", 7}, {"0", 0}, {"007", 7}, {"18446744073709551615", 18446744073709551615ull},
  };
  for (const auto& [value, size] : cases) {
    const CommandLine command = parse({"--pagesize", value});
    ASSERT_EQ(command.action, CommandAction::Run) << value;
    EXPECT_EQ(command.arguments.page_size, size) << value;
  }
}

TEST(ArgumentsTest, MissingCurrentDirectoryIsAnErrorOnlyWithoutPaths) {
  // Without a current directory and without -r, there is no repository to run on, so parsing
  // fails.
  CommandLine command = parse({"-q", "x"}, std::nullopt);
  EXPECT_EQ(command.action, CommandAction::Fail);
  EXPECT_EQ(command.error, "Missing repositories paths");

  // Explicit paths make the missing directory irrelevant.
  command = parse({"-r", "repo"}, std::nullopt);
  EXPECT_EQ(command.action, CommandAction::Run);

  // The real process directory must be found and be non-empty where the tests run.
  const auto cwd = process_current_directory();
  ASSERT_TRUE(cwd);
  EXPECT_FALSE(cwd->empty());
}

TEST(ArgumentsTest, HelpAndVersionTexts) {
  EXPECT_EQ(kVersionText, "Lorvo version 0.43.0\n");

  std::istringstream in{std::string(kHelpText)};
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  // Fifteen lines: the four-line title and usage block, the "Options:" heading, and ten option
  // lines from index 5 on.
  ASSERT_EQ(lines.size(), 15u);
  EXPECT_EQ(lines[0], "Lorvo is a SQL like query language to run on local repositories");
  EXPECT_EQ(lines[1], "");
  EXPECT_EQ(lines[2], "Usage: lorvo [OPTIONS]");
  EXPECT_EQ(lines[3], "");
  EXPECT_EQ(lines[4], "Options:");
  EXPECT_EQ(lines[5], "-r,  --repos <REPOS>        Path for local repositories to run query on");
  EXPECT_EQ(lines[9], "-ps, --pagesize             Set pagination page size [default: 10]");
  EXPECT_EQ(lines[14], "-v,  --version              Print Lorvo Current Version");
  // Every option line: the short form in 5 columns, the long form in 23, the
  // description from column 29.
  for (std::size_t i = 5; i < lines.size(); ++i) {
    ASSERT_GT(lines[i].size(), 28u);
    // The comma sits at index 2 after a two-character short form such as "-r", or at index 3 after
    // "-ps".
    EXPECT_EQ(lines[i][3] == ',' || lines[i][2] == ',', true) << lines[i];
    EXPECT_EQ(lines[i][4], ' ') << lines[i];
    EXPECT_EQ(lines[i][5], '-') << lines[i];
    // Column 28 is the first description character, and the column just before it is a space.
    EXPECT_EQ(lines[i][27], ' ') << lines[i];
    EXPECT_NE(lines[i][28], ' ') << lines[i];
  }
  // Without the final newline, the last line would be unterminated even though getline still
  // returns it.
  EXPECT_EQ(kHelpText.back(), '\n');
}

}  // namespace
}  // namespace lorvo::cli
