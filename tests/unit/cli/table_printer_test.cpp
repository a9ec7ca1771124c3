/*
 * Tests TablePrinter, which draws a core::ResultTable as a box table into an OutputStream and
 * reads pager replies from an input stream. The cases cover exact bytes into a pipe, header
 * colour, wrapping at a terminal width, tab expansion, escaping of controls, bounded and
 * cancellable writes, and paging. They also test the column-width fitter fit_column_widths and the
 * line splitter wrap_line. MemoryOutput collects bytes and can act as a terminal of a given width
 * or fail its writes or flush. The helpers measure printed lines, so border alignment can be
 * checked whatever the cells hold. One test prints to a real pseudo-terminal to check that the
 * width is read from the device.
 */
#include "lorvo/cli/table_printer.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sstream>
#include <thread>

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

// pagination and page_size are set before print, which reads them. The test expects success and
// returns every byte out holds, so the caller owns out and may have set it up as a terminal first.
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

// A fresh MemoryOutput is used here as a pipe: no colour and natural column widths, as
// IntoAPipeByteForByte shows.
std::string print_to_pipe(const core::ResultTable& table, std::string replies = "", bool pagination = false,
                          std::uint64_t page_size = 10) {
  MemoryOutput out;
  return print_table(table, out, std::move(replies), pagination, page_size);
}

// The second row's count is null, so the byte-exact tests also cover how a null is written.
core::ResultTable two_rows() {
  std::vector<core::Row> rows;
  rows.push_back(make_row(text("a"), integer(2)));
  rows.push_back(make_row(text("bb"), null()));
  return make_table({"name", "count"}, std::move(rows));
}

// Each column is as wide as its widest title or cell plus one blank on each side. "count" is 5
// wide, so its border has 7 dashes. A ═ rule sets the header apart, and ╌ lines separate rows.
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

// Colour codes wrap each title only, and they take no columns, so every border matches the pipe
// output exactly.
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

// A line feed splits a cell into lines of the same row, and the neighbouring cell is padded with a
// blank line. A row short of cells gets empty cells, and cells beyond the titles are left out.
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

// 日本 is 4 columns wide, so the column is sized by it and "abc" is padded by one blank.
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

// Columns a terminal moves over while it prints a line: colour sequences take none,
// and a tab moves to the next stop, every 8 columns from the start of the line.
std::size_t screen_columns(std::string_view line) {
  // Skipping an escape runs to the next 'm', which covers the colour codes the printer writes. A
  // stray ESC without one ends the line's count.
  std::size_t column = 0;
  std::size_t i = 0;
  while (i < line.size()) {
    if (line[i] == '\x1b') {
      const std::size_t end = line.find('m', i);
      i = end == std::string_view::npos ? line.size() : end + 1;
      continue;
    }
    const char32_t c = unicode::decode_next(line, i);
    // A tab advances to the next multiple of 8. From column 3 it moves 8 − 3 % 8 = 5 columns, to
    // 8, and from column 8 it moves a full 8.
    column += c == U'\t' ? 8 - column % 8 : static_cast<std::size_t>(unicode::display_width(c));
  }
  return column;
}

// Tab stops count from the start of the cell's own line, not the screen. "abcdefgh" ends at column
// 8, so its tab moves a full 8. The escaped ESC shows as 4 columns, so its tab adds 4 blanks. 日 is
// 2 wide, so its tab adds 6 blanks.
TEST(TablePrinterTest, TabsBecomeBlanksToTheNextStopOfTheCellsLine) {
  std::vector<core::Row> rows;
  for (const std::string cell : {"a\tb", "abcdefgh\tx", "\tlead", "日\tz", "x\ty\nab\tc", "\x1b\tz"}) {
    rows.push_back(make_row(text(cell)));
  }
  EXPECT_EQ(print_to_pipe(make_table({"v"}, std::move(rows))),
            "╭───────────────────╮\n"
            "│ v                 │\n"
            "╞═══════════════════╡\n"
            "│ a       b         │\n"
            "├╌╌╌╌╌╌╌╌╌╌╌╌╌╌╌╌╌╌╌┤\n"
            "│ abcdefgh        x │\n"
            "├╌╌╌╌╌╌╌╌╌╌╌╌╌╌╌╌╌╌╌┤\n"
            "│         lead      │\n"
            "├╌╌╌╌╌╌╌╌╌╌╌╌╌╌╌╌╌╌╌┤\n"
            "│ 日      z         │\n"
            "├╌╌╌╌╌╌╌╌╌╌╌╌╌╌╌╌╌╌╌┤\n"
            "│ x       y         │\n"
            "│ ab      c         │\n"
            "├╌╌╌╌╌╌╌╌╌╌╌╌╌╌╌╌╌╌╌┤\n"
            "│ \\x1b    z         │\n"
            "╰───────────────────╯\n");
}

