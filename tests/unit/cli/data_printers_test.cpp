/*
 * Prints small result tables through the JSON, CSV and YAML printers into a MemoryOutput and
 * compares the exact bytes. The cases cover key order, repeated titles, empty results, escaping of
 * control and non-ASCII characters, YAML scalar quoting, failing writes and cancellation.
 * `print_with` builds one printer over a fresh output and returns what it wrote. The YAML round
 * trip feeds the document to an installed Python YAML reader and is skipped when none is present.
 * The cancellation cases rely on CancellingOutput raising the shared cancel request from inside a
 * write.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>

#include "cli_test_support.h"
#include "lorvo/cli/csv_printer.h"
#include "lorvo/cli/json_printer.h"
#include "lorvo/cli/yaml_printer.h"
#include "lorvo/unicode.h"

namespace lorvo::cli {
namespace {

using testing::integer;
using testing::make_row;
using testing::make_table;
using testing::MemoryOutput;
using testing::null;
using testing::text;

// A failed print is reported through EXPECT, but the bytes written so far are still returned.
template <typename Printer>
std::string print_with(const core::ResultTable& table) {
  MemoryOutput out;
  Printer printer(out);
  auto printed = printer.print(table);
  EXPECT_TRUE(printed.has_value());
  return out.bytes;
}

// Titles with no group at all, which differs from `make_table` with no rows, since that holds one
// empty group.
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
  // Each row becomes one object keyed by title. Integers are written as decimal strings and a null
  // as the string "Null".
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
  // 0xC3 is above every ASCII byte, so "été" sorts after both "Zone" and "zone".
  EXPECT_EQ(print_with<JsonPrinter>(make_table({"\xc3\xa9t\xc3\xa9", "zone", "Zone"}, std::move(accents))),
            "[{\"Zone\":\"3\",\"zone\":\"2\",\"\xc3\xa9t\xc3\xa9\":\"1\"}]\n");
}

TEST(JsonPrinterTest, EmptyResultsAndRepeatedTitles) {
  EXPECT_EQ(print_with<JsonPrinter>(make_table({"a"}, {})), "[]\n");
  // Both an empty group and no group give an empty array.
  EXPECT_EQ(print_with<JsonPrinter>(no_groups({"a"})), "[]\n");

  std::vector<core::Row> rows;
  rows.push_back(make_row(text("first"), text("second"), text("a")));
  rows.push_back(make_row(text("third"), text("fourth"), text("b")));
  // When two columns share a title, the key appears once with the later column's value: "second",
  // not "first".
  EXPECT_EQ(print_with<JsonPrinter>(make_table({"x", "x", "a"}, std::move(rows))),
            "[{\"a\":\"a\",\"x\":\"second\"},{\"a\":\"b\",\"x\":\"fourth\"}]\n");
}

TEST(JsonPrinterTest, EscapesWhatJsonRequiresAndEveryControl) {
  std::vector<core::Row> rows;
  rows.push_back(make_row(text("line\n\"quoted\" back\\slash \x1b \b\t\f\r \x01 / \x7f é 日")));
  // DEL and the C1 controls (U+0080 to U+009F) drive terminals too; U+00A0 does not.
  rows.push_back(make_row(text("\xc2\x80 \xc2\x85 \xc2\x9b[2J \xc2\x9f \xc2\xa0 \xc3\x80")));
  EXPECT_EQ(print_with<JsonPrinter>(make_table({"v\x7f"}, std::move(rows))),
            "[{\"v\\u007f\":\"line\\n\\\"quoted\\\" back\\\\slash \\u001b \\b\\t\\f\\r \\u0001 / \\u007f é 日\"},"
            "{\"v\\u007f\":\"\\u0080 \\u0085 \\u009b[2J \\u009f \xc2\xa0 \xc3\x80\"}]\n");
}

// Whatever a text holds, the output parses back to the same strings (ill-formed
// UTF-8 as U+FFFD) and holds no control byte.
TEST(JsonPrinterTest, ParsesBackAndHoldsNoControlByte) {
  std::vector<std::string> texts;
  // Every C0 control, DEL, every C1 code point, then line separators, a BOM, a non-character,
  // ill-formed bytes and a lone lead byte.
  for (int c = 0; c < 0x20; ++c) texts.push_back(std::string("a") + static_cast<char>(c) + "b");
  texts.push_back("a\x7f" "b");
  for (int c = 0x80; c < 0xA0; ++c) {
    std::string t = "a";
    unicode::append_utf8(t, static_cast<char32_t>(c));
    texts.push_back(t + "b");
  }
  texts.insert(texts.end(), {"\xe2\x80\xa8\xe2\x80\xa9", "\xef\xbb\xbf\xef\xbf\xbf", "a\xff\xc2" "b", "\xc2"});
  std::vector<core::Row> rows;
  for (const auto& t : texts) rows.push_back(make_row(text(t)));
  const std::string printed = print_with<JsonPrinter>(make_table({"v"}, std::move(rows)));
  ASSERT_TRUE(printed.ends_with("]\n"));
  // The scan stops before the final newline. A 0xC2 lead byte followed by less than 0xA0 would be
  // a raw C1 code point.
  for (std::size_t i = 0; i + 1 < printed.size(); ++i) {
    const auto byte = static_cast<unsigned char>(printed[i]);
    EXPECT_TRUE(byte >= 0x20 && byte != 0x7F) << "byte " << int(byte) << " at " << i;
    if (byte == 0xC2) { EXPECT_GE(static_cast<unsigned char>(printed[i + 1]), 0xA0) << i; }
  }
  const auto parsed = nlohmann::json::parse(printed);
  ASSERT_EQ(parsed.size(), texts.size());
  for (std::size_t i = 0; i < texts.size(); ++i) {
    // Ill-formed input is expected to come back as its `to_valid_utf8` form, not as the original
    // bytes.
    EXPECT_EQ(parsed[i]["v"].get<std::string>(), unicode::to_valid_utf8(texts[i])) << i;
  }
}

// ---- CSV

TEST(CsvPrinterTest, QuotesOnlyWhereNeeded) {
  std::vector<core::Row> rows;
  rows.push_back(make_row(text("a,b"), text("say \"hi\""), text(" lead"), integer(3)));
  rows.push_back(make_row(text("two\nlines"), text("cr\r"), text(""), null()));
  // A field is quoted when it holds a comma, a quote, a newline or a CR, and quotes inside are
  // doubled. A leading space is not quoted, an empty field among others is left empty, and null is
  // "Null". The header is quoted by the same rules, and every result ends with an empty line.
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
  // A lone empty field is written as "" so that its record is not an empty line, which is how a
  // result ends.
  EXPECT_EQ(print_with<CsvPrinter>(make_table({"v"}, std::move(rows))), "v\n\"\"\nx\n\n");

  // With no rows, only the header and the closing empty line remain.
  EXPECT_EQ(print_with<CsvPrinter>(make_table({"a", "b"}, {})), "a,b\n\n");
  EXPECT_EQ(print_with<CsvPrinter>(no_groups({"a"})), "a\n\n");
}

// CSV has no escapes: a file or a pipe gets every byte, a terminal sees the controls
// shown, never obeyed.
TEST(CsvPrinterTest, ControlsReachOnlyAPipeAsTheyAre) {
  auto table = [] {
    std::vector<core::Row> rows;
    rows.push_back(make_row(text("\x1b]52;c;ZXZpbA==\x07"), text("a\tb\nc,\xc2\x9b" "2J\x7f")));
    return make_table({"t\x1b[2J", "u"}, std::move(rows));
  };
  // Output that is not a terminal receives every control byte unchanged.
  EXPECT_EQ(print_with<CsvPrinter>(table()),
            "t\x1b[2J,u\n\x1b]52;c;ZXZpbA==\x07,\"a\tb\nc,\xc2\x9b" "2J\x7f\"\n\n");

  MemoryOutput terminal;
  terminal.terminal = true;
  CsvPrinter printer(terminal);
  ASSERT_TRUE(printer.print(table()).has_value());
  EXPECT_EQ(terminal.bytes, "t\\x1b[2J,u\n\\x1b]52;c;ZXZpbA==\\x07,\"a\tb\nc,\\u{9b}2J\\x7f\"\n\n");
}

// ---- YAML

TEST(YamlPrinterTest, DocumentShape) {
  std::vector<core::Row> rows;
  rows.push_back(make_row(text("main"), text("C:/x")));
  rows.push_back(make_row(text("dev"), text("/repo")));
  // "C:/x" is quoted because of its colon. "/repo" is written plain.
  EXPECT_EQ(print_with<YamlPrinter>(make_table({"name", "repo"}, std::move(rows))),
            "---\n"
            "- name: main\n"
            "  repo: \"C:/x\"\n"
            "- name: dev\n"
            "  repo: /repo\n");

  // With no rows the document is an empty flow sequence. A row with no columns is an empty flow
  // mapping.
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
  // The key takes the position and the value of the last column with that title, so y comes before
  // x.
  EXPECT_EQ(print_with<YamlPrinter>(make_table({"x", "y", "x"}, std::move(rows))),
            "---\n- y: b\n  x: \"2\"\n- y: c\n  x: d\n");
}

TEST(YamlPrinterTest, ScalarsQuotedWhenAReaderWouldTakeThemForSomethingElse) {
  // Quoted: empty strings, edge spaces, leading indicators, flow and comment characters, anything
  // a reader would type as a bool, null or number, and every control or special code point.
  const std::vector<std::string> quoted = {
      "", " lead", "trail ", "!x", "%x", "&x", "*x", "-x", "<x", "=x", ">x", "?x", "@x", "|x",
      "a:b", "{", "}", "[", "]", "a,b", "#", "`", "\"", "'", "\\", "a\tb", "a\nb", "\x01", "\x1f",
      "yes", "No", "TRUE", "false", "On", "OFF", "null", "Null", "NULL", "~",
      ".hidden", "0x1F", "3", "+3", "-3", "1.5", "1.", "+.5", "1e5", "2E-3", "inf", "-Infinity", "NaN",
      "99999999999999999999",
      // Controls anywhere, DEL, C1, YAML 1.1's line separators, non-characters and the BOM.
      "a\x07", "a\x1b", "a\x7f", "\x0b", "\x0c", "a\x08" "b", "a\xc2\x80", "a\xc2\x85", "\xc2\x9b" "2J",
      "a\xe2\x80\xa8" "b", "a\xe2\x80\xa9", "a\xef\xbb\xbf", "a\xef\xbf\xbe", "a\xef\xbf\xbf",
  };
  for (const auto& s : quoted) {
    const std::string out = yaml_scalar(s);
    EXPECT_TRUE(out.size() >= 2 && out.front() == '"' && out.back() == '"') << "[" << s << "] -> " << out;
  }
  const std::vector<std::string> plain = {
      "main", "3a", "y", "n", "Yes please", "1e", "e5", "1.2.3", "a-b", "a b", "é", "x~", "0X1F", "TruE",
      "inf1", "\xc2\xa0", "a\xe2\x80\xaf" "b",
  };
  for (const auto& s : plain) EXPECT_EQ(yaml_scalar(s), s);
}

TEST(YamlPrinterTest, EscapesInsideQuotes) {
  struct Case {
    std::string raw;
    std::string written;
  };
  const std::vector<Case> cases = {
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {std::string("\0\a\b\t\n\v\f\r\x1b", 9), "\"\\0\\a\\b\\t\\n\\v\\f\\r\\e\""},
      {":\x01\x0e\x1f\x7f é", "\":\\x01\\x0e\\x1f\\x7f é\""},
      // \xNN names the code point: U+0080 to U+009F, not bytes.
      {"\xc2\x80\xc2\x85\xc2\x9f\xc2\xa0日", "\"\\x80\\x85\\x9f\xc2\xa0日\""},
      {"\xe2\x80\xa8\xe2\x80\xa9\xef\xbb\xbf\xef\xbf\xbe\xef\xbf\xbf\xef\xbf\xbd",
       "\"\\L\\P\\ufeff\\ufffe\\uffff\xef\xbf\xbd\""},
      // A reader takes only UTF-8: ill-formed bytes become U+FFFD, quoted or not.
      {"a\xff" "b", "a\xef\xbf\xbd" "b"},
      {"\x1b\xe6\x97", "\"\\e\xef\xbf\xbd\""},
  };
  for (const auto& c : cases) EXPECT_EQ(yaml_scalar(c.raw), c.written) << c.written;
}

// Runs a YAML reader over `document` and answers every row as "key:value" pairs of
// UTF-8 in hexadecimal, or nothing when no reader is installed.
std::optional<std::string> read_back_with_python(const std::string& document) {
  // The shell's exit status tells whether python3 and its yaml module both load.
  if (std::system("python3 -c 'import yaml' >/dev/null 2>&1") != 0) return std::nullopt;
  const std::string path = ::testing::TempDir() + "lorvo_yaml_read_back.yaml";
  {
    std::ofstream file(path, std::ios::binary);
    file << document;
  }
  // The base loader keeps every scalar a string, so only the syntax is read.
  const std::string command =
      "python3 -c 'import sys, yaml\n"
      "for row in yaml.load(sys.stdin.buffer, Loader=yaml.BaseLoader):\n"
      "    print(\" \".join(k.encode().hex() + \":\" + v.encode().hex() for k, v in row.items()))' < " +
      path + " 2>&1";
  std::string output;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, got);
    ::pclose(pipe);
  }
  std::remove(path.c_str());
  return output;
}

// Lower-case hex, two digits per byte, matching Python's bytes.hex() so the lines compare
// directly.
std::string hex(std::string_view bytes) {
  std::string out;
  for (char c : bytes) {
    static constexpr char kHex[] = "0123456789abcdef";
    out.push_back(kHex[static_cast<unsigned char>(c) >> 4]);
    out.push_back(kHex[static_cast<unsigned char>(c) & 0x0F]);
  }
  return out;
}

TEST(YamlPrinterTest, AReaderTakesEveryTextBackUnchanged) {
  std::vector<std::string> texts;
  for (int c = 0; c < 0x20; ++c) {
    texts.push_back(std::string("a") + static_cast<char>(c) + "b");
    // Each control is used both between letters and alone, since a scalar made of a single control
    // must be quoted too.
    texts.push_back(std::string(1, static_cast<char>(c)));
  }
  texts.push_back("a\x7f" "b");
  for (int c = 0x80; c < 0xA0; ++c) {
    std::string t = "a";
    unicode::append_utf8(t, static_cast<char32_t>(c));
    texts.push_back(t + "b");
  }
  texts.insert(texts.end(), {
      "a\xe2\x80\xa8" "b", "a\xe2\x80\xa9" "b", "\xef\xbb\xbf" "a", "a\xef\xbf\xbe", "a\xef\xbf\xbf" "b",
      "\x1b[31mred\x1b[0m", "line one\r\nline two\ttabbed", "  \tlead and trail\n ", "say \"x\" \\ y",
      "\xc2\xa0nbsp\xc2\xa0", "é日本", "main", "a b", "\x1b'single'", "# not a comment\x07", "\x1b:", "-\x1b",
      "a\xff" "b", "\x1b\xff",
  });
  // A key holding ESC and U+0085 checks that titles are quoted like values.
  const std::string key = "k\x1b\xc2\x85";
  std::vector<core::Row> rows;
  for (const auto& t : texts) rows.push_back(make_row(text("x"), text(t)));
  const std::string document = print_with<YamlPrinter>(make_table({"plain", key}, std::move(rows)));

  const auto read = read_back_with_python(document);
  if (!read) GTEST_SKIP() << "no YAML reader for python3 is installed";
  std::string expected;
  for (const auto& t : texts) {
    // Every row must read back with the plain column as "x" and the text as its valid-UTF-8 form.
    expected += hex("plain") + ":" + hex("x") + " " + hex(key) + ":" + hex(unicode::to_valid_utf8(t)) + "\n";
  }
  EXPECT_EQ(*read, expected) << document;
}

// ---- write failures

TEST(DataPrintersTest, FailedWriteAnswersTheErrorWithExitCode1AndWritesNothing) {
  MemoryOutput out;
  // With `fail_with` set, every write fails without appending anything.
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
    // The write's message is passed up unchanged, with exit code 1.
    EXPECT_EQ(printed.error().message, "No space left on device");
    EXPECT_EQ(printed.error().exit_code, 1);
  }
  EXPECT_EQ(out.bytes, "");
}

// ---- cancellation

// Ctrl-C while a large result is printed stops it between rows; what was handed over
// is closed as the format closes a document, and before anything was handed over
// nothing is written.
TEST(DataPrintersTest, ARequestToCancelStopsBetweenRowsAndLeavesAWholeDocument) {
  auto table = [] {
    std::vector<core::Row> rows;
    // Forty thousand rows of about 60 characters make output large enough to be handed over in
    // several writes.
    for (int i = 0; i < 40000; ++i) rows.push_back(make_row(integer(i), text(std::string(60, 'x'))));
    return make_table({"n", "text"}, std::move(rows));
  };
  {
    testing::CancellingOutput out;  // the first piece handed over asks to stop
    JsonPrinter printer(out);
    auto printed = printer.print(table());
    ASSERT_FALSE(printed.has_value());
    EXPECT_TRUE(printed.error().cancelled);
    // Parsing without exceptions: a discarded result is not an array, so `is_array` proves the
    // array was closed.
    const nlohmann::json doc = nlohmann::json::parse(out.bytes, nullptr, false);
    ASSERT_TRUE(doc.is_array()) << out.bytes.substr(out.bytes.size() - 200);
    EXPECT_GT(doc.size(), 0u);
    // Fewer than 20000 rows means printing stopped at about half the table or less, and the rows
    // present are the first ones in order.
    EXPECT_LT(doc.size(), 20000u);
    for (std::size_t i = 0; i < doc.size(); ++i) EXPECT_EQ(doc[i]["n"], std::to_string(i));
  }
  {
    const std::string whole = print_with<CsvPrinter>(table());
    testing::CancellingOutput out;
    CsvPrinter printer(out);
    auto printed = printer.print(table());
    ASSERT_FALSE(printed.has_value());
    EXPECT_TRUE(printed.error().cancelled);
    // The records of the first rows, and the empty line that ends every result.
    ASSERT_TRUE(out.bytes.ends_with(std::string(60, 'x') + "\n\n"));
    // Dropping the last newline leaves the records written so far, which must be a prefix of the
    // uncancelled output.
    EXPECT_TRUE(whole.starts_with(out.bytes.substr(0, out.bytes.size() - 1)));
    EXPECT_LT(out.bytes.size(), whole.size() / 2);
  }
  testing::CancellingOutput out;
  std::vector<std::unique_ptr<OutputPrinter>> printers;
  printers.push_back(std::make_unique<JsonPrinter>(out));
  printers.push_back(std::make_unique<CsvPrinter>(out));
  printers.push_back(std::make_unique<YamlPrinter>(out));
  for (auto& printer : printers) {
    // Cancelling before the print starts must leave the output empty for every format.
    request_cancel();
    auto printed = printer->print(table());
    ASSERT_FALSE(printed.has_value());
    EXPECT_TRUE(printed.error().cancelled);
  }
  EXPECT_EQ(out.bytes, "");
}

}  // namespace
}  // namespace lorvo::cli
