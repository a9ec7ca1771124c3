// The program as a user or a script meets it: options, output formats, the table
// and its pager, diagnostics, script and interactive modes, and failing output.
#include <re2/re2.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>

#include "e2e_support.h"

namespace lorvo::e2e {
namespace {

// The help text byte for byte; -h and --help print exactly this on standard output, with nothing
// on standard error.
const std::string kHelp =
    "Lorvo is a SQL like query language to run on local repositories\n"
    "\n"
    "Usage: lorvo [OPTIONS]\n"
    "\n"
    "Options:\n"
    "-r,  --repos <REPOS>        Path for local repositories to run query on\n"
    "-s,  --script <file>        Script file contains one or more query\n"
    "-q,  --query <Lorvo Query>  Lorvo query to run on selected repositories\n"
    "-p,  --pagination           Enable print result with pagination\n"
    "-ps, --pagesize             Set pagination page size [default: 10]\n"
    "-o,  --output               Set output format [render, json, csv]\n"
    "-a,  --analysis             Print Query analysis\n"
    "-e,  --editor               Enable Lorvo Rich Line Editor\n"
    "-h,  --help                 Print Lorvo help\n"
    "-v,  --version              Print Lorvo Current Version\n";

// The exact line that -v and --version print.
const std::string kVersion = "Lorvo version 0.43.0\n";

// The border glyphs are several bytes of UTF-8 each, so std::string(n, c) cannot repeat them; this
// joins whole pieces instead.
std::string repeat(const std::string& piece, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

// One border line of a drawn table from the column widths (padding included).
std::string rule(const std::string& left, const std::string& fill, const std::string& cross,
                 const std::string& right, const std::vector<std::size_t>& widths) {
  std::string out = left;
  for (std::size_t i = 0; i < widths.size(); ++i) {
    // The cross goes between columns only, so n widths give n-1 crosses; e.g. widths {5, 10} with
    // ╭ ─ ┬ ╮ give ╭, 5 dashes, ┬, 10 dashes, ╮.
    if (i > 0) out += cross;
    out += repeat(fill, widths[i]);
  }
  return out + right + "\n";
}

// The one-column table of tag names that the pager and pipe tests expect.
std::string names_table(const std::vector<std::string>& names) {
  // The column is at least as wide as the header text name, 4 characters; sizes are counted in
  // bytes, which equal columns only for ASCII names like the tags here.
  std::size_t width = 4;
  for (const auto& n : names) width = std::max(width, n.size());
  // One blank on each side of the text, so the drawn width is two more than the widest text.
  const std::vector<std::size_t> w{width + 2};
  std::string out = rule("╭", "─", "┬", "╮", w);
  // The header is padded to the column width with blanks, so a longer name widens it; e.g.
  // release-2 (9) pads name with 5 blanks.
  out += "│ name" + std::string(width - 4, ' ') + " │\n";
  out += rule("╞", "═", "╪", "╡", w);
  for (std::size_t i = 0; i < names.size(); ++i) {
    // Rows are separated by dashed rules, but none comes before the first row, which follows the
    // double header rule directly.
    if (i > 0) out += rule("├", "╌", "┼", "┤", w);
    out += "│ " + names[i] + std::string(width - names[i].size(), ' ') + " │\n";
  }
  return out + rule("╰", "─", "┴", "╯", w);
}

TEST(CommandLineTest, HelpAndVersionWinOverEverythingElse) {
  struct Case {
    std::vector<std::string> args;
    std::string out;
  };
  // Help and version are found anywhere among the arguments: after an unknown option, after each
  // other (help wins over version), even where -q would take them as its text, and before a
  // repository path that does not exist.
  const std::vector<Case> cases = {
      {{"-h"}, kHelp},
      {{"--help"}, kHelp},
      {{"-x", "-h"}, kHelp},  // not the unknown-command message
      {{"-v", "-h"}, kHelp},
      {{"-q", "--help"}, kHelp},
      {{"-v"}, kVersion},
      {{"--version"}, kVersion},
      {{"-q", "-v"}, kVersion},
      {{"-r", "/does/not/exist", "--version"}, kVersion},
  };
  // Nothing is opened or run for these, so standard error stays empty and the code is 0 in every
  // case.
  for (const auto& c : cases) {
    const auto r = run_lorvo(c.args);
    EXPECT_EQ(r.out, c.out) << c.args.front();
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.exit_code, 0) << c.args.front();
  }
}

// Which arguments fail with which message is the parser's (arguments_test.cpp); here,
// that the program prints that one line on standard output and exits with code 1.
TEST(CommandLineTest, AnOptionErrorIsOneLineAndExitCodeOne) {
  // Options are case-sensitive, so -Q is unknown; the second case holds two bad values but prints
  // one line, about the output format.
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"-Q"}, "Unknown command -Q"},
      {{"-o", "html", "-ps", "1a"}, "Invalid output format"},
  };
  for (const auto& [args, message] : cases) {
    const auto r = run_lorvo(args);
    EXPECT_EQ(r.out, message + "\n") << ::testing::PrintToString(args);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.exit_code, 1) << ::testing::PrintToString(args);
  }
}

TEST(CommandLineTest, AcceptedOptionValuesRunTheQuery) {
  // Output format names are matched whatever their case, and yaml is accepted; the page size takes
  // a leading plus, zero and the largest 64-bit unsigned value; flags given twice are no error.
  const std::vector<std::vector<std::string>> accepted = {
      {"-o", "Table"}, {"-o", "render"}, {"-o", "JSON"}, {"-o", "Csv"}, {"-o", "yaml"},
      {"-ps", "+7"},   {"-ps", "0"},     {"-ps", "18446744073709551615"},
      {"-p", "-a", "-p", "-a"},  // flags may repeat
  };
  // args is taken by value so the query can be appended to each case's own copy.
  for (auto args : accepted) {
    args.insert(args.end(), {"-q", ""});  // an empty query text runs and prints nothing
    const auto r = run_in_history(args);
    EXPECT_EQ(r.out, "") << ::testing::PrintToString(args);
    EXPECT_EQ(r.exit_code, 0) << ::testing::PrintToString(args);
  }
}

