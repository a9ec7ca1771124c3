/*
 * Runs whole REPL sessions over scripted input to check how run_repl reacts to failures.
 * run_session builds a RunContext from default Arguments, no repositories, a provider environment,
 * a reporter and an output, then returns the exit code and what was written. At a terminal each
 * error is reported and the session goes on, while without one the first error ends the run with
 * code 1. A report the output refuses ends the session with 101. A Ctrl-C during printing cancels
 * only the text being printed. RefusingOutput and testing::CancellingOutput imitate a full disk
 * and a person pressing Ctrl-C.
 */
#include "lorvo/cli/query_runner.h"

#include <gtest/gtest.h>

#include <sstream>

#include "cli_test_support.h"
#include "lorvo/provider/environment.h"

namespace lorvo::cli {
namespace {

using testing::MemoryOutput;

// Refuses every write from the first one that holds `refused_text` on.
class RefusingOutput final : public OutputStream {
 public:
  explicit RefusingOutput(std::string refused_text) : refused_text_(std::move(refused_text)) {}
  // Once one write contains refused_text_, that write and every later one fail, so bytes keeps
  // only what was accepted before the first refusal.
  Result<void> write(std::string_view data) override {
    if (data.find(refused_text_) != std::string_view::npos) refusing_ = true;
    if (refusing_) return make_error("No space left on device");
    bytes.append(data);
    return {};
  }
  std::string bytes;

 private:
  std::string refused_text_;
  bool refusing_ = false;
};

// An empty code is what a session ended by "exit" at a terminal gives in these tests. Failed runs
// carry the number the runner returned.
struct Session {
  std::optional<int> code;
  std::string out;
};

Session run_session(const std::string& input, bool at_terminal, OutputStream* output = nullptr,
                    OutputFormat format = OutputFormat::Csv) {
  Arguments arguments;
  arguments.output_format = format;
  const std::vector<git::Repository> repositories;
  core::Environment environment = provider::create_environment();
  MemoryOutput memory;
  OutputStream& out = output ? *output : memory;
  DiagnosticReporter reporter(out);
  std::istringstream in(input);
  RunContext context{arguments, repositories, environment, reporter, out, in, at_terminal};
  Session session;
  session.code = run_repl(context);
  session.out = memory.bytes;
  return session;
}

// Counts overlapping matches too, because each search resumes one byte after the last match. For
// example, "aaa" holds "aa" twice.
std::size_t count(const std::string& text, const std::string& piece) {
  std::size_t n = 0;
  for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
  return n;
}

// SET binds 41 to @x and "SELEC 1" is a query error. The next line should print 42. The fourth
// line holds byte 0xFF, so it is not UTF-8. "SELECT @x" then shows whether the binding survived
// both errors, and "exit" ends the session.
const std::string kLines =
    "SET @x = 41\n"
    "SELEC 1\n"
    "SELECT @x + 1 AS y\n"
    "SELECT \"\xff\" AS bad\n"
    "SELECT @x AS z\n"
    "exit\n";

TEST(QueryRunnerTest, AtATerminalEveryErrorIsReportedAndTheSessionGoesOn) {
  // The two errors are the misspelt query and the non-UTF-8 line. Finding 42 before 41 shows the
  // later lines still ran, and in order.
  const Session session = run_session(kLines, true);
  EXPECT_EQ(session.code, std::nullopt);
  EXPECT_EQ(count(session.out, "[Error]: "), 2u) << session.out;
  EXPECT_NE(session.out.find("[Error]: stream did not contain valid UTF-8"), std::string::npos) << session.out;
  const std::size_t answer = session.out.find("y\n42\n");
  const std::size_t still = session.out.find("z\n41\n");
  ASSERT_NE(answer, std::string::npos) << session.out;
  ASSERT_NE(still, std::string::npos) << session.out;
  EXPECT_LT(answer, still);
  EXPECT_TRUE(session.out.ends_with("lorvo > Goodbye!\n")) << session.out;
}

TEST(QueryRunnerTest, WithoutATerminalTheFirstErrorEndsTheRun) {
  // A query that fails, and a line that is not UTF-8, each end it.
  for (const std::string& input : {kLines, std::string("SET @x = 41\nSELECT \"\xff\" AS bad\nSELECT @x AS z\n")}) {
    // The second script has no query error, so there the run stops while reading the bad line
    // rather than while running a query.
    const Session session = run_session(input, false);
    EXPECT_EQ(session.code, 1);
    EXPECT_EQ(count(session.out, "[Error]: "), 1u) << session.out;
    // Nothing after the first error runs: no 42, no z column and no farewell.
    EXPECT_EQ(session.out.find("42"), std::string::npos) << session.out;
    EXPECT_EQ(session.out.find("z\n"), std::string::npos) << session.out;
    EXPECT_EQ(session.out.find("Goodbye!"), std::string::npos) << session.out;
  }
}

TEST(QueryRunnerTest, AtATerminalAReportThatCannotBeWrittenEndsTheSession) {
  // Refusing from the first "[Error]" makes the report of the misspelt query unwritable. That ends
  // the session with 101 before "SELECT @x + 1" runs, so 42 never reaches bytes.
  RefusingOutput out("[Error]");
  const Session session = run_session(kLines, true, &out);
  EXPECT_EQ(session.code, 101);
  EXPECT_EQ(out.bytes.find("42"), std::string::npos) << out.bytes;
}

// Ctrl-C while the results of a text are printed: the rest of the printing stops,
// the query ends as cancelled, and at a terminal the session goes on.
TEST(QueryRunnerTest, APrintStoppedByCtrlCEndsAsCancelled) {
  // Render draws box tables, so "│ a " appears only once the first table's cells are written.
  testing::CancellingOutput out("│ a ");  // asks to stop once the first table is written
  // Both statements on the first line form one text, so cancelling during the first table also
  // drops the b query. The c query on the next line still runs.
  const Session session =
      run_session("SELECT 1 AS a; SELECT 2 AS b\nSELECT 3 AS c\nexit\n", true, &out, OutputFormat::Render);
  EXPECT_EQ(session.code, std::nullopt);
  const std::size_t first = out.bytes.find("│ a ");
  const std::size_t cancelled = out.bytes.find("Query cancelled\n");
  const std::size_t next = out.bytes.find("│ c ");
  ASSERT_NE(first, std::string::npos) << out.bytes;
  ASSERT_NE(cancelled, std::string::npos) << out.bytes;
  ASSERT_NE(next, std::string::npos) << out.bytes;
  EXPECT_LT(first, cancelled);
  EXPECT_LT(cancelled, next);
  // The rest of the cancelled text is dropped, not just the table being printed.
  EXPECT_EQ(out.bytes.find("│ b "), std::string::npos) << out.bytes;
  EXPECT_TRUE(out.bytes.ends_with("lorvo > Goodbye!\n")) << out.bytes;
}

}  // namespace
}  // namespace lorvo::cli