// Tabs appear in titles, in first cells and in messages that wrap. The same check runs for a pipe
// and for terminals 12 to 200 columns wide.
TEST(TablePrinterTest, BordersStayInLineAroundTabsWrappedOrNot) {
  const std::vector<std::string> messages = {
      "Fix:\tparse\ttabs\tin a message long enough to wrap on a narrow terminal",
      "\tindented\tline\n\tsecond\t\tline",
      "title\t日本語\tend",
  };
  const std::vector<std::optional<std::size_t>> widths = {std::nullopt, 12, 24, 40, 200};
  for (const auto& width : widths) {
    std::vector<core::Row> rows;
    for (const auto& message : messages) rows.push_back(make_row(text("id\t1"), text(message)));
    MemoryOutput out;
    out.terminal = width.has_value();
    out.width = width;
    const std::string printed = print_table(make_table({"id", "message\tdetails"}, std::move(rows)), out);
    // Every tab must be turned into blanks, since a raw tab would move the terminal past the
    // border.
    EXPECT_EQ(printed.find('\t'), std::string::npos) << printed;
    std::istringstream lines(printed);
    std::string line;
    ASSERT_TRUE(std::getline(lines, line));
    // The top border fixes the width that every later line must match, and at a terminal it must
    // also fit the width.
    const std::size_t expected = screen_columns(line);
    if (width) { EXPECT_LE(expected, *width); }
    while (std::getline(lines, line)) EXPECT_EQ(screen_columns(line), expected) << line << " @" << width.value_or(0);
    // Wide enough, each line of a cell stays whole with its tabs expanded.
    if (!width || *width == 200) {
      // At natural width the tab expansion is visible exactly. "Fix:" is 4 wide, so 4 blanks reach
      // column 8, and "parse" at 8 to 13 then needs 3 more to reach 16.
      for (const std::string whole : {"Fix:    parse   tabs    in a message", "        indented        line",
                                      "        second          line", "title   日本語  end", "id      1"}) {
        EXPECT_NE(printed.find(whole), std::string::npos) << whole << "\n" << printed;
      }
    }
  }
}

TEST(TablePrinterTest, WrapsToTheTerminalWidth) {
  std::vector<core::Row> rows;
  rows.push_back(make_row(text("x"), text("日本語 text here")));
  MemoryOutput out;
  out.terminal = true;
  out.width = 16;
  // At 16 columns the bars and blanks take 7 and k takes 1, leaving 8 for v. "日本語 text here" is 16
  // wide, so it breaks at blanks: 日本語 (6) fits, but "text here" (9) does not, so each word takes
  // its own line.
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
  // Into a pipe the same cell keeps its full width of 6 + 1 + 4 + 1 + 4 = 16.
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
  // Three columns cost 4 bars and 6 blanks, so 10 of the 31 columns are borders. id keeps its 2,
  // and the remaining 19 go to the long columns.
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
    // Every line, borders and wrapped lines alike, must be exactly 31 columns wide.
    EXPECT_EQ(unicode::display_width(visible), 31u) << line;
  }
  // id keeps its width; the long columns split the other 19 columns as 10 and 9.
  EXPECT_NE(printed.find("│ id ┆ aaaa aaaa  ┆ bbbb bbbb │\n│    ┆ aaaa aaaa  ┆ bbbb bbbb │\n"),
            std::string::npos)
      << printed;
  // The six lines are the top, the header, the rule, the two lines of the single wrapped row, and
  // the bottom.
  EXPECT_EQ(count, 6u);
}