TEST(CommandLineTest, LastQueryCountsAndScriptWinsOverQuery) {
  // Of two -q options only the last text runs; csv output is the header, the rows, then an empty
  // line.
  auto r = run_in_history({"-o", "csv", "-q", "SELECT 1 AS a", "-q", "SELECT 2 AS b"});
  EXPECT_EQ(r.out, "b\n2\n\n");
  EXPECT_EQ(r.exit_code, 0);

  const std::string script = Fixtures::get().path("wins.sql");
  std::ofstream(script) << "SELECT 3 AS c";
  // The script is named before -q here and still runs instead of the query.
  r = run_in_history({"-o", "csv", "-s", script, "-q", "SELECT 2 AS b"});
  EXPECT_EQ(r.out, "c\n3\n\n");
  EXPECT_EQ(r.exit_code, 0);

  // The query option takes the next argument whatever it looks like.
  r = run_in_history({"-o", "csv", "-q", "-a"});
  // -a becomes the query text, not the analysis flag; as no statement it fails with a red error
  // diagnostic and code 1.
  EXPECT_EQ(r.exit_code, 1);
  // rfind from position 0 can only match at the start, so this checks that the output begins with
  // the prefix.
  EXPECT_EQ(r.out.rfind(kRed + "[Error]: ", 0), 0u) << r.out;
}

TEST(CommandLineTest, WithoutRepositoryPathsTheCurrentDirectoryIsUsed) {
  const auto& f = Fixtures::get();
  ProcessOptions in_history;
  in_history.cwd = f.path("history");
  // Without -r the working directory is the repository, and the repo column names its .git
  // directory.
  auto r = run_lorvo({"-o", "csv", "-q", "SELECT repo FROM commits LIMIT 1"}, in_history);
  EXPECT_EQ(r.out, "repo\n" + f.path("history") + "/.git\n\n");
  EXPECT_EQ(r.exit_code, 0);

  // -r directly followed by an option adds no path and is no error.
  r = run_lorvo({"-r", "-a", "-o", "csv", "-q", "SELECT repo FROM commits LIMIT 1"}, in_history);
  // Only the start is compared: -a was read as the analysis flag, so a timing line with varying
  // durations follows the result.
  EXPECT_EQ(r.out.rfind("repo\n" + f.path("history") + "/.git\n\n1 row in set (total: ", 0), 0u) << r.out;
  EXPECT_EQ(r.exit_code, 0);
}

TEST(CommandLineTest, MissingRepositoriesPathsWhenTheCurrentDirectoryIsGone) {
  ProcessOptions gone;
  gone.cwd = Fixtures::get().path("vanishing");
  std::filesystem::create_directories(gone.cwd);
  gone.remove_cwd = true;
  // With the working directory removed and no -r there is no path to fall back on, so the run
  // fails with this line and code 1.
  const auto r = run_lorvo({"-q", "SELECT 1 AS a"}, gone);
  EXPECT_EQ(r.out, "Missing repositories paths\n");
  EXPECT_EQ(r.exit_code, 1);
}

TEST(CommandLineTest, SeveralRepositoriesAnswerOneAfterAnother) {
  const auto& f = Fixtures::get();
  ProcessOptions at_root;
  at_root.cwd = f.root;
  // -r takes every following argument up to the next option, and a second -r adds more; the paths
  // are relative to the fixture root and one repository is named twice.
  const auto r = run_lorvo({"-r", "history", "bare.git", "-r", "plainbare", "history/.git", "-o", "json", "-q",
                            "SELECT repo, commit_id FROM commits"},
                           at_root);
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  const auto rows = json_rows(r.out);
  const auto ids = GitFixture::lines(f.git.git("history", "rev-list HEAD"));
  // repo names the git directory: a work tree's .git, a bare repository's own path, and the
  // repository named twice answers twice.
  const std::vector<std::string> repos{"history/.git", "bare.git", "plainbare", "history/.git"};
  ASSERT_EQ(rows.size(), repos.size() * ids.size());
  // Rows come repository by repository in argument order, each with every commit in rev-list
  // order: with n commits, row i belongs to repository i / n and commit i % n; e.g. n = 6, i = 7
  // is the second repository's second commit.
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].at("repo"), repos[i / ids.size()]) << i;
    EXPECT_EQ(rows[i].at("commit_id"), ids[i % ids.size()]) << i;
  }
}

// One row of values that need care in every format: a separator, quotes, Null and a number.
const std::string kQuotingQuery = R"(SELECT "a,b" AS x, "say \"hi\"" AS q, NULL AS z, 3 AS n)";
// Values with a line feed, a leading blank, an empty text and a tab.
const std::string kBlankQuery = R"(SELECT "a\nb" AS m, " lead" AS s, "" AS e, "tab\there" AS t)";
// The history has three tags, release-2, v1 and v2, in the order the expected outputs list them.
const std::string kTagsQuery = "SELECT name FROM tags";
// Matches no tag, to show each format's form of an empty result.
const std::string kNoRowsQuery = R"(SELECT name FROM tags WHERE name = "nope")";
// ESC, DEL and the C1 control sequence introducer, each alone and in a text.
const std::string kControlsQuery =
    R"(SELECT char(27) AS e, char(127) AS d, char(155) AS c, concat("a", char(7), "b") AS b)";

