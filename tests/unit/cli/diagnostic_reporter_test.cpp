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
// Every report ends its colour before its last line feed.
const std::string kEnd = kReset + "\n";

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
            kRed + "[Exception]: Division by zero" + kEnd);
  // A source text without a location has no place to show: the message stands alone.
  EXPECT_EQ(report("select 1", parser::Diagnostic::error("Cannot open")), kRed + "[Error]: Cannot open" + kEnd);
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
                " = Note: A note\n" + kBlue + " = Docs: https://docs.example/columns" + kEnd);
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
                                 "   |" + kEnd;
    EXPECT_EQ(printed, expected) << c.start << ".." << c.end;
  }
}

TEST(DiagnosticReporterTest, MultiLineSourceShowsTheCoveredLinesWithoutCarriageReturns) {
  const std::string source = "select a,\r\nb\r\nfrom c\n";
  EXPECT_EQ(report(source, located(2, 3, 0, 1)),
            kRed + "[Error]: Bad\n  --> Location 2:0\n   |\n-> | b\n-> | from c\n   | \n   | " + kYellow + "^\n" +
                kRed + "   |" + kEnd);
  // Lines past the end of the text are left out; the final line feed opens no line.
  EXPECT_EQ(report(source, located(3, 9, 0, 4)),
            kRed + "[Error]: Bad\n  --> Location 3:0\n   |\n-> | from c\n   | \n   | " + kYellow + "^^^^\n" +
                kRed + "   |" + kEnd);
}

TEST(DiagnosticReporterTest, LocationOutsideTheTextShowsNoLine) {
  for (const auto& diagnostic : {located(0, 1, 2, 3), located(4, 4, 2, 3)}) {
    const std::string printed = report("one\ntwo\nthree", diagnostic);
    EXPECT_EQ(printed.find("-> |"), std::string::npos) << printed;
    EXPECT_NE(printed.find("   | \n   | --" + kYellow + "^\n" + kRed + "   |" + kEnd), std::string::npos) << printed;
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
                std::string(13, '-') + kYellow + "^\n" + kRed + "   |" + kEnd);
  EXPECT_EQ(report("ab\x1b" "cd", located(1, 1, 1, 4)),
            kRed + "[Error]: Bad\n  --> Location 1:1\n   |\n-> | ab\\x1bcd\n   | \n   | -" + kYellow + "^^^^^^\n" +
                kRed + "   |" + kEnd);
  // The message, helps and notes are shown the same way.
  parser::Diagnostic diagnostic =
      parser::Diagnostic::exception("bad \x1b[2J value").add_help("try \x07").add_note("\x9b");
  EXPECT_EQ(report("", diagnostic), kRed + "[Exception]: bad \\x1b[2J value\n" + kCyan + " = Help: try \\x07\n" +
                                        kYellow + " = Note: \xEF\xBF\xBD" + kEnd);
}

TEST(DiagnosticReporterTest, OnlySectionsWithTextAreColoured) {
  // A note alone switches to its colour, and nothing else follows the note's line.
  EXPECT_EQ(report("", parser::Diagnostic::error("Bad").add_note("a note")),
            kRed + "[Error]: Bad\n" + kYellow + " = Note: a note" + kEnd);
  parser::Diagnostic docs_only = parser::Diagnostic::exception("Bad");
  docs_only.docs = "https://docs.example";
  EXPECT_EQ(report("", docs_only), kRed + "[Exception]: Bad\n" + kBlue + " = Docs: https://docs.example" + kEnd);
}

// The source line and the marker line of a one-line report, colours left out.
struct Shown {
  std::string line;
  std::string marker;
};

Shown shown_source(std::string_view source, std::uint32_t start, std::uint32_t end) {
  const std::string printed = report(source, located(1, 1, start, end));
  const std::size_t line_at = printed.find("-> | ");
  const std::size_t marker_at = printed.find("   | \n   | ");
  if (line_at == std::string::npos || marker_at == std::string::npos) {
    ADD_FAILURE() << printed;
    return {};
  }
  const std::size_t line_from = line_at + 5;
  const std::size_t marker_from = marker_at + 11;
  std::string marker = printed.substr(marker_from, printed.find('\n', marker_from) - marker_from);
  marker.erase(marker.find(kYellow), kYellow.size());
  return {printed.substr(line_from, printed.find('\n', line_from) - line_from), marker};
}