// Columns a printed line takes, colour sequences left out.
std::size_t visible_width(std::string_view line) {
  // Unlike screen_columns, this does not expand tabs, so it is used only on output that holds
  // none.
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

// The cells include a word wider than any terminal, stray and truncated UTF-8, wide and combining
// characters, blanks only, an empty cell and a trailing line feed. For each width the output must
// stay valid UTF-8, and every line must match the top border.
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
    // Below 16 columns the table is allowed to exceed the terminal, so the bound is checked only
    // from 16 up.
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
  // A break at a blank drops that blank, and runs of blanks go with it: "ab  cd" at 3 gives "ab"
  // and "cd". Wide characters are never split. Width 3 holds one 日 (2), width 4 holds two, and
  // "a日" at 2 puts 日 on its own line. An empty line gives one empty piece, not none.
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
  // Without rows nothing is written, not even the header. The same holds for a table with no
  // groups at all.
  EXPECT_EQ(print_to_pipe(make_table({"a"}, {})), "");
  core::ResultTable no_groups;
  no_groups.titles = {"a"};
  EXPECT_EQ(print_to_pipe(no_groups), "");
}

TEST(TablePrinterTest, ControlsInCellsAreShownAsEscapes) {
  // Written into a pipe the escapes are counted at their width, so the borders
  // stay in line.
  std::vector<core::Row> rows;
  rows.push_back(make_row(text("\x1b[2J"), text("ok\rno")));
  // The escapes are counted at their shown width: "\x1b[2J" shows as 7 columns, so the border has
  // 9 dashes.
  EXPECT_EQ(print_to_pipe(make_table({"a", "b"}, std::move(rows))),
            "╭─────────┬──────────╮\n"
            "│ a       ┆ b        │\n"
            "╞═════════╪══════════╡\n"
            "│ \\x1b[2J ┆ ok\\x0dno │\n"
            "╰─────────┴──────────╯\n");

  const std::vector<std::string> hostile = {
      "\x1b[2J",                        // clears the screen
      "\x1b]52;c;ZXZpbA==\x07",         // writes the clipboard
      "\x1b]0;title\x1b\\",             // sets the window title
      "\xc2\x9b" "31m",                 // the one-character control sequence introducer
      "shown\rhidden",                  // carriage return
      "abc\b\b\bxyz",                   // backspaces
      "del\x7f",                        // DEL
      std::string("nul\0byte", 8),
  };
  // Each cell is tried into a pipe and at a 20-column terminal, where wrapping must not cut an
  // escape into a raw control.
  for (const std::optional<std::size_t> width : {std::optional<std::size_t>(), std::optional<std::size_t>(20)}) {
    std::vector<core::Row> table_rows;
    for (const std::string& cell : hostile) table_rows.push_back(make_row(text(cell), text("title " + cell)));
    MemoryOutput out;
    out.terminal = width.has_value();
    out.width = width;
    const std::string printed = print_table(make_table({"cell", "more"}, std::move(table_rows)), out);
    // Only the header's own colour sequences may start with ESC.
    std::string rest = printed;
    // Removing the header's colour codes leaves only cell text and borders. Every byte left must
    // be a line feed or at least 0x20 and not DEL.
    for (const std::string own : {"\x1b[38;5;10m", "\x1b[39m"}) {
      for (std::size_t at = rest.find(own); at != std::string::npos; at = rest.find(own)) rest.erase(at, own.size());
    }
    for (std::size_t i = 0; i < rest.size(); ++i) {
      const auto byte = static_cast<unsigned char>(rest[i]);
      EXPECT_TRUE(byte == '\n' || (byte >= 0x20 && byte != 0x7F)) << "byte " << int(byte) << " at " << i;
      // C2 followed by 0x80 to 0x9F is the UTF-8 form of a C1 control, so a byte below A0 after C2
      // means one got through.
      if (byte == 0xC2 && i + 1 < rest.size()) {
        EXPECT_FALSE(static_cast<unsigned char>(rest[i + 1]) < 0xA0) << "C1 control at " << i;
      }
    }
    std::istringstream lines(printed);
    std::string line;
    ASSERT_TRUE(std::getline(lines, line));
    const std::size_t expected = visible_width(line);
    while (std::getline(lines, line)) EXPECT_EQ(visible_width(line), expected) << line;
    // Only the pipe keeps cells unbroken, so only there can each escape be found whole.
    if (!width) {
      for (const std::string shown : {"\\x1b]52;c;ZXZpbA==\\x07", "\\x1b]0;title\\x1b\\", "\\u{9b}31m",
                                      "shown\\x0dhidden", "abc\\x08\\x08\\x08xyz", "del\\x7f", "nul\\x00byte"}) {
        EXPECT_NE(printed.find(shown), std::string::npos) << shown;
      }
    }
  }
}