TEST(OutputFormatTest, JsonBytes) {
  struct Case {
    std::string query, out;
  };
  const std::vector<Case> cases = {
      {kQuotingQuery, R"([{"n":"3","q":"say \"hi\"","x":"a,b","z":"Null"}])"
                      "\n"},
      {kBlankQuery, R"([{"e":"","m":"a\nb","s":" lead","t":"tab\there"}])"
                    "\n"},
      {kTagsQuery, R"([{"name":"release-2"},{"name":"v1"},{"name":"v2"}])"
                   "\n"},
      {kControlsQuery, R"([{"b":"a\u0007b","c":"\u009b","d":"\u007f","e":"\u001b"}])"
                       "\n"},
      {kNoRowsQuery, "[]\n"},
  };
  for (const auto& c : cases) {
    const auto r = run_in_history({"-o", "json", "-q", c.query});
    EXPECT_EQ(r.out, c.out) << c.query;
    EXPECT_EQ(r.exit_code, 0) << c.query << r.err;
  }
}

TEST(OutputFormatTest, CsvBytes) {
  struct Case {
    std::string query, out;
  };
  // A field is quoted only when it holds the separator, a quote or a line feed, with inner quotes
  // doubled; an empty text alone in a row is written as two quotes, but beside other fields it is
  // left empty; a leading blank or a tab needs no quotes; with no rows only the header line and
  // the empty line are written.
  const std::vector<Case> cases = {
      {kQuotingQuery, "x,q,z,n\n\"a,b\",\"say \"\"hi\"\"\",Null,3\n\n"},
      {kBlankQuery, "m,s,e,t\n\"a\nb\", lead,,tab\there\n\n"},
      {R"(SELECT "" AS e)", "e\n\"\"\n\n"},
      {kTagsQuery, "name\nrelease-2\nv1\nv2\n\n"},
      {kNoRowsQuery, "name\n\n"},
  };
  for (const auto& c : cases) {
    const auto r = run_in_history({"-o", "csv", "-q", c.query});
    EXPECT_EQ(r.out, c.out) << c.query;
    EXPECT_EQ(r.exit_code, 0) << c.query << r.err;
  }
}

TEST(OutputFormatTest, YamlBytes) {
  struct Case {
    std::string query, out;
  };
  // Keys keep the selection's order; texts that need it are double-quoted with backslash escapes,
  // the short ones \e and \a where they exist and \x otherwise, while plain tag names stay bare;
  // Null and 3 are quoted texts, and no rows give an empty sequence after the document marker.
  const std::vector<Case> cases = {
      {kQuotingQuery, "---\n- x: \"a,b\"\n  q: \"say \\\"hi\\\"\"\n  z: \"Null\"\n  n: \"3\"\n"},
      {kBlankQuery, "---\n- m: \"a\\nb\"\n  s: \" lead\"\n  e: \"\"\n  t: \"tab\\there\"\n"},
      {kTagsQuery, "---\n- name: release-2\n- name: v1\n- name: v2\n"},
      {kControlsQuery, "---\n- e: \"\\e\"\n  d: \"\\x7f\"\n  c: \"\\x9b\"\n  b: \"a\\ab\"\n"},
      {kNoRowsQuery, "---\n[]\n"},
  };
  for (const auto& c : cases) {
    const auto r = run_in_history({"-o", "yaml", "-q", c.query});
    EXPECT_EQ(r.out, c.out) << c.query;
    EXPECT_EQ(r.exit_code, 0) << c.query << r.err;
  }
}

TEST(TablePrinterTest, RenderedTableIntoAPipeByteForByte) {
  struct Case {
    std::string query, out;
  };
  // Each width is the widest text plus one blank each side: a,b 3 + 2 = 5, say "hi" 8 + 2 = 10,
  // Null 4 + 2 = 6, 3 1 + 2 = 3.
  const std::vector<std::size_t> quoting{5, 10, 6, 3};
  // 日本 takes 4 columns, so 4 + 2 = 6; the longest line of the second cell, bc, gives 2 + 2 = 4.
  const std::vector<std::size_t> wide{6, 4};
  // In the tab case the column is 11 wide: a at column 0, the tab pads to column 8, b makes 9,
  // plus the two blanks.
  const std::vector<Case> cases = {
      {kQuotingQuery, rule("╭", "─", "┬", "╮", quoting) +  //
                          "│ x   ┆ q        ┆ z    ┆ n │\n" +
                          rule("╞", "═", "╪", "╡", quoting) +  //
                          "│ a,b ┆ say \"hi\" ┆ Null ┆ 3 │\n" +
                          rule("╰", "─", "┴", "╯", quoting)},
      // A wide character takes two columns; a line feed makes the row two lines high.
      {R"(SELECT "日本" AS w, "a\nbc" AS m)", rule("╭", "─", "┬", "╮", wide) +  //
                                                  "│ w    ┆ m  │\n" +
                                                  rule("╞", "═", "╪", "╡", wide) +  //
                                                  "│ 日本 ┆ a  │\n"
                                                  "│      ┆ bc │\n" +
                                                  rule("╰", "─", "┴", "╯", wide)},
      {kTagsQuery, names_table({"release-2", "v1", "v2"})},
      // A tab takes the blanks to the next stop, 8 columns on from the cell's start.
      {R"(SELECT "a\tb" AS t)", rule("╭", "─", "┬", "╮", {11}) +  //
                                "│ t         │\n" +
                                rule("╞", "═", "╪", "╡", {11}) +  //
                                "│ a       b │\n" +
                                rule("╰", "─", "┴", "╯", {11})},
      // No rows: nothing at all, not even the header.
      {kNoRowsQuery, ""},
  };
  for (const auto& c : cases) {
    // render and table name the same drawn table, and into a pipe both give the same bytes.
    for (const char* format : {"render", "table"}) {
      const auto r = run_in_history({"-o", format, "-q", c.query});
      EXPECT_EQ(r.out, c.out) << c.query;
      EXPECT_EQ(r.exit_code, 0) << c.query << r.err;
    }
  }
  // Long texts are not wrapped into a pipe, and the default format is the table.
  const std::string long_text(300, 'x');
  const auto r = run_in_history({"-q", "SELECT \"" + long_text + "\" AS l"});
  // The whole text between the two borders on one line shows it was not broken up.
  EXPECT_NE(r.out.find("│ " + long_text + " │\n"), std::string::npos) << r.out;
}

