#include "lorvo/cli/table_printer.h"

#include <gtest/gtest.h>

#include <sstream>

#include "cli_test_support.h"
#include "lorvo/unicode.h"

namespace lorvo::cli {
namespace {

using testing::integer;
using testing::make_row;
using testing::make_table;
using testing::MemoryOutput;
using testing::null;
using testing::numbered_table;
using testing::text;

std::string print_table(const core::ResultTable& table, MemoryOutput& out, std::string replies = "",
                        bool pagination = false, std::uint64_t page_size = 10) {
  std::istringstream in(replies);
  TablePrinter printer(out, in);
  printer.pagination = pagination;
  printer.page_size = page_size;
  auto printed = printer.print(table);
  EXPECT_TRUE(printed.has_value());
  return out.bytes;
}

std::string print_to_pipe(const core::ResultTable& table, std::string replies = "", bool pagination = false,
                          std::uint64_t page_size = 10) {
  MemoryOutput out;
  return print_table(table, out, std::move(replies), pagination, page_size);
}

core::ResultTable two_rows() {
  std::vector<core::Row> rows;
  rows.push_back(make_row(text("a"), integer(2)));
  rows.push_back(make_row(text("bb"), null()));
  return make_table({"name", "count"}, std::move(rows));
}

TEST(TablePrinterTest, IntoAPipeByteForByte) {
  EXPECT_EQ(print_to_pipe(two_rows()),
            "╭──────┬───────╮\n"
            "│ name ┆ count │\n"
            "╞══════╪═══════╡\n"
            "│ a    ┆ 2     │\n"
            "├╌╌╌╌╌╌┼╌╌╌╌╌╌╌┤\n"
            "│ bb   ┆ Null  │\n"
            "╰──────┴───────╯\n");
}

TEST(TablePrinterTest, GreenHeaderOnlyOnATerminal) {
  MemoryOutput out;
  out.terminal = true;
  out.width = 200;
  EXPECT_EQ(print_table(two_rows(), out),
            "╭──────┬───────╮\n"
            "│ \x1b[38;5;10mname\x1b[39m ┆ \x1b[38;5;10mcount\x1b[39m │\n"
            "╞══════╪═══════╡\n"
            "│ a    ┆ 2     │\n"
            "├╌╌╌╌╌╌┼╌╌╌╌╌╌╌┤\n"
            "│ bb   ┆ Null  │\n"
            "╰──────┴───────╯\n");
}

TEST(TablePrinterTest, LineFeedsMakeTallRowsAndShortRowsGetEmptyCells) {
  std::vector<core::Row> rows;
  rows.push_back(make_row(text("one\ntwo"), text("x")));
  rows.push_back(make_row(text("only")));
  rows.push_back(make_row(text("1"), text("2"), text("beyond the titles")));
  EXPECT_EQ(print_to_pipe(make_table({"a", "b"}, std::move(rows))),
            "╭──────┬───╮\n"
            "│ a    ┆ b │\n"
            "╞══════╪═══╡\n"
            "│ one  ┆ x │\n"
            "│ two  ┆   │\n"
            "├╌╌╌╌╌╌┼╌╌╌┤\n"
            "│ only ┆   │\n"
            "├╌╌╌╌╌╌┼╌╌╌┤\n"
            "│ 1    ┆ 2 │\n"
            "╰──────┴───╯\n");
}

TEST(TablePrinterTest, WideCharactersTakeTwoColumns) {
  std::vector<core::Row> rows;
  rows.push_back(make_row(text("日本")));
  rows.push_back(make_row(text("abc")));
  EXPECT_EQ(print_to_pipe(make_table({"v"}, std::move(rows))),
            "╭──────╮\n"
            "│ v    │\n"
            "╞══════╡\n"
            "│ 日本 │\n"
            "├╌╌╌╌╌╌┤\n"
            "│ abc  │\n"
            "╰──────╯\n");
}

TEST(TablePrinterTest, WrapsToTheTerminalWidth) {
  std::vector<core::Row> rows;
  rows.push_back(make_row(text("x"), text("日本語 text here")));
  MemoryOutput out;
  out.terminal = true;
  out.width = 16;
  std::string printed = print_table(make_table({"k", "v"}, std::move(rows)), out);
  EXPECT_EQ(printed,
            "╭───┬──────────╮\n"
            "│ \x1b[38;5;10mk\x1b[39m ┆ \x1b[38;5;10mv\x1b[39m        │\n"
            "╞═══╪══════════╡\n"
            "│ x ┆ 日本語   │\n"
            "│   ┆ text     │\n"
            "│   ┆ here     │\n"
            "╰───┴──────────╯\n");

  // Every line fits exactly; a pipe keeps the natural width instead.
  std::vector<core::Row> same;
  same.push_back(make_row(text("x"), text("日本語 text here")));
  EXPECT_EQ(print_to_pipe(make_table({"k", "v"}, std::move(same))),
            "╭───┬──────────────────╮\n"
            "│ k ┆ v                │\n"
            "╞═══╪══════════════════╡\n"
            "│ x ┆ 日本語 text here │\n"
            "╰───┴──────────────────╯\n");
}

TEST(TablePrinterTest, NarrowColumnsShareWhatTheWideOnesLeave) {
  std::vector<core::Row> rows;
  rows.push_back(make_row(text("id"), text("aaaa aaaa aaaa aaaa"), text("bbbb bbbb bbbb bbbb")));
  MemoryOutput out;
  out.terminal = true;
  out.width = 31;
  std::string printed = print_table(make_table({"i", "a", "b"}, std::move(rows)), out);
  std::istringstream lines(printed);
  std::size_t count = 0;
  for (std::string line; std::getline(lines, line); ++count) {
    // Colour sequences take no columns.
    std::string visible;
    for (std::size_t i = 0; i < line.size(); ++i) {
      if (line[i] == '\x1b') {
        i = line.find('m', i);
        continue;
      }
      visible.push_back(line[i]);
    }
    EXPECT_EQ(unicode::display_width(visible), 31u) << line;
  }
  // id keeps its width; the long columns split the other 19 columns as 10 and 9.
  EXPECT_NE(printed.find("│ id ┆ aaaa aaaa  ┆ bbbb bbbb │\n│    ┆ aaaa aaaa  ┆ bbbb bbbb │\n"),
            std::string::npos)
      << printed;
  EXPECT_EQ(count, 6u);
}

// Columns a printed line takes, colour sequences left out.
std::size_t visible_width(std::string_view line) {
  std::string visible;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '\x1b') {
      i = line.find('m', i);
      continue;
    }
    visible.push_back(line[i]);
  }
  return unicode::display_width(visible);
}