TEST(TablePrinterTest, WritesALargeTableInBoundedPieces) {
  // Records the largest single write, which bounds what the printer holds.
  class LargestWrite final : public OutputStream {
   public:
    Result<void> write(std::string_view data) override {
      // Each call records one write, so the largest shows how much the printer handed over at
      // once.
      largest = std::max(largest, data.size());
      total += data.size();
      return {};
    }
    std::size_t largest = 0;
    std::size_t total = 0;
  };
  std::vector<core::Row> rows;
  // 40000 rows of about 60 characters make output well over 8 MiB. Capping single writes at 2 MiB
  // shows the table is written as it is drawn rather than built whole first.
  for (int i = 0; i < 40000; ++i) rows.push_back(make_row(integer(i), text(std::string(60, 'x'))));
  LargestWrite out;
  std::istringstream in;
  TablePrinter printer(out, in);
  ASSERT_TRUE(printer.print(make_table({"n", "text"}, std::move(rows))).has_value());
  EXPECT_GT(out.total, std::size_t{8} << 20);
  EXPECT_LE(out.largest, std::size_t{2} << 20);
}

// At a terminal a person may stop the output, and what was handed over before Ctrl-C
// is written whole: the table goes over in pieces of a few kilobytes, each ending
// at a row's end. Ctrl-C heard while one is written lets no other one follow.
TEST(TablePrinterTest, AtATerminalTheTableGoesOverInSmallPieces) {
  // is_terminal makes the printer use terminal-sized pieces. request_cancel in the third write
  // imitates Ctrl-C arriving while that piece is written.
  class TerminalWrites final : public OutputStream {
   public:
    Result<void> write(std::string_view data) override {
      writes.emplace_back(data);
      if (writes.size() == 3) request_cancel();
      return {};
    }
    bool is_terminal() const override { return true; }
    std::vector<std::string> writes;
  };
  std::vector<core::Row> rows;
  for (int i = 0; i < 40000; ++i) rows.push_back(make_row(integer(i), text(std::string(60, 'x'))));
  TerminalWrites out;
  std::istringstream in;
  TablePrinter printer(out, in);
  auto printed = printer.print(make_table({"n", "text"}, std::move(rows)));
  // The cancel request outlives the print, so it is cleared before any ASSERT can return early and
  // leave it set for later tests.
  clear_cancel();
  ASSERT_FALSE(printed.has_value());
  EXPECT_TRUE(printed.error().cancelled);
  // Three pieces of rows, then the bottom border alone.
  ASSERT_EQ(out.writes.size(), 4u);
  // The allowance is twice the byte length of the widest row line. A piece may run that far past
  // kTerminalPiece, because it only ends at a row's end.
  const std::size_t row_bytes = std::string("│ 39999 ┆ " + std::string(60, 'x') + " │\n").size() * 2;
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_GE(out.writes[i].size(), PieceWriter::kTerminalPiece);
    EXPECT_LE(out.writes[i].size(), PieceWriter::kTerminalPiece + row_bytes);
    EXPECT_TRUE(out.writes[i].ends_with(std::string(60, 'x') + " │\n")) << "a piece ends inside a row";
  }
  // After the cancel only the bottom border follows, so the drawn rows are closed.
  EXPECT_TRUE(out.writes[3].starts_with("╰"));
}