// Nanoseconds of one duration text of the analysis line; -1 when the text breaks the form.
long long parse_duration(const std::string& text) {
  std::string whole, fraction, unit;
  // Whole digits, an optional fraction that must end in a digit other than 0, and a unit; a
  // trailing zero or a bare dot breaks the form, so 1.50ms gives -1.
  if (!RE2::FullMatch(text, R"((\d+)(?:\.(\d*[1-9]))?(s|ms|µs|ns))", &whole, &fraction, &unit)) return -1;
  // scale turns the unit into nanoseconds, and digits is how many fraction digits stay at or above
  // a nanosecond: 9 for s, 6 for ms, 3 for µs, none for ns.
  const long long scale = unit == "s" ? 1000000000LL : unit == "ms" ? 1000000LL : unit == "µs" ? 1000LL : 1LL;
  const std::size_t digits = unit == "s" ? 9 : unit == "ms" ? 6 : unit == "µs" ? 3 : 0;
  // A longer fraction would name parts of a nanosecond.
  if (fraction.size() > digits) return -1;
  const long long value = std::stoll(whole);
  if (unit != "s" && value >= 1000) return -1;  // would have been written in the next larger unit
  // Zero whole units are written only in ns; 0.5ms would have been 500µs.
  if (unit != "ns" && value == 0) return -1;
  // The fraction is padded on the right to the unit's digits: 1.25ms pads 25 to 250000, giving 1 ×
  // 1000000 + 250000 = 1250000 ns.
  long long frac = fraction.empty() ? 0 : std::stoll(fraction + std::string(digits - fraction.size(), '0'));
  return value * scale + frac;
}

TEST(AnalysisTest, OneLinePerResultWithTheSameDurations) {
  const auto r = run_in_history({"-a", "-o", "csv", "-q", "SET @x = 1; SELECT name FROM tags"});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  const auto lines = GitFixture::lines(r.out);
  // Seven lines: the SET's analysis line with 0 rows, the SELECT's four csv lines and its empty
  // line, then the SELECT's analysis line with 3 rows.
  ASSERT_EQ(lines.size(), 7u) << r.out;
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 1, lines.begin() + 6),
            (std::vector<std::string>{"name", "release-2", "v1", "v2", ""}));
  const RE2 pattern(R"((\d+) row in set \(total: (\S+), front: (\S+), engine: (\S+)\))");
  std::string count0, total0, front0, engine0, count1, total1, front1, engine1;
  ASSERT_TRUE(RE2::FullMatch(lines[0], pattern, &count0, &total0, &front0, &engine0)) << lines[0];
  ASSERT_TRUE(RE2::FullMatch(lines[6], pattern, &count1, &total1, &front1, &engine1)) << lines[6];
  EXPECT_EQ(count0, "0");
  EXPECT_EQ(count1, "3");
  // The two analysis lines carry the same duration texts, character for character.
  EXPECT_EQ(std::tie(total0, front0, engine0), std::tie(total1, front1, engine1));
  const long long total = parse_duration(total0), front = parse_duration(front0), engine = parse_duration(engine0);
  ASSERT_GE(total, 0) << total0;
  ASSERT_GE(front, 0) << front0;
  ASSERT_GE(engine, 0) << engine0;
  // Summed in nanoseconds, total must equal front plus engine exactly; e.g. 1.5ms = 1ms + 500µs.
  EXPECT_EQ(total, front + engine) << lines[0];

  // A text of blanks only prints nothing, not even the analysis line.
  const auto blank = run_in_history({"-a", "-q", "  \n  "});
  EXPECT_EQ(blank.out, "");
  EXPECT_EQ(blank.exit_code, 0);
}

TEST(DiagnosticTest, TokenizerErrorShowsTheTextAndMarker) {
  const auto r = run_in_history({"-q", "SELECT \"abc"});
  // Location 1:7 is the quote's offset in its line, the same 7 as the dashes under SELECT and its
  // blank; the 4 carets cover the quote and abc; the header is red, the carets yellow, the help
  // cyan, and the reset closes it.
  EXPECT_EQ(r.out, kRed + "[Error]: Unterminated double quote string\n" +  //
                       "  --> Location 1:7\n"
                       "   |\n"
                       "-> | SELECT \"abc\n"
                       "   | \n"
                       "   | -------" +
                       kYellow + "^^^^\n" + kRed + "   |\n" + kCyan +
                       " = Help: Add \" at the end of the String literal" + kReset + "\n");
  EXPECT_EQ(r.exit_code, 1);
}

TEST(DiagnosticTest, ParserErrorsShowTheTextMarkersHelpsAndNotes) {
  auto r = run_in_history({"-q", "SELECT * FROM comits"});
  // 14 dashes cover SELECT * FROM and its blank, 6 carets the misspelt name; the help in cyan
  // offers the close table name and two yellow notes follow.
  EXPECT_EQ(r.out, kRed + "[Error]: Cannot find table with name `comits`\n" +  //
                       "  --> Location 1:14\n"
                       "   |\n"
                       "-> | SELECT * FROM comits\n"
                       "   | \n"
                       "   | " +
                       std::string(14, '-') + kYellow + "^^^^^^\n" + kRed + "   |\n" + kCyan +
                       " = Help: a table with a similar name exists: `commits`\n" + kYellow +
                       " = Note: You can use the `SHOW TABLES` query to get list of current tables\n"
                       " = Note: Check the documentations to see available tables" + kReset + "\n");
  EXPECT_EQ(r.exit_code, 1);

  // The marked line is the second line of the text.
  r = run_in_history({"-q", "SELECT name,\n  name FROM tags"});
  // Location 2:2 is the second line after its two leading blanks; only that line is shown, and a
  // diagnostic with no help or note ends with the bar and the reset.
  EXPECT_EQ(r.out, kRed + "[Error]: Can't select the same field twice\n" +  //
                       "  --> Location 2:2\n"
                       "   |\n"
                       "-> |   name FROM tags\n"
                       "   | \n"
                       "   | --" +
                       kYellow + "^^^^\n" + kRed + "   |" + kReset + "\n");
  EXPECT_EQ(r.exit_code, 1);
}

