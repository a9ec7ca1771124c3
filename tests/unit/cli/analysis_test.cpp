/*
 * Checks how a duration becomes text, how the analysis line adds the front and engine times into
 * its total, and which printer each output format selects. The duration cases go through
 * `format_duration`, the summary through `analysis_line`, and the printer choice through
 * `make_output_printer`, whose result is identified by `dynamic_cast`.
 */
#include "lorvo/cli/analysis.h"

#include <gtest/gtest.h>

#include <sstream>

#include "cli_test_support.h"
#include "lorvo/cli/printers.h"

namespace lorvo::cli {
namespace {

TEST(AnalysisTest, DurationTextPicksTheUnitAndDropsTrailingZeros) {
  using std::chrono::nanoseconds;
  // The unit is the largest of ns, µs, ms and s that the count reaches, and seconds are the
  // largest, so 61e9 ns stays "61s". The fraction keeps every digit below that unit before
  // trailing zeros go: 2'000'123 ns is 2 ms plus 123 ns, so "2.000123ms".
  const std::vector<std::pair<std::int64_t, std::string>> cases = {
      {0, "0ns"},
      {7, "7ns"},
      {999, "999ns"},
      {1'000, "1µs"},
      {15'000, "15µs"},
      {1'500, "1.5µs"},
      {999'999, "999.999µs"},
      {1'000'000, "1ms"},
      {2'000'123, "2.000123ms"},
      {999'999'999, "999.999999ms"},
      {1'000'000'000, "1s"},
      {1'000'000'001, "1.000000001s"},
      {1'500'000'000, "1.5s"},
      {61'000'000'000, "61s"},
  };
  for (const auto& [count, text] : cases) {
    EXPECT_EQ(format_duration(Duration::from(nanoseconds(count))), text) << count;
  }
  // A negative count is written as zero rather than with a sign.
  EXPECT_EQ(format_duration(Duration::from(nanoseconds(-5))), "0ns");
}

TEST(AnalysisTest, LineAddsFrontAndEngineWithCarry) {
  const Duration front{0, 600'000'000};
  const Duration engine{1, 500'000'000};
  // A Duration holds seconds and nanoseconds, and the nanoseconds carry: 600'000'000 + 500'000'000
  // = 1'100'000'000 ns, which becomes one more second, so {0 + 1 + 1, 100'000'000}.
  EXPECT_EQ(front + engine, (Duration{2, 100'000'000}));
  // The wording is "row in set" whatever the count. The total comes first, then front, then
  // engine, each written by the same duration rules.
  EXPECT_EQ(analysis_line(5, front, engine), "5 row in set (total: 2.1s, front: 600ms, engine: 1.5s)\n");
  EXPECT_EQ(analysis_line(0, Duration{}, Duration{0, 7}), "0 row in set (total: 7ns, front: 0ns, engine: 7ns)\n");
}

TEST(AnalysisTest, OutputFormatChoosesThePrinter) {
  testing::MemoryOutput out;
  std::istringstream replies;
  Arguments arguments;
  arguments.pagination = true;
  arguments.page_size = 3;
  // The default Render format gives a TablePrinter that carries the pagination flag and the page
  // size from the arguments, with a green header and no header background.
  auto table = make_output_printer(arguments, out, replies);
  auto* table_printer = dynamic_cast<TablePrinter*>(table.get());
  ASSERT_NE(table_printer, nullptr);
  EXPECT_EQ(table_printer->page_size, 3u);
  EXPECT_TRUE(table_printer->pagination);
  EXPECT_EQ(table_printer->header_foreground, TerminalColor::Green);
  EXPECT_FALSE(table_printer->header_background);

  // Each of the other three formats yields its own printer type, built over the same output and
  // reply stream.
  arguments.output_format = OutputFormat::Json;
  EXPECT_NE(dynamic_cast<JsonPrinter*>(make_output_printer(arguments, out, replies).get()), nullptr);
  arguments.output_format = OutputFormat::Csv;
  EXPECT_NE(dynamic_cast<CsvPrinter*>(make_output_printer(arguments, out, replies).get()), nullptr);
  arguments.output_format = OutputFormat::Yaml;
  EXPECT_NE(dynamic_cast<YamlPrinter*>(make_output_printer(arguments, out, replies).get()), nullptr);
}

}  // namespace
}  // namespace lorvo::cli