// A page of a real-looking history: 40-digit ids, titles of prose, names, times.
core::ResultTable history() {
  // Ids are 40-character words that must not break. Titles and names are prose that may wrap. Each
  // time holds a date and a clock part split by one blank.
  struct Commit {
    const char* id;
    const char* title;
    const char* author;
    const char* when;
  };
  const std::vector<Commit> commits = {
      {"3f9c2e7a1b4d6e8f0a2c4e6b8d0f1a3c5e7b9d2f", "Fix crash when the configuration file is empty",
       "Alice Kowalczyk", "2024-03-05 14:22:31.000"},
      {"a17be0c94d2f3e5a6b7c8d9e0f1a2b3c4d5e6f70", "Add support for reading packed references without a header line",
       "Bob Tanaka", "2024-03-04 09:01:12.000"},
      {"0c2d4e6f8a0b1c2d3e4f5a6b7c8d9e0f1a2b3c4d", "Bump version", "Carol Nguyen", "2024-03-01 18:45:00.000"},
      {"e5d4c3b2a1f0e9d8c7b6a5f4e3d2c1b0a9f8e7d6",
       "Merge branch 'feature/streaming-output' into main after review by the maintainers",
       "Dmitri Alexandrov", "2024-02-28 23:59:59.000"},
      {"7b8c9d0e1f2a3b4c5d6e7f8a9b0c1d2e3f4a5b6c", "Document the new pager prompts and the page size option",
       "Eve Johansson", "2024-02-27 07:30:45.000"},
  };
  std::vector<core::Row> rows;
  for (const auto& c : commits) rows.push_back(make_row(text(c.id), text(c.title), text(c.author), text(c.when)));
  return make_table({"commit_id", "title", "author_name", "datetime"}, std::move(rows));
}

// Ctrl-C while a large table is drawn: the rows drawn so far stay, closed by the
// bottom border, and the print answers that it was cancelled. Before any row is
// drawn (while the columns are measured) nothing is written.
TEST(TablePrinterTest, ARequestToCancelStopsBetweenRowsAndClosesTheTable) {
  // Each print moves its rows in, so every print needs a fresh table.
  auto table = [] {
    std::vector<core::Row> rows;
    for (int i = 0; i < 40000; ++i) rows.push_back(make_row(integer(i), text(std::string(60, 'x'))));
    return make_table({"n", "text"}, std::move(rows));
  };
  const std::string whole = print_to_pipe(table());
  // The bottom border is everything from the last ╰, so it can be matched against the cancelled
  // output's tail.
  const std::string bottom = whole.substr(whole.rfind("╰"));

  testing::CancellingOutput out;  // the first piece handed over asks to stop
  std::istringstream in;
  TablePrinter printer(out, in);
  auto printed = printer.print(table());
  ASSERT_FALSE(printed.has_value());
  EXPECT_TRUE(printed.error().cancelled);
  ASSERT_TRUE(out.bytes.ends_with(bottom));
  // What came before the bottom must be the start of the full table and end at a whole row. Being
  // under half the full size shows the print stopped early.
  const std::string drawn = out.bytes.substr(0, out.bytes.size() - bottom.size());
  EXPECT_TRUE(whole.starts_with(drawn)) << "the rows drawn are not the table's first rows";
  EXPECT_TRUE(drawn.ends_with(std::string(60, 'x') + " │\n")) << "the last row drawn is not whole";
  EXPECT_LT(drawn.size(), whole.size() / 2);

  testing::CancellingOutput quiet;
  // When the request comes before print starts, it stops while the columns are measured, before
  // any byte, border or not, is written.
  request_cancel();
  TablePrinter before(quiet, in);
  printed = before.print(table());
  ASSERT_FALSE(printed.has_value());
  EXPECT_TRUE(printed.error().cancelled);
  EXPECT_EQ(quiet.bytes, "");
}

