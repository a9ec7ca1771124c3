#include <gtest/gtest.h>

#include "cli_test_support.h"
#include "lorvo/cli/csv_printer.h"
#include "lorvo/cli/json_printer.h"
#include "lorvo/cli/yaml_printer.h"

namespace lorvo::cli {
namespace {

using testing::integer;
using testing::make_row;
using testing::make_table;
using testing::MemoryOutput;
using testing::null;
using testing::text;

template <typename Printer>
std::string print_with(const core::ResultTable& table) {
  MemoryOutput out;
  Printer printer(out);
  auto printed = printer.print(table);
  EXPECT_TRUE(printed.has_value());
  return out.bytes;
}

core::ResultTable no_groups(std::vector<std::string> titles) {
  core::ResultTable table;
  table.titles = std::move(titles);
  return table;
}

// ---- JSON

TEST(JsonPrinterTest, KeysSortedByBytesAndEveryValueAString) {
  std::vector<core::Row> rows;
  rows.push_back(make_row(text("a"), integer(2)));
  rows.push_back(make_row(null(), integer(-5)));
  EXPECT_EQ(print_with<JsonPrinter>(make_table({"name", "count"}, std::move(rows))),
            "[{\"count\":\"2\",\"name\":\"a\"},{\"count\":\"-5\",\"name\":\"Null\"}]\n");

  // Byte order puts upper case before lower case and "B" before "a".
  std::vector<core::Row> one;
  one.push_back(make_row(text("1"), text("2"), text("3")));
  EXPECT_EQ(print_with<JsonPrinter>(make_table({"b", "a", "B"}, std::move(one))),
            "[{\"B\":\"3\",\"a\":\"2\",\"b\":\"1\"}]\n");

  // Bytes compare unsigned, so non-ASCII titles come after every ASCII one.
  std::vector<core::Row> accents;
  accents.push_back(make_row(text("1"), text("2"), text("3")));
  EXPECT_EQ(print_with<JsonPrinter>(make_table({"\xc3\xa9t\xc3\xa9", "zone", "Zone"}, std::move(accents))),
            "[{\"Zone\":\"3\",\"zone\":\"2\",\"\xc3\xa9t\xc3\xa9\":\"1\"}]\n");
}

TEST(JsonPrinterTest, EmptyResultsAndRepeatedTitles) {
  EXPECT_EQ(print_with<JsonPrinter>(make_table({"a"}, {})), "[]\n");
  EXPECT_EQ(print_with<JsonPrinter>(no_groups({"a"})), "[]\n");

  std::vector<core::Row> rows;
  rows.push_back(make_row(text("first"), text("second"), text("a")));
  rows.push_back(make_row(text("third"), text("fourth"), text("b")));
  EXPECT_EQ(print_with<JsonPrinter>(make_table({"x", "x", "a"}, std::move(rows))),
            "[{\"a\":\"a\",\"x\":\"second\"},{\"a\":\"b\",\"x\":\"fourth\"}]\n");
}

TEST(JsonPrinterTest, EscapesOnlyWhatJsonRequires) {
  std::vector<core::Row> rows;
  rows.push_back(make_row(text("line\n\"quoted\" back\\slash \x1b \b\t\f\r \x01 / \x7f é 日")));
  EXPECT_EQ(print_with<JsonPrinter>(make_table({"v"}, std::move(rows))),
            "[{\"v\":\"line\\n\\\"quoted\\\" back\\\\slash \\u001b \\b\\t\\f\\r \\u0001 / \x7f é 日\"}]\n");
}

// ---- CSV

TEST(CsvPrinterTest, QuotesOnlyWhereNeeded) {
  std::vector<core::Row> rows;
  rows.push_back(make_row(text("a,b"), text("say \"hi\""), text(" lead"), integer(3)));
  rows.push_back(make_row(text("two\nlines"), text("cr\r"), text(""), null()));
  EXPECT_EQ(print_with<CsvPrinter>(make_table({"c1", "c,2", "c3", "c4"}, std::move(rows))),
            "c1,\"c,2\",c3,c4\n"
            "\"a,b\",\"say \"\"hi\"\"\", lead,3\n"
            "\"two\nlines\",\"cr\r\",,Null\n"
            "\n");
}

TEST(CsvPrinterTest, LoneEmptyFieldAndEmptyResults) {
  std::vector<core::Row> rows;
  rows.push_back(make_row(text("")));
  rows.push_back(make_row(text("x")));
  EXPECT_EQ(print_with<CsvPrinter>(make_table({"v"}, std::move(rows))), "v\n\"\"\nx\n\n");

  EXPECT_EQ(print_with<CsvPrinter>(make_table({"a", "b"}, {})), "a,b\n\n");
  EXPECT_EQ(print_with<CsvPrinter>(no_groups({"a"})), "a\n\n");
}

// ---- YAML

TEST(YamlPrinterTest, DocumentShape) {
  std::vector<core::Row> rows;
  rows.push_back(make_row(text("main"), text("C:/x")));
  rows.push_back(make_row(text("dev"), text("/repo")));
  EXPECT_EQ(print_with<YamlPrinter>(make_table({"name", "repo"}, std::move(rows))),
            "---\n"
            "- name: main\n"
            "  repo: \"C:/x\"\n"
            "- name: dev\n"
            "  repo: /repo\n");

  EXPECT_EQ(print_with<YamlPrinter>(make_table({"a"}, {})), "---\n[]\n");
  EXPECT_EQ(print_with<YamlPrinter>(no_groups({"a"})), "---\n[]\n");

  std::vector<core::Row> empty_row;
  empty_row.push_back(core::Row());
  EXPECT_EQ(print_with<YamlPrinter>(make_table({}, std::move(empty_row))), "---\n- {}\n");
}

TEST(YamlPrinterTest, RepeatedTitleMovesToItsLastColumn) {
  std::vector<core::Row> rows;
  rows.push_back(make_row(text("1"), text("b"), text("2")));
  rows.push_back(make_row(text("3"), text("c"), text("d")));
  EXPECT_EQ(print_with<YamlPrinter>(make_table({"x", "y", "x"}, std::move(rows))),
            "---\n- y: b\n  x: \"2\"\n- y: c\n  x: d\n");
}

TEST(YamlPrinterTest, ScalarsQuotedWhenAReaderWouldTakeThemForSomethingElse) {
  const std::vector<std::string> quoted = {
      "", " lead", "trail ", "!x", "%x", "&x", "*x", "-x", "<x", "=x", ">x", "?x", "@x", "|x",
      "a:b", "{", "}", "[", "]", "a,b", "#", "`", "\"", "'", "\\", "a\tb", "a\nb", "\x01", "\x1f",
      "yes", "No", "TRUE", "false", "On", "OFF", "null", "Null", "NULL", "~",
      ".hidden", "0x1F", "3", "+3", "-3", "1.5", "1.", "+.5", "1e5", "2E-3", "inf", "-Infinity", "NaN",
      "99999999999999999999",
  };
  for (const auto& s : quoted) {
    const std::string out = yaml_scalar(s);
    EXPECT_TRUE(out.size() >= 2 && out.front() == '"' && out.back() == '"') << "[" << s << "] -> " << out;
  }
  const std::vector<std::string> plain = {
      "main", "3a", "y", "n", "Yes please", "1e", "e5", "1.2.3", "a-b", "a b", "é", "x~", "0X1F", "TruE",
      "inf1", "a\x07", "a\x1b", "a\x7f",
  };
  for (const auto& s : plain) EXPECT_EQ(yaml_scalar(s), s);
}

TEST(YamlPrinterTest, EscapesInsideQuotes) {
  EXPECT_EQ(yaml_scalar("a\"b\\c"), "\"a\\\"b\\\\c\"");
  EXPECT_EQ(yaml_scalar("\b\t\n\f\r"), "\"\\b\\t\\n\\f\\r\"");
  EXPECT_EQ(yaml_scalar(":\x01\x1b\x7f é"), "\":\\u0001\\u001b\\u007f é\"");
}

// ---- write failures

TEST(DataPrintersTest, FailedWriteAnswersTheErrorWithExitCode1AndWritesNothing) {
  MemoryOutput out;
  out.fail_with = "No space left on device";
  std::vector<std::unique_ptr<OutputPrinter>> printers;
  printers.push_back(std::make_unique<JsonPrinter>(out));
  printers.push_back(std::make_unique<CsvPrinter>(out));
  printers.push_back(std::make_unique<YamlPrinter>(out));
  for (auto& printer : printers) {
    std::vector<core::Row> rows;
    rows.push_back(make_row(text("a")));
    auto printed = printer->print(make_table({"v"}, std::move(rows)));
    ASSERT_FALSE(printed.has_value());
    EXPECT_EQ(printed.error().message, "No space left on device");
    EXPECT_EQ(printed.error().exit_code, 1);
  }
  EXPECT_EQ(out.bytes, "");
}

}  // namespace
}  // namespace lorvo::cli