TEST(DiagnosticTest, EngineErrorIsAnExceptionMarkedAtItsCause) {
  auto r = run_in_history({"-q", "SELECT parents_count / 0 FROM commits"});
  // A failure while running is marked Exception, not Error; the 17 carets cover parents_count / 0
  // from column 7.
  EXPECT_EQ(r.out, kRed + "[Exception]: Can't perform `/` operator with 0 value\n" +  //
                       "  --> Location 1:7\n"
                       "   |\n"
                       "-> | SELECT parents_count / 0 FROM commits\n"
                       "   | \n"
                       "   | -------" +
                       kYellow + "^^^^^^^^^^^^^^^^^\n" + kRed + "   |" + kReset + "\n");
  EXPECT_EQ(r.exit_code, 1);
  // The results of the queries before the failing one are not printed either.
  const std::string text = "SELECT name FROM tags; SELECT parents_count / 0 FROM commits";
  r = run_in_history({"-o", "csv", "-q", text});
  // The text is one line, so the location counts from its start: the second statement's operand
  // begins at column 30.
  EXPECT_EQ(r.out, kRed + "[Exception]: Can't perform `/` operator with 0 value\n" +  //
                       "  --> Location 1:30\n"
                       "   |\n"
                       "-> | " + text + "\n" +
                       "   | \n"
                       "   | " + std::string(30, '-') +
                       kYellow + "^^^^^^^^^^^^^^^^^\n" + kRed + "   |" + kReset + "\n");
  EXPECT_EQ(r.exit_code, 1);
}

TEST(DiagnosticTest, AVeryLongLineIsShownAsAWindowAroundTheCause) {
  std::string list;
  // 20000 copies of a 5-byte item make the line longer than 100000 bytes, with the unknown column
  // at its end.
  for (int i = 0; i < 20000; ++i) list += "\"a\", ";
  const std::string query = "SELECT name FROM tags WHERE name IN (" + list + "nosuch)";
  ASSERT_GT(query.size(), 100000u);
  // The cause stands near the end: the window holds the last 200 columns.
  const std::string expected_lines = "-> | ..." + query.substr(query.size() - 200) + "\n   | \n   | " +
                                     std::string(3 + 200 - 7, '-') + kYellow + "^^^^^^\n";
  ProcessOptions piped;
  piped.stdin_text = query + "\n";
  // As -q and as a line of piped standard input alike, the diagnostic stays under 4096 bytes
  // however long the line is.
  for (const auto& r : {run_in_history({"-q", query}), run_in_history({}, piped)}) {
    EXPECT_LT(r.out.size(), 4096u);
    EXPECT_EQ(r.out.rfind(kRed + "[Error]: Unknown column `nosuch`\n", 0), 0u) << r.out.substr(0, 4096);
    EXPECT_NE(r.out.find(expected_lines), std::string::npos) << r.out.substr(0, 4096);
    EXPECT_EQ(r.exit_code, 1);
  }
}

TEST(PagerTest, RepliesFromStandardInputMoveBetweenPages) {
  const std::string first = "Enter 'n' for next page, or 'q' to quit:\n";
  const std::string middle = "Enter 'n' for next page, 'p' for previous page, or 'q' to quit:\n";
  const std::string last = "'p' for previous page, or 'q' to quit:\n";
  // With page size 1 the three tags make three pages, each a whole one-row table under its Page
  // k/3 line.
  const std::string page1 = "Page 1/3\n" + names_table({"release-2"});
  const std::string page2 = "Page 2/3\n" + names_table({"v1"});
  const std::string page3 = "Page 3/3\n" + names_table({"v2"});
  ProcessOptions replies;
  // A reply is matched after its surrounding blanks and tabs are dropped and must then be exactly
  // n, p or q in lower case; the n after q is never read.
  replies.stdin_text = "p\nN\nnn\n\n \t n \nn\nn\np\nq\nn\n";
  const auto r = run_in_history({"-p", "-ps", "1", "-q", kTagsQuery}, replies);
  EXPECT_EQ(r.out, page1 + first +                                   //
                       "Already on the first page\n" + first +       // p
                       "Invalid input\n" + first +                   // N
                       "Invalid input\n" + first +                   // nn
                       "Invalid input\n" + first +                   // empty reply
                       page2 + middle +                              // n between blanks
                       page3 + last +                                // n
                       "Already on the last page\n" + last +         // n
                       page2 + middle);                              // p, then q ends paging
  EXPECT_EQ(r.exit_code, 0);
}

TEST(PagerTest, EndOfInputEndsPagingAndSmallResultsAreNotPaged) {
  // End of input at the prompt ends paging as q would.
  auto r = run_in_history({"-p", "-ps", "2", "-q", kTagsQuery});
  EXPECT_EQ(r.out, "Page 1/2\n" + names_table({"release-2", "v1"}) +
                       "Enter 'n' for next page, or 'q' to quit:\n");
  EXPECT_EQ(r.exit_code, 0);

  const std::string whole = names_table({"release-2", "v1", "v2"});
  for (const std::vector<std::string>& args : {std::vector<std::string>{"-p", "-ps", "3"},  // fits one page
                                               std::vector<std::string>{"-p", "-ps", "0"},  // 0: no paging
                                               std::vector<std::string>{"-ps", "1"}}) {     // paging off
    auto full = args;
    full.insert(full.end(), {"-q", kTagsQuery});
    r = run_in_history(full);
    EXPECT_EQ(r.out, whole) << ::testing::PrintToString(args);
    EXPECT_EQ(r.exit_code, 0);
  }
  // Paging belongs to the rendered table only.
  r = run_in_history({"-p", "-ps", "1", "-o", "json", "-q", kTagsQuery});
  EXPECT_EQ(r.out, R"([{"name":"release-2"},{"name":"v1"},{"name":"v2"}])"
                   "\n");
}