TEST(TablePrinterTest, ColumnsGetTheirLongestWordFirst) {
  // Ten rows each; `word_total` sums each cell's longest word.
  const std::vector<ColumnMeasure> history_columns = {
      {.natural = 40, .longest_word = 40, .word_total = 400, .cells = 10},  // ids
      {.natural = 72, .longest_word = 13, .word_total = 80, .cells = 10},   // titles
      {.natural = 26, .longest_word = 10, .word_total = 70, .cells = 10},   // names
      {.natural = 23, .longest_word = 12, .word_total = 120, .cells = 10},  // times
  };
  struct Case {
    std::vector<ColumnMeasure> columns;
    std::size_t available;
    std::vector<std::size_t> widths;
  };
  // At 107 the longest words take 40 + 13 + 10 + 12 = 75, leaving 32. Titles, names and times
  // reach 23, 22 and 22. At 67, ids and times keep 40 and 12, and the 15 left are split 8 and 7.
  // At 50 every column is cut to its own longest word except ids, which get the 15 left. Six
  // single-word columns in 45 get 7 each plus 3 spare, given to the first three.
  const std::vector<Case> cases = {
      // Room for everything: natural widths.
      {history_columns, 200, {40, 72, 26, 23}},
      // A 120-column terminal: the words fit, the rest goes to the columns that
      // need more, up to one level, capped at what each needs.
      {history_columns, 107, {40, 23, 22, 22}},
      // An 80-column terminal: only the words of prose (titles and names) break.
      {history_columns, 67, {40, 8, 7, 12}},
      // Less: prose cannot give way alone, so the longest words break, all cut to
      // one width.
      {history_columns, 50, {15, 13, 10, 12}},
      // A long title over short values breaks before the ids do.
      {{{.natural = 40, .longest_word = 40, .word_total = 400, .cells = 10},
        {.natural = 13, .longest_word = 13, .word_total = 10, .cells = 10}},
       45,
       {40, 5}},
      // Many columns of single words on a narrow terminal share it evenly.
      {{{.natural = 40, .longest_word = 40}, {.natural = 15, .longest_word = 15}, {.natural = 15, .longest_word = 15},
        {.natural = 15, .longest_word = 15}, {.natural = 15, .longest_word = 15}, {.natural = 15, .longest_word = 15}},
       45,
       {8, 8, 8, 7, 7, 7}},
      // Not one character per column fits: every column takes its widest character.
      {history_columns, 2, {1, 1, 1, 1}},
      {{{.natural = 2, .longest_word = 2}, {.natural = 19, .longest_word = 4}, {.natural = 19, .longest_word = 4}},
       21,
       {2, 10, 9}},
      // A wide character is the least a column can take; an empty column takes nothing.
      {{{.natural = 10, .longest_word = 10, .widest_character = 2}, {.natural = 0, .longest_word = 0}}, 1, {2, 0}},
  };
  // The result is one width per column, not counting blanks or bars.
  for (const auto& c : cases) EXPECT_EQ(fit_column_widths(c.columns, c.available), c.widths) << c.available;
}

// Whether every id, date and time of history() stands whole on one line of
// `printed`, and every line takes the same width, at most `width`.
void expect_whole_ids_and_times(const std::string& printed, std::size_t width) {
  // history has 5 rows. Unwrapped, it takes 2r + 3 lines: top, header, rule, r rows, r − 1
  // separators and bottom. Requiring more than 4 + 2r means wrapping added at least two lines.
  std::istringstream lines(printed);
  std::string line;
  std::size_t count = 0;
  for (; std::getline(lines, line); ++count) EXPECT_LE(visible_width(line), width) << line;
  const core::ResultTable table = history();
  for (const core::Row& row : table.groups.front().rows) {
    const std::string id = row.literal(0);
    const std::string when = row.literal(3);
    // The date and the clock part are checked separately, because a times column narrowed to its
    // longest word (12) puts them on separate lines.
    for (const std::string& whole : {id, when.substr(0, 10), when.substr(11)}) {
      EXPECT_NE(printed.find(whole), std::string::npos) << whole << " @" << width << "\n" << printed;
    }
  }
  // The titles wrapped to make that room.
  EXPECT_GT(count, 4 + 2 * table.groups.front().rows.size()) << printed;
}