TEST(TablePrinterTest, BordersStayInLineWhateverTheCellsHold) {
  const std::vector<std::string> cells = {
      std::string(3000, 'w'),                    // one word far wider than any terminal
      "a \xff\xfe b \xe6\x97 c",                  // stray and truncated bytes
      "日本語日本語日本語 mixed 日本 text",
      "e\u0301\u0301 combining",
      "   ",
      "",
      "two\nlines\n",
  };
  const std::vector<std::optional<std::size_t>> widths = {std::nullopt, 1, 7, 24, 80};
  for (const auto& width : widths) {
    std::vector<core::Row> rows;
    for (const auto& cell : cells) rows.push_back(make_row(text(cell), text(cell)));
    MemoryOutput out;
    out.terminal = width.has_value();
    out.width = width;
    const std::string printed = print_table(make_table({"first", "second"}, std::move(rows)), out);
    ASSERT_TRUE(unicode::is_valid_utf8(printed));
    std::istringstream lines(printed);
    std::string line;
    ASSERT_TRUE(std::getline(lines, line));
    const std::size_t expected = visible_width(line);
    if (width && *width >= 16) {
      EXPECT_LE(expected, *width);
    }
    while (std::getline(lines, line)) {
      EXPECT_EQ(visible_width(line), expected) << line << " @" << width.value_or(0);
    }
  }
}

TEST(TablePrinterTest, WrapLineBreaksAtBlanksThenAnywhere) {
  struct Case {
    std::string line;
    std::size_t width;
    std::vector<std::string> pieces;
  };
  const std::vector<Case> cases = {
      {"short", 10, {"short"}},
      {"abcdef", 4, {"abcd", "ef"}},
      {"ab cd ef", 5, {"ab cd", "ef"}},
      {"ab  cd", 3, {"ab", "cd"}},
      {"日本語日本", 3, {"日", "本", "語", "日", "本"}},
      {"日本語日本", 4, {"日本", "語日", "本"}},
      {"a日", 2, {"a", "日"}},
      {"", 3, {""}},
  };
  for (const auto& c : cases) EXPECT_EQ(wrap_line(c.line, c.width), c.pieces) << c.line << " @" << c.width;
}

TEST(TablePrinterTest, NothingForAResultWithoutRows) {
  EXPECT_EQ(print_to_pipe(make_table({"a"}, {})), "");
  core::ResultTable no_groups;
  no_groups.titles = {"a"};
  EXPECT_EQ(print_to_pipe(no_groups), "");
}

