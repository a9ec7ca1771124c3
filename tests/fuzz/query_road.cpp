/*
 * Takes one fuzzer input down the program's whole road: tokenize, parse in a fresh environment,
 * evaluate against fixed in-memory tables, and print each result in every output format. RoadEnd
 * reports which stage the road stopped at. Failures at the tokenizer, parser or engine are
 * rendered by the diagnostic reporter into memory, as the program would show them, instead of
 * ending the run. The table rows are built once per process and shared by every input. The schema
 * and functions are rebuilt for each input, so state left by one text cannot affect the next. INTO
 * targets are rewritten to one file in a scratch directory made once, and that file is unlinked
 * after each evaluation.
 */
#include "query_road.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <utility>

#include "cli_test_support.h"
#include "engine_test_support.h"
#include "lorvo/ast/interval.h"
#include "lorvo/cli/arguments.h"
#include "lorvo/cli/diagnostic_reporter.h"
#include "lorvo/cli/printers.h"
#include "lorvo/core/values.h"
#include "lorvo/engine/engine.h"
#include "lorvo/parser/statement.h"
#include "lorvo/parser/tokenizer.h"
#include "lorvo/std/registry.h"

namespace lorvo::fuzz {

namespace {

using engine::testing::B;
using engine::testing::F;
using engine::testing::I;
using engine::testing::MemoryProvider;
using engine::testing::N;
using engine::testing::T;
using engine::testing::values;

// The rows hold a leap day (2024-02-29 00:00:00 UTC) and days before 1970, so dates on
// both sides of the epoch reach every date function and printer.
constexpr std::int64_t kDay = 86400;
constexpr std::int64_t kLeapDay = 19782 * kDay;

// Both wrap whole seconds since the epoch; negative values reach dates before 1970.
core::ValuePtr datetime(std::int64_t timestamp) { return std::make_unique<core::DateTimeValue>(timestamp); }
core::ValuePtr date(std::int64_t timestamp) { return std::make_unique<core::DateValue>(timestamp); }

// The array carries its element type explicitly, so even an empty list is typed as an array of
// text.
core::ValuePtr texts(std::initializer_list<const char*> items) {
  core::ValueList list;
  for (const char* item : items) list.push_back(T(item));
  return std::make_unique<core::ArrayValue>(std::move(list), ast::make_text_type());
}

// Days, hours and fractional seconds are stored as separate parts, so each can be set on its own;
// negative days and a fraction both occur below.
core::ValuePtr interval(std::int64_t days, std::int64_t hours, double seconds) {
  ast::Interval value;
  value.days = days;
  value.hours = hours;
  value.seconds = seconds;
  return std::make_unique<core::IntervalValue>(value);
}

// The tables' rows, made once; every run reads copies of them.
MemoryProvider& shared_provider() {
  // The provider is built on the first call by a lambda invoked immediately, and it is never
  // deleted, so it stays valid for every later input.
  static MemoryProvider* provider = [] {
    auto* made = new MemoryProvider;
    auto& people = made->tables["people"];
    people.columns = {"name", "age", "city", "score"};
    // The first and fourth rows are equal, so DISTINCT and grouping meet duplicates; age, city and
    // score each hold one Null.
    people.rows.push_back(values(T("ann"), I(30), T("paris"), I(10)));
    people.rows.push_back(values(T("bob"), I(25), T("rome"), N()));
    people.rows.push_back(values(T("cid"), N(), T("paris"), I(7)));
    people.rows.push_back(values(T("ann"), I(30), T("paris"), I(10)));
    people.rows.push_back(values(T("dan"), I(41), N(), I(3)));

    auto& cities = made->tables["cities"];
    cities.columns = {"city_name", "country"};
    // oslo matches no person, while one person has no city, so joins with cities leave rows
    // unmatched on both sides.
    cities.rows.push_back(values(T("paris"), T("fr")));
    cities.rows.push_back(values(T("rome"), T("it")));
    cities.rows.push_back(values(T("oslo"), T("no")));

    auto& pets = made->tables["pets"];
    pets.columns = {"pet", "owner"};
    // The owner zed names nobody in people.
    pets.rows.push_back(values(T("rex"), T("bob")));
    pets.rows.push_back(values(T("tom"), T("ann")));
    pets.rows.push_back(values(T("kit"), T("zed")));

    auto& nums = made->tables["nums"];
    nums.columns = {"n", "label", "ratio", "ok"};
    nums.rows.push_back(values(I(3), T("c"), F(0.5), B(true)));
    nums.rows.push_back(values(N(), T("n"), F(1.5), N()));
    nums.rows.push_back(values(I(1), T("a"), N(), B(false)));
    nums.rows.push_back(values(I(2), T("b"), F(2.5), B(true)));
    // The extremes of int64, infinity and NaN drive arithmetic to overflow and to special floating
    // values; the label here is empty.
    nums.rows.push_back(values(I(std::numeric_limits<std::int64_t>::max()), T(""),
                               F(std::numeric_limits<double>::infinity()), B(false)));
    nums.rows.push_back(values(I(std::numeric_limits<std::int64_t>::min()), T("-"),
                               F(std::numeric_limits<double>::quiet_NaN()), B(true)));

    auto& events = made->tables["events"];
    events.columns = {"event_id", "day", "stamp", "word", "note", "tags", "span"};
    // The stamp is the leap day plus 3723 s, that is 01:02:03; the notes hold tabs, newlines,
    // control bytes and non-ASCII text for the printers to escape or measure.
    events.rows.push_back(values(I(1), date(kLeapDay), datetime(kLeapDay + 3723), T("Straße"),
                                 T("first line\nsecond\tline"), texts({"a", "b"}), interval(1, 2, 3.5)));
    events.rows.push_back(values(I(2), date(-366 * kDay), datetime(-365 * kDay - 3661),
                                 T(" \t pad\u00a0"), T("日本語 e\xCC\x81 \xF0\x9F\x98\x80 wide"), texts({}),
                                 interval(-3, 0, 0.25)));
    events.rows.push_back(values(I(3), date(0), datetime(0), T(""),
                                 T("esc \x1b[2J bell \x07 del \x7f c1 \xC2\x9B end\r"), texts({"", "x\ny"}),
                                 interval(0, 0, 0)));
    // Every column but note is Null; the 300-character note is far wider than the 24-column
    // terminal used below.
    events.rows.push_back(values(I(4), N(), N(), N(), T(std::string(300, 'w')), N(), N()));
    events.rows.push_back(values(N(), date(kLeapDay), datetime(kLeapDay), T("x"), N(), texts({"a"}),
                                 interval(400, 0, 0)));
    // A table with a column and no rows.
    made->tables["nothing"].columns = {"void_col"};
    return made;
  }();
  return *provider;
}

// A fresh environment per text, as each run of the program starts with one: SET and the
// parser's scopes leave state behind that must not reach the next text.
core::Environment make_environment() {
  using namespace ast;
  core::Environment env;
  // The schema repeats each provider table's columns in the same order, typed to match the values
  // stored there; a mismatch would put values of one type under another type.
  const auto add_table = [&env](const std::string& name, std::vector<std::pair<std::string, TypePtr>> columns) {
    core::SchemaTable table{name, {}};
    for (auto& [column, type] : columns) table.columns.push_back(core::SchemaColumn{column, std::move(type)});
    env.schema.add_table(std::move(table));
  };
  std::vector<std::pair<std::string, TypePtr>> people;
  people.emplace_back("name", make_text_type());
  people.emplace_back("age", make_int_type());
  people.emplace_back("city", make_text_type());
  people.emplace_back("score", make_int_type());
  add_table("people", std::move(people));
  std::vector<std::pair<std::string, TypePtr>> cities;
  cities.emplace_back("city_name", make_text_type());
  cities.emplace_back("country", make_text_type());
  add_table("cities", std::move(cities));
  std::vector<std::pair<std::string, TypePtr>> pets;
  pets.emplace_back("pet", make_text_type());
  pets.emplace_back("owner", make_text_type());
  add_table("pets", std::move(pets));
  std::vector<std::pair<std::string, TypePtr>> nums;
  nums.emplace_back("n", make_int_type());
  nums.emplace_back("label", make_text_type());
  nums.emplace_back("ratio", make_float_type());
  nums.emplace_back("ok", make_boolean_type());
  add_table("nums", std::move(nums));
  std::vector<std::pair<std::string, TypePtr>> events;
  events.emplace_back("event_id", make_int_type());
  events.emplace_back("day", make_date_type());
  events.emplace_back("stamp", make_date_time_type());
  events.emplace_back("word", make_text_type());
  events.emplace_back("note", make_text_type());
  events.emplace_back("tags", make_array_type(make_text_type()));
  events.emplace_back("span", make_interval_type());
  add_table("events", std::move(events));
  std::vector<std::pair<std::string, TypePtr>> nothing;
  nothing.emplace_back("void_col", make_int_type());
  add_table("nothing", std::move(nothing));

  stdlib::add_standard_functions(env);
  env.register_type_names();
  return env;
}

// INTO writes where the text says; here every such path is sent to one file in a private
// directory, so the writing code runs and nothing outside that directory is touched.
class ScratchDirectory {
 public:
  // mkdtemp fills in the XXXXXX in place, hence pattern.data(). On failure path_ stays empty and
  // file() falls back to /dev/null. An unset or empty TMPDIR means /tmp.
  ScratchDirectory() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/lorvo-fuzz-XXXXXX";
    if (::mkdtemp(pattern.data())) path_ = pattern;
  }
  ~ScratchDirectory() {
    // rmdir removes only an empty directory, which it is once run_query_road has unlinked
    // into.txt.
    if (!path_.empty()) ::rmdir(path_.c_str());
  }
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;

