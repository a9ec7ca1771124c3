#include "lorvo/cli/diagnostic_reporter.h"

#include <gtest/gtest.h>

#include "cli_test_support.h"

namespace lorvo::cli {
namespace {

using testing::MemoryOutput;

const std::string kRed = "\x1b[0m\x1b[31m";
const std::string kYellow = "\x1b[0m\x1b[33m";
const std::string kCyan = "\x1b[0m\x1b[36m";
const std::string kBlue = "\x1b[0m\x1b[34m";
const std::string kReset = "\x1b[0m";
// The colour changes before the final reset that every report ends with.
const std::string kTail = kCyan + kYellow + kBlue + kReset;

std::string report(std::string_view source, const parser::Diagnostic& diagnostic) {
  MemoryOutput out;
  DiagnosticReporter reporter(out);
  EXPECT_TRUE(reporter.report_diagnostic(source, diagnostic).has_value());
  return out.bytes;
}

parser::Diagnostic located(std::uint32_t first, std::uint32_t last, std::uint32_t start, std::uint32_t end) {
  return parser::Diagnostic::error("Bad").with_location(parser::SourceLocation{first, last, start, end});
}

TEST(DiagnosticReporterTest, HeaderOnlyWithoutLocationOrSource) {
  EXPECT_EQ(report("", parser::Diagnostic::exception("Division by zero")),
            kRed + "[Exception]: Division by zero\n" + kTail);
  // A source text without a location has no place to show: the message stands alone.
  EXPECT_EQ(report("select 1", parser::Diagnostic::error("Cannot open")), kRed + "[Error]: Cannot open\n" + kTail);
}

TEST(DiagnosticReporterTest, FullLayoutWithHelpsNotesAndDocs) {
  parser::Diagnostic diagnostic = parser::Diagnostic::error("Unresolved column")
                                      .add_help("First help")
                                      .add_help("Second help")
                                      .add_note("A note")
                                      .with_location(parser::SourceLocation{1, 1, 7, 8});
  diagnostic.docs = "https://docs.example/columns";
  EXPECT_EQ(report("select x from commits", diagnostic),
            kRed + "[Error]: Unresolved column\n" +
                "  --> Location 1:7\n"
                "   |\n"
                "-> | select x from commits\n"
                "   | \n"
                "   | -------" +
                kYellow + "^\n" + kRed + "   |\n" + kCyan + " = Help: First help\n = Help: Second help\n" + kYellow +
                " = Note: A note\n" + kBlue + " = Docs: https://docs.example/columns\n" + kReset);
}

TEST(DiagnosticReporterTest, MarkerLineFollowsTheColumns) {
  struct Case {
    std::uint32_t start;
    std::uint32_t end;
    std::string marker_line;
  };
  const std::vector<Case> cases = {
      {0, 0, "   | " + kYellow + "^\n"},
      {0, 6, "   | " + kYellow + "^^^^^^\n"},
      {7, 13, "   | -------" + kYellow + "^^^^^^\n"},
      {3, 3, "   | ---" + kYellow + "^\n"},
      {5, 2, "   | -----" + kYellow + "^\n"},  // an end before the start still marks once
  };
  for (const auto& c : cases) {
    const std::string printed = report("select name from commits", located(1, 1, c.start, c.end));
    const std::string expected = kRed + "[Error]: Bad\n  --> Location 1:" + std::to_string(c.start) +
                                 "\n   |\n-> | select name from commits\n   | \n" + c.marker_line + kRed +
                                 "   |\n" + kTail;
    EXPECT_EQ(printed, expected) << c.start << ".." << c.end;
  }
}

TEST(DiagnosticReporterTest, MultiLineSourceShowsTheCoveredLinesWithoutCarriageReturns) {
  const std::string source = "select a,\r\nb\r\nfrom c\n";
  EXPECT_EQ(report(source, located(2, 3, 0, 1)),
            kRed + "[Error]: Bad\n  --> Location 2:0\n   |\n-> | b\n-> | from c\n   | \n   | " + kYellow + "^\n" +
                kRed + "   |\n" + kTail);
  // Lines past the end of the text are left out; the final line feed opens no line.
  EXPECT_EQ(report(source, located(3, 9, 0, 4)),
            kRed + "[Error]: Bad\n  --> Location 3:0\n   |\n-> | from c\n   | \n   | " + kYellow + "^^^^\n" +
                kRed + "   |\n" + kTail);
}

TEST(DiagnosticReporterTest, LocationOutsideTheTextShowsNoLine) {
  for (const auto& diagnostic : {located(0, 1, 2, 3), located(4, 4, 2, 3)}) {
    const std::string printed = report("one\ntwo\nthree", diagnostic);
    EXPECT_EQ(printed.find("-> |"), std::string::npos) << printed;
    EXPECT_NE(printed.find("   | \n   | --" + kYellow + "^\n" + kRed + "   |\n"), std::string::npos) << printed;
  }
}

TEST(DiagnosticReporterTest, ControlsInTheEchoedLineAreShownAsEscapes) {
  struct Case {
    std::string line;
    std::string shown;
  };
  const std::vector<Case> cases = {
      {"select \x1b[2J", "select \\x1b[2J"},
      {"select '\x1b]52;c;ZXZpbA==\x07'", "select '\\x1b]52;c;ZXZpbA==\\x07'"},
      {"select '\x1b]0;title\x1b\\'", "select '\\x1b]0;title\\x1b\\'"},
      {"select '\xc2\x9b" "2J'", "select '\\u{9b}2J'"},
      {"select 'a\rb'", "select 'a\\x0db'"},
      {"select 'abc\b\b'", "select 'abc\\x08\\x08'"},
      {"select \x7f", "select \\x7f"},
  };
  for (const auto& c : cases) {
    const std::string printed = report(c.line + "\nfrom commits", located(1, 2, 0, 1));
    EXPECT_NE(printed.find("-> | " + c.shown + "\n-> | from commits\n"), std::string::npos) << printed;
    // What is left once the reporter's own colours are taken out holds no control.
    std::string rest = printed;
    for (const std::string& own : {kRed, kYellow, kCyan, kBlue, kReset}) {
      for (std::size_t at = rest.find(own); at != std::string::npos; at = rest.find(own)) rest.erase(at, own.size());
    }
    for (char ch : rest) {
      const auto byte = static_cast<unsigned char>(ch);
      EXPECT_TRUE(byte == '\n' || (byte >= 0x20 && byte != 0x7F)) << "byte " << int(byte) << " in " << c.shown;
    }
    EXPECT_EQ(rest.find("\xc2\x9b"), std::string::npos);
  }
}

TEST(DiagnosticReporterTest, MarkerStaysUnderTheSpanAfterEscapes) {
  // A stray arrow key typed before the column in error: ESC is shown as four
  // columns, so the marker moves three further; an escape inside the span widens it.
  EXPECT_EQ(report("\x1b[Aselect x", located(1, 1, 10, 11)),
            kRed + "[Error]: Bad\n  --> Location 1:10\n   |\n-> | \\x1b[Aselect x\n   | \n   | " +
                std::string(13, '-') + kYellow + "^\n" + kRed + "   |\n" + kTail);
  EXPECT_EQ(report("ab\x1b" "cd", located(1, 1, 1, 4)),
            kRed + "[Error]: Bad\n  --> Location 1:1\n   |\n-> | ab\\x1bcd\n   | \n   | -" + kYellow + "^^^^^^\n" +
                kRed + "   |\n" + kTail);
  // The message, helps and notes are shown the same way.
  parser::Diagnostic diagnostic =
      parser::Diagnostic::exception("bad \x1b[2J value").add_help("try \x07").add_note("\x9b");
  EXPECT_EQ(report("", diagnostic), kRed + "[Exception]: bad \\x1b[2J value\n" + kCyan + " = Help: try \\x07\n" +
                                        kYellow + " = Note: \xEF\xBF\xBD\n" + kBlue + kReset);
}

TEST(DiagnosticReporterTest, TextWriteFailureIsAnsweredColourFailureIsNot) {
  MemoryOutput out;
  out.fail_with = "Broken pipe";
  DiagnosticReporter reporter(out);
  auto reported = reporter.report_diagnostic("select", parser::Diagnostic::error("x"));
  ASSERT_FALSE(reported.has_value());
  EXPECT_EQ(reported.error(), "Broken pipe");
  reporter.set_color(TerminalColor::Red);  // dropped silently
}

}  // namespace
}  // namespace lorvo::cli