// At 120 columns the titles still wrap but break only between words. At 80 they may break inside
// words while ids and times stay whole.
TEST(TablePrinterTest, IdsAndTimesStayWholeWhileProseWraps) {
  for (const std::size_t width : {120u, 80u}) {
    MemoryOutput out;
    out.terminal = true;
    out.width = width;
    const std::string printed = print_table(history(), out);
    expect_whole_ids_and_times(printed, width);
    // At 120 the times column keeps its natural 23, so a time stands whole on one line.
    if (width == 120) {
      // At 120 columns even the titles break only between words.
      for (const std::string word : {"configuration", "references", "'feature/streaming-output'", "maintainers"}) {
        EXPECT_NE(printed.find(" " + word), std::string::npos) << word << "\n" << printed;
      }
      EXPECT_NE(printed.find("┆ 2024-03-05 14:22:31.000 │"), std::string::npos) << printed;
    }
  }
  // Into a pipe the table keeps its natural widths.
  const std::string piped = print_to_pipe(history());
  EXPECT_NE(piped.find("Merge branch 'feature/streaming-output' into main after review by the maintainers ┆"),
            std::string::npos);
}

// The pseudo-terminal is opened at 80 columns, so FileDescriptorOutput must read that width from
// the device rather than being told it.
TEST(TablePrinterTest, FitsTheWidthOfARealTerminal) {
  int master = -1;
  int slave = -1;
  winsize size{};
  size.ws_row = 40;
  size.ws_col = 80;
  if (::openpty(&master, &slave, nullptr, nullptr, &size) != 0) {
    GTEST_SKIP() << "no pseudo-terminal can be opened: " << std::strerror(errno);
  }
  MemoryOutput memory;
  memory.terminal = true;
  memory.width = 80;
  // The expected bytes come from MemoryOutput told it is an 80-column terminal, so the real device
  // must produce the same table.
  const std::string expected = print_table(history(), memory);
  // The terminal ends each line with CR LF.
  const std::size_t expected_bytes =
      expected.size() + static_cast<std::size_t>(std::count(expected.begin(), expected.end(), '\n'));
  std::string received;
  // The reader drains the master side while the printer writes. It stops once the expected byte
  // count arrives, or after 10 seconds with nothing to read.
  std::thread reader([&] {
    char buffer[4096];
    while (received.size() < expected_bytes) {
      pollfd ready{master, POLLIN, 0};
      if (::poll(&ready, 1, 10000) <= 0) break;  // nothing more is coming
      const ssize_t n = ::read(master, buffer, sizeof buffer);
      if (n <= 0) break;
      received.append(buffer, static_cast<std::size_t>(n));
    }
  });
  {
    // The inner block ends the printer and output before the reader is joined.
    FileDescriptorOutput out(slave);
    EXPECT_TRUE(out.is_terminal());
    EXPECT_EQ(out.terminal_width(), std::optional<std::size_t>(80));
    std::istringstream replies;
    TablePrinter printer(out, replies);
    EXPECT_TRUE(printer.print(history()).has_value());
  }
  reader.join();
  ::close(slave);
  ::close(master);
  std::string printed;
  // Only CR directly before LF is dropped, undoing the terminal's line endings without removing
  // other CR bytes.
  for (std::size_t i = 0; i < received.size(); ++i) {
    if (received[i] != '\r' || i + 1 >= received.size() || received[i + 1] != '\n') printed.push_back(received[i]);
  }
  EXPECT_EQ(printed, expected);
  expect_whole_ids_and_times(printed, 80);
}

// The table of rows [from, to] of numbered_table, as printed without paging.
std::string plain_page(int from, int to) {
  // Each page is printed as its own full table, so a page is compared with a table of just its
  // rows.
  std::vector<core::Row> rows;
  for (int i = from; i <= to; ++i) rows.push_back(make_row(text(std::to_string(i))));
  return print_to_pipe(make_table({"n"}, std::move(rows)));
}