  // Without a directory of its own, INTO writes to /dev/null.
  std::string file() const { return path_.empty() ? std::string("/dev/null") : path_ + "/into.txt"; }

 private:
  std::string path_;
};

// A function-local static: created on the first input and removed when the process exits.
const ScratchDirectory& scratch() {
  static const ScratchDirectory directory;
  return directory;
}

// Only SELECT queries that have an INTO clause are changed; every other query passes through
// untouched.
void redirect_into(parser::QueryList& queries, const std::string& target) {
  for (auto& query : queries) {
    auto* select = query.as_if<parser::SelectQuery>();
    if (!select) continue;
    if (select->into) select->into->file_path = target;
  }
}

// The rendered text is dropped: the call only runs the reporting code on this diagnostic.
void report(std::string_view source, const parser::Diagnostic& diagnostic) {
  cli::testing::MemoryOutput out;
  (void)cli::DiagnosticReporter(out).report_diagnostic(source, diagnostic);
}

// A result of many megabytes (replicate and space make them from a short text) takes
// the printers seconds without reaching any code that a smaller one does not, and would
// only show up as fuzzer timeouts (a quarter of a megabyte wraps at 24 columns in
// about 2 s under the sanitizers).
constexpr std::size_t kMaxPrintedBytes = std::size_t{1} << 18;

// Adds up the literal text of every cell in all groups and stops as soon as the total passes
// 262144 bytes; with cells of 200000 bytes, it stops at the second cell.
bool small_enough_to_print(const core::ResultTable& table) {
  std::size_t bytes = 0;
  for (const auto& group : table.groups) {
    for (const auto& row : group.rows) {
      for (std::size_t i = 0; i < row.size(); ++i) {
        bytes += row.literal(i).size();
        if (bytes > kMaxPrintedBytes) return false;
      }
    }
  }
  return true;
}

// Every format as the command line would configure it: the table once to a pipe, once to
// a narrow terminal (wrapping) and once paged through a few replies.
void print_everywhere(const core::ResultTable& table) {
  if (!small_enough_to_print(table)) return;
  // Each format once to a memory output that is no terminal, with an empty stream of replies.
  const cli::OutputFormat formats[] = {cli::OutputFormat::Json, cli::OutputFormat::Csv, cli::OutputFormat::Yaml,
                                       cli::OutputFormat::Render};
  for (const cli::OutputFormat format : formats) {
    cli::Arguments arguments;
    arguments.output_format = format;
    cli::testing::MemoryOutput out;
    std::istringstream no_replies;
    (void)cli::make_output_printer(arguments, out, no_replies)->print(table);
  }
  // Default arguments on a terminal only 24 columns wide, so wide cells wrap.
  cli::Arguments arguments;
  cli::testing::MemoryOutput terminal;
  terminal.terminal = true;
  terminal.width = 24;
  std::istringstream no_replies;
  (void)cli::make_output_printer(arguments, terminal, no_replies)->print(table);

  // The same terminal, now paged two rows at a time; the pager's answers come from this fixed
  // stream instead of a keyboard.
  arguments.pagination = true;
  arguments.page_size = 2;
  std::istringstream replies("n\nn\np\nx\n\nq\n");
  (void)cli::make_output_printer(arguments, terminal, replies)->print(table);
}

}  // namespace