// Binary mode writes the bytes as given, so the carriage return, byte order mark and non-UTF-8
// scripts reach the program unchanged.
std::string write_script(const std::string& name, const std::string& text) {
  const std::string path = Fixtures::get().path(name);
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

TEST(ScriptTest, AllStatementsRunAsOneText) {
  // SET prints nothing, the variable holds for the next statement, and each SELECT's csv ends with
  // an empty line.
  auto r = run_in_history(
      {"-o", "csv", "-s", write_script("three.sql", "SET @n = 2;\nSELECT @n AS v;\nSELECT name FROM tags WHERE name = \"v1\"\n")});
  EXPECT_EQ(r.out, "v\n2\n\nname\nv1\n\n");
  EXPECT_EQ(r.exit_code, 0) << r.err;

  // A syntax error in the last statement keeps every statement from running.
  r = run_in_history({"-o", "csv", "-s", write_script("bad.sql", "SELECT name FROM tags;\nSELECT 1 AS a;\nSELEC x\n")});
  // The output starts with the error: the first SELECT's tag names are nowhere in it.
  EXPECT_EQ(r.out.rfind(kRed + "[Error]: Unexpected statement\n", 0), 0u) << r.out;
  EXPECT_EQ(r.out.find("release-2"), std::string::npos);
  EXPECT_EQ(r.exit_code, 1);

  // An empty script is no error and prints nothing.
  r = run_in_history({"-s", write_script("empty.sql", "")});
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.exit_code, 0);

  // Line ends are not normalised: a carriage return is no character of the language.
  r = run_in_history({"-s", write_script("crlf.sql", "SELECT 1 AS a;\r\n")});
  // The carriage return stands at column 14, right after the semicolon, and gets one caret.
  EXPECT_EQ(r.out, kRed + "[Error]: Unexpected character\n" +  //
                       "  --> Location 1:14\n"
                       "   |\n"
                       "-> | SELECT 1 AS a;\n"
                       "   | \n"
                       "   | " +
                       std::string(14, '-') + kYellow + "^\n" + kRed + "   |" + kReset + "\n");
  EXPECT_EQ(r.exit_code, 1);
}