// The table of rows [from, to] of numbered_table, as printed without paging.
std::string plain_page(int from, int to) {
  std::vector<core::Row> rows;
  for (int i = from; i <= to; ++i) rows.push_back(make_row(text(std::to_string(i))));
  return print_to_pipe(make_table({"n"}, std::move(rows)));
}

constexpr const char* kFirstPrompt = "Enter 'n' for next page, or 'q' to quit:\n";
constexpr const char* kMiddlePrompt = "Enter 'n' for next page, 'p' for previous page, or 'q' to quit:\n";
constexpr const char* kLastPrompt = "'p' for previous page, or 'q' to quit:\n";

TEST(TablePrinterTest, PagesForwardAndRefusesToPassTheLastPage) {
  const std::string printed = print_to_pipe(numbered_table(25), "n\nn\nn\nq\n", true, 10);
  const std::string expected = std::string("Page 1/3\n") + plain_page(1, 10) + kFirstPrompt + "Page 2/3\n" +
                               plain_page(11, 20) + kMiddlePrompt + "Page 3/3\n" + plain_page(21, 25) +
                               kLastPrompt + "Already on the last page\n" + kLastPrompt;
  EXPECT_EQ(printed, expected);
  EXPECT_NE(plain_page(1, 10).find("│ 10 │"), std::string::npos);
}

TEST(TablePrinterTest, PagesBackAndRefusesToPassTheFirstPage) {
  const std::string printed = print_to_pipe(numbered_table(12), "p\nn\np\nq\n", true, 5);
  const std::string expected = std::string("Page 1/3\n") + plain_page(1, 5) + kFirstPrompt +
                               "Already on the first page\n" + kFirstPrompt + "Page 2/3\n" + plain_page(6, 10) +
                               kMiddlePrompt + "Page 1/3\n" + plain_page(1, 5) + kFirstPrompt;
  EXPECT_EQ(printed, expected);
}

TEST(TablePrinterTest, OnlyTheExactLettersCountAfterTrimming) {
  const std::string printed = print_to_pipe(numbered_table(4), "N\nnn\n\nnext\n \tn \t\nq\n", true, 2);
  const std::string invalid = std::string("Invalid input\n") + kFirstPrompt;
  const std::string expected = std::string("Page 1/2\n") + plain_page(1, 2) + kFirstPrompt + invalid + invalid +
                               invalid + invalid + "Page 2/2\n" + plain_page(3, 4) + kLastPrompt;
  EXPECT_EQ(printed, expected);
}

TEST(TablePrinterTest, EndOfInputEndsPagingLikeQ) {
  EXPECT_EQ(print_to_pipe(numbered_table(4), "", true, 2), "Page 1/2\n" + plain_page(1, 2) + kFirstPrompt);
  // A last reply without its line feed still counts.
  EXPECT_EQ(print_to_pipe(numbered_table(4), "n", true, 2),
            "Page 1/2\n" + plain_page(1, 2) + kFirstPrompt + "Page 2/2\n" + plain_page(3, 4) + kLastPrompt);
}

TEST(TablePrinterTest, OneTableWhenNoPagingIsNeeded) {
  // Exactly one page, pagination off, and page size 0 all print the whole table.
  EXPECT_EQ(print_to_pipe(numbered_table(10), "", true, 10), plain_page(1, 10));
  EXPECT_EQ(print_to_pipe(numbered_table(25), "", false, 10), plain_page(1, 25));
  EXPECT_EQ(print_to_pipe(numbered_table(25), "", true, 0), plain_page(1, 25));
}

TEST(TablePrinterTest, OutputFailuresAnswerExitCode101) {
  MemoryOutput out;
  out.fail_with = "Broken pipe";
  std::istringstream in;
  TablePrinter printer(out, in);
  auto printed = printer.print(two_rows());
  ASSERT_FALSE(printed.has_value());
  EXPECT_EQ(printed.error().exit_code, 101);
  EXPECT_NE(printed.error().message.find("Broken pipe"), std::string::npos);

  MemoryOutput no_flush;
  no_flush.fail_flush = true;
  std::istringstream replies("q\n");
  TablePrinter pager(no_flush, replies);
  pager.pagination = true;
  pager.page_size = 1;
  printed = pager.print(two_rows());
  ASSERT_FALSE(printed.has_value());
  EXPECT_EQ(printed.error().message, "flush failed!");
  EXPECT_EQ(printed.error().exit_code, 101);
}

}  // namespace
}  // namespace lorvo::cli