RoadEnd run_query_road(std::string_view text) {
  auto tokens = parser::tokenize(text);
  // A tokenizer error is reported against the input text, with no parsing attempted.
  if (!tokens) {
    report(text, *tokens.error());
    return RoadEnd::Tokenizer;
  }
  // An input that yields no tokens never reaches the parser or the engine.
  if (tokens->empty()) return RoadEnd::Empty;

  core::Environment env = make_environment();
  auto queries = parser::parse_queries(*tokens, env);
  if (!queries) {
    report(text, *queries.error());
    return RoadEnd::Parser;
  }
  // The rewrite must come before evaluation, or INTO would write to the path the text names.
  const std::string into_file = scratch().file();
  redirect_into(*queries, into_file);

  MemoryProvider& provider = shared_provider();
  // The provider is shared, so requests recorded by the previous input are cleared before this one
  // runs.
  provider.requests.clear();
  auto results = engine::evaluate_queries(env, provider, std::move(*queries));
  // The file is removed whether evaluation failed or not, so the scratch directory stays empty
  // between inputs.
  if (into_file != "/dev/null") ::unlink(into_file.c_str());
  if (!results) {
    // An engine error has no place in the text, so it is reported against an empty source.
    report("", parser::Diagnostic::exception(results.error()));
    return RoadEnd::Engine;
  }
  // As the program does, a result without groups is not printed.
  for (const auto& result : *results) {
    // Only selected values are printed, and a table with no groups is skipped.
    const auto* selected = result.as_if<engine::SelectedValuesResult>();
    if (selected && !selected->table.groups.empty()) print_everywhere(selected->table);
  }
  return RoadEnd::Printed;
}

}  // namespace lorvo::fuzz