TEST(IntoFileTest, ResultGoesToTheFileAndTheAnalysisCountsNoRows) {
  const std::string path = Fixtures::get().path("tags.csv");
  // With -a the analysis line is all that reaches standard output, and it counts 0 rows, since the
  // rows went to the file.
  const auto r = run_in_history({"-a", "-q", "SELECT name FROM tags INTO OUTFILE \"" + path + "\""});
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_TRUE(RE2::FullMatch(r.out, R"(0 row in set \(total: \S+, front: \S+, engine: \S+\)\n)")) << r.out;
  std::ifstream file(path, std::ios::binary);
  const std::string written((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  // The file holds the csv form without the empty line that follows a result on standard output.
  EXPECT_EQ(written, "name\nrelease-2\nv1\nv2\n");
}

TEST(ScriptTest, UnreadableScriptStopsWithCode101) {
  const std::string directory = Fixtures::get().path("a-directory");
  std::filesystem::create_directories(directory);
  // A missing file, a directory and a file whose bytes are not UTF-8 all fail to be read: nothing
  // on standard output, a message on standard error, and code 101.
  for (const std::string& path : {Fixtures::get().path("missing.sql"), directory,
                                  write_script("latin1.sql", "SELECT \"caf\xe9\" AS c")}) {
    const auto r = run_in_history({"-s", path});
    EXPECT_EQ(r.out, "") << path;
    EXPECT_NE(r.err.find("Should have been able to read the file: "), std::string::npos) << path << r.err;
    EXPECT_EQ(r.exit_code, 101) << path;
  }
  // The repositories are opened before the file is read.
  const auto r = run_lorvo({"-r", Fixtures::get().path("nope"), "-s", Fixtures::get().path("missing.sql")});
  // The repository error comes first, in red, with code 1; the missing script is never reported.
  EXPECT_EQ(r.out, kRed + "[Error]: \"" + Fixtures::get().path("nope") + "\" does not appear to be a git repository" +
                       kReset + "\n");
  EXPECT_EQ(r.exit_code, 1);
}

TEST(InteractiveTest, PlainLoopRunsEachLineUntilExit) {
  ProcessOptions input;
  // Empty and blank lines are skipped, exit may have blanks around it and ends the loop, SET holds
  // across lines, and the line after exit never runs.
  input.stdin_text =
      "SELECT name FROM tags WHERE name = \"v1\"\n"
      "\n"
      "   \n"
      "SET @a = 5\n"
      "SELECT @a AS v\n"
      "  exit  \n"
      "SELECT 1 AS never\n";
  auto r = run_in_history({"-o", "csv"}, input);
  // Standard input is no terminal: no prompt.
  EXPECT_EQ(r.out, "name\nv1\n\nv\n5\n\nGoodbye!\n");
  EXPECT_EQ(r.exit_code, 0) << r.err;

  // End of input ends the loop without a goodbye.
  input.stdin_text = "SELECT 1 AS one\n";
  r = run_in_history({"-o", "csv"}, input);
  EXPECT_EQ(r.out, "one\n1\n\n");
  EXPECT_EQ(r.exit_code, 0);

  // A line that is not UTF-8 is an error like any other: the run ends there.
  input.stdin_text = "SELECT 1 AS before\nSELECT \"\xff\" AS bad\nSELECT 1 AS one\n";
  r = run_in_history({"-o", "csv"}, input);
  // The line before the bad one was already answered; the one after it never runs.
  EXPECT_EQ(r.out, "before\n1\n\n" + kRed + "[Error]: stream did not contain valid UTF-8" + kReset + "\n");
  EXPECT_EQ(r.exit_code, 1);
}

TEST(InteractiveTest, AReadErrorOnStandardInputIsReportedWithCodeOne) {
  // Reading a directory fails with EISDIR: that is no end of input.
  ProcessOptions input;
  input.stdin_path = Fixtures::get().path("history");
  const auto r = run_in_history({"-o", "csv"}, input);
  // The error has no location part: there was no line to show.
  EXPECT_EQ(r.out, kRed + "[Error]: failed to read from standard input" + kReset + "\n");
  EXPECT_EQ(r.exit_code, 1);
}

TEST(InteractiveTest, AFailingLineEndsTheRunWithCodeOne) {
  struct Case {
    std::string input, header;
  };
  const std::vector<Case> cases = {
      {"EXIT\nexit\n", "[Error]: Unexpected query start\n"},  // exit is case-sensitive
      // Every line is a text of its own: the first half of a statement fails alone.
      {"SELECT name\nFROM tags\n", "[Error]: Unknown column `name`\n"},
  };
  for (const auto& c : cases) {
    ProcessOptions input;
    input.stdin_text = c.input;
    const auto r = run_in_history({"-o", "csv"}, input);
    // The error ends the loop, so no Goodbye! is printed, even where an exit line follows.
    EXPECT_EQ(r.out.rfind(kRed + c.header, 0), 0u) << r.out;
    EXPECT_EQ(r.out.find("Goodbye!"), std::string::npos);
    EXPECT_EQ(r.exit_code, 1);
  }
}

TEST(FailedOutputTest, AFullDeviceIsReported) {
  struct Case {
    std::vector<std::string> args;
    int code;
  };
  // /dev/full takes no bytes: json, csv and yaml failures end with code 1, the drawn table with
  // 101, and every case writes something on standard error.
  const std::vector<Case> cases = {
      {{"-o", "json", "-q", kTagsQuery}, 1},
      {{"-o", "csv", "-q", kTagsQuery}, 1},
      {{"-o", "yaml", "-q", kTagsQuery}, 1},
      {{"-q", kTagsQuery}, 101},
  };
  for (const auto& c : cases) {
    ProcessOptions full;
    full.stdout_path = "/dev/full";
    auto r = run_in_history(c.args, full);
    EXPECT_EQ(r.exit_code, c.code) << ::testing::PrintToString(c.args);
    EXPECT_NE(r.err, "") << ::testing::PrintToString(c.args);

  }
  ProcessOptions full;
  full.stdout_path = "/dev/full";
  // Help that cannot be written ends with 101 and a report on standard error.
  auto r = run_lorvo({"--help"}, full);
  EXPECT_EQ(r.exit_code, 101);
  EXPECT_NE(r.err, "");

  // A file named by INTO is no standard output: its failures stay errors of the query.
  r = run_in_history({"-o", "csv", "-q", "SELECT name FROM tags INTO OUTFILE \"/dev/full\""});
  // Reported as an exception of the query on standard output, which still works, with code 1.
  EXPECT_NE(r.out.find("[Exception]: "), std::string::npos) << r.out;
  EXPECT_EQ(r.exit_code, 1);
}

// A reader that closes the pipe (as `head` does) has had what it wanted: the run ends
// at once, silently and with exit code 0, whatever the format or the mode.
TEST(FailedOutputTest, AClosedPipeEndsTheRunQuietly) {
  const std::string script = write_script("closed.sql", "SET @n = 1;\nSELECT name FROM tags;\nSELECT @n AS n\n");
  // Each kind of output is covered: every format, the pager, a SET's analysis line, a diagnostic,
  // a script, help, and the interactive loop fed from the input below.
  const std::vector<std::vector<std::string>> cases = {
      {"-o", "json", "-q", kTagsQuery},
      {"-o", "csv", "-q", kTagsQuery},
      {"-o", "yaml", "-q", kTagsQuery},
      {"-q", kTagsQuery},
      {"-p", "-ps", "1", "-q", kTagsQuery},
      {"-a", "-q", "SET @n = 1"},
      {"-q", "SELECT nosuch FROM tags"},  // the diagnostic is what cannot be written
      {"-o", "csv", "-s", script},
      {"--help"},
      {"-o", "csv"},  // the interactive loop, reading from a pipe
  };
  for (const auto& args : cases) {
    ProcessOptions closed;
    closed.close_stdout_reader = true;
    // The pager and the interactive loop read these lines; the other cases never reach them.
    closed.stdin_text = "SELECT name FROM tags\nSELECT 1 AS one\nexit\n";
    const auto r = run_in_history(args, closed);
    // SIGPIPE is ignored in main, so no signal ends the process: it exits on its own, with code 0
    // and nothing on standard error.
    EXPECT_EQ(r.signal, 0) << ::testing::PrintToString(args);
    EXPECT_EQ(r.exit_code, 0) << ::testing::PrintToString(args);
    EXPECT_EQ(r.err, "") << ::testing::PrintToString(args);
  }
}

// A byte order mark where a script or the input starts is no character of the query.
TEST(ScriptTest, AByteOrderMarkAtTheStartIsSkipped) {
  const std::string kMark = "\xEF\xBB\xBF";
  // The mark before the script's first statement is skipped and both statements run.
  auto r = run_in_history({"-o", "csv", "-s", write_script("bom.sql", kMark + "SELECT 1 AS a;\nSELECT 2 AS b\n")});
  EXPECT_EQ(r.out, "a\n1\n\nb\n2\n\n");
  EXPECT_EQ(r.exit_code, 0) << r.err;

  ProcessOptions piped;
  // The same mark at the start of piped standard input is skipped as well.
  piped.stdin_text = kMark + "SELECT 1 AS a\nSELECT 2 AS b\n";
  r = run_in_history({"-o", "csv"}, piped);
  EXPECT_EQ(r.out, "a\n1\n\nb\n2\n\n");
  EXPECT_EQ(r.exit_code, 0) << r.err;

  // Only at the start: inside the text the mark is a character like any other.
  piped.stdin_text = "SELECT 1 AS a\n" + kMark + "SELECT 2 AS b\n";
  r = run_in_history({"-o", "csv"}, piped);
  EXPECT_NE(r.out.find("[Error]: Unexpected character"), std::string::npos) << r.out;
  EXPECT_EQ(r.exit_code, 1);
}

TEST(ReadmeTest, RunOverTheProjectsOwnRepositoryPrintsItsCommits) {
  const std::string source = LORVO_SOURCE_DIR;
  if (!std::filesystem::exists(source + "/.git")) GTEST_SKIP() << "the sources are not a git work tree";
  ProcessOptions in_source;
  in_source.cwd = source;
  // Run in the sources with no -r and no -o: the current directory and the drawn table.
  const auto r = run_lorvo({"-q", "SELECT commit_id, title FROM commits"}, in_source);
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  // The drawn table starts with its top-left corner.
  EXPECT_EQ(r.out.rfind("╭", 0), 0u);
  EXPECT_NE(r.out.find("│ commit_id "), std::string::npos);
  const auto ids = GitFixture::lines(testing::GitFixture().shell("git -C " + testing::shell_quote(source) + " rev-list HEAD"));
  ASSERT_FALSE(ids.empty());
  // Each commit rev-list names appears as a first cell, after the left border and before the
  // column separator.
  for (const auto& id : ids) EXPECT_NE(r.out.find("│ " + id + " ┆"), std::string::npos) << id;
}

}  // namespace
}  // namespace lorvo::e2e