// The first page's prompt offers no 'p', and the last page's prompt offers no 'n'.
constexpr const char* kFirstPrompt = "Enter 'n' for next page, or 'q' to quit:\n";
constexpr const char* kMiddlePrompt = "Enter 'n' for next page, 'p' for previous page, or 'q' to quit:\n";
constexpr const char* kLastPrompt = "'p' for previous page, or 'q' to quit:\n";

TEST(TablePrinterTest, PagesForwardAndRefusesToPassTheLastPage) {
  // 25 rows at 10 a page make 3 pages of 10, 10 and 5. The third 'n' on the last page is refused,
  // the prompt repeats, and 'q' ends.
  const std::string printed = print_to_pipe(numbered_table(25), "n\nn\nn\nq\n", true, 10);
  const std::string expected = std::string("Page 1/3\n") + plain_page(1, 10) + kFirstPrompt + "Page 2/3\n" +
                               plain_page(11, 20) + kMiddlePrompt + "Page 3/3\n" + plain_page(21, 25) +
                               kLastPrompt + "Already on the last page\n" + kLastPrompt;
  EXPECT_EQ(printed, expected);
  EXPECT_NE(plain_page(1, 10).find("│ 10 │"), std::string::npos);
}

TEST(TablePrinterTest, PagesBackAndRefusesToPassTheFirstPage) {
  // 12 rows at 5 a page round up to 3 pages. 'p' on the first page is refused, and paging back
  // reprints page 1 whole.
  const std::string printed = print_to_pipe(numbered_table(12), "p\nn\np\nq\n", true, 5);
  const std::string expected = std::string("Page 1/3\n") + plain_page(1, 5) + kFirstPrompt +
                               "Already on the first page\n" + kFirstPrompt + "Page 2/3\n" + plain_page(6, 10) +
                               kMiddlePrompt + "Page 1/3\n" + plain_page(1, 5) + kFirstPrompt;
  EXPECT_EQ(printed, expected);
}

TEST(TablePrinterTest, OnlyTheExactLettersCountAfterTrimming) {
  // "N", "nn", the empty line and "next" are each invalid and bring back the same prompt. " \tn
  // \t" counts as n once blanks and tabs are trimmed.
  const std::string printed = print_to_pipe(numbered_table(4), "N\nnn\n\nnext\n \tn \t\nq\n", true, 2);
  const std::string invalid = std::string("Invalid input\n") + kFirstPrompt;
  const std::string expected = std::string("Page 1/2\n") + plain_page(1, 2) + kFirstPrompt + invalid + invalid +
                               invalid + invalid + "Page 2/2\n" + plain_page(3, 4) + kLastPrompt;
  EXPECT_EQ(printed, expected);
}

TEST(TablePrinterTest, EndOfInputEndsPagingLikeQ) {
  // With no replies left, paging stops after the first page as if 'q' had been given.
  EXPECT_EQ(print_to_pipe(numbered_table(4), "", true, 2), "Page 1/2\n" + plain_page(1, 2) + kFirstPrompt);
  // A last reply without its line feed still counts.
  EXPECT_EQ(print_to_pipe(numbered_table(4), "n", true, 2),
            "Page 1/2\n" + plain_page(1, 2) + kFirstPrompt + "Page 2/2\n" + plain_page(3, 4) + kLastPrompt);
}

TEST(TablePrinterTest, OneTableWhenNoPagingIsNeeded) {
  // Exactly one page, pagination off, and page size 0 all print the whole table.
  EXPECT_EQ(print_to_pipe(numbered_table(10), "", true, 10), plain_page(1, 10));
  // With pagination off, no page header or prompt is written even when the rows would fill several
  // pages.
  EXPECT_EQ(print_to_pipe(numbered_table(25), "", false, 10), plain_page(1, 25));
  // A page size of 0 also prints the whole table.
  EXPECT_EQ(print_to_pipe(numbered_table(25), "", true, 0), plain_page(1, 25));
}

// A failing write ends the print with exit code 101, and the message keeps the stream's own error
// text.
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
  // The first page and its prompt are written but the flush fails. That failure is returned as-is
  // with 101, before the 'q' reply is acted on.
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