TEST(DiagnosticReporterTest, TabsAndWideCharactersMoveTheMarkerAsTheyMoveTheText) {
  struct Case {
    std::string source;
    std::uint32_t start, end;
    Shown expected;
  };
  const std::vector<Case> cases = {
      // A tab is drawn as blanks up to the next stop of eight, and the marker counts them.
      {"\tselect x", 8, 9, {std::string(8, ' ') + "select x", std::string(15, '-') + "^"}},
      {"ab\tx y", 3, 4, {"ab" + std::string(6, ' ') + "x y", std::string(8, '-') + "^"}},
      {"select\t\tx", 6, 8, {"select" + std::string(10, ' ') + "x", std::string(6, '-') + "^^^^^^^^^^"}},
      // A wide character takes two columns, under the text as in the marker.
      {"'\xe6\x97\xa5\xe6\x9c\xac' x", 5, 6, {"'\xe6\x97\xa5\xe6\x9c\xac' x", std::string(7, '-') + "^"}},
      {"'\xe6\x97\xa5\xe6\x9c\xac' x", 1, 3, {"'\xe6\x97\xa5\xe6\x9c\xac' x", "-^^^^"}},
  };
  for (const auto& c : cases) {
    const Shown shown = shown_source(c.source, c.start, c.end);
    EXPECT_EQ(shown.line, c.expected.line) << c.source;
    EXPECT_EQ(shown.marker, c.expected.marker) << c.source;
  }
}

TEST(DiagnosticReporterTest, ALongLineIsShownAsAWindowAroundTheCause) {
  const std::string a(1000, 'a'), b(1000, 'b');
  std::string wide;
  for (int i = 0; i < 100; ++i) wide += "\xe6\x97\xa5";  // 100 characters, 200 columns
  struct Case {
    std::string name;
    std::string source;
    std::uint32_t start, end;
    Shown expected;
  };
  const std::vector<Case> cases = {
      {"middle", a + "BAD" + b, 1000, 1003,
       {"..." + std::string(80, 'a') + "BAD" + std::string(117, 'b') + "...", std::string(83, '-') + "^^^"}},
      {"near the start", a, 10, 11, {std::string(200, 'a') + "...", std::string(10, '-') + "^"}},
      {"near the end", a, 995, 996, {"..." + std::string(200, 'a'), std::string(3 + 195, '-') + "^"}},
      {"at the end", a, 1000, 1000, {"..." + std::string(199, 'a'), std::string(3 + 199, '-') + "^"}},
      // A span wider than the window is marked up to the window's edge.
      {"long span", a, 100, 900, {"..." + std::string(200, 'a') + "...", std::string(3 + 80, '-') + std::string(120, '^')}},
      // The window's left edge falls inside a wide character: it is left out, and a
      // blank keeps what follows in its column.
      {"wide at the edge", wide + "aX" + std::string(300, 'b'), 101, 102,
       {"... " + wide.substr(0, 39 * 3) + "aX" + std::string(119, 'b') + "...", std::string(83, '-') + "^"}},
  };
  for (const auto& c : cases) {
    const Shown shown = shown_source(c.source, c.start, c.end);
    EXPECT_EQ(shown.line, c.expected.line) << c.name;
    EXPECT_EQ(shown.marker, c.expected.marker) << c.name;
  }

  // Every line of a located span is cut to the same columns, so they stay aligned.
  const std::string printed = report(a + "\n" + b, located(1, 2, 500, 10));
  EXPECT_NE(printed.find("-> | ..." + std::string(200, 'a') + "...\n-> | ..." + std::string(200, 'b') + "...\n"),
            std::string::npos)
      << printed;

  // A hundred kilobytes on one line make a report of a few hundred bytes.
  const std::string huge = "SELECT 1 IN (" + std::string(100000, '1') + ", x)";
  EXPECT_LT(report(huge, located(1, 1, 100015, 100016)).size(), 1000u);
  EXPECT_LT(report(huge, located(1, 1, 0, 100017)).size(), 1000u);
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