namespace lorvo::e2e {
namespace {

TEST(ReadmeTest, ExampleQueryCountsCommitsPerAuthorAsGitShortlogDoes) {
  const auto r = run_in_history(
      {"-o", "csv", "-q",
       "SELECT author_name, count(commit_id) FROM commits GROUP BY author_name ORDER BY count(commit_id) DESC LIMIT 5"});
  // A count with no alias is named column_0.
  std::string expected = "author_name,column_0\n";
  // shortlog -sn prints a padded count, a tab and the name, most commits first; stoi skips the
  // leading blanks of the count.
  for (const auto& line : GitFixture::lines(Fixtures::get().git.git("history", "shortlog -sn HEAD"))) {
    const auto tab = line.find('\t');
    expected += line.substr(tab + 1) + "," + std::to_string(std::stoi(line.substr(0, tab))) + "\n";
  }
  EXPECT_EQ(r.out, expected + "\n");
  EXPECT_EQ(r.exit_code, 0) << r.err;
}

}  // namespace
}  // namespace lorvo::e2e

namespace lorvo::e2e {
namespace {

std::vector<std::pair<std::string, std::string>> terminal_env() {
  const std::string& home = testing::isolated_home();
  // The program gets its own home with no user or system git configuration, and TERM names a known
  // terminal type.
  return {{"HOME", home}, {"XDG_CONFIG_HOME", home + "/.config"}, {"GIT_CONFIG_NOSYSTEM", "1"}, {"TERM", "xterm"}};
}

TEST(TerminalTest, PlainLoopPromptsOnlyOnATerminal) {
  if (!testing::pseudo_terminal_available()) GTEST_SKIP() << "no pseudo-terminal can be opened here";
  const auto r = testing::run_in_terminal(lorvo_binary(), {"-r", Fixtures::get().path("history"), "-o", "csv"},
                                          "SELECT 1 AS one\n\n  exit\n", 80, terminal_env());
  // A prompt is printed before each read on a terminal: three lines give three prompts, the empty
  // one included, then Goodbye!.
  EXPECT_EQ(r.out, "lorvo > one\n1\n\nlorvo > lorvo > Goodbye!\n");
  EXPECT_EQ(r.exit_code, 0);
}

// Columns a text takes on the terminal, escape sequences left out.
std::size_t visible_width(const std::string& line) {
  std::size_t width = 0;
  for (std::size_t i = 0; i < line.size(); ++i) {
    // An escape sequence is skipped up to its final letter, which the loop's ++i passes over after
    // continue; e.g. ESC [ 1 m counts no column.
    if (line[i] == '\x1b') {
      while (i < line.size() && !std::isalpha(static_cast<unsigned char>(line[i]))) ++i;
      continue;
    }
    // UTF-8 continuation bytes (10xxxxxx) are not counted, so a border glyph of three bytes counts
    // once.
    if ((static_cast<unsigned char>(line[i]) & 0xC0) != 0x80) ++width;  // one column per character here
  }
  return width;
}

TEST(TerminalTest, TableFitsTheTerminalWidthAndTheHeaderIsColoured) {
  if (!testing::pseudo_terminal_available()) GTEST_SKIP() << "no pseudo-terminal can be opened here";
  const std::string long_text(100, 'x');
  // Width 40: the 100-character cell must wrap so that every line, borders included, fits.
  const auto r = testing::run_in_terminal(lorvo_binary(),
                                          {"-r", Fixtures::get().path("history"), "-q",
                                           "SELECT \"" + long_text + "\" AS l, \"short\" AS s"},
                                          "", 40, terminal_env());
  EXPECT_EQ(r.exit_code, 0) << r.out;
  const auto lines = GitFixture::lines(r.out);
  ASSERT_GT(lines.size(), 5u) << r.out;  // the long cell wraps over several lines
  for (const auto& line : lines) EXPECT_LE(visible_width(line), 40u) << line;
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), 'x'), 100) << r.out;  // nothing of the text is lost
  // lines[0] is the top border and lines[1] the header, which carries colour; from lines[3] on,
  // below the header rule, no line has any.
  EXPECT_NE(lines[1].find('\x1b'), std::string::npos) << "header without colour: " << lines[1];
  for (std::size_t i = 3; i < lines.size(); ++i) EXPECT_EQ(lines[i].find('\x1b'), std::string::npos) << lines[i];
}

}  // namespace
}  // namespace lorvo::e2e
